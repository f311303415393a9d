// The event viewer's window offscreen over a temporary log: the entries newest first with
// their types and identifiers, the selected entry's description (the service manager's
// catalogue as the load host installs it), Refresh, and a log that cannot be read.

#include "platform/eventlog/eventvwr/EventViewer.h"

#include "platform/eventlog/EventSource.h"
#include "platform/service/loadhost/LoadHost.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/TempRoots.h"

#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

namespace platform::eventlog {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

class EventViewerWindowTest : public ::testing::Test {
protected:
    tests::support::TempRoots roots;
    GuiHarness harness;
};

TEST_F(EventViewerWindowTest, TheLoadersEntriesAndTheServiceManagersNewestFirst)
{
    auto loader = EventSource::open("qlpcload");
    ASSERT_TRUE(loader.ok());
    ASSERT_TRUE(loader->report({EventType::Information, 0, 4096, {"QLPCLOAD Success - Number channels: 16."}, {}}).ok());
    ASSERT_TRUE(loader->report({EventType::Error, 0, 4113, {"QL000101", "4"}, {}}).ok());
    ASSERT_TRUE(loader->report({EventType::Warning, 0, 4097, {"QLPCLOAD aborted."}, {}}).ok());
    platform::service::loadhost::installManagerCatalogue();
    auto manager = EventSource::open(platform::service::loadhost::kManagerSource);
    ASSERT_TRUE(manager.ok());
    ASSERT_TRUE(manager->report({EventType::Error, 0, platform::service::loadhost::kServiceEndedWithError,
                                 {"qlpcload", "1"}, {}})
                    .ok());

    EventViewer viewer(harness.messages);
    viewer.show();
    WindowDriver d(&viewer);
    EXPECT_EQ(viewer.windowTitle(), "Event Viewer");
    auto* list = d.find<QTreeWidget>("Events");
    ASSERT_NE(list, nullptr);
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"Type", "Date", "Time", "Source", "Event"}));

    const auto rows = d.rows("Events");
    ASSERT_EQ(rows.size(), 4u);
    struct Row {
        QString type, source, event;
    };
    const Row expected[] = {{"Error", "Service Control Manager", "7024"},
                            {"Warning", "qlpcload", "4097"},
                            {"Error", "qlpcload", "4113"},
                            {"Information", "qlpcload", "4096"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i][0], expected[i].type) << i;
        EXPECT_EQ(rows[i][3], expected[i].source) << i;
        EXPECT_EQ(rows[i][4], expected[i].event) << i;
        EXPECT_EQ(rows[i][1].size(), 10) << "a date: " << rows[i][1].toStdString();
        EXPECT_EQ(rows[i][2].size(), 8) << "a time: " << rows[i][2].toStdString();
        EXPECT_FALSE(list->topLevelItem(static_cast<int>(i))->icon(0).isNull()) << i;
    }

    EXPECT_EQ(d.text("Description"), "");
    d.doubleClickRow("Events", 0);
    EXPECT_EQ(d.text("Description"), "The qlpcload service terminated with service-specific error 1.");
    EXPECT_TRUE(d.find<QPlainTextEdit>("Description")->isReadOnly());
    harness.screenshot(&viewer, "7024");

    // Refresh reads the entries written since, keeping the selected one.
    ASSERT_TRUE(loader->report({EventType::Information, 0, 4096, {"again"}, {}}).ok());
    ASSERT_TRUE(d.trigger("&View/&Refresh"));
    ASSERT_EQ(d.rows("Events").size(), 5u);
    EXPECT_EQ(list->currentItem()->text(4), "7024");
    EXPECT_EQ(d.text("Description"), "The qlpcload service terminated with service-specific error 1.");
    d.key("Events", Qt::Key_F5);
    EXPECT_EQ(d.rows("Events").size(), 5u);
    harness.messages.verify();
}

TEST_F(EventViewerWindowTest, AnUnreadableLogIsToldAndTheTableStaysEmpty)
{
    const std::string path = roots.sysRoot() + "/eventlog.db";
    std::ofstream(path) << std::string(2048, 'z');
    harness.messages.expect("Event Viewer", ui::Answer::Ok);
    EventViewer viewer(harness.messages, path);
    viewer.show();
    EXPECT_EQ(viewer.rowCount(), 0);
    const auto shown = harness.messages.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind("Cannot read the event log " + path + ": ", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].icon, ui::Icon::Error);
}

} // namespace
} // namespace platform::eventlog
