/*
 * Builds a small settings dialog and a main form whose handlers leave counts and lists behind, so
 * that a test can drive a control and then read what happened. The dialog works on a copy of the
 * settings and writes it back on a valid OK. The form opens that dialog from its menu on its own
 * settings and asks its questions through the services it was given. Controls get ids or object
 * names, which is how tests reach them.
 */
#include "SampleWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace platform::ui::tests {

// m_edit starts as a copy of the caller's settings and the controls are tied to that copy, while
// m_settings stays a reference. The caller's object must therefore outlive the dialog.
SampleDialog::SampleDialog(SampleSettings& settings, QWidget* parent)
    : Dialog(QStringLiteral("Sample Settings"), parent), m_settings(settings), m_edit(settings), m_data(this)
{
    auto* grid = new QGridLayout(this);
    auto* name = new QLineEdit(this);
    setControlId(name, 1000);
    auto* ports = new QLineEdit(this);
    setControlId(ports, 1001);
    auto* master = new QCheckBox(QStringLiteral("Master"), this);
    setControlId(master, 1002);
    auto* speed = new QComboBox(this);
    // The setting stores the position in this list, not the text: the default speed of 1 selects
    // "4.096 MHz". Reordering the items changes what a stored number means.
    speed->addItems({QStringLiteral("2.048 MHz"), QStringLiteral("4.096 MHz"), QStringLiteral("8.192 MHz")});
    setControlId(speed, 1003);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ports:"), this), 1, 0);
    grid->addWidget(ports, 1, 1);
    grid->addWidget(master, 2, 1);
    grid->addWidget(speed, 3, 1);
    grid->addWidget(addButton(kOk, QStringLiteral("OK"), true), 4, 0);
    grid->addWidget(addButton(kCancel, QStringLiteral("Cancel")), 4, 1);

    // These ids must match those given to the controls above. toControls comes after the ties,
    // since it is they that tell it which values to show.
    m_data.text(1000, m_edit.name);
    m_data.integer(1001, m_edit.ports);
    m_data.check(1002, m_edit.master);
    m_data.index(1003, m_edit.speed);
    m_data.toControls();
}

void SampleDialog::command(int id)
{
    // Other ids go straight to the base class, so Cancel leaves the caller's settings as they
    // were.
    if (id == kOk) {
        // With "abc" as the port count the transfer fails, failedId receives the field's id, and
        // neither the settings nor the dialog's open state changes.
        if (!m_data.fromControls(&failedId))
            return; // stays open on the field that holds no number
        // The whole copy is written back at once, after each field has been read, so the caller
        // does not see half-changed settings.
        m_settings = m_edit;
    }
    Dialog::command(id);
}

SampleForm::SampleForm(Services services_) : Form(QStringLiteral("Sample Form")), services(services_)
{
    auto* file = menu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("&Save"), [this] { ++saves; });
    addItem(file, QStringLiteral("Se&ttings..."), [this] {
        // exec blocks until the dialog closes, so a dialog on the stack lives long enough. The
        // form's settings change within that call.
        SampleDialog dialog(settings, this);
        dialog.exec();
    });
    auto* help = menu(QStringLiteral("&Help"));
    addItem(help, QStringLiteral("&Ask"), [this] {
        lastAnswer = services.messages.show(this, "Save the changes?", "Sample Form ", Icon::Question, Buttons::YesNo);
    })->setEnabled(true);
    // Shares the counter with the Save menu item, so saves counts both ways of saving.
    addToolButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save Configuration"),
                  [this] { ++saves; });

    // The controls made below have parents, so Qt deletes them with the form and the raw pointers
    // kept in members must not be deleted.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* group = new QGroupBox(QStringLiteral("System Setup and Status"), central);
    group->setObjectName(controlName(group->title()));
    auto* groupLayout = new QGridLayout(group);
    boards = new DropList(group);
    boards->setObjectName(QStringLiteral("Board"));
    // Each refill holds one item more than the one before, so a test can tell a fresh list from a
    // stale one. The first gives "1-QL000202" and "2-QL000203", the second adds "3-QL000204".
    // Without clear the old items would pile up.
    connect(boards, &DropList::aboutToDropDown, this, [this] {
        ++refills;
        boards->clear();
        for (int i = 1; i <= refills + 1; ++i)
            boards->addItem(QStringLiteral("%1-QL00020%2").arg(i).arg(i + 1));
    });
    master = new QCheckBox(QStringLiteral("&Automatic Master Assign "), group);
    master->setObjectName(controlName(master->text()));
    setCaptionLeft(master);
    auto* disabled = new QPushButton(QStringLiteral("&Stop Service"), group);
    disabled->setObjectName(controlName(disabled->text()));
    disabled->setEnabled(false);
    auto* hidden = new QPushButton(QStringLiteral("Hidden"), group);
    hidden->setObjectName(QStringLiteral("Hidden"));
    hidden->hide();
    auto* counter = new QPushButton(QStringLiteral("&Count"), group);
    counter->setObjectName(controlName(counter->text()));
    // guarded turns an exception in the handler into an error box. Handlers that may throw need
    // it, because Qt does not support exceptions passing through its signal delivery.
    connect(counter, &QPushButton::clicked, this, guarded([this] { ++clicks; }));
    auto* thrower = new QPushButton(QStringLiteral("&Throw"), group);
    thrower->setObjectName(controlName(thrower->text()));
    // Throws on purpose: a test reads this text in the box and then checks that the form still
    // answers.
    connect(thrower, &QPushButton::clicked, this,
            guarded([] { throw std::runtime_error("The board table is damaged."); }));
    auto* name = new QLineEdit(group);
    name->setObjectName(QStringLiteral("Name"));
    groupLayout->addWidget(boards, 0, 0);
    groupLayout->addWidget(master, 0, 1);
    groupLayout->addWidget(disabled, 1, 0);
    groupLayout->addWidget(counter, 1, 1);
    groupLayout->addWidget(thrower, 2, 0);
    groupLayout->addWidget(name, 2, 1);
    groupLayout->addWidget(hidden, 3, 0);
    layout->addWidget(group);

    list = new ReportList({QStringLiteral("Board"), QStringLiteral("Serial"), QStringLiteral("Ports")}, central);
    list->setObjectName(QStringLiteral("Boards"));
    list->addRow({QStringLiteral("0"), QStringLiteral("QL000201"), QStringLiteral("16")});
    list->addRow({QStringLiteral("1"), QStringLiteral("QL000202"), QStringLiteral("8")});
    list->setStateImage(1, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // Rows and keys are appended rather than overwritten, so a test can check their order and
    // notice repeats.
    connect(list, &ReportList::rowDoubleClicked, this, [this](int row) { doubleClicked.push_back(row); });
    connect(list, &ReportList::keyUp, this, [this](int key) { keysUp.push_back(key); });
    layout->addWidget(list);

    status = makeSunkenPanel(QStringLiteral("Service Status"), central);
    status->setText(QStringLiteral("Running"));
    setBackground(status, Colour::yellow());
    setForeground(status, Colour::blue());
    layout->addWidget(status);
    setCentralWidget(central);
    resize(480, 360);
}

} // namespace platform::ui::tests
