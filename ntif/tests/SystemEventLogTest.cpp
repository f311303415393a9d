// The library's event-log writer: a log that cannot be opened when the library starts is tried
// again at the next report, so the process does not go silent for its life.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ntif/SystemEventLog.h"
#include "platform/eventlog/EventReader.h"
#include "tests/support/TempRoots.h"

namespace ntif {
namespace {

TEST(SystemEventLogTest, AFailedOpenIsTriedAgainAtTheNextReport)
{
    tests::support::TempRoots roots;
    // A system root whose parent is not there yet: nothing can be opened at first.
    const std::string later = roots.base() + "/later";
    const std::string systemRoot = later + "/sys";
    ::setenv("QLPC_SYSROOT", systemRoot.c_str(), 1);
    SystemEventLog log;
    log.open();
    EXPECT_FALSE(log.report(EventKind::Error, 4112, "first"));

    ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
    EXPECT_TRUE(log.report(EventKind::Error, 4112, "second"));
    auto reader = platform::eventlog::EventReader::open();
    ASSERT_TRUE(reader.ok());
    auto records = reader->read();
    ASSERT_TRUE(records.ok());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].strings, std::vector<std::string>{"second"});
    log.close();
    ::setenv("QLPC_SYSROOT", roots.sysRoot().c_str(), 1);
}

} // namespace
} // namespace ntif
