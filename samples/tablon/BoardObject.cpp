/*
 * Starts the boards, runs board calls by name and logs what they report. CallBoardApi either
 * confirms a call and runs it at once or opens a dialog for it, whose end comes back through
 * ApiDone; both ways lead through RunBoardApi to the wrappers. The wrappers report through a
 * callback into WriteLog, which feeds the view and, while logging is on, the file. StartBoards
 * sets the channel count and the display width that the wrappers ask for.
 */
#include "samples/tablon/BoardObject.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace tablon {

namespace {

// CallBoardApi and RunBoardApi both look names up in these two lists and refuse any other, so a
// new call has to be entered in one of them.
const std::vector<std::string> kNoInput{"ql_sys_reset", "ql_sys_release", "ql_get_drv_stat", "ql_get_drv_ver",
                                        "ql_get_int_vec"};
const std::vector<std::string> kDialogs{"ql_set_interdigit_char", "ql_set_interdigit_delay", "ql_get_switch_info",
                                        "ql_get_ver_info",        "ql_get_ctinfo",           "ql_get_err_mnemonic",
                                        "ql_get_err_str",         "ql_get_evt_str"};

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A decimal number with an optional fraction, blanks around and an optional sign.
std::optional<double> decimalNumber(std::string text)
{
    text = trimBlanks(text);
    if (text.empty())
        return std::nullopt;
    size_t at = 0;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    size_t digits = 0;
    bool point = false;
    // The whole text is checked before strtod sees it, which would otherwise take "1e3", "0x10" or
    // the start of "8abc". " +7.5 " gives 7.5.
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // Catches a sign or a point without digits, such as "-" or ".".
    if (digits == 0)
        return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

std::optional<DisplaySize> displaySizeOf(int16_t phoneType)
{
    switch (phoneType) {
    case 1: return DisplaySize{40, 1};
    case 2: return DisplaySize{40, 2};
    case 3: return DisplaySize{30, 2};
    case 4: return DisplaySize{24, 2};
    case 5: return DisplaySize{40, 4};
    case 6: return DisplaySize{24, 2};
    case 7: return DisplaySize{20, 2};
    default: return std::nullopt;
    }
}

std::optional<int16_t> channelCountAnswer(const std::optional<std::string>& answer)
{
    if (!answer)
        return std::nullopt;
    auto number = decimalNumber(*answer);
    // The range is checked before rounding, so 96.4 is refused and the cast always fits. 8.5
    // becomes 8 and 9.5 becomes 10.
    if (!number || *number < 0 || *number > 96)
        return std::nullopt;
    // Halves go to the even neighbour, as the forms run time rounds.
    return static_cast<int16_t>(std::nearbyint(*number));
}

const std::vector<std::string>& BoardObject::noInputCalls() { return kNoInput; }
const std::vector<std::string>& BoardObject::dialogCalls() { return kDialogs; }

// The callbacks hold this object's address, so it must not move while the wrappers live. The
// columns are read at each request, so a width set later by StartBoards counts.
BoardObject::BoardObject(NativeBinding& binding, const RememberedValues& values, Prompts& prompts, BoardView view,
                         std::string logFile)
    : m_prompts(prompts)
    , m_view(std::move(view))
    , m_logFile(std::move(logFile))
    , m_wrappers(binding, values,
                 [this](int16_t type, int16_t channel, const std::string& text) { WriteLog(type, channel, text); },
                 [this] { return m_columns; })
{
}

void BoardObject::StartBoards(SystemObject& system, int16_t /*integType*/, int16_t phoneType)
{
    m_phoneType = phoneType;
    if (m_prompts.question("Do you want a ql_sys_reset done for you?", "Question")) {
        m_channels = m_wrappers.sysReset();
    } else {
        // No answer and an unusable one, such as "100", both end in the default of 8; "0" is
        // accepted.
        auto count = channelCountAnswer(m_prompts.input("How many channels do you have installed?", "Question", "8"));
        if (!count) {
            m_prompts.message("You entered an invalid number of channels. The default of 8 has been chosen.",
                              kProgramTitle);
            count = 8;
        }
        m_channels = *count;
    }
    // An unknown phone type leaves the columns and rows as they were.
    if (auto size = displaySizeOf(phoneType)) {
        m_columns = size->columns;
        m_rows = size->rows;
    }
    system.ChangeSystemState(1);
}

void BoardObject::StopBoards(SystemObject& system) { system.ChangeSystemState(0); }

void BoardObject::setLogging(bool on)
{
    // Switching on starts a new file and lets the next write failure be reported again; switching
    // off keeps the file. An error with the folder is not reported here, but when WriteLog cannot
    // open the file.
    if (on) {
        std::error_code ignored;
        const auto folder = std::filesystem::path(m_logFile).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        std::remove(m_logFile.c_str());
        if (m_writeFailed && m_view.setStatus)
            m_view.setStatus("Status");
        m_writeFailed = false;
    }
    m_logging = on;
}

void BoardObject::CallBoardApi(const std::string& api)
{
    if (contains(kNoInput, api)) {
        if (m_prompts.confirm("This API does not require any input values", api))
            RunBoardApi(api);
    } else if (contains(kDialogs, api)) {
        // A second request is ignored while the call's dialog is open, until ApiDone removes the
        // entry.
        if (m_openDialogs.count(api))
            return;
        m_openDialogs[api] = 1;
        if (m_view.openDialog)
            m_view.openDialog(api);
    } else {
        m_prompts.message("An unknown board-centric API was requested!\r\nAPI Name: " + api, kProgramTitle);
    }
}

void BoardObject::ApiDone(const std::string& api, const std::string& text)
{
    // Removed before the cancel check, so that a cancelled dialog can be opened again. Otherwise
    // the text is the name of the call to run.
    m_openDialogs.erase(api);
    if (text == "cancel")
        return;
    RunBoardApi(text);
}

void BoardObject::RunBoardApi(const std::string& api)
{
    if (contains(kDialogs, api) || contains(kNoInput, api))
        m_wrappers.runBoard(api);
    else
        m_prompts.message("An unknown board-centric API was completed!\r\nAPI Name: " + api, kProgramTitle);
}

void BoardObject::WriteLog(int16_t entryType, int16_t channel, const std::string& text)
{
    const std::string line = logPrefix(entryType, channel) + text;
    if (m_view.addResult)
        m_view.addResult(line);
    if (!m_logging)
        return;
    // Each line is appended on its own, so the file holds every line written before a crash.
    std::FILE* file = std::fopen(m_logFile.c_str(), "ab");
    bool written = false;
    int error = 0;
    if (file) {
        written = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fputs("\r\n", file) >= 0;
        error = errno;
        // fclose comes first in the condition, so the file is closed even after a failed write.
        // Its result counts, because buffered data may reach the disk only here.
        written = (std::fclose(file) == 0) && written;
    } else {
        error = errno;
    }
    // Only the first failure sets the status, not every line after it.
    if (!written && !m_writeFailed) {
        m_writeFailed = true;
        if (m_view.setStatus)
            m_view.setStatus(fmt::format("Cannot write {}: {}", m_logFile, std::strerror(error ? error : EIO)));
    }
}

} // namespace tablon
