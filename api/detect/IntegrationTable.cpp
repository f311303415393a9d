#include "api/detect/IntegrationTable.h"

#include <array>
#include <string>

#include "api/detect/QlinQLDetect.h"

namespace api::detect {

namespace {

constexpr std::array kIntegrations{
    Integration{"ATT", QL_INTEGRATION_ATT, "Lucent 4 Wire Integration", QL_INTEGRATION_ATT, "Lucent 7434 Phone Set"},
    Integration{"LUC8400", QL_INTEGRATION_LUC8400, "Lucent 2 Wire Integration", QL_INTEGRATION_LUC8400,
                "Lucent 8434 Phone Set"},
    Integration{"ROLM", QL_INTEGRATION_ROLM, "Rolm Integration", QL_INTEGRATION_ROLM, "Rolm RP400 Phone Set"},
    Integration{"OPTISET", QL_INTEGRATION_OPTISET, "Hicom Optiset Integration", QL_INTEGRATION_OPTISET,
                "Optiset EAdvance Phone Set"},
    Integration{"MITEL", QL_INTEGRATION_MITEL, "Mitel Integration", QL_INTEGRATION_MITEL,
                "Mitel Superset 430 Phone Set"},
    Integration{"NT_M1", QL_INTEGRATION_NT_M1, "Nortel Meridian Integration", QL_INTEGRATION_NT_M1,
                "Nortel 2616 Phone Set"},
    Integration{"NEC", QL_INTEGRATION_NEC, "NEC Dterm Integration", QL_INTEGRATION_NEC,
                "NEC Dterm Series III Phone Set"},
};

// Every text must fit its field with the terminating zero.
constexpr bool textsFit()
{
    for (const Integration& row : kIntegrations) {
        if (row.integrationText.size() >= QL_INTEGRATION_TEXT_SIZE || row.phoneText.size() >= QL_INTEGRATION_TEXT_SIZE)
            return false;
    }
    return true;
}
static_assert(textsFit());

// The loader's switches in the order they are tried: a command line holding two of them is read
// as the first of this list, not as the first on the line.
struct Switch {
    std::string_view text;
    uint32_t integration;
};
constexpr std::array kSwitches{
    Switch{"/P=ROLM", QL_INTEGRATION_ROLM},   Switch{"/P=NT_M1", QL_INTEGRATION_NT_M1},
    Switch{"/P=MITEL", QL_INTEGRATION_MITEL}, Switch{"/P=LUC8400", QL_INTEGRATION_LUC8400},
    Switch{"/P=ATT", QL_INTEGRATION_ATT},
};

constexpr std::string_view kQuillanPc = "Quillan PC";
constexpr std::string_view kQuillan2000 = "Quillan 2000";
constexpr std::string_view kKwxBoard = "KWX Integration Board";

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<Integration> byNumber(uint32_t integration)
{
    for (const Integration& row : kIntegrations) {
        if (row.integrationType == integration)
            return row;
    }
    return std::nullopt;
}

} // namespace

std::span<const Integration> integrations()
{
    return kIntegrations;
}

std::string_view familyText(uint32_t family)
{
    switch (family) {
    case QL_FAMILY_QUILLAN_PC:
        return kQuillanPc;
    case QL_FAMILY_QUILLAN_2000:
        return kQuillan2000;
    case QL_FAMILY_KWX:
        return kKwxBoard;
    default:
        return {};
    }
}

std::optional<Integration> integrationFromArguments(std::string_view arguments)
{
    std::string folded(arguments);
    for (char& c : folded)
        c = upper(c);
    for (const Switch& option : kSwitches) {
        if (folded.find(option.text) != std::string::npos)
            return byNumber(option.integration);
    }
    return std::nullopt;
}

std::optional<Integration> integrationFromPbxType(std::string_view pbxType)
{
    const size_t end = pbxType.find('\0');
    if (end != std::string_view::npos)
        pbxType = pbxType.substr(0, end);
    for (const Integration& row : kIntegrations) {
        if (row.pbxText.size() != pbxType.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < pbxType.size() && same; ++i)
            same = upper(pbxType[i]) == row.pbxText[i];
        if (same)
            return row;
    }
    return std::nullopt;
}

} // namespace api::detect
