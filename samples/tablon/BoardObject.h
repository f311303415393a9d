#pragma once

// The board object: between a start and a stop of the boards it holds the channel count, the
// phone set's display size, the logging switch and the open board dialogs, runs the board calls
// and writes every line of the call log.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "samples/tablon/CallWrappers.h"
#include "samples/tablon/NativeBinding.h"
#include "samples/tablon/Prompts.h"
#include "samples/tablon/SystemObject.h"
#include "samples/tablon/Values.h"

namespace tablon {

// The board window's side of the object.
struct BoardView {
    std::function<void(const std::string& line)> addResult;       // one line at the end of the results
    std::function<void(const std::string& text)> setStatus;       // the status bar's first panel
    std::function<void(const std::string& api)> openDialog;       // shows the board dialog of a call
};

struct DisplaySize {
    int columns;
    int rows;
};
// The display of a phone type (1 to 7); none for any other.
std::optional<DisplaySize> displaySizeOf(int16_t phoneType);

class BoardObject {
public:
    BoardObject(NativeBinding& binding, const RememberedValues& values, Prompts& prompts, BoardView view,
                std::string logFile);

    void StartBoards(SystemObject& system, int16_t integType, int16_t phoneType);
    void StopBoards(SystemObject& system);

    int16_t NumAvailableChannels() const { return m_channels; }
    void setNumAvailableChannels(int16_t channels) { m_channels = channels; }
    int16_t QuerryPhoneType() const { return m_phoneType; }
    // Switched on, the log file starts empty.
    void setLogging(bool on);
    bool logging() const { return m_logging; }
    // True while any board dialog is open.
    bool HasChilderen() const { return !m_openDialogs.empty(); }
    bool dialogOpen(const std::string& api) const { return m_openDialogs.count(api) != 0; }
    std::optional<int> DisplayMaxColumns() const { return m_columns; }
    std::optional<int> DisplayMaxRows() const { return m_rows; }

    void CallBoardApi(const std::string& api);
    // A board dialog of the call `api` ended: `text` is the call's name after OK, "cancel" else.
    void ApiDone(const std::string& api, const std::string& text);

    void WriteLog(int16_t entryType, int16_t channel, const std::string& text);
    CallWrappers& wrappers() { return m_wrappers; }
    const std::string& logFile() const { return m_logFile; }

    static const std::vector<std::string>& noInputCalls();
    static const std::vector<std::string>& dialogCalls();

private:
    void RunBoardApi(const std::string& api);

    Prompts& m_prompts;
    BoardView m_view;
    std::string m_logFile;
    CallWrappers m_wrappers;
    int16_t m_channels = 0;
    int16_t m_phoneType = 0;
    bool m_logging = false;
    bool m_writeFailed = false;
    std::optional<int> m_columns;
    std::optional<int> m_rows;
    std::map<std::string, int> m_openDialogs;
};

// The answer to "How many channels do you have installed?": 0 to 96, rounded; none otherwise.
std::optional<int16_t> channelCountAnswer(const std::optional<std::string>& answer);

} // namespace tablon
