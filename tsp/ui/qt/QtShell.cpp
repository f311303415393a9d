#include "tsp/ui/qt/QtShell.h"

#include <QIcon>

#include <mutex>

#include "platform/ui/Application.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtServices.h"

static void loadIcons()
{
    Q_INIT_RESOURCE(qltspui);
}

namespace tsp::ui {

QtShell::QtShell() = default;
QtShell::~QtShell() = default;

QtShell* QtShell::instance()
{
    static QtShell* shell = new QtShell();
    return shell;
}

std::optional<std::string> QtShell::prepare()
{
    std::string refusal;
    if (!platform::ui::Application::ensureForLibrary("QLTSPUI", &refusal))
        return refusal;
    static std::once_flag icons;
    std::call_once(icons, loadIcons);
    return std::nullopt;
}

platform::ui::MessageService& QtShell::messages()
{
    if (m_override)
        return *m_override;
    if (!m_messages)
        m_messages = std::make_unique<platform::ui::QtMessages>();
    return *m_messages;
}

int QtShell::runSheet(SheetSpec& spec)
{
    platform::ui::PropertySheet sheet(QString::fromStdString(spec.caption), QIcon(QString::fromStdString(spec.icon)));
    for (const SheetPageSpec& page : spec.pages)
        sheet.addPage(page.dialog, page.logic, page.caption);
    sheet.setAfterApply(spec.afterApply);
    return sheet.run();
}

int QtShell::runDialog(const platform::ui::DialogTemplate& dialog, platform::ui::PageLogic& logic)
{
    platform::ui::TemplateDialog window(dialog, logic);
    window.setWindowIcon(QIcon(QStringLiteral(":/icon/124")));
    return window.run();
}

} // namespace tsp::ui
