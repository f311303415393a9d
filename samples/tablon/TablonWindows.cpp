/*
 * Puts the program's objects on the screen with Qt: the main window, the board window, one window
 * for each open channel and the parameter dialogs. The main window owns all the others and the
 * board and channel objects. A double-click in a call list goes to those objects, which ask for a
 * dialog through their view callbacks; the dialog's end comes back to them through ApiDone. Places
 * are stored in twips and turned into pixels only for Qt. Windows that may be closed from within
 * their own signals are released with deleteLater and taken out of the main window's records at
 * once.
 */
#include "samples/tablon/TablonWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/base/VersionInfo.h"
#include "platform/ui/ControlSite.h"
#include "platform/ui/Twips.h"
#include "samples/tastel/TastelIds.h"

namespace tablon {

namespace ui = platform::ui;
using ui::Twips::fromPixels;
using ui::Twips::toPixels;

namespace {

constexpr const char* kSettings = "Settings";

// Both directions go through UTF-8. Text that is Latin-1 needs its own conversion, as the result
// lines of the board window have.
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// The minimum width is in pixels and keeps a label without text visible; a caller that sets the
// geometry itself has to take it back to 0.
QLabel* borderedLabel(QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(60);
    return label;
}

} // namespace

void CenterForm(QWidget* window)
{
    // Without a primary screen the window stays where it is. The available area may not start at
    // 0, so its own left and top are added: an area from 0 to 1000 and a window 400 wide give a
    // left of 300. A window wider than the area hangs over on both sides by the same amount.
    if (auto* screen = QGuiApplication::primaryScreen()) {
        // The whole window, its frame too, as move() places it: the frame is known once the
        // window exists on the screen, so it is made now (not shown).
        if (window->isWindow())
            (void)window->winId();
        const QSize size = window->frameGeometry().size();
        const QRect area = screen->availableGeometry();
        window->move(area.left() + (area.width() - size.width()) / 2,
                     area.top() + (area.height() - size.height()) / 2);
    }
}

ServicePrompts::ServicePrompts(ui::Services services)
    : m_services(services)
{
}

bool ServicePrompts::question(const std::string& text, const std::string& title)
{
    // Only Yes counts as true; whatever other answer the message service gives is taken as No.
    return m_services.messages.show(nullptr, text, title, ui::Icon::Question, ui::Buttons::YesNo) == ui::Answer::Yes;
}

std::optional<std::string> ServicePrompts::input(const std::string& prompt, const std::string& title,
                                                 const std::string& fallback)
{
    return m_services.input.ask(prompt, title, fallback);
}

void ServicePrompts::message(const std::string& text, const std::string& title)
{
    m_services.messages.show(nullptr, text, title, ui::Icon::None, ui::Buttons::Ok);
}

bool ServicePrompts::confirm(const std::string& text, const std::string& title)
{
    return m_services.messages.show(nullptr, text, title, ui::Icon::None, ui::Buttons::OkCancel) == ui::Answer::Ok;
}

// Defaults and stored values are both twips, and the default passes through the same text form as
// a stored value before it becomes pixels. The prefix makes the name: "Board" and "Left" are read
// as "BoardLeft".
void restorePlacement(QWidget* window, const RememberedValues& values, const Placement& defaults)
{
    auto read = [&](const char* what, int fallback) {
        return toPixels(readInt32(values.read(kSettings, defaults.prefix + what, std::to_string(fallback))));
    };
    window->setGeometry(read("Left", defaults.left), read("Top", defaults.top), read("Width", defaults.width),
                        read("Height", defaults.height));
}

// geometry() leaves out the window frame, just as setGeometry() does in restorePlacement, so a
// window does not creep by the width of its frame with each save and restore.
void savePlacement(const QWidget* window, RememberedValues& values, const std::string& prefix)
{
    // A minimised window writes nothing, so the values of an earlier save remain.
    if (window->isMinimized())
        return;
    const QRect place = window->geometry();
    values.write(kSettings, prefix + "Left", std::to_string(fromPixels(place.left())));
    values.write(kSettings, prefix + "Top", std::to_string(fromPixels(place.top())));
    values.write(kSettings, prefix + "Width", std::to_string(fromPixels(place.width())));
    values.write(kSettings, prefix + "Height", std::to_string(fromPixels(place.height())));
}

// --- the board window ---------------------------------------------------------------------------

BoardLayout layoutBoardLists(int x, int windowWidth)
{
    if (x < 1500)
        x = 1500;
    if (x > windowWidth - 1500)
        x = windowWidth - 1500;
    BoardLayout placed;
    placed.splitter = x;
    placed.resultsLeft = x + 40;
    placed.resultsWidth = windowWidth - (x + 140);
    placed.title1Left = x + 60;
    placed.title1Width = placed.resultsWidth - 40;
    return placed;
}

// The bar may travel closer to the edges than the splitter may rest. With the handle at 3000 and
// the mouse at -2800, the bar stops at 500, and layoutBoardLists moves the splitter to 1500 when
// the button is released.
int dragBarLeft(int handleLeft, int mouseX, int windowWidth)
{
    return std::max(500, std::min(handleLeft + mouseX, windowWidth - 500));
}

// Builds the controls first, then restores the size, then places the lists, since layOut touches
// all the controls and needs the window's width. The title bar has no close button; the owner
// closes the window through closeByOwner.
BoardWindow::BoardWindow(RememberedValues& values, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_values(values)
{
    setWindowTitle("Boards");
    setObjectName("Boards");
    setMinimumWidth(toPixels(3000));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(this);
    m_log = m_toolbar->addAction("Log to a file");
    m_log->setObjectName("LogToFile");
    m_log->setCheckable(true);
    auto* clear = m_toolbar->addAction("Clear api results");
    clear->setObjectName("ClearEvents");
    layout->addWidget(m_toolbar);

    // Between the toolbar and the status bar: the title strip, the API list, the splitter's handle
    // and the results list, placed by layOut() from the splitter's place.
    m_body = new QWidget(this);
    m_body->setObjectName("body");
    m_titles = new QWidget(m_body);
    m_titles->setObjectName("picTitles");
    m_title0 = borderedLabel(m_titles, "Board Level API List");
    m_title0->setObjectName("lblTitle(0)");
    m_title1 = borderedLabel(m_titles, "API Results");
    m_title1->setObjectName("lblTitle(1)");
    // Undoes the minimum that borderedLabel sets, because layOut gives the titles whatever width
    // the splitter leaves them.
    m_title0->setMinimumWidth(0);
    m_title1->setMinimumWidth(0);
    m_titles->setFixedHeight(m_title0->sizeHint().height());
    m_calls = new QListWidget(m_body);
    m_calls->setObjectName("lstApiList");
    m_results = new QListWidget(m_body);
    m_results->setObjectName("lstApiResults");
    QFont courier("Courier New");
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSizeF(8.25);
    m_results->setFont(courier);
    // Created after both lists and so stacked above them. layOut makes it 150 twips wide while the
    // results list begins 40 after the splitter, so the handle covers that list's first 110 twips
    // and takes the mouse there.
    m_handle = new QWidget(m_body);
    m_handle->setObjectName("imgSplitter");
    m_handle->setCursor(Qt::SizeHorCursor);
    m_handle->installEventFilter(this);
    // A grey bar that shows where the splitter would go while it is dragged; the lists stay still
    // until the button is released.
    m_dragBar = new QWidget(m_body);
    m_dragBar->setObjectName("picSplitter");
    m_dragBar->setAutoFillBackground(true);
    QPalette grey = m_dragBar->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    m_dragBar->setPalette(grey);
    m_dragBar->hide();
    layout->addWidget(m_body, 1);
    m_status = new QStatusBar(this);
    m_status->showMessage("Status");
    layout->addWidget(m_status);

    restorePlacement(this, values, {"Board", 1000, 1000, 6500, 6500});
    layOut(m_splitter);

    // The board object arrives later through bind(), so the handlers test for it each time they
    // run.
    connect(m_log, &QAction::toggled, this, [this](bool on) {
        if (m_board)
            m_board->setLogging(on);
    });
    // Empties the list on the screen only; the log file is not touched.
    connect(clear, &QAction::triggered, m_results, &QListWidget::clear);
    connect(m_calls, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (m_board && item)
            m_board->CallBoardApi(s(item->text()));
    });
}

BoardWindow::~BoardWindow() = default;

// Places the body's children by hand, since the body has no layout of its own. The clamped
// splitter is stored, so narrowing a window moves it for good: a splitter at 4500 in a window of
// 6500 goes to 3500 when the width falls to 5000 and stays there when the window widens again.
void BoardWindow::layOut(int x)
{
    // The body spans the window's width.
    const int width = std::max(fromPixels(this->width()), kBoardMinimumWidth);
    const BoardLayout placed = layoutBoardLists(x, width);
    m_splitter = placed.splitter;
    const int top = m_titles->height();
    // The body can be lower than the title strip in a very small window, so the height is held at
    // 0 or above, as the widths below are.
    const int height = std::max(0, m_body->height() - top);
    m_titles->setGeometry(0, 0, m_body->width(), top);
    m_title0->setGeometry(0, 0, toPixels(placed.splitter), top);
    m_title1->setGeometry(toPixels(placed.title1Left), 0, std::max(0, toPixels(placed.title1Width)), top);
    m_calls->setGeometry(0, top, toPixels(placed.splitter), height);
    m_handle->setGeometry(toPixels(placed.splitter), top, toPixels(150), height);
    m_results->setGeometry(toPixels(placed.resultsLeft), top, std::max(0, toPixels(placed.resultsWidth)), height);
}

void BoardWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The window is put back to its minimum and nothing is placed here, because the new size
    // brings a resize event of its own, which does the placing.
    if (fromPixels(width()) < kBoardMinimumWidth) {
        resize(toPixels(kBoardMinimumWidth), height());
        return;
    }
    // The body has its new size once the window's layout ran.
    if (auto* own = this->layout())
        own->activate();
    layOut(m_splitter);
}

// Drags the splitter from the events of its handle. Qt sends mouse moves to the widget that was
// pressed until the button is released, so the drag goes on outside the narrow handle. The events
// used for the drag return true and end here; the others go on to the base class.
bool BoardWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    // Null for events that carry no mouse data, which is why each case tests it before use.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse && mouse->button() == Qt::LeftButton) {
            m_dragBar->setGeometry(m_handle->x(), m_handle->y(), std::max(1, m_handle->width() / 2),
                                   std::max(1, m_handle->height() - toPixels(20)));
            m_dragBar->show();
            m_dragBar->raise();
            // The drag starts from the present splitter, so a press and release without a move
            // leaves the lists where they were.
            m_dragLeft = m_splitter;
            m_dragging = true;
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragging && mouse) {
            // The mouse position is relative to the handle, and the handle keeps its place during
            // the drag. Adding the position to the unchanged splitter therefore gives the absolute
            // place; adding it to the bar's last place would count the movement again with each
            // event.
            const int left = dragBarLeft(m_splitter, fromPixels(int(mouse->position().x())),
                                         std::max(fromPixels(width()), kBoardMinimumWidth));
            m_dragBar->move(toPixels(left), m_dragBar->y());
            m_dragLeft = left;
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Releasing another button does not end the drag.
        if (m_dragging && mouse && mouse->button() == Qt::LeftButton) {
            m_dragging = false;
            m_dragBar->hide();
            layOut(m_dragLeft);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The callbacks hold this window's address, so they may run only while the window exists.
// stopBoards keeps to that: the window goes by deleteLater, and the board object is destroyed
// before control returns to the event loop.
BoardView BoardWindow::view()
{
    BoardView view;
    view.addResult = [this](const std::string& line) {
        // Each byte becomes one character, those above 0x7F too, so the columns of a line hold in
        // the monospaced font. The explicit length keeps text after a zero byte.
        m_results->addItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
        m_results->scrollToBottom();
    };
    view.setStatus = [this](const std::string& text) { m_status->showMessage(q(text)); };
    return view;
}

void BoardWindow::addCalls(const std::vector<std::string>& calls)
{
    for (const auto& call : calls)
        m_calls->addItem(q(call));
}

// The flag has to be set before close(), since close() calls closeEvent, which refuses without it.
// The place is saved while the window is still open.
void BoardWindow::closeByOwner()
{
    m_closing = true;
    savePlacement(this, m_values, "Board");
    close();
}

void BoardWindow::closeEvent(QCloseEvent* event)
{
    // A close that does not come from the owner, such as one from the window manager, is refused,
    // as the board object still writes to this window.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

// --- a channel window ---------------------------------------------------------------------------

ChannelWindow::ChannelWindow(uint32_t channel, const std::vector<std::string>& calls, RememberedValues& values,
                             std::function<void(const std::string&, uint32_t)> call, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_channel(channel)
    , m_values(values)
{
    // The caption also serves as the prefix of the remembered place, so each channel keeps its
    // own.
    const std::string caption = channelCaption(channel);
    setWindowTitle(q(caption));
    setObjectName(q(caption));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName("lstApiList");
    for (const auto& name : calls)
        m_list->addItem(q(name));
    layout->addWidget(m_list);
    restorePlacement(this, values, {caption, 1000, 1000, 2000, 4000});
    // The callback is copied into the connection, as the constructor's parameter is gone when the
    // double-click comes.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this, call](QListWidgetItem* item) {
        if (call && item)
            call(s(item->text()), m_channel);
    });
}

void ChannelWindow::closeByOwner()
{
    m_closing = true;
    savePlacement(this, m_values, channelCaption(m_channel));
    close();
}

// Refuses a close that the owner did not start, so the main window's record of open channel
// windows stays true.
void ChannelWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

// --- the parameter dialog -----------------------------------------------------------------------

ParameterDialog::ParameterDialog(const DialogModel& model, RememberedValues& values, std::optional<uint32_t> channel,
                                 int16_t phoneType, ui::Services services, std::function<void(const std::string&)> done,
                                 QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_state(model, values, channel)
    , m_phoneType(phoneType)
    , m_services(services)
    , m_done(std::move(done))
{
    setWindowTitle(q(std::string(model.caption)));
    setObjectName(q(std::string(model.form)));
    setModal(false);
    // Loads before any control exists; the values reach the controls in the refresh() at the end.
    m_state.load();

    auto* layout = new QVBoxLayout(this);
    QWidget* body = this;
    QGridLayout* grid = new QGridLayout;
    if (!model.groupLabel.empty()) {
        auto* group = new QGroupBox(q(std::string(model.groupLabel)), this);
        group->setLayout(grid);
        layout->addWidget(group);
        body = group;
    } else {
        layout->addLayout(grid);
    }
    int row = 0;
    // Both lists run parallel to model.values, so an index means the same value in all three. A
    // hidden value keeps null in both, which refresh() passes over.
    m_controls.assign(model.values.size(), nullptr);
    m_options.assign(model.values.size(), {nullptr, nullptr});
    for (size_t i = 0; i < model.values.size(); ++i) {
        const auto& value = model.values[i];
        // The row is not advanced for a hidden value, so it leaves no gap in the grid.
        if (value.kind == ControlKind::Hidden)
            continue;
        grid->addWidget(new QLabel(q(std::string(value.label)), body), row, 0);
        if (value.kind == ControlKind::Text) {
            auto* edit = new QLineEdit(body);
            edit->setObjectName(q(std::string(value.control)));
            if (value.maxLength > 0)
                edit->setMaxLength(value.maxLength);
            // textEdited comes only from the user's typing, not from setText, so refresh() can
            // fill the box without the text coming back into m_state.
            connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_state.setText(i, s(text)); });
            m_controls[i] = edit;
            grid->addWidget(edit, row, 1);
        } else if (value.kind == ControlKind::Label) {
            auto* label = borderedLabel(body);
            label->setObjectName(q(std::string(value.control)));
            m_controls[i] = label;
            grid->addWidget(label, row, 1);
        } else {
            // Radio buttons with the same parent exclude one another, so each pair gets a widget
            // of its own; sharing the body would tie separate option groups together.
            auto* box = new QWidget(body);
            auto* boxLayout = new QHBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            auto* first = new QRadioButton(q(std::string(value.options[0])), box);
            auto* second = new QRadioButton(q(std::string(value.options[1])), box);
            first->setObjectName(q(std::string(value.options[0])));
            second->setObjectName(q(std::string(value.options[1])));
            boxLayout->addWidget(first);
            boxLayout->addWidget(second);
            // Index 0 is saved as "1" and index 1 as "0", so swapping the two buttons would
            // reverse the stored meaning.
            connect(first, &QRadioButton::clicked, this, [this, i] { m_state.selectOption(i, 0); });
            connect(second, &QRadioButton::clicked, this, [this, i] { m_state.selectOption(i, 1); });
            m_options[i] = {first, second};
            m_controls[i] = box;
            grid->addWidget(box, row, 1);
        }
        ++row;
    }

    if (model.detectMask) {
        auto* scopes = new QGroupBox(this);
        auto* scopeLayout = new QHBoxLayout(scopes);
        m_scopeAppearance = new QRadioButton("Appearance", scopes);
        m_scopeChannel = new QRadioButton("Channel", scopes);
        m_scopeAppearance->setObjectName("optEventScope0");
        m_scopeChannel->setObjectName("optEventScope1");
        scopeLayout->addWidget(m_scopeAppearance);
        scopeLayout->addWidget(m_scopeChannel);
        layout->addWidget(scopes);
        auto* frames = new QHBoxLayout;
        // The lambda is generic because the two box tables have different sizes. The box index b
        // is handed to m_state.tick, so the checkboxes must stay in the order of their table.
        auto makeFrame = [&](const char* name, auto& boxes, auto& list, MaskScope group) {
            auto* frame = new QGroupBox(this);
            frame->setObjectName(name);
            auto* frameLayout = new QVBoxLayout(frame);
            for (size_t b = 0; b < boxes.size(); ++b) {
                auto* check = new QCheckBox(q(std::string(boxes[b].caption)), frame);
                check->setObjectName(q(std::string(boxes[b].caption)));
                connect(check, &QCheckBox::clicked, this, [this, group, b](bool on) {
                    m_state.tick(group, b, on);
                    // A tick can change more than its own box, such as the label that shows the
                    // mask, so everything is drawn again from the state.
                    refresh();
                });
                frameLayout->addWidget(check);
                list.push_back(check);
            }
            frames->addWidget(frame);
            return frame;
        };
        m_appearanceFrame = makeFrame("F(0)", kAppearanceBoxes, m_appearanceBoxes, MaskScope::Appearance);
        m_channelFrame = makeFrame("F(1)", kChannelBoxes, m_channelBoxes, MaskScope::Channel);
        layout->addLayout(frames);
        connect(m_scopeAppearance, &QRadioButton::clicked, this, [this] {
            m_state.setScope(MaskScope::Appearance);
            refresh();
        });
        connect(m_scopeChannel, &QRadioButton::clicked, this, [this] {
            m_state.setScope(MaskScope::Channel);
            refresh();
        });
    }

    auto* buttons = new QHBoxLayout;
    if (model.keypad != KeypadUse::None) {
        m_more = new QPushButton("...", this);
        m_more->setObjectName("cmdGetKeyData");
        buttons->addWidget(m_more);
        // The keypad is a help and not a condition: if its control cannot be created, the button
        // is disabled and the rest of the dialog still works.
        auto site = ui::ControlSite::create(tastel::ids::kProgId, this, m_services);
        if (site.ok()) {
            m_keypad = site.value();
            m_keypad->setEventHandler([this](int32_t dispid, QVariantList args) {
                // An event without arguments counts as an empty text.
                const std::string text = args.isEmpty() ? std::string() : s(args.front().toString());
                if (dispid == tastel::ids::dispid::kKeypress)
                    m_state.keypress(text);
                else if (dispid == tastel::ids::dispid::kApppress)
                    m_state.apppress(text);
                refresh();
            });
            // The control may have no visible part of its own, in which case nothing joins the
            // button row.
            if (m_keypad->face())
                buttons->addWidget(m_keypad->face());
            connect(m_more, &QPushButton::clicked, this, [this] {
                // A second click while the set is already open does nothing.
                if (!keypadOpen())
                    m_keypad->invoke(tastel::ids::dispid::kShowPhone, ui::InvokeKind::Method, {QVariant(int(m_phoneType))});
            });
        } else {
            m_more->setEnabled(false);
        }
    }
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOk");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &ParameterDialog::pressOk);
    connect(cancel, &QPushButton::clicked, this, &ParameterDialog::pressCancel);

    // The order matters: the texts have to be in place before the size is fitted to them, and the
    // size has to be known before the dialog is centred.
    refresh();
    adjustSize();
    CenterForm(this);
}

ParameterDialog::~ParameterDialog() = default;

// False without a keypad, and also when the control does not answer, so a failing control cannot
// hold OK and Cancel back.
bool ParameterDialog::keypadOpen() const
{
    if (!m_keypad)
        return false;
    QVariant state;
    if (!m_keypad->invoke(tastel::ids::dispid::kKeypadState, ui::InvokeKind::PropertyGet, {}, &state).ok())
        return false;
    return state.toBool();
}

// Copies the whole state to the controls, and can run as often as needed: setText and setChecked
// do not raise the textEdited and clicked signals the dialog listens to.
void ParameterDialog::refresh()
{
    const auto& texts = m_state.texts();
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (auto* edit = qobject_cast<QLineEdit*>(m_controls[i])) {
            // An equal text is left alone, since setText would move the cursor to the end and drop
            // the selection.
            if (edit->text() != q(texts[i]))
                edit->setText(q(texts[i]));
        } else if (auto* label = qobject_cast<QLabel*>(m_controls[i])) {
            label->setText(q(texts[i]));
        } else if (m_options[i].first) {
            const int selected = m_state.selectedOption(i);
            // Qt does not let the checked button of such a pair be unchecked directly. Going from
            // 0 to 1, this call has no effect, and the next one checks the second button, which
            // clears the first.
            m_options[i].first->setChecked(selected == 0);
            m_options[i].second->setChecked(selected == 1);
        }
    }
    if (m_state.model().detectMask) {
        const bool appearance = m_state.scope() == MaskScope::Appearance;
        m_scopeAppearance->setChecked(appearance);
        m_scopeChannel->setChecked(!appearance);
        m_appearanceFrame->setEnabled(appearance);
        m_channelFrame->setEnabled(!appearance);
        for (size_t b = 0; b < m_appearanceBoxes.size(); ++b)
            m_appearanceBoxes[b]->setChecked(m_state.ticked(MaskScope::Appearance, b));
        for (size_t b = 0; b < m_channelBoxes.size(); ++b)
            m_channelBoxes[b]->setChecked(m_state.ticked(MaskScope::Channel, b));
    }
    // Without the control the button stays disabled from the constructor; testing m_more alone
    // would enable it again.
    if (m_more && m_keypad)
        m_more->setEnabled(m_state.keypadEnabled());
}

void ParameterDialog::pressOk()
{
    // While the set's window is open the dialog stays, and its owner hears nothing yet.
    if (m_finished || keypadOpen())
        return;
    // A failed check saves nothing and leaves the dialog open with its texts, so the user can
    // correct the value and press OK again.
    if (auto failed = m_state.accept()) {
        m_services.messages.show(this, *failed, kProgramTitle, ui::Icon::None, ui::Buttons::Ok);
        return;
    }
    finish(std::string(m_state.model().apiName));
}

void ParameterDialog::pressCancel()
{
    if (m_finished || keypadOpen())
        return;
    // Nothing is saved; the owner gets this word in place of the call's name that OK sends.
    finish("cancel");
}

void ParameterDialog::finish(const std::string& text)
{
    // Set before the owner is told, so another click or a close event during the callback cannot
    // report a second end.
    m_finished = true;
    hide();
    // A local copy keeps the callback alive even if the owner destroys the dialog while it runs;
    // no member is used after the call.
    auto done = m_done;
    if (done)
        done(text);
}

// Qt calls this for the Escape key. The base version would hide the dialog without telling the
// owner.
void ParameterDialog::reject() { pressCancel(); }

void ParameterDialog::closeEvent(QCloseEvent* event)
{
    // The close box is Cancel.
    event->ignore();
    if (!m_finished)
        pressCancel();
}

// --- the main window ----------------------------------------------------------------------------

MainWindow::MainWindow(ui::Services services, RememberedValues& values, Fatal fatal,
                       std::string logFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_services(services)
    , m_values(values)
    , m_prompts(services)
    , m_logFile(std::move(logFile))
    , m_binding(std::move(fatal))
{
    setObjectName("frmMain");
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    auto* boards = new QGroupBox("Boards", this);
    auto* boardsLayout = new QVBoxLayout(boards);
    m_boardState = new QPushButton("Start", boards);
    m_boardState->setObjectName("cmdBoardState");
    boardsLayout->addWidget(m_boardState);
    groups->addWidget(boards);

    auto* channels = new QGroupBox("Channels", this);
    auto* channelsLayout = new QHBoxLayout(channels);
    m_chanList = new QComboBox(channels);
    m_chanList->setObjectName("cmbChanList");
    m_chanList->setEditable(false);
    m_chanList->setEnabled(false);
    m_chanList->setMinimumWidth(120);
    m_chanState = new QPushButton(channels);
    m_chanState->setObjectName("cmdChanState");
    m_chanState->setEnabled(false);
    channelsLayout->addWidget(m_chanList);
    channelsLayout->addWidget(m_chanState);
    groups->addWidget(channels);

    auto* info = new QGroupBox("Integration Information", this);
    auto* infoLayout = new QGridLayout(info);
    infoLayout->addWidget(new QLabel("Card type", info), 0, 0);
    infoLayout->addWidget(m_cardType = borderedLabel(info), 0, 1);
    infoLayout->addWidget(new QLabel("Integ type", info), 1, 0);
    infoLayout->addWidget(m_integType = borderedLabel(info), 1, 1);
    infoLayout->addWidget(new QLabel("Phone type", info), 2, 0);
    infoLayout->addWidget(m_phoneType = borderedLabel(info), 2, 1);
    m_cardType->setObjectName("lblCardType");
    m_integType->setObjectName("lblIntegType");
    m_phoneType->setObjectName("lblPhoneType");
    groups->addWidget(info, 1);
    layout->addLayout(groups);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel("Number of detected channels", this));
    count->addWidget(m_numChans = borderedLabel(this, "0"));
    m_numChans->setObjectName("lblNumDetectedChans");
    count->addStretch(1);
    layout->addLayout(count);

    connect(m_boardState, &QPushButton::clicked, this, &MainWindow::toggleBoards);
    // activated comes only from the user's choice, not from the clear() and setCurrentIndex()
    // calls of systemStateChanged, so filling the list picks no channel.
    connect(m_chanList, QOverload<int>::of(&QComboBox::activated), this, &MainWindow::pickChannel);
    connect(m_chanState, &QPushButton::clicked, this, &MainWindow::toggleChannel);

    // The window's load: detection, the labels, the version in the caption.
    m_system = std::make_unique<SystemObject>(m_binding, [this](const std::string& text) {
        m_prompts.message(text, kProgramTitle);
    });
    // Set after the system object is built, so detection itself raises no state change here.
    m_system->SystemStateChanged = [this] { systemStateChanged(); };
    m_cardType->setText(q(m_system->DetectedFamilyString()));
    m_integType->setText(q(m_system->DetectedIntegrationString()));
    m_phoneType->setText(q(m_system->DetectedPhoneString()));
    std::string title = kMainTitle;
    // Reads the version from the running program's own file. If that fails, the caption stays the
    // plain title.
    if (auto version = platform::base::VersionInfo::readFile("/proc/self/exe"); version.ok()) {
        // Each 32-bit word holds two numbers: 0x00040002 in the first gives 4 and 2. The upper
        // half of the second is the third number, and its lower half is not shown.
        if (auto fixed = version.value().fixedVersion())
            title += versionSuffix(static_cast<int>(fixed->fileVersionMS >> 16),
                                   static_cast<int>(fixed->fileVersionMS & 0xFFFF),
                                   static_cast<int>(fixed->fileVersionLS >> 16));
    }
    setWindowTitle(q(title));
    resize(toPixels(8925), toPixels(1725));
    // The planned size is a minimum: if the layout needs more room for its texts, the window is
    // fixed at that larger size.
    setFixedSize(sizeHint().expandedTo(size()));
}

// The windows are created without a parent, so Qt does not delete them. Whatever was already
// handed to deleteLater has left the maps, and m_boardWindow is null once the boards are stopped,
// so nothing is deleted twice.
MainWindow::~MainWindow()
{
    for (auto& [api, dialog] : m_dialogs)
        delete dialog;
    for (auto& [channel, window] : m_channelWindows)
        delete window;
    delete m_boardWindow;
}

ChannelWindow* MainWindow::channelWindow(uint32_t channel) const
{
    auto found = m_channelWindows.find(channel);
    return found == m_channelWindows.end() ? nullptr : found->second;
}

ParameterDialog* MainWindow::dialog(const std::string& api) const
{
    auto found = m_dialogs.find(api);
    return found == m_dialogs.end() ? nullptr : found->second;
}

void MainWindow::toggleBoards()
{
    if (!m_system->Started())
        startBoards();
    else
        stopBoards();
}

// Builds from the outside in: the window gives the view, the board object takes the view, and the
// channel object takes the board. All of them stand before StartBoards, so a state change during
// the start finds m_board set and can count its channels.
void MainWindow::startBoards()
{
    m_boardState->setText("Stop");
    m_boardWindow = new BoardWindow(m_values);
    // The button names the file it writes to: the user's own folder, not the program's.
    m_boardWindow->logAction()->setToolTip(q(m_logFile));
    BoardView view = m_boardWindow->view();
    // Added before the view is handed to the board object; the window itself knows nothing of the
    // dialogs.
    view.openDialog = [this](const std::string& api) { openBoardDialog(api); };
    m_board = std::make_unique<BoardObject>(m_binding, m_values, m_prompts, view, m_logFile);
    m_boardWindow->bind(m_board.get());
    m_boardWindow->show();
    ChannelView channelView;
    channelView.openWindow = [this](uint32_t channel, const std::vector<std::string>& calls) {
        auto* window = new ChannelWindow(channel, calls, m_values, [this](const std::string& api, uint32_t chan) {
            // m_channels is read when the user double-clicks, not when the window is made, so it
            // may still be unset while this callback is being built.
            m_channels->CallChanApi(api, chan);
        });
        m_channelWindows[channel] = window;
        window->show();
    };
    channelView.closeWindow = [this](uint32_t channel) {
        if (auto* window = channelWindow(channel)) {
            window->closeByOwner();
            // The request may come from a call started by this window's own double-click, so the
            // window must outlive the present event. Its place was saved just before, in
            // closeByOwner.
            window->deleteLater();
            m_channelWindows.erase(channel);
        }
    };
    channelView.openDialog = [this](const std::string& api, uint32_t channel) { openChannelDialog(api, channel); };
    m_channels = std::make_unique<ChannelObject>(*m_board, m_prompts, channelView);
    m_boardWindow->addCalls({kBoardCalls.begin(), kBoardCalls.end()});
    m_board->StartBoards(*m_system, m_system->DetectedIntegrationType(), m_system->DetectedPhoneType());
    // Follows StartBoards, since the channels are set up on the started board object.
    m_channels->SetupChannels(m_system->DetectedFamilyType());
}

void MainWindow::stopBoards()
{
    // Both refusals come before anything is changed, so a refused stop leaves the board, its
    // windows and the button as they were.
    if (m_channels->QuerryStartedChans() > 0) {
        m_prompts.message("You can not close the board untill all channles are closed!", kProgramTitle);
        return;
    }
    if (m_board->HasChilderen()) {
        m_prompts.message("Board has open winidows!", kProgramTitle);
        return;
    }
    m_board->StopBoards(*m_system);
    m_boardWindow->closeByOwner();
    m_boardWindow->deleteLater();
    m_boardWindow = nullptr;
    // The channel object was built on a reference to the board object, so it has to go first.
    m_channels.reset();
    m_board.reset();
    m_boardState->setText("Start");
}

// Follows the system object's state and does not change it. It can run before the board object
// exists or with none, so the count falls back to 0.
void MainWindow::systemStateChanged()
{
    m_numChans->setText(QString::number(m_board ? m_board->NumAvailableChannels() : 0));
    if (m_system->Started()) {
        m_boardState->setText("Stop");
        m_chanList->clear();
        m_chanList->setEnabled(true);
        const int count = m_board ? m_board->NumAvailableChannels() : 0;
        // pickChannel takes the number from the tenth character of this text on, so the words
        // before it must stay nine characters long.
        for (int channel = 1; channel <= count; ++channel)
            m_chanList->addItem("Channel #" + QString::number(channel));
        // Qt selects the first item added to an empty list; taking that back makes the user choose
        // a channel before the state button is enabled.
        m_chanList->setCurrentIndex(-1);
    } else {
        m_chanList->clear();
        m_chanList->setEnabled(false);
        m_chanState->setEnabled(false);
        m_numChans->setText("0");
    }
}

void MainWindow::pickChannel(int index)
{
    if (index < 0 || !m_channels)
        return;
    const std::string text = trimBlanks(s(m_chanList->itemText(index)));
    if (text.empty())
        return;
    // "Channel #12" has nine characters before the number, so "12" is read. A text of nine
    // characters or fewer passes an empty string.
    m_pickedChannel = readInt16(text.size() > 9 ? text.substr(9) : std::string());
    m_pickedState = m_channels->QuerryChannel(static_cast<uint32_t>(m_pickedChannel));
    m_chanState->setEnabled(true);
    // The picked state is kept as well, since toggleChannel decides by it whether to start or
    // stop.
    m_chanState->setText(m_pickedState == 1 ? "Stop" : "Start");
}

void MainWindow::toggleChannel()
{
    if (!m_channels)
        return;
    const auto channel = static_cast<uint32_t>(m_pickedChannel);
    if (m_pickedState == 0) {
        m_channels->StartChannel(channel);
        // The state is asked again instead of being assumed, so after a start that did not take
        // hold the button still says "Start".
        m_pickedState = m_channels->QuerryChannel(channel);
    } else {
        // A channel with open child windows is not stopped; the picked state and the caption stay
        // as they are.
        if (m_channels->QuerryChannelChilderen(channel)) {
            m_prompts.message("Channel has open child windows!", kProgramTitle);
            return;
        }
        m_channels->StopChannel(channel);
        m_pickedState = 0;
    }
    m_chanState->setText(m_pickedState == 1 ? "Stop" : "Start");
}

// A call without a dialog model ends here, with nothing shown and no ApiDone. Otherwise the dialog
// is shown and the function returns at once; the result arrives later through the callback.
void MainWindow::openBoardDialog(const std::string& api)
{
    const DialogModel* model = dialogFor(api);
    if (!model)
        return;
    auto* dialog = new ParameterDialog(*model, m_values, std::nullopt, m_board->QuerryPhoneType(), m_services,
                                       [this, api](const std::string& text) {
                                           auto found = m_dialogs.find(api);
                                           if (found != m_dialogs.end()) {
                                               // The callback runs inside the dialog's own code, so
                                               // the dialog is deleted only later. It leaves the
                                               // map before ApiDone, so whatever ApiDone starts no
                                               // longer finds the finished dialog there.
                                               found->second->deleteLater();
                                               m_dialogs.erase(found);
                                           }
                                           if (m_board)
                                               m_board->ApiDone(api, text);
                                       });
    m_dialogs[api] = dialog;
    dialog->show();
}

// Works like openBoardDialog, but the channel goes along twice: to the dialog, where it fixes the
// names of the remembered values, and to ApiDone, which needs it to know whose call has ended.
void MainWindow::openChannelDialog(const std::string& api, uint32_t channel)
{
    const DialogModel* model = dialogFor(api);
    if (!model)
        return;
    auto* dialog = new ParameterDialog(*model, m_values, channel, m_board->QuerryPhoneType(), m_services,
                                       [this, api, channel](const std::string& text) {
                                           auto found = m_dialogs.find(api);
                                           if (found != m_dialogs.end()) {
                                               found->second->deleteLater();
                                               m_dialogs.erase(found);
                                           }
                                           // The channel object is destroyed when the boards stop,
                                           // so it is tested at the time of the answer.
                                           if (m_channels)
                                               m_channels->ApiDone(api, text, channel);
                                       });
    m_dialogs[api] = dialog;
    dialog->show();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The program ends only with the boards stopped, so their windows have been closed through
    // closeByOwner and their places saved. The message names the channels as well while one of
    // them is started, because stopBoards would refuse until those are closed.
    if (m_system->Started()) {
        event->ignore();
        m_prompts.message(m_channels && m_channels->QuerryStartedChans() > 0
                              ? "You can not end the program untill all the channels and boards are stopped!"
                              : "You can not end the program untill the boards are stopped!",
                          kProgramTitle);
        return;
    }
    event->accept();
}

} // namespace tablon
