#pragma once

// The event viewer's window: the system log as a table, newest entry first (type with its
// icon, date, time, source, event), and below it the selected entry's description rendered
// from its source's catalogue. View/Refresh reads the log again.

#include <optional>
#include <string>
#include <vector>

#include "platform/eventlog/EventReader.h"
#include "platform/ui/Form.h"
#include "platform/ui/Services.h"

class QPlainTextEdit;

namespace platform::ui {
class ReportList;
}

namespace platform::eventlog {

class EventViewer final : public platform::ui::Form {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Event Viewer";

    // The log at `storePath` (the system's by default); an unreadable log is told through
    // `messages` and leaves the table empty.
    EventViewer(platform::ui::MessageService& messages, std::string storePath = defaultStorePath(),
                QWidget* parent = nullptr);
    ~EventViewer() override;

    // Reads the log again; the selection is kept on the same entry when it is still there.
    void refresh();
    int rowCount() const;

private:
    void showDescription();

    platform::ui::MessageService& m_messages;
    std::string m_storePath;
    std::optional<EventReader> m_reader;
    std::vector<EventRecord> m_records;
    platform::ui::ReportList* m_list = nullptr;
    QPlainTextEdit* m_description = nullptr;
};

} // namespace platform::eventlog
