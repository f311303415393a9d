#include "sim/phone/SetFamily.h"

#include <array>

namespace sim::phone {

namespace {

struct Row {
    PbxType type;
    SetFamily family;
};

// Display rows x columns as the host's device interface expects them per integration; the
// appearances pass the host's call-appearance check (Rolm: anything but 0x5B; Mitel 1-12;
// Lucent 8400: odd 15-81; Optiset 23-29; NEC 16-31).
constexpr std::array<Row, 7> kFamilies = {{
    {PbxType::Att, {1, 51, 1, 40, 1, "Lucent 7434D"}},
    {PbxType::Rolm, {2, 1, 2, 30, 1, "Rolm 400"}},
    {PbxType::NortelM1, {3, 101, 2, 24, 1, "Nortel 2616"}},
    {PbxType::Mitel, {4, 151, 4, 40, 1, "Mitel Superset 430"}},
    {PbxType::Lucent8400, {5, 201, 2, 40, 15, "Lucent 8434"}},
    {PbxType::Optiset, {6, 251, 2, 24, 23, "Optiset Advance Plus"}},
    {PbxType::Nec, {7, 301, 2, 20, 16, "NEC Dterm III"}},
}};

} // namespace

SetFamily familyFor(uint16_t pbxType)
{
    for (const Row& row : kFamilies)
        if (static_cast<uint16_t>(row.type) == pbxType)
            return row.family;
    return SetFamily{0, 0, 2, 40, 1, "unknown"};
}

uint16_t switchTypeFor(uint16_t pbxType, uint16_t rolmModel)
{
    if (pbxType == static_cast<uint16_t>(PbxType::Rolm) && rolmModel >= 1 && rolmModel <= kMaxRolmModel)
        return rolmModel;
    return kUnknownSwitchType;
}

} // namespace sim::phone
