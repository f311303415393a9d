// Korvath: routes board channels, voice devices and analog interface devices over the voice bus.

#include "samples/common/DialogProgram.h"
#include "samples/korvath/Binding.h"
#include "samples/korvath/KorvathDialog.h"

int main(int argc, char** argv)
{
    // The voice libraries stay loaded while the program runs.
    korvath::VoiceLibraries voice;
    return samples::runDialogProgram(argc, argv, korvath::korvathShell(), [&voice](platform::ui::Services services) {
        auto dialog = std::make_unique<korvath::KorvathDialog>(
            services, [&voice](std::function<void(const std::string&)> message) {
                return korvath::routerCalls(voice.calls(), std::move(message));
            });
        dialog->start();
        return dialog;
    });
}
