// The display-rule engine as the PBX classes use it: the engine's status, the size limit, the
// parse, and the four fields given to the call.

#include <string>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/pbx/frame/PbxLineDevice.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/vorka/Vorka.h"

namespace tsp::provider::pbx {

namespace {

DWORD originOfLetter(const std::string& field)
{
    if (field.empty())
        return LINECALLORIGIN_UNKNOWN;
    switch (field.front()) {
    case 'E': return LINECALLORIGIN_EXTERNAL;
    case 'I': return LINECALLORIGIN_INTERNAL;
    default: return LINECALLORIGIN_UNKNOWN;
    }
}

} // namespace

// The fields come from the engine as a record, not split at commas in its joined answer: a
// translation's text may hold a comma, and it stays in its own field.
RuleParse CPbxLineDevice::ParseDisplayByRules(CTSPCall* call, std::u16string_view text)
{
    const int channel = GetChannelIndex();
    const int16_t status = VORKA_read_config(nullptr, channel);
    if (status != 0) {
        TraceLog(channel, "ParseDisplay: Vorka Not Found: 0x%1x", static_cast<DWORD>(static_cast<int32_t>(status)));
        return RuleParse::NotLoaded;
    }
    TraceLog(channel, "ParseDisplay: Vorka Found:");
    if (text.size() >= kMaxRuleDisplay) {
        TraceLog(channel, m_info.ruleTooBigTrace, static_cast<DWORD>(text.size()));
        return RuleParse::TooBig;
    }
    const std::optional<vorka::Fields> fields = vorka::parseFields(WideToNarrow(text), channel);
    if (!fields || !call)
        return RuleParse::NotParsed;
    const RuleTraces& traces = m_info.ruleTraces;
    TraceLog(channel, traces.result, vorka::joinFields(*fields));
    if (!fields->calling.empty()) {
        TraceLog(channel, traces.callParty, fields->calling);
        call->SetCallerID(NarrowToWide(fields->calling).c_str(), 0);
    }
    if (!fields->called.empty()) {
        TraceLog(channel, traces.redirectingParty, fields->called);
        call->SetRedirectingID(NarrowToWide(fields->called).c_str(), 0);
    }
    if (!fields->reason.empty()) {
        const DWORD reason = ReasonOfLetter(fields->reason.front());
        TraceLog(channel, traces.reason, reason);
        call->SetReason(reason);
    }
    const DWORD origin = originOfLetter(fields->callType);
    TraceLog(channel, traces.origin, origin);
    call->SetOrigin(origin);
    return RuleParse::Parsed;
}

} // namespace tsp::provider::pbx
