#pragma once

// The framework phone device: it answers the TSPI phone functions from a PHONECAPS image, a
// PHONESTATUS image and its virtual phone. No set operation changes the set: hook switch, lamps,
// display, ring, gain and volume change only through the line device's own requests, so every
// set function answers PHONEERR_OPERATIONUNAVAIL here.
//
// Each TSP_phone operation takes the TSPI function's arguments in TAPI's order less the handle or
// device ID that selected the phone. Asynchronous functions are a validate-and-queue operation and
// its process operation, which the request pump runs.
//
// Locks: the device mutex guards the callback, the TAPI phone handle, the open flag and the two
// images; events are sent with it held, as the line's are (the host queues them and never calls
// back into the provider from inside the callback).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tapi/Tspi.h"
#include "tsp/provider/framework/TSPDevice.h"

namespace tsp::provider {

// Request types of the phone's asynchronous functions.
enum PhoneRequestType : DWORD {
    PHONEREQUEST_DEVSPECIFIC = 1,
    PHONEREQUEST_SETBUTTONINFO,
    PHONEREQUEST_SETDATA,
    PHONEREQUEST_SETDISPLAY,
    PHONEREQUEST_SETGAIN,
    PHONEREQUEST_SETHOOKSWITCH,
    PHONEREQUEST_SETLAMP,
    PHONEREQUEST_SETRING,
    PHONEREQUEST_SETVOLUME,
};

// Lamp modes every button reports in PHONECAPS: off, steady, wink, flash, flutter.
inline constexpr DWORD kPhoneCapsLampModes = PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY | PHONELAMPMODE_WINK |
                                             PHONELAMPMODE_FLASH | PHONELAMPMODE_FLUTTER;
// The button mode and function PHONECAPS reports for a lamp without a button.
inline constexpr DWORD kPhoneCapsMissingButton = 1;

class CTSPPhoneDevice : public CTSPDevice {
public:
    CTSPPhoneDevice(std::u16string name, std::unique_ptr<VPhone> phone, DWORD permanentPhoneID);
    ~CTSPPhoneDevice() override;

    // 3: runs the worker of the request's type; a finished request is completed and removed,
    // answering its result.
    LONG ProcessAsyncRequest(CAsyncRequest* request) override;

    // 4-41
    virtual LONG TSP_phoneClose();
    virtual LONG TSP_phoneConfigDialog(HWND owner, LPCWSTR deviceClass);
    virtual LONG TSP_phoneDevSpecific(DRV_REQUESTID id, LPVOID params, DWORD size);
    virtual void processDevSpecific(CAsyncRequest*) {}
    virtual LONG TSP_phoneGetButtonInfo(DWORD buttonLampID, LPPHONEBUTTONINFO info);
    virtual LONG TSP_phoneGetData(DWORD dataID, LPVOID data, DWORD size);
    virtual LONG TSP_phoneGetDevCaps(DWORD tspiVersion, DWORD extVersion, LPPHONECAPS caps);
    virtual LONG TSP_phoneGetDisplay(LPVARSTRING display);
    virtual LONG TSP_phoneGetExtensionID(DWORD tspiVersion, LPPHONEEXTENSIONID extensionID);
    virtual LONG TSP_phoneGetGain(DWORD hookSwitchDev, LPDWORD gain);
    virtual LONG TSP_phoneGetHookSwitch(LPDWORD hookSwitchDevs);
    virtual LONG TSP_phoneGetIcon(LPCWSTR deviceClass, LPHICON icon);
    virtual LONG TSP_phoneGetID(LPVARSTRING deviceID, LPCWSTR deviceClass, HANDLE targetProcess);
    virtual LONG TSP_phoneGetLamp(DWORD buttonLampID, LPDWORD lampMode);
    virtual LONG TSP_phoneGetRing(LPDWORD ringMode, LPDWORD volume);
    virtual LONG TSP_phoneGetStatus(LPPHONESTATUS status);
    virtual LONG TSP_phoneGetVolume(DWORD hookSwitchDev, LPDWORD volume);
    virtual LONG TSP_phoneNegotiateExtVersion(DWORD tspiVersion, DWORD lowVersion, DWORD highVersion,
                                              LPDWORD extVersion);
    virtual LONG TSP_phoneNegotiateTSPIVersion(DWORD lowVersion, DWORD highVersion, LPDWORD tspiVersion);
    virtual LONG TSP_phoneOpen(HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD tspiVersion, PHONEEVENT eventProc);
    virtual LONG TSP_phoneSelectExtVersion(DWORD extVersion);
    virtual LONG TSP_phoneSetButtonInfo(DRV_REQUESTID id, DWORD buttonLampID, LPPHONEBUTTONINFO const info);
    virtual void processSetButtonInfo(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetData(DRV_REQUESTID id, DWORD dataID, LPVOID const data, DWORD size);
    virtual void processSetData(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetDisplay(DRV_REQUESTID id, DWORD row, DWORD column, LPCWSTR display, DWORD size);
    virtual void processSetDisplay(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetGain(DRV_REQUESTID id, DWORD hookSwitchDev, DWORD gain);
    virtual void processSetGain(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetHookSwitch(DRV_REQUESTID id, DWORD hookSwitchDevs, DWORD hookSwitchMode);
    virtual void processSetHookSwitch(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetLamp(DRV_REQUESTID id, DWORD buttonLampID, DWORD lampMode);
    virtual void processSetLamp(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetRing(DRV_REQUESTID id, DWORD ringMode, DWORD volume);
    virtual void processSetRing(CAsyncRequest*) {}
    virtual LONG TSP_phoneSetStatusMessages(DWORD phoneStates, DWORD buttonModes, DWORD buttonStates);
    virtual LONG TSP_phoneSetVolume(DRV_REQUESTID id, DWORD hookSwitchDev, DWORD volume);
    virtual void processSetVolume(CAsyncRequest*) {}

    // Calls TAPI's phone callback with the phone's TAPI handle; 1, or 0 without a callback.
    int PostPhoneEvent(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);
    HTAPIPHONE GetTapiPhone() const;

    // The PHONECAPS image (the fixed words the caps answer); the builder fills sizes and offsets.
    PHONECAPS GetPhoneCapsImage() const;
    void SetPhoneCapsImage(const PHONECAPS& caps);
    const std::u16string& GetPhoneInfo() const { return m_phoneInfo; }
    void SetPhoneInfo(std::u16string text) { m_phoneInfo = std::move(text); }
    // PHONESTATUS bits: a nonzero flag sets the bits of the mask, zero clears them.
    void SetStatusFlags(DWORD mask, DWORD flag);
    void SetPhoneFeatures(DWORD mask, DWORD flag);
    DWORD GetStatusFlags() const;
    DWORD GetStatusPhoneFeatures() const;

protected:
    // The provider's TSPI version (the framework's own when there is no provider).
    DWORD ProviderTSPIVersion() const;

    std::u16string m_phoneInfo;
    PHONECAPS m_caps{};
    PHONESTATUS m_status{};
    PHONEEVENT m_phoneEvent = nullptr;
    HTAPIPHONE m_htPhone = nullptr;
};

} // namespace tsp::provider
