#include "tsp/provider/framework/TSPPhoneDevice.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/framework/VarStruct.h"

namespace tsp::provider {

namespace {

// The phone functions of TSPI 2.0 fill the words past dwDeviceClassesOffset.
constexpr DWORD kTspiVersion20 = 0x00020000;

} // namespace

CTSPPhoneDevice::CTSPPhoneDevice(std::u16string name, std::unique_ptr<VPhone> phone, DWORD permanentPhoneID)
    : CTSPDevice(std::move(name), std::move(phone))
{
    m_caps.dwPermanentPhoneID = permanentPhoneID;
}

CTSPPhoneDevice::~CTSPPhoneDevice()
{
    m_phoneInfo.clear();
}

DWORD CTSPPhoneDevice::ProviderTSPIVersion() const
{
    CTSProvider* provider = GetProvider();
    return provider ? provider->GetTSPIVersion() : TSPI_VERSION;
}

LONG CTSPPhoneDevice::ProcessAsyncRequest(CAsyncRequest* request)
{
    std::lock_guard lock(m_mutex);
    switch (request->GetType()) {
    case PHONEREQUEST_DEVSPECIFIC: processDevSpecific(request); break;
    case PHONEREQUEST_SETBUTTONINFO: processSetButtonInfo(request); break;
    case PHONEREQUEST_SETDATA: processSetData(request); break;
    case PHONEREQUEST_SETDISPLAY: processSetDisplay(request); break;
    case PHONEREQUEST_SETGAIN: processSetGain(request); break;
    case PHONEREQUEST_SETHOOKSWITCH: processSetHookSwitch(request); break;
    case PHONEREQUEST_SETLAMP: processSetLamp(request); break;
    case PHONEREQUEST_SETRING: processSetRing(request); break;
    case PHONEREQUEST_SETVOLUME: processSetVolume(request); break;
    default: break;
    }
    if (!IsQueuedRequest(request) || !request->IsFinished())
        return 0;
    const LONG result = request->GetResult();
    if (!request->IsNotified())
        request->NotifyCompletion(result);
    RemoveRequest(request);
    return result;
}

// --- Open, close, events --------------------------------------------------------------------

LONG CTSPPhoneDevice::TSP_phoneOpen(HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD, PHONEEVENT eventProc)
{
    std::lock_guard lock(m_mutex);
    m_phoneEvent = eventProc;
    m_htPhone = htPhone;
    m_open = true;
    if (lphdPhone)
        *lphdPhone = reinterpret_cast<HDRVPHONE>(this);
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneClose()
{
    std::lock_guard lock(m_mutex);
    if (m_open) {
        DeleteAllRequests();
        m_phoneEvent = nullptr;
        m_htPhone = nullptr;
        m_open = false;
    }
    return 0;
}

int CTSPPhoneDevice::PostPhoneEvent(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard lock(m_mutex);
    if (!m_phoneEvent)
        return 0;
    m_phoneEvent(m_htPhone, message, p1, p2, p3);
    return 1;
}

HTAPIPHONE CTSPPhoneDevice::GetTapiPhone() const
{
    std::lock_guard lock(m_mutex);
    return m_htPhone;
}

// --- Images ---------------------------------------------------------------------------------

PHONECAPS CTSPPhoneDevice::GetPhoneCapsImage() const
{
    std::lock_guard lock(m_mutex);
    return m_caps;
}

void CTSPPhoneDevice::SetPhoneCapsImage(const PHONECAPS& caps)
{
    std::lock_guard lock(m_mutex);
    m_caps = caps;
}

void CTSPPhoneDevice::SetStatusFlags(DWORD mask, DWORD flag)
{
    std::lock_guard lock(m_mutex);
    m_status.dwStatusFlags = flag ? (m_status.dwStatusFlags | mask) : (m_status.dwStatusFlags & ~mask);
}

void CTSPPhoneDevice::SetPhoneFeatures(DWORD mask, DWORD flag)
{
    std::lock_guard lock(m_mutex);
    m_status.dwPhoneFeatures = flag ? (m_status.dwPhoneFeatures | mask) : (m_status.dwPhoneFeatures & ~mask);
}

DWORD CTSPPhoneDevice::GetStatusFlags() const
{
    std::lock_guard lock(m_mutex);
    return m_status.dwStatusFlags;
}

DWORD CTSPPhoneDevice::GetStatusPhoneFeatures() const
{
    std::lock_guard lock(m_mutex);
    return m_status.dwPhoneFeatures;
}

// --- Answers --------------------------------------------------------------------------------

LONG CTSPPhoneDevice::TSP_phoneGetButtonInfo(DWORD buttonLampID, LPPHONEBUTTONINFO info)
{
    CTSPButton* button = GetButton(buttonLampID);
    if (!button)
        return PHONEERR_INVALBUTTONLAMPID;
    VarStruct<PHONEBUTTONINFO> out(info);
    if (!out.fits())
        return PHONEERR_STRUCTURETOOSMALL;
    PHONEBUTTONINFO& f = out.fixed();
    f.dwButtonMode = button->GetButtonMode();
    f.dwButtonFunction = button->GetButtonFunction();
    out.addText(button->GetDescription(), f.dwButtonTextSize, f.dwButtonTextOffset);
    // The button state is left as the caller's buffer holds it.
    if (info)
        std::memcpy(&f.dwButtonState, &info->dwButtonState, sizeof(DWORD));
    out.finish();
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetDevCaps(DWORD, DWORD, LPPHONECAPS caps)
{
    VarStruct<PHONECAPS> out(caps);
    if (!out.fits())
        return PHONEERR_STRUCTURETOOSMALL;
    const PHONECAPS image = GetPhoneCapsImage();
    PHONECAPS& f = out.fixed();
    f.dwPermanentPhoneID = image.dwPermanentPhoneID;
    f.dwStringFormat = image.dwStringFormat;
    f.dwPhoneStates = image.dwPhoneStates;
    f.dwHookSwitchDevs = image.dwHookSwitchDevs;
    f.dwHandsetHookSwitchModes = image.dwHandsetHookSwitchModes;
    f.dwSpeakerHookSwitchModes = image.dwSpeakerHookSwitchModes;
    f.dwHeadsetHookSwitchModes = image.dwHeadsetHookSwitchModes;
    f.dwVolumeFlags = image.dwVolumeFlags;
    f.dwGainFlags = image.dwGainFlags;
    f.dwDisplayNumRows = image.dwDisplayNumRows;
    f.dwDisplayNumColumns = image.dwDisplayNumColumns;
    f.dwNumRingModes = image.dwNumRingModes;
    f.dwNumButtonLamps = image.dwNumButtonLamps;

    CTSProvider* provider = GetProvider();
    out.addText(provider ? provider->GetProviderName() : std::u16string(), f.dwProviderInfoSize,
                f.dwProviderInfoOffset);
    out.addText(m_phoneInfo, f.dwPhoneInfoSize, f.dwPhoneInfoOffset);
    if (image.dwNumButtonLamps) {
        std::vector<DWORD> modes(image.dwNumButtonLamps, kPhoneCapsMissingButton);
        std::vector<DWORD> functions(image.dwNumButtonLamps, kPhoneCapsMissingButton);
        const std::vector<DWORD> lamps(image.dwNumButtonLamps, kPhoneCapsLampModes);
        for (DWORD i = 0; i < image.dwNumButtonLamps; ++i) {
            if (CTSPButton* button = GetButton(i)) {
                modes[i] = button->GetButtonMode();
                functions[i] = button->GetButtonFunction();
            }
        }
        const size_t bytes = size_t{image.dwNumButtonLamps} * sizeof(DWORD);
        out.add(modes.data(), bytes, f.dwButtonModesSize, f.dwButtonModesOffset);
        out.add(functions.data(), bytes, f.dwButtonFunctionsSize, f.dwButtonFunctionsOffset);
        out.add(lamps.data(), bytes, f.dwLampModesSize, f.dwLampModesOffset);
    }
    out.add(GetDevCapsBlock(), f.dwDevSpecificSize, f.dwDevSpecificOffset);
    if (ProviderTSPIVersion() >= kTspiVersion20) {
        f.dwPhoneFeatures = image.dwPhoneFeatures;
        f.dwSettableHandsetHookSwitchModes = image.dwSettableHandsetHookSwitchModes;
        f.dwSettableSpeakerHookSwitchModes = image.dwSettableSpeakerHookSwitchModes;
        f.dwSettableHeadsetHookSwitchModes = image.dwSettableHeadsetHookSwitchModes;
        f.dwMonitoredHandsetHookSwitchModes = image.dwMonitoredHandsetHookSwitchModes;
        f.dwMonitoredSpeakerHookSwitchModes = image.dwMonitoredSpeakerHookSwitchModes;
        f.dwMonitoredHeadsetHookSwitchModes = image.dwMonitoredHeadsetHookSwitchModes;
        out.add(DeviceClasses().NamesBlock(), f.dwDeviceClassesSize, f.dwDeviceClassesOffset);
    }
    return out.finish() == 0 ? 0 : PHONEERR_STRUCTURETOOSMALL;
}

LONG CTSPPhoneDevice::TSP_phoneGetDisplay(LPVARSTRING display)
{
    VarStruct<VARSTRING> out(display);
    if (!out.fits())
        return PHONEERR_STRUCTURETOOSMALL;
    VARSTRING& f = out.fixed();
    f.dwStringFormat = STRINGFORMAT_ASCII;
    const std::u16string text = GetVPhone() ? GetVPhone()->GetDisplay() : std::u16string();
    out.addNarrow(WideToNarrow(text), f.dwStringSize, f.dwStringOffset);
    return out.finish() == 0 ? 0 : PHONEERR_STRUCTURETOOSMALL;
}

LONG CTSPPhoneDevice::TSP_phoneGetExtensionID(DWORD, LPPHONEEXTENSIONID extensionID)
{
    if (extensionID)
        std::memset(extensionID, 0, sizeof(PHONEEXTENSIONID));
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetGain(DWORD hookSwitchDev, LPDWORD gain)
{
    if (gain && GetVPhone())
        *gain = GetVPhone()->GetGain(hookSwitchDev);
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetVolume(DWORD hookSwitchDev, LPDWORD volume)
{
    if (volume && GetVPhone())
        *volume = GetVPhone()->GetVolume(hookSwitchDev);
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetHookSwitch(LPDWORD hookSwitchDevs)
{
    const VPhone* phone = GetVPhone();
    DWORD devices = 0;
    if (phone) {
        for (DWORD device : {PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHDEV_HEADSET}) {
            if (phone->GetHookSwitchMode(device) != PHONEHOOKSWITCHMODE_ONHOOK)
                devices |= device;
        }
    }
    if (hookSwitchDevs)
        *hookSwitchDevs = devices;
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetIcon(LPCWSTR, LPHICON icon)
{
    if (icon)
        *icon = nullptr;
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetID(LPVARSTRING deviceID, LPCWSTR deviceClass, HANDLE targetProcess)
{
    const std::u16string name = deviceClass ? std::u16string(deviceClass) : std::u16string();
    auto entry = DeviceClasses().Find(name);
    if (!entry)
        return PHONEERR_INVALDEVICECLASS;
    intptr_t process = reinterpret_cast<intptr_t>(targetProcess);
    if (ProviderTSPIVersion() < kTspiVersion20)
        process = static_cast<intptr_t>(getpid());
    return entry->FillVarString(deviceID, process);
}

LONG CTSPPhoneDevice::TSP_phoneGetLamp(DWORD buttonLampID, LPDWORD lampMode)
{
    const VPhone* phone = GetVPhone();
    if (!phone || buttonLampID >= phone->GetNumButtons())
        return PHONEERR_INVALBUTTONLAMPID;
    if (lampMode)
        *lampMode = phone->GetLampMode(buttonLampID, 0);
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetRing(LPDWORD ringMode, LPDWORD volume)
{
    const VPhone* phone = GetVPhone();
    if (ringMode)
        *ringMode = phone ? phone->GetRingMode() : 0;
    if (volume)
        *volume = phone ? phone->GetRingVolume() : 0;
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneGetStatus(LPPHONESTATUS status)
{
    VarStruct<PHONESTATUS> out(status);
    if (!out.fits())
        return PHONEERR_STRUCTURETOOSMALL;
    PHONESTATUS& f = out.fixed();
    const VPhone* phone = GetVPhone();
    {
        std::lock_guard lock(m_mutex);
        f.dwStatusFlags = m_status.dwStatusFlags;
        if (ProviderTSPIVersion() >= kTspiVersion20)
            f.dwPhoneFeatures = m_status.dwPhoneFeatures;
    }
    std::vector<DWORD> lamps;
    std::u16string display;
    if (phone) {
        f.dwRingMode = phone->GetRingMode();
        f.dwRingVolume = phone->GetRingVolume();
        f.dwHandsetHookSwitchMode = phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HANDSET);
        f.dwHandsetVolume = phone->GetVolume(PHONEHOOKSWITCHDEV_HANDSET);
        f.dwHandsetGain = phone->GetGain(PHONEHOOKSWITCHDEV_HANDSET);
        f.dwSpeakerHookSwitchMode = phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_SPEAKER);
        f.dwSpeakerVolume = phone->GetVolume(PHONEHOOKSWITCHDEV_SPEAKER);
        f.dwSpeakerGain = phone->GetGain(PHONEHOOKSWITCHDEV_SPEAKER);
        f.dwHeadsetHookSwitchMode = phone->GetHookSwitchMode(PHONEHOOKSWITCHDEV_HEADSET);
        f.dwHeadsetVolume = phone->GetVolume(PHONEHOOKSWITCHDEV_HEADSET);
        f.dwHeadsetGain = phone->GetGain(PHONEHOOKSWITCHDEV_HEADSET);
        display = phone->GetDisplay();
        for (DWORD i = 0; i < phone->GetNumButtons(); ++i)
            lamps.push_back(phone->GetLampMode(i, 0));
    }
    out.addNarrow(WideToNarrow(display), f.dwDisplaySize, f.dwDisplayOffset);
    out.add(lamps.data(), lamps.size() * sizeof(DWORD), f.dwLampModesSize, f.dwLampModesOffset);
    out.add(GetDevStatusBlock(), f.dwDevSpecificSize, f.dwDevSpecificOffset);
    return out.finish() == 0 ? 0 : PHONEERR_STRUCTURETOOSMALL;
}

LONG CTSPPhoneDevice::TSP_phoneNegotiateExtVersion(DWORD, DWORD lowVersion, DWORD highVersion, LPDWORD extVersion)
{
    CTSProvider* provider = GetProvider();
    const DWORD version = provider ? provider->GetExtVersion() : 1;
    if (extVersion)
        *extVersion = version;
    if (version < lowVersion || version > highVersion)
        return PHONEERR_INCOMPATIBLEEXTVERSION;
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneNegotiateTSPIVersion(DWORD lowVersion, DWORD highVersion, LPDWORD tspiVersion)
{
    const DWORD version = ProviderTSPIVersion();
    if (version < lowVersion || version > highVersion)
        return PHONEERR_INCOMPATIBLEAPIVERSION;
    if (tspiVersion)
        *tspiVersion = version;
    return 0;
}

LONG CTSPPhoneDevice::TSP_phoneSelectExtVersion(DWORD) { return 0; }
LONG CTSPPhoneDevice::TSP_phoneSetStatusMessages(DWORD, DWORD, DWORD) { return 0; }

// --- Not available on the emulated set ------------------------------------------------------

LONG CTSPPhoneDevice::TSP_phoneConfigDialog(HWND, LPCWSTR) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneDevSpecific(DRV_REQUESTID, LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneGetData(DWORD, LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetButtonInfo(DRV_REQUESTID, DWORD, LPPHONEBUTTONINFO const)
{
    return PHONEERR_OPERATIONUNAVAIL;
}
LONG CTSPPhoneDevice::TSP_phoneSetData(DRV_REQUESTID, DWORD, LPVOID const, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetDisplay(DRV_REQUESTID, DWORD, DWORD, LPCWSTR, DWORD)
{
    return PHONEERR_OPERATIONUNAVAIL;
}
LONG CTSPPhoneDevice::TSP_phoneSetGain(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetHookSwitch(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetLamp(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetRing(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPPhoneDevice::TSP_phoneSetVolume(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }

} // namespace tsp::provider
