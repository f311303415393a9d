/*
 * Turns a button press into one call task on a worker thread and brings its text back to the
 * dialog. A valid press clears the output box and starts the task; the worker posts its texts and
 * its end, and the posted work changes the output and calls the change hook. A new press or the
 * program's end stops a running worker by starting its channel again and waiting for the thread.
 * Task numbers keep the end of a stopped task from enabling the buttons while the next one runs.
 */
#include "samples/fennart/FennartLogic.h"

#include <charconv>
#include <cstdlib>

#include "platform/base/Thread.h"
#include "platform/base/Wait.h"

namespace fennart {

struct FennartLogic::Worker {
    std::shared_ptr<platform::base::Thread> thread;
    uint16_t channel = 0; // the channel the worker drives, which is how it is stopped
};

FennartLogic::FennartLogic(platform::ui::MessageService& messages, platform::ui::Post post, platform::ui::Owner owner)
    : m_messages(messages), m_post(std::move(post)), m_owner(owner), m_exitProgram([](int code) { std::_Exit(code); })
{
}

FennartLogic::~FennartLogic() = default;

void FennartLogic::opened()
{
    m_output = kWelcome;
    m_dialString = "100";
    changed();
}

bool FennartLogic::validate(const std::string& channelText, const std::string& dialText)
{
    // Blanks and tabs around the number are dropped, as from_chars skips none, and the rest must
    // be used up whole: " 96 " gives 96, while "1.5" stops at the point and is refused. A blank
    // field leaves `number` false.
    size_t first = channelText.find_first_not_of(" \t");
    size_t last = channelText.find_last_not_of(" \t");
    unsigned value = 0;
    bool number = false;
    if (first != std::string::npos) {
        const char* begin = channelText.data() + first;
        const char* end = channelText.data() + last + 1;
        const auto parsed = std::from_chars(begin, end, value);
        number = parsed.ec == std::errc() && parsed.ptr == end;
    }
    if (!number || value < kMinChannel || value > kMaxChannel) {
        m_messages.show(m_owner, "Enter a channel number from 1 to 96.", "", platform::ui::Icon::Warning,
                        platform::ui::Buttons::Ok);
        return false;
    }
    if (dialText.size() > kMaxDialString) {
        m_messages.show(m_owner, "Enter at most 20 characters.", "", platform::ui::Icon::Warning,
                        platform::ui::Buttons::Ok);
        return false;
    }
    // Stored only once both fields have passed, so a refused press leaves the earlier channel and
    // dial string as they were.
    m_channel = value;
    m_dialString = dialText;
    return true;
}

bool FennartLogic::press(int32_t type, const std::string& channelText, const std::string& dialText)
{
    if (!validate(channelText, dialText))
        return false;
    m_output.clear();
    changed();
    start(type);
    return true;
}

bool FennartLogic::workerRunning() const
{
    // A finished worker stays in m_worker until the next start, so the thread itself has to be
    // asked.
    return m_worker && m_worker->thread && !m_worker->thread->hasEnded();
}

bool FennartLogic::stopWorker()
{
    // Starting the channel again ends the worker's wait with QL_STOP.
    startChannel(m_worker->channel, [this](const std::string& text) { append(text); });
    return platform::base::waitOne(*m_worker->thread, kStopWaitMs).acquired();
}

void FennartLogic::start(int32_t type)
{
    m_buttonsEnabled = false;
    changed();
    if (m_worker) {
        // The wait of 0 ms tells a finished worker from a running one without blocking. Only a
        // running one is stopped, which can hold the caller for up to kStopWaitMs.
        if (platform::base::waitOne(*m_worker->thread, 0).timedOut() && !stopWorker()) {
            m_messages.show(m_owner,
                            "Could not close previous Quillan thread.\n\t                            "
                            "Exit the demo application and start again.",
                            "", platform::ui::Icon::None, platform::ui::Buttons::Ok);
            m_exitProgram(0);
            return;
        }
        m_worker.reset();
    }

    CallTask task;
    task.type = type;
    task.appearance = 0;
    task.channel = static_cast<uint16_t>(m_channel);
    task.dialString = m_dialString;
    // If task 1 is stopped by a second press, its end arrives with number 1 while m_taskNumber is
    // 2, and taskEnded() drops it.
    const uint64_t number = ++m_taskNumber;
    // The worker keeps its own task and its own way to the dialog: nothing of the dialog's is
    // touched from its thread, whatever becomes of the dialog.
    platform::ui::Post post = m_post;
    auto started = platform::base::Thread::start([task, post, number, this](platform::base::Thread&) -> uint32_t {
        runCallTask(task, [&](const std::string& text) { post([this, text] { append(text); }); });
        // Every end is reported, a stopped one too; only the current task's counts.
        post([this, number] { taskEnded(number); });
        return 0;
    });
    if (!started.ok()) {
        // No thread means no taskEnded() will come, so the buttons are enabled here.
        m_buttonsEnabled = true;
        changed();
        return;
    }
    m_worker = std::make_unique<Worker>();
    m_worker->thread = started.value();
    m_worker->channel = task.channel;
}

void FennartLogic::exiting()
{
    if (!workerRunning())
        return;
    if (!stopWorker()) {
        m_messages.show(m_owner, "Could not close Quillan thread.", "", platform::ui::Icon::None,
                        platform::ui::Buttons::Ok);
        // The worker keeps what it uses; it is left to the end of the process.
    }
    m_worker.reset();
}

void FennartLogic::append(const std::string& text)
{
    m_output += text;
    changed();
}

void FennartLogic::taskEnded(uint64_t number)
{
    if (number != m_taskNumber)
        return; // a stopped predecessor
    m_output += kTaskComplete;
    m_buttonsEnabled = true;
    changed();
}

void FennartLogic::changed()
{
    if (m_onChanged)
        m_onChanged();
}

} // namespace fennart
