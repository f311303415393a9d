#include "tools/busslots/SlotAssigner.h"

#include <cstdio>

#include "platform/base/Format.h"

namespace tools::busslots {

namespace {

using platform::base::formatText;

constexpr uint32_t kKwmrSlots = 2;

std::string callFailure(NativeApi& api, QL_RETURN_STATUS_T code, UINT_T channel, const char* function)
{
    return formatText("scqlpc.exe %s - ch #%d %s: %s", api.mnemonic(code), channel, function, api.text(code));
}

} // namespace

AssignOutcome assignSlots(NativeApi& api, const std::vector<std::string>& arguments)
{
    AssignOutcome outcome;
    const SlotArguments parsed = parseSlotArguments(arguments);
    if (!parsed.request) {
        outcome.resultLine = parsed.message;
        return outcome;
    }
    const SlotRequest& request = *parsed.request;

    UINT_T channels = 0;
    const QL_RETURN_STATUS_T reset = api.sysReset(QL_SYSTEM_MODE, &channels);
    if (reset != QL_OK) {
        outcome.resultLine = formatText("scqlpc.exe %s - %s: %s", api.mnemonic(reset), "ql_sys_reset", api.text(reset));
        return outcome;
    }

    // Count what the channels need; a call that fails says which, rather than a mismatch. A
    // channel that cannot be opened (its board did not load) still takes its board's need, from
    // the kind the configuration gives its owner board, and the count goes on: the channels of
    // the boards that loaded keep their slots and are assigned below.
    std::vector<bool> kwmr(channels + 1, false);
    uint32_t need = 0;
    std::string failure;
    for (UINT_T channel = 1; channel <= channels; ++channel) {
        QL_RETURN_STATUS_T code = api.initChannel(channel);
        if (code != QL_OK) {
            if (failure.empty())
                failure = callFailure(api, code, channel, "ql_init_chan");
            kwmr[channel] = api.ownerKind(channel) == KWX_PRODUCT_KWMR;
            need += kwmr[channel] ? kKwmrSlots : 1;
            continue;
        }
        KWX_CHANNEL_INFO info{};
        code = api.channelInfo(channel, &info);
        if (code != QL_OK && failure.empty())
            failure = callFailure(api, code, channel, "kwx_get_channel_info");
        kwmr[channel] = code == QL_OK ? info.product_id == KWX_PRODUCT_KWMR : api.ownerKind(channel) == KWX_PRODUCT_KWMR;
        const QL_RETURN_STATUS_T closed = api.closeChannel(channel);
        if (failure.empty() && closed != QL_OK)
            failure = callFailure(api, closed, channel, "ql_close_chan");
        need += kwmr[channel] ? kKwmrSlots : 1;
    }
    if (need != request.slotCount) {
        (void)api.sysRelease();
        outcome.resultLine = "scqlpc.exe - number of timeslot does not match number of voice streams";
        return outcome;
    }

    // Every channel keeps the slots the count gave it, so one that fails (a board that did not
    // load) moves no other; the others are still assigned and the first failure is reported.
    uint32_t slot = request.firstSlot;
    uint32_t secondSlot = request.firstSlot + channels;
    for (UINT_T channel = 1; channel <= channels; ++channel) {
        uint32_t ownSlot = slot++;
        uint32_t otherSlot = kwmr[channel] ? secondSlot++ : 0;
        auto note = [&](QL_RETURN_STATUS_T code, const char* function) {
            if (code != QL_OK && failure.empty())
                failure = callFailure(api, code, channel, function);
            return code == QL_OK;
        };
        if (!note(api.initChannel(channel), "ql_init_chan"))
            continue;
        QL_SC_TSINFO own{1, &ownSlot};
        if (note(api.setTransmitSlot(channel, &own, kVoiceBearer), "ql_setxmitslot")) {
            KWX_CHANNEL_INFO info{};
            if (note(api.channelInfo(channel, &info), "kwx_get_channel_info") && kwmr[channel]) {
                QL_SC_TSINFO other{1, &otherSlot};
                (void)note(api.setTransmitSlot(channel, &other, kSecondBearer), "ql_setxmitslot");
            }
        }
        (void)note(api.closeChannel(channel), "ql_close_chan");
    }
    (void)api.sysRelease();
    if (!failure.empty()) {
        outcome.resultLine = failure;
        return outcome;
    }
    outcome.exitCode = kExitSuccess;
    outcome.resultLine = formatText("scqlpc : Assigned %d SCBus time slots successfully. Start = %d.", request.slotCount,
                                    request.firstSlot);
    return outcome;
}

int runSlotAssigner(NativeApi& api, const std::vector<std::string>& arguments, std::string* resultLine)
{
    const AssignOutcome outcome = assignSlots(api, arguments);
    if (resultLine)
        *resultLine = outcome.resultLine;
    const SlotArguments parsed = parseSlotArguments(arguments);
    if (parsed.resultFile && !parsed.resultFile->empty()) {
        if (FILE* file = std::fopen(parsed.resultFile->c_str(), "a")) {
            std::fprintf(file, "%s\n", outcome.resultLine.c_str());
            std::fclose(file);
        }
    }
    return outcome.exitCode;
}

} // namespace tools::busslots
