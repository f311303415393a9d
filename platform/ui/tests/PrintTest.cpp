// Reports drawn on the printer canvas to a PDF file and on the recording canvas, the error box
// of a canvas that cannot begin, and the font dialog's size clamp.

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFontDialog>
#include <QPrinterInfo>

#include <sstream>

#include "platform/ui/QtServices.h"
#include "platform/ui/testing/Harness.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::ui::tests {
namespace {

using platform::ui::testing::GuiHarness;
using platform::ui::testing::RecordingCanvas;
using platform::ui::testing::WindowDriver;

// A report as the programs draw theirs: a header at the top of each page, then body lines
// until the page is full. Gives each page's texts in drawing order.
std::vector<std::vector<std::string>> drawReport(ReportCanvas& canvas, int bodyLines)
{
    // The font comes before the measurement, because lineHeight and with it the page breaks depend
    // on it.
    canvas.setFont({"DejaVu Sans", 10});
    std::vector<std::vector<std::string>> pages;
    const int line = canvas.lineHeight("Line");
    int y = 0;
    // Starts a page in the list as well as on the canvas. The number is taken before the push, so
    // an empty list gives page 1; y then leaves one blank line under the header.
    auto header = [&] {
        const std::string text = "Configuration Report Page " + std::to_string(pages.size() + 1);
        pages.push_back({text});
        canvas.drawText(0, 0, text);
        y = 2 * line;
    };
    // The first page has no newPage call. It must have its header before the loop, which appends
    // to pages.back().
    header();
    for (int i = 1; i <= bodyLines; ++i) {
        // A line has to fit whole. With a page height of 100 and a line of 10, lines go at 20 to
        // 90, and the ninth, which would end at 110, opens a new page.
        if (y + line > canvas.pageHeight()) {
            canvas.newPage();
            header();
        }
        const std::string text = "Board line " + std::to_string(i);
        canvas.drawText(line, y, text);
        pages.back().push_back(text);
        y += line;
    }
    EXPECT_TRUE(canvas.end());
    return pages;
}

// Must count as drawReport does: two lines are taken by the header, so a height of 100 and a line
// of 10 give 8. The canvas needs the report's font set before the call.
int linesPerPage(ReportCanvas& canvas)
{
    const int line = canvas.lineHeight("Line");
    return (canvas.pageHeight() - 2 * line) / line;
}

// pdftotext -layout: the non-empty lines of each page, trimmed.
std::vector<std::vector<std::string>> pdfPages(const std::string& pdf)
{
    const auto text = ::tests::support::run("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    EXPECT_EQ(text.code, 0) << text.output;
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    for (char c : text.output) {
        // A form feed closes the current line as well as the page, so text without a newline
        // before the page end is kept.
        if (c == '\f' || c == '\n') {
            const auto first = line.find_first_not_of(' ');
            // Blank lines are dropped, as drawReport does not list the gap below its header. The
            // indent that -layout gives the body lines is trimmed for the same reason.
            if (first != std::string::npos)
                pages.back().push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
            line.clear();
            if (c == '\f')
                pages.emplace_back();
            continue;
        }
        line += c;
    }
    // pdftotext ends the last page with a form feed too, which leaves an empty entry at the end.
    // Empty pages in the middle stay, so they would still show up as a mismatch.
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

TEST(PrintTest, AThreePageReportReachesThePdfWithEveryHeaderAndLineInOrder)
{
    ::tests::support::TempRoots roots;
    GuiHarness harness;
    QtPrint print(harness.messages);
    PrintChoice choice;
    choice.from = 1;
    choice.to = 3;
    choice.outputFile = roots.base() + "/report.pdf";
    auto canvas = print.begin(nullptr, choice, "Configuration Report");
    ASSERT_NE(canvas, nullptr);
    // linesPerPage measures with the current font, so this has to be the one drawReport sets.
    canvas->setFont({"DejaVu Sans", 10});
    const int perPage = linesPerPage(*canvas);
    // More than 10 lines a page means that the 5 extra lines below cannot fill the third page.
    // With 50 a page, 105 body lines split into 50, 50 and 5.
    ASSERT_GT(perPage, 10);
    // The page measures are kept in variables because the canvas is released before the recording
    // canvas is built from them.
    const int pageWidth = canvas->pageWidth();
    const int pageHeight = canvas->pageHeight();
    const int line = canvas->lineHeight("Line");
    const auto drawn = drawReport(*canvas, 2 * perPage + 5);
    // Releases the canvas before the outside tools open its file.
    canvas.reset();
    ASSERT_EQ(drawn.size(), 3u);

    const auto info = ::tests::support::run("/usr/bin/pdfinfo", {choice.outputFile});
    const auto pagesAt = info.output.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info.output;
    // 6 is the length of "Pages:"; stoi skips the spaces that follow it.
    EXPECT_EQ(std::stoi(info.output.substr(pagesAt + 6)), 3) << info.output;
    const auto pages = pdfPages(choice.outputFile);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_EQ(pages[p].front(), "Configuration Report Page " + std::to_string(p + 1)); // not clipped
        // Compares the text read back from the PDF with the list drawReport kept, so a lost,
        // repeated or reordered line fails.
        EXPECT_EQ(pages[p], drawn[p]);
    }

    // The recording canvas with the same page and line gives the same pages and positions.
    RecordingCanvas recording(pageWidth, pageHeight, line);
    EXPECT_EQ(drawReport(recording, 2 * perPage + 5), drawn);
    ASSERT_EQ(recording.pages().size(), 3u);
    EXPECT_EQ(recording.pages()[2][0], (platform::ui::testing::DrawnText{0, 0, "Configuration Report Page 3"}));
    // Entry 0 is the header, so entry 1 is the first body line: indented by one line height and
    // placed two line heights down.
    EXPECT_EQ(recording.pages()[0][1], (platform::ui::testing::DrawnText{line, 2 * line, "Board line 1"}));
    EXPECT_TRUE(recording.ended());
}

TEST(PrintTest, ACanvasThatCannotBeginShowsTheReason)
{
    GuiHarness harness;
    setApplicationTitle("KWX/KWMR Configuration");
    QtPrint print(harness.messages);
    PrintChoice choice;
    choice.outputFile = "/nonexistent-folder/report.pdf";
    // The expected box is set before begin, because begin is the call that shows it. The null
    // canvas then tells the caller that there is nothing to draw on.
    harness.messages.expect("KWX/KWMR Configuration", Answer::Ok, "Cannot write the file /nonexistent-folder/report.pdf.");
    EXPECT_EQ(print.begin(nullptr, choice, "Configuration Report"), nullptr);
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    EXPECT_EQ(harness.messages.shown()[0].icon, Icon::Error);
    setApplicationTitle("");
}

TEST(PrintTest, ThePrintDialogGivesItsRangeAndWithoutAPrinterAPdfFile)
{
    GuiHarness harness;
    QtPrint print(harness.messages);
    // The handler must be in place before choose, which does not return until the modal dialog is
    // closed.
    harness.onNextModal("Print", [](WindowDriver& w) { qobject_cast<QDialog*>(w.window())->accept(); });
    const auto choice = print.choose(nullptr, {1, 3}, "Configuration Report");
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->from, 1);
    EXPECT_EQ(choice->to, 3);
    EXPECT_GE(choice->copies, 1);
    // The default file name can be checked just on a machine with no printers; elsewhere the
    // choice depends on what is installed.
    if (QPrinterInfo::availablePrinters().isEmpty())
        EXPECT_EQ(choice->outputFile, QDir::home().filePath("Configuration Report.pdf").toStdString());

    // A rejected dialog gives no choice at all, rather than the default range.
    harness.onNextModal("Print", [](WindowDriver& w) { qobject_cast<QDialog*>(w.window())->reject(); });
    EXPECT_FALSE(print.choose(nullptr, {1, 3}, "Configuration Report").has_value());
}

TEST(PrintTest, TheFontDialogsSizeIsClampedToTheRange)
{
    GuiHarness harness;
    QtPrint print(harness.messages);
    // 72 lies above the range 8 to 20 and comes back as 20, 4 lies below it and comes back as 8,
    // and 12 passes unchanged.
    for (const auto& [chosen, expected] : {std::pair{72, 20}, std::pair{4, 8}, std::pair{12, 12}}) {
        SCOPED_TRACE(chosen);
        // The init capture makes a copy, since chosen is a structured binding, which C++17 lambdas
        // cannot capture by its plain name.
        harness.onNextModal("Select Font", [chosen = chosen](WindowDriver& w) {
            auto* dialog = qobject_cast<QFontDialog*>(w.window());
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), chosen));
            dialog->accept();
        });
        const auto font = print.chooseFont(nullptr, {"DejaVu Sans", 10}, 8, 20);
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->points, expected);
        EXPECT_EQ(font->family, "DejaVu Sans");
    }
}

} // namespace
} // namespace platform::ui::tests
