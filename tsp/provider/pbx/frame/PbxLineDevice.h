#pragma once

// CPbxLineDevice: the part of a PBX line device that every PBX class shares and that its static
// tables decide — the set model and its buttons, the translations between button ids and the
// board's key codes, lamp ids and board button ids, the configured keys' names and modes, the
// display size and the appearance addresses. A class gives its PbxClassInfo and fills in the
// hooks that need its own algorithms (events, display, features, message waiting).
//
// Threads: the hooks here run on TAPI's threads and on the channel thread; they read the
// constant tables and the button list, which is fixed after Init and the configuration set-up.

#include <memory>
#include <string>

#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/pbx/frame/PbxTables.h"

namespace tsp::provider::pbx {

class CPbxLineDevice : public CLineDevice {
public:
    CPbxLineDevice(const PbxClassInfo& info, CHardwareInstance* channel, std::u16string name,
                   std::unique_ptr<VPhone> phone);
    ~CPbxLineDevice() override;

    const PbxClassInfo& ClassInfo() const { return m_info; }
    // The model row chosen by CreateButtons (none before, or when the model is unknown).
    const PhoneInfo* GetPhoneInfo() const { return m_pPhoneInfo; }
    // The model row of a phone-model name (exact comparison, first match), or none.
    static const PhoneInfo* FindPhoneInfo(const PbxClassInfo& info, std::u16string_view model);
    // The reason of a reason letter by the class's letters (kReasonUnknown for another).
    DWORD ReasonOfLetter(char letter) const;

    int SetSwitchType(const std::u16string& switchName, const std::u16string& phoneModel) override;
    int CreateButtons() override;
    int GetConfiguration() override;
    int CreateAddresses() override;
    LONG GetButtonID_TSP(DWORD keyCode) override;
    LONG GetButtonKeyCode(DWORD buttonID) override;
    LONG pellamToOstrel_buttonID(DWORD buttonID) override;
    LONG ostrelToPellam_buttonID(DWORD boardButtonID) override;
    LONG GetButtonLampID(DWORD buttonID, DWORD lamp) override;
    LONG GetLampID_TSP(DWORD rawLampID) override;
    const char16_t* GetFeatureCodeDescription(DWORD index) override;
    const char16_t* GetDefaultFeatureCode(DWORD index) override;
    const char16_t* GetConfigurableButtonFeature(DWORD index) override;
    const ConfigurableButtonEntry* GetConfigurableButtonEntry(DWORD index) override;

protected:
    // The layout row of a button id made by CreateButtons, or none.
    const PhoneButtonInfo* LayoutRow(DWORD buttonID) const;
    // The number of layout rows that are buttons of this line.
    DWORD LayoutButtons() const;
    // The class's trace: "<class>" followed by the text.
    std::string ClassText(std::string_view text) const;

    const PbxClassInfo& m_info;
    const PhoneInfo* m_pPhoneInfo = nullptr;
    size_t m_layoutRows = 0;
};

} // namespace tsp::provider::pbx
