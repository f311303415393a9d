#include "samples/korvath/KorvathDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/Widgets.h"

namespace korvath {

samples::ShellSettings korvathShell()
{
    samples::ShellSettings shell;
    shell.usage = "usage: Korvath\n  Routes and unroutes board channels, voice devices and analog interface devices\n"
                  "  over the voice bus, in full or half duplex.";
    shell.title = "Korvath";
    shell.aboutEntry = "&About Korvath...";
    shell.aboutCaption = "About Korvath";
    shell.versionLine = "Korvath Version 1.1";
    shell.programIcon = ":/icon/128";
    shell.aboutIcon = ":/icon/128";
    return shell;
}

namespace {

std::optional<std::string> selectedText(const QListWidget* list)
{
    const auto selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.front()->text().toStdString();
}

} // namespace

KorvathDialog::KorvathDialog(platform::ui::Services services, const CallsFactory& makeCalls, QWidget* parent)
    : SampleDialog(QStringLiteral("KWX(tm) / KWMR(tm) Korvath"), korvathShell(), parent), m_services(services)
{
    // A minimise box and no maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_router = std::make_unique<Router>(makeCalls([this](const std::string& text) {
        m_services.messages.show(this, text, "", platform::ui::Icon::None, platform::ui::Buttons::Ok);
    }));

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("To:"), this), 0, 1);
    m_from = new QListWidget(this);
    m_to = new QListWidget(this);
    for (auto [list, id] : {std::pair{m_from, kFrom}, std::pair{m_to, kTo}}) {
        platform::ui::setControlId(list, id);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMinimumWidth(150);
    }
    layout->addWidget(m_from, 1, 0);
    layout->addWidget(m_to, 1, 1);

    auto* action = new QGroupBox(QStringLiteral("Action"), this);
    auto* actions = new QVBoxLayout(action);
    const std::pair<int, const char*> radios[] = {{kRouteFull, "Route Full Duplex"},
                                                  {kRouteHalf, "Route Half Duplex"},
                                                  {kUnrouteFull, "Unroute Full Duplex"},
                                                  {kUnrouteHalf, "Unroute Half Duplex"}};
    for (const auto& [id, text] : radios) {
        auto* radio = new QRadioButton(QString::fromUtf8(text), action);
        platform::ui::setControlId(radio, id);
        actions->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, id = id] { command(id); });
    }
    auto* doIt = new QPushButton(QStringLiteral("Do It"), this);
    platform::ui::setControlId(doIt, kDoIt);
    doIt->setAutoDefault(false);
    connect(doIt, &QPushButton::clicked, this, [this] { command(kDoIt); });
    actions->addWidget(doIt);
    layout->addWidget(action, 1, 2);

    m_status = new QLabel(this);
    platform::ui::setControlId(m_status, kStatus);
    m_status->setMinimumWidth(420);
    layout->addWidget(m_status, 2, 0, 1, 3);
}

KorvathDialog::~KorvathDialog() = default;

void KorvathDialog::fill(QListWidget* list)
{
    list->clear();
    for (const auto& entry : m_router->fillList())
        list->addItem(QString::fromStdString(entry));
}

void KorvathDialog::start()
{
    fill(m_from);
    fill(m_to);
    m_router->setRouteType(-1);
    m_status->setText(QStringLiteral("Ready"));
}

void KorvathDialog::doIt()
{
    m_status->setText(QString::fromStdString(m_router->doIt(selectedText(m_from), selectedText(m_to))));
}

void KorvathDialog::command(int id)
{
    switch (id) {
    case kOk: // Enter does nothing
        return;
    case kDoIt: doIt(); return;
    case kRouteFull:
    case kRouteHalf:
    case kUnrouteFull:
    case kUnrouteHalf: m_router->setRouteType(id - kRouteFull); return;
    default: SampleDialog::command(id);
    }
}

} // namespace korvath
