/*
 * Builds a set's window from its layout and turns button clicks into calls on the shared model.
 * The constructor creates frames before buttons, since a button may need a frame as its parent.
 * Showing the window marks KeypadState True and closing it marks it False, which lets ShowPhone
 * open a window again. The window deletes itself on close and so gives up its share of the model.
 */
#include "samples/tastel/SetWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "platform/ui/Twips.h"

namespace tastel {

namespace {

using platform::ui::Twips::toPixels;

QRect pixels(const TwipRect& r)
{
    return QRect(toPixels(r.left), toPixels(r.top), toPixels(r.width), toPixels(r.height));
}

QString buttonName(ButtonGroup group, int index)
{
    // The constructor and load both take names from here, so a button can be found again by group
    // and index.
    return QStringLiteral("%1(%2)").arg(QLatin1String(groupName(group))).arg(index);
}

// The buttons' text is small, as on the sets' pictures.
constexpr int kButtonPointSize = 7;

} // namespace

SetWindow::SetWindow(const SetLayout& layout, std::shared_ptr<KeypadModel> homeControl)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_layout(layout),
      m_home(std::move(homeControl))
{
    // Qt deletes the window once a close is accepted, so it has to be created with new and nobody
    // else may delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromStdString(layout.windowName));
    setWindowTitle(QString::fromStdString(layout.caption));
    const QSize client(toPixels(layout.width), toPixels(layout.height));
    setFixedSize(client);
    // The position is that of the client area: setGeometry leaves the title bar and border out,
    // where move would count them in.
    if (layout.clientPosition)
        setGeometry(QRect(QPoint(toPixels(layout.clientPosition->left), toPixels(layout.clientPosition->top)), client));

    QFont small = font();
    small.setPointSize(kButtonPointSize);
    std::vector<QWidget*> frames;
    for (size_t i = 0; i < layout.frames.size(); ++i) {
        auto* frame = new QGroupBox(QString::fromStdString(layout.frames[i].caption), this);
        frame->setObjectName(QStringLiteral("F(%1)").arg(i));
        frame->setGeometry(pixels(layout.frames[i].rect));
        frame->setFont(small);
        frames.push_back(frame);
    }
    for (const ButtonLayout& b : layout.buttons) {
        QWidget* parent = b.frame == kClientArea ? static_cast<QWidget*>(this) : frames.at(b.frame);
        auto* button = new QPushButton(QString::fromStdString(b.caption), parent);
        button->setObjectName(buttonName(b.group, b.index));
        button->setGeometry(pixels(b.rect));
        button->setFont(small);
        button->setFocusPolicy(Qt::NoFocus);
        // Copied so that the lambda holds plain values and does not refer to the loop's layout
        // entry after the constructor ends.
        const ButtonGroup group = b.group;
        const int index = b.index;
        connect(button, &QPushButton::clicked, this, [this, group, index] { clicked(group, index); });
    }
}

SetWindow::~SetWindow() = default;

void SetWindow::showModeless()
{
    load();
    show();
}

void SetWindow::load()
{
    m_home->setKeypadState(kTrue);
    // Starting at -1 keeps the caption loop from running for a set without appearances.
    int last = -1;
    for (const ButtonLayout& b : m_layout.buttons)
        if (b.group == ButtonGroup::Appkey)
            last = std::max(last, b.index);
    // findChild searches nested children too, so buttons inside add-on frames get their text as
    // well. A gap in the indexes is skipped.
    for (int index = 0; index <= last; ++index)
        if (auto* button = findChild<QPushButton*>(buttonName(ButtonGroup::Appkey, index)))
            button->setText(QStringLiteral("app%1").arg(index));
}

void SetWindow::closeEvent(QCloseEvent* event)
{
    m_home->setKeypadState(kFalse);
    event->accept();
}

void SetWindow::clicked(ButtonGroup group, int index)
{
    // The same members the host writes; an index of the layout never overflows.
    const auto key = static_cast<int16_t>(index);
    switch (group) {
    case ButtonGroup::Keypad: m_home->keypad(key); break;
    case ButtonGroup::Appkey: m_home->appkey(key); break;
    case ButtonGroup::FixedKey: m_home->fixedKey(key); break;
    case ButtonGroup::SoftKey: m_home->softKey(key); break;
    }
}

} // namespace tastel
