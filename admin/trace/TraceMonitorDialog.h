#pragma once

// Dialog 102 "PBX Trace Output Monitor", the trace monitor's only window: the provider masks'
// grid, Debug On / Off, Record and Display with the log file name and Change, the legend and the
// capture status. It runs modally; the program ends with it.

#include <QPointer>

#include <functional>
#include <memory>

#include "admin/trace/LogFileSettings.h"
#include "admin/trace/OutputDisplayWindow.h"
#include "admin/trace/TraceMonitor.h"
#include "platform/ui/AboutBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace platform::ui {
class TextGrid;
}

namespace admin::trace {

class TraceMonitorDialog : public platform::ui::DialogShell {
    Q_OBJECT
public:
    static constexpr int kRecord = 1000;
    static constexpr int kDisplay = 1002;
    static constexpr int kDebugOn = 1010;
    static constexpr int kDebugOff = 1011;
    static constexpr int kGrid = 1013;
    static constexpr int kFileName = 1015;
    static constexpr int kChange = 1023;
    static constexpr int kBoardEvents = 1039;
    static constexpr int kInitTapi = 1041;
    static constexpr int kAboutCommand = 16;

    struct Parts {
        SettingsStore& store;
        LogFileSystem& files;
        LogPlaces& places;
        platform::ui::Services services;
        std::function<void()> beep;
        DebugOutputCapture::OpenReader openReader = [] { return platform::debugout::Reader::open(); };
    };

    explicit TraceMonitorDialog(Parts parts, QWidget* parent = nullptr);
    ~TraceMonitorDialog() override;

    void command(int id) override;
    void systemCommand(int commandId) override;
    void done(int result) override;

    TraceMonitor& monitor() { return *m_monitor; }
    OutputDisplayWindow* outputWindow() const { return m_output; }
    static QIcon programIcon();

private:
    void refreshGrid();
    CellSet selection() const;
    void showSelection(const CellSet& cells);
    void selectionChanged();
    void recordClicked(bool checked);
    void displayClicked(bool checked);
    void showDisplay(bool on);
    void drainDisplay();
    void change();

    Parts m_parts;
    platform::ui::UiPost m_post;
    std::unique_ptr<TraceMonitor> m_monitor;
    platform::ui::TextGrid* m_grid;
    QCheckBox* m_record;
    QCheckBox* m_display;
    QLineEdit* m_fileName;
    QLabel* m_status;
    QPointer<OutputDisplayWindow> m_output;
    CellSet m_lastSelection;
    bool m_adjusting = false;
    bool m_ended = false;
};

} // namespace admin::trace
