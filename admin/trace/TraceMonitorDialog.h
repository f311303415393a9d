#pragma once

// Dialog 102 "PBX Trace Output Monitor", the trace monitor's only window: the provider masks'
// grid, Debug On / Off, Record and Display with the log file name and Change, the legend and the
// capture status. It runs modally; the program ends with it.

#include <QPointer>

#include <functional>
#include <memory>

#include "admin/common/KwxDevice.h"
#include "admin/trace/LogFileSettings.h"
#include "admin/trace/NativeTraceApi.h"
#include "admin/trace/OutputDisplayWindow.h"
#include "admin/trace/TraceMonitor.h"
#include "platform/ui/AboutBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiPost.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace platform::ui {
class DescriptorNotifier;
class Dialog;
}

namespace admin::trace {

class MaskGridView;

inline constexpr const char* kConnectingCaption = "Establishing Connection ...";
inline constexpr const char* kConnectingText = "Please wait while a TAPI connection is established";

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
        // The boards' side (both or neither) and the telephony client; Board Events and Init
        // TAPI are enabled with them.
        KwxDevice* device = nullptr;
        NativeTraceApi* api = nullptr;
        TapiDebugLink::ClientFactory tapi;
    };

    explicit TraceMonitorDialog(Parts parts, QWidget* parent = nullptr);
    ~TraceMonitorDialog() override;

    void command(int id) override;
    void systemCommand(int commandId) override;
    void done(int result) override;

    TraceMonitor& monitor() { return *m_monitor; }
    OutputDisplayWindow* outputWindow() const { return m_output; }
    static QIcon programIcon();
    static void showAbout(QWidget* owner);

private:
    void refreshGrid();
    void initTapi();
    void boardEvents();
    void setWaitCursor(bool wait);
    void watchCallbacks(int fd);
    void closeConsole();
    void recordClicked(bool checked);
    void displayClicked(bool checked);
    void showDisplay(bool on);
    void drainDisplay();
    void change();

    Parts m_parts;
    platform::ui::UiPost m_post;
    std::unique_ptr<TraceMonitor> m_monitor;
    MaskGridView* m_view = nullptr;
    platform::ui::DescriptorNotifier* m_callbacks = nullptr;
    bool m_waitCursor = false;
    QCheckBox* m_record;
    QCheckBox* m_display;
    QLineEdit* m_fileName;
    QLabel* m_status;
    QPointer<OutputDisplayWindow> m_output;
    bool m_ended = false;
};

} // namespace admin::trace
