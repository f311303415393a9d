#include "tsp/provider/pbx/frame/PbxLineDevice.h"

#include <algorithm>

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/AsyncRequest.h"
#include "tsp/provider/framework/TSPAddress.h"
#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider::pbx {

namespace {

size_t configurableRows(const ConfigurableButtonEntry* rows)
{
    size_t n = 0;
    while (rows && rows[n].featureName)
        ++n;
    return n;
}

bool isAppearance(DWORD function)
{
    return function == line::kButtonFunctionCallAppearance || function == line::kButtonFunctionBridgedAppearance;
}

} // namespace

CPbxLineDevice::CPbxLineDevice(const PbxClassInfo& info, CHardwareInstance* channel, std::u16string name,
                               std::unique_ptr<VPhone> phone)
    : CLineDevice(channel, std::move(name), std::move(phone)), m_info(info)
{
    TraceLog(GetChannelIndex(), "%s", std::string(m_info.constructorText));
}

CPbxLineDevice::~CPbxLineDevice() { TraceLog(GetChannelIndex(), "%s", std::string(m_info.destructorText)); }

std::string CPbxLineDevice::ClassText(std::string_view text) const
{
    return std::string(m_info.traceName) + std::string(text);
}

const PhoneInfo* CPbxLineDevice::FindPhoneInfo(const PbxClassInfo& info, std::u16string_view model)
{
    for (const PhoneInfo* row = info.phones; row && row->name; ++row)
        if (model == row->name)
            return row;
    return nullptr;
}

DWORD CPbxLineDevice::ReasonOfLetter(char letter) const
{
    const ReasonLetter* letters = m_info.reasonLetters ? m_info.reasonLetters : kCommonReasonLetters;
    for (const ReasonLetter* row = letters; row->letter; ++row)
        if (row->letter == letter)
            return row->reason;
    return kReasonUnknown;
}

int CPbxLineDevice::SetSwitchType(const std::u16string&, const std::u16string&) { return 1; }

DWORD CPbxLineDevice::LayoutButtons() const
{
    return static_cast<DWORD>(std::min<size_t>(m_layoutRows, GetNumButtons()));
}

const PhoneButtonInfo* CPbxLineDevice::LayoutRow(DWORD buttonID) const
{
    if (!m_pPhoneInfo || buttonID >= LayoutButtons())
        return nullptr;
    return &m_pPhoneInfo->layout[buttonID];
}

int CPbxLineDevice::CreateButtons()
{
    CLineDevice::CreateButtons();
    m_pPhoneInfo = nullptr;
    m_layoutRows = 0;
    const PhoneInfo* model = FindPhoneInfo(m_info, GetPhoneModel());
    // A model without a layout has no keys to make: it counts as unknown.
    if (!model || !model->layout) {
        if (m_info.traceModelNotFound)
            TraceLog(GetChannelIndex(), "Create Buttons: Model not found");
        return 0;
    }
    m_pPhoneInfo = model;
    const uint64_t layoutAddress = reinterpret_cast<uint64_t>(model->layout);
    switch (m_info.phoneInfoTrace) {
    case PhoneInfoTrace::NameRowsColumns:
        TraceLog(GetChannelIndex(), "m_pPhoneInfo: |%s|%ld|%ld|", std::u16string(model->name), model->rows,
                 model->columns);
        break;
    case PhoneInfoTrace::NameRowsColumnsLayout:
        TraceLog(GetChannelIndex(), "m_pPhoneInfo: |%s|%ld|%ld|%lx|", std::u16string(model->name), model->rows,
                 model->columns, layoutAddress);
        break;
    case PhoneInfoTrace::PhoneInfoLayout:
        TraceLog(GetChannelIndex(), "PhoneInfo: |%s|%ld|%ld|%lx|", std::u16string(model->name), model->rows,
                 model->columns, layoutAddress);
        break;
    }
    const size_t rows = TableRows(model->layout);
    for (size_t i = kFirstSetRow; i < rows; ++i) {
        const PhoneButtonInfo& r = model->layout[i];
        CTSPButton* button = AddButton(std::make_unique<CTSPButton>(r.mode, r.function, std::u16string(r.name)));
        if (!button)
            return 0;
        if (r.lineKey)
            button->SetKind(line::kButtonKindLineKey);
    }
    m_layoutRows = rows;
    GetVPhone()->AllocateButtons(GetNumButtons());
    TraceLog(GetChannelIndex(), "GetVPhone()->AllocateButtons(%ld)", GetNumButtons());
    return 1;
}

int CPbxLineDevice::GetConfiguration()
{
    if (!CLineDevice::GetConfiguration())
        return 0;
    // A configured key whose function the class's configurable rows list takes that row's mode
    // and feature name.
    const size_t entries = configurableRows(m_info.configurable);
    {
        std::lock_guard lock(Mutex());
        for (DWORD i = 0; i < GetNumButtons(); ++i) {
            CTSPButton* button = GetButton(i);
            if (!(button->GetKind() & line::kButtonKindLineKey))
                continue;
            for (size_t e = 0; e < entries; ++e) {
                const ConfigurableButtonEntry& entry = m_info.configurable[e];
                if (entry.buttonFunction != button->GetButtonFunction())
                    continue;
                button->SetButtonMode(entry.buttonMode);
                if (button->GetDescription().empty())
                    button->SetDescription(entry.featureName);
                break;
            }
        }
    }
    if (m_pPhoneInfo) {
        SetDisplaySize(m_pPhoneInfo->rows, m_pPhoneInfo->columns);
        TraceLog(GetChannelIndex(), "SetDisplaySize: |%ld|%ld|%ld|", m_pPhoneInfo->rows, m_pPhoneInfo->columns,
                 m_pPhoneInfo->rows * m_pPhoneInfo->columns);
    }
    return 1;
}

int CPbxLineDevice::CreateAddresses()
{
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        const DWORD function = button->GetButtonFunction();
        if (!isAppearance(function))
            continue;
        std::u16string number = button->GetText(line::kButtonNumberText);
        if (number.empty())
            number = button->GetDescription();
        if (number.empty()) {
            TraceLog(GetChannelIndex(), "Warning: No number/description for btn %ld", i);
            continue;
        }
        LONG id = GetAddressID(number);
        if (id >= 0) {
            // One more appearance of the address: its on-hold count counts them.
            LINEADDRESSCAPS& caps = GetAddress(static_cast<DWORD>(id))->GetAddressCaps();
            if (caps.dwAddressSharing != kSharingMonitored)
                ++caps.dwMaxNumOnHoldCalls;
        } else {
            auto address = std::make_unique<CAddress>();
            address->Init(this, number);
            LINEADDRESSCAPS& caps = address->GetAddressCaps();
            caps.dwAddressSharing = function == line::kButtonFunctionCallAppearance ? kSharingPrivate : kSharingBridged;
            caps.dwCallFeatures = m_info.addressCallFeatures;
            caps.dwParkModes = 0;
            caps.dwForwardModes = 0;
            caps.dwAddrCapFlags = m_info.addressCapFlags;
            caps.dwMaxNumActiveCalls = 1;
            caps.dwMaxNumOnHoldCalls = 1;
            caps.dwMaxNumOnHoldPendingCalls = 1;
            caps.dwMaxNumConference = m_info.maxConference;
            caps.dwMaxNumTransConf = 1;
            CTSPAddress* added = AddAddress(std::move(address));
            if (!added)
                return 0;
            id = static_cast<LONG>(added->GetAddressID());
        }
        button->SetAddressID(static_cast<DWORD>(id));
    }
    return 1;
}

// Key code 0 is "no key code": no key is pressed with it, so it names no button.
LONG CPbxLineDevice::GetButtonID_TSP(DWORD keyCode)
{
    if (keyCode != 0) {
        for (DWORD i = m_info.keySearchStart; i < LayoutButtons(); ++i)
            if (m_pPhoneInfo->layout[i].keyCode == keyCode)
                return static_cast<LONG>(i);
    }
    TraceLog(GetChannelIndex(),
             m_info.keyErrorTrace ? std::string(m_info.keyErrorTrace) : ClassText("::GetButtonID_TSP(%lx) error return"),
             keyCode);
    return -1;
}

LONG CPbxLineDevice::GetButtonKeyCode(DWORD buttonID)
{
    const PhoneButtonInfo* r = LayoutRow(buttonID);
    return r ? static_cast<LONG>(r->keyCode) : -1;
}

LONG CPbxLineDevice::pellamToOstrel_buttonID(DWORD buttonID)
{
    const PhoneButtonInfo* r = LayoutRow(buttonID);
    if (!r) {
        TraceLog(GetChannelIndex(), ClassText("::pellamToOstrel_buttonID() error return"));
        return -1;
    }
    return static_cast<LONG>(r->boardButtonID);
}

// A board button id is a type in bits 8-15 and an index in bits 0-7; anything above is no board
// button id (kNoBoardButton among them) and finds no row.
LONG CPbxLineDevice::ostrelToPellam_buttonID(DWORD boardButtonID)
{
    if (boardButtonID > kMaxBoardButtonID || ((boardButtonID >> 8) & 0xFF) > m_info.maxBoardType) {
        TraceLog(GetChannelIndex(), ClassText("::ostrelToPellam_buttonID(), invalid Type"));
        return -1;
    }
    if ((boardButtonID & 0xFF) > m_info.maxBoardIndex) {
        TraceLog(GetChannelIndex(), ClassText("::ostrelToPellam_buttonID(), invalid ID"));
        return -1;
    }
    for (DWORD i = 0; i < LayoutButtons(); ++i)
        if (m_pPhoneInfo->layout[i].boardButtonID == boardButtonID)
            return static_cast<LONG>(i);
    TraceLog(GetChannelIndex(), ClassText("::ostrelToPellam_buttonID() error return"));
    return -1;
}

LONG CPbxLineDevice::GetButtonLampID(DWORD buttonID, DWORD lamp)
{
    const PhoneButtonInfo* r = LayoutRow(buttonID);
    if (!r || lamp > 1)
        return -1;
    return static_cast<LONG>(lamp == 0 ? r->lampID : r->secondLampID);
}

// Lamp id 0 is "no lamp": it names no button, nor does a second lamp id 0.
LONG CPbxLineDevice::GetLampID_TSP(DWORD rawLampID)
{
    if (rawLampID != 0) {
        for (DWORD i = m_info.lampSearchStart; i < LayoutButtons(); ++i) {
            const PhoneButtonInfo& r = m_pPhoneInfo->layout[i];
            if (r.lampID == rawLampID)
                return static_cast<LONG>(i);
            if (m_info.secondLamps && r.secondLampID == rawLampID)
                return static_cast<LONG>(i | kSecondLampBit);
        }
    }
    TraceLog(GetChannelIndex(),
             m_info.lampErrorTrace ? std::string(m_info.lampErrorTrace) : ClassText("::GetLampID_TSP(%lx) error return"),
             rawLampID);
    return -1;
}

const char16_t* CPbxLineDevice::GetFeatureCodeDescription(DWORD index)
{
    return index < TableRows(m_info.featureCodes) ? m_info.featureCodes[index].name : nullptr;
}

const char16_t* CPbxLineDevice::GetDefaultFeatureCode(DWORD index)
{
    return index < TableRows(m_info.featureCodes) ? m_info.featureCodes[index].defaultCode : nullptr;
}

const char16_t* CPbxLineDevice::GetConfigurableButtonFeature(DWORD index)
{
    return index < configurableRows(m_info.configurable) ? m_info.configurable[index].featureName : nullptr;
}

const ConfigurableButtonEntry* CPbxLineDevice::GetConfigurableButtonEntry(DWORD index)
{
    return index < configurableRows(m_info.configurable) ? &m_info.configurable[index] : nullptr;
}

LONG CPbxLineDevice::GetAvailableAppearance(LONG addressID, LONG)
{
    std::lock_guard lock(Mutex());
    for (DWORD i = 0; i < GetNumButtons(); ++i) {
        CTSPButton* button = GetButton(i);
        if (!isAppearance(button->GetButtonFunction()))
            continue;
        if (addressID != -1 && static_cast<LONG>(button->GetAddressID()) != addressID)
            continue;
        if (GetVPhone()->GetLampMode(i, 0) == PHONELAMPMODE_OFF)
            return static_cast<LONG>(i);
    }
    return -1;
}

void CPbxLineDevice::TraceWorker(std::string_view worker, std::string_view what) const
{
    TraceLog(GetChannelIndex(), "%s::%s - %s", std::string(m_info.traceName), std::string(worker), std::string(what));
}

CPbxLineDevice::FeaturePassEnd CPbxLineDevice::CheckFeaturePass(CAsyncRequest* request, std::string_view worker,
                                                                CTSPCall* watchedCall)
{
    // A request the step completed already needs no more tests.
    if (request->IsNotified() && request->IsFinished())
        return FeaturePassEnd::Completed;
    if (watchedCall && watchedCall->GetCallState() == LINECALLSTATE_IDLE) {
        TraceWorker(worker, "Call Idled");
        request->SetResult(LINEERR_CALLUNAVAIL);
    }
    if (request->IsTimedOut()) {
        TraceWorker(worker, "Timed out");
        request->SetResult(LINEERR_OPERATIONFAILED);
    }
    if (!m_channel || !m_channel->IsLineInService()) {
        TraceWorker(worker, "Lost Carrier");
        CompleteRequest(LINEERR_INVALLINESTATE, true);
        return FeaturePassEnd::Completed;
    }
    return request->GetResult() != 0 ? FeaturePassEnd::Failed : FeaturePassEnd::Running;
}

void CPbxLineDevice::FailFeature(std::string_view worker, std::string_view failed)
{
    TraceWorker(worker, failed);
    CompleteRequestWithResult();
}

void CPbxLineDevice::CompleteFeature(CAsyncRequest* request, std::string_view worker)
{
    request->SetResult(0);
    CompleteRequestWithResult();
    TraceWorker(worker, "Completed!");
}

} // namespace tsp::provider::pbx
