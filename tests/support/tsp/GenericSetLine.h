#pragma once

// GenericSetLine: a test line device on the generic line, keyed as the simulated Lucent station
// is (the 7434D and 8434 models: the keypad, Conference, Drop, Hold, the message lamp, Transfer
// and ten call appearances). It follows the PBX classes' shared rules for buttons, addresses, key,
// lamp and board-button numbering and free appearances, and has no feature machines: hold,
// transfer and conference answer LINEERR_OPERATIONUNAVAIL. Its lamp handler makes and ends the
// calls of its appearances; its display parser names the caller of the simulated Lucent display.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tsp/provider/line/LineDevice.h"

namespace tests::support {

struct GenericButtonRow {
    const char16_t* name;
    DWORD mode;
    DWORD function;
    DWORD lineKey;
    DWORD keyCode;
    DWORD secondKeyCode;
    DWORD lampID;
    DWORD secondLampID;
    DWORD boardButtonID;
};

// The caller a display of the simulated Lucent set's form "<letter>=<number> <name>" names: the
// number (digits, '#', '*') and the name without its surrounding blanks; both empty for another
// display.
struct CallerDisplay {
    std::u16string number;
    std::u16string name;
};
CallerDisplay ParseCallerDisplay(std::u16string_view text);

struct GenericModel {
    const char16_t* name;
    DWORD rows;
    DWORD columns;
};

class GenericSetLine : public tsp::provider::CLineDevice {
public:
    static constexpr DWORD kNoBoardButton = 0x10000000;
    static constexpr DWORD kFirstSetRow = 12;
    // Answer bit of GetLampID_TSP for an appearance's in-use lamp (lamp 1).
    static constexpr DWORD kSecondLampBit = 0x80000000;

    GenericSetLine(tsp::provider::CHardwareInstance* channel, std::u16string name,
                   std::unique_ptr<tsp::provider::VPhone> phone);
    ~GenericSetLine() override;

    static const GenericButtonRow* Layout(size_t& count);
    const GenericModel* Model() const { return m_model; }

    int SetSwitchType(const std::u16string& switchName, const std::u16string& phoneModel) override;
    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    void OnLineEvent(const tsp::provider::ChannelRecord& record, uint32_t count) override;
    void OnNewDisplay() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG GetButtonKeyCode(DWORD buttonID) override;
    LONG pellamToOstrel_buttonID(DWORD buttonID) override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    LONG GetButtonLampID(DWORD buttonID, DWORD lamp) override;
    LONG GetLampID_TSP(DWORD rawLampID) override;
    const char16_t* GetFeatureCodeDescription(DWORD index) override;
    const char16_t* GetDefaultFeatureCode(DWORD index) override;
    const char16_t* GetConfigurableButtonFeature(DWORD index) override;
    LONG GetAvailableAppearance(LONG addressID, LONG appearance) override;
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
    void processMWI(tsp::provider::CAsyncRequest* request) override;

private:
    const GenericButtonRow* row(DWORD buttonID) const;

    const GenericModel* m_model = nullptr;
};

} // namespace tests::support
