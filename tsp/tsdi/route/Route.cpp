#include "tsp/tsdi/route/Route.h"

#include <string>

#include "platform/base/Format.h"

namespace tsp::tsdi::route {

namespace {

using platform::base::formatText;

std::string orEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// A party's name in the texts: the voice library's device name, or the number itself for a
// channel or a party of an unknown kind.
std::string partyName(const RouteCalls& calls, int device, uint16_t kind)
{
    if (kind == VoiceDevice || kind == AnalogDevice)
        return orEmpty(calls.ATKQ_NAMEP(device));
    return std::to_string(device);
}

void report(const RouteSink& sink, const std::string& text)
{
    if (sink)
        sink(text.c_str());
}

// Reads the party's one transmit slot; false (with its text) on failure.
bool transmitSlot(const RouteCalls& calls, const RouteSink& sink, int device, uint16_t kind, uint32_t& slot)
{
    slot = 0;
    if (kind == VoiceDevice || kind == AnalogDevice) {
        PV_TSINFO info{1, &slot};
        const bool voice = kind == VoiceDevice;
        if ((voice ? calls.pv_getxmitslot : calls.ux_getxmitslot)(device, &info) != -1)
            return true;
        report(sink, formatText(voice ? "nr_korvath: %s: pv_getxmitslot ERROR: %s\n"
                                      : "nr_korvath: %s: ux_getxmitslot ERROR: %s\n",
                                partyName(calls, device, kind), orEmpty(calls.lastErrorText(device))));
        return false;
    }
    QL_SC_TSINFO info{1, &slot};
    const uint16_t rc = calls.ql_getxmitslot(static_cast<uint32_t>(device), &info, 0);
    if (rc == QL_OK)
        return true;
    report(sink, formatText("nr_korvath: %d: ql_getxmitslot ERROR: %s\n", device, orEmpty(calls.ql_get_err_str(rc))));
    return false;
}

// Makes the party listen to `slot`; false (with its text) on failure.
bool listenTo(const RouteCalls& calls, const RouteSink& sink, int device, uint16_t kind, uint32_t slot)
{
    uint32_t slots[1] = {slot};
    if (kind == VoiceDevice || kind == AnalogDevice) {
        const PV_TSINFO info{1, slots};
        const bool voice = kind == VoiceDevice;
        if ((voice ? calls.pv_listen : calls.ux_listen)(device, &info) != -1)
            return true;
        report(sink, formatText(voice ? "nr_korvath: %s: Cannot pv_listen %d ERROR: %s\n"
                                      : "nr_korvath: %s: Cannot ux_listen %d ERROR: %s\n",
                                partyName(calls, device, kind), static_cast<int32_t>(slot),
                                orEmpty(calls.lastErrorText(device))));
        return false;
    }
    QL_SC_TSINFO info{1, slots};
    const uint16_t rc = calls.ql_listen(static_cast<uint32_t>(device), &info, 0);
    if (rc == QL_OK)
        return true;
    report(sink, formatText("nr_korvath: %d: Cannot ql_listen %d ERROR: %s\n", device, static_cast<int32_t>(slot),
                            orEmpty(calls.ql_get_err_str(rc))));
    return false;
}

bool stopListening(const RouteCalls& calls, const RouteSink& sink, int device, uint16_t kind)
{
    if (kind == VoiceDevice || kind == AnalogDevice) {
        const bool voice = kind == VoiceDevice;
        if ((voice ? calls.pv_unlisten : calls.ux_unlisten)(device) != -1)
            return true;
        report(sink, formatText(voice ? "nr_scunroute: %s: pv_unlisten ERROR: %s\n"
                                      : "nr_scunroute: %s: ux_unlisten ERROR: %s\n",
                                partyName(calls, device, kind), orEmpty(calls.lastErrorText(device))));
        return false;
    }
    const uint16_t rc = calls.ql_unlisten(static_cast<uint32_t>(device), 0);
    if (rc == QL_OK)
        return true;
    report(sink, formatText("nr_scunroute: %d: ql_unlisten ERROR: %s\n", device, orEmpty(calls.ql_get_err_str(rc))));
    return false;
}

bool knownKind(uint16_t kind) { return kind == VoiceDevice || kind == AnalogDevice || kind == LineChannel; }

} // namespace

int nr_korvath(const RouteCalls& calls, const RouteSink& sink, int device1, uint16_t kind1, int device2,
               uint16_t kind2, uint16_t mode)
{
    if (!knownKind(kind1)) {
        report(sink, formatText("nr_korvath: %s: ERROR: Invalid 1st device type\n", partyName(calls, device1, kind1)));
        return -1;
    }
    if (!knownKind(kind2)) {
        report(sink, formatText("nr_korvath: %s: ERROR: Invalid 2nd device type\n", partyName(calls, device2, kind2)));
        return -1;
    }
    uint32_t slot = 0;
    if (!transmitSlot(calls, sink, device1, kind1, slot) || !listenTo(calls, sink, device2, kind2, slot))
        return -1;
    if (mode == HalfDuplex)
        return 0;
    if (!transmitSlot(calls, sink, device2, kind2, slot) || !listenTo(calls, sink, device1, kind1, slot))
        return -1;
    return 0;
}

int nr_scunroute(const RouteCalls& calls, const RouteSink& sink, int device1, uint16_t kind1, int device2,
                 uint16_t kind2, uint16_t mode)
{
    bool ok = true;
    if (!knownKind(kind2)) {
        report(sink, formatText("nr_scunroute: %s: ERROR: Invalid 2nd device type\n", partyName(calls, device2, kind2)));
        ok = false;
    } else if (!stopListening(calls, sink, device2, kind2)) {
        ok = false;
    }
    if (mode != HalfDuplex) {
        if (!knownKind(kind1)) {
            report(sink,
                   formatText("nr_scunroute: %s: ERROR: Invalid 1st device type\n", partyName(calls, device1, kind1)));
            ok = false;
        } else if (!stopListening(calls, sink, device1, kind1)) {
            ok = false;
        }
    }
    return ok ? 0 : -1;
}

} // namespace tsp::tsdi::route
