#pragma once

// The family of emulated set a board serves, chosen by the PBX type (and Rolm model) that the
// application start carries: the integration id and phone-set code that the switch information
// reports, the display's geometry, and the call appearance whose lamp tells the host that a set
// has settled after going on hook.

#include <cstdint>
#include <string_view>

namespace sim::phone {

// The configuration's PBX type numbering.
enum class PbxType : uint16_t {
    None = 0,
    Att = 1,
    NortelM1 = 2,
    Rolm = 4,
    Optiset = 5,
    Lucent8400 = 6,
    Mitel = 7,
    Nec = 8,
};

constexpr uint16_t kUnknownSwitchType = 0xFFFF;
constexpr uint16_t kMaxRolmModel = 3;

struct SetFamily {
    uint16_t integration = 0; // 1-7 in the switch information, 0 for a PBX type we do not know
    uint16_t phoneSetCode = 0;
    unsigned rows = 2;
    unsigned columns = 40;
    // A lamp id whose low byte the host accepts as a call appearance.
    uint16_t primaryAppearance = 1;
    std::string_view name;
};

// The family for a PBX type; a type we do not know gives integration 0 and a 2 x 40 display.
SetFamily familyFor(uint16_t pbxType);
// The switch type word of command 76: the Rolm model 1-3 for a Rolm PBX, else unknown.
uint16_t switchTypeFor(uint16_t pbxType, uint16_t rolmModel);

} // namespace sim::phone
