#include "tsp/tsdi/SignalDetect.h"

#include <algorithm>

#include "platform/base/Format.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

namespace {

using platform::base::formatText;

// Frequency-word bits that a request asks the process for.
constexpr uint16_t kFreqDialTone = 0x0001 | 0x0100;
constexpr uint16_t kFreqBusy = 0x0002 | 0x0020;
constexpr uint16_t kFreqRingback = 0x0004;
constexpr uint16_t kFreqErrorTone = 0x0040;
constexpr uint16_t kFreqSit = 0x0200;
constexpr uint16_t kFreqConnect = 0x4000;
constexpr uint16_t kFreqBit15 = 0x8000;
// Tone-word bits: voice and answering machine.
constexpr uint16_t kToneConnect = 0x0002 | 0x0008;

// A ring is 6 s of the call-progress time; the call-progress time value counts 10 ms.
constexpr uint32_t kMsPerRing = 6000;
constexpr uint32_t kMsPerCpUnit = 10;

// Signal ids of the process.
enum SignalId : uint8_t {
    SignalTimeout = 0,
    SignalDtmf = 1,
    SignalConnect = 2,
    SignalDialTone = 3,
    SignalBusy = 4,
    SignalRingback = 5,
    SignalError = 6,
    SignalSit = 7,
    SignalConfirmation = 8,
    SignalUnknown = 255,
};

// The time-out data of TSDI_CALLP_TERMINATED.
constexpr uint8_t kTerminatedNoAnswer = 2;
constexpr uint8_t kTerminatedNoRingback = 4;
constexpr uint8_t kFaxData = 25;

SignalOutcome send(uint8_t code, uint8_t data = 0) { return {std::array<uint8_t, 2>{code, data}, {}}; }

SignalOutcome traced(std::string text) { return {std::nullopt, std::move(text)}; }

SignalOutcome unsupported(int channel, const char* what, uint8_t mode)
{
    return traced(formatText("NortelDSP::processSDEvent () channel: %d Unsupported %s type: 0x%x", channel, what,
                             static_cast<uint32_t>(mode)));
}

} // namespace

uint16_t detectorMask(uint16_t freqEnable, uint16_t toneEnable)
{
    uint16_t mask = 0;
    if (freqEnable & kFreqDialTone)
        mask |= detector::DialTone;
    if (freqEnable & kFreqBusy)
        mask |= detector::Busy;
    if (freqEnable & kFreqRingback)
        mask |= detector::Ringback;
    if (freqEnable & kFreqErrorTone)
        mask |= detector::ErrorTone;
    if (freqEnable & kFreqSit)
        mask |= detector::Sit;
    if ((freqEnable & kFreqConnect) || (toneEnable & kToneConnect))
        mask |= detector::Connect;
    if (freqEnable & kFreqBit15)
        mask |= detector::Bit15;
    if (mask == (detector::DialTone | detector::Busy))
        mask = detector::DialToneAndBusy;
    return mask;
}

DetectRequest buildDetectRequest(uint16_t freqEnable, uint16_t toneEnable, uint16_t ringCount, uint32_t cpTime)
{
    DetectRequest request;
    const uint16_t mask = detectorMask(freqEnable, toneEnable);
    uint64_t timeout = 0;
    if ((mask & detector::Connect) && (mask & detector::Ringback)) {
        timeout = static_cast<uint64_t>(cpTime) * kMsPerCpUnit;
        if (timeout)
            request.reason = PendingTimeout::Connect;
    } else if ((mask & detector::Connect) && ringCount > 1) {
        timeout = static_cast<uint64_t>(ringCount - 1) * kMsPerRing;
        request.reason = PendingTimeout::NoAnswer;
    }
    timeout = std::min<uint64_t>(timeout, kMaxRequestTimeout);
    request.bytes = {kRequestMessage,
                     kRequestLength,
                     static_cast<uint8_t>(mask & 0xFF),
                     static_cast<uint8_t>(mask >> 8),
                     static_cast<uint8_t>(timeout & 0xFF),
                     static_cast<uint8_t>(timeout >> 8)};
    return request;
}

SignalOutcome processSDEvent(int channel, std::span<const uint8_t> message, PendingTimeout& reason)
{
    if (message.size() != kEventLength || message[0] != kEventMessage || message[1] != kEventLength)
        return traced(formatText("NortelDSP::processSDEvent () channel: %d invalid event message length: %d",
                                 channel, static_cast<int32_t>(message.size())));
    const uint8_t mode = message[2];
    const uint8_t id = message[3];
    switch (id) {
    case SignalTimeout: {
        if (mode != 0)
            return unsupported(channel, "Timeout", mode);
        const PendingTimeout pending = reason;
        reason = PendingTimeout::None;
        if (pending == PendingTimeout::Connect)
            return send(TSDI_CALLP_TERMINATED, kTerminatedNoRingback);
        if (pending == PendingTimeout::NoAnswer)
            return send(TSDI_CALLP_TERMINATED, kTerminatedNoAnswer);
        return traced(formatText("NortelDSP::processSDEvent () channel: %d time-out without a pending reason", channel));
    }
    case SignalDtmf:
        return traced(formatText("NortelDSP::processSDEvent () channel: %d DTMF mode: 0x%x", channel,
                                 static_cast<uint32_t>(mode)));
    case SignalConnect:
        switch (mode) {
        case 16:
        case 17: return send(TSDI_CALLP_CONNECT);
        case 18: return send(TSDI_CALLP_ANSWERMACHINE);
        case 19: return send(TSDI_CALLP_CONNECT_CAD_BREAK);
        case 20: return send(TSDI_CALLP_FAX, kFaxData);
        case 21: return send(TSDI_PAGER_TONE);
        default: return unsupported(channel, "Connect", mode);
        }
    case SignalDialTone:
        if (mode >= 24 && mode <= 27)
            return send(TSDI_DIALTONE, 11);
        return unsupported(channel, "Dialtone", mode);
    case SignalBusy:
        if (mode == 32 || mode == 33)
            return send(TSDI_CALLP_BUSY);
        if (mode == 34)
            return send(TSDI_CALLP_REORDER);
        return unsupported(channel, "Busy", mode);
    case SignalRingback:
        if (mode == 41)
            return send(TSDI_TONE_RINGBACK);
        if (mode == 40 || mode == 42)
            return {};
        return unsupported(channel, "Ringback", mode);
    case SignalError:
        if (mode >= 48 && mode <= 50)
            return send(TSDI_CALLP_ERROR_TONE);
        return unsupported(channel, "Error", mode);
    case SignalSit:
        switch (mode) {
        case 56: return send(TSDI_CALLP_SIT, 31);
        case 57: return send(TSDI_CALLP_SIT, 28);
        case 58: return send(TSDI_CALLP_SIT, 27);
        case 59: return send(TSDI_CALLP_SIT, 30);
        case 60: return send(TSDI_CALLP_SIT, 29);
        default: return unsupported(channel, "SIT", mode);
        }
    case SignalConfirmation:
        return send(TSDI_CONFIRMATION_TONE);
    case SignalUnknown:
        if (mode == SignalUnknown)
            return traced(formatText("NortelDSP::processSDEvent () channel: %d LINECPTDMODE_SIGNAL_UNKNOWN", channel));
        return unsupported(channel, "Unknown", mode);
    default:
        return traced(formatText("NortelDSP::processSDEvent () channel: %d Unrecognized signal 0x%x", channel,
                                 static_cast<uint32_t>(id)));
    }
}

} // namespace tsp::tsdi
