#pragma once

// The export ordinals of the voice libraries, as importers that bind by ordinal number them (the
// route sample, the voice-bus sample). A test holds each library's exported set against its table.

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::voice {

struct ExportOrdinal {
    uint16_t ordinal;
    std::string_view name;
};

constexpr std::array<ExportOrdinal, 38> kPvxmtOrdinals = {{
    {101, "ATPV_CONNTYPE"}, {102, "ATPV_CPERROR"}, {103, "ATPV_CPTERM"}, {104, "ATPV_CRTNID"},
    {105, "ATPV_FRQDUR"}, {106, "ATPV_FRQDUR2"}, {107, "ATPV_FRQDUR3"}, {108, "ATPV_FRQHZ"},
    {109, "ATPV_FRQHZ2"}, {110, "ATPV_FRQHZ3"}, {111, "ATPV_LINEST"}, {112, "ATPV_TERMMSK"},
    {113, "pv_addtone"}, {114, "pv_blddtcad"}, {115, "pv_bldstcad"}, {116, "pv_bldtngen"},
    {117, "pv_chgdur"}, {118, "pv_chgfreq"}, {119, "pv_open"}, {120, "pv_close"},
    {121, "pv_chgrepcnt"}, {122, "pv_clrcap"}, {123, "pv_clrdigbuf"}, {124, "pv_deltones"},
    {125, "pv_dial"}, {126, "pv_distone"}, {127, "pv_enbtone"}, {128, "pv_initcallp"},
    {129, "pv_playtone"}, {130, "pv_setevtmsk"}, {131, "pv_setparm"}, {132, "pv_stopch"},
    {168, "ux_getxmitslot"}, {169, "ux_listen"}, {170, "ux_unlisten"},
    {172, "pv_getxmitslot"}, {173, "pv_listen"}, {174, "pv_unlisten"},
}};

constexpr std::array<ExportOrdinal, 10> kSkqmtOrdinals = {{
    {119, "ATKQ_ERRTEXTP"}, {120, "ATKQ_LASTERR"}, {121, "kq_getevtdatap"}, {122, "kq_getevtdev"},
    {123, "kq_getevtlen"}, {124, "kq_getevttype"}, {125, "ATKQ_NAMEP"}, {126, "kq_putevt"},
    {127, "kq_setparm"}, {128, "kq_waitevtEx"},
}};

} // namespace platform::voice
