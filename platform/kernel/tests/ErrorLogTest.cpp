// Driver error-log entries on their way to the event log.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>

#include "platform/eventlog/EventReader.h"
#include "platform/eventlog/EventStore.h"
#include "platform/kernel/ErrorLog.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using namespace platform;

namespace {

constexpr uint32_t kCode = 0xC007000B;

size_t entriesOf(const std::string& driver)
{
    auto reader = eventlog::EventReader::open();
    if (!reader)
        return 0;
    auto records = reader->read();
    if (!records)
        return 0;
    size_t count = 0;
    for (const auto& record : *records)
        count += record.source == driver && record.eventId == kCode;
    return count;
}

// The thread that posts an entry (a DPC, the driver's watchdog, a client's dispatch) never waits
// for the event log: while another writer holds the log, the post returns at once, and the entry
// is written once the log is free again.
TEST(ErrorLogTest, AnEntryIsPostedWithoutWaitingForTheEventLog)
{
    tests::support::TempRoots roots;
    ASSERT_TRUE(eventlog::EventStore::open(eventlog::defaultStorePath(), eventlog::EventStore::Access::Write).ok());
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(eventlog::defaultStorePath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    kernel::ErrorLogEntry entry;
    entry.driver = "qlpctest";
    entry.code = kCode;
    entry.strings = {"3"};
    auto posted = std::async(std::launch::async, [&] { kernel::writeErrorLogEntry(entry); });
    // Well inside the log's own busy wait (10 s), which a post that wrote the log itself would sit out.
    const bool returned = posted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(returned) << "the post waited for the event log";
    posted.wait();
    EXPECT_TRUE(tests::support::waitUntil([] { return entriesOf("qlpctest") == 1; }));
}

} // namespace
