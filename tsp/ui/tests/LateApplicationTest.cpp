// A plain test program (no GUI main, no QApplication) calling TUISPI_lineConfigDialog twice:
// the library makes one QApplication, on the calling thread, and the program's locale stays;
// the harness attaches to it when it is made.

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <clocale>

#include "platform/ui/testing/Harness.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/qt/QtShell.h"
#include "tsp/ui/tests/Fixture.h"

namespace tsp::ui::testing {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

class LateApplicationTest : public UiTest {};

TEST_F(LateApplicationTest, TheLibraryMakesOneApplicationOnItsCallersThread)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const std::vector<uint8_t> record = golden(1, 1);
    installProvider(24, &record);
    answerProviderId(2, 2, 24);
    Library::instance().setShell(QtShell::instance());
    // Qt's constructor would take this locale from the environment; the program keeps its own.
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string locale = std::setlocale(LC_ALL, nullptr);

    static std::unique_ptr<GuiHarness> harness;
    platform::ui::testing::attachWhenCreated([] {
        harness = std::make_unique<GuiHarness>();
        harness->onNextModal("Port 3 KWX Configuration", [](WindowDriver& d) {
            EXPECT_EQ(d.tabs(), (QStringList{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
            d.click(2);
        });
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/line"), 0);
    QCoreApplication* made = QCoreApplication::instance();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(qobject_cast<QApplication*>(made), nullptr);
    EXPECT_EQ(made->thread(), QThread::currentThread());
    ASSERT_NE(harness, nullptr);
    EXPECT_EQ(harness->pendingModals(), 0u);

    harness->onNextModal("Port 3 KWX Configuration", [](WindowDriver& d) {
        d.clear(1015);
        d.type(1015, "4005");
        d.click(1);
    });
    EXPECT_EQ(TUISPI_lineConfigDialog(Relay::callback, 5, nullptr, u"tapi/line"), 0);
    EXPECT_TRUE(harness->waitForModals());
    EXPECT_EQ(QCoreApplication::instance(), made);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
    EXPECT_EQ(textOf(stored(3), 64, 10), u"4005");
    harness.reset();
}

} // namespace
} // namespace tsp::ui::testing
