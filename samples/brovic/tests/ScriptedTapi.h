/*
 * Implements the line calls of TapiCalls from public fields that a test fills in, so no telephony
 * provider is needed. Calls that initialize, open, dial or otherwise act append a line to the log
 * and then answer from a scripted result; the queries for version, caps, call status and call info
 * leave no entry. Variable-length records are built as bytes and go out through one shared copy
 * routine that plays the too-small-buffer protocol. Messages run the other way: a successful
 * lineInitialize stores the handler, and send invokes it, so initialization has to come first.
 */
#pragma once

// Line functions scripted for Brovic's tests: devices with names (or raw caps bytes), calls
// with their state, features and numbers, a result per function, and a log of the calls.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "samples/brovic/TapiCalls.h"

namespace brovic::testing {

// No line function here moves a call on: lineAnswer or lineDrop just log and answer. A test edits
// the entry in calls itself and then sends the message that announces the change.
struct ScriptedCall {
    DWORD state = LINECALLSTATE_IDLE;
    DWORD features = 0;
    DWORD origin = LINECALLORIGIN_OUTBOUND;
    std::string caller;
    std::string called;
};

class ScriptedTapi final : public TapiCalls {
public:
    LONG initializeResult = 0;
    DWORD devices = 0;
    std::map<DWORD, std::string> names;                  // device -> line name (no entry: caps fail)
    // An entry here wins over names for the same device, so a test can hand out short or
    // inconsistent caps.
    std::map<DWORD, std::vector<uint8_t>> rawCaps;       // device -> caps bytes as written
    std::map<std::string, LONG> results;                 // function -> its answer (default 0)
    std::optional<std::vector<uint8_t>> waveId;          // the "wave/out" VARSTRING (none: call fails)
    std::map<HCALL, ScriptedCall> calls;
    // Counts up with each successful lineMakeCall; a failed one uses up no handle.
    HCALL nextCall = 0x100;
    std::vector<std::string> log;
    LineMessageHandler handler;

    // Runs the handler in the caller's thread, so its effects are in place on return.
    void send(DWORD device, DWORD message, DWORD_PTR p1 = 0, DWORD_PTR p2 = 0, DWORD_PTR p3 = 0)
    {
        handler(device, message, 0, p1, p2, p3);
    }
    // Matches whole entries, arguments included: after dialling 55, "lineDial 55" counts 1 and
    // "lineDial" counts 0.
    int count(const std::string& entry) const
    {
        int n = 0;
        for (const auto& e : log)
            n += e == entry;
        return n;
    }
    // Seven DWORDs make the 28 bytes: total, needed and used size, format, then a 4-byte string at
    // offset 24, which is the device number itself (24 + 4 = 28).
    static std::vector<uint8_t> binaryWaveId(uint32_t device)
    {
        std::vector<uint8_t> id(28, 0);
        const uint32_t fields[] = {44, 28, 28, STRINGFORMAT_BINARY, 4, 24, device};
        std::memcpy(id.data(), fields, sizeof fields);
        return id;
    }

    LONG lineInitialize(HLINEAPP* app, LineMessageHandler h, const char* appName, DWORD* count) override
    {
        // Logged before the result is looked at, so failed attempts can be counted too.
        log.push_back(std::string("lineInitialize ") + appName);
        if (initializeResult != 0)
            return initializeResult;
        // Reached on success alone: a failure leaves the caller's outputs and any earlier handler
        // as they were.
        handler = std::move(h);
        *app = 7;
        *count = devices;
        return 0;
    }
    LONG lineShutdown(HLINEAPP) override { return logged("lineShutdown"); }
    LONG lineNegotiateAPIVersion(HLINEAPP, DWORD device, DWORD, DWORD, DWORD* version, LINEEXTENSIONID*) override
    {
        *version = 0x00020000;
        // A device exists when either map has it. lineGetDevCaps depends on that, as names.at
        // throws for a device in neither.
        return names.count(device) || rawCaps.count(device) ? 0 : LONG(LINEERR_NODEVICE);
    }
    LONG lineGetDevCaps(HLINEAPP, DWORD device, DWORD, DWORD, LINEDEVCAPS* caps) override
    {
        std::vector<uint8_t> bytes;
        if (auto raw = rawCaps.find(device); raw != rawCaps.end()) {
            bytes = raw->second;
        } else {
            const std::string& name = names.at(device);
            const DWORD need = sizeof(LINEDEVCAPS) + DWORD(name.size()) + 1;
            bytes.assign(need, 0);
            auto* c = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
            c->dwNeededSize = need;
            c->dwUsedSize = need;
            c->dwLineNameSize = DWORD(name.size()) + 1;
            c->dwLineNameOffset = sizeof(LINEDEVCAPS);
            std::copy(name.begin(), name.end(), bytes.begin() + sizeof(LINEDEVCAPS)); // its zero is there
        }
        return fill(caps, bytes);
    }
    LONG lineOpen(HLINEAPP, DWORD device, HLINE* line, DWORD, DWORD, DWORD_PTR, DWORD privileges,
                  DWORD media) override
    {
        // Numbers are logged in decimal: device 2 with privileges 4 and media 16 reads "lineOpen 2
        // 4 16", and its handle is 0x52, written even when the scripted result is an error.
        log.push_back("lineOpen " + std::to_string(device) + " " + std::to_string(privileges) + " " +
                      std::to_string(media));
        *line = 0x50 + device;
        return result("lineOpen");
    }
    LONG lineClose(HLINE) override { return logged("lineClose"); }
    LONG lineGetID(HLINE, DWORD, HCALL, DWORD select, VARSTRING* id, const char* cls) override
    {
        log.push_back(std::string("lineGetID ") + cls + " " + std::to_string(select));
        // This call answers from waveId alone; an entry for it in results has no effect.
        if (!waveId)
            return LINEERR_INVALDEVICECLASS;
        return fill(id, *waveId);
    }
    LONG lineMakeCall(HLINE, HCALL* call, const char* number, DWORD) override
    {
        log.push_back(std::string("lineMakeCall ") + number);
        const LONG r = result("lineMakeCall");
        // Errors are negative; a positive answer is the request id of an asynchronous call and
        // counts as success.
        if (r >= 0) {
            *call = nextCall++;
            calls[*call] = ScriptedCall{LINECALLSTATE_IDLE, 0, LINECALLORIGIN_OUTBOUND, "", number};
        }
        return r;
    }
    LONG lineDial(HCALL, const char* number, DWORD) override
    {
        log.push_back(std::string("lineDial ") + number);
        return result("lineDial");
    }
    LONG lineAnswer(HCALL) override { return logged("lineAnswer"); }
    LONG lineDrop(HCALL) override { return logged("lineDrop"); }
    LONG lineHold(HCALL) override { return logged("lineHold"); }
    LONG lineUnhold(HCALL) override { return logged("lineUnhold"); }
    LONG lineBlindTransfer(HCALL, const char* number, DWORD) override
    {
        log.push_back(std::string("lineBlindTransfer ") + number);
        return result("lineBlindTransfer");
    }
    LONG lineGetCallStatus(HCALL call, LINECALLSTATUS* status) override
    {
        auto found = calls.find(call);
        if (found == calls.end())
            return LINEERR_INVALCALLHANDLE;
        status->dwCallState = found->second.state;
        status->dwCallFeatures = found->second.features;
        return 0;
    }
    LONG lineGetCallInfo(HCALL call, LINECALLINFO* info) override
    {
        auto found = calls.find(call);
        if (found == calls.end())
            return LINEERR_INVALCALLHANDLE;
        const auto& c = found->second;
        // The 2 is for both terminating zeros. With caller "12" and called "345" the strings take
        // 7 bytes, and the called number starts 3 bytes after the fixed part.
        const DWORD need = DWORD(sizeof(LINECALLINFO) + c.caller.size() + c.called.size() + 2);
        std::vector<uint8_t> bytes(need, 0);
        auto* i = reinterpret_cast<LINECALLINFO*>(bytes.data());
        i->dwNeededSize = i->dwUsedSize = need;
        i->dwOrigin = c.origin;
        // An absent number is reported by size 0; its offset is set and its zero byte written all
        // the same.
        i->dwCallerIDSize = c.caller.empty() ? 0 : DWORD(c.caller.size() + 1);
        i->dwCallerIDOffset = sizeof(LINECALLINFO);
        i->dwCalledIDSize = c.called.empty() ? 0 : DWORD(c.called.size() + 1);
        i->dwCalledIDOffset = DWORD(sizeof(LINECALLINFO) + c.caller.size() + 1);
        std::memcpy(bytes.data() + sizeof(LINECALLINFO), c.caller.c_str(), c.caller.size() + 1);
        std::memcpy(bytes.data() + i->dwCalledIDOffset, c.called.c_str(), c.called.size() + 1);
        return fill(info, bytes);
    }
    LONG lineDeallocateCall(HCALL call) override
    {
        log.push_back("lineDeallocateCall " + std::to_string(call));
        // From here on, status and info queries for this handle answer LINEERR_INVALCALLHANDLE.
        calls.erase(call);
        return 0;
    }
    // There is no descriptor to wait on: messages arrive through send.
    int callbackFd(HLINEAPP) override { return -1; }
    LONG dispatchCallbacks(HLINEAPP) override { return 0; }

private:
    LONG result(const std::string& name) const
    {
        auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }
    LONG logged(const std::string& name)
    {
        log.push_back(name);
        return result(name);
    }
    // Copies a record into the caller's buffer as a provider does: the fixed part and what fits,
    // the needed size always, the total size kept.
    template<typename Record>
    static LONG fill(Record* record, const std::vector<uint8_t>& bytes)
    {
        const DWORD total = record->dwTotalSize;
        DWORD needed = 0;
        // The needed size is the record's second DWORD. Raw bytes too short to hold it count as
        // needing 0 and take the plain copy below.
        if (bytes.size() >= 8)
            std::memcpy(&needed, bytes.data() + 4, 4);
        // The decision rests on the size the record claims, not on how many bytes there are. The
        // answer is still 0: the caller has to notice that needed exceeds total and ask again with
        // a larger buffer, which must hold at least the fixed part even now.
        if (needed > total) {
            std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), sizeof(Record)));
            // Raw bytes shorter than the fixed part are filled up with zeros, so the copy below
            // reads no further than head.
            head.resize(sizeof(Record), 0);
            std::memcpy(reinterpret_cast<uint8_t*>(record) + 4, head.data() + 4, sizeof(Record) - 4);
            record->dwUsedSize = sizeof(Record);
            record->dwNeededSize = needed;
            record->dwTotalSize = total;
            return 0;
        }
        const std::size_t copied = std::min<std::size_t>(bytes.size(), total);
        // Without this test, copied - 4 would wrap round for records under 4 bytes.
        if (copied > 4)
            std::memcpy(reinterpret_cast<uint8_t*>(record) + 4, bytes.data() + 4, copied - 4);
        record->dwTotalSize = total;
        return 0;
    }
};

} // namespace brovic::testing
