#pragma once

// CPhoneDevice: the phone device of one board channel. It mirrors the channel's line device (its
// buttons, display size and lamps) in a virtual phone of its own, which the line's event handling
// keeps current, and holds the channel open while TAPI has the phone open.

#include <memory>
#include <string>

#include "tsp/provider/framework/TSPPhoneDevice.h"

namespace tsp::provider {

class CHardwareInstance;
class CLineDevice;

namespace phone {
// PHONECAPS image of every phone device.
constexpr DWORD kPhoneStates = 0x41FFFF;
constexpr DWORD kHookSwitchDevs = 7;        // handset, speaker, headset
constexpr DWORD kHookSwitchModes = 15;      // on hook, mic, speaker, mic and speaker
constexpr DWORD kVolumeFlags = 7;
constexpr DWORD kGainFlags = 7;
constexpr DWORD kNumRingModes = 10;
// Get button info, display, gain, hook switch, lamp, ring and volume; set gain and volume (the
// set answers neither: they stay as the caps have always promised them).
constexpr DWORD kPhoneFeatures = 0x6061EDD;
constexpr DWORD kMonitoredHandsetModes = 15;
constexpr DWORD kTspiVersion20 = 0x00020000;
} // namespace phone

class CPhoneDevice : public CTSPPhoneDevice {
public:
    // Links the channel and the phone device both ways.
    CPhoneDevice(CHardwareInstance* channel, std::u16string name, std::unique_ptr<VPhone> phone);
    ~CPhoneDevice() override;

    // Copies the buttons and the display size of the channel's line device, and fills the caps
    // image and the device classes; 1.
    int Init(std::u16string phoneInfo);

    CHardwareInstance* GetChannel() const { return m_channel; }
    int GetChannelIndex() const override;

    // Open opens the channel first; close closes it after the framework close.
    LONG TSP_phoneOpen(HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD tspiVersion, PHONEEVENT eventProc) override;
    LONG TSP_phoneClose() override;
    LONG TSP_phoneSetGain(DRV_REQUESTID id, DWORD hookSwitchDev, DWORD gain) override;
    LONG TSP_phoneSetVolume(DRV_REQUESTID id, DWORD hookSwitchDev, DWORD volume) override;

private:
    CLineDevice* line() const;

    CHardwareInstance* const m_channel;
};

} // namespace tsp::provider
