/*
 * Draws the keypad picture unscaled on a face of one fixed size and undoes a resize to any other.
 */
#include "samples/tastel/KeypadFace.h"

#include <QPainter>
#include <QResizeEvent>

#include "platform/ui/Twips.h"

namespace tastel {

namespace {

QSize faceSize()
{
    const int side = platform::ui::Twips::toPixels(KeypadFace::kSideTwips);
    return {side, side};
}

} // namespace

KeypadFace::KeypadFace(QWidget* host) : QWidget(host), m_picture(QStringLiteral(":/tastel/keypad"))
{
    setObjectName(QStringLiteral("Keypad"));
    setFixedSize(faceSize());
}

void KeypadFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    painter.drawPixmap(0, 0, m_picture);
}

void KeypadFace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The check ends the recursion: resize brings another resizeEvent, which finds the right size
    // and stops there.
    if (event->size() != faceSize())
        resize(faceSize());
}

} // namespace tastel
