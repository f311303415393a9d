#pragma once

// The configuration report: the system's and every device's settings as plain text lines, laid
// out into as many pages as they need, and printed through the platform's print services with
// a header on every page.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Services.h"

namespace admin::config {

class ConfigManager;

// The report's lines, from the window's values.
std::vector<std::string> reportLines(const ConfigManager& manager);

class ReportLayout {
public:
    static constexpr const char* kSizerText = "Text Sizer";
    static constexpr int kLineSpacing = 10;
    static constexpr int kSmallLineHeight = 15;
    static constexpr int kSmallLinesPerPage = 60;
    static constexpr int kReservedLines = 3;
    static constexpr int kLeft = 20;
    static constexpr const char* kHeader = "KWX Configuration -- Page %d";

    // Lines per page for a line step H (the sizer text's height + 10) on a page this high.
    static int linesPerPage(int lineStep, int pageHeight);

    // Fills pages of `linesPerPage` lines each; the last may hold fewer.
    void layOut(const std::vector<std::string>& lines, int linesPerPage);
    // The pages that hold lines.
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    const std::vector<std::string>& page(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    int linesPerPage() const { return m_linesPerPage; }

    // Draws one page (from 0) on the canvas's current page: the header at the top, line k at
    // H x (k + 2).
    void printPage(platform::ui::ReportCanvas& canvas, int index, int lineStep) const;

private:
    std::vector<std::vector<std::string>> m_pages;
    int m_linesPerPage = 0;
};

// The printer's measure of the print font before the print dialog: the line step H and the
// page height, in printer pixels.
struct ReportMetrics {
    int lineStep = 0;
    int pageHeight = 0;
};

class ConfigReport {
public:
    static constexpr const char* kDocumentTitle = "KWX Configuration";
    static constexpr int kMinPoints = 8;
    static constexpr int kMaxPoints = 20;

    using Measure = std::function<ReportMetrics(const platform::ui::FontChoice& font)>;

    ConfigReport(const ConfigManager& manager, platform::ui::PrintService& print, Measure measure);

    // "Courier New" 10 points until the font dialog chooses another.
    const platform::ui::FontChoice& font() const { return m_font; }
    void chooseFont(platform::ui::Owner owner);
    void setup(platform::ui::Owner owner);
    // The print command: the dialog over the laid-out pages, then the chosen pages and copies.
    void print(platform::ui::Owner owner);

private:
    const ConfigManager& m_manager;
    platform::ui::PrintService& m_print;
    Measure m_measure;
    platform::ui::FontChoice m_font{"Courier New", 10, false, false};
};

} // namespace admin::config
