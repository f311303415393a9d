// A program that shows one box through the Qt message service and exits with its answer; the
// tests run it as a child to see QLPC_UI_RECORD and QLPC_UI_SCRIPT at work. Should a real box
// come up, it is closed after a moment (as Escape would), so the child always ends.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/ui/Application.h"
#include "platform/ui/QtServices.h"

int main(int argc, char** argv)
{
    platform::ui::Application app(argc, argv);
    app.setTitle("Box Helper");
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(100);
    platform::ui::QtMessages messages;
    return messages.show(nullptr, "Restart the service now?\nIt loads every board.", "",
                         platform::ui::Icon::Question, platform::ui::Buttons::OkCancel);
}
