// The main of every GUI test program: the common test main's root rules, then one offscreen
// QApplication with the settings screenshots and metrics depend on (the Fusion style, DejaVu
// Sans 9 pt, 96 dpi) and a private XDG_RUNTIME_DIR.

#include <gtest/gtest.h>

#include <QFont>
#include <QStyleFactory>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/Application.h"

int main(int argc, char** argv)
{
    for (const char* name : {"QLPC_SYSROOT", "QLPC_RUNDIR", "QLPC_USERROOT", "QLPCPATH"})
        setenv(name, QLPC_UNSET_ROOT, 1);
    setenv("QLPC_BUILD_BIN", QLPC_BUILD_BIN, 0);
    setenv("QLPC_BUILD_LIB", QLPC_BUILD_LIB, 0);
    setenv("QLPC_SOURCE_DIR", QLPC_SOURCE_DIR, 0);
    setenv("QLPC_SCREENSHOTS", QLPC_SCREENSHOT_DIR, 0);
    unsetenv("QLPC_DEBUG_CHANNEL");
    unsetenv("QLPC_UI_RECORD");
    unsetenv("QLPC_UI_SCRIPT");

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    char runtime[] = "/tmp/qlpc-xdg-XXXXXX";
    const bool madeRuntime = mkdtemp(runtime) != nullptr;
    if (madeRuntime)
        setenv("XDG_RUNTIME_DIR", runtime, 1);

    int result = 0;
    {
        platform::ui::Application app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (madeRuntime) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
    return result;
}
