/*
 * Turns the text of the simulator file into board specs, a voice board count and a block of PBX
 * statements, and writes a single board spec back as text. Loading reads the file whole within a
 * size limit and hands it to the line parser, which passes board lines to the same key=value
 * parser that can be called on its own. The small helpers answer false for bad text, and their
 * callers turn that into InvalidData with an optional description. Parsing stops at the first
 * fault it meets, so a caller gets a complete result or none.
 */
#include "sim/control/SimulatorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "sim/board/BoardConfig.h"
#include "sim/pbx/Programming.h"

namespace sim::control {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Result;

namespace {

constexpr const char* kDefaultSystemRoot = "/var/lib/qlpc";
constexpr const char* kFileName = "qlpcsim.conf";
constexpr std::string_view kBoardWord = "board";
constexpr std::string_view kVoiceWord = "voice ";
constexpr std::string_view kVoiceBoardsKey = "boards=";
constexpr unsigned kMaxVoiceBoards = 64;
constexpr std::string_view kPbxSection = "[pbx]";
constexpr std::string_view kBoardsSection = "[boards]";
constexpr unsigned kSerialDigits = 6;
constexpr uint32_t kSerialNumberLimit = 1000000;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

struct AttachName {
    std::string_view name;
    AttachFault fault;
};
// Parsing looks up the name here and formatting looks up the fault, so one entry serves both
// directions. The message in parseBoardSpec that lists the names is separate text and has to be
// extended by hand.
constexpr AttachName kAttachNames[] = {
    {"none", AttachFault::None},           {"resources", AttachFault::Resources},
    {"map-bridge", AttachFault::MapBridge}, {"map-memory", AttachFault::MapMemory},
    {"map-flash", AttachFault::MapFlash},  {"irq", AttachFault::Interrupt},
};

// Stripping '\r' with the blanks lets a file with CRLF line ends parse like one with plain
// newlines. The result points into the caller's text.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A run of blanks is one separator, so no word is empty. The views share the caller's text, which
// must outlive them.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> list;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t\r", start);
        if (end == std::string_view::npos)
            end = text.size();
        list.push_back(text.substr(start, end - start));
        at = end;
    }
    return list;
}

// The whole text has to be the number: "16" and "0x10" both give 16, while "", "-1", "12a" and a
// value over 32 bits are refused.
bool number(std::string_view text, uint32_t& value)
{
    int base = kDecimalBase;
    // std::from_chars takes no 0x prefix even in base 16, so it is cut off here. A bare "0x" stays
    // decimal and is refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHexBase;
    }
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

// "QL000101" passes 'Q', 'L' and 101 to serialNumberWord. Text that does not start with two
// capitals must be a plain number, so "ql000101" is refused.
bool serialNumber(std::string_view text, uint32_t& value)
{
    if (text.size() > 2 && isLetter(text[0]) && isLetter(text[1])) {
        const std::string_view digits = text.substr(2);
        uint32_t n = 0;
        // The digits-only test is needed because number() also reads hex: without it "QL0x1F"
        // would pass as 31.
        if (digits.empty() || digits.size() > kSerialDigits || digits.find_first_not_of("0123456789") != std::string_view::npos
            || !number(digits, n) || n >= kSerialNumberLimit)
            return false;
        value = board::serialNumberWord(text[0], text[1], n);
        return true;
    }
    return number(text, value);
}

// "0x80000002:7" gives that code with data 7, and "5" gives code 5 with data 0. A zero code is
// refused because zero in a spec means that the self-test passes, which is written "pass".
bool post(std::string_view text, uint32_t& code, uint32_t& data)
{
    if (text == "pass") {
        code = data = 0;
        return true;
    }
    const size_t colon = text.find(':');
    data = 0;
    if (colon != std::string_view::npos && !number(text.substr(colon + 1), data))
        return false;
    return number(text.substr(0, colon), code) && code != 0;
}

// Checks the form only, not whether such a frame exists. With blanks excluded, the name stays one
// word when formatBoardSpec writes it out.
bool frameName(std::string_view text)
{
    if (text.empty() || text.size() > kMaxFrameNameBytes)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

} // namespace

// A kind other than Kwmr counts as 16 ports, so a new kind with another count needs its own case.
unsigned portsOf(images::BoardKind kind)
{
    constexpr unsigned kKwxPorts = 16;
    constexpr unsigned kKwmrPorts = 8;
    return kind == images::BoardKind::Kwmr ? kKwmrPorts : kKwxPorts;
}

Result<BoardSpec> parseBoardSpec(std::string_view text, SimulatorFileError* error)
{
    BoardSpec spec;
    bool haveSlot = false;
    std::set<std::string_view> seen;
    const auto refuse = [&](std::string_view key, std::string expected) {
        if (error) {
            error->key = std::string(key);
            error->expected = std::move(expected);
        }
        return fail(ErrorCode::InvalidData);
    };
    for (std::string_view word : words(text)) {
        // The split is at the first '='. A word without one is refused, so a remark such as "#
        // spare" cannot follow the keys on a board line.
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return refuse(word, "key=value");
        const std::string_view key = word.substr(0, equals);
        const std::string_view value = word.substr(equals + 1);
        if (!seen.insert(key).second)
            return refuse(key, "each key once");
        uint32_t n = 0;
        if (key == "slot") {
            if (!number(value, n) || n >= kSlotCount)
                return refuse(key, "a slot 0-15");
            spec.slot = n;
            haveSlot = true;
        } else if (key == "serial") {
            if (!serialNumber(value, spec.serial))
                return refuse(key, "a number, or two capital letters and up to six digits (QL000101)");
        } else if (key == "kind") {
            if (value == "kwx")
                spec.kind = images::BoardKind::Kwx;
            else if (value == "kwmr")
                spec.kind = images::BoardKind::Kwmr;
            else
                return refuse(key, "kwx or kwmr");
        } else if (key == "channels") {
            // The upper limit has to wait for the end of the loop: "channels=12 kind=kwmr" passes
            // here and fails there, since 12 is more than 8.
            if (!number(value, n) || n == 0)
                return refuse(key, "a number of ports from 1");
            spec.channels = n;
        } else if (key == "post") {
            if (!post(value, spec.postCode, spec.postData))
                return refuse(key, "pass, or a nonzero CODE[:DATA]");
        } else if (key == "attach") {
            bool known = false;
            for (const AttachName& entry : kAttachNames)
                if (entry.name == value) {
                    spec.attach = entry.fault;
                    known = true;
                }
            if (!known)
                return refuse(key, "none, resources, map-bridge, map-memory, map-flash or irq");
        } else if (key == "audio") {
            if (value != "on" && value != "off" && value != "loopback")
                return refuse(key, "on, off or loopback");
            // "loopback" sets both flags, because it is a variant of running audio and
            // formatBoardSpec writes it only when audio is set.
            spec.audio = value != "off";
            spec.audioLoopback = value == "loopback";
        } else if (key == "frame") {
            if (!frameName(value))
                return refuse(key, "a frame name (phone or echo)");
            spec.frame = std::string(value);
        } else {
            return refuse(key, "one of the keys slot, serial, kind, channels, post, attach, frame, audio");
        }
    }
    // Checked once the kind is known, whatever the order of the keys.
    if (!haveSlot)
        return refuse("slot", "a slot=N on every board");
    if (spec.channels > portsOf(spec.kind))
        return refuse("channels", "at most " + std::to_string(portsOf(spec.kind)) + " ports on this kind");
    return spec;
}

// A separator is added only after an earlier part, so an error without a line starts with its key.
std::string SimulatorFileError::text() const
{
    std::string out;
    if (line)
        out = "line " + std::to_string(line);
    if (!key.empty())
        out += (out.empty() ? "" : ": ") + key;
    if (!expected.empty())
        out += (out.empty() ? "" : ": ") + std::string("expected ") + expected;
    return out.empty() ? "not a simulator file" : out;
}

// Values that equal the defaults are left out, except for slot, kind and frame. Slot 1 with kind
// kwmr and post 5:7 gives "slot=1 kind=kwmr post=0x5:0x7 frame=phone".
std::string formatBoardSpec(const BoardSpec& spec)
{
    std::ostringstream out;
    out << "slot=" << spec.slot;
    // std::hex stays set on the stream, so it is reset after use; otherwise 16 channels would be
    // written as "10" and read back as ten.
    if (spec.serial)
        out << " serial=0x" << std::hex << spec.serial << std::dec;
    out << " kind=" << (spec.kind == images::BoardKind::Kwmr ? "kwmr" : "kwx");
    if (spec.channels)
        out << " channels=" << spec.channels;
    if (spec.postCode)
        out << " post=0x" << std::hex << spec.postCode << ":0x" << spec.postData << std::dec;
    for (const AttachName& entry : kAttachNames)
        if (entry.fault == spec.attach && spec.attach != AttachFault::None)
            out << " attach=" << entry.name;
    out << " frame=" << spec.frame;
    if (spec.audio)
        out << (spec.audioLoopback ? " audio=loopback" : " audio=on");
    return out.str();
}

Result<SimulatorFile> parseSimulatorFile(std::string_view text, size_t* errorLine, SimulatorFileError* error)
{
    SimulatorFile file;
    std::map<unsigned, size_t> slots;   // slot -> its board's line
    std::map<uint32_t, unsigned> serials; // serial -> the slot that has it
    size_t lineNumber = 0;
    SimulatorFileError detail;
    // The parsers fill in the key and the expectation, and the line is added here, so `errorLine`
    // and `error` agree.
    const auto faultAt = [&](size_t line) {
        detail.line = line;
        if (errorLine)
            *errorLine = line;
        if (error)
            *error = detail;
        return fail(ErrorCode::InvalidData);
    };
    if (text.size() > kMaxSimulatorFileBytes) {
        detail.expected = "at most " + std::to_string(kMaxSimulatorFileBytes) + " bytes";
        return faultAt(0);
    }
    bool inPbx = false;
    // The PBX lines keep their places (blank ones too), so that a fault's line in the section
    // maps back to the file's line.
    size_t pbxFirstLine = 0;
    std::string pbxText;
    const auto checkPbx = [&]() -> bool {
        if (pbxText.empty())
            return true;
        pbx::ProgrammingError pbxError;
        if (pbx::parseProgramming(pbxText, &pbxError))
            return true;
        // A fault of the whole section (two stations with one extension) is the header's.
        const size_t line = pbxError.line ? pbxFirstLine + pbxError.line - 1 : pbxFirstLine - 1;
        if (errorLine)
            *errorLine = line;
        if (error) {
            *error = {};
            error->line = line;
            error->key = "[pbx]";
            error->expected = pbxError.message.empty() ? "a PBX statement" : pbxError.message;
        }
        return false;
    };
    while (!text.empty()) {
        ++lineNumber;
        // A last line without a newline gives npos: the rest is taken as the line, and the emptied
        // text ends the loop.
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Headers are tested before PBX lines are collected, otherwise "[boards]" would be taken
        // as a statement and the section would never end.
        if (line == kPbxSection || line == kBoardsSection) {
            // Only one PBX section: a second would silently drop the first's statements.
            if (line == kPbxSection && (inPbx || pbxFirstLine)) {
                detail.key = "[pbx]";
                detail.expected = "one PBX section only";
                return faultAt(lineNumber);
            }
            inPbx = line == kPbxSection;
            if (inPbx)
                pbxFirstLine = lineNumber + 1;
            continue;
        }
        if (inPbx) {
            pbxText.append(line).push_back('\n');
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        if (line.substr(0, kVoiceWord.size()) == kVoiceWord) {
            // "voice boards=N", once.
            std::string_view rest = trim(line.substr(kVoiceWord.size()));
            uint32_t n = 0;
            // The count stays 0 until a valid voice line is read, and 0 itself is refused, so a
            // nonzero count marks a second voice line.
            if (file.voiceBoards || rest.substr(0, kVoiceBoardsKey.size()) != kVoiceBoardsKey
                || !number(rest.substr(kVoiceBoardsKey.size()), n) || n == 0 || n > kMaxVoiceBoards)
                return faultAt(lineNumber);
            file.voiceBoards = n;
            continue;
        }
        // The word must end here, so "boards slot=0" is not taken for a board. A lone "board" gets
        // through and then fails for its missing slot.
        if (line.substr(0, kBoardWord.size()) != kBoardWord
            || (line.size() > kBoardWord.size() && line[kBoardWord.size()] != ' ' && line[kBoardWord.size()] != '\t')) {
            detail.expected = "\"board key=value ...\", a comment or a section header";
            return faultAt(lineNumber);
        }
        auto spec = parseBoardSpec(line.substr(kBoardWord.size()), &detail);
        if (!spec)
            return faultAt(lineNumber);
        // On a clash emplace keeps the earlier entry, which supplies the line number for the
        // message.
        if (const auto [taken, fresh] = slots.emplace(spec->slot, lineNumber); !fresh) {
            detail.key = "slot";
            detail.expected = "a slot of its own (line " + std::to_string(taken->second) + " has slot "
                              + std::to_string(spec->slot) + ")";
            return faultAt(lineNumber);
        }
        // Boards tell each other apart by their serial (the one given, or the one made from the
        // slot): a second board with one would get no channels of its own.
        const uint32_t serial = spec->serial ? spec->serial : board::defaultSerialNumber(spec->slot);
        // Comparing the serials in effect also catches a given serial that equals the default of
        // another slot. A serial of 0 counts as not given.
        if (const auto [other, fresh] = serials.emplace(serial, spec->slot); !fresh) {
            detail.key = "serial";
            detail.expected = "a serial of its own (the boards in slots " + std::to_string(other->second) + " and "
                              + std::to_string(spec->slot) + " have the same)";
            return faultAt(lineNumber);
        }
        file.boards.push_back(std::move(*spec));
    }
    if (!checkPbx())
        return fail(ErrorCode::InvalidData);
    // Trailing blank lines of the section carry nothing.
    if (pbxText.find_first_not_of(" \t\r\n") != std::string::npos)
        file.pbxProgramming = std::move(pbxText);
    return file;
}

// A missing file leaves `error` untouched; the other failures fill it in when it is given.
Result<SimulatorFile> loadSimulatorFile(const std::string& path, SimulatorFileError* error)
{
    const auto refuse = [&](std::string expected) {
        if (error) {
            *error = {};
            error->expected = std::move(expected);
        }
        return fail(ErrorCode::InvalidData);
    };
    // Opened without blocking: a FIFO without a writer must not hold the service's start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return fail(ErrorCode::FileNotFound);
        return refuse(std::string("a file that can be read (") + std::strerror(errno) + ")");
    }
    struct stat info {};
    // A directory can be opened read-only, so the open alone does not rule it out. Checking the
    // descriptor judges the very file that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse("a regular file");
    }
    // The extra byte reveals a file over the limit without reading all of it: 65536 bytes pass,
    // 65537 are refused.
    std::string text(kMaxSimulatorFileBytes + 1, '\0');
    size_t filled = 0;
    while (filled < text.size()) {
        // A read may return less than was asked for, so it is repeated until the end of the file
        // or a full buffer.
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The code is saved first because close may change errno.
            const int code = errno;
            ::close(fd);
            return refuse(std::string("a file that can be read (") + std::strerror(code) + ")");
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    // Cuts off the unused zero bytes, which would otherwise be parsed as part of the text.
    text.resize(filled);
    if (text.size() > kMaxSimulatorFileBytes)
        return refuse("at most " + std::to_string(kMaxSimulatorFileBytes) + " bytes");
    return parseSimulatorFile(text, nullptr, error);
}

std::string defaultSimulatorFilePath()
{
    // An empty variable counts as unset; otherwise the path would become "/qlpcsim.conf".
    const char* root = std::getenv("QLPC_SYSROOT");
    return std::string(root && *root ? root : kDefaultSystemRoot) + "/" + kFileName;
}

} // namespace sim::control
