#pragma once

// The compiled-help viewer the add-ins open at a keyword. Its windows are the viewer's own: a
// lookup gives the window it opened (or none), and the viewer closes only windows it opened.
// The Qt Help implementation is in help/; tests give their own.

#include <cstdint>
#include <string>

#include "platform/base/Export.h"
#include "platform/ui/Services.h"

namespace platform::devstudio {

// What the viewer does when the keyword is not in the file.
struct KeywordLink {
    std::string notFoundText;  // the box shown then
    std::string notFoundTitle; // its caption
    std::string window;        // the viewer window's name
    bool indexOnFailure = false; // then the file's index, filtered to the keyword
};

// A viewer window; 0 is none.
using ViewerWindow = uint64_t;

class QLPC_EXPORT HelpViewer {
public:
    virtual ~HelpViewer();
    // The window showing the keyword's first document, or the index after the box; 0 when no
    // window could be opened.
    virtual ViewerWindow keywordLookup(ui::Owner owner, const std::string& helpFile, const std::string& keyword,
                                       const KeywordLink& link) = 0;
    // Closes one window this viewer opened (nothing when it is gone already).
    virtual void close(ViewerWindow window) = 0;
    // Closes every window this viewer opened.
    virtual void closeAll() = 0;
};

} // namespace platform::devstudio
