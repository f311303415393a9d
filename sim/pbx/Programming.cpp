/*
 * Turns the programming text into a Programming value and writes such a value back as text.
 * parseProgramming gives the text to a one-use Parser, which cuts it into lines, picks a handler
 * by the first word and lets the handler take the rest through Words. Handlers fill the shared
 * m_out and return an empty string for success or a message that stops the parse. Order matters:
 * key and mwi lines need an earlier station line for the same board.port. The name tables serve
 * both directions, so a spelling changed there changes what is read and what is written.
 */
#include "sim/pbx/Programming.h"

#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

namespace sim::pbx {

using platform::base::ErrorCode;
using platform::base::fail;
using platform::base::Result;

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr uint32_t kMaxCode = 0xFFFF;

// The array size must equal the number of rows. A spare row would hold an empty name, which
// matches the empty word that Words::next() gives at the end of a line, so a key line without a
// function would be accepted.
constexpr std::array<std::pair<KeyFunction, std::string_view>, 12> kKeyFunctions = {{
    {KeyFunction::Appearance, "appearance"},
    {KeyFunction::Hold, "hold"},
    {KeyFunction::Drop, "drop"},
    {KeyFunction::Transfer, "transfer"},
    {KeyFunction::Conference, "conference"},
    {KeyFunction::Connect, "connect"},
    {KeyFunction::Speaker, "speaker"},
    {KeyFunction::Display, "display"},
    {KeyFunction::Other, "other"},
    {KeyFunction::Bridged, "bridged"},
    {KeyFunction::BusyIndicator, "busy"},
    {KeyFunction::Flash, "flash"},
}};

constexpr std::array<std::pair<FarBehaviour, std::string_view>, 6> kBehaviours = {{
    {FarBehaviour::Answer, "answer"},
    {FarBehaviour::Busy, "busy"},
    {FarBehaviour::NoAnswer, "noanswer"},
    {FarBehaviour::Sit, "sit"},
    {FarBehaviour::Fax, "fax"},
    {FarBehaviour::Machine, "machine"},
}};

// Carriage return counts as blank, so text with CRLF line ends parses as if it had plain newlines.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A line taken word by word; `rest()` gives what is left (a name).
class Words {
public:
    explicit Words(std::string_view line) : m_line(line) {}
    // Gives an empty view once the line is used up. Handlers don't test for a missing word
    // separately: parseUnsigned, parseStation and isDialable all refuse empty text. The view
    // points into the parsed text, so whatever must outlive it has to be copied.
    std::string_view next()
    {
        skip();
        size_t end = m_at;
        while (end < m_line.size() && !isBlank(m_line[end]))
            ++end;
        const std::string_view word = m_line.substr(m_at, end - m_at);
        m_at = end;
        return word;
    }
    // Blanks inside the tail are kept and those at both ends are dropped: after "station 0.1
    // 4002", the rest " Bob Brown " gives "Bob Brown". It also moves to the end of the line, so
    // done() is true afterwards.
    std::string_view rest()
    {
        skip();
        std::string_view tail = m_line.substr(m_at);
        while (!tail.empty() && isBlank(tail.back()))
            tail.remove_suffix(1);
        m_at = m_line.size();
        return tail;
    }
    bool done()
    {
        skip();
        return m_at >= m_line.size();
    }

private:
    void skip()
    {
        while (m_at < m_line.size() && isBlank(m_line[m_at]))
            ++m_at;
    }
    std::string_view m_line;
    size_t m_at = 0;
};

// Writes `out` only on success. The whole text must be digits: "12a" stops before the end and
// fails, a sign is not accepted, and a value too big for 32 bits comes back as an error from
// from_chars.
bool parseUnsigned(std::string_view text, uint32_t max, uint32_t& out)
{
    int base = kDecimalBase;
    // The prefix counts only when something follows it. A bare "0x" stays decimal, where parsing
    // stops at the 'x' and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHexBase;
    }
    if (text.empty())
        return false;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return false;
    out = value;
    return true;
}

// Splits at the first dot, so "1.2.3" fails on the port text "2.3". Both numbers start at 0 and
// must be below their limits: "0.15" is accepted and "0.16" is not, with 16 ports.
bool parseStation(std::string_view text, StationRef& out)
{
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    uint32_t board = 0;
    uint32_t port = 0;
    if (!parseUnsigned(text.substr(0, dot), kMaxBoards - 1, board)
        || !parseUnsigned(text.substr(dot + 1), kMaxStationPorts - 1, port))
        return false;
    out = {board, port};
    return true;
}

bool isDialable(std::string_view number)
{
    if (number.empty() || number.size() > kMaxNumberLength)
        return false;
    for (char c : number)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            return false;
    return true;
}

bool isPrintable(std::string_view text)
{
    // The cast keeps bytes from 0x80 up, such as UTF-8 names, from comparing as negative and being
    // refused where char is signed.
    for (char c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7F')
            return false;
    return true;
}

class Parser {
public:
    // Consumes the parser: the result is moved out of m_out, so a Parser must not be run twice. On
    // failure the partly filled m_out is never returned. `error` may be null, in which case only
    // the error code tells of the failure.
    Result<Programming> run(std::string_view text, ProgrammingError* error)
    {
        unsigned lineNumber = 0;
        while (!text.empty()) {
            ++lineNumber;
            const size_t newline = text.find('\n');
            std::string_view line = text.substr(0, newline);
            // Without a newline the view becomes empty and the loop ends after this line. A
            // newline at the very end of the text therefore adds no extra empty line.
            text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
            const std::string message = statement(line);
            if (!message.empty()) {
                if (error)
                    *error = {lineNumber, message};
                return fail(ErrorCode::InvalidData);
            }
        }
        std::set<std::string> extensions;
        for (const auto& [ref, station] : m_out.stations) {
            if (station.extension.empty() || !extensions.insert(station.extension).second) {
                if (error)
                    *error = {0, fmt::format("station {}.{}: extension \"{}\" is not distinct", ref.board, ref.port,
                                             station.extension)};
                return fail(ErrorCode::InvalidData);
            }
        }
        return std::move(m_out);
    }

private:
    std::string statement(std::string_view line)
    {
        if (line.size() > kMaxProgrammingLine)
            return "line too long";
        // Trailing carriage returns are cut off before the test, since they would count as control
        // characters. A line of nothing but '\r' works too: npos + 1 wraps to 0 and leaves an
        // empty view.
        if (!isPrintable(line.substr(0, line.find_last_not_of('\r') + 1)))
            return "control character";
        Words words(line);
        const std::string_view keyword = words.next();
        // '#' starts a comment only at the first word. Further along it is an ordinary character,
        // as it may be part of a number or a name. Comment lines still have to pass the length and
        // control character tests above.
        if (keyword.empty() || keyword.front() == '#')
            return {};
        if (keyword == "timing")
            return timing(words);
        if (keyword == "station")
            return station(words);
        if (keyword == "key")
            return key(words);
        if (keyword == "far")
            return far(words);
        if (keyword == "mwi")
            return mwi(words);
        if (keyword == "tones")
            return tones(words);
        return fmt::format("unknown statement \"{}\"", keyword);
    }

    std::string timing(Words& words)
    {
        const std::string_view which = words.next();
        uint32_t ms = 0;
        if (!parseUnsigned(words.next(), kMaxTimingMs, ms) || !words.done())
            return "timing: a time in milliseconds expected";
        // Widened before multiplying: the longest time, 600000 ms, is 600'000'000'000 ns and would
        // overflow 32 bits. "timing reaction 2" gives 2'000'000.
        const int64_t ns = int64_t(ms) * kNsPerMs;
        if (which == "reaction")
            m_out.timing.reactionNs = ns;
        else if (which == "digit")
            m_out.timing.perDigitNs = ns;
        else if (which == "answer")
            m_out.timing.answerNs = ns;
        else if (which == "interdigit")
            m_out.timing.interdigitNs = ns;
        else
            return fmt::format("timing: unknown time \"{}\"", which);
        return {};
    }

    std::string tones(Words& words)
    {
        const std::string_view which = words.next();
        if (!words.done())
            return "tones: one plan expected";
        // Compares with the names toneChoiceName writes, so reading and writing can't drift apart.
        // A new ToneChoice must be added to this list to be readable.
        for (ToneChoice choice : {ToneChoice::Family, ToneChoice::NorthAmerican, ToneChoice::European})
            if (which == toneChoiceName(choice)) {
                m_out.tones = choice;
                return {};
            }
        return fmt::format("tones: unknown plan \"{}\" (north-american, european or family)", which);
    }

    std::string station(Words& words)
    {
        StationRef ref;
        if (!parseStation(words.next(), ref))
            return "station: board.port expected";
        const std::string_view extension = words.next();
        if (!isDialable(extension))
            return "station: extension must be 1 to 24 digits, '*' or '#'";
        const std::string_view name = words.rest();
        if (name.size() > kMaxNameLength)
            return "station: name too long";
        // Creates the station or finds the one already there. A repeated station line replaces
        // extension and name but keeps the keys and message waiting state set so far.
        StationProgram& program = m_out.stations[ref];
        program.extension = extension;
        program.name = name;
        return {};
    }

    std::string key(Words& words)
    {
        StationRef ref;
        if (!parseStation(words.next(), ref))
            return "key: board.port expected";
        const auto found = m_out.stations.find(ref);
        if (found == m_out.stations.end())
            return "key: the station is not programmed";
        const std::string_view name = words.next();
        Key key;
        bool known = false;
        for (const auto& [function, text] : kKeyFunctions)
            if (text == name) {
                key.function = function;
                known = true;
            }
        if (!known)
            return fmt::format("key: unknown function \"{}\"", name);
        // These two functions take one more word before the codes. Only its form is checked here,
        // so the extension may belong to a station programmed further down, or to none.
        if (key.function == KeyFunction::Bridged || key.function == KeyFunction::BusyIndicator) {
            key.owner = words.next();
            if (!isDialable(key.owner))
                return fmt::format("key: {} needs the other station's extension", name);
        }
        // The numbers fill these fields in order, and fields left out keep the defaults of Key.
        // "0x801C 0x801D" sets code and lamp only; a fifth number is refused. kMaxCode bounds each
        // value, so the narrowing to 16 bits below loses nothing.
        std::array<uint16_t*, 4> fields = {&key.code, &key.lamp, &key.secondLamp, &key.boardId};
        size_t count = 0;
        while (!words.done()) {
            uint32_t value = 0;
            if (count == fields.size() || !parseUnsigned(words.next(), kMaxCode, value))
                return "key: code [lamp [second lamp [board id]]] expected";
            *fields[count++] = static_cast<uint16_t>(value);
        }
        if (count == 0)
            return "key: a key code expected";
        if (found->second.keys.size() >= kMaxKeysPerStation)
            return "key: too many keys";
        found->second.keys.push_back(key);
        return {};
    }

    std::string far(Words& words)
    {
        FarParty party;
        party.number = words.next();
        if (!isDialable(party.number))
            return "far: number must be 1 to 24 digits, '*' or '#'";
        const std::string_view behaviour = words.next();
        bool known = false;
        for (const auto& [value, text] : kBehaviours)
            if (text == behaviour) {
                party.behaviour = value;
                known = true;
            }
        if (!known)
            return "far: answer, busy, noanswer, sit, fax or machine expected";
        const std::string_view kind = words.next();
        if (kind != "trunk" && kind != "internal")
            return "far: trunk or internal expected";
        party.trunk = kind == "trunk";
        party.name = words.rest();
        if (party.name.size() > kMaxNameLength)
            return "far: name too long";
        if (m_out.directory.size() >= kMaxDirectory)
            return "far: directory full";
        // A number stays unique in the directory: a repeated far line overwrites the earlier entry
        // in place, which keeps its position.
        for (FarParty& existing : m_out.directory)
            if (existing.number == party.number) {
                existing = party;
                return {};
            }
        m_out.directory.push_back(std::move(party));
        return {};
    }

    std::string mwi(Words& words)
    {
        StationRef ref;
        if (!parseStation(words.next(), ref))
            return "mwi: board.port expected";
        const auto found = m_out.stations.find(ref);
        if (found == m_out.stations.end())
            return "mwi: the station is not programmed";
        const std::string_view state = words.next();
        if ((state != "on" && state != "off") || !words.done())
            return "mwi: on or off expected";
        found->second.messageWaiting = state == "on";
        return {};
    }

    Programming m_out;
};

} // namespace

Result<Programming> parseProgramming(std::string_view text, ProgrammingError* error)
{
    return Parser().run(text, error);
}

std::string formatProgramming(const Programming& programming)
{
    std::string out;
    const PbxTiming& t = programming.timing;
    out += fmt::format("timing reaction {}\ntiming digit {}\ntiming answer {}\ntiming interdigit {}\n",
                       t.reactionNs / kNsPerMs, t.perDigitNs / kNsPerMs, t.answerNs / kNsPerMs,
                       t.interdigitNs / kNsPerMs);
    // Left out for Family, which is what a Programming holds when no tones line is read.
    if (programming.tones != ToneChoice::Family)
        out += fmt::format("tones {}\n", toneChoiceName(programming.tones));
    // The station line has to come before its key and mwi lines, because the parser refuses those
    // for a station it has not met yet.
    for (const auto& [ref, station] : programming.stations) {
        out += fmt::format("station {}.{} {}", ref.board, ref.port, station.extension);
        if (!station.name.empty())
            out += " " + station.name;
        out += "\n";
        // All four numbers are written even when they are zero: 0 comes out as "0x0", which
        // parseUnsigned reads back. The owner and the space before it appear only when there is an
        // owner, so other keys get no double space.
        for (const Key& key : station.keys)
            out += fmt::format("key {}.{} {}{}{} {:#x} {:#x} {:#x} {:#x}\n", ref.board, ref.port,
                               keyFunctionName(key.function), key.owner.empty() ? "" : " ", key.owner, key.code,
                               key.lamp, key.secondLamp, key.boardId);
        if (station.messageWaiting)
            out += fmt::format("mwi {}.{} on\n", ref.board, ref.port);
    }
    for (const FarParty& party : programming.directory) {
        out += fmt::format("far {} {} {}", party.number, farBehaviourName(party.behaviour),
                           party.trunk ? "trunk" : "internal");
        if (!party.name.empty())
            out += " " + party.name;
        out += "\n";
    }
    return out;
}

std::string_view toneChoiceName(ToneChoice choice)
{
    switch (choice) {
    case ToneChoice::NorthAmerican: return "north-american";
    case ToneChoice::European: return "european";
    case ToneChoice::Family: break;
    }
    return "family";
}

// For Family, `family` is returned as given, null included, so the caller must be ready for
// whatever it passed in.
const TonePlan* tonePlanOf(ToneChoice choice, const TonePlan* family)
{
    switch (choice) {
    case ToneChoice::NorthAmerican: return &northAmericanTones();
    case ToneChoice::European: return &europeanTones();
    case ToneChoice::Family: break;
    }
    return family;
}

// A function without a row in kKeyFunctions is written as "other" and would be read back as
// KeyFunction::Other, so a new function needs its row there.
std::string_view keyFunctionName(KeyFunction function)
{
    for (const auto& [value, text] : kKeyFunctions)
        if (value == function)
            return text;
    return "other";
}

std::string_view farBehaviourName(FarBehaviour behaviour)
{
    for (const auto& [value, text] : kBehaviours)
        if (value == behaviour)
            return text;
    return "answer";
}

} // namespace sim::pbx
