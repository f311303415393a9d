#pragma once

// The UI framework's application object of a provider's UI library: one virtual operation per
// TUISPI_ function, with the base answers (the provider requests relayed to the provider,
// the dialogs unavailable).

#include "platform/tapi/Tuispi.h"

namespace tsp::ui {

class CTSProviderUI {
public:
    virtual ~CTSProviderUI();

    virtual LONG providerConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID);
    virtual LONG providerGenericDialog(TUISPIDLLCALLBACK callback, HTAPIDIALOGINSTANCE instance, LPVOID params,
                                       DWORD size, HANDLE_TUI event);
    virtual LONG providerGenericDialogData(HTAPIDIALOGINSTANCE instance, LPVOID params, DWORD size);
    virtual LONG providerInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID);
    virtual LONG providerRemove(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID);
    virtual LONG lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD deviceID, HWND owner, LPCWSTR deviceClass);
    virtual LONG lineConfigDialogEdit(TUISPIDLLCALLBACK callback, DWORD deviceID, HWND owner, LPCWSTR deviceClass,
                                      LPVOID const configIn, DWORD size, LPVARSTRING configOut);
    virtual LONG phoneConfigDialog(TUISPIDLLCALLBACK callback, DWORD deviceID, HWND owner, LPCWSTR deviceClass);
};

} // namespace tsp::ui
