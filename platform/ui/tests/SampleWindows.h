#pragma once

// A sample form and dialog made of the layer's controls, as the programs make theirs: the
// harness tests drive them.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Form.h"
#include "platform/ui/Services.h"
#include "platform/ui/Widgets.h"

namespace platform::ui::tests {

struct SampleSettings {
    std::string name = "Tovex";
    int ports = 16;
    bool master = false;
    int speed = 1;
};

// Ids 1 and 2, a name (1000), a port count (1001), a check box (1002) and a drop list (1003).
class SampleDialog : public Dialog {
    Q_OBJECT
public:
    SampleDialog(SampleSettings& settings, QWidget* parent = nullptr);
    void command(int id) override;
    int failedId = 0;

private:
    SampleSettings& m_settings;
    SampleSettings m_edit;
    DialogData m_data;
};

class SampleForm : public Form {
    Q_OBJECT
public:
    explicit SampleForm(Services services);

    Services services;
    SampleSettings settings;
    int saves = 0;
    int refills = 0;
    int clicks = 0;
    std::vector<int> doubleClicked;
    std::vector<int> keysUp;
    int lastAnswer = 0;

    DropList* boards;
    QCheckBox* master;
    ReportList* list;
    QLabel* status;
};

} // namespace platform::ui::tests
