#pragma once

// The UI provider interface: the eight TUISPI_ functions of a provider's UI library, which the
// client library loads in the calling process, and the callback through which they relay a
// generic dialog data block to their provider in the server.

#include "platform/tapi/Records.h"
#include "platform/tapi/Types.h"

#define TUISPIAPI __attribute__((visibility("default")))

extern "C" {

typedef void* HANDLE_TUI;

// The relay: object id (a line or phone device id, or a permanent provider id), object type
// (TUISPIDLL_OBJECT_), the block and its size. The block comes back as the provider left it.
typedef LONG (*TUISPIDLLCALLBACK)(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize);

} // extern "C"

#define TUISPI_FUNCTIONS(X)                                                                                          \
    X(TUISPI_lineConfigDialog, (TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,               \
                                LPCWSTR lpszDeviceClass))                                                            \
    X(TUISPI_lineConfigDialogEdit, (TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,           \
                                    LPCWSTR lpszDeviceClass, LPVOID const lpDeviceConfigIn, DWORD dwSize,            \
                                    LPVARSTRING lpDeviceConfigOut))                                                  \
    X(TUISPI_phoneConfigDialog, (TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,              \
                                 LPCWSTR lpszDeviceClass))                                                           \
    X(TUISPI_providerConfig, (TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID))     \
    X(TUISPI_providerGenericDialog, (TUISPIDLLCALLBACK lpfnUIDLLCallback, HTAPIDIALOGINSTANCE htDlgInst,             \
                                     LPVOID lpParams, DWORD dwSize, HANDLE_TUI hEvent))                              \
    X(TUISPI_providerGenericDialogData, (HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams, DWORD dwSize))              \
    X(TUISPI_providerInstall, (TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID))    \
    X(TUISPI_providerRemove, (TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID))

extern "C" {
#define TUISPI_DECLARE(name, parameters) TUISPIAPI LONG name parameters;
TUISPI_FUNCTIONS(TUISPI_DECLARE)
#undef TUISPI_DECLARE
}
