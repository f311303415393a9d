#include "admin/config/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace admin::config::glyphs {

namespace {

constexpr int kSize = 24;

QIcon draw(const std::function<void(QPainter&)>& paint)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon printer()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));   // the paper going in
        p.setBrush(QColor(160, 160, 160));
        p.drawRoundedRect(QRectF(3, 9, 18, 8), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14, 10, 7));  // the page coming out
        p.drawLine(QPointF(9, 17), QPointF(15, 17));
        p.drawLine(QPointF(9, 19), QPointF(14, 19));
    });
}

QIcon stopService()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(120, 0, 0), 1.2));
        p.setBrush(QColor(200, 30, 30));
        p.drawRect(QRectF(5, 5, 14, 14));
    });
}

QIcon startService()
{
    return draw([](QPainter& p) {
        QPainterPath triangle;
        triangle.moveTo(6, 4);
        triangle.lineTo(20, 12);
        triangle.lineTo(6, 20);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0, 90, 0), 1.2));
        p.setBrush(QColor(40, 170, 40));
        p.drawPath(triangle);
    });
}

QIcon about()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(0, 40, 120), 1.2));
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(10.5, 6, 3, 3));
        p.drawRect(QRectF(10.5, 10.5, 3, 7.5));
    });
}

QIcon program()
{
    return draw([](QPainter& p) {
        // A board with its sixteen ports.
        p.setPen(QPen(QColor(0, 70, 0), 1.2));
        p.setBrush(QColor(30, 130, 60));
        p.drawRect(QRectF(2, 5, 20, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 190, 60));
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(3.5 + i * 2.4, 16, 1.4, 3));
            p.drawRect(QRectF(3.5 + i * 2.4, 5, 1.4, 2.5));
        }
        p.setBrush(Qt::black);
        p.drawRect(QRectF(8, 9, 8, 5));
    });
}

QIcon exclamation()
{
    return draw([](QPainter& p) {
        QPainterPath triangle;
        triangle.moveTo(12, 2);
        triangle.lineTo(22.5, 21);
        triangle.lineTo(1.5, 21);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(120, 80, 0), 1.2));
        p.setBrush(QColor(250, 200, 0));
        p.drawPath(triangle);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(10.8, 8, 2.4, 7));
        p.drawEllipse(QRectF(10.6, 16.5, 2.8, 2.8));
    });
}

} // namespace admin::config::glyphs
