/*
 * Turns a call's state and monitoring settings into the two DSP masks. The digit and silence bits
 * are set whatever the state; the state then picks the progress bits, and during ringback and
 * proceeding the media modes add to both masks. Nothing is kept between calls, so the masks must
 * be worked out again when an input changes.
 */
#include "tsp/provider/line/ToneMasks.h"

#include "platform/tapi/Constants.h"

namespace tsp::provider {

namespace {

// The media the applications want told apart: data modem and fax are call-progress results,
// voice and answering machine are tones.
void addMediaBits(DWORD media, uint32_t& progress, uint32_t& tones)
{
    if (media & LINEMEDIAMODE_DATAMODEM)
        progress |= tonemask::kDataModem;
    if (media & LINEMEDIAMODE_G3FAX)
        progress |= tonemask::kFax;
    if (media & LINEMEDIAMODE_INTERACTIVEVOICE)
        tones |= tonemask::kToneVoice;
    if (media & LINEMEDIAMODE_AUTOMATEDVOICE)
        tones |= tonemask::kToneAnsweringMachine;
}

} // namespace

std::pair<uint32_t, uint32_t> ToneMonitoringMasks(const ToneMonitoringInputs& call)
{
    uint32_t progress = 0;
    uint32_t tones = 0;
    if (call.monitorDigits || call.gathering)
        tones |= tonemask::kToneDtmf;
    if (call.silenceEntry)
        tones |= tonemask::kToneSilence;
    switch (call.state) {
    case LINECALLSTATE_DIALTONE: progress = tonemask::kDialToneStates; break;
    case LINECALLSTATE_DIALING:
    case LINECALLSTATE_UNKNOWN: progress = tonemask::kDialingStates; break;
    case LINECALLSTATE_RINGBACK:
        // Fills both masks, so the tail is OR-ed in afterwards: RINGBACK with G3FAX gives 0x4000 |
        // 0x200 = 0x4200.
        addMediaBits(call.mediaModes, progress, tones);
        progress |= tonemask::kRingbackTail;
        break;
    case LINECALLSTATE_BUSY: progress = tonemask::kBusyStates; break;
    case LINECALLSTATE_CONNECTED:
        progress = tonemask::kConnected;
        // With all three conditions met the mask is 0x11903 | 8 = 0x1190B.
        if ((call.origin & tonemask::kFaxListeningOrigins) && (call.mediaModes & LINEMEDIAMODE_G3FAX) &&
            !call.faxHeard)
            progress |= tonemask::kConnectedFax;
        break;
    case LINECALLSTATE_PROCEEDING:
        addMediaBits(call.mediaModes, progress, tones);
        progress |= tonemask::kProceedingTail;
        break;
    // Any other state asks for no call progress, yet keeps the tone bits set above.
    default: break;
    }
    return {progress, tones};
}

} // namespace tsp::provider
