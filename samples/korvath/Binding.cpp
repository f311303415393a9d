#include "samples/korvath/Binding.h"

#include "api/qlpcapi.h"

namespace korvath {

namespace route = tsp::tsdi::route;

route::RouteCalls routeCalls(const VoiceCalls& voice)
{
    route::RouteCalls calls;
    calls.pv_getxmitslot = [&voice](int dev, PV_TSINFO* info) { return voice.pv_getxmitslot(dev, info); };
    calls.pv_listen = [&voice](int dev, const PV_TSINFO* info) { return voice.pv_listen(dev, info); };
    calls.pv_unlisten = [&voice](int dev) { return voice.pv_unlisten(dev); };
    calls.ux_getxmitslot = [&voice](int dev, PV_TSINFO* info) { return voice.ux_getxmitslot(dev, info); };
    calls.ux_listen = [&voice](int dev, const PV_TSINFO* info) { return voice.ux_listen(dev, info); };
    calls.ux_unlisten = [&voice](int dev) { return voice.ux_unlisten(dev); };
    calls.ATKQ_NAMEP = [&voice](int dev) { return voice.ATKQ_NAMEP(dev); };
    calls.lastErrorText = [&voice](int dev) { return voice.ATKQ_ERRTEXTP(dev); };
    calls.ql_getxmitslot = [](uint32_t channel, QL_SC_TSINFO* info, uint16_t bearer) {
        return ql_getxmitslot(channel, info, bearer);
    };
    calls.ql_listen = [](uint32_t channel, QL_SC_TSINFO* info, uint16_t bearer) {
        return ql_listen(channel, info, bearer);
    };
    calls.ql_unlisten = [](uint32_t channel, uint16_t bearer) { return ql_unlisten(channel, bearer); };
    calls.ql_get_err_str = [](uint16_t code) { return ql_get_err_str(code); };
    return calls;
}

RouterCalls routerCalls(const VoiceCalls& voice, std::function<void(const std::string&)> message)
{
    RouterCalls calls;
    calls.sysReset = [](uint16_t& channels) {
        UINT_T unused = 0;
        UINT_T count = 0;
        const QL_RETURN_STATUS_T result = ql_sys_reset(kSysResetMode, &unused, &count);
        channels = static_cast<uint16_t>(count);
        return static_cast<int>(result);
    };
    calls.initChan = [](unsigned channel) { return static_cast<int>(ql_init_chan(channel)); };
    calls.voiceOpen = [&voice](const char* name, int mode) { return voice.pv_open(name, mode); };
    // The texts of a failed step go nowhere: the status line says only that the call failed.
    auto discard = [](const char*) {};
    calls.route = [table = routeCalls(voice), discard](int from, int fromKind, int to, int toKind, int mode) {
        return route::nr_korvath(table, discard, from, static_cast<uint16_t>(fromKind), to,
                                 static_cast<uint16_t>(toKind), static_cast<uint16_t>(mode));
    };
    calls.unroute = [table = routeCalls(voice), discard](int from, int fromKind, int to, int toKind, int mode) {
        return route::nr_scunroute(table, discard, from, static_cast<uint16_t>(fromKind), to,
                                   static_cast<uint16_t>(toKind), static_cast<uint16_t>(mode));
    };
    calls.message = std::move(message);
    return calls;
}

} // namespace korvath
