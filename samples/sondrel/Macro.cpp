#include "samples/sondrel/Macro.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "api/qlpcapi.h"
#include "platform/base/Wait.h"
#include "samples/sondrel/ApiTests.h"

namespace sondrel {

namespace {

constexpr std::string_view kSeparators = " ,\t\n\r";
constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

struct EventName {
    uint16_t code;
    const char* name;
};

#define MACRO_EVENT(name) {name, #name}
constexpr EventName kEventNames[] = {
    {0, "WAIT_ALL_EVENTS"},
    MACRO_EVENT(QL_INV_NUMBER),        MACRO_EVENT(QL_ANSWER),          MACRO_EVENT(QL_CALL_BUSY),
    MACRO_EVENT(QL_INTERCEPT),         MACRO_EVENT(QL_SILENCE),         MACRO_EVENT(QL_CHAN_REL),
    MACRO_EVENT(QL_CHAN_REL_FAIL),     MACRO_EVENT(QL_DROP_OK),         MACRO_EVENT(QL_DROP_FAIL),
    MACRO_EVENT(QL_HOLD_OK),           MACRO_EVENT(QL_HOLD_FAIL),       MACRO_EVENT(QL_PARK_OK),
    MACRO_EVENT(QL_PARK_FAIL),         MACRO_EVENT(QL_ON_HK_STATE),     MACRO_EVENT(QL_OFF_HK_STATE),
    MACRO_EVENT(QL_DISP_STABLE),       MACRO_EVENT(QL_DISP_TIMEOUT),    MACRO_EVENT(QL_KEY_PRESS),
    MACRO_EVENT(QL_KEY_TIMEOUT),       MACRO_EVENT(QL_LIGHT_CHANGE),    MACRO_EVENT(QL_LIGHT_TIMEOUT),
    MACRO_EVENT(QL_XFER_FAIL),         MACRO_EVENT(QL_XFER_OK),         MACRO_EVENT(QL_MWI_FAIL),
    MACRO_EVENT(QL_MWI_OK),            MACRO_EVENT(QL_ON_HK),           MACRO_EVENT(QL_OFF_HK),
    MACRO_EVENT(QL_RING_DETECTED),     MACRO_EVENT(QL_DIAL_OK),         MACRO_EVENT(QL_DIAL_FAIL),
    MACRO_EVENT(QL_LC_OFF),            MACRO_EVENT(QL_LC_ON),           MACRO_EVENT(QL_PK_FAIL),
    MACRO_EVENT(QL_PK_OK),             MACRO_EVENT(QL_COMP_XFER_FAIL),  MACRO_EVENT(QL_COMP_XFER_OK),
    MACRO_EVENT(QL_LIGHT_DARK),        MACRO_EVENT(QL_LIGHT_STEADY),    MACRO_EVENT(QL_LIGHT_FLASH),
    MACRO_EVENT(QL_LIGHT_WINK),        MACRO_EVENT(QL_LIGHT_BLINK),     MACRO_EVENT(QL_LIGHT_STEADY_RED),
    MACRO_EVENT(QL_LIGHT_FLASH_RED),   MACRO_EVENT(QL_LIGHT_WINK_RED),  MACRO_EVENT(QL_LIGHT_BLINK_RED),
    MACRO_EVENT(QL_DIAL_VOICE_BOARD),  {43, "QL_DIAL_VOICE_BOARD_OK"},  {44, "QL_DIAL_VOICE_BOARD_FAIL"},
    MACRO_EVENT(QL_ABORT_XFER_FAIL),   MACRO_EVENT(QL_ABORT_XFER_OK),   MACRO_EVENT(QL_LINE_NOT_SEIZED),
    MACRO_EVENT(QL_GLARE),             MACRO_EVENT(QL_LOSS_CARRIER),    MACRO_EVENT(QL_GAIN_CARRIER),
    MACRO_EVENT(QL_CLEAR_DISPLAY),     MACRO_EVENT(QL_CW_CHG),          MACRO_EVENT(QL_WAIT_DISP_OK),
    MACRO_EVENT(QL_WAIT_DISP_TIMEOUT), MACRO_EVENT(QL_MISC_LIGHT_CHANGE), {QL_LC_OFF, "QL_LC_DETECTED"},
    MACRO_EVENT(KWX_PHONE_HOOK_OFF),   MACRO_EVENT(KWX_PHONE_HOOK_ON),  MACRO_EVENT(KWX_VOICE_ACTIVE),
    MACRO_EVENT(KWX_VOICE_INACTIVE),   MACRO_EVENT(KWX_BUTTON_PRESS),   MACRO_EVENT(KWX_BUTTON_RELEASE),
};
static_assert(std::size(kEventNames) == 67);
#undef MACRO_EVENT

// How a command logs: Always its mnemonic (and the fields, when it has any); Fields the result
// lines on success and the mnemonic on failure; Lookup its one line; Release the mnemonic.
// Lookup and Release always succeed.
enum class Pattern : uint8_t { Always, Fields, Lookup, Release };

using Tokens = std::vector<std::string>;

// A command: its keyword (the call's name), the arguments it needs, how it logs.
struct Command {
    const char* keyword;
    size_t required;
    Pattern pattern;
};

} // namespace

// --- reading -------------------------------------------------------------------------------------

std::optional<std::string> MacroReader::next()
{
    std::string piece;
    bool any = false;
    while (piece.size() < kPieceLength) {
        const int c = m_in.get();
        if (c == std::char_traits<char>::eof())
            break;
        any = true;
        // Text mode: the "\r" of a "\r\n" line end is not part of the line.
        if (c == '\r' && m_in.peek() == '\n')
            continue;
        piece.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    if (!any)
        return std::nullopt;
    if (!piece.empty() && piece.back() == '\n')
        piece.pop_back();
    return piece;
}

std::vector<std::string> tokenize(std::string_view line)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (tokens.size() < kMaxTokens) {
        i = line.find_first_not_of(kSeparators, i);
        if (i == std::string_view::npos)
            break;
        const size_t end = std::min(line.find_first_of(kSeparators, i), line.size());
        tokens.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return tokens;
}

bool isComment(const std::vector<std::string>& tokens)
{
    return tokens.empty() || tokens.front().front() == '#';
}

uint32_t macroNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '0') {
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && digitValue(text[i]) < base; ++i) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(text[i]));
        if (value > kSaturated) {
            overflow = true;
            value = kSaturated;
        }
    }
    if (overflow)
        return kSaturated;
    const auto magnitude = static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

void MacroVariables::set(const std::string& name, const std::string& value)
{
    if (name.size() > kMaxLength)
        return;
    const std::string kept = value.substr(0, kMaxLength);
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == name) {
            m_values[i] = kept;
            return;
        }
    }
    if (m_names.size() < kMaxVariables) {
        m_names.push_back(name);
        m_values.push_back(kept);
    }
}

const std::string* MacroVariables::find(const std::string& name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return &m_values[i];
    return nullptr;
}

std::optional<uint16_t> macroEventCode(std::string_view name)
{
    for (const auto& entry : kEventNames)
        if (name == entry.name)
            return entry.code;
    return std::nullopt;
}

// --- stopping ------------------------------------------------------------------------------------

MacroStop::MacroStop()
    : m_stopped(platform::base::Event::create(platform::base::ResetMode::Manual, false).value())
{
}

void MacroStop::request()
{
    m_keepRunning = false;
    m_stopped->set();
}

bool MacroStop::pause(uint32_t ms)
{
    return !platform::base::waitOne(m_stopped, ms).signalled() && m_keepRunning;
}

// --- commands ------------------------------------------------------------------------------------

uint32_t MacroInterpreter::numberOf(const std::string& token) const
{
    const std::string* value = m_variables.find(token);
    return macroNumber(value ? *value : token);
}

std::string MacroInterpreter::textOf(const std::string& token) const
{
    const std::string* value = m_variables.find(token);
    return value ? *value : token;
}

namespace {

// A command's arguments as the call takes them; a missing one is 0 or the text given for it.
class Arguments {
public:
    Arguments(const Tokens& tokens, const MacroInterpreter& runner) : m_tokens(tokens), m_runner(runner) {}
    bool has(size_t i) const { return i < m_tokens.size(); }
    Arg number(size_t i, uint32_t mask = kSaturated) const
    {
        return Arg{has(i) ? m_runner.numberOf(m_tokens[i]) & mask : 0, {}};
    }
    Arg text(size_t i, const char* missing = "") const { return Arg{0, has(i) ? m_runner.textOf(m_tokens[i]) : missing}; }
    Arg raw(size_t i, const char* missing) const { return Arg{0, has(i) ? m_tokens[i] : missing}; }
    Arg word(size_t i, const char* word, uint32_t match, uint32_t otherwise) const
    {
        return Arg{has(i) && sameWord(text(i).text, word) ? match : otherwise, {}};
    }

private:
    const Tokens& m_tokens;
    const MacroInterpreter& m_runner;
};

} // namespace

bool MacroInterpreter::waitEvent(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 3)
        return false;
    const auto wanted = macroEventCode(arguments[1]);
    if (!wanted)
        return false;
    const UINT_T channel = numberOf(arguments[0]) & 0xFFFFu;
    const uint32_t passes = std::max<uint32_t>(1, numberOf(arguments[2]) / kStepMs);
    for (uint32_t pass = 0; pass < passes && m_stop.keepRunning(); ++pass) {
        USHORT_T code = 0;
        USHORT_T datum = 0;
        const QL_RETURN_STATUS_T result = ql_get_event(channel, &code, &datum, static_cast<LONG_T>(kStepMs));
        if (result == QL_OK) {
            m_log.append("  0x%04X 0x%04X %s", code, datum, ql_get_evt_str(code));
            if (code == *wanted)
                break;
        } else if (result != QL_QUEUE_EMPTY) {
            m_log.append("-->%s", ql_get_err_mnemonic(result));
            return false;
        }
    }
    // The wanted event or not: the time is up.
    return true;
}

namespace {

// The table of the API commands, in the test table's order.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table = [] {
        std::vector<Command> rows;
        auto add = [&rows](const char* keyword, size_t required, Pattern pattern) {
            rows.push_back(Command{keyword, required, pattern});
        };
        add("ql_abort_xfer", 1, Pattern::Always);
        add("ql_call_out", 3, Pattern::Always);
        add("ql_chan_release", 1, Pattern::Always);
        add("ql_close_chan", 1, Pattern::Always);
        add("ql_complete_xfer", 1, Pattern::Always);
        add("ql_dial", 2, Pattern::Always);
        add("ql_drop_call", 2, Pattern::Always);
        add("ql_getctinfo", 1, Pattern::Fields);
        add("ql_get_carrier_state", 1, Pattern::Fields);
        add("ql_get_cpid", 2, Pattern::Fields);
        add("ql_get_cpid_ex", 2, Pattern::Fields);
        add("ql_get_display", 2, Pattern::Fields);
        add("ql_get_display_ex", 2, Pattern::Fields);
        add("ql_get_drv_stat", 0, Pattern::Fields);
        add("ql_get_drv_ver", 0, Pattern::Fields);
        add("ql_get_err_mnemonic", 1, Pattern::Lookup);
        add("ql_get_err_str", 1, Pattern::Lookup);
        add("ql_get_event", 2, Pattern::Fields);
        add("ql_get_evt_str", 1, Pattern::Lookup);
        add("ql_get_int_vec", 0, Pattern::Fields);
        add("ql_get_light", 3, Pattern::Fields);
        add("ql_get_line_state", 1, Pattern::Fields);
        add("ql_get_phone_info", 1, Pattern::Fields);
        add("ql_get_pbx_type", 1, Pattern::Fields);
        add("ql_get_switch_info", 1, Pattern::Fields);
        add("ql_get_ver_info", 1, Pattern::Fields);
        add("ql_getxmitslot", 2, Pattern::Fields);
        add("ql_hold", 2, Pattern::Always);
        add("ql_init_chan", 1, Pattern::Always);
        add("ql_listen", 3, Pattern::Always);
        add("ql_mwi", 4, Pattern::Always);
        add("ql_park", 2, Pattern::Always);
        add("ql_press_key", 2, Pattern::Always);
        add("ql_seize_line", 2, Pattern::Always);
        add("ql_set_channel", 2, Pattern::Always);
        add("ql_set_cpid_parms", 4, Pattern::Always);
        add("ql_set_detect_mask", 3, Pattern::Always);
        add("ql_set_interdigit_char", 2, Pattern::Always);
        add("ql_set_interdigit_delay", 2, Pattern::Always);
        add("ql_set_key", 2, Pattern::Always);
        add("ql_set_key_state", 3, Pattern::Always);
        add("ql_set_line_state", 3, Pattern::Always);
        add("ql_set_parm", 2, Pattern::Always);
        add("ql_set_ring_delay", 2, Pattern::Always);
        add("ql_setxmitslot", 3, Pattern::Always);
        add("ql_sys_release", 0, Pattern::Release);
        add("ql_sys_reset", 0, Pattern::Always);
        add("ql_unlisten", 2, Pattern::Always);
        add("ql_wait_display", 4, Pattern::Always);
        add("ql_xfer", 4, Pattern::Always);
        add("kwx_get_channel_info", 1, Pattern::Fields);
        add("kwx_get_device_info", 1, Pattern::Fields);
        add("kwx_get_phone_state", 1, Pattern::Fields);
        add("kwx_get_voice_state", 1, Pattern::Fields);
        return rows;
    }();
    return table;
}

// The call's arguments from a command's: numbers and texts as the test's rows are, and the
// words and limits of the few commands that read their own.
Args convertArguments(const std::string& keyword, const ApiTest& test, const Arguments& a, size_t count)
{
    if (keyword == "ql_set_channel")
        return {a.number(0), a.word(1, "QL_DISABLE", 0, 1)};
    if (keyword == "ql_mwi")
        return {a.number(0), Arg{0, sameWord(a.text(1).text, "QL_MWI_LITE_OFF") ? "0" : "1"}, a.text(2), a.number(3)};
    if (keyword == "ql_xfer")
        return {a.number(0), a.text(1), a.word(2, "QL_UNSUPER", 1, 0), a.number(3)};
    if (keyword == "ql_set_cpid_parms")
        return {a.number(0), a.number(1), a.number(2), a.number(3), a.text(4, "000"), a.text(5, "*3"), a.text(6, "#3")};
    if (keyword == "ql_set_parm") {
        // The interdigit character's data is the token itself; other values may name a variable.
        const bool character = a.number(1).number == QL_PARM_INTERDIGIT_CHAR;
        return {a.number(0), a.number(1), character ? a.raw(2, "0") : a.text(2, "0")};
    }
    if (keyword == "ql_wait_display")
        return {a.number(0), a.number(1), a.number(2, 0xFFFF), a.number(3, 0xFFFF)};
    if (keyword == "ql_get_event")
        return {a.number(0), a.number(1, 0xFFFF)};
    if (keyword == "ql_get_err_mnemonic" || keyword == "ql_get_err_str" || keyword == "ql_get_evt_str")
        return {a.number(0, 0xFFFF)};

    std::vector<ParamKind> kinds;
    for (const auto& spec : test.parameters)
        if (!spec.info)
            kinds.push_back(spec.kind);
    Args args;
    for (size_t i = 0; i < count; ++i)
        args.push_back(i < kinds.size() && kinds[i] == ParamKind::Text ? a.text(i) : a.number(i));
    return args;
}

} // namespace

bool MacroInterpreter::dispatch(const std::vector<std::string>& tokens, int lineNumber)
{
    if (tokens.empty())
        return true;
    const std::string& keyword = tokens.front();
    const std::vector<std::string> arguments(tokens.begin() + 1, tokens.end());

    if (sameWord(keyword, "PAUSE")) {
        if (arguments.empty())
            return false;
        for (uint32_t steps = numberOf(arguments[0]) / kStepMs; steps > 0 && m_stop.keepRunning(); --steps)
            if (!m_stop.pause(kStepMs))
                break;
        return true;
    }
    if (sameWord(keyword, "VAR")) {
        if (arguments.size() < 2)
            return false;
        m_variables.set(arguments[0], arguments[1]);
        return true;
    }

    bool handled = false;
    bool succeeded = false;
    if (sameWord(keyword, "waitevent")) {
        handled = true;
        succeeded = waitEvent(arguments);
    } else {
        for (const auto& command : commands()) {
            if (!sameWord(keyword, command.keyword))
                continue;
            handled = true;
            const ApiTest* test = findTest(command.keyword);
            if (!test || arguments.size() < command.required)
                break;
            const Arguments a(arguments, *this);
            const Args args = convertArguments(command.keyword, *test, a, arguments.size());
            const Outcome outcome = test->run(args, Mode::Macro);
            switch (command.pattern) {
            case Pattern::Always:
                m_log.appendLines(outcome.lines());
                succeeded = outcome.code == QL_OK;
                break;
            case Pattern::Fields:
                m_log.appendLines(outcome.code == QL_OK ? outcome.fields : outcome.result);
                succeeded = outcome.code == QL_OK;
                break;
            case Pattern::Lookup:
                m_log.appendLines(outcome.fields);
                succeeded = true;
                break;
            case Pattern::Release:
                m_log.appendLines(outcome.result);
                succeeded = true;
                break;
            }
            break;
        }
    }
    if (!handled) {
        m_log.append("Macro File Error - Line %d.", lineNumber);
        return false;
    }
    if (!succeeded)
        m_log.append("Macro command %s Failed - Line %d.", keyword, lineNumber);
    return succeeded;
}

// --- the runner ----------------------------------------------------------------------------------

MacroRunner::MacroRunner(ExerciserLog& log, std::function<void()> onEnd)
    : m_log(log), m_onEnd(std::move(onEnd)), m_interpreter(log, m_stop)
{
}

MacroRunner::~MacroRunner()
{
    m_stop.request();
    if (m_thread.joinable())
        m_thread.join();
}

bool MacroRunner::open(const std::string& path)
{
    m_line = 0;
    m_file.open(path, std::ios::binary);
    if (!m_file) {
        m_log.append("Could not open file %s.", path);
        return false;
    }
    m_reader = std::make_unique<MacroReader>(m_file);
    m_thread = std::jthread([this] { run(); });
    return true;
}

std::optional<std::vector<std::string>> MacroRunner::readCommand()
{
    for (;;) {
        ++m_line;
        auto piece = m_reader->next();
        if (!piece) {
            m_log.append("END OF MACRO FILE.");
            return std::nullopt;
        }
        m_log.appendVerbatim(*piece);
        auto tokens = tokenize(*piece);
        if (!isComment(tokens))
            return tokens;
    }
}

void MacroRunner::run()
{
    while (m_stop.keepRunning()) {
        auto command = readCommand();
        if (!command || !m_interpreter.dispatch(*command, m_line))
            break;
    }
    m_finished = true;
    if (m_onEnd)
        m_onEnd();
}

void MacroRunner::stop(const Waiter& wait)
{
    m_stop.request();
    if (m_thread.joinable()) {
        wait([this] { return m_finished.load(); });
        m_thread.join();
    }
    m_file.close();
}

} // namespace sondrel
