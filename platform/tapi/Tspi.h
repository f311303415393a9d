/*
 * Builds the C boundary between the server and a provider out of macro lists: one for lines, one
 * for phones, one for the provider itself, joined into a single list that the end of the header
 * turns into exported prototypes. Expanding the same list with another macro keeps a table of
 * names or pointers in step with these signatures. Calls go down with the provider's own handles
 * (HDRV...), and events come back up through callbacks with the server's handles (HTAPI...). The
 * open and enumeration calls hand over the event callbacks, and TSPI_providerInit hands over the
 * completion callback. A function that takes dwRequestID reports its end through that completion
 * callback, so initialisation has to come before any such request.
 */
#pragma once

// The service provider interface: what the server calls in a provider library ("X.TSP", the
// library libX.so) and the procedures it hands the provider to call back.
//
// TSPI_FUNCTIONS lists every entry point with its arguments in TAPI's order. A provider defines
// those it supports (they are exported by this declaration); the server looks each one up by
// name and answers LINEERR_OPERATIONUNAVAIL itself for one a provider does not have.

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "platform/tapi/Types.h"

// Keeps the function in the library's dynamic symbol table even when the library is built with
// hidden visibility. A lookup by name sees only that table, so without the attribute an
// implemented function could look like one the provider does not have.
#define TSPIAPI __attribute__((visibility("default")))

extern "C" {

// Opaque here: it appears only as hTargetProcess in TSPI_lineGetID and TSPI_phoneGetID. It is as
// wide as a pointer, so on a 64-bit system it does not fit in a DWORD field.
typedef void* HANDLE;
// Being a plain void*, this is the same type as HANDLE to the compiler, which will not notice the
// two being swapped. The HDRV and HTAPI handles point to distinct struct types, so mixing those up
// is an error.
typedef void* HICON;
// Output argument of TSPI_lineGetIcon and TSPI_phoneGetIcon: the icon comes back through the
// pointer, because the LONG result has room only for success or an error code.
typedef HICON* LPHICON;

// The provider's events: LINEEVENT for a line (htLine, htCall, message, parameters),
// PHONEEVENT for a phone; ASYNC_COMPLETION ends an asynchronous request. They may be called
// from any thread, and a completion even before the call that started the request returned.
typedef void (*LINEEVENT)(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                          DWORD_PTR dwParam3);
// Takes one handle fewer than LINEEVENT, since a phone has no calls. The two types must not be
// cast into each other: every argument after the first would move by one place.
// TSPI_providerEnumDevices takes one of each side by side, so their order matters there.
typedef void (*PHONEEVENT)(HTAPIPHONE htPhone, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                           DWORD_PTR dwParam3);
// The request id is the only link between a completion and its request, as no line or call handle
// is passed. By TSPI convention a function that accepts a request returns the id itself, and a
// negative result means it failed at once and no completion follows. For example, TSPI_lineDrop
// with id 7 returns 7, and later the provider calls this with (7, 0) for success or (7, a negative
// LINEERR_ code) for failure. An id above 2147483647 would turn negative as a LONG and read as an
// error.
typedef void (*ASYNC_COMPLETION)(DRV_REQUESTID dwRequestID, LONG lResult);

// Media-control lists (lineSetMediaControl); no program of this system sets them.
struct LINEMEDIACONTROLDIGIT {
    // One digit character per entry, held in a 32-bit field. Several digits need several entries,
    // and dwDigitNumEntries of TSPI_lineSetMediaControl gives their number. An entry is three
    // DWORDs, 12 bytes, with no size field of its own, so entry 2 starts at byte 24; adding a
    // field here would make a separately built provider misread every entry after the first.
    DWORD dwDigit;
    // A bit mask, unlike dwDigit: one entry can cover the same digit in several signalling modes,
    // such as pulse and DTMF.
    DWORD dwDigitModes;
    // The action taken on the media stream when the digit is detected, a LINEMEDIACONTROL_ value.
    // Each of the four entry types ends with this field, but at different offsets: 8 here, 20 in
    // the tone entry and 4 in the call state entry.
    DWORD dwMediaControl;
};
// Has the same 12-byte size as the digit entry, so a size check cannot tell the two lists apart;
// only the pointer types do.
struct LINEMEDIACONTROLMEDIA {
    // Bit mask of LINEMEDIAMODE_ values, so one entry can give several media modes the same
    // duration and action.
    DWORD dwMediaModes;
    // Milliseconds the media mode has to last before the action is taken, which keeps a brief
    // misdetection from triggering it.
    DWORD dwDuration;
    // Applies to whichever of the modes in dwMediaModes is detected; modes that need different
    // actions need separate entries.
    DWORD dwMediaControl;
};
// Six DWORDs, 24 bytes, which makes it the largest of the four entries. The number passed with the
// list counts entries, not bytes: dwToneNumEntries of 2 means 48 bytes.
struct LINEMEDIACONTROLTONE {
    // A tag chosen by the application to tell its tones apart. It plays no part in matching, so a
    // provider should not interpret it.
    DWORD dwAppSpecific;
    // Milliseconds the tone has to be present before it counts as detected.
    DWORD dwDuration;
    // The three frequencies are in hertz and describe one tone whose components sound together,
    // not three alternatives. Unused ones are 0: a tone of 480 Hz and 620 Hz is stored as 480,
    // 620, 0. All three at 0 stand for silence, so an entry left zeroed is not an empty entry.
    DWORD dwFrequency1;
    DWORD dwFrequency2;
    DWORD dwFrequency3;
    // Taken once the whole combination of frequencies has lasted for dwDuration, not for each
    // frequency alone.
    DWORD dwMediaControl;
};
// The only entry without a duration or a detector setting: a call state is a definite event, so
// entering it is enough. It is two DWORDs, 8 bytes.
struct LINEMEDIACONTROLCALLSTATE {
    // Bit mask of LINECALLSTATE_ values; entering any one of the states in it triggers the action.
    DWORD dwCallStates;
    // Shared by all states in the mask. To start the media on one state and stop it on another, a
    // list needs two entries.
    DWORD dwMediaControl;
};
// Where the function list writes "LPLINEMEDIACONTROLDIGIT const", the const belongs to the pointer
// and not to the entries, because the typedef already contains the star. The compiler therefore
// does not stop a provider from writing into the caller's list. The same holds for the other LP
// types used this way.
typedef LINEMEDIACONTROLDIGIT* LPLINEMEDIACONTROLDIGIT;
typedef LINEMEDIACONTROLMEDIA* LPLINEMEDIACONTROLMEDIA;
typedef LINEMEDIACONTROLTONE* LPLINEMEDIACONTROLTONE;
// TSPI_lineSetMediaControl takes each of the four lists as a pointer followed by its number of
// entries. The list itself has no end marker, so the number is the only bound for a loop over it.
typedef LINEMEDIACONTROLCALLSTATE* LPLINEMEDIACONTROLCALLSTATE;

} // extern "C"

// X(name, (parameters)).
#define TSPI_LINE_FUNCTIONS(X)                                                                                       \
    X(TSPI_lineAccept, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize))           \
    X(TSPI_lineAddToConference, (DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HDRVCALL hdConsultCall))            \
    X(TSPI_lineAnswer, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize))           \
    X(TSPI_lineBlindTransfer, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,                  \
                               DWORD dwCountryCode))                                                                 \
    X(TSPI_lineClose, (HDRVLINE hdLine))                                                                             \
    X(TSPI_lineCloseCall, (HDRVCALL hdCall))                                                                         \
    X(TSPI_lineCompleteCall, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPDWORD lpdwCompletionID,                  \
                              DWORD dwCompletionMode, DWORD dwMessageID))                                            \
    X(TSPI_lineCompleteTransfer, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,                \
                                  HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD dwTransferMode))              \
    X(TSPI_lineConditionalMediaDetection, (HDRVLINE hdLine, DWORD dwMediaModes, LPLINECALLPARAMS const lpCallParams)) \
    X(TSPI_lineConfigDialog, (DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass))                            \
    X(TSPI_lineConfigDialogEdit, (DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass,                         \
                                  LPVOID const lpDeviceConfigIn, DWORD dwSize, LPVARSTRING lpDeviceConfigOut))       \
    X(TSPI_lineDevSpecific, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,         \
                             LPVOID lpParams, DWORD dwSize))                                                         \
    X(TSPI_lineDevSpecificFeature, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwFeature, LPVOID lpParams,    \
                                    DWORD dwSize))                                                                   \
    X(TSPI_lineDial, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode))     \
    X(TSPI_lineDrop, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize))             \
    X(TSPI_lineForward, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses, DWORD dwAddressID,         \
                         LPLINEFORWARDLIST const lpForwardList, DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall,   \
                         LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams))                           \
    X(TSPI_lineGatherDigits, (HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes, LPWSTR lpsDigits,             \
                              DWORD dwNumDigits, LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,           \
                              DWORD dwInterDigitTimeout))                                                            \
    X(TSPI_lineGenerateDigits, (HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits,          \
                                DWORD dwDuration))                                                                   \
    X(TSPI_lineGenerateTone, (HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,               \
                              DWORD dwNumTones, LPLINEGENERATETONE const lpTones))                                   \
    X(TSPI_lineGetAddressCaps, (DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion, DWORD dwExtVersion,        \
                                LPLINEADDRESSCAPS lpAddressCaps))                                                    \
    X(TSPI_lineGetAddressID, (HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode, LPCWSTR lpsAddress,       \
                              DWORD dwSize))                                                                         \
    X(TSPI_lineGetAddressStatus, (HDRVLINE hdLine, DWORD dwAddressID, LPLINEADDRESSSTATUS lpAddressStatus))          \
    X(TSPI_lineGetCallAddressID, (HDRVCALL hdCall, LPDWORD lpdwAddressID))                                           \
    X(TSPI_lineGetCallInfo, (HDRVCALL hdCall, LPLINECALLINFO lpCallInfo))                                            \
    X(TSPI_lineGetCallStatus, (HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus))                                      \
    X(TSPI_lineGetDevCaps, (DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEDEVCAPS lpLineDevCaps)) \
    X(TSPI_lineGetDevConfig, (DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass))                \
    X(TSPI_lineGetExtensionID, (DWORD dwDeviceID, DWORD dwTSPIVersion, LPLINEEXTENSIONID lpExtensionID))             \
    X(TSPI_lineGetIcon, (DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon))                                \
    X(TSPI_lineGetID, (HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect, LPVARSTRING lpDeviceID,  \
                       LPCWSTR lpszDeviceClass, HANDLE hTargetProcess))                                              \
    X(TSPI_lineGetLineDevStatus, (HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus))                                 \
    X(TSPI_lineGetNumAddressIDs, (HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs))                                       \
    X(TSPI_lineHold, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall))                                                   \
    X(TSPI_lineMakeCall, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,         \
                          LPCWSTR lpszDestAddress, DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams))        \
    X(TSPI_lineMonitorDigits, (HDRVCALL hdCall, DWORD dwDigitModes))                                                 \
    X(TSPI_lineMonitorMedia, (HDRVCALL hdCall, DWORD dwMediaModes))                                                  \
    X(TSPI_lineMonitorTones, (HDRVCALL hdCall, DWORD dwToneListID, LPLINEMONITORTONE const lpToneList,               \
                              DWORD dwNumEntries))                                                                   \
    X(TSPI_lineNegotiateExtVersion, (DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion, DWORD dwHighVersion, \
                                     LPDWORD lpdwExtVersion))                                                        \
    X(TSPI_lineNegotiateTSPIVersion, (DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,                     \
                                      LPDWORD lpdwTSPIVersion))                                                      \
    X(TSPI_lineOpen, (DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,                  \
                      LINEEVENT lpfnEventProc))                                                                      \
    X(TSPI_linePark, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode, LPCWSTR lpszDirAddress,          \
                      LPVARSTRING lpNonDirAddress))                                                                  \
    X(TSPI_linePickup, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,             \
                        LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR lpszGroupID))                          \
    X(TSPI_linePrepareAddToConference, (DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HTAPICALL htConsultCall,     \
                                        LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams))            \
    X(TSPI_lineRedirect, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode)) \
    X(TSPI_lineReleaseUserUserInfo, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall))                                    \
    X(TSPI_lineRemoveFromConference, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall))                                   \
    X(TSPI_lineSecureCall, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall))                                             \
    X(TSPI_lineSelectExtVersion, (HDRVLINE hdLine, DWORD dwExtVersion))                                              \
    X(TSPI_lineSendUserUserInfo, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize)) \
    X(TSPI_lineSetAppSpecific, (HDRVCALL hdCall, DWORD dwAppSpecific))                                               \
    X(TSPI_lineSetCallData, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpCallData, DWORD dwSize))           \
    X(TSPI_lineSetCallParams, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode, DWORD dwMinRate,      \
                               DWORD dwMaxRate, LPLINEDIALPARAMS const lpDialParams))                                \
    X(TSPI_lineSetCallQualityOfService, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpSendingFlowspec,       \
                                         DWORD dwSendingFlowspecSize, LPVOID lpReceivingFlowspec,                    \
                                         DWORD dwReceivingFlowspecSize))                                             \
    X(TSPI_lineSetCallTreatment, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwTreatment))                    \
    X(TSPI_lineSetCurrentLocation, (DWORD dwLocation))                                                               \
    X(TSPI_lineSetDefaultMediaDetection, (HDRVLINE hdLine, DWORD dwMediaModes))                                      \
    X(TSPI_lineSetDevConfig, (DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize, LPCWSTR lpszDeviceClass)) \
    X(TSPI_lineSetLineDevStatus, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwStatusToChange, DWORD fStatus)) \
    X(TSPI_lineSetMediaControl, (HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,                \
                                 LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,                 \
                                 LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,                 \
                                 LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,                    \
                                 LPLINEMEDIACONTROLCALLSTATE const lpCallStateList, DWORD dwCallStateNumEntries))    \
    X(TSPI_lineSetMediaMode, (HDRVCALL hdCall, DWORD dwMediaMode))                                                   \
    X(TSPI_lineSetStatusMessages, (HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates))                      \
    X(TSPI_lineSetTerminal, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,         \
                             DWORD dwSelect, DWORD dwTerminalModes, DWORD dwTerminalID, DWORD bEnable))              \
    X(TSPI_lineSetupConference, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine, HTAPICALL htConfCall,  \
                                 LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,       \
                                 DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams))                           \
    X(TSPI_lineSetupTransfer, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,                  \
                               LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams))                     \
    X(TSPI_lineSwapHold, (DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall))                    \
    X(TSPI_lineUncompleteCall, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwCompletionID))                   \
    X(TSPI_lineUnhold, (DRV_REQUESTID dwRequestID, HDRVCALL hdCall))                                                 \
    X(TSPI_lineUnpark, (DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,             \
                        LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress))

// The getters answer at once through their output pointers, while the setters take a request id
// and finish later; TSPI_phoneSetStatusMessages is the setter without one. Functions that take
// dwDeviceID work without an open phone, whereas those that take hdPhone need the handle
// TSPI_phoneOpen stored through lphdPhone, and it is valid until TSPI_phoneClose. Every entry but
// the last ends in a backslash, so an entry appended at the end needs one added to the line before
// it.
#define TSPI_PHONE_FUNCTIONS(X)                                                                                      \
    X(TSPI_phoneClose, (HDRVPHONE hdPhone))                                                                          \
    X(TSPI_phoneConfigDialog, (DWORD dwDeviceID, HWND hwndOwner, LPCWSTR lpszDeviceClass))                           \
    X(TSPI_phoneDevSpecific, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams, DWORD dwSize))          \
    X(TSPI_phoneGetButtonInfo, (HDRVPHONE hdPhone, DWORD dwButtonLampID, LPPHONEBUTTONINFO lpButtonInfo))            \
    X(TSPI_phoneGetData, (HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize))                           \
    X(TSPI_phoneGetDevCaps, (DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion, LPPHONECAPS lpPhoneCaps))    \
    X(TSPI_phoneGetDisplay, (HDRVPHONE hdPhone, LPVARSTRING lpDisplay))                                              \
    X(TSPI_phoneGetExtensionID, (DWORD dwDeviceID, DWORD dwTSPIVersion, LPPHONEEXTENSIONID lpExtensionID))           \
    X(TSPI_phoneGetGain, (HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain))                               \
    X(TSPI_phoneGetHookSwitch, (HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs))                                      \
    X(TSPI_phoneGetIcon, (DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon))                               \
    X(TSPI_phoneGetID, (HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess))  \
    X(TSPI_phoneGetLamp, (HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode))                            \
    X(TSPI_phoneGetRing, (HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume))                              \
    X(TSPI_phoneGetStatus, (HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus))                                         \
    X(TSPI_phoneGetVolume, (HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume))                           \
    X(TSPI_phoneNegotiateExtVersion, (DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,                     \
                                      DWORD dwHighVersion, LPDWORD lpdwExtVersion))                                  \
    X(TSPI_phoneNegotiateTSPIVersion, (DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,                    \
                                       LPDWORD lpdwTSPIVersion))                                                     \
    X(TSPI_phoneOpen, (DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD dwTSPIVersion,             \
                       PHONEEVENT lpfnEventProc))                                                                    \
    X(TSPI_phoneSelectExtVersion, (HDRVPHONE hdPhone, DWORD dwExtVersion))                                           \
    X(TSPI_phoneSetButtonInfo, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,                  \
                                LPPHONEBUTTONINFO const lpButtonInfo))                                               \
    X(TSPI_phoneSetData, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID, LPVOID const lpData,         \
                          DWORD dwSize))                                                                             \
    X(TSPI_phoneSetDisplay, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow, DWORD dwColumn,              \
                             LPCWSTR lpsDisplay, DWORD dwSize))                                                      \
    X(TSPI_phoneSetGain, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwGain))        \
    X(TSPI_phoneSetHookSwitch, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDevs,                \
                                DWORD dwHookSwitchMode))                                                             \
    X(TSPI_phoneSetLamp, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID, DWORD dwLampMode))     \
    X(TSPI_phoneSetRing, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode, DWORD dwVolume))           \
    X(TSPI_phoneSetStatusMessages, (HDRVPHONE hdPhone, DWORD dwPhoneStates, DWORD dwButtonModes,                     \
                                    DWORD dwButtonStates))                                                           \
    X(TSPI_phoneSetVolume, (DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwVolume))

// These concern the provider as a whole, so none takes a line or phone handle. The usual order is
// TSPI_providerEnumDevices for the device counts, TSPI_providerInit with the first device ids,
// then work on devices, and finally TSPI_providerShutdown. With dwLineDeviceIDBase 3 and
// dwNumLines 2, the provider owns line devices 3 and 4. A device that appears later is announced
// under a temporary id, and the two create functions pair that dwTempID with its real device id.
// The counts are DWORDs when enumerated but pointer-sized when passed to TSPI_providerInit.
#define TSPI_PROVIDER_FUNCTIONS(X)                                                                                   \
    X(TSPI_providerConfig, (HWND hwndOwner, DWORD dwPermanentProviderID))                                            \
    X(TSPI_providerCreateLineDevice, (DWORD_PTR dwTempID, DWORD dwDeviceID))                                         \
    X(TSPI_providerCreatePhoneDevice, (DWORD_PTR dwTempID, DWORD dwDeviceID))                                        \
    X(TSPI_providerEnumDevices, (DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,           \
                                 HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc)) \
    X(TSPI_providerFreeDialogInstance, (HDRVDIALOGINSTANCE hdDlgInst))                                               \
    X(TSPI_providerGenericDialogData, (DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize))     \
    X(TSPI_providerInit, (DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,                \
                          DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,                    \
                          ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions))                             \
    X(TSPI_providerInstall, (HWND hwndOwner, DWORD dwPermanentProviderID))                                           \
    X(TSPI_providerRemove, (HWND hwndOwner, DWORD dwPermanentProviderID))                                            \
    X(TSPI_providerShutdown, (DWORD dwTSPIVersion, DWORD dwPermanentProviderID))                                     \
    X(TSPI_providerUIIdentify, (LPWSTR lpszUIDLLName))

// X is passed on by name and expanded only inside the three lists, once per entry. Each entry
// gives it two arguments, since the parentheses around the parameters hide their commas from the
// preprocessor. Nothing separates the entries, so X has to supply its own semicolon or comma. A
// new function belongs in one of the three lists and in one only: a repeated prototype would
// compile, but a repeated enumerator or struct member made from the name would not.
#define TSPI_FUNCTIONS(X)                                                                                            \
    TSPI_LINE_FUNCTIONS(X)                                                                                           \
    TSPI_PHONE_FUNCTIONS(X)                                                                                          \
    TSPI_PROVIDER_FUNCTIONS(X)

// The room TSPI_providerUIIdentify may fill, in characters with the terminator.
inline constexpr size_t kUiLibraryNameChars = 260;

extern "C" {
// The parentheses stored in the list become those of the prototype, so none are written here.
// TSPI_lineHold, for instance, becomes "TSPIAPI LONG TSPI_lineHold(DRV_REQUESTID dwRequestID,
// HDRVCALL hdCall);". The return type is fixed here, so every entry point returns LONG, even one
// like TSPI_lineClose that has little to report.
#define TSPI_DECLARE(name, parameters) TSPIAPI LONG name parameters;
// Each expansion brings its own semicolon. These are declarations only, so a provider may leave
// functions undefined as long as its own code does not call them. A definition that repeats the
// parameters exactly inherits C linkage and visibility from here. One with different parameters,
// written outside extern "C", would instead be a new C++ overload with a mangled name, and the
// lookup by name would miss it.
TSPI_FUNCTIONS(TSPI_DECLARE)
#undef TSPI_DECLARE
}
