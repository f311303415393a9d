// Ondara: monitors the ports of the line-terminal boards and plays one bearer's audio.

#include "samples/common/DialogProgram.h"
#include "samples/ondara/AudioBinding.h"
#include "samples/ondara/OndaraDialog.h"

int main(int argc, char** argv)
{
    // The voice libraries stay loaded while the program runs; the transfer lives as long as the
    // dialog that plays through it.
    samples::VoiceLibraries voice;
    ondara::AudioXfer transfer;
    return samples::runDialogProgram(argc, argv, ondara::ondaraShell(), [&](platform::ui::Services services) {
        auto dialog = std::make_unique<ondara::OndaraDialog>(services, voice.calls(), ondara::audioCalls(transfer));
        dialog->start();
        return dialog;
    });
}
