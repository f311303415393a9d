#pragma once

// "Enter Parameters" (dialog 129): the rows of a test or the defaults in list 1003, the current
// row's value in edit 1004. The logic is ParameterEditor's.

#include "platform/ui/Dialog.h"
#include "samples/sondrel/Parameters.h"

class QLineEdit;
class QListWidget;

namespace sondrel {

class ParametersDialog final : public platform::ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kList = 1003;
    static constexpr int kValue = 1004;

    ParametersDialog(ParamTable& table, QWidget* parent = nullptr);
    void command(int id) override;

private:
    void show(int row);

    ParameterEditor m_editor;
    QListWidget* m_list = nullptr;
    QLineEdit* m_value = nullptr;
};

} // namespace sondrel
