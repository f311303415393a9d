#pragma once

// The library's application object: the provider's configuration (the copy-ports dialog), its
// installation (the permanent ID recorded for the configuration functions) and a line's
// configuration sheet.

#include "tsp/ui/app/CTSProviderUI.h"

namespace tsp::ui {

class CTSPUI : public CTSProviderUI {
public:
    static CTSPUI& instance();

    LONG providerConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID) override;
    LONG providerInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderID) override;
    LONG lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD deviceID, HWND owner, LPCWSTR deviceClass) override;
};

} // namespace tsp::ui
