#pragma once

// Fennart's dialog without widgets: the channel and dial string, the output box, the six task
// buttons, and the tasks, each run on a worker thread of its own with its own copy of the task.
// The dialog shows the view after every change.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Post.h"
#include "platform/ui/Services.h"
#include "samples/fennart/CallFlows.h"

namespace platform::base {
class Thread;
}

namespace fennart {

class FennartLogic {
public:
    static constexpr unsigned kMinChannel = 1;
    static constexpr unsigned kMaxChannel = 96;
    static constexpr size_t kMaxDialString = 20;
    static constexpr uint32_t kStopWaitMs = 5000;
    static constexpr const char* kWelcome = "Enter channel number.\r\nTo dial, enter dial string and press DIAL.\r\n"
                                            "To answer inbound call, press ANSWER INBOUND\r\n";
    static constexpr const char* kTaskComplete = "\r\nTask Complete";

    // `post` runs work on the dialog's thread (and drops it once the dialog is gone).
    FennartLogic(platform::ui::MessageService& messages, platform::ui::Post post, platform::ui::Owner owner = nullptr);
    ~FennartLogic();
    FennartLogic(const FennartLogic&) = delete;
    FennartLogic& operator=(const FennartLogic&) = delete;

    // The dialog has opened: the welcome text and the dial string "100".
    void opened();
    // A task button with the fields as typed: false when they do not validate (the box shown).
    bool press(int32_t type, const std::string& channelText, const std::string& dialText);
    // The program ends: a running worker is stopped (the box when it does not end in time).
    void exiting();

    const std::string& output() const { return m_output; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    unsigned channel() const { return m_channel; }
    const std::string& dialString() const { return m_dialString; }
    // Whether a worker exists whose thread has not ended.
    bool workerRunning() const;

    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }
    // How the program ends at once (by default the process exits with the code).
    void setExitProgram(std::function<void(int)> exitProgram) { m_exitProgram = std::move(exitProgram); }

private:
    struct Worker;
    bool validate(const std::string& channelText, const std::string& dialText);
    void start(int32_t type);
    // Stops the worker through its channel; false when it has not ended within kStopWaitMs.
    bool stopWorker();
    void append(const std::string& text);
    void taskEnded(uint64_t number);
    void changed();

    platform::ui::MessageService& m_messages;
    platform::ui::Post m_post;
    platform::ui::Owner m_owner;
    unsigned m_channel = 1;
    std::string m_dialString;
    std::string m_output;
    bool m_buttonsEnabled = true;
    std::unique_ptr<Worker> m_worker;
    uint64_t m_taskNumber = 0;
    std::function<void()> m_onChanged;
    std::function<void(int)> m_exitProgram;
};

} // namespace fennart
