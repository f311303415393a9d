#pragma once

// The PBX integration, chosen from board 0's switch information: the channel information
// template the provider copies for every line (its szIntegration names the provider's line-device
// class), the display geometry, the detection masks and the start parameter.

#include <cstdint>
#include <string>

#include "api/qlpcapi.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {

enum Integration : uint16_t {
    kLucent = 1,
    kRolm = 2,
    kNortel = 3,
    kMitel = 4,
    kLucent8400 = 5,
    kOptiset = 6,
    kNec = 7,
};

// The family words of the start and stop traces; "" for another id.
const char* familyName(uint32_t integration);
// "Corvane", "Nortel", else "".
const char* dspKindName(uint32_t kind);

struct IntegrationChoice {
    bool ok = false;
    // The start's trace on failure (formatted), and for RLM8000 with an unknown model the note
    // that its switch type is not yet determined.
    std::string message;
    uint16_t integration = 0;
    uint8_t displayRows = 2;
    uint8_t lastColumn = 29;
    uint32_t startParameter = 100;
    uint32_t rawDetectMask = 0x2BFF;
    // szSwitchName, szPhoneName and szIntegration filled; the rest zero.
    tsdi_channel_info_tag info{};
};

IntegrationChoice chooseIntegration(const QL_SWITCH_INFO& info);

} // namespace tsp::tsdi
