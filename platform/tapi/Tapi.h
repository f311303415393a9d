#pragma once

// The telephony client interface of libtapi32 ("TAPI32.DLL"): the line functions programs call,
// in their ANSI forms (8-bit text is UTF-8), the provider list and the configuration calls that
// load a provider's UI library in the calling process.
//
// Messages wait for the thread that drains them: tapiCallbackFd(app) is readable while any
// wait and tapiDispatchCallbacks(app) runs them on the calling thread (a GUI loop watches the
// descriptor); tapiUseCallbackThread(app) has a thread of the library run them instead. They
// run in order, and a LINE_REPLY never before the call that returned its request id has
// returned. The callback thread runs such a reply once the calling thread has come back into
// the library (it has stored the id by then), or 250 ms after the return when it does not.

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "platform/tapi/Types.h"

#define TAPIAPI __attribute__((visibility("default")))

extern "C" {

typedef void (*LINECALLBACK)(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                             DWORD_PTR dwParam2, DWORD_PTR dwParam3);

TAPIAPI LONG lineInitialize(LPHLINEAPP lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                            LPCSTR lpszAppName, LPDWORD lpdwNumDevs);
TAPIAPI LONG lineShutdown(HLINEAPP hLineApp);
TAPIAPI LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                                     DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion,
                                     LPLINEEXTENSIONID lpExtensionID);
TAPIAPI LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                            LPLINEDEVCAPS lpLineDevCaps);
TAPIAPI LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
                      DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
                      LPLINECALLPARAMS const lpCallParams);
TAPIAPI LONG lineClose(HLINE hLine);
TAPIAPI LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
                       LPCSTR lpszDeviceClass);
TAPIAPI LONG lineGetLineDevStatus(HLINE hLine, LPLINEDEVSTATUS lpLineDevStatus);
TAPIAPI LONG lineDevSpecific(HLINE hLine, DWORD dwAddressID, HCALL hCall, LPVOID lpParams, DWORD dwSize);
TAPIAPI LONG lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCSTR lpszDeviceClass);
TAPIAPI LONG lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize, LPCSTR lpszDeviceClass);

TAPIAPI LONG lineMakeCall(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD dwCountryCode,
                          LPLINECALLPARAMS const lpCallParams);
TAPIAPI LONG lineDial(HCALL hCall, LPCSTR lpszDestAddress, DWORD dwCountryCode);
TAPIAPI LONG lineAnswer(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
TAPIAPI LONG lineAccept(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
TAPIAPI LONG lineDrop(HCALL hCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
TAPIAPI LONG lineHold(HCALL hCall);
TAPIAPI LONG lineUnhold(HCALL hCall);
TAPIAPI LONG lineBlindTransfer(HCALL hCall, LPCSTR lpszDestAddress, DWORD dwCountryCode);
TAPIAPI LONG lineSetupTransfer(HCALL hCall, LPHCALL lphConsultCall, LPLINECALLPARAMS const lpCallParams);
TAPIAPI LONG lineCompleteTransfer(HCALL hCall, HCALL hConsultCall, LPHCALL lphConfCall, DWORD dwTransferMode);
TAPIAPI LONG lineSetupConference(HCALL hCall, HLINE hLine, LPHCALL lphConfCall, LPHCALL lphConsultCall,
                                 DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);
TAPIAPI LONG linePrepareAddToConference(HCALL hConfCall, LPHCALL lphConsultCall, LPLINECALLPARAMS const lpCallParams);
TAPIAPI LONG lineAddToConference(HCALL hConfCall, HCALL hConsultCall);
TAPIAPI LONG lineSwapHold(HCALL hActiveCall, HCALL hHeldCall);
TAPIAPI LONG lineSetCallParams(HCALL hCall, DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                               LPLINEDIALPARAMS const lpDialParams);
TAPIAPI LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, LPCSTR lpszDigits, DWORD dwDuration);
TAPIAPI LONG lineGenerateTone(HCALL hCall, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                              LPLINEGENERATETONE const lpTones);
// The digits are written into lpsDigits (UTF-8, at most dwNumDigits bytes) before the
// LINE_GATHERDIGITS message that ends the gathering is dispatched; the buffer must live until
// then.
TAPIAPI LONG lineGatherDigits(HCALL hCall, DWORD dwDigitModes, LPSTR lpsDigits, DWORD dwNumDigits,
                              LPCSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout);
TAPIAPI LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes);
TAPIAPI LONG lineMonitorTones(HCALL hCall, LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries);
TAPIAPI LONG lineGetCallStatus(HCALL hCall, LPLINECALLSTATUS lpCallStatus);
TAPIAPI LONG lineGetCallInfo(HCALL hCall, LPLINECALLINFO lpCallInfo);
TAPIAPI LONG lineDeallocateCall(HCALL hCall);

// The installed providers, from the registry (no server needed); file names UTF-16.
TAPIAPI LONG lineGetProviderListW(DWORD dwAPIVersion, LPLINEPROVIDERLIST lpProviderList);
TAPIAPI LONG lineConfigDialog(DWORD dwDeviceID, HWND hwndOwner, LPCSTR lpszDeviceClass);
TAPIAPI LONG lineConfigDialogEdit(DWORD dwDeviceID, HWND hwndOwner, LPCSTR lpszDeviceClass,
                                  LPVOID const lpDeviceConfigIn, DWORD dwSize, LPVARSTRING lpDeviceConfigOut);
TAPIAPI LONG lineAddProvider(LPCSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID);
TAPIAPI LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID);
TAPIAPI LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner);

// Delivery of the messages of an application (above). tapiCallbackFd answers -1 for an unknown
// application; the others LINEERR_INVALAPPHANDLE.
TAPIAPI int tapiCallbackFd(HLINEAPP hLineApp);
TAPIAPI LONG tapiDispatchCallbacks(HLINEAPP hLineApp);
TAPIAPI LONG tapiUseCallbackThread(HLINEAPP hLineApp);

// One generic dialog data block through the relay, as a UI library's callback sends it (tapicfg
// relay uses it to reach a provider without its UI library).
TAPIAPI LONG tapiRelayGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize);

// In the server, while a provider serves a generic dialog data block: whether the block came
// from a peer that is the server's own user or an administrator. False everywhere else.
TAPIAPI int tapiCallerPrivileged(void);

} // extern "C"
