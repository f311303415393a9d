// The engine's one state for the whole provider, and the functions over it. Reads hold the table
// exclusively from clearing it to setting the status, so a parse never sees a table half read;
// parses share it, each matching on its own copy of a rule's elements.
//
// Line threads parse at every display, side by side: a parse that wrote a lock word every other
// parse writes too would pass that word's cache line from core to core at each parse. So a parse
// announces itself on a counter of its own thread's slot (slots sit on cache lines of their own)
// and only reads the word that says whether a read waits. A read raises that word, then waits
// for every slot to empty; a parse that sees it raised steps back and waits for it to fall. Reads
// thus come first: lines that parse without pause cannot keep a reading line out. Parses that hold
// the table already finish first; none waits on anything but the end of a read, and a read waits
// for nothing but the end of parses in progress, neither of which waits on the other.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "tsp/vorka/Engine.h"
#include "tsp/vorka/LogFiles.h"
#include "tsp/vorka/Pattern.h"
#include "tsp/vorka/RuleFile.h"
#include "tsp/vorka/Vorka.h"

namespace vorka {

namespace {

constexpr int kParsed = 0;
constexpr int kNotParsed = 16;
constexpr std::string_view kErrorSuffix = ".ERR";
constexpr std::string_view kLogSuffix = ".LOG";
constexpr size_t kCacheLine = 64;
// Threads take the slots in turn; threads beyond this many share one (still correct, only slower).
constexpr size_t kParseSlots = 32;

struct alignas(kCacheLine) ParseSlot {
    std::atomic<uint32_t> parses{0};
};

struct Engine {
    std::array<ParseSlot, kParseSlots> slots;
    // Reads waiting or reading: parses read it, reads change it.
    alignas(kCacheLine) std::atomic<uint32_t> readsWaiting{0};
    std::atomic<uint32_t> nextSlot{0};
    // Reads one at a time.
    std::mutex reading;
    // Only for waiting: parses for readsWaiting to fall to zero, a read for the slots to empty.
    std::mutex gate;
    std::condition_variable readsDone;
    std::condition_variable slotsEmptied;
    // The table and what goes with it; written only by a read that holds it exclusively.
    alignas(kCacheLine) int16_t status = kNotRead;
    Diagnostics diagnostics;
    RuleTable table;

    bool parsesDone() const
    {
        return std::all_of(slots.begin(), slots.end(),
                           [](const ParseSlot& slot) { return slot.parses.load(std::memory_order_seq_cst) == 0; });
    }
};

Engine& engine()
{
    static Engine instance;
    return instance;
}

ParseSlot& ownSlot(Engine& state)
{
    thread_local const size_t index = state.nextSlot.fetch_add(1, std::memory_order_relaxed) % kParseSlots;
    return state.slots[index];
}

// A parse's shared hold of the table.
class SharedHold {
public:
    explicit SharedHold(Engine& state) : m_state(state), m_slot(ownSlot(state))
    {
        for (;;) {
            if (m_state.readsWaiting.load(std::memory_order_seq_cst) != 0) {
                // A read holds the table or is about to; it takes no longer than one file's reading.
                std::unique_lock wait(m_state.gate);
                m_state.readsDone.wait(
                    wait, [&] { return m_state.readsWaiting.load(std::memory_order_seq_cst) == 0; });
            }
            m_slot.parses.fetch_add(1, std::memory_order_seq_cst);
            // A read that raised the word before this parse counted itself may be looking at the
            // slots already: the parse steps back for it.
            if (m_state.readsWaiting.load(std::memory_order_seq_cst) == 0)
                return;
            leave();
        }
    }
    ~SharedHold() { leave(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    void leave()
    {
        m_slot.parses.fetch_sub(1, std::memory_order_seq_cst);
        if (m_state.readsWaiting.load(std::memory_order_seq_cst) != 0) {
            std::lock_guard wake(m_state.gate);
            m_state.slotsEmptied.notify_all();
        }
    }

    Engine& m_state;
    ParseSlot& m_slot;
};

// The exclusive hold of a read; parses come back in when the last waiting read is done.
class ExclusiveHold {
public:
    explicit ExclusiveHold(Engine& state) : m_state(state)
    {
        m_state.readsWaiting.fetch_add(1, std::memory_order_seq_cst);
        m_state.reading.lock();
        std::unique_lock wait(m_state.gate);
        m_state.slotsEmptied.wait(wait, [&] { return m_state.parsesDone(); });
    }
    ~ExclusiveHold()
    {
        m_state.reading.unlock();
        if (m_state.readsWaiting.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            std::lock_guard wake(m_state.gate);
            m_state.readsDone.notify_all();
        }
    }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    Engine& m_state;
};

thread_local testing::ParseSteps t_lastSteps;

std::string channelLogPath(const Diagnostics& diagnostics, int channel)
{
    return logPath(diagnostics.base, std::to_string(channel) + std::string(kLogSuffix));
}

std::string errorText(int16_t status, int line)
{
    std::string text = "\r\nLine " + std::to_string(line) + ": ";
    switch (status) {
    case kIoError:
        return text + "I/O error";
    case kInvalidToken:
        return text + "Invalid token\n";
    case kInvalidArgument:
        return text + "Invalid argument\n";
    case kNoMemory:
        return text + "Insufficient memory\n";
    case kPrematureEnd:
        return text + "Premature end-of-file\n";
    default:
        return text + "Unexpected error\n";
    }
}

// Opens a rule file for reading. Only a regular file is read: opening does not wait for a
// writer of a FIFO, and a folder is not a file that opens.
std::FILE* openRuleFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "r");
    if (!file)
        ::close(fd);
    return file;
}

// The field's text from the matched elements it selects: calling and called take the digit
// elements, reason and call type the letter elements, counted from 1. A number that names no
// such element empties the whole field.
std::string fieldText(const Rule& rule, const std::vector<Element>& matched, size_t field, std::string_view text)
{
    const char kind = field < 2 ? kDigitClass : kLetterClass;
    // At most a rule's elements; kept on the stack, as a parse allocates no more than it must.
    std::array<const Element*, kElementCount> candidates;
    size_t found = 0;
    for (const Element& element : matched) {
        if (element.isEnd() || found == candidates.size())
            break;
        if (element.character == kind)
            candidates[found++] = &element;
    }
    std::string value;
    for (uint32_t number : rule.selections[field]) {
        if (number == 0 || number > found)
            return {};
        const Element& element = *candidates[number - 1];
        const size_t room = kFieldLength - value.size();
        value.append(text.substr(element.matchStart, std::min<size_t>(element.matchLength, room)));
    }
    return value;
}

void translate(const Rule& rule, size_t field, std::string& value)
{
    for (const Translation& translation : rule.translations) {
        if (static_cast<size_t>(translation.field) != field + 1)
            continue;
        if (translation.from.empty() || translation.from == value) {
            value = translation.to;
            return;
        }
    }
}

std::string detailText(const std::vector<Element>& matched, std::string_view text)
{
    std::string detail = "Detail:\n";
    for (const Element& element : matched) {
        if (element.isEnd())
            break;
        detail += element.character;
        detail += " (" + std::to_string(element.matchLength) + ") = [";
        detail += text.substr(element.matchStart, element.matchLength);
        detail += "]\n";
    }
    detail += "\n";
    return detail;
}

} // namespace

namespace {

std::optional<Fields> parseUnderLock(std::string_view display, int channel)
{
    display = display.substr(0, display.find('\0'));
    Engine& state = engine();
    SharedHold hold(state);
    const Level level = state.diagnostics.level;
    const std::string log = level > Level::None ? channelLogPath(state.diagnostics, channel) : std::string();

    t_lastSteps = {};
    const Rule* fitting = nullptr;
    // Each thread matches on a copy of its own, kept from parse to parse so that copying a
    // rule's elements allocates nothing once the thread has parsed.
    thread_local std::vector<Element> t_matched;
    std::vector<Element>& matched = t_matched;
    for (const Rule& rule : state.table.rules) {
        // A block without a rule line (one that only sets the diagnostics, say) holds no rule;
        // the rules after it still count.
        if (!rule.inUse)
            continue;
        matched = rule.elements;
        size_t steps = 0;
        const bool fits = matchPattern(matched, display, &steps);
        t_lastSteps.steps += steps;
        t_lastSteps.bound += matched.size() * (display.size() + 1);
        if (fits) {
            fitting = &rule;
            break;
        }
    }
    if (!fitting) {
        if (!log.empty())
            appendLog(log, std::string(display) + " couldn't be parsed.\n\n");
        return std::nullopt;
    }

    std::string values[kFieldCount];
    for (size_t field = 0; field < kFieldCount; ++field) {
        values[field] = fieldText(*fitting, matched, field, display);
        translate(*fitting, field, values[field]);
    }
    Fields fields{std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3])};

    if (!log.empty() && level >= Level::Low) {
        std::string text = "[" + std::string(display) + "] fits [" + fitting->patternText + "]\nResult: [" +
                           joinFields(fields) + "]\n";
        if (level >= Level::Med)
            text += detailText(matched, display);
        appendLog(log, text);
    }
    return fields;
}

} // namespace

std::optional<Fields> parseFields(std::string_view display, int channel)
{
    // Line threads call this: running out of memory is a display not parsed, never an
    // exception out of the thread.
    try {
        return parseUnderLock(display, channel);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

size_t joinedLength(const Fields& fields)
{
    return fields.calling.size() + fields.called.size() + fields.reason.size() + fields.callType.size() + 3;
}

// Appends the joined fields to room already reserved: nothing here allocates.
void appendJoined(std::string& to, const Fields& fields)
{
    to += fields.calling;
    to += ',';
    to += fields.called;
    to += ',';
    to += fields.reason;
    to += ',';
    to += fields.callType;
}

} // namespace

std::string joinFields(const Fields& fields)
{
    std::string joined;
    joined.reserve(joinedLength(fields));
    appendJoined(joined, fields);
    return joined;
}

void resetForTests()
{
    Engine& state = engine();
    ExclusiveHold hold(state);
    state.status = kNotRead;
    state.diagnostics = {};
    state.table.clear();
}

namespace testing {

void setDiagnostics(Level level, std::string base)
{
    Engine& state = engine();
    ExclusiveHold hold(state);
    state.diagnostics.level = level;
    state.diagnostics.base = std::move(base);
}

ParseSteps lastParseSteps() { return t_lastSteps; }

} // namespace testing

} // namespace vorka

int16_t VORKA_read_config(const char* path, int channel)
{
    using namespace vorka;
    Engine& state = engine();
    if (!path) {
        SharedHold hold(state);
        return state.status;
    }
    ExclusiveHold hold(state);
    state.table.clear();
    std::FILE* file = openRuleFile(path);
    if (!file) {
        state.status = kIoError;
        return state.status;
    }
    int line = 0;
    int16_t status;
    try {
        status = readRules(file, state.table, state.diagnostics, line);
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    std::fclose(file);
    state.status = status;
    try {
        if (status != kLoaded) {
            if (state.diagnostics.level > Level::None)
                appendLog(logPath(state.diagnostics.base, kErrorSuffix), errorText(status, line));
        } else if (state.diagnostics.level == Level::Hi) {
            appendLog(channelLogPath(state.diagnostics, channel), dumpText(state.table));
        }
    } catch (const std::bad_alloc&) {
        // The log is only not written.
    }
    return status;
}

int VORKA_parse(std::string_view display, std::string& result, int channel)
{
    const auto fields = vorka::parseFields(display, channel);
    if (!fields)
        return vorka::kNotParsed;
    // The caller's string keeps its room from parse to parse; when it must grow and cannot, it
    // is left as it was.
    try {
        result.reserve(vorka::joinedLength(*fields));
    } catch (const std::bad_alloc&) {
        return vorka::kNotParsed;
    }
    result.clear();
    vorka::appendJoined(result, *fields);
    return vorka::kParsed;
}
