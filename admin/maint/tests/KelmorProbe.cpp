// kelmor_probe: reads a board's state or flash through a library instance of its own, so the
// console's end-to-end test can hold what the console shows against an independent reading;
// and runs the console's logic in a process of its own (as another user, say).
//   state BOARD                  "state S"
//   flash BOARD ADDRESS LENGTH   (address hexadecimal) one "0x%08X:0x%08X" line per word
//   console BOARD LINE ...       the console with its command line on: its start, one self-test
//                                of the board, each LINE typed and ended, Done; its lines

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "admin/maint/MaintConsole.h"
#include "ntif/KWXNTIF.h"

namespace {

namespace ui = platform::ui;

// The console of this probe shows no box, dialog or child.
struct Quiet : ui::MessageService, ui::FileDialogService, ui::PrintService, ui::ProcessService, ui::HelpService {
    int show(ui::Owner, const std::string&, const std::string&, ui::Icon, ui::Buttons) override { return ui::Answer::Cancel; }
    std::optional<std::string> open(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
    std::optional<std::string> save(ui::Owner, const ui::FileRequest&) override { return std::nullopt; }
    std::optional<ui::PrintChoice> choose(ui::Owner, const ui::PageRange&, const std::string&) override { return std::nullopt; }
    bool setup(ui::Owner) override { return false; }
    std::optional<ui::FontChoice> chooseFont(ui::Owner, const ui::FontChoice&, int, int) override { return std::nullopt; }
    std::unique_ptr<ui::ReportCanvas> begin(ui::Owner, const ui::PrintChoice&, const std::string&) override { return nullptr; }
    platform::base::Status startDetached(const std::string&, const std::vector<std::string>&) override
    {
        return platform::base::fail(platform::base::ErrorCode::NotSupported);
    }
    std::unique_ptr<ui::ChildRun> run(const std::string&, const std::vector<std::string>&, LineHandler, ExitHandler) override
    {
        return nullptr;
    }
    void showContents(ui::Owner, const std::string&) override {}
};

bool serve(ui::ManualPost& post, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (post.run() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    post.run();
    return true;
}

int console(int board, const std::vector<std::string>& lines)
{
    Quiet quiet;
    ui::ManualPost post;
    admin::LibraryKwxDevice device;
    admin::maint::Settings settings = admin::maint::readSettings();
    settings.debug = 1;
    bool served = true;
    admin::maint::MaintConsole console(device, ui::Services{quiet, quiet, quiet, quiet, quiet}, post.post(),
                                       [&](const std::function<bool()>& done) { served &= serve(post, done); },
                                       settings);
    console.start();
    auto data = console.data();
    data.boardEntry = board;
    console.setData(data);
    console.startStopPost();
    served &= serve(post, [&] { return !console.postRunning(); });
    for (const std::string& line : lines) {
        console.type(line);
        console.enter();
    }
    console.shutdown();
    for (const std::string& line : console.text().lines())
        std::printf("%s\n", line.c_str());
    return served ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 2 && args[0] == "state") {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(static_cast<uint32_t>(std::atoi(args[1].c_str())));
        uint32_t state = 0, substate = 0;
        if (KWXIF_GetStatus(serial, &state, &substate) != KWXIF_SUCCESS)
            return 1;
        std::printf("state %u\n", state);
        return 0;
    }
    if (args.size() == 4 && args[0] == "flash") {
        const uint32_t serial = KWXIF_GetUniqueIdentifier(static_cast<uint32_t>(std::atoi(args[1].c_str())));
        const auto address = static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 16));
        const auto length = static_cast<uint32_t>(std::atoi(args[3].c_str()));
        std::vector<uint8_t> bytes(length);
        if (KWXIF_DebugMem(serial, KWXIF_MEM_READ_FLASH, address, bytes.data(), length) != KWXIF_SUCCESS)
            return 1;
        for (uint32_t i = 0; i + 4 <= length; i += 4) {
            const uint32_t word = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
            std::printf("0x%08X:0x%08X\n", address + i, word);
        }
        return 0;
    }
    if (args.size() >= 2 && args[0] == "console")
        return console(std::atoi(args[1].c_str()), {args.begin() + 2, args.end()});
    return 2;
}
