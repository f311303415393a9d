/*
 * Maps the switch information of a board to one supported PBX integration. A fixed table holds the
 * identity, names, display geometry and detection mask for each integration, and
 * chooseIntegration() checks the reported integration, phone type and switch type against it in
 * that order. The result is filled step by step, so a refused choice may already hold some names
 * and geometry, and its ok flag decides whether it may be used. The name lookups for traces fall
 * back to an empty string rather than null.
 */
#include "tsp/tsdi/Integration.h"

#include <cstring>

#include "platform/base/Format.h"
#include "platform/base/Utf.h"

namespace tsp::tsdi {

namespace {

// Rows other than Rolm accept this switch type and no other. For Rolm it stands for a model not
// yet known, which is accepted with a note.
constexpr uint16_t kAnySwitch = 0xFFFF;

// One supported combination. A board has to report exactly this phone type to be accepted for the
// integration id.
struct Row {
    uint16_t id;
    const char* shortName;
    uint16_t phoneType;
    const char* phoneName;
    const char* switchName;
    uint8_t rows;
    uint8_t lastColumn;
    uint32_t rawDetectMask;
    // The family word of the wrong-phone and wrong-switch texts.
    const char* phoneFamily;
    const char* switchFamily;
};

// Bits of the raw detect mask the integrations change from 0x2BFF.
constexpr uint32_t kBaseRawMask = 0x2BFF;
// Bits 0x0400 and 0x1000 are clear in the base mask and get added, while 0x2000 is set and gets
// removed. The results are 0x2FFF for Nortel, 0x3BFF for Mitel and 0x0BFF for Lucent 8400.
constexpr uint32_t kNortelBit = 0x0400;
constexpr uint32_t kMitelBit = 0x1000;
constexpr uint32_t kLucent8400Bit = 0x2000;

// The ids must stay unique, because both lookups go by id. Rolm has no switch name here since its
// name depends on the reported switch type.
const Row kRows[] = {
    {kLucent, "Lucen74", 51, "7434D", "Lucent Definity G3 Series", 1, 39, kBaseRawMask, "Lucent", "Lucent"},
    {kRolm, "RLM8000", 1, "400", nullptr, 2, 29, kBaseRawMask, "Siemens", "Siemens"},
    {kNortel, "NorM1", 101, "2616", "Nortel Meridian-1 PBX", 2, 23, kBaseRawMask | kNortelBit, "Nortel", "Nortel"},
    {kMitel, "MitelSX", 151, "Superset 430", "Mitel SX-2000S", 4, 39, kBaseRawMask | kMitelBit, "Mitel", "Mitel"},
    {kLucent8400, "Lucen84", 201, "8434", "Lucent Definity G3 Series", 2, 39, kBaseRawMask & ~kLucent8400Bit,
     "Lucent 8400", "Lucent"},
    {kOptiset, "Optiset", 251, "Advance Plus", "Siemems Hicom 300 E", 2, 23, kBaseRawMask, "Optiset", "Optiset"},
    {kNec, "NEC", 301, "Dterm Series III", "NEC NEAX2400", 2, 19, kBaseRawMask, "NEC", "NEC"},
};

// Null means the type is not supported, and chooseIntegration() then refuses the board.
const char* rolmSwitchName(uint16_t switchType)
{
    switch (switchType) {
    case 1: return "Rolm 8000 Series";
    case 2: return "Rolm 9751 Series (9005 and earlier)";
    case 3: return "Rolm 9751 Series (9006 and later)";
    case kAnySwitch: return "Unknown Rolm Switch";
    default: return nullptr;
    }
}

// The length is deduced from the destination array, so the bound follows the field if its size
// changes.
template<size_t N>
void copyWide(char16_t (&field)[N], const char* text)
{
    platform::base::copyTerminated(field, N, platform::base::utf8ToUtf16(text));
}

} // namespace

const char* familyName(uint32_t integration)
{
    for (const Row& row : kRows)
        if (row.id == integration)
            return row.phoneFamily;
    return "";
}

const char* dspKindName(uint32_t kind)
{
    switch (kind) {
    case TSDI_DSP_CORVANE: return "Corvane";
    case TSDI_DSP_NORTEL: return "Nortel";
    default: return "";
    }
}

// Callers must test ok and not the message: a Rolm board of unknown model succeeds with a message
// set.
IntegrationChoice chooseIntegration(const QL_SWITCH_INFO& info)
{
    IntegrationChoice choice;
    const Row* found = nullptr;
    for (const Row& row : kRows)
        if (row.id == info.integration_type)
            found = &row;
    if (found == nullptr) {
        choice.message = platform::base::formatText("CHANNEL::Initialize() unrecognized integration: %d",
                                                    info.integration_type);
        return choice;
    }
    const Row& row = *found;
    choice.displayRows = row.rows;
    choice.lastColumn = row.lastColumn;
    // Replaces the default of 100 as soon as a row is found, the same for all integrations.
    choice.startParameter = 500;
    choice.rawDetectMask = row.rawDetectMask;
    copyWide(choice.info.szIntegration, row.shortName);
    if (info.phone_set_code != row.phoneType) {
        choice.message = platform::base::formatText("CHANNEL::Initialize() %s unrecognized phone type: %d",
                                                    row.phoneFamily, info.phone_set_code);
        return choice;
    }
    copyWide(choice.info.szPhoneName, row.phoneName);
    // Switch type 2 is therefore valid for Rolm and refused for Nortel, which needs 0xFFFF.
    const char* switchName = row.id == kRolm ? rolmSwitchName(info.switch_type)
                                             : (info.switch_type == kAnySwitch ? row.switchName : nullptr);
    if (switchName == nullptr) {
        choice.message = platform::base::formatText("CHANNEL::Initialize() %s unrecognized switch type: %d",
                                                    row.switchFamily, info.switch_type);
        return choice;
    }
    copyWide(choice.info.szSwitchName, switchName);
    // Set after the last check, so a refused choice keeps integration 0.
    choice.integration = row.id;
    if (row.id == kRolm && info.switch_type == kAnySwitch)
        choice.message = "CHANNEL::Initialize() Siemens switch type not yet determined";
    choice.ok = true;
    return choice;
}

} // namespace tsp::tsdi
