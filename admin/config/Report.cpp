#include "admin/config/Report.h"

#include <algorithm>

#include "admin/config/ConfigManager.h"
#include "platform/base/Format.h"

namespace admin::config {

using platform::base::formatText;
namespace ui = platform::ui;

namespace {

const char* yesNo(bool on) { return on ? "Yes" : "No"; }

// A device as the report names it: its index and its serial number in decimal.
std::string boardId(int index, uint32_t serial)
{
    // The serial is unsigned: one from 2^31 up is not a negative number.
    return formatText("%d-%08u", index, serial);
}

} // namespace

std::vector<std::string> reportLines(const ConfigManager& manager)
{
    std::vector<std::string> lines;
    lines.push_back("System Configuration Information:");
    lines.push_back(formatText("    Abort Load On Error:   %s", yesNo(manager.abortLoadOnError())));
    lines.push_back(formatText("    Auto Master Select:   %s", yesNo(manager.autoMasterSelect())));
    lines.push_back(formatText("    Bus Speed:         %s", busSpeedItems().at(manager.busSpeed()).c_str()));
    lines.push_back(formatText("    Bus Type:          %s", busTypeItems().at(
                                                                  static_cast<size_t>(manager.busTypeItem())).c_str()));
    lines.push_back(formatText("    PCM Translation:   %s", manager.pcmTranslation() ? "On" : "Off"));
    // Only a listed board can be the reference master, whatever the store holds.
    const int32_t reference = manager.referenceMaster();
    if (reference < 0)
        lines.push_back("    Reference Master:  None");
    else
        lines.push_back("    Reference Master:  " + boardId(reference, manager.device(reference).serial));
    lines.push_back(" ");
    for (int index = 0; index < manager.deviceCount(); ++index) {
        const DeviceEntry& entry = manager.device(index);
        lines.push_back("Board " + boardId(index, entry.serial) + " Configuration Information");
        lines.push_back(formatText("    Master/Slave Selection:    %s", timingName(entry.timing)));
        lines.push_back(formatText("    Bus Termination:           %s", entry.termination == 1 ? "On" : "Off"));
        for (uint32_t port = 0; port < std::min(entry.ports, kMaxPorts); ++port) {
            if (entry.map[port] == 0)
                lines.push_back(formatText("    Port %2u Mapping Channel:   None", port + 1));
            else
                lines.push_back(formatText("    Port %2u Mapping Channel:   %u", port + 1, entry.map[port]));
        }
        lines.push_back(" ");
    }
    return lines;
}

int ReportLayout::linesPerPage(int lineStep, int pageHeight)
{
    if (lineStep <= kSmallLineHeight)
        return kSmallLinesPerPage;
    // At least one line a page, however large the font on however small a page.
    return std::max(pageHeight / lineStep - kReservedLines, 1);
}

void ReportLayout::layOut(const std::vector<std::string>& lines, int linesPerPage)
{
    m_linesPerPage = std::max(linesPerPage, 1);
    m_pages.clear();
    for (const std::string& line : lines) {
        if (m_pages.empty() || static_cast<int>(m_pages.back().size()) >= m_linesPerPage)
            m_pages.emplace_back();
        m_pages.back().push_back(line);
    }
}

void ReportLayout::printPage(ui::ReportCanvas& canvas, int index, int lineStep) const
{
    canvas.drawText(kLeft, 0, formatText(kHeader, index + 1));
    const auto& lines = page(index);
    for (size_t k = 0; k < lines.size(); ++k)
        canvas.drawText(kLeft, lineStep * static_cast<int>(k + 2), lines[k]);
}

ConfigReport::ConfigReport(const ConfigManager& manager, ui::PrintService& print, Measure measure)
    : m_manager(manager), m_print(print), m_measure(std::move(measure))
{
}

void ConfigReport::chooseFont(ui::Owner owner)
{
    if (auto chosen = m_print.chooseFont(owner, m_font, kMinPoints, kMaxPoints))
        m_font = *chosen;
}

void ConfigReport::setup(ui::Owner owner)
{
    (void)m_print.setup(owner);
}

void ConfigReport::print(ui::Owner owner)
{
    const std::vector<std::string> lines = reportLines(m_manager);
    const ReportMetrics metrics = m_measure ? m_measure(m_font) : ReportMetrics{};
    ReportLayout layout;
    layout.layOut(lines, ReportLayout::linesPerPage(metrics.lineStep, metrics.pageHeight));
    auto choice = m_print.choose(owner, {1, layout.pageCount()}, kDocumentTitle);
    if (!choice)
        return;
    const int copies = std::max(choice->copies, 1);
    const bool collate = choice->collate;
    ui::PrintChoice job = *choice;
    job.copies = 1; // the copies are drawn here
    auto canvas = m_print.begin(owner, job, kDocumentTitle);
    if (!canvas)
        return; // the print service has said why
    canvas->setFont(m_font);
    const int lineStep = canvas->lineHeight(ReportLayout::kSizerText) + ReportLayout::kLineSpacing;
    // The dialog may have chosen another printer or paper than the one measured.
    const int perPage = ReportLayout::linesPerPage(lineStep, canvas->pageHeight());
    if (perPage != layout.linesPerPage())
        layout.layOut(lines, perPage);
    const int count = layout.pageCount();
    const int first = std::clamp(choice->from, 1, std::max(count, 1));
    const int last = std::clamp(choice->to, first, std::max(count, 1));

    const int outer = collate ? copies : 1;
    const int inner = collate ? 1 : copies;
    bool firstPage = true;
    for (int round = 0; round < outer; ++round)
        for (int page = first; page <= last; ++page)
            for (int copy = 0; copy < inner; ++copy) {
                if (page > count || layout.page(page - 1).empty())
                    continue;
                if (!firstPage)
                    canvas->newPage();
                firstPage = false;
                layout.printPage(*canvas, page - 1, lineStep);
            }
    (void)canvas->end();
}

} // namespace admin::config
