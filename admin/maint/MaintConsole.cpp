/*
 * Runs the logic behind a maintenance window for KWX boards: a bounded text log, typed commands,
 * self-test runs, firmware reload and saving the log. Typed text goes from type() to enter(), is
 * cut at its last '&' by commandOf(), parsed by parseCommand() and carried out by runCommand() on
 * the chosen board. Self-tests run on one worker thread that leaves the log and the view to
 * closures sent through postWork(). m_running asks that worker to stop, and m_workerEnded says
 * that it can be joined without a long wait. start() fills m_boards and has to come before
 * commands and runs.
 */
#include "admin/maint/MaintConsole.h"

#include "ntif/SelfTestFailureNames.h"
#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/registry/Key.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace admin::maint {

namespace registry = platform::registry;
using platform::base::formatText;

namespace {

constexpr const char* kDefaultInstallRoot = "/opt/qlpc";
constexpr const char* kInstallRootVariable = "QLPCPATH";
constexpr const char* kFirmwareFile = "/bin/qlpcbase.bin";
constexpr const char* kLoaderFile = "/bin/qlpcload";
constexpr size_t kMaxInstallRootBytes = 256;
constexpr uint32_t kDwordBytes = 4;
constexpr int kMaxIterationEntry = 5;

constexpr const char* kSeparators = " ,\t\n";
constexpr const char* kBinFilter = "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*||";
constexpr const char* kTextFilter = "Text|*.txt||";
constexpr const char* kSaveCaption = "Save";
constexpr const char* kSaveName = "log.txt";
constexpr const char* kSaveExtension = "txt";

constexpr const char* kHelpLines[] = {
    "wd <address> <data>  - write long value to dram",
    "rd <address> <bytes> - read dram",
    "rf <address> <bytes> - read flash",
    "reset                - warm reset",
};

// A DWORD value only when it is 4 bytes, whatever type it was stored with.
std::optional<uint32_t> readFourBytes(const registry::Key& key, const char* name)
{
    auto bytes = key.readBinary(name);
    if (!bytes || bytes->size() != kDwordBytes)
        return std::nullopt;
    // The lowest byte comes first: 01 00 00 00 is 1. The casts are needed because a uint8_t is
    // promoted to int, and a top byte from 0x80 up, shifted by 24, would not fit one.
    const auto& b = *bytes;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace

// --- settings ------------------------------------------------------------------------------------

Settings readSettings()
{
    // A flag that is missing or has the wrong size keeps the value Settings starts with. The
    // install root comes from the registry if it is not empty and shorter than 256 bytes, then
    // from the environment variable, then from the fixed path.
    Settings settings;
    if (auto key = registry::Key::open(registry::Hive::LocalMachine, kSettingsKey)) {
        if (auto value = readFourBytes(*key, kStopOnFailValue))
            settings.stopOnFailure = *value != 0;
        if (auto value = readFourBytes(*key, kDebugValue))
            settings.debug = *value;
    }
    if (auto key = registry::Key::open(registry::Hive::LocalMachine, kConfigurationKey)) {
        if (auto root = key->readString(kInstallRootValue); root && !root->empty() && root->size() < kMaxInstallRootBytes)
            settings.installRoot = *root;
    }
    if (settings.installRoot.empty()) {
        const char* root = std::getenv(kInstallRootVariable);
        settings.installRoot = root && *root ? root : kDefaultInstallRoot;
    }
    return settings;
}

void writeStopOnFail(bool stopOnFailure)
{
    // Creates the key if it is absent. On a failure the choice is not kept, and the caller is not
    // told.
    auto key = registry::Key::create(registry::Hive::LocalMachine, kSettingsKey, registry::Access::Write);
    if (key)
        (void)key->setDword(kStopOnFailValue, stopOnFailure ? 1u : 0u);
}

// --- the output window's text -------------------------------------------------------------------

size_t ConsoleText::add(std::string line)
{
    // The oldest lines go once there are more than kMaxLines. The number dropped is passed on to
    // lineAdded, so a view holding the same lines can drop as many.
    m_lines.push_back(std::move(line));
    size_t removed = 0;
    while (m_lines.size() > kMaxLines) {
        m_lines.pop_front();
        ++removed;
    }
    return removed;
}

void ConsoleText::clear()
{
    m_lines.clear();
    m_input.clear();
}

void ConsoleText::backspace()
{
    if (m_input.empty())
        return;
    // One character, not one byte of it.
    size_t at = m_input.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(m_input[at]) & 0xC0) == 0x80)
        --at;
    m_input.erase(at);
}

std::string ConsoleText::endInput(size_t& removed)
{
    std::string line;
    // The swap empties the input and keeps its text in one step. An empty input still adds an
    // empty line.
    line.swap(m_input);
    removed = add(line);
    return line;
}

std::string ConsoleText::text() const
{
    std::string all;
    for (const std::string& line : m_lines)
        all += line + "\n";
    if (!m_input.empty())
        all += m_input + "\n";
    return all;
}

// --- the command line's pieces ------------------------------------------------------------------

std::optional<uint32_t> parseHex(const std::string& token)
{
    std::string_view digits = token;
    // The prefix goes only when something follows it: "0x" alone keeps its x, which is then
    // refused as a digit.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the token is:
        // FFFFFFFF passes, 100000000 does not.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<long long> parseDecimal(const std::string& token)
{
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    // While value is below max / 10, one more digit fits. From there on digits are still checked
    // but no longer added, so a very long number stays a large count instead of overflowing.
    constexpr long long kLimit = std::numeric_limits<long long>::max() / 10;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Beyond any count the command takes: held there, as its sign says.
        if (value < kLimit)
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::vector<std::string> commandWords(const std::string& command)
{
    std::vector<std::string> words;
    size_t at = 0;
    // When a word ends the text, at becomes npos, and the search from there finds nothing and ends
    // the loop. Runs of separators give no empty words: "rd 10,,20" is three words.
    while ((at = command.find_first_not_of(kSeparators, at)) != std::string::npos) {
        const size_t end = command.find_first_of(kSeparators, at);
        words.push_back(command.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

std::optional<std::string> commandOf(const std::string& typedLine)
{
    // Text before the last '&' is ignored: "x&rd 0&reset" yields "reset". A line ending in '&'
    // yields an empty command, which enter() does not run.
    const size_t amp = typedLine.rfind('&');
    if (amp == std::string::npos)
        return std::nullopt;
    return typedLine.substr(amp + 1);
}

Command parseCommand(const std::string& text)
{
    const std::vector<std::string> words = commandWords(text);
    Command command;
    if (words.empty())
        return command;
    const std::string verb = lower(words[0]);
    if (verb == "wd") {
        // A mistyped write would change board memory: both numbers must be there and readable.
        const auto address = words.size() > 1 ? parseHex(words[1]) : std::nullopt;
        const auto data = words.size() > 2 ? parseHex(words[2]) : std::nullopt;
        if (!address || !data) {
            command.kind = Command::Kind::Help;
            return command;
        }
        command.kind = Command::Kind::WriteDram;
        command.address = *address;
        command.data = *data;
    } else if (verb == "rd" || verb == "rf") {
        // A read is filled in where a write is refused: a missing or unreadable address becomes 0,
        // and a missing or unreadable count becomes kDefaultReadBytes. A count below 0 or above
        // kMaxReadBytes becomes kMaxReadBytes, so "rd 100 -1" asks for the maximum at 0x100.
        command.kind = verb == "rf" ? Command::Kind::ReadFlash : Command::Kind::ReadDram;
        command.address = words.size() > 1 ? parseHex(words[1]).value_or(0) : 0;
        command.count = kDefaultReadBytes;
        if (words.size() > 2) {
            if (auto asked = parseDecimal(words[2])) {
                if (*asked < 0 || *asked > static_cast<long long>(kMaxReadBytes))
                    command.count = kMaxReadBytes;
                else
                    command.count = static_cast<uint32_t>(*asked);
            }
        }
    } else if (verb == "reset") {
        command.kind = Command::Kind::Reset;
    } else if (verb == "?") {
        command.kind = Command::Kind::Help;
    }
    return command;
}

std::string stateText(uint32_t state)
{
    switch (state) {
    case KWXIF_STATE_BOOT_FAILED: return "Post Failed";
    case KWXIF_STATE_STARTING: return "Reset";
    case KWXIF_STATE_BOOTED: return "Boot Code";
    case KWXIF_STATE_RUNNING: return "Running";
    default: return "Unknown";
    }
}

// --- the console ---------------------------------------------------------------------------------

MaintConsole::MaintConsole(KwxDevice& device, platform::ui::Services services, platform::ui::Post post, Wait wait,
                           Settings settings)
    : m_device(device), m_services(services), m_post(std::move(post)), m_wait(std::move(wait)),
      m_settings(std::move(settings)), m_alive(std::make_shared<MaintConsole*>(this))
{
    m_data.stopOnFailure = m_settings.stopOnFailure;
    m_data.firmwarePath = defaultFirmwarePath();
    // The overload with an error code does not throw; if the current folder cannot be found,
    // m_saveFolder stays empty.
    std::error_code error;
    m_saveFolder = std::filesystem::current_path(error).string();
}

MaintConsole::~MaintConsole()
{
    // The worker's posts are dropped from here on; its calls end within the library's time-outs.
    m_running = false;
    // The worker uses m_boards, m_device and m_post, so it has to be joined before the members go.
    // Posts still queued afterwards find m_alive gone and do nothing.
    if (m_worker.joinable())
        m_worker.join();
    m_alive.reset();
}

void MaintConsole::start()
{
    // The other methods refer to boards by their index in this list, and the worker reads it
    // without a lock, so it may not be rebuilt during a run.
    m_boards.clear();
    const uint32_t count = m_device.KWXIF_GetNumDevices();
    for (uint32_t i = 0; i < count && i < KWX_MAX_BOARDS; ++i) {
        const uint32_t serial = m_device.KWXIF_GetUniqueIdentifier(i);
        m_boards.push_back({i, serial, formatText("%ld-%s", i, m_device.KWX_SerialNumberToString(serial))});
    }
    m_data.boardEntry = 0;
    m_data.iterations = "1";
    status();
}

std::vector<std::string> MaintConsole::boardEntries() const
{
    if (m_boards.empty())
        return {kNoBoards};
    // An entry's index is the board's index in m_boards. With three boards, 0 to 2 pick one and 3
    // is kAllBoards, one past the last, which startStopPost() and loaderArguments() take as all
    // boards and runCommand() as no target.
    std::vector<std::string> entries;
    for (const Board& board : m_boards)
        entries.push_back(board.name);
    if (m_boards.size() > 1)
        entries.push_back(kAllBoards);
    return entries;
}

std::vector<std::string> MaintConsole::iterationEntries()
{
    std::vector<std::string> entries;
    for (int i = 1; i <= kMaxIterationEntry; ++i)
        entries.push_back(std::to_string(i));
    entries.push_back(kInfinite);
    return entries;
}

std::string MaintConsole::defaultFirmwarePath() const
{
    return m_settings.installRoot + kFirmwareFile;
}

// --- output ---------------------------------------------------------------------------------------

void MaintConsole::output(const std::string& line)
{
    // Has to run on the dialog's thread, since neither the text nor the view is locked; work()
    // gets here through postWork().
    const size_t removed = m_text.add(line);
    if (m_view.lineAdded)
        m_view.lineAdded(line, removed);
}

void MaintConsole::writeLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        output(line);
}

void MaintConsole::type(const std::string& text)
{
    size_t at = 0;
    // Pasted text may hold several lines: "a\r\nb" types a, enters it and leaves b as input. A
    // text that ends in a newline makes one more pass with at equal to its size, finds nothing and
    // stops.
    while (at <= text.size()) {
        const size_t end = text.find('\n', at);
        std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        if (!piece.empty()) {
            m_text.type(piece);
            if (m_view.inputChanged)
                m_view.inputChanged();
        }
        if (end == std::string::npos)
            break;
        enter();
        at = end + 1;
    }
}

void MaintConsole::backspace()
{
    m_text.backspace();
    if (m_view.inputChanged)
        m_view.inputChanged();
}

void MaintConsole::enter()
{
    size_t removed = 0;
    const std::string line = m_text.endInput(removed);
    if (m_view.lineAdded)
        m_view.lineAdded(line, removed);
    if (m_view.inputChanged)
        m_view.inputChanged();
    // The line is already in the log by now; without the debug setting it stays plain text and is
    // not run.
    if (m_settings.debug == 0)
        return;
    if (auto command = commandOf(line); command && !command->empty())
        runCommand(*command);
}

// --- status ----------------------------------------------------------------------------------------

std::vector<std::string> MaintConsole::statusLines() const
{
    if (m_boards.empty())
        return {"No Boards In System!"};
    std::vector<std::string> lines;
    for (const Board& board : m_boards) {
        uint32_t state = 0, substate = 0;
        if (m_device.KWXIF_GetStatus(board.serial, &state, &substate) != KWXIF_SUCCESS)
            lines.push_back(formatText("Board %s can not be found.", board.name));
        else
            lines.push_back(formatText("Board %s Status: %s", board.name, stateText(state)));
    }
    return lines;
}

void MaintConsole::status()
{
    writeLines(statusLines());
}

// --- the commands ----------------------------------------------------------------------------------

void MaintConsole::help()
{
    for (const char* line : kHelpLines)
        output(line);
}

void MaintConsole::runCommand(const std::string& text)
{
    // Commands go to one board. With kAllBoards chosen, or no boards, the entry is out of range
    // and nothing happens.
    if (m_data.boardEntry < 0 || static_cast<size_t>(m_data.boardEntry) >= m_boards.size())
        return;
    const Board& board = m_boards[static_cast<size_t>(m_data.boardEntry)];
    const Command command = parseCommand(text);
    switch (command.kind) {
    case Command::Kind::None: break;
    case Command::Kind::Help: help(); break;
    case Command::Kind::WriteDram: {
        // The lowest byte goes first: 0x11223344 is sent as 44 33 22 11. wordAt() joins bytes in
        // the same order, so "rd" shows a word as "wd" took it.
        uint8_t bytes[kDwordBytes];
        for (uint32_t i = 0; i < kDwordBytes; ++i)
            bytes[i] = static_cast<uint8_t>(command.data >> (8 * i));
        const uint32_t result =
            m_device.KWXIF_DebugMem(board.serial, KWXIF_MEM_WRITE_DRAM, command.address, bytes, kDwordBytes);
        output(formatText(result == KWXIF_SUCCESS ? "Wrote 0x%lX to DRAM 0x%08lX" : "Failed to write 0x%lX to DRAM 0x%08lX",
                          command.data, command.address));
        break;
    }
    case Command::Kind::ReadDram:
    case Command::Kind::ReadFlash: readMemory(board, command); break;
    case Command::Kind::Reset: {
        uint32_t data1 = 0, data2 = 0;
        const uint32_t result = m_device.KWXIF_Reset(board.serial, KWXIF_RESET_WARM, &data1, &data2);
        output(formatText(result == KWXIF_SUCCESS ? "Board %s Reset Complete" : "Board %s Reset Failed", board.name));
        break;
    }
    }
}

void MaintConsole::readMemory(const Board& board, const Command& command)
{
    const bool flash = command.kind == Command::Kind::ReadFlash;
    std::vector<uint8_t> buffer(command.count);
    const uint32_t result = m_device.KWXIF_DebugMem(board.serial, flash ? KWXIF_MEM_READ_FLASH : KWXIF_MEM_READ_DRAM,
                                                    command.address, buffer.data(), command.count);
    const char* area = flash ? "FLASH" : "DRAM";
    if (result != KWXIF_SUCCESS) {
        output(formatText("Failed to read %ld bytes starting at %s 0x%08lX", command.count, area, command.address));
        return;
    }
    output(formatText("Read %ld bytes starting at %s 0x%08lX", command.count, area, command.address));
    // Prints whole words: a count of 10 gives two lines, at address + 0 and + 4. This also keeps
    // wordAt() inside the buffer.
    for (uint32_t i = 0; i < command.count / kDwordBytes; ++i)
        output(formatText("0x%08lX:0x%08lX", command.address + kDwordBytes * i, wordAt(buffer, kDwordBytes * i)));
}

// --- self-test runs --------------------------------------------------------------------------------

void MaintConsole::postWork(std::function<void()> work)
{
    // If the console is gone when the closure is served, lock() fails and work, which uses the
    // console, is not called. A shared reference here would keep the token alive and defeat that
    // check.
    std::weak_ptr<MaintConsole*> alive = m_alive;
    m_post([alive, work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

void MaintConsole::joinEndedWorker()
{
    // Without m_workerEnded the join would hold the dialog until the tests are over. The flag is
    // set near the end of work(), so the join waits for little more than the last post.
    if (m_worker.joinable() && m_workerEnded)
        m_worker.join();
}

void MaintConsole::stopPost()
{
    if (!m_worker.joinable())
        return;
    if (m_view.postButton)
        m_view.postButton(kStartPost);
    // The worker looks at this between boards, so a test under way still finishes first.
    m_running = false;
    // The worker's calls each end within the library's time-outs, and then the worker ends.
    m_wait([this] { return m_workerEnded.load(); });
    // The wait may have served the worker's own last post, which joins it.
    if (m_worker.joinable())
        m_worker.join();
}

void MaintConsole::startStopPost()
{
    // A worker that has ended but whose last post has not been served is still joinable. Joined
    // here, it lets the click start a new run instead of stopping a finished one.
    joinEndedWorker();
    if (m_worker.joinable()) {
        stopPost();
        return;
    }
    // The end is exclusive: entry 1 gives first 1 and end 2, and kAllBoards gives 0 to
    // boardCount().
    uint32_t first = 0, end = boardCount();
    if (m_data.boardEntry >= 0 && static_cast<uint32_t>(m_data.boardEntry) < boardCount()) {
        first = static_cast<uint32_t>(m_data.boardEntry);
        end = first + 1;
    }
    long iterations = kEndless;
    // Text that is no number counts as 1, and so do 0 and negative numbers.
    if (m_data.iterations != kInfinite)
        iterations = std::max(1L, static_cast<long>(parseDecimal(m_data.iterations).value_or(1)));
    // Copied, like the range and the count, so that the worker does not read m_data while the
    // dialog may change it.
    const bool stopOnFailure = m_data.stopOnFailure;
    // Both flags have to be set before the thread starts. Set later, m_running could end the loop
    // before its first round, and a false written over the worker's own true would leave
    // stopPost() waiting for good.
    m_running = true;
    m_workerEnded = false;
    if (m_view.postButton)
        m_view.postButton(kStopPost);
    m_worker = std::jthread([this, first, end, iterations, stopOnFailure] { work(first, end, iterations, stopOnFailure); });
}

void MaintConsole::work(uint32_t first, uint32_t end, long iterations, bool stopOnFailure)
{
    std::vector<std::string> lines;
    auto flush = [&] {
        if (lines.empty())
            return;
        postWork([this, lines = std::move(lines)] { writeLines(lines); });
        // The move leaves lines in an unspecified state, so it is cleared before it is filled
        // again.
        lines.clear();
    };
    // startStopPost() has set this label already, but a kStartPost still queued from the run
    // before may be served after that; this later post puts it right. The m_running test keeps it
    // from undoing a stop that came first.
    postWork([this] {
        if (m_view.postButton && m_running)
            m_view.postButton(kStopPost);
    });
    lines.push_back("Executing POST, Please Wait...");
    flush();
    long left = iterations;
    for (long k = 1; m_running; ++k) {
        lines.push_back(formatText("ITERATION %ld", k));
        flush();
        for (uint32_t i = first; i < end && m_running; ++i) {
            const Board& board = m_boards[i];
            uint32_t code = 0, data = 0;
            if (m_device.KWXIF_RunPOST(board.serial, &code, &data) != KWXIF_SUCCESS) {
                lines.push_back(formatText("Board %s POST - Failed to Run", board.name));
                if (stopOnFailure)
                    m_running = false;
            } else if (code == 0) {
                lines.push_back(formatText("Board %s POST - Passed", board.name));
            } else {
                lines.push_back(formatText("Board %s POST - Failed", board.name));
                lines.push_back(formatText("     Code: 0x%lX Data: 0x%lX", code, data));
                lines.push_back(formatText("     %s", ntif::selfTestFailureName(code)));
            }
            flush();
        }
        // For 2 iterations left goes 2, 1, 0, and the second round ends the loop. kEndless is
        // tested first and so is not counted down.
        if (left != kEndless && --left <= 0)
            m_running = false;
    }
    postWork([this] {
        if (m_view.postButton)
            m_view.postButton(kStartPost);
    });
    lines.push_back("POST Complete.");
    for (std::string& line : statusLines())
        lines.push_back(std::move(line));
    flush();
    // Set after the last lines are posted, so all output of the run is queued by the time
    // stopPost() returns.
    m_workerEnded = true;
    // Joined on the dialog's thread: only then is the run idle.
    postWork([this] { joinEndedWorker(); });
}

// --- reload, browse, save, clear, shutdown ------------------------------------------------------------

std::string MaintConsole::loaderPath() const
{
    return m_settings.installRoot + kLoaderFile;
}

std::vector<std::string> MaintConsole::loaderArguments() const
{
    // With one board chosen its serial follows /b; otherwise /b is left out and the loader gets
    // only the file.
    if (m_data.boardEntry >= 0 && static_cast<size_t>(m_data.boardEntry) < m_boards.size())
        return {"/b", m_device.KWX_SerialNumberToString(m_boards[static_cast<size_t>(m_data.boardEntry)].serial), "/i",
                m_data.firmwarePath};
    return {"/i", m_data.firmwarePath};
}

void MaintConsole::reload()
{
    if (m_reloading)
        return;
    // The run is over and its thread joined before the loader starts, so self-tests and loader do
    // not use the boards at once.
    stopPost();
    const std::string program = loaderPath();
    if (::access(program.c_str(), X_OK) != 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        output(formatText("Could not start %s: %s", program,
                          platform::base::systemMessage(platform::base::errorFromErrno(error))));
        status();
        return;
    }
    // Set before run(), so a second reload() is ignored until reloadEnded() clears it.
    m_reloading = true;
    if (m_view.reloadRunning)
        m_view.reloadRunning(true);
    std::weak_ptr<MaintConsole*> alive = m_alive;
    m_loader = m_services.processes.run(
        program, loaderArguments(),
        [this, alive](platform::ui::Stream, const std::string& line) {
            if (alive.lock())
                output(line);
        },
        // The child's handler may not destroy the child: the end is handled once it returned.
        [this](int) { postWork([this] { reloadEnded(); }); });
}

void MaintConsole::reloadEnded()
{
    if (!m_reloading)
        return;
    m_loader.reset();
    m_reloading = false;
    if (m_view.reloadRunning)
        m_view.reloadRunning(false);
    // The loader's exit code says nothing the board's state does not.
    status();
}

void MaintConsole::browse()
{
    platform::ui::FileRequest request;
    // /opt/qlpc/bin/qlpcbase.bin opens the dialog in /opt/qlpc/bin with qlpcbase.bin as the name.
    // A cancelled dialog leaves the path as it was.
    const std::filesystem::path current(m_data.firmwarePath);
    request.directory = current.parent_path().string();
    request.fileName = current.filename().string();
    request.filter = kBinFilter;
    request.mustExist = false;
    if (auto chosen = m_services.files.open(m_owner, request)) {
        m_data.firmwarePath = *chosen;
        if (m_view.firmwarePathChanged)
            m_view.firmwarePathChanged(*chosen);
    }
}

void MaintConsole::clear()
{
    m_text.clear();
    if (m_view.cleared)
        m_view.cleared();
}

void MaintConsole::save()
{
    if (m_text.empty())
        return;
    platform::ui::FileRequest request;
    request.caption = kSaveCaption;
    request.directory = m_saveFolder;
    request.fileName = kSaveName;
    request.filter = kTextFilter;
    request.defaultExtension = kSaveExtension;
    request.mustExist = false;
    const auto chosen = m_services.files.save(m_owner, request);
    if (!chosen)
        return;
    const std::filesystem::path path(*chosen);
    // Remembered for the next save, even when the write below fails.
    if (path.has_parent_path())
        m_saveFolder = path.parent_path().string();
    // Cleared so that an older error is not reported for this file. If errno is still 0 after a
    // failure, EIO is reported.
    errno = 0;
    std::ofstream file(*chosen, std::ios::binary | std::ios::trunc);
    if (file) {
        const std::string all = m_text.text();
        file.write(all.data(), static_cast<std::streamsize>(all.size()));
        // Closed by hand, because buffered text may be written only now; the destructor would hide
        // such a failure from the check below.
        file.close();
    }
    if (!file) {
        const int error = errno ? errno : EIO;
        m_services.messages.show(m_owner,
                                 formatText("Cannot write %s: %s", *chosen,
                                            platform::base::systemMessage(platform::base::errorFromErrno(error))),
                                 kSaveCaption, platform::ui::Icon::Error, platform::ui::Buttons::Ok);
    }
}

void MaintConsole::shutdown()
{
    stopPost();
    writeStopOnFail(m_data.stopOnFailure);
}

} // namespace admin::maint
