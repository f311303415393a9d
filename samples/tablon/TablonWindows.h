#pragma once

// The windows of the menu program: the main window, the board window, the channel windows and
// the one parameter dialog every call's model builds. They only bind the logic classes.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Services.h"
#include "samples/tablon/BoardObject.h"
#include "samples/tablon/ChannelObject.h"
#include "samples/tablon/DialogModels.h"
#include "samples/tablon/NativeBinding.h"
#include "samples/tablon/Prompts.h"
#include "samples/tablon/SystemObject.h"
#include "samples/tablon/Values.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolBar;

namespace platform::ui {
class ControlSite;
}

namespace tablon {

constexpr const char* kMainTitle = "Tablon Menu Toolbar";

// The boxes through the platform's message and input services.
class ServicePrompts : public Prompts {
public:
    explicit ServicePrompts(platform::ui::Services services);
    bool question(const std::string& text, const std::string& title) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& fallback) override;
    void message(const std::string& text, const std::string& title) override;
    bool confirm(const std::string& text, const std::string& title) override;

private:
    platform::ui::Services m_services;
};

// Moves the whole window (its frame too) to the middle of the primary screen's available area;
// one larger than the area starts before its top left by half the difference. Every parameter
// dialog is centred so when it loads.
void CenterForm(QWidget* window);

// A window's place, remembered in twips under "Settings".
struct Placement {
    std::string prefix;   // "Board", "Channel # 5"
    int left, top, width, height;
};
void restorePlacement(QWidget* window, const RememberedValues& values, const Placement& defaults);
void savePlacement(const QWidget* window, RememberedValues& values, const std::string& prefix);

// The board window's lists around their splitter, in twips: the splitter held at least 1500 from
// either edge of the window's width.
struct BoardLayout {
    int splitter = 0;      // the splitter handle's left, and the API list's width
    int resultsLeft = 0;   // splitter + 40
    int resultsWidth = 0;  // width - (splitter + 140)
    int title1Left = 0;    // splitter + 60
    int title1Width = 0;   // results width - 40
};
BoardLayout layoutBoardLists(int splitter, int windowWidth);
// The drag bar's left while the handle is dragged: handle left + mouse x, held between 500 and
// the window's width - 500.
int dragBarLeft(int handleLeft, int mouseX, int windowWidth);
constexpr int kBoardMinimumWidth = 3000;

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    BoardWindow(RememberedValues& values, QWidget* parent = nullptr);
    ~BoardWindow() override;
    void bind(BoardObject* board) { m_board = board; }
    BoardView view();
    void addCalls(const std::vector<std::string>& calls);
    QListWidget* results() const { return m_results; }
    QListWidget* calls() const { return m_calls; }
    QAction* logAction() const { return m_log; }
    QStatusBar* statusBar() const { return m_status; }
    // The splitter: its handle (the user drags it), the grey bar shown while dragging, the
    // splitter's place in twips.
    QWidget* splitterHandle() const { return m_handle; }
    QWidget* dragBar() const { return m_dragBar; }
    int splitterTwips() const { return m_splitter; }
    // Closed only by its owner (the window has no close button).
    void closeByOwner();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the titles, the lists and the handle for a splitter at x twips.
    void layOut(int x);

    RememberedValues& m_values;
    BoardObject* m_board = nullptr;
    QToolBar* m_toolbar;
    QAction* m_log;
    QWidget* m_body;
    QWidget* m_titles;
    QLabel* m_title0;
    QLabel* m_title1;
    QListWidget* m_calls;
    QListWidget* m_results;
    QWidget* m_handle;
    QWidget* m_dragBar;
    QStatusBar* m_status;
    int m_splitter = 1500;
    int m_dragLeft = 1500;
    bool m_dragging = false;
    bool m_closing = false;
};

class ChannelWindow : public QWidget {
    Q_OBJECT
public:
    ChannelWindow(uint32_t channel, const std::vector<std::string>& calls, RememberedValues& values,
                  std::function<void(const std::string&, uint32_t)> call, QWidget* parent = nullptr);
    QListWidget* calls() const { return m_list; }
    void closeByOwner();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    uint32_t m_channel;
    RememberedValues& m_values;
    QListWidget* m_list;
    bool m_closing = false;
};

class ParameterDialog : public QDialog {
    Q_OBJECT
public:
    // `done` receives the call's name after OK, "cancel" after Cancel or the close box.
    ParameterDialog(const DialogModel& model, RememberedValues& values, std::optional<uint32_t> channel,
                    int16_t phoneType, platform::ui::Services services, std::function<void(const std::string&)> done,
                    QWidget* parent = nullptr);
    ~ParameterDialog() override;

    DialogState& state() { return m_state; }
    platform::ui::ControlSite* keypad() const { return m_keypad; }
    QPushButton* keypadButton() const { return m_more; }
    bool keypadOpen() const;
    void refresh();

    void pressOk();
    void pressCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void finish(const std::string& text);

    DialogState m_state;
    int16_t m_phoneType;
    platform::ui::Services m_services;
    std::function<void(const std::string&)> m_done;
    std::vector<QWidget*> m_controls;
    std::vector<std::pair<QRadioButton*, QRadioButton*>> m_options;
    std::vector<QCheckBox*> m_appearanceBoxes;
    std::vector<QCheckBox*> m_channelBoxes;
    QWidget* m_appearanceFrame = nullptr;
    QWidget* m_channelFrame = nullptr;
    QRadioButton* m_scopeAppearance = nullptr;
    QRadioButton* m_scopeChannel = nullptr;
    QPushButton* m_more = nullptr;
    platform::ui::ControlSite* m_keypad = nullptr;
    bool m_finished = false;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    using Fatal = std::function<void(const std::string& text)>;
    MainWindow(platform::ui::Services services, RememberedValues& values, Fatal fatal,
               std::string logFile, QWidget* parent = nullptr);
    ~MainWindow() override;

    // False when integration detection could not be bound: the program ends.
    bool loaded() const { return m_system && m_system->detected(); }

    QPushButton* boardButton() const { return m_boardState; }
    QPushButton* channelButton() const { return m_chanState; }
    QComboBox* channelList() const { return m_chanList; }
    QLabel* channelCount() const { return m_numChans; }
    BoardWindow* boardWindow() const { return m_boardWindow; }
    ChannelWindow* channelWindow(uint32_t channel) const;
    ParameterDialog* dialog(const std::string& api) const;
    BoardObject* board() const { return m_board.get(); }
    ChannelObject* channels() const { return m_channels.get(); }
    SystemObject* system() const { return m_system.get(); }

    void pickChannel(int index);
    void toggleBoards();
    void toggleChannel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startBoards();
    void stopBoards();
    void systemStateChanged();
    void openBoardDialog(const std::string& api);
    void openChannelDialog(const std::string& api, uint32_t channel);

    platform::ui::Services m_services;
    RememberedValues& m_values;
    ServicePrompts m_prompts;
    std::string m_logFile;
    NativeBinding m_binding;
    std::unique_ptr<SystemObject> m_system;
    std::unique_ptr<BoardObject> m_board;
    std::unique_ptr<ChannelObject> m_channels;
    BoardWindow* m_boardWindow = nullptr;
    std::map<uint32_t, ChannelWindow*> m_channelWindows;
    std::map<std::string, ParameterDialog*> m_dialogs;
    QPushButton* m_boardState;
    QComboBox* m_chanList;
    QPushButton* m_chanState;
    QLabel* m_cardType;
    QLabel* m_integType;
    QLabel* m_phoneType;
    QLabel* m_numChans;
    int16_t m_pickedChannel = 0;
    int16_t m_pickedState = 0;
};

} // namespace tablon
