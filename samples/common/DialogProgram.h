#pragma once

// The shell the dialog programs share (Sondrel, Ondara, Brovic, Fennart, Korvath): the program
// starts, runs its main dialog modally and ends with 0 when the dialog closes; the dialog's
// window menu holds the about entry (command 16), which opens the about box with the program's
// icon, its version line and the maker's rights notice.
//
//   int main(int argc, char** argv)
//   {
//       return samples::runDialogProgram(argc, argv, kShell, [](platform::ui::Services services) {
//           return std::make_unique<SondrelDialog>(services);
//       });
//   }

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AboutBox.h"
#include "platform/ui/Services.h"

class QDialog;

namespace samples {

// The window-menu command of the about box; commands compare after DialogShell::kCommandMask.
inline constexpr int kAboutCommand = 0x10;
inline constexpr const char* kRightsNotice = "Copyright (C) Tessaro Labs, Inc.";

struct ShellSettings {
    std::string usage;         // what --help prints
    std::string title;         // the application title: the caption of the program's boxes
    std::string aboutEntry;    // the window menu's entry ("&About Sondrel..."); empty: no entry, no box
    std::string aboutCaption;  // "About KWX/KWMR Sondrel"
    std::string versionLine;   // "Sondrel Version 1.1.1"
    std::string programIcon = ":/icon/128";
    std::string aboutIcon = ":/icon/128";
};

// A main dialog of the shell: the program icon as the window's icon, the about entry when the
// settings name one.
class SampleDialog : public platform::ui::DialogShell {
    Q_OBJECT
public:
    SampleDialog(const QString& caption, ShellSettings settings, QWidget* parent = nullptr);

    const ShellSettings& shellSettings() const { return m_settings; }

    // The about box for a command whose identifier masked with 0xFFF0 is 16; others are not the
    // shell's.
    void systemCommand(int commandId) override;
    // Runs the about box modally.
    void showAbout();

private:
    ShellSettings m_settings;
};

using DialogFactory = std::function<std::unique_ptr<QDialog>(platform::ui::Services services)>;

// The program's start: the command line (--help), the application with its title, the Qt
// services, the main dialog made by `makeDialog` and run modally; `afterClose` (when given) runs
// once it has closed, with the dialog still alive. 0, or the command line's exit code; 1 when an
// exception ended the run (it has been shown).
int runDialogProgram(int argc, char** argv, const ShellSettings& settings, const DialogFactory& makeDialog,
                     const std::function<void(QDialog&)>& afterClose = {});

} // namespace samples
