#pragma once

// GenericSetLine: a test line device on the PBX frame, keyed as the simulated Lucent station is
// (the 7434D and 8434 models: the keypad, Conference, Drop, Hold, the message lamp, Transfer and
// ten call appearances). The frame gives it the buttons, addresses, key, lamp and board-button
// numbering, free appearances and message waiting; it has no feature machines: hold, transfer and
// conference answer LINEERR_OPERATIONUNAVAIL. Its lamp handler makes and ends the calls of its
// appearances; its display parser tries the display rules first, then names the caller of the
// simulated Lucent display. At its first Init it reads the rule file "pbx/generic/rules.cfg" of
// the install root when one is there and no rules are loaded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tsp/provider/pbx/frame/PbxLineDevice.h"

namespace tests::support {

// The rule file of the generic set, under the install root.
inline constexpr const char* kGenericRuleFile = "/pbx/generic/rules.cfg";

// The caller a display of the simulated Lucent set's form "<letter>=<number> <name>" names: the
// number (digits, '#', '*') and the name without its surrounding blanks; both empty for another
// display.
struct CallerDisplay {
    std::u16string number;
    std::u16string name;
};
CallerDisplay ParseCallerDisplay(std::u16string_view text);

class GenericSetLine : public tsp::provider::pbx::CPbxLineDevice {
public:
    static constexpr DWORD kNoBoardButton = tsp::provider::pbx::kNoBoardButton;
    static constexpr DWORD kFirstSetRow = tsp::provider::pbx::kFirstSetRow;
    // Answer bit of GetLampID_TSP for an appearance's in-use lamp (lamp 1).
    static constexpr DWORD kSecondLampBit = tsp::provider::pbx::kSecondLampBit;

    GenericSetLine(tsp::provider::CHardwareInstance* channel, std::u16string name,
                   std::unique_ptr<tsp::provider::VPhone> phone);

    // The class's tables (27 layout rows, the two models).
    static const tsp::provider::pbx::PbxClassInfo& ClassTables();

    int CreateButtons() override;
    void OnLineEvent(const tsp::provider::ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    void ReleaseFailedCall(tsp::provider::CTSPCall* call) override;
    void RefreshCallInfo(tsp::provider::CTSPCall* call) override;
    LONG CanCallHold(tsp::provider::CTSPCall* call) override;
    LONG CanCallUnhold(tsp::provider::CTSPCall* call) override;
    LONG CanCallBlindTransfer(tsp::provider::CTSPCall* call) override;
    LONG CanCallSetupTransfer(tsp::provider::CTSPCall* call) override;
    LONG CanCallCompleteTransfer(tsp::provider::CTSPCall* call) override;
    LONG CanCallSetupConference(tsp::provider::CTSPCall* call) override;
    LONG CanCallPrepareAddToConference(tsp::provider::CTSPCall* call) override;
    LONG CanCallAddToConference(tsp::provider::CTSPCall* call) override;
    void processSeizeAddress(tsp::provider::CAsyncRequest* request) override;
    void processReleaseAppearance(tsp::provider::CAsyncRequest* request) override;
};

} // namespace tests::support
