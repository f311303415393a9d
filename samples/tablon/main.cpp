// Tablon: every native-API call by hand from the board's and the channels' lists, each with its
// remembered parameters, and the call log of every call.

#include <QApplication>
#include <QCoreApplication>

#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"
#include "samples/tablon/TablonWindows.h"
#include "samples/tablon/StoredValues.h"

int main(int argc, char** argv)
{
    if (auto exit = platform::ui::checkCommandLine(argc, argv,
                                                   "Usage: Tablon\n"
                                                   "The menu sample of the native API: the board and channel calls by hand.\n"))
        return *exit;
    platform::ui::Application app(argc, argv);
    app.setTitle(tablon::kProgramTitle);
    platform::ui::QtServices qt;
    auto services = qt.bundle();
    app.setMessages(&qt.messages);
    tablon::StoredValues values(tablon::kProgramTitle);

    // A library or routine that cannot be bound ends the program with its text.
    bool failed = false;
    auto fatal = [&](const std::string& text) {
        if (failed)
            return;
        failed = true;
        services.messages.show(nullptr, text, tablon::kProgramTitle, platform::ui::Icon::Error,
                               platform::ui::Buttons::Ok);
        QCoreApplication::exit(1);
    };
    tablon::MainWindow window(services, values, fatal, tablon::defaultLogFile());
    if (!window.loaded())
        return 1;
    window.show();
    const int code = app.run();
    return failed ? 1 : code;
}
