/*
 * Builds the phone side of a channel out of what the channel's line device already holds. The
 * constructor registers the phone with its channel; Init then copies buttons and display size from
 * the line and derives the caps from that copy, so the line needs its buttons and display before
 * Init runs. Open and close put the channel's device interface around the framework's own open and
 * close. The line is reached through the channel pointer, which may be null.
 */
#include "tsp/provider/line/PhoneDevice.h"

#include "tsp/provider/channel/HardwareInstance.h"
#include "tsp/provider/framework/Helpers.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VPhone.h"
#include "tsp/provider/line/LineDevice.h"
#include "tsp/provider/trace/Trace.h"

namespace tsp::provider {

CPhoneDevice::CPhoneDevice(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone)
    : CTSPPhoneDevice(std::move(name), std::move(phone), 0), m_channel(channel)
{
    if (m_channel)
        m_channel->SetPhoneDevice(this);
}

CPhoneDevice::~CPhoneDevice()
{
    // The channel may by now name another phone device; only a link that still points here is
    // cleared.
    if (m_channel && m_channel->PhoneDevice() == this)
        m_channel->SetPhoneDevice(nullptr);
}

int CPhoneDevice::GetChannelIndex() const
{
    return m_channel ? static_cast<int>(m_channel->ChannelIndex()) : -1;
}

CLineDevice* CPhoneDevice::line() const
{
    // Null when there is no channel, and also when its line side is absent or is not a
    // CLineDevice.
    return m_channel ? dynamic_cast<CLineDevice*>(m_channel->LineSide()) : nullptr;
}

int CPhoneDevice::Init(std::u16string phoneInfo)
{
    const int channel = GetChannelIndex();
    TraceLog(channel, "CPhoneDevice::Init");
    SetSubKeyName(LoadStringResource(IDS_PHONE_DEVICE), true);
    WriteRegistryString(LoadStringResource(IDS_PHONE_NAME), GetName());
    SetPhoneInfo(std::move(phoneInfo));

    CLineDevice* lineDevice = line();
    if (lineDevice) {
        SetDisplaySize(lineDevice->GetDisplayRows(), lineDevice->GetDisplayColumns());
        TraceLog(channel, "SetDisplaySize %ld %ld", GetDisplayRows(), GetDisplayColumns());
        // Two counts are in play: the virtual phone is sized by the line's virtual phone, while
        // the copy loop below runs over the line's own button list.
        const DWORD buttons = lineDevice->GetVPhone() ? lineDevice->GetVPhone()->GetNumButtons() : 0;
        if (GetVPhone())
            GetVPhone()->AllocateButtons(buttons);
        TraceLog(channel, "AllocateButtons %ld", buttons);
        for (DWORD i = 0, n = lineDevice->GetNumButtons(); i < n; ++i) {
            const CTSPButton* from = lineDevice->GetButton(i);
            if (!from)
                continue;
            auto copy = std::make_unique<CTSPButton>(from->GetButtonMode(), from->GetButtonFunction(),
                                                     from->GetDescription());
            for (int t = 0; t < 3; ++t)
                copy->SetText(t, from->GetText(t));
            AddButton(std::move(copy));
        }
    }

    PHONECAPS caps = GetPhoneCapsImage();
    caps.dwPhoneStates = phone::kPhoneStates;
    caps.dwHookSwitchDevs = phone::kHookSwitchDevs;
    caps.dwHandsetHookSwitchModes = caps.dwSpeakerHookSwitchModes = caps.dwHeadsetHookSwitchModes =
        phone::kHookSwitchModes;
    caps.dwVolumeFlags = phone::kVolumeFlags;
    caps.dwGainFlags = phone::kGainFlags;
    caps.dwDisplayNumRows = GetDisplayRows();
    caps.dwDisplayNumColumns = GetDisplayColumns();
    caps.dwNumRingModes = phone::kNumRingModes;
    // Read after AllocateButtons, so with a line present it reflects the count just taken from it.
    caps.dwNumButtonLamps = GetVPhone() ? GetVPhone()->GetNumButtons() : 0;
    // Below this version the two fields keep what the image already held, and SetPhoneFeatures
    // passes that value on.
    if (ProviderTSPIVersion() >= phone::kTspiVersion20) {
        caps.dwPhoneFeatures = phone::kPhoneFeatures;
        caps.dwMonitoredHandsetHookSwitchModes = phone::kMonitoredHandsetModes;
    }
    SetPhoneCapsImage(caps);
    // Nothing sets the status's features on its own: they are the caps'.
    SetPhoneFeatures(caps.dwPhoneFeatures, 1);

    CTSProvider* provider = GetProvider();
    const DWORD phoneBase = provider ? provider->GetPhoneDeviceIDBase() : 0;
    const DWORD lineBase = provider ? provider->GetLineDeviceIDBase() : 0;
    // With a phone base of 10 and a device index of 2 this gives 12. The line ID is built from the
    // phone's own index, so it names the right line only while lines and phones are numbered in
    // step.
    DeviceClasses().AddDword(u"tapi/phone", phoneBase + GetDeviceIndex());
    DeviceClasses().AddDword(u"tapi/line", lineBase + GetDeviceIndex());
    return 1;
}

LONG CPhoneDevice::TSP_phoneOpen(HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD tspiVersion, PHONEEVENT eventProc)
{
    if (IsOpen())
        return 0;
    if (!m_channel || !m_channel->OpenDeviceInterface())
        return LINEERR_NODRIVER;
    return CTSPPhoneDevice::TSP_phoneOpen(htPhone, lphdPhone, tspiVersion, eventProc);
}

LONG CPhoneDevice::TSP_phoneClose()
{
    // Closing a phone that is not open answers 0 here, so the channel's interface is not closed a
    // second time.
    if (!IsOpen())
        return 0;
    CTSPPhoneDevice::TSP_phoneClose();
    if (m_channel)
        m_channel->CloseDeviceInterface();
    return 0;
}

LONG CPhoneDevice::TSP_phoneSetGain(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONFAILED; }
LONG CPhoneDevice::TSP_phoneSetVolume(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONFAILED; }

} // namespace tsp::provider
