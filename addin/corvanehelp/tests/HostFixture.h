#pragma once

// The built add-in registered by regsvr in a test's system root, its master help in the install
// folder that "CORVANEDIR" names, and a source file to edit: what the host tests start from.

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QToolBar>

#include <gtest/gtest.h>

#include "addin/corvanehelp/HelpFiles.h"
#include "addin/corvanehelp/Ids.h"
#include "platform/devstudio/AddInList.h"
#include "platform/devstudio/host/HostWindow.h"
#include "platform/registry/Key.h"
#include "platform/ui/com/Object.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace corvanehelp::testing {

namespace fs = std::filesystem;
namespace support = ::tests::support;
using platform::devstudio::host::HostWindow;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

inline const std::string kSource = "int main(void)\n"
                                   "{\n"
                                   "  x = ql_dial(3, \"4001\");\n"
                                   "  ql_sys_reset(80, 0, &n);\n"
                                   "  foo();\n"
                                   "}\n";

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto done = support::run(support::program("regsvr"), {support::libraryPath("libCorvaneHelp.so")},
                                       {roots.environment()});
        ASSERT_EQ(done.code, 0) << done.output;
        helpFolder = roots.installRoot() + kHelpSubfolder;
        fs::create_directories(helpFolder);
        for (const char* name : {kCompiledHelp, kHtmlHelp})
            fs::copy_file(std::string(QLPC_MASTER_HELP_DIR) + "/" + name, helpFolder + name);
        setCorvaneDir(roots.installRoot());
        source = roots.base() + "/a.c";
        std::ofstream(source) << kSource;
        ASSERT_TRUE(platform::devstudio::enableAddIn(ids::kProgId, true));
    }

    void setCorvaneDir(const std::optional<std::string>& folder)
    {
        using namespace platform::registry;
        auto key = Key::create(Hive::LocalMachine, kConfigurationKey, Access::All);
        ASSERT_TRUE(key);
        if (folder)
            ASSERT_TRUE(key->setString(kCorvaneDirValue, *folder));
        else
            (void)key->deleteValue(kCorvaneDirValue);
    }

    // A host started as the program starts: the file open, the window shown, the add-ins
    // connected.
    std::unique_ptr<HostWindow> startHost()
    {
        auto host = std::make_unique<HostWindow>(harness.services());
        EXPECT_TRUE(host->openFile(source));
        host->show();
        host->activateWindow();
        host->connectAddIns();
        return host;
    }

    static QPlainTextEdit* editorOf(HostWindow& host) { return host.currentEditor(); }

    // Puts the caret at the `offset`-th character of the first `word` in the editor.
    static void caretAt(HostWindow& host, const std::string& word, int offset)
    {
        QPlainTextEdit* editor = editorOf(host);
        const int at = editor->toPlainText().indexOf(QString::fromStdString(word));
        ASSERT_GE(at, 0);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(at + offset);
        editor->setTextCursor(cursor);
    }

    static void pressF1(HostWindow& host)
    {
        WindowDriver(&host).key(editorOf(host), Qt::Key_F1);
    }

    // The visible viewer window, or null.
    static QWidget* viewerWindow()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("Main") && top->isVisible())
                return top;
        return nullptr;
    }
    static QString viewerText()
    {
        QWidget* window = viewerWindow();
        auto* browser = window ? window->findChild<QTextBrowser*>(QStringLiteral("browser")) : nullptr;
        return browser ? browser->toPlainText() : QString();
    }

    static int toolBarButtons(HostWindow& host, const QString& name)
    {
        int n = 0;
        for (QAction* action : host.addInToolBar()->actions())
            n += action->objectName() == name ? 1 : 0;
        return n;
    }
    static int editorBindings(HostWindow& host)
    {
        int n = 0;
        for (QAction* action : editorOf(host)->actions())
            n += action->shortcut() == QKeySequence(Qt::Key_F1) ? 1 : 0;
        return n;
    }

    static platform::ui::com::HResult canUnloadNow()
    {
        void* handle = ::dlopen(support::libraryPath("libCorvaneHelp.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return platform::ui::com::kOk; // never loaded
        auto* function = reinterpret_cast<platform::ui::com::CanUnloadNowFunction*>(::dlsym(handle, "DllCanUnloadNow"));
        const platform::ui::com::HResult result = function ? function() : platform::ui::com::kFail;
        ::dlclose(handle);
        return result;
    }

    support::TempRoots roots;
    GuiHarness harness;
    std::string helpFolder;
    std::string source;
};

} // namespace corvanehelp::testing
