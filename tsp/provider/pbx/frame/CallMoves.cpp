/*
 * Re-keys a line's calls by rewriting their button ids. Both functions first gather the calls
 * concerned into a list with liveCallsOn and then set the new id on each, so changing ids never
 * disturbs the walk over the line's calls.
 */
#include "tsp/provider/pbx/frame/CallMoves.h"

#include <vector>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx {

namespace {

std::vector<CTSPCall*> liveCallsOn(CLineDevice& line, int button)
{
    std::vector<CTSPCall*> calls;
    for (CTSPCall* call = line.GetNextCall(nullptr); call; call = line.GetNextCall(call)) {
        if (call->GetButtonID() == button && call->GetCallState() != LINECALLSTATE_IDLE)
            calls.push_back(call);
    }
    return calls;
}

uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

} // namespace

void SwapCalls(CLineDevice& line, int a, int b)
{
    const int ch = line.GetChannelIndex();
    TraceLog(ch, "SwapCalls: swapping calls on button %ld with call on button %ld", static_cast<LONG>(a),
             static_cast<LONG>(b));
    // Key a's calls are collected before key b's are moved. With a = 3 and b = 5, a call moved
    // from 5 to 3 would otherwise be found on 3 and sent back to 5.
    const std::vector<CTSPCall*> fromA = liveCallsOn(line, a);
    for (CTSPCall* call : liveCallsOn(line, b)) {
        TraceLog(ch, "SwapCalls: found call 0x%08lx on button %d", address(call), b);
        call->SetButtonID(a);
    }
    for (CTSPCall* call : fromA) {
        TraceLog(ch, "SwapCalls: found call 0x%08lx on button %d", address(call), a);
        call->SetButtonID(b);
    }
    TraceLog(ch, "SwapCalls: finished");
}

void PutCallsOnButton(CLineDevice& line, int source, int destination)
{
    const int ch = line.GetChannelIndex();
    TraceLog(ch, "PutCallsOnButton: src = %ld, dest = %ld", static_cast<LONG>(source), static_cast<LONG>(destination));
    // Calls already on the destination key are not touched, so both groups share it afterwards.
    for (CTSPCall* call : liveCallsOn(line, source)) {
        TraceLog(ch, "PutCallsOnButton: found call 0x%08lx on button %d", address(call), source);
        call->SetButtonID(destination);
    }
    TraceLog(ch, "PutCallsOnButton: finished");
}

} // namespace tsp::provider::pbx
