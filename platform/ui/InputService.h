#pragma once

// The input box: a prompt, a caption and a proposed text; it gives the text typed, or none when
// the person cancelled. A program's main hands the Qt one (QtServices.h) to its windows in the
// `Services` bundle, the tests a scripted one (platform/ui/testing); a bundle made without one
// answers every box as Cancel. Qt-free, as Services.h.

#include <optional>
#include <string>

#include "platform/base/Export.h"

namespace platform::ui {

class QLPC_EXPORT InputService {
public:
    virtual ~InputService();
    // The box with `prompt` above a line holding `fallback`, under the caption `title`.
    virtual std::optional<std::string> ask(const std::string& prompt, const std::string& title,
                                           const std::string& fallback) = 0;
};

// The input service of a bundle made without one: every box is answered as Cancel, none shown.
QLPC_EXPORT InputService& unansweredInput();

} // namespace platform::ui
