#pragma once

// Dialog 132 "Log File Settings": the place the logs go to, the new name below it, and the two
// size bars. Its rules are LogFileSettings'.

#include <QLineEdit>

#include <functional>

#include "admin/trace/LogFileSettings.h"
#include "platform/ui/Dialog.h"

class QLabel;
class QListWidget;
class QSlider;

namespace admin::trace {

// The name field: takes only what a path stem of the logs may hold, beeps at the rest (typed or
// pasted).
class CMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    CMaskEdit(std::function<void()> beep, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void insertFiltered(const QString& text);
    std::function<void()> m_beep;
};

class LogFileSettingsDialog : public platform::ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kPlaces = 1025;
    static constexpr int kCurrent = 1024;
    static constexpr int kName = 1026;
    static constexpr int kMinFree = 1032;
    static constexpr int kMinFreeText = 1033;
    static constexpr int kMaxSize = 1034;
    static constexpr int kMaxSizeText = 1035;

    LogFileSettingsDialog(LogFileSettings& logic, std::function<void()> beep, QWidget* parent = nullptr);

    void command(int id) override;

private:
    void placeChanged(int index);
    void showRanges();
    void showValues();

    LogFileSettings& m_logic;
    QListWidget* m_places;
    QLineEdit* m_current;
    CMaskEdit* m_name;
    QSlider* m_minFree;
    QLabel* m_minFreeText;
    QSlider* m_maxSize;
    QLabel* m_maxSizeText;
};

} // namespace admin::trace
