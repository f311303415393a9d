// Fennart: call flows on an emulated phone through the native API, one task at a time.

#include "samples/common/DialogProgram.h"
#include "samples/fennart/FennartDialog.h"

int main(int argc, char** argv)
{
    return samples::runDialogProgram(
        argc, argv, fennart::fennartShell(),
        [](platform::ui::Services services) {
            auto dialog = std::make_unique<fennart::FennartDialog>(services);
            dialog->opened();
            return dialog;
        },
        [](QDialog& dialog) { static_cast<fennart::FennartDialog&>(dialog).logic().exiting(); });
}
