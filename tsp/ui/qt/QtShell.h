#pragma once

// The window shell of the library in its host: the host's QApplication, or one made for it (see
// platform::ui::Application::ensureForLibrary), the Qt message boxes, and the sheet and dialogs
// as platform/ui's PropertySheet and TemplateDialog, each application-modal, without owner,
// with its own modal loop.

#include <memory>

#include "tsp/ui/sheet/Shell.h"

namespace platform::ui {
class QtMessages;
}

namespace tsp::ui {

class QtShell : public Shell {
public:
    QtShell();
    ~QtShell() override;

    std::optional<std::string> prepare() override;
    platform::ui::MessageService& messages() override;
    int runSheet(SheetSpec& sheet) override;
    int runDialog(const platform::ui::DialogTemplate& dialog, platform::ui::PageLogic& logic) override;

    // The process's Qt shell (made on first use; it makes nothing of Qt itself).
    static QtShell* instance();
    // Boxes through another service (a test's); null: the Qt boxes again.
    void setMessages(platform::ui::MessageService* messages) { m_override = messages; }

private:
    std::unique_ptr<platform::ui::QtMessages> m_messages;
    platform::ui::MessageService* m_override = nullptr;
};

} // namespace tsp::ui
