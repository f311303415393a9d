// Tablon's windows in the test process, binding the real native API and detection by name,
// against the driver service with the demo's two boards (KWX 16 ports, KWMR 8; "ATT"), loaded.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>

#include "platform/ui/testing/Harness.h"
#include "samples/tablon/TablonWindows.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"

namespace {

using namespace tablon;
using platform::ui::testing::GuiHarness;

class TablonE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start());
        m_system = std::make_unique<tests::support::KwxSystem>(m_daemon.roots());
        ASSERT_TRUE(m_system->installImages());
        const auto configured = m_system->configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto loaded = m_system->load();
        ASSERT_EQ(loaded.code, 0) << loaded.output;
    }

    QStringList results(MainWindow& window) const
    {
        QStringList lines;
        auto* list = window.boardWindow()->results();
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

    tests::e2e::DaemonHarness m_daemon{"board slot=0 serial=QL000101 kind=kwx\nboard slot=1 serial=QL000202 kind=kwmr\n"};
    std::unique_ptr<tests::support::KwxSystem> m_system;
    GuiHarness m_harness;
    MemoryValues m_values;
};

TEST_F(TablonE2eTest, StartTheBoardsAChannelItsRingAndStopAgain)
{
    std::vector<std::string> fatal;
    MainWindow window(m_harness.services(), m_values, nullptr,
                      [&](const std::string& text) { fatal.push_back(text); },
                      m_daemon.roots().userRoot() + "/Tablon/tablon.log");
    ASSERT_TRUE(window.loaded()) << (fatal.empty() ? "" : fatal[0]);
    window.show();
    EXPECT_EQ(window.findChild<QLabel*>("lblCardType")->text(), "KWX Integration Board");
    EXPECT_EQ(window.findChild<QLabel*>("lblIntegType")->text(), "Lucent 4 Wire Integration");
    EXPECT_EQ(window.findChild<QLabel*>("lblPhoneType")->text(), "Lucent 7434 Phone Set");
    m_harness.screenshot(&window, "start-up");

    m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_sys_reset done for you?");
    window.boardButton()->click();
    ASSERT_NE(window.boardWindow(), nullptr);
    const QStringList reset = results(window);
    ASSERT_GE(reset.size(), 8);
    EXPECT_EQ(reset.mid(0, 8), (QStringList{"---Function start-----------------------------",
                                            "---Function Result: SUCCESS!!!",
                                            "---Function Call = RetVal = ql_sys_reset(QL_POLL, FileDesc, TotalChans)",
                                            "---   Retval     = [ 101] - QL_OK", "---   FileDesc   = [ 0]",
                                            "---   TotalChans = [ 24]", "---",
                                            "---Function end-------------------------------"}));
    EXPECT_EQ(window.channelCount()->text(), "24");
    EXPECT_EQ(window.channelList()->count(), 24);
    m_harness.screenshot(window.boardWindow(), "boards");

    window.pickChannel(1);
    m_harness.messages.expect("Question", platform::ui::Answer::Yes, "Do you want a ql_init_chan done for you on chan# 2?");
    window.channelButton()->click();
    ASSERT_NE(window.channelWindow(2), nullptr);
    EXPECT_TRUE(results(window).contains("002   Retval     = [ 101] - QL_OK"));

    // The detection mask with the ring passed, then the ring and the event.
    window.channels()->CallChanApi("ql_set_detect_mask", 2);
    ParameterDialog* mask = window.dialog("ql_set_detect_mask");
    ASSERT_NE(mask, nullptr);
    mask->findChild<QCheckBox*>("QL_ENBL_RING")->click();
    m_harness.screenshot(mask, "detect-mask");
    mask->pressOk();
    EXPECT_TRUE(results(window).contains("002   DetectionMask = [1] -  1"));
    ASSERT_EQ(m_daemon.qlpcsim({"ring", "0", "1", "--from", "5551234"}), 0);
    window.channels()->CallChanApi("ql_get_event", 2);
    ASSERT_NE(window.dialog("ql_get_event"), nullptr);
    window.dialog("ql_get_event")->pressOk();
    EXPECT_TRUE(results(window).contains("002   EventCode  = [ 28] - QL_RING_DETECTED")) << results(window).join("\n").toStdString();

    // Stop is refused while the channel runs; then the channel and the boards stop.
    m_harness.messages.expect("Tablon", platform::ui::Answer::Ok,
                              "You can not close the board untill all channles are closed!");
    window.boardButton()->click();
    window.channelButton()->click();
    window.boardButton()->click();
    EXPECT_EQ(window.boardButton()->text(), "Start");
    EXPECT_EQ(window.channelCount()->text(), "0");
    EXPECT_TRUE(fatal.empty());
}

} // namespace
