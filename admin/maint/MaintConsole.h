#pragma once

// The maintenance console's logic, without a window: the board entries, the status lines, the
// firmware reload through `qlpcload`, the output window's lines with the line being typed, the
// "&" command line for board memory and warm reset, and the self-test runs on a worker thread.
//
// Every member is used on the dialog's thread except what the worker reads: the board entries
// and the run's range, iterations and Stop On Failure (set before it starts, then only read),
// and the running flag (atomic: the dialog clears it to stop the run). The worker reports its
// lines and the button's text by posting them; a run is idle only once its worker has ended and
// been joined on the dialog's thread, so no second worker can start beside the first.

#include "admin/common/KwxDevice.h"

#include "platform/ui/Post.h"
#include "platform/ui/Services.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace admin::maint {

// HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Kelmor";
inline constexpr const char* kStopOnFailValue = "StopOnFail";
inline constexpr const char* kDebugValue = "Debug";
inline constexpr const char* kConfigurationKey = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";
inline constexpr const char* kInstallRootValue = "QLPCPATH";

inline constexpr size_t kMaxLines = 1024;
inline constexpr uint32_t kMaxReadBytes = 1024;
inline constexpr uint32_t kDefaultReadBytes = 4;
// A self-test run without end.
inline constexpr long kEndless = -1;

inline constexpr const char* kStartPost = "Start Post";
inline constexpr const char* kStopPost = "Stop Post";
inline constexpr const char* kAllBoards = "All Boards";
inline constexpr const char* kNoBoards = "No Boards";
inline constexpr const char* kInfinite = "Infinite";

// What the console keeps in the registry, and where the install root is.
struct Settings {
    bool stopOnFailure = true;
    uint32_t debug = 0; // non-zero: the "&" command line runs
    std::string installRoot;
};

// "StopOnFail" and "Debug" (each taken only when it is 4 bytes), and the install root: the
// configuration key's "QLPCPATH", else the variable QLPCPATH, else /opt/qlpc.
Settings readSettings();
// Writes "StopOnFail", creating the key when it is missing; a failure is silent.
void writeStopOnFail(bool stopOnFailure);

// The output window's text: the lines written and typed so far (at most kMaxLines, the oldest
// going first) and, below them, the line being typed, which output never touches.
class ConsoleText {
public:
    // Returns how many of the oldest lines had to go for it.
    size_t add(std::string line);
    void clear();
    const std::deque<std::string>& lines() const { return m_lines; }

    const std::string& input() const { return m_input; }
    void type(const std::string& text) { m_input += text; }
    void backspace();
    // Ends the input line: it joins the lines (the count of lines that had to go) and is given back.
    std::string endInput(size_t& removed);

    bool empty() const { return m_lines.empty() && m_input.empty(); }
    // Every line, each ended by "\n"; the input line too when it holds text.
    std::string text() const;

private:
    std::deque<std::string> m_lines;
    std::string m_input;
};

// A number of the command line: hexadecimal (an optional "0x") or decimal, the whole token,
// within 32 bits (decimal: any sign, the value clamped to the 64-bit range it is read in).
std::optional<uint32_t> parseHex(const std::string& token);
std::optional<long long> parseDecimal(const std::string& token);
// The command's words, split at " ,\t\n".
std::vector<std::string> commandWords(const std::string& command);
// The command on a typed line: the text after its last "&" (none without one).
std::optional<std::string> commandOf(const std::string& typedLine);

// A command of the command line, read from its text.
struct Command {
    enum class Kind : uint8_t { None, WriteDram, ReadDram, ReadFlash, Reset, Help };
    Kind kind = Kind::None;
    uint32_t address = 0;
    uint32_t data = 0;  // WriteDram
    uint32_t count = 0; // the reads: at most kMaxReadBytes
};
// "wd ADDRESS DATA" (both hexadecimal, both needed: without them, Help), "rd" and "rf" ADDRESS
// BYTES (a missing or unreadable address 0; bytes missing or unreadable 4, negative or above
// 1024 1024), "reset", "?"; the first word without regard to case; anything else None.
Command parseCommand(const std::string& text);

// The state text of KWXIF_GetStatus.
std::string stateText(uint32_t state);

class MaintConsole {
public:
    // What the dialog shows; each is called on the dialog's thread.
    struct View {
        std::function<void(const std::string& line, size_t removed)> lineAdded; // above the input line
        std::function<void()> inputChanged;
        std::function<void()> cleared;
        std::function<void(const std::string& text)> postButton;
        std::function<void(bool running)> reloadRunning; // the board commands are disabled meanwhile
        std::function<void(const std::string& path)> firmwarePathChanged;
    };
    // Serves posted work (not the user's input) until `done` holds.
    using Wait = std::function<void(const std::function<bool()>& done)>;

    MaintConsole(KwxDevice& device, platform::ui::Services services, platform::ui::Post post, Wait wait,
                 Settings settings);
    ~MaintConsole(); // stops a run and joins its worker
    MaintConsole(const MaintConsole&) = delete;
    MaintConsole& operator=(const MaintConsole&) = delete;

    void setView(View view) { m_view = std::move(view); }
    void setOwner(platform::ui::Owner owner) { m_owner = owner; }

    // Reads the boards, makes the entries and writes the status lines.
    void start();

    uint32_t boardCount() const { return static_cast<uint32_t>(m_boards.size()); }
    // The board list's entries: "No Boards", or one name per board and "All Boards" after them
    // when there are two or more.
    std::vector<std::string> boardEntries() const;
    static std::vector<std::string> iterationEntries();
    const Settings& settings() const { return m_settings; }

    // The dialog's data, taken before each command.
    struct DialogData {
        int boardEntry = 0;
        std::string iterations = "1";
        bool stopOnFailure = true;
        std::string firmwarePath;
    };
    const DialogData& data() const { return m_data; }
    void setData(const DialogData& data) { m_data = data; }
    std::string defaultFirmwarePath() const;

    // --- the buttons -----------------------------------------------------------------------------
    void status();
    void startStopPost();
    void reload();
    void browse();
    void clear();
    void save();
    // At window destruction: stops a run, then keeps Stop On Failure.
    void shutdown();

    // --- the output window -----------------------------------------------------------------------
    // Writes a line above the input line.
    void output(const std::string& line);
    void type(const std::string& text); // pasted text: line by line, each "\n" an Enter
    void backspace();
    void enter();
    const ConsoleText& text() const { return m_text; }

    bool postRunning() const { return m_worker.joinable(); }
    bool reloading() const { return m_reloading; }

    // The loader's program and arguments for the selected entry.
    std::string loaderPath() const;
    std::vector<std::string> loaderArguments() const;

private:
    struct Board {
        uint32_t number;
        uint32_t serial;
        std::string name; // "%ld-%s"
    };

    // One line of the status of every board, as the dialog and the worker write them.
    std::vector<std::string> statusLines() const;
    void writeLines(const std::vector<std::string>& lines);
    void runCommand(const std::string& text);
    void readMemory(const Board& board, const Command& command);
    void help();

    void stopPost();
    void joinEndedWorker();
    void work(uint32_t first, uint32_t end, long iterations, bool stopOnFailure);
    // Posts to the dialog's thread; dropped once this object is gone.
    void postWork(std::function<void()> work);
    void reloadEnded();

    KwxDevice& m_device;
    platform::ui::Services m_services;
    platform::ui::Post m_post;
    Wait m_wait;
    Settings m_settings;
    View m_view;
    platform::ui::Owner m_owner = nullptr;
    std::vector<Board> m_boards;
    DialogData m_data;
    ConsoleText m_text;
    std::string m_saveFolder;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_workerEnded{true};
    std::jthread m_worker;

    bool m_reloading = false;
    std::unique_ptr<platform::ui::ChildRun> m_loader;

    std::shared_ptr<MaintConsole*> m_alive;
};

} // namespace admin::maint
