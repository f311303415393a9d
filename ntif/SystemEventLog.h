#pragma once

// The system event log as the board stack writes it: one source, "qlpcload", shared by this
// library, the native API and the loader. Each event carries one string, the whole text the
// writer formatted, so the source's catalogue gives every identifier the text "%1".

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ntif/SelfTestFailureNames.h"
#include "platform/eventlog/EventSource.h"

namespace ntif {

constexpr std::string_view kEventSourceName = "qlpcload";

namespace events {
constexpr uint32_t kFirst = 4096;
constexpr uint32_t kBoardNotFound = 4110;       // written by the native API
constexpr uint32_t kLogicDownloadFailed = 4111;
constexpr uint32_t kSelfTestFailed = 4114;
constexpr uint32_t kResetFailed = 4115;
// A board found in the machine that could not be given a configuration entry.
constexpr uint32_t kBoardNotAdded = 4116;
constexpr uint32_t kLast = 4117;
} // namespace events

// The texts this library formats.
namespace texts {
constexpr std::string_view kSelfTestFailed = "\nPOST Failure on board #%s. Code 0x%lX Data 0x%lX %s.";
constexpr std::string_view kResetFailed = "Failed to reset board #%s.";
constexpr std::string_view kLogicDownloadFailed = "Failed to download lca image to board #%s. Code %ld.";
constexpr std::string_view kBoardNotAdded = "Board #%s was not added: the configuration holds %ld boards already.";
constexpr std::string_view kBoardWithoutText = "Board #%08lX was not added: its serial number has no text form.";
} // namespace texts

// The longest text of one event, in characters.
constexpr size_t kMaxEventText = 1024;

enum class EventKind : int {
    Information = 0,
    Warning = 1,
    Error = 2,
};

class SystemEventLog {
public:
    // Installs the source's catalogue (where the caller may) and opens the source.
    void open();
    void close();
    // Writes one event with `text` (cut to kMaxEventText characters); false when it was not.
    bool report(EventKind kind, uint32_t eventId, std::string_view text);

private:
    void openSourceLocked();

    std::mutex m_lock;
    bool m_opened = false; // between open() and close()
    std::optional<platform::eventlog::EventSource> m_source;
};

} // namespace ntif
