#pragma once

// The integrations this library knows: the configuration's PBX text of each, the integration
// and the phone set it emulates, and the two ways of picking one (the QLPCARGS switches of the
// older families, the "PBX Type" value of the KWX family).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace api::detect {

struct Integration {
    std::string_view pbxText;      // as the configuration's "PBX Type" names it
    uint32_t integrationType;
    std::string_view integrationText;
    uint32_t phoneType;
    std::string_view phoneText;
};

// In integration-number order.
std::span<const Integration> integrations();

std::string_view familyText(uint32_t family);

// Families 1 and 2 take their integration from the board loader's switches. The first switch of
// a fixed list that the text contains wins, wherever it stands, and the comparison ignores case;
// OPTISET and NEC have no switch, because those families never carried them.
std::optional<Integration> integrationFromArguments(std::string_view arguments);

// The KWX family names the integration in its configuration key; the text compares without
// regard to case and stops at a zero, as the system reads a registry text.
std::optional<Integration> integrationFromPbxType(std::string_view pbxType);

} // namespace api::detect
