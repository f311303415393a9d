// The main-dialog shell's window menu, F1 on a form, the ticker and the text grid.

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "SampleWindows.h"
#include "platform/ui/AboutBox.h"
#include "platform/ui/testing/Harness.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

class ShellSample : public DialogShell {
public:
    ShellSample() : DialogShell(QStringLiteral("Kelmor"))
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(addButton(kCancel, QStringLiteral("Close")));
        addSystemMenuEntry(0x10, QStringLiteral("&About Kelmor..."));
        addSystemMenuEntry(0x23, QStringLiteral("&Other"));
    }
    void systemCommand(int commandId) override { commands.push_back(commandId & kCommandMask); }
    std::vector<int> commands;
};

TEST(ShellTest, TheWindowMenuGivesEachEntrysCommand)
{
    GuiHarness harness;
    ShellSample shell;
    shell.show();
    WindowDriver d(&shell);
    ASSERT_NE(shell.systemMenu(), nullptr);
    EXPECT_TRUE(d.trigger("/&About Kelmor..."));
    EXPECT_TRUE(d.trigger("/&Other"));
    EXPECT_EQ(shell.commands, (std::vector<int>{0x10, 0x20}));
}

TEST(ShellTest, F1TickersAndGridsWork)
{
    GuiHarness harness;
    SampleForm form(harness.services());
    int help = 0;
    form.setHelpHandler([&] { ++help; });
    form.show();
    WindowDriver d(&form);
    d.key("Name", Qt::Key_F1);
    EXPECT_EQ(help, 1);

    int ticks = 0;
    Ticker ticker([&] { ++ticks; });
    ticker.setInterval(1000);
    EXPECT_FALSE(ticker.enabled());
    ticker.fireForTest();
    ticker.setEnabled(true);
    EXPECT_TRUE(ticker.enabled());
    EXPECT_EQ(ticker.interval(), 1000);
    EXPECT_EQ(ticks, 1);

    TextGrid grid(2, 3);
    grid.setObjectName(QStringLiteral("Trace"));
    grid.setCellText(1, 2, QStringLiteral("ON"));
    int doubleClicked = -1;
    QObject::connect(&grid, &QTableWidget::cellDoubleClicked, [&](int row, int) { doubleClicked = row; });
    grid.show();
    WindowDriver g(&grid);
    EXPECT_EQ(g.rows("Trace")[1], (QStringList{"", "", "ON"}));
    g.doubleClickRow("Trace", 1);
    EXPECT_EQ(doubleClicked, 1);
}

TEST(ShellTest, TheTextGridsKeysAndRefill)
{
    GuiHarness harness;
    TextGrid grid(3, 2);
    grid.setObjectName(QStringLiteral("Masks"));
    for (int row = 0; row < 3; ++row)
        grid.setCellText(row, 0, QString::number(row));
    std::vector<std::pair<int, int>> pressed;
    QObject::connect(&grid, &TextGrid::selectKeyPressed, [&](int row, int column) { pressed.emplace_back(row, column); });
    grid.show();
    WindowDriver g(&grid);
    g.doubleClickCell("Masks", 1, 0);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_EQ(grid.currentColumn(), 0);
    // Typing neither edits nor searches ("2" is row 2's text); "S" is the owner's, with the current cell.
    g.key("Masks", Qt::Key_2);
    g.key("Masks", Qt::Key_S);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_EQ(pressed, (std::vector<std::pair<int, int>>{{1, 0}}));
    g.key("Masks", Qt::Key_Right);
    EXPECT_EQ(g.rows("Masks")[1][0], "1");
    // Arrows stop at the edges.
    g.key("Masks", Qt::Key_Down);
    g.key("Masks", Qt::Key_Down);
    g.key("Masks", Qt::Key_Down);
    EXPECT_EQ(grid.currentRow(), 2);
    // A refill with more rows keeps the current cell and sets every text.
    grid.refill({{"a", "*"}, {"b", " "}, {"c", "*"}, {"d", " "}});
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 1);
    EXPECT_EQ(g.rows("Masks")[3], (QStringList{"d", " "}));
    g.selectCells("Masks", {{0, 1}, {3, 0}});
    EXPECT_EQ(g.selectedCells("Masks"), (std::vector<std::pair<int, int>>{{0, 1}, {3, 0}}));
}

} // namespace
} // namespace platform::ui::tests
