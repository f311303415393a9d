/*
 * Finds the address of a native routine by its decorated name and remembers it. The table tells
 * which library holds a routine; entry() loads that library if no earlier routine did, looks up
 * the plain export name and stores the address, so later calls end at the first map lookup.
 * Failures go to the owner's handler as a text and come back as null.
 */
#include "samples/tablon/NativeBinding.h"

#include <fmt/format.h>

namespace tablon {

namespace {
constexpr std::string_view kApi = "qlpcapi.dll";
constexpr std::string_view kDetect = "qlinqldetect.dll";
} // namespace

// entry() reads only the decorated name and the library from a row. A new routine needs its row
// here when it lives outside qlpcapi.dll, since that library is what an unlisted name falls back
// to.
const std::array<Routine, 53> kRoutines{{
    {"_ql_sys_reset@12", kApi, 12, true},
    {"_ql_sys_release@0", kApi, 0, true},
    {"_ql_set_interdigit_char@8", kApi, 8, true},
    {"_ql_set_interdigit_delay@8", kApi, 8, true},
    {"_ql_get_drv_stat@4", kApi, 4, true},
    {"_ql_get_drv_ver@8", kApi, 8, true},
    {"_ql_get_int_vec@4", kApi, 4, true},
    {"_ql_get_switch_info@8", kApi, 8, true},
    {"_ql_get_ver_info@16", kApi, 16, true},
    {"_ql_getctinfo@8", kApi, 8, true},
    {"_ql_get_err_str@4", kApi, 4, true},
    {"_ql_get_err_mnemonic@4", kApi, 4, true},
    {"_ql_get_evt_str@4", kApi, 4, true},
    {"_ql_abort_xfer@4", kApi, 4, true},
    {"_ql_chan_release@4", kApi, 4, true},
    {"_ql_close_chan@4", kApi, 4, true},
    {"_ql_complete_xfer@4", kApi, 4, true},
    {"_ql_init_chan@4", kApi, 4, true},
    {"_ql_dial@8", kApi, 8, true},
    {"_ql_drop_call@8", kApi, 8, true},
    {"_ql_get_carrier_state@8", kApi, 8, true},
    {"_ql_get_line_state@8", kApi, 8, true},
    {"_ql_get_pbx_type@8", kApi, 8, true},
    {"_ql_set_channel@8", kApi, 8, true},
    {"_ql_set_cpid_parms@8", kApi, 8, true},
    {"_ql_set_detect_mask@12", kApi, 12, true},
    {"_ql_get_cpid@12", kApi, 12, true},
    {"_ql_get_cpid_ex@12", kApi, 12, true},
    {"_ql_get_display@12", kApi, 12, true},
    {"_ql_get_display_ex@12", kApi, 12, true},
    {"_ql_get_event@16", kApi, 16, true},
    {"_ql_get_light@16", kApi, 16, true},
    {"_ql_getxmitslot@12", kApi, 12, true},
    {"_ql_listen@12", kApi, 12, true},
    {"_ql_unlisten@8", kApi, 8, true},
    {"_ql_mwi@16", kApi, 16, true},
    {"_ql_press_key@8", kApi, 8, true},
    {"_ql_set_key_state@12", kApi, 12, true},
    {"_ql_set_line_state@12", kApi, 12, true},
    {"_ql_set_ring_delay@8", kApi, 8, true},
    {"_ql_wait_display@16", kApi, 16, true},
    {"_ql_xfer@16", kApi, 16, true},
    {"_ql_send_response@12", kApi, 12, false},
    {"_ql_set_key@8", kApi, 8, false},
    {"_ql_set_parm@12", kApi, 12, false},
    // Declared with two arguments; the library's routine takes one. Never called.
    {"_ql_get_raw_evt_str@8", kApi, 4, false},
    {"_ql_get_ringer_state@16", kApi, 16, false},
    {"_ql_get_voice_state@16", kApi, 16, false},
    {"_ql_scbus_config@20", kApi, 20, false},
    {"_ql_seize_line@8", kApi, 8, false},
    {"_ql_set_trace_mask@16", kApi, 16, false},
    {"_ql_setxmitslot@12", kApi, 12, true},
    {"_IntegrationDetect@4", kDetect, 4, true},
}};

// Drops one leading underscore and everything from the last '@' on: "_IntegrationDetect@4" becomes
// "IntegrationDetect". Either part may be missing, and a name with neither comes back unchanged.
std::string exportName(std::string_view decorated)
{
    if (!decorated.empty() && decorated.front() == '_')
        decorated.remove_prefix(1);
    auto at = decorated.rfind('@');
    if (at != std::string_view::npos)
        decorated = decorated.substr(0, at);
    return std::string(decorated);
}

NativeBinding::NativeBinding(FailureHandler onFailure)
    : m_onFailure(std::move(onFailure))
{
}

void* NativeBinding::entry(std::string_view decorated)
{
    // Only successful lookups are stored, so a routine that failed is tried again, and reported
    // again, at its next call.
    if (auto found = m_entries.find(decorated); found != m_entries.end())
        return found->second;

    std::string_view library = kApi;
    for (const auto& routine : kRoutines)
        if (routine.decorated == decorated)
            library = routine.library;

    // Libraries are kept apart from the addresses: the second routine of a library finds it loaded
    // and goes straight to the symbol lookup.
    auto loaded = m_libraries.find(library);
    if (loaded == m_libraries.end()) {
        auto opened = platform::base::DynamicLibrary::load(library);
        if (!opened.ok()) {
            if (m_onFailure)
                m_onFailure(fmt::format("Cannot load {}: {}", library,
                                        platform::base::DynamicLibrary::lastLoadError()));
            // Nothing has been stored at this point, so the next call for this library starts with
            // a new load.
            return nullptr;
        }
        loaded = m_libraries.emplace(std::string(library), std::move(opened.value())).first;
    }
    auto address = loaded->second.symbol(exportName(decorated));
    if (!address.ok()) {
        if (m_onFailure)
            m_onFailure(fmt::format("Cannot find the entry point {} in {}.", decorated, library));
        // The library stays in its map although this symbol is missing, so its other routines can
        // still be bound.
        return nullptr;
    }
    // The key is the decorated name, the same form the lookup at the top and isBound() use;
    // storing the export name would make both miss.
    m_entries.emplace(std::string(decorated), address.value());
    return address.value();
}

bool NativeBinding::isBound(std::string_view decorated) const
{
    return m_entries.find(decorated) != m_entries.end();
}

} // namespace tablon
