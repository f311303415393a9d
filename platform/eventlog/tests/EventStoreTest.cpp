/*
 * Exercises the event log end to end: entries go in through EventSource or writeDriverEntry and
 * come back through EventReader, which also renders them. The fixture gives each test its own
 * temporary roots, and the calls that name no path use the log there. Several tests go around the
 * library on purpose, opening the database with SQLite directly to hold locks or damage an entry.
 * Others use child processes to write at the same time or to act as another user; those acting as
 * another user are skipped without the needed privilege.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/eventlog/EventReader.h"
#include "platform/eventlog/EventSource.h"
#include "platform/eventlog/EventStore.h"
#include "platform/eventlog/MessageFormat.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace platform::eventlog {
namespace {

using base::ErrorCode;

// Two messages in catalogue source form, each ended by a line with a single dot. 4110 passes its
// string through unchanged, while 4112 has two inserts and a %n, so one entry covers numbering and
// line breaks together.
constexpr const char* kLoaderCatalogue = "; the board loader's events\n"
                                         "MessageId=4110\n"
                                         "%1\n"
                                         ".\n"
                                         "MessageId=4112\n"
                                         "Failed to download flash image to board #%1.%nCode %2.\n"
                                         ".\n";

// The identifiers are full 32-bit values whose top two bits give the severity: 0x4... is
// information, 0x8... a warning and 0xC... an error. The low 16 bits are the number a viewer
// displays, so 0xC0070003 shows as 3.
const MessageCatalogue& driverTable()
{
    static const MessageCatalogue table = MessageCatalogue::fromTable({
        {0x40070001, "Device %1 created successfully.\r\n"},
        {0xC0070003, "Failed to assign PCI resources for the device.\r\n"},
        {0x80070010, "Board %2 is running warm.\r\n"},
    });
    return table;
}

class EventLogTest : public ::testing::Test {
protected:
    // Must name the same file the library picks by default inside these roots, because tests write
    // through the default path and then examine this one.
    std::string storePath() const { return roots.sysRoot() + "/eventlog.db"; }

    std::string writeCatalogue(const std::string& name, const std::string& text)
    {
        std::string path = roots.installRoot() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    EventSource openSource(const std::string& name)
    {
        auto source = EventSource::open(name);
        EXPECT_TRUE(source.ok()) << static_cast<unsigned>(source.error());
        return std::move(source.value());
    }

    // Opens a new reader for each call, so it sees what was written since the last one. A failed
    // read is recorded as a test failure and gives an empty list.
    std::vector<EventRecord> readAll(const ReadOptions& options = {})
    {
        auto reader = EventReader::open();
        EXPECT_TRUE(reader.ok());
        auto records = reader->read(options);
        EXPECT_TRUE(records.ok());
        return records.ok() ? records.value() : std::vector<EventRecord>{};
    }

    // GoogleTest builds a new fixture object for each test, so no test finds another's log or
    // catalogues.
    tests::support::TempRoots roots;
};

TEST_F(EventLogTest, ReportsReadBackWithEveryFieldAndRenderedInserts)
{
    ASSERT_TRUE(installSource("qlpcload", writeCatalogue("qlpcload.mc", kLoaderCatalogue)).ok());
    auto source = openSource("qlpcload");
    // Taken in whole seconds before the first report, because timeWritten is in whole seconds too;
    // a finer value could lie after the stored time.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    ASSERT_TRUE(source.report({EventType::Error, 0, 4110, {"Board not found."}, {}}).ok());
    // The values are type, category, identifier, strings and data. The data holds a zero byte in
    // the middle and 0xFF at the end, so handling it as text would show.
    ASSERT_TRUE(source.report({EventType::Warning, 3, 4112, {"AB123456", "7"}, {0x01, 0x00, 0xFF}}).ok());
    ASSERT_TRUE(source.report({EventType::AuditFailure, 0, 4199, {"left over"}, {}}).ok());

    auto reader = EventReader::open();
    ASSERT_TRUE(reader.ok());
    auto records = reader->read();
    ASSERT_TRUE(records.ok());
    ASSERT_EQ(records->size(), 3u);
    // read() without options gives the newest first: index 0 is 4199, index 1 is 4112 and index 2
    // is 4110.
    const auto& flash = records.value()[1];
    EXPECT_EQ(flash.source, "qlpcload");
    EXPECT_EQ(flash.type, EventType::Warning);
    EXPECT_EQ(flash.category, 3);
    EXPECT_EQ(flash.eventId, 4112u);
    EXPECT_EQ(flash.data, (std::vector<uint8_t>{0x01, 0x00, 0xFF}));
    EXPECT_EQ(flash.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(flash.kind, RecordKind::Application);
    EXPECT_GE(flash.timeWritten, before);
    // The minute of slack is for a slow machine; the lower bound is the exact one.
    EXPECT_LE(flash.timeWritten, before + 60);
    EXPECT_LT(records.value()[1].recordNumber, records.value()[0].recordNumber);

    EXPECT_EQ(reader->render(records.value()[2]), "Board not found.\r\n");
    // %1 and %2 take the strings in order and %n becomes CR LF. The newline that ends the
    // catalogue line is rendered as CR LF as well.
    EXPECT_EQ(reader->render(flash), "Failed to download flash image to board #AB123456.\r\nCode 7.\r\n");
    EXPECT_EQ(records.value()[0].type, EventType::AuditFailure);
    // 4199 has no text in the installed catalogue, so the viewer's own wording must appear, with
    // the number and the source filled in.
    EXPECT_NE(reader->render(records.value()[0]).find("Event ID ( 4199 ) in Source ( qlpcload ) cannot be found"),
              std::string::npos);

    // The log is the system root's group's to open and write; everyone else reads its copy.
    struct stat file {}, folder {}, copy {};
    ASSERT_EQ(stat(storePath().c_str(), &file), 0);
    ASSERT_EQ(stat(roots.sysRoot().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0660u);
    EXPECT_EQ(file.st_gid, folder.st_gid);
    EXPECT_EQ(publishedStorePath(storePath()), roots.sysRoot() + "/eventlog.published.db");
    ASSERT_EQ(stat(publishedStorePath(storePath()).c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 0777, 0644u);
}

TEST_F(EventLogTest, ReadsInEitherOrderBySourceAndUpToAMaximum)
{
    auto loader = openSource("qlpcload");
    auto other = openSource("KWXConfig");
    // Even identifiers go to the loader and odd ones to the other source, so the lists expected
    // below show at once which source was read.
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_TRUE((i % 2 ? other : loader).report({EventType::Information, 0, i, {}, {}}).ok());

    auto ids = [](const std::vector<EventRecord>& records) {
        std::vector<uint32_t> out;
        for (const auto& r : records)
            out.push_back(r.eventId);
        return out;
    };
    EXPECT_EQ(ids(readAll()), (std::vector<uint32_t>{5, 4, 3, 2, 1, 0}));
    // A maximum of 0 means no maximum: all six entries come back.
    EXPECT_EQ(ids(readAll({ReadOrder::OldestFirst, "", 0})), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ids(readAll({ReadOrder::NewestFirst, "QLPCLOAD", 0})), (std::vector<uint32_t>{4, 2, 0}));
    // Source names match whatever their case, and the maximum counts matching entries only: of 1,
    // 3 and 5 the first two are returned, not the matches among the first two entries of the log.
    EXPECT_EQ(ids(readAll({ReadOrder::OldestFirst, "kwxconfig", 2})), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(readAll({ReadOrder::NewestFirst, "nobody", 0}).empty());

    // Stopping part-way through an iteration.
    auto reader = EventReader::open();
    ASSERT_TRUE(reader.ok());
    int visited = 0;
    // The callback returns true for the first entry and false for the second, which ends the walk.
    // Stopping early is still a success.
    ASSERT_TRUE(reader->forEach({}, [&](const EventRecord&) { return ++visited < 2; }).ok());
    EXPECT_EQ(visited, 2);
}

TEST_F(EventLogTest, LimitsDropTheOldestEntriesFirst)
{
    struct Case {
        const char* name;
        StoreLimits limits;
    };
    // A limit of 0 is switched off, so each case tests one limit alone.
    const Case cases[] = {
        {"bytes", {1000, 0}},
        {"records", {0, 7}},
    };
    for (const auto& c : cases) {
        // Starting from no file makes the record numbers begin at 1 again, which the last check of
        // the loop relies on.
        std::remove(storePath().c_str());
        auto store = EventStore::open(storePath(), EventStore::Access::Write);
        ASSERT_TRUE(store.ok()) << c.name;
        // The limits are kept in the log itself: they are set through this store and must bind the
        // source opened separately afterwards.
        ASSERT_TRUE(store->setLimits(c.limits).ok());
        auto source = openSource("qlpcload");
        constexpr uint32_t kWritten = 40;
        // Entry i carries a string of i bytes, so the entries differ in size and a byte limit
        // cannot be met by keeping a fixed number of them.
        for (uint32_t i = 0; i < kWritten; ++i)
            ASSERT_TRUE(source.report({EventType::Information, 0, i, {std::string(i, 's')}, {}}).ok());

        auto records = readAll({ReadOrder::OldestFirst, "", 0});
        ASSERT_FALSE(records.empty()) << c.name;
        EXPECT_EQ(records.back().eventId, kWritten - 1) << c.name;
        uint64_t bytes = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            // With the limit of seven records the expected identifiers start at 40 - 7 + 0 = 33
            // and end at 39.
            bytes += recordBytes(records[i]);
            // What is left is the newest run, without gaps.
            EXPECT_EQ(records[i].eventId, kWritten - records.size() + i) << c.name;
        }
        if (c.limits.maxBytes) {
            EXPECT_LE(bytes, c.limits.maxBytes);
            // One more of the dropped entries would not have fitted.
            EXPECT_GT(bytes + kRecordHeaderBytes + std::string("qlpcload").size() + records.front().eventId,
                      c.limits.maxBytes);
        } else {
            EXPECT_EQ(records.size(), c.limits.maxRecords);
        }
        // Record numbers are never handed out twice.
        EXPECT_EQ(records.back().recordNumber, kWritten);
    }
}

// Both entries are over the 100 bytes by themselves. The second pushes out the first but stays, so
// a log with a tiny limit still holds the latest event.
TEST_F(EventLogTest, TheNewestEntryIsKeptEvenWhenItAloneExceedsTheLimit)
{
    auto store = EventStore::open(storePath(), EventStore::Access::Write);
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store->setLimits({100, 0}).ok());
    auto source = openSource("qlpcload");
    ASSERT_TRUE(source.report({EventType::Error, 0, 1, {std::string(500, 'a')}, {}}).ok());
    ASSERT_TRUE(source.report({EventType::Error, 0, 2, {std::string(500, 'b')}, {}}).ok());
    auto records = readAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].eventId, 2u);
    // Reads the limit back from the store, since exceeding it must not have changed it.
    auto limits = store->limits();
    ASSERT_TRUE(limits.ok());
    EXPECT_EQ(limits->maxBytes, 100u);
}

TEST_F(EventLogTest, MissingCatalogueOrTextGivesTheViewersText)
{
    std::string path = writeCatalogue("loader.mc", kLoaderCatalogue);
    ASSERT_TRUE(installSource("qlpcload", path).ok());
    // This catalogue is installed from a table, with no file behind it, and under a lower-case
    // name; the report below comes from "KWXConfig", so the lookup must ignore case.
    ASSERT_TRUE(installSource("kwxconfig", MessageCatalogue::fromTable({{7, "Stored text %1."}})).ok());
    auto loader = openSource("qlpcload");
    ASSERT_TRUE(loader.report({EventType::Error, 0, 4110, {"known"}, {}}).ok());
    ASSERT_TRUE(loader.report({EventType::Error, 0, 4111, {"Logic download failed.", "2"}, {}}).ok());
    ASSERT_TRUE(openSource("Unregistered").report({EventType::Information, 0, 9, {"x"}, {}}).ok());
    ASSERT_TRUE(openSource("KWXConfig").report({EventType::Information, 0, 7, {"here"}, {}}).ok());

    // Oldest first, so the indexes follow the order of the reports: known text, missing text,
    // unregistered source, text from the table.
    auto records = readAll({ReadOrder::OldestFirst, "", 0});
    ASSERT_EQ(records.size(), 4u);
    {
        auto reader = EventReader::open();
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader->render(records[0]), "known\r\n");
        EXPECT_EQ(reader->render(records[1]),
                  missingDescription(4111, "qlpcload", {"Logic download failed.", "2"}));
        EXPECT_EQ(reader->render(records[2]), missingDescription(9, "Unregistered", {"x"}));
        // The text in the table has no line end, and rendering adds none.
        EXPECT_EQ(reader->render(records[3]), "Stored text here.");
    }
    {
        // A catalogue file removed after installation: the viewer cannot find the text.
        std::remove(path.c_str());
        // The same stored entry now renders differently: the log keeps the identifier and strings,
        // and the text is looked up when the entry is viewed.
        auto reader = EventReader::open();
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader->render(records[0]), missingDescription(4110, "qlpcload", {"known"}));
        // A catalogue compiled into the viewing code comes first.
        reader->addCatalogue("QLPCLOAD", MessageCatalogue::fromTable({{4110, "compiled: %1"}}));
        // Takes effect on a reader that is already open and has rendered this entry before.
        EXPECT_EQ(reader->render(records[0]), "compiled: known");
    }
    // A broken catalogue is refused at installation.
    EXPECT_EQ(installSource("broken", writeCatalogue("broken.mc", "MessageId=1\nno end\n")).error(),
              ErrorCode::InvalidData);
}

TEST_F(EventLogTest, DriverEntriesCarryStatusUniqueValueAndDumpData)
{
    ASSERT_TRUE(installSource("qlpc", driverTable()).ok());
    // The values are source, device, identifier, final status, unique value, dump data and extra
    // strings.
    ASSERT_TRUE(writeDriverEntry({"qlpc", "\\Device\\Tovex0", 0x40070001, 0, 1, {}, {}}).ok());
    std::vector<uint8_t> header(64);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<uint8_t>(i);
    // The device name is empty here. The source's name then takes its place as the first string,
    // as the check on failed.strings shows.
    ASSERT_TRUE(writeDriverEntry({"qlpc", "", 0xC0070003, 0xC000009A, 1, header, {}}).ok());
    // The first string is again the source's name, so the extra string is number two, which is why
    // the catalogue text says %2.
    ASSERT_TRUE(writeDriverEntry({"qlpc", "", 0x80070010, 0, 9, {}, {"AB123456"}}).ok());
    ASSERT_TRUE(writeDriverEntry({"qlpc", "", 0xC0070099, 0, 1, {}, {}}).ok());

    auto reader = EventReader::open();
    ASSERT_TRUE(reader.ok());
    auto records = reader->read({ReadOrder::OldestFirst, "", 0});
    ASSERT_TRUE(records.ok());
    ASSERT_EQ(records->size(), 4u);
    const auto& created = records.value()[0];
    EXPECT_EQ(created.kind, RecordKind::Driver);
    // No type was passed for these entries: it follows from the severity bits of the identifier.
    EXPECT_EQ(created.type, EventType::Information);
    EXPECT_EQ(reader->render(created), "Device \\Device\\Tovex0 created successfully.\r\n");

    const auto& failed = records.value()[1];
    EXPECT_EQ(failed.type, EventType::Error);
    // The full identifier is stored, and displayId() gives its low 16 bits.
    EXPECT_EQ(failed.eventId, 0xC0070003u);
    EXPECT_EQ(failed.displayId(), 3);
    EXPECT_EQ(failed.finalStatus, 0xC000009Au);
    EXPECT_EQ(failed.uniqueValue, 1u);
    EXPECT_EQ(failed.data, header);
    EXPECT_EQ(failed.strings, (std::vector<std::string>{"qlpc"}));

    EXPECT_EQ(records.value()[2].type, EventType::Warning);
    EXPECT_EQ(reader->render(records.value()[2]), "Board AB123456 is running warm.\r\n");
    // 0xC0070099 is not in the table, so the viewer's text appears with the short number 0x99,
    // which is 153.
    EXPECT_EQ(reader->render(records.value()[3]), missingDescription(0x99, "qlpc", {"qlpc"}));
}

TEST_F(EventLogTest, RefusesReportsBeyondTheLimits)
{
    auto source = openSource("qlpcload");
    struct Case {
        const char* name;
        EventReport report;
    };
    // The cases for strings and data go just one past the limit, so a check that is off by one
    // would let them in.
    const Case cases[] = {
        {"unknown type", {static_cast<EventType>(3), 0, 1, {}, {}}},
        {"too many strings", {EventType::Error, 0, 1, std::vector<std::string>(kMaxStrings + 1, "s"), {}}},
        {"string too long", {EventType::Error, 0, 1, {std::string(kMaxStringBytes + 1, 's')}, {}}},
        {"data too long", {EventType::Error, 0, 1, {}, std::vector<uint8_t>(kMaxDataBytes + 1)}},
        // Each string within its limit, but together more than a fair share of the log.
        {"entry too large", {EventType::Error, 0, 1, std::vector<std::string>(3, std::string(kMaxStringBytes, 's')), {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(source.report(c.report).error(), ErrorCode::InvalidParameter) << c.name;
    EXPECT_EQ(EventSource::open("").error(), ErrorCode::InvalidParameter);
    EXPECT_EQ(writeDriverEntry({"", "", 1, 0, 0, {}, {}}).error(), ErrorCode::InvalidParameter);
    source.close();
    // A closed source answers InvalidHandle, so the caller can tell it from a report that was
    // refused for its content.
    EXPECT_EQ(source.report({}).error(), ErrorCode::InvalidHandle);
    // None of the refused reports may leave anything behind, not even in part.
    EXPECT_TRUE(readAll().empty());
}

TEST_F(EventLogTest, ALogNotWrittenYetReadsEmptyAndAnUncreatableOneFails)
{
    EXPECT_TRUE(readAll().empty());
    EXPECT_NE(::access(storePath().c_str(), F_OK), 0); // reading created nothing

    // /dev/null is not a directory, so nothing can be created below it, even by root.
    auto unusable = EventSource::open("qlpcload", "/dev/null/qlpc/eventlog.db");
    EXPECT_FALSE(unusable.ok());
}

TEST_F(EventLogTest, TwoProcessesAppendingAtOnceLoseNothing)
{
    constexpr int kPerWriter = 150;
    // The children get these roots through their environment, so they write to this test's log and
    // not the machine's.
    auto env = roots.environment();
    tests::support::SpawnOptions options;
    options.environment = env;
    auto first = tests::support::Process::spawn(tests::support::program("eventlog_test_writer"),
                                                {"writerA", std::to_string(kPerWriter), "A"}, options);
    // Started before the first is waited for, so that the two overlap.
    auto second = tests::support::Process::spawn(tests::support::program("eventlog_test_writer"),
                                                 {"writerB", std::to_string(kPerWriter), "B"}, options);
    ASSERT_EQ(first.wait(), 0) << first.output();
    ASSERT_EQ(second.wait(), 0) << second.output();

    auto records = readAll({ReadOrder::OldestFirst, "", 0});
    ASSERT_EQ(records.size(), 2u * kPerWriter);
    int next[2] = {0, 0};
    // The two writers may interleave in any way, so each has its own counter and only the order
    // within one writer is checked.
    for (const auto& r : records) {
        ASSERT_EQ(r.strings.size(), 3u);
        int writer = r.strings[0] == "A" ? 0 : 1;
        ASSERT_EQ(r.source, writer ? "writerB" : "writerA");
        int i = next[writer]++;
        // Each writer's entries arrive whole and in its own order.
        EXPECT_EQ(r.strings[1], std::to_string(i));
        // These numbers must agree with the constants of the writer program. Its last entry, i =
        // 149, has 49 filler bytes and identifier 4096 + 149 % 22 = 4113.
        EXPECT_EQ(r.strings[2], std::string(static_cast<size_t>(i % 50), 'x'));
        EXPECT_EQ(r.eventId, 4096u + static_cast<uint32_t>(i) % 22);
        // The number in four little-endian bytes, then the tag. The upper two bytes are zero
        // because i stays below 150.
        std::vector<uint8_t> data = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0,
                                     static_cast<uint8_t>(r.strings[0][0])};
        EXPECT_EQ(r.data, data);
    }
    EXPECT_EQ(next[0], kPerWriter);
    EXPECT_EQ(next[1], kPerWriter);
}

TEST_F(EventLogTest, AWriterOutsideTheSystemRootsGroupIsRefused)
{
    auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    gid_t admins = tests::support::spareGroup();
    // Done before the first write, because the new log takes its group from the folder.
    roots.shareWith(admins);
    // The first writer (root) creates the log; it takes the system root's group.
    ASSERT_TRUE(openSource("qlpcload").report({EventType::Information, 0, 1, {"by root"}, {}}).ok());

    // The same user is tried three times: writing without the group, reading without it, and
    // writing with it. Each attempt hands back a number, in which the offsets 100 and 200 tell a
    // failed open from a failed read or report.
    auto refused = tests::support::runAs(*user, {}, [] {
        auto source = EventSource::open("qlpcload");
        if (source.ok())
            return 0;
        return static_cast<int>(source.error());
    });
    EXPECT_EQ(refused, static_cast<int>(ErrorCode::AccessDenied));

    auto readsAnyway = tests::support::runAs(*user, {}, [] {
        auto reader = EventReader::open();
        if (!reader)
            return 100 + static_cast<int>(reader.error());
        auto records = reader->read();
        return records.ok() ? static_cast<int>(records->size()) : 200;
    });
    // The user who may not write still sees the entry, through the published copy.
    EXPECT_EQ(readsAnyway, 1);

    auto admitted = tests::support::runAs(*user, {admins}, [] {
        auto source = EventSource::open("qlpcload");
        if (!source)
            return 100 + static_cast<int>(source.error());
        auto written = source->report({EventType::Warning, 0, 2, {"by an administrator"}, {}});
        return written.ok() ? 0 : 200 + static_cast<int>(written.error());
    });
    EXPECT_EQ(admitted, 0);
    EXPECT_EQ(readAll().size(), 2u);
}

// Another user holding every lock it can take on the log neither stalls nor fails a writer: the
// log itself is the writers' to open, and the copy every other user reads is replaced, never
// written, so its locks hold nobody back. That user still reads each new entry.
TEST_F(EventLogTest, AnotherUsersReadLocksNeitherStallNorFailAWriter)
{
    auto user = tests::support::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    ASSERT_TRUE(openSource("qlpcload").report({EventType::Information, 0, 1, {"before"}, {}}).ok());

    // Two pipes order the processes: the child writes to `ready` once it holds its lock, and
    // `release` keeps it alive until the parent is done.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::string log = storePath();
    const std::string copy = publishedStorePath(log);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Supplementary groups go first and the user last, since after setuid the process may no
        // longer change its groups. Keeping root's groups could let the child into the log.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)
            ::_exit(1);
        // The connection is deliberately left open: BEGIN followed by a SELECT keeps the shared
        // lock until the transaction ends, here when the process exits.
        auto holdRead = [](const std::string& path) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                return false;
            return sqlite3_exec(db, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        // 'l' means the log itself could be locked, 'c' only its copy and 'n' neither.
        const char answer = holdRead(log) ? 'l' : holdRead(copy) ? 'c' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // Nothing is ever written to this pipe. The read returns when the parent closes its end,
        // which also happens if the parent dies.
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    // The parent has closed its own writing end, so a child that failed early gives a read of 0
    // here instead of a wait without end.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'c') << "the other user could lock the log itself, or not even its copy";

    EXPECT_TRUE(openSource("qlpcload").report({EventType::Information, 0, 2, {"while held"}, {}}).ok());
    auto seen = tests::support::runAs(*user, {}, [] {
        auto reader = EventReader::open();
        if (!reader)
            return 100 + static_cast<int>(reader.error());
        auto records = reader->read();
        return records.ok() ? static_cast<int>(records->size()) : 200;
    });
    // Two entries, although the holder still has the earlier copy locked: a new reader opens the
    // replaced file.
    EXPECT_EQ(seen, 2);

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(holder, &status, 0);
}

// A reader is told; the next writer puts the damaged log aside, starts a new one and says so
// in it, so the machine logs again without anybody deleting a file.
TEST_F(EventLogTest, ACorruptLogIsSetAsideByTheNextWriter)
{
    {
        // 4096 bytes that do not begin with SQLite's header text, so SQLite does not take the file
        // for a database.
        std::ofstream file(storePath(), std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            file.put(static_cast<char>((i * 37) & 0xFF));
    }
    auto reader = EventReader::open();
    EXPECT_EQ(reader.error(), ErrorCode::InvalidData);
    EXPECT_TRUE(writeDriverEntry({"qlpc", "", 0xC007000A, 0, 1, {}, {}}).ok());
    ASSERT_TRUE(openSource("qlpcload").report({EventType::Error, 0, 2, {"after"}, {}}).ok());

    auto records = readAll({ReadOrder::OldestFirst, "", 0});
    // Three and not two: the entry about the damaged log comes before the one whose writing
    // discovered it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].source, "EventLog");
    EXPECT_EQ(records[0].type, EventType::Warning);
    ASSERT_EQ(records[0].strings.size(), 1u);
    const std::string& said = records[0].strings[0];
    const size_t named = said.find(storePath() + ".corrupt-");
    ASSERT_NE(named, std::string::npos) << said;
    // Cuts the new file's name out of the message, from the log's path up to the next semicolon,
    // because its ending is not known beforehand.
    const std::string aside = said.substr(named, said.find(';', named) - named);
    struct stat info {};
    EXPECT_EQ(::stat(aside.c_str(), &info), 0) << aside;
    // The full size shows that the damaged file was kept whole and not emptied.
    EXPECT_EQ(info.st_size, 4096);
    EXPECT_EQ(records[1].source, "qlpc");
    EXPECT_EQ(records[2].eventId, 2u);
}

// A reader in the middle of a read holds writers back only while they write: opening the log
// and installing a catalogue that is installed already write nothing and so never wait.
TEST_F(EventLogTest, AnOpenOrAnUnchangedInstallDoesNotWaitForAReader)
{
    ASSERT_TRUE(installSource("qlpcload", writeCatalogue("load.mc", kLoaderCatalogue)).ok());
    ASSERT_TRUE(installSource("qlpc", driverTable()).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW); // a shared lock, held while the statement is open

    EXPECT_TRUE(EventStore::open(storePath(), EventStore::Access::Write).ok());
    // Writes the same text to the same path again, so the installation finds nothing to change.
    EXPECT_TRUE(installSource("qlpcload", writeCatalogue("load.mc", kLoaderCatalogue)).ok());
    EXPECT_TRUE(installSource("qlpc", driverTable()).ok());
    EXPECT_TRUE(EventSource::open("qlpcload").ok());

    // The statement is finalized before the connection is closed, since sqlite3_close refuses
    // while one is still open.
    sqlite3_finalize(reading);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST_F(EventLogTest, ADamagedEntryIsAnErrorNotACrash)
{
    ASSERT_TRUE(openSource("qlpcload").report({EventType::Error, 0, 1, {"a", "b"}, {}}).ok());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    // The first four bytes claim five strings, little-endian. Only two bytes follow, too few for a
    // length word, so decodeStrings gives InvalidData.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET strings = x'05000000ffff'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto reader = EventReader::open();
    // The database as such is intact, so opening succeeds and the damage shows only when the entry
    // is read.
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->read().error(), ErrorCode::InvalidData);
}

} // namespace
} // namespace platform::eventlog
