// Sondrel: every native-API call by hand or from macro files, and the events of every started
// channel.

#include "samples/common/DialogProgram.h"
#include "samples/sondrel/SondrelDialog.h"

int main(int argc, char** argv)
{
    return samples::runDialogProgram(argc, argv, sondrel::sondrelShell(), [](platform::ui::Services services) {
        return std::make_unique<sondrel::SondrelDialog>(services);
    });
}
