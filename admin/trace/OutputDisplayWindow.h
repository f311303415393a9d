#pragma once

// Display's console: a top-level window titled "Quillan Output Display" showing each captured
// message as it came, its stamp in bright green and its text in bright white on black, the last
// 9999 lines kept. The texts are shown as plain text: callers' names and the boards' display
// texts are outside input. Closing it turns Display off (closed()).

#include <QPlainTextEdit>
#include <QWidget>

#include <string>

namespace admin::trace {

inline constexpr const char* kOutputDisplayTitle = "Quillan Output Display";

class OutputDisplayWindow : public QWidget {
    Q_OBJECT
public:
    explicit OutputDisplayWindow(QWidget* parent = nullptr);

    void append(const std::string& stamp, const std::string& text);
    QPlainTextEdit* view() const { return m_view; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* m_view;
};

} // namespace admin::trace
