/*
 * Translates what the voice device reports into the code and data of DSP event packets. The
 * functions keep no state: whatever depends on earlier requests, such as a cancel or a suppressed
 * result, comes in as an argument. An outcome without a packet means there is nothing to send, and
 * for call progress it carries a text with the reason.
 */
#include "tsp/tsdi/DspEvents.h"

#include <cstdlib>

#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

namespace {

// TSDI_DIALTONE data by the tone that was heard.
constexpr uint8_t kDialToneData = 11;
constexpr uint8_t kInternalDialToneData = 12; // the ROLM internal dial tone (template 101 there)
constexpr uint8_t kDialTone2Data = 13;
constexpr uint8_t kDialTone3Data = 14;
constexpr uint16_t kRolm = 2;

// TSDI_CALLP_FAX data.
constexpr uint8_t kFaxTone = 25;
constexpr uint8_t kFaxToneConfigured = 26;

// TSDI_CALLP_TERMINATED data.
constexpr uint8_t kTerminatedNoAnswer = 2;
constexpr uint8_t kTerminatedNoRingback = 4;
constexpr uint8_t kTerminatedNoDialTone = 3;
constexpr uint8_t kTerminatedStopped = 5;

// Connect types.
constexpr long kConnectCadenceBreak = 1;
constexpr long kConnectVoice = 3;
constexpr long kConnectMachine = 4;

// TSDI_CALLP_ERROR data.
constexpr uint8_t kErrorFailure = 6;
constexpr uint8_t kErrorOther = 7;
// Indexed by the error number less one, so error 3 gives 19; the order of the entries is the
// mapping.
constexpr uint8_t kErrorByLibraryError[] = {16, 20, 19, 21, 17, 22, 15, 18}; // errors 1-8

constexpr uint8_t kSitNoMatch = 31;
constexpr long kSitTolerance = 25;
struct SitRow {
    long first, second;
    uint8_t data;
};
// The first matching row wins, and the first two rows overlap within the tolerance: 1000/1410 fits
// both and yields 28. Reordering them would change such results.
constexpr SitRow kSitTable[] = {
    {1010, 1400, 28},
    {985, 1429, 27},
    {914, 1371, 30},
    {914, 1435, 29},
};

std::optional<DspPacket> packet(uint8_t code, uint8_t data = 0) { return DspPacket{code, data}; }

} // namespace

// A playing single digit takes precedence: its completion is reported as whole even when the
// cancel flag is set. The flag counts only for a dial.
DspPacket digitsPlayedPacket(bool dtmfDigitPlaying, bool generationCancelled)
{
    if (dtmfDigitPlaying)
        return {TSDI_TONE_COMPLETE, kPlayedWhole};
    return {TSDI_DTMF_DIAL_COMPLETE, generationCancelled ? kPlayedStopped : kPlayedWhole};
}

// Any termination bit counts as stopped; only an empty mask means the tone ran to its end.
DspPacket tonePlayedPacket(long terminationMask)
{
    return {TSDI_TONE_COMPLETE, terminationMask != 0 ? kPlayedStopped : kPlayedWhole};
}

// The dial tone template is the one case that depends on the integration. An id not listed gives
// an empty outcome, so a new template stays silent until it gets a case here.
ToneOnOutcome toneOnPacket(int toneId, uint16_t integration)
{
    switch (toneId) {
    case toneid::DialTone:
        return {packet(TSDI_DIALTONE, integration == kRolm ? kInternalDialToneData : kDialToneData)};
    case toneid::DialTone2: return {packet(TSDI_DIALTONE, kDialTone2Data)};
    case toneid::DialTone3: return {packet(TSDI_DIALTONE, kDialTone3Data)};
    case toneid::Ringback: return {packet(TSDI_TONE_RINGBACK)};
    case toneid::ErrorTone:
    case toneid::ErrorTone2: return {packet(TSDI_CALLP_ERROR_TONE), true};
    case toneid::Configurable1: return {packet(TSDI_DISCONNECT_TONE_1)};
    case toneid::Configurable2: return {packet(TSDI_DISCONNECT_TONE_2)};
    case toneid::Configurable3: return {packet(TSDI_CALLP_FAX, kFaxToneConfigured)};
    case toneid::Configurable4: return {packet(TSDI_CALLP_FAX, kFaxTone), true};
    case toneid::Confirmation: return {packet(TSDI_CONFIRMATION_TONE)};
    case toneid::Busy: return {packet(TSDI_CALLP_BUSY)};
    default: return {};
    }
}

uint8_t sitData(long frequency1, long frequency2)
{
    for (const SitRow& row : kSitTable) {
        // Both frequencies must lie within the tolerance, limits included. 920/1400 matches no
        // row, since 1400 is 29 from 1371 and 35 from 1435, and so gives 31.
        if (std::labs(frequency1 - row.first) <= kSitTolerance && std::labs(frequency2 - row.second) <= kSitTolerance)
            return row.data;
    }
    return kSitNoMatch;
}

CpOutcome callProgressPacket(const CpResult& r, bool sorvexDetection, bool noAnswerSuppressed, bool stopSuppressed)
{
    switch (r.termination) {
    case cpterm::Busy:
        // Busy becomes reorder only when both hold: the detection flag is set and the library's
        // own busy template matched.
        return {packet(sorvexDetection && r.toneId == toneid::LibraryBusy ? TSDI_CALLP_REORDER : TSDI_CALLP_BUSY)};
    case cpterm::NoAnswer:
        // Suppression drops only this termination; other results of the same analysis are still
        // reported.
        if (noAnswerSuppressed)
            return {std::nullopt, "no answer suppressed"};
        return {packet(TSDI_CALLP_TERMINATED, kTerminatedNoAnswer)};
    case cpterm::NoRingback: return {packet(TSDI_CALLP_TERMINATED, kTerminatedNoRingback)};
    case cpterm::NoDialTone: return {packet(TSDI_CALLP_TERMINATED, kTerminatedNoDialTone)};
    case cpterm::Connect:
        switch (r.connectType) {
        case kConnectCadenceBreak: return {packet(TSDI_CALLP_CONNECT_CAD_BREAK)};
        case kConnectVoice: return {packet(TSDI_CALLP_CONNECT)};
        case kConnectMachine: return {packet(TSDI_CALLP_ANSWERMACHINE)};
        default: return {std::nullopt, "unexpected connect type"};
        }
    case cpterm::Sit: return {packet(TSDI_CALLP_SIT, sitData(r.frequency1, r.frequency2))};
    case cpterm::Stopped:
        if (stopSuppressed)
            return {std::nullopt, "stop suppressed"};
        return {packet(TSDI_CALLP_TERMINATED, kTerminatedStopped)};
    case cpterm::Fax:
        if (r.toneId == toneid::LibraryFax)
            return {packet(TSDI_CALLP_FAX, kFaxTone)};
        return {std::nullopt, "fax of another tone"};
    case cpterm::Error:
        // The range check keeps the table index within 0 to 7; error 0 or 9 falls through to the
        // general code 7.
        if (r.error >= 1 && r.error <= 8)
            return {packet(TSDI_CALLP_ERROR, kErrorByLibraryError[r.error - 1])};
        return {packet(TSDI_CALLP_ERROR, kErrorOther)};
    case cpterm::Failure: return {packet(TSDI_CALLP_ERROR, kErrorFailure)};
    // An unknown termination is still reported as an error, unlike an unknown connect type, which
    // sends nothing.
    default: return {packet(TSDI_CALLP_ERROR, kErrorOther)};
    }
}

} // namespace tsp::tsdi
