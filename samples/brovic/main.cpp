// Brovic: a telephony line driven as an ordinary telephony application.

#include "samples/brovic/BrovicDialog.h"
#include "samples/common/DialogProgram.h"

int main(int argc, char** argv)
{
    return samples::runDialogProgram(argc, argv, brovic::brovicShell(), [](platform::ui::Services services) {
        auto dialog = std::make_unique<brovic::BrovicDialog>(services, brovic::bindTapi32());
        dialog->start();
        return dialog;
    });
}
