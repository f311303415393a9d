#pragma once

// The import numbering by which programs that bind qlpcapi by number call it: 1 to 77 are the
// ql_ names in ASCII order without ql_write_display, 78 to 80 are unassigned, 81 to 84 the kwx_
// names. The library itself exports plain names; this table is what an importer resolves a
// number to, and a test holds it against the exported set.

#include <array>
#include <cstdint>
#include <string_view>

namespace api {

struct Ordinal {
    uint16_t number;
    std::string_view name;
};

inline constexpr std::array<Ordinal, 81> kOrdinals = {{
    {1, "ql_abort_xfer"},
    {2, "ql_call_out"},
    {3, "ql_chan_release"},
    {4, "ql_close_chan"},
    {5, "ql_complete_xfer"},
    {6, "ql_dial"},
    {7, "ql_drop_call"},
    {8, "ql_get_Xtended_cpid"},
    {9, "ql_get_carrier_state"},
    {10, "ql_get_cpid"},
    {11, "ql_get_cpid_ex"},
    {12, "ql_get_disp_sk"},
    {13, "ql_get_display"},
    {14, "ql_get_display_ex"},
    {15, "ql_get_drv_stat"},
    {16, "ql_get_drv_ver"},
    {17, "ql_get_err_mnemonic"},
    {18, "ql_get_err_str"},
    {19, "ql_get_event"},
    {20, "ql_get_evt_str"},
    {21, "ql_get_int_vec"},
    {22, "ql_get_light"},
    {23, "ql_get_light_raw"},
    {24, "ql_get_line_state"},
    {25, "ql_get_pbx_type"},
    {26, "ql_get_phone_info"},
    {27, "ql_get_raw_evt_str"},
    {28, "ql_get_ringer_state"},
    {29, "ql_get_switch_info"},
    {30, "ql_get_ver_info"},
    {31, "ql_get_voice_state"},
    {32, "ql_getctinfo"},
    {33, "ql_getxmitslot"},
    {34, "ql_hold"},
    {35, "ql_init_chan"},
    {36, "ql_listen"},
    {37, "ql_mvip_config_clock"},
    {38, "ql_mvip_dump_switch"},
    {39, "ql_mvip_query_output"},
    {40, "ql_mvip_query_switch_caps"},
    {41, "ql_mvip_reset_switch"},
    {42, "ql_mvip_sample_input"},
    {43, "ql_mvip_set_output"},
    {44, "ql_mvip_set_trace"},
    {45, "ql_mvip_set_verify"},
    {46, "ql_mvip_tristate_switch"},
    {47, "ql_mwi"},
    {48, "ql_park"},
    {49, "ql_press_key"},
    {50, "ql_press_key_raw"},
    {51, "ql_press_soft_key_raw"},
    {52, "ql_scbus_config"},
    {53, "ql_seize_line"},
    {54, "ql_send_response"},
    {55, "ql_set_channel"},
    {56, "ql_set_cpid_parms"},
    {57, "ql_set_detect_mask"},
    {58, "ql_set_detect_mask_raw"},
    {59, "ql_set_interdigit_char"},
    {60, "ql_set_interdigit_delay"},
    {61, "ql_set_key"},
    {62, "ql_set_key_state"},
    {63, "ql_set_light"},
    {64, "ql_set_line_state"},
    {65, "ql_set_parm"},
    {66, "ql_set_ring_delay"},
    {67, "ql_set_ringer"},
    {68, "ql_set_trace_mask"},
    {69, "ql_setxmitslot"},
    {70, "ql_stable_display"},
    {71, "ql_sys_release"},
    {72, "ql_sys_reset"},
    {73, "ql_unlisten"},
    {74, "ql_wait_display"},
    {75, "ql_wait_key"},
    {76, "ql_wait_light"},
    {77, "ql_xfer"},
    {81, "kwx_get_channel_info"},
    {82, "kwx_get_device_info"},
    {83, "kwx_get_phone_state"},
    {84, "kwx_get_voice_state"},
}};

// Exported but without an import number.
inline constexpr std::string_view kUnnumberedExport = "ql_write_display";

} // namespace api
