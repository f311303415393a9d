// The exports: each TUISPI_ function calls the application object's operation of the same name
// with its arguments; the window functions pass the window gate first.

#include <mutex>
#include <string>

#include "platform/tapi/Constants.h"
#include "tsp/ui/QLTSPUI.h"
#include "tsp/ui/app/CTSPUI.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/config/Registry.h"
#include "tsp/ui/sheet/EditSession.h"
#include "tsp/ui/sheet/Pages.h"
#include "tsp/ui/sheet/Shell.h"
#include "tsp/ui/sheet/Templates.h"

using namespace tsp::ui;

extern "C" {

LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                             LPCWSTR lpszDeviceClass)
{
    // No gate here: the operation opens its own after checking the device class, and an outer gate
    // would make that one find the windows busy.
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().lineConfigDialog(lpfnUIDLLCallback, dwDeviceID, hwndOwner, lpszDeviceClass);
    });
}

LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                                 LPCWSTR lpszDeviceClass, LPVOID const lpDeviceConfigIn, DWORD dwSize,
                                 LPVARSTRING lpDeviceConfigOut)
{
    // CTSPUI does not override this operation, so the base answers LINEERR_OPERATIONUNAVAIL and
    // lpDeviceConfigOut is not written.
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().lineConfigDialogEdit(lpfnUIDLLCallback, dwDeviceID, hwndOwner, lpszDeviceClass,
                                                       lpDeviceConfigIn, dwSize, lpDeviceConfigOut);
    });
}

LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                              LPCWSTR lpszDeviceClass)
{
    // The guard is given the same code the base operation returns, since a LINEERR_ value would be
    // wrong for a phone function.
    return guardedExport<LONG>(PHONEERR_OPERATIONUNAVAIL, [&]() -> LONG {
        return CTSPUI::instance().phoneConfigDialog(lpfnUIDLLCallback, dwDeviceID, hwndOwner, lpszDeviceClass);
    });
}

LONG TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID)
{
    // The gate is opened inside the operation; when it is refused the caller gets
    // LINEERR_OPERATIONFAILED.
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().providerConfig(lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
    });
}

LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, HTAPIDIALOGINSTANCE htDlgInst,
                                  LPVOID lpParams, DWORD dwSize, HANDLE_TUI hEvent)
{
    // Ends in the base operation, which returns 0 and leaves hEvent alone.
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().providerGenericDialog(lpfnUIDLLCallback, htDlgInst, lpParams, dwSize, hEvent);
    });
}

LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams, DWORD dwSize)
{
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().providerGenericDialogData(htDlgInst, lpParams, dwSize);
    });
}

LONG TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID)
{
    // The guard is given LINEERR_NOMEM here, unlike the other line and provider functions.
    return guardedExport<LONG>(LINEERR_NOMEM, [&]() -> LONG {
        return CTSPUI::instance().providerInstall(lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
    });
}

LONG TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID)
{
    // Ends in the base operation, which passes the request to the provider through
    // lpfnUIDLLCallback.
    return guardedExport<LONG>(LINEERR_OPERATIONFAILED, [&]() -> LONG {
        return CTSPUI::instance().providerRemove(lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
    });
}

tspconfig_tag* EditCfgWithUI(const tspconfig_tag* record, const char16_t* keyPath, uint32_t line)
{
    // Null stands for a refused gate as well as for a sheet that was not confirmed; the caller
    // cannot tell them apart.
    return guardedExport<tspconfig_tag*>(nullptr, [&]() -> tspconfig_tag* {
        WindowGate gate;
        if (!gate.open())
            return nullptr;
        // Unlike lineConfigDialog, nothing is written or released after the sheet closes: the
        // caller stores the record with PutCfgIntoRegistry and gives it back with DestroyCfg.
        const uint8_t* edited = editConfiguration(reinterpret_cast<const uint8_t*>(record), config::keyPathOf(keyPath), line);
        return reinterpret_cast<tspconfig_tag*>(const_cast<uint8_t*>(edited));
    });
}

int EditCfgWithProviderUI(TUISPIDLLCALLBACK callback, uintptr_t owner, uint32_t permanentProviderID, uint32_t ports)
{
    // The answer is 0 whether or not the dialog was shown.
    return guardedExport<int>(0, [&]() -> int {
        WindowGate gate;
        if (!gate.open())
            return 0;
        // The port count is the caller's; unlike CTSPUI::providerConfig, no line keys are counted
        // or opened first. The gate must come before shell(), which relies on a shell being there.
        CCopyPortsDlg dialog(Library::instance().shell(), callback, owner, permanentProviderID, ports);
        (void)Library::instance().shell().runDialog(dialog::copyPorts(), dialog);
        return 0;
    });
}

} // extern "C"
