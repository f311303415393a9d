// devstudio: the editor host of the add-ins: opens the files given, connects the add-ins the
// user's list enables (--enable-add-in adds one there) once the window shows, and disconnects
// them before it closes.

#include <QTimer>

#include <cstring>
#include <string>
#include <vector>

#include "platform/devstudio/AddInList.h"
#include "platform/devstudio/host/HostWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"

namespace {

constexpr const char* kUsage =
    "usage: devstudio [--enable-add-in PROGID] [FILE...]\n"
    "  Edits the files; the add-ins enabled for this user add their commands.";

} // namespace

// The exit code is 2 when --enable-add-in lacks its value or the enabling fails, the command line
// check's own code when that check ends the run, and otherwise what the event loop returned.
int main(int argc, char** argv)
{
    std::vector<std::string> files, enable;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "-?") {
            rest.push_back(argv[i]);
        } else if (argument == "--enable-add-in") {
            // The value is the next argument whatever it looks like, so the option is refused only
            // as the last argument. This returns before any add-in has been enabled.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "devstudio: --enable-add-in needs a ProgID\n%s\n", kUsage);
                return 2;
            }
            enable.push_back(argv[++i]);
        } else if (!argument.empty() && argument.front() == '-') {
            // The next argument goes along only for the listed options, so that "-style fusion
            // a.c" leaves just a.c to be opened as a file. A value that starts with a dash is not
            // taken and gets sorted on its own.
            rest.push_back(argv[i]);
            // A Qt option's value follows it.
            if (i + 1 < argc && argv[i + 1][0] != '-' &&
                (argument == "-platform" || argument == "-style" || argument == "-display" ||
                 argument == "-geometry" || argument == "-qwindowgeometry" || argument == "-stylesheet"))
                rest.push_back(argv[++i]);
        } else {
            files.push_back(argument);
        }
    }
    // The list ends in a null like argv itself, and the count passed on leaves that null out: with
    // file names only, rest holds argv[0] and the null, and the count is 1.
    rest.push_back(nullptr);
    if (const auto exit = platform::ui::checkCommandLine(static_cast<int>(rest.size()) - 1, rest.data(), kUsage))
        return *exit;
    // Enabling waits until the whole command line has been accepted, so a run that ends at the
    // check changes no add-in list. A failure stops at that ProgID; those before it stay enabled.
    for (const std::string& progId : enable) {
        if (!platform::devstudio::enableAddIn(progId, true)) {
            std::fprintf(stderr, "devstudio: cannot enable the add-in '%s'\n", progId.c_str());
            return 2;
        }
    }

    platform::ui::Application application(argc, argv);
    application.setTitle("devstudio");
    platform::ui::QtServices services;
    application.setMessages(&services.messages);

    platform::devstudio::host::HostWindow window(services.bundle());
    for (const std::string& file : files)
        window.openFile(file);
    window.show();
    // The zero timer fires only once run() is processing events, so the add-ins connect after
    // show() has returned.
    QTimer::singleShot(0, &window, [&window] { window.connectAddIns(); });
    const int code = application.run();
    window.disconnectAddIns();
    return code;
}
