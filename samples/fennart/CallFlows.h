#pragma once

// Fennart's call flows: one task drives one channel through the native API (the system and the
// channel started, the flow of the task's type, the channel closed and the system released),
// reporting every step and every event it sees as a text.

#include <cstdint>
#include <functional>
#include <string>

namespace fennart {

enum TaskType : int32_t {
    kTaskDial = 0,
    kTaskDrop = 1,
    kTaskAnswerInbound = 2,
    kTaskTransfer = 3,
    kTaskSetMwi = 4,
    kTaskClearMwi = 5,
};

// What the worker reads: its own copy, made when the task starts.
struct CallTask {
    int32_t type = kTaskDial;
    uint16_t appearance = 0;
    uint16_t channel = 1;
    std::string dialString;
};

enum class TaskEnd {
    Complete, // the channel closed and the system released after the flow
    Stopped,  // a wait was ended by QL_STOP: nothing more was done
};

using Report = std::function<void(const std::string& text)>;

// Runs the task on the calling thread, handing each progress text to `report`.
TaskEnd runCallTask(const CallTask& task, const Report& report);

// The channel start of a task, with its text (what also stops a task waiting on the channel).
bool startChannel(uint16_t channel, const Report& report);

} // namespace fennart
