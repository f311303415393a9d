// lineDevSpecific: the provider's own request blocks (message waiting for another station, the
// channel's voice-bus time slots, the trace switches of the provider and of hsk), their step
// machine, and the device-specific features.
//
// The entry copies what it needs of the caller's block before it queues: the block is TAPI's and
// is not read after the entry returns.

#include <algorithm>
#include <cstring>

#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/line/Call.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::provider {

using namespace devspecific;

namespace {

uint32_t wordAt(const uint8_t* bytes, size_t offset)
{
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

void putChar16(std::vector<uint8_t>& bytes, size_t offset, char16_t c)
{
    bytes[offset] = static_cast<uint8_t>(c & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(c >> 8);
}

// The copy of a message-waiting block: 216 bytes with the extension wide and terminated. The wide
// form keeps its own text (its last character becomes the terminator); the 8-bit form's text ends
// at byte 55 at the latest and is widened in place.
std::vector<uint8_t> copyMwiBlock(const uint8_t* params, DWORD size, std::u16string& widened)
{
    std::vector<uint8_t> copy(kMwiWideSize, 0);
    if (size >= kMwiWideSize) {
        std::memcpy(copy.data(), params, kMwiWideSize);
        putChar16(copy, kMwiExtensionOffset + 2 * (kMwiWideChars - 1), 0);
        return copy;
    }
    std::memcpy(copy.data(), params, kMwiNarrowSize);
    copy[kMwiExtensionOffset + kMwiNarrowChars - 1] = 0;
    widened.clear();
    for (size_t i = 0; i < kMwiNarrowChars && copy[kMwiExtensionOffset + i]; ++i)
        widened.push_back(static_cast<char16_t>(copy[kMwiExtensionOffset + i]));
    for (size_t i = 0; i < widened.size(); ++i)
        putChar16(copy, kMwiExtensionOffset + 2 * i, widened[i]);
    putChar16(copy, kMwiExtensionOffset + 2 * widened.size(), 0);
    return copy;
}

} // namespace

DWORD CDevSpecificParams::Word(size_t offset) const
{
    if (offset > block.size() || block.size() - offset < 4)
        return 0;
    return wordAt(block.data(), offset);
}

std::u16string CDevSpecificParams::GetMwiExtension() const
{
    std::u16string text;
    for (size_t i = 0; i < kMwiWideChars; ++i) {
        const size_t at = kMwiExtensionOffset + 2 * i;
        if (at + 2 > block.size())
            break;
        const char16_t c = static_cast<char16_t>(block[at] | block[at + 1] << 8);
        if (!c)
            break;
        text.push_back(c);
    }
    return text;
}

LONG CLineDevice::TSP_lineDevSpecific(DRV_REQUESTID id, DWORD addressID, CTSPCall* call, LPVOID params, DWORD size)
{
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific -");
    TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific rq=%ld ad=%ld ca=%ld p=0x%lx s=%ld", id, addressID,
             reinterpret_cast<uint64_t>(call), reinterpret_cast<uint64_t>(params), size);
    if (!params)
        return LINEERR_INVALPARAM;
    // The length comes before the first word is read: a shorter block has no command.
    if (size < 4)
        return LINEERR_INVALPARAM;
    const auto* bytes = static_cast<const uint8_t*>(params);
    const DWORD command = wordAt(bytes, 0);

    // One hold from the exclusive test to the queueing, so no other exclusive request slips in
    // between.
    std::lock_guard lock(m_mutex);
    if (command != kDebugConfigEx && IsExclusiveAsyncRunning())
        return LINEERR_INUSE;
    if (!GetAddress(addressID))
        return LINEERR_INVALADDRESSID;

    auto record = std::make_unique<CDevSpecificParams>();
    record->length = size;
    DWORD firstStep = 0;
    bool exclusive = true;
    CCall* mwiCall = nullptr;
    switch (command) {
    case kMessageWaiting: {
        TraceLog(TraceChannel(), "LineDevSpecific - MWI ");
        if (!isInService())
            return LINEERR_INVALLINESTATE;
        if (call) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific - non null call");
            return LINEERR_INVALPARAM;
        }
        if (GetMessageWaitingKind() == line::kMwiNone) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific - MWI not configured");
            return LINEERR_OPERATIONFAILED;
        }
        if (size < kMwiWideSize && size != kMwiNarrowSize)
            return LINEERR_INVALPARAM;
        std::u16string widened;
        record->block = copyMwiBlock(bytes, size, widened);
        if (size == kMwiNarrowSize)
            TraceLog(TraceChannel(), "Converted to: [%s]", widened);
        mwiCall = new CCall(this, nullptr, addressID, -1);
        mwiCall->SetRequestPending(true);
        TraceLog(TraceChannel(), "new CCall(%lx,%lx,%lx) at %lx", reinterpret_cast<uint64_t>(this), uint64_t{0},
                 addressID, reinterpret_cast<uint64_t>(mwiCall));
        AddCall(mwiCall);
        mwiCall->SetOrigin(LINECALLORIGIN_OUTBOUND);
        SetSelectedCall(mwiCall);
        firstStep = kStepMwiStart;
        break;
    }
    case kTimeslot:
        TraceLog(TraceChannel(), "LineDevSpecific - SCbusConfig");
        if (call) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific - non null call");
            return LINEERR_INVALPARAM;
        }
        if (size < kTimeslotSize)
            return LINEERR_INVALPARAM;
        record->block.assign(bytes, bytes + kTimeslotSize);
        firstStep = kStepTimeslot;
        break;
    case kDebugConfig:
        TraceLog(TraceChannel(), "LineDevSpecific - DebugConfig");
        if (call) {
            TraceLog(TraceChannel(), "CLineDevice::TSP_lineDevSpecific - non null call");
            return LINEERR_INVALPARAM;
        }
        if (size < kDebugSize)
            return LINEERR_INVALPARAM;
        record->block.assign(bytes, bytes + kDebugSize);
        firstStep = kStepDebug;
        break;
    case kDebugConfigEx:
        TraceLog(TraceChannel(), "LineDevSpecific - DebugConfig");
        // The 396 bytes read must be the sender's; a longer block is read only for them.
        if (size < kDebugSize)
            return LINEERR_INVALPARAM;
        record->block.assign(bytes, bytes + kDebugSize);
        firstStep = kStepDebugEx;
        // The trace monitor changes switches while a call's request runs: this one must not be
        // refused by the exclusive request it was let past.
        exclusive = false;
        break;
    default: return LINEERR_OPERATIONUNAVAIL;
    }

    auto request = std::make_unique<CAsyncRequest>(REQUEST_DEVSPECIFIC, id, exclusive);
    request->SetCall(mwiCall ? mwiCall : call);
    request->SetState(firstStep);
    request->SetParams(std::move(record));
    if (!QueueRequest(request)) {
        if (mwiCall) {
            request->SetCall(nullptr);
            RemoveCall(mwiCall);
        }
        return LINEERR_INUSE;
    }
    return static_cast<LONG>(id);
}

void CLineDevice::processDevSpecific(CAsyncRequest* request)
{
    auto* record = request->GetParamsAs<CDevSpecificParams>();
    // A step that is ready at once asks for the next pass at once rather than at the idle pass.
    auto stepNow = [&](DWORD step) {
        request->SetState(step);
        requestQueued();
    };
    switch (request->GetState()) {
    case kStepMwiStart:
        TraceLog(TraceChannel(), "CLineDevice::processDevSpecific - mwi start");
        request->SetSpare(0, STEP_START);
        [[fallthrough]];
    case kStepMwi: {
        request->SetState(request->GetSpare(0));
        processMWI(request);
        const DWORD inner = request->GetState();
        if (inner == STEP_COMPLETE) {
            CTSPCall* call = request->GetCall();
            if (call && call->GetCallState() == LINECALLSTATE_DISCONNECTED)
                request->SetResult(LINEERR_OPERATIONFAILED);
            stepNow(kStepMwiDone);
        } else if (inner == STEP_FAIL) {
            // A class's own refusal (a kind its switch does not know, no free appearance) is
            // the client's answer; a sub-machine that failed without one answers the generic
            // failure.
            if (request->GetResult() == 0)
                request->SetResult(LINEERR_OPERATIONFAILED);
            stepNow(kStepMwiDone);
        } else {
            request->SetSpare(0, inner);
            request->SetState(kStepMwi);
        }
        break;
    }
    case kStepMwiDone: {
        TraceLog(TraceChannel(), "CLineDevice::processDevSpecific - mwi done");
        CTSPCall* call = request->GetCall();
        stepNow(STEP_COMPLETE);
        if (call) {
            call->IdleIt();
            request->SetCall(nullptr);
            RemoveCall(call);
        }
        break;
    }
    case kStepTimeslot: {
        TraceLog(TraceChannel(), "CLineDevice::processDevSpecific - SCbus config");
        const uint32_t operation = record ? record->Word(kTimeslotOperationOffset) : 0;
        uint32_t slot = record ? record->Word(kTimeslotSlotOffset) : 0;
        const uint32_t channel = m_channel ? m_channel->ChannelIndex() : 0;
        if (TSDI_ConfigTimeslot(channel, operation, &slot) == TSDI_FAILURE) {
            TraceLog(TraceChannel(), "CLineDevice::processDevSpecific - TSDI_FAILURE");
            request->SetResult(LINEERR_OPERATIONFAILED);
        } else if (operation == TSDI_GET_XMIT) {
            // Only a slot hsk answered is reported.
            PostLineEvent(nullptr, LINE_DEVSPECIFIC, slot, 0, 0);
        }
        stepNow(STEP_COMPLETE);
        break;
    }
    case kStepDebug:
    case kStepDebugEx: {
        const bool extended = request->GetState() == kStepDebugEx;
        TraceLog(TraceChannel(), extended ? "CLineDevice::processDevSpecific - Extended Debug config"
                                          : "CLineDevice::processDevSpecific - Debug config");
        std::vector<uint32_t> words(kDebugChannelCount, 0);
        uint32_t system = 0;
        if (record) {
            for (size_t i = 0; i < kDebugChannelCount; ++i)
                words[i] = record->Word(kDebugChannelsOffset + 4 * i);
            system = record->Word(kDebugSystemOffset);
        }
        common::CDebugChannels& switches = DebugChannels();
        switches.ModifyTSPOutput(1);
        if (extended) {
            switches.ModifyOutput(words, system);
        } else {
            // A nonzero switch turns on every trace of its channel.
            for (auto& word : words)
                word = word ? 0xFFFFFFFFu : 0;
            system = system ? 0xFFFFFFFFu : 0;
            for (size_t i = 0; i < kDebugChannelCount; ++i)
                switches.ModifyChannelOutput(static_cast<int32_t>(i), words[i]);
            switches.ModifyChannelOutput(common::CDebugChannels::kSystemChannel, system);
        }
        if (TSDI_SetDebugStateEx(words.data(), system) != TSDI_SUCCESS)
            request->SetResult(LINEERR_OPERATIONFAILED);
        stepNow(STEP_COMPLETE);
        break;
    }
    case STEP_COMPLETE:
        request->SetParams(nullptr);
        CompleteRequest(request->GetResult(), true);
        break;
    default:
        // No first step of this entry: a request queued elsewhere with a step it does not know.
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
        break;
    }
}

LONG CLineDevice::TSP_lineDevSpecificFeature(DRV_REQUESTID, DWORD, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }

void CLineDevice::processDevSpecificFeature(CAsyncRequest* request)
{
    // The feature is the first word of the request's record; the first spare word keeps the
    // inner step.
    const auto* record = request->GetParamsAs<CDevSpecificParams>();
    const DWORD feature = record ? record->Word(0) : 0;
    request->SetState(request->GetSpare(0));
    if (feature == kFeatureSeizeAddress)
        processSeizeAddress(request);
    else if (feature == kFeatureReleaseAppearance)
        processReleaseAppearance(request);
    else
        request->SetState(STEP_FAIL);
    const DWORD inner = request->GetState();
    if (inner == STEP_COMPLETE)
        CompleteRequest(0, true);
    else if (inner == STEP_FAIL)
        CompleteRequest(LINEERR_OPERATIONFAILED, true);
    else
        request->SetSpare(0, inner);
}

} // namespace tsp::provider
