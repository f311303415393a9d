#include "admin/trace/OutputDisplayWindow.h"

#include <QCloseEvent>
#include <QScrollBar>
#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "admin/trace/DebugOutputCapture.h"

namespace admin::trace {

namespace {

const QColor kBrightGreen(0, 255, 0);
const QColor kBrightWhite(255, 255, 255);

} // namespace

OutputDisplayWindow::OutputDisplayWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QString::fromUtf8(kOutputDisplayTitle));
    setObjectName(QStringLiteral("outputDisplay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("output"));
    m_view->setReadOnly(true);
    m_view->setMaximumBlockCount(static_cast<int>(kDisplayLines));
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, kBrightWhite);
    m_view->setPalette(palette);
    layout->addWidget(m_view);
    resize(640, 400);
}

void OutputDisplayWindow::append(const std::string& stamp, const std::string& text)
{
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(kBrightGreen);
    cursor.insertText(QString::fromStdString(stamp), format);
    format.setForeground(kBrightWhite);
    cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), format);
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

void OutputDisplayWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

} // namespace admin::trace
