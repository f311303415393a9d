/*
 * Builds the provider's trace lines, decides by the switch table whether they are written, and
 * hands them to the debug output as wide text. General lines are formatted by DebugFormatArgs and
 * then prefixed, cut and written by DebugOutput; entry lines and diagnostic traces go through
 * writeLine instead. The diagnostic functions test their own bit with DiagTraceOn first, because
 * DiagTraceArgs looks at no switch. The first line ID and the format count are process-wide
 * atomics, so reading or setting them takes no lock.
 */
#include "tsp/provider/trace/Trace.h"

#include "platform/base/Utf.h"
#include "platform/debugout/DebugOutput.h"
#include "tsp/common/CDebugChannels.h"

namespace tsp::provider {

namespace base = platform::base;

namespace {

constexpr std::u16string_view kAppPrefix = u"Quillan 2000 TSP: ENG ";
// "%.509s": the part of a general line after its prefix.
constexpr size_t kLineBodyChars = 509;

// Relaxed order is enough for both values, since no other data is published through them.
std::atomic<uint32_t> g_firstLineID{0};
std::atomic<uint64_t> g_formatCount{0};

// The three line builders come through here, so the count covers them. Prefixes and the fallback
// names of the tables are formatted elsewhere and are not counted.
std::u16string format(std::string_view text, std::span<const base::Arg> args)
{
    g_formatCount.fetch_add(1, std::memory_order_relaxed);
    return base::utf8ToUtf16(base::formatArgs(text, args));
}

// The channel part of a prefix: "V%02dT%02d" of the channel and channel + first line ID.
std::u16string channelPrefix(int channel)
{
    // The sum is made in 64 signed bits, so a large first line ID cannot wrap it. Channel 3 with
    // ID 5 gives "V03T08".
    return base::formatText(u"V%02dT%02d", channel, static_cast<int64_t>(channel) + TraceFirstLineID());
}

// Writes `head` + `body` + newline in a line of at most 512 characters with its terminator.
void writeLine(std::u16string head, std::u16string_view body)
{
    // The inner minimum keeps the unsigned subtraction from wrapping when the head alone fills the
    // line. The 20-character entry prefix leaves 510 - 20 = 490 for the body; with the newline
    // that makes 511, and one place stays for the terminator.
    const size_t room = kTraceLineChars - 2 - std::min(head.size(), kTraceLineChars - 2);
    head.append(body.substr(0, room));
    head.push_back(u'\n');
    platform::debugout::writeWide(head);
}

} // namespace

// The table's own lines come back through TraceLog, which calls this function again, so the
// callback must not run while the static is still being built. The line is passed as an argument
// to "%s", so a percent sign in it is not read as a format.
tsp::common::CDebugChannels& DebugChannels()
{
    // Lines of the table itself belong to no channel. The table goes at unload after every static
    // built after it: the provider module's holder builds it first, so the provider's objects,
    // which log from their destructors, go before it. (A table left on the heap was lost at each
    // unload: the only pointer to it was in this library.)
    static tsp::common::CDebugChannels channels([](std::string_view line) { TraceLog(kNoChannel, "%s", line); });
    return channels;
}

bool TraceOutputOn()
{
    return DebugChannels().Output() != 0;
}

bool TraceLineWanted(int channel)
{
    // The master switch is tested first, so the channel word is not looked up while output is off.
    return TraceOutputOn() && DebugChannels().OutputOnChannel(channel, kTraceGeneral) != 0;
}

void SetTraceFirstLineID(uint32_t id)
{
    g_firstLineID.store(id, std::memory_order_relaxed);
}

uint32_t TraceFirstLineID()
{
    return g_firstLineID.load(std::memory_order_relaxed);
}

uint64_t TraceFormatCount()
{
    return g_formatCount.load(std::memory_order_relaxed);
}

std::optional<std::u16string> DebugFormatArgs(std::string_view text, std::span<const base::Arg> args)
{
    if (!TraceOutputOn())
        return std::nullopt;
    std::u16string line(kAppPrefix);
    line += format(text, args);
    // The first of two cuts: 511 characters here, then 509 in DebugOutput.
    if (line.size() > kTraceLineChars - 1)
        line.resize(kTraceLineChars - 1);
    return line;
}

void DebugOutput(int channel, const std::optional<std::u16string>& line)
{
    if (!line || line->empty())
        return;
    // Needed although TraceLog has already looked: a caller may come here directly with a line it
    // formatted itself.
    if (DebugChannels().OutputOnChannel(channel, kTraceGeneral) == 0)
        return;
    std::u16string out = channel == kNoChannel ? std::u16string(u"V *T * ") : channelPrefix(channel) + u" ";
    // The cut does not count the channel prefix, so a full line of channel 0 is 7 + 509 + 1 = 517
    // characters.
    out.append(std::u16string_view(*line).substr(0, kLineBodyChars));
    out.push_back(u'\n');
    platform::debugout::writeWide(out);
}

void DebugPrintTSPArgs(std::string_view text, std::span<const base::Arg> args)
{
    // Entry lines have no channel and follow the system word.
    if (!TraceOutputOn() || DebugChannels().OutputOnChannel(kNoChannel, kTraceGeneral) == 0)
        return;
    writeLine(u"V +T + qltsp32: ENG ", format(text, args));
}

void DiagTraceArgs(int channel, std::string_view text, std::span<const base::Arg> args)
{
    writeLine(channelPrefix(channel) + u" qltsp32: ", format(text, args));
}

bool DiagTraceOn(int channel, uint32_t bits)
{
    return TraceOutputOn() && DebugChannels().OutputOnChannel(channel, bits) != 0;
}

void DiagTraceHookState(int channel, uint32_t state)
{
    if (!DiagTraceOn(channel, kTraceHookState))
        return;
    // Note the values: 0 is off hook and 1 is on hook.
    DiagTrace(channel, state == 1   ? "HOOKSTATE ONHOOK"
                       : state == 0 ? "HOOKSTATE OFFHOOK"
                                    : "HOOKSTATE Invalid state");
}

void DiagTraceDisplay(int channel, std::u16string_view text)
{
    if (!DiagTraceOn(channel, kTraceDisplay))
        return;
    DiagTrace(channel, "DISPLAY [%s]", text);
}

void DiagTraceDspEvent(int channel, uint32_t event, uint32_t data)
{
    if (!DiagTraceOn(channel, kTraceDsp))
        return;
    std::string eventName = DspEventName(event);
    // For event 17 the data is a character code, so 0x35 gives "Digit = 5"; for other events it is
    // an index into the data names.
    std::string dataName = event == 17 ? base::formatText("Digit = %c", static_cast<int>(data)) : DspDataName(data);
    // Data 0 has an empty name and is shown as "-".
    DiagTrace(channel, "TSDI_DSP_EVENT %s,%s", eventName.empty() ? std::string("-") : eventName,
              dataName.empty() ? std::string("-") : dataName);
}

std::string DspEventName(uint32_t event)
{
    // The position is the event code, so a name put in the middle would shift those after it.
    // Entry 0 is null and must stay behind the lower bound of the check below.
    static const char* const names[] = {
        nullptr,
        "TSDI_CALLP_BUSY",
        "TSDI_CALLP_CONNECT",
        "TSDI_CALLP_ANSWERMACHINE",
        "TSDI_CALLP_FAX",
        "TSDI_CALLP_DATAMODEM",
        "TSDI_CALLP_ERROR",
        "TSDI_CALLP_TERMINATED",
        "TSDI_CALLP_ERROR_TONE",
        "TSDI_CALLP_REORDER",
        "TSDI_CALLP_CONNECT_CAD_BREAK",
        "TSDI_TONE_RINGBACK",
        "TSDI_TONE_COMPLETE",
        "TSDI_DIALTONE",
        "TSDI_DISCONNECT_TONE_1",
        "TSDI_DISCONNECT_TONE_2",
        "TSDI_SILENCE",
        "TSDI_DTMF",
        "TSDI_DTMF_DIAL_COMPLETE",
        "TSDI_CALLP_SIT",
        "TSDI_CONFIRMATION_TONE",
        "TSDI_PAGER_TONE",
    };
    if (event >= 1 && event < std::size(names))
        return names[event];
    return base::formatText("Undefined TSDI tone %d", event);
}

std::string DspDataName(uint32_t data)
{
    // Indexed by the data value. Unlike the event table, entry 0 is a valid, empty name.
    static const char* const names[] = {
        "",
        "TSDI_CALLP_CEPT",
        "TSDI_CALLP_NOANS",
        "TSDI_CALLP_NODIALTONE",
        "TSDI_CALLP_NORB",
        "TSDI_CALLP_STOPPED",
        "TSDI_CALLP_FAILED",
        "TSDI_CALLP_UNKNOWN",
        "TSDI_TONE_BUSY1",
        "TSDI_TONE_BUSY2",
        "TSDI_TONE_UNKNOWN",
        "TSDI_DIALTONE_UNKNOWN",
        "TSDI_DIALTONE_LOCAL",
        "TSDI_DIALTONE_EXTERNAL",
        "TSDI_DIALTONE_SPECIAL",
        "TSDI_LGTUERR",
        "TSDI_MEMERR",
        "TSDI_MXFRQERR",
        "TSDI_OVRLPERR",
        "TSDI_TMOUTOFF",
        "TSDI_TMOUTON",
        "TSDI_UNEXPTN",
        "TSDI_UPFRQERR",
        "TSDI_USER_CANCELLED",
        "TSDI_NORMAL_TERMINATION",
        "TSDI_CED_TONE",
        "TSDI_CNG_TONE",
        "TSDI_SIT_NO_CIRCUIT",
        "TSDI_SIT_VACANT_CIRCUIT",
        "TSDI_SIT_REORDER",
        "TSDI_SIT_OPERATOR_INT",
        "TSDI_SIT_UNAVAILABLE",
        "TSDI_SILENCE_ON",
        "TSDI_SILENCE_OFF",
    };
    if (data < std::size(names))
        return names[data];
    return base::formatText("Undefined TSDI data %d", data);
}

std::string LampModeName(uint32_t mode)
{
    // Matches whole values, not bits: 3 is reported as invalid, not as DUMMY and OFF.
    switch (mode) {
    case 1: return "DUMMY";
    case 2: return "OFF";
    case 4: return "STEADY";
    case 8: return "WINK";
    case 16: return "FLASH";
    case 32: return "FLUTTER";
    case 64: return "BROKENFLUTTER";
    case 128: return "UNKNOWN";
    default: return base::formatText("Invalid flash rate %d", mode);
    }
}

} // namespace tsp::provider
