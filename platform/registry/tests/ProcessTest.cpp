// The store shared between processes: immediate visibility, a writer killed inside its
// transaction, and the administrators' right to write.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/registry/Key.h"
#include "platform/registry/Store.h"
#include "tests/support/Privilege.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::registry;
using tests::support::program;
using tests::support::run;

namespace {

constexpr const char* kConfigPath = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// Googletest builds a new fixture object for each test, so every test has its own roots member and
// starts without the keys another test wrote.
class ProcessTest : public ::testing::Test {
protected:
    // Runs the command to its end and returns its exit code and output. The roots' variables are
    // copied in after the caller's options, so on a shared name the roots win and the child looks
    // at the same stores as this process.
    tests::support::RunResult qlpcreg(const std::vector<std::string>& args,
                                      const tests::support::SpawnOptions& extra = {})
    {
        tests::support::SpawnOptions options = extra;
        for (const auto& [name, value] : roots.environment())
            options.environment[name] = value;
        return run(program("qlpcreg"), args, options);
    }

    tests::support::TempRoots roots;
};

TEST_F(ProcessTest, WritesAreSeenByTheOtherProcessAtOnce)
{
    // This handle stays open to the end of the test. The later reads go through it, which is what
    // shows that nothing has to be reopened.
    auto key = Key::create(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setString("PBX Type", "NT_M1").ok());

    // The name is asked for in lower case, and the answer carries the spelling it was stored with.
    auto shown = qlpcreg({"query", kConfigPath, "pbx type"});
    EXPECT_EQ(shown.code, 0) << shown.output;
    EXPECT_EQ(shown.output, "\"PBX Type\"=\"NT_M1\"\n");

    // The other process writes; this process's open handle reads the new value with no reopen.
    for (const char* type : {"ROLM", "MITEL"}) {
        auto set = qlpcreg({"set", kConfigPath, "PBX Type", "sz", type});
        ASSERT_EQ(set.code, 0) << set.output;
        // A failed read turns into an empty string here, so it shows up as a mismatch with the
        // expected type.
        EXPECT_EQ(key->readString("PBX Type").valueOr(""), type);
    }
    // One command makes the missing subkey and its value together, and the number may be given in
    // hexadecimal.
    auto board = qlpcreg({"set", std::string(kConfigPath) + "\\Board 0AC074565", "Map3", "dword", "0x11"});
    ASSERT_EQ(board.code, 0) << board.output;
    EXPECT_EQ(key->enumKey(0).valueOr(""), "Board 0AC074565");
    // The path is in lower case, yet it has to find the key stored as "Board 0AC074565".
    auto deleted = qlpcreg({"delete-tree", std::string(kConfigPath) + "\\board 0ac074565"});
    ASSERT_EQ(deleted.code, 0) << deleted.output;
    // The board was the only subkey, so once it is gone index 0 is already past the end.
    EXPECT_EQ(key->enumKey(0).error(), ErrorCode::NoMoreItems);
}

TEST_F(ProcessTest, CommandReportsErrorsWithTheSystemMessage)
{
    auto missing = qlpcreg({"query", "SOFTWARE\\Nothing"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.output.find("qlpcreg: "), std::string::npos);
    EXPECT_NE(missing.output.find(platform::base::systemMessage(ErrorCode::FileNotFound)), std::string::npos);

    // 4294967296 is 2^32, one more than a dword can hold. It must be refused as a usage mistake
    // and not wrap round to 0.
    auto bad = qlpcreg({"set", "SOFTWARE\\X", "v", "dword", "4294967296"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.output.find("usage:"), std::string::npos);
}

TEST_F(ProcessTest, AHivesRootIsNeverDeleted)
{
    auto key = Key::create(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setString("PBX Type", "NT_M1").ok());
    // Two spellings of the root, one of them with a trailing backslash, are tried with both verbs,
    // which makes four refused commands.
    for (const char* root : {"HKLM", "HKEY_LOCAL_MACHINE\\"}) {
        for (const char* verb : {"delete", "delete-tree"}) {
            auto refused = qlpcreg({verb, root});
            EXPECT_EQ(refused.code, 1) << verb << " " << root;
            EXPECT_NE(refused.output.find(platform::base::systemMessage(ErrorCode::AccessDenied)), std::string::npos)
                << refused.output;
        }
    }
    // The handle is opened with full access, so the refusal below comes from the rule about the
    // root and not from a handle that lacks the right to delete.
    auto hive = Key::open(Hive::LocalMachine, "", Access::All);
    ASSERT_TRUE(hive.ok());
    EXPECT_EQ(hive->deleteTree("").error(), ErrorCode::AccessDenied);
    // The value written at the start is still there, so none of the refused deletions removed part
    // of the tree before failing.
    EXPECT_EQ(key->readString("PBX Type").valueOr(""), "NT_M1");
}

// Settings that are secrets live in a store of their own that only root and the administrators
// can open; HKEY_LOCAL_MACHINE stays readable by everyone.
TEST_F(ProcessTest, ProtectedValuesAreForAdministratorsOnly)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t admins = tests::support::spareGroup();
    // The group is set before the first write, because the store's file is expected to belong to
    // it further down.
    roots.shareWith(admins);
    auto set = qlpcreg({"--protected", "set", kConfigPath, "RawAccessCode", "dword", "7654321"});
    ASSERT_EQ(set.code, 0) << set.output;
    // The same path must be absent from the machine's hive, which shows that the option chose
    // another store and did not write to both.
    EXPECT_EQ(Key::open(Hive::LocalMachine, kConfigPath).error(), ErrorCode::FileNotFound) << "not in HKLM";
    struct stat info {};
    ASSERT_EQ(stat(storePath(Hive::Protected).c_str(), &info), 0);
    // The mask drops the file type bits. 0660 lets the owner and the group read and write and
    // gives other users nothing.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, admins);

    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    const std::string denied = platform::base::systemMessage(ErrorCode::AccessDenied);
    // Reading one value, exporting everything and writing are each tried. The verb is args[1],
    // which labels a failure.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--protected", "query", kConfigPath, "RawAccessCode"},
             {"--protected", "export", ""},
             {"--protected", "set", kConfigPath, "RawAccessCode", "dword", "1"}}) {
        auto refused = qlpcreg(args, asNobody);
        EXPECT_EQ(refused.code, 1) << args[1];
        EXPECT_NE(refused.output.find(denied), std::string::npos) << args[1] << ": " << refused.output;
        EXPECT_EQ(refused.output.find("7654321"), std::string::npos);
    }
    // The user and primary group stay the same and only the supplementary group is added, so
    // membership alone must open the store.
    tests::support::SpawnOptions asAdmin = asNobody;
    asAdmin.groups = {admins};
    auto shown = qlpcreg({"--protected", "query", kConfigPath, "RawAccessCode"}, asAdmin);
    EXPECT_EQ(shown.code, 0) << shown.output;
    // A dword is printed as eight hexadecimal digits: 7654321 is 0x74cbb1, padded to 0074cbb1.
    EXPECT_EQ(shown.output, "\"RawAccessCode\"=dword:0074cbb1\n");
}

TEST_F(ProcessTest, ExportShowsTheTree)
{
    auto config = Key::create(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(config.ok());
    ASSERT_TRUE(config->setString("PBX Type", "NT_M1").ok());
    // Written after "PBX Type" but expected before it in the export, so the listing does not
    // follow the order of writing.
    ASSERT_TRUE(config->setDword("Bus Type", 2).ok());
    auto board = config->createSubKey("Board 0AC074565");
    ASSERT_TRUE(board.ok());
    ASSERT_TRUE(board->setDword("Map0", 1).ok());
    // A string value of three bytes with no terminating zero. The export must show it as raw
    // bytes, hex(1):41,54,54, and not as quoted text.
    ASSERT_TRUE(board->setValue("Raw", ValueType::Sz, std::vector<uint8_t>{'A', 'T', 'T'}).ok());

    // The export starts one level above the configuration. That key has no values of its own but
    // still gets its heading.
    auto exported = qlpcreg({"export", "HKLM\\SOFTWARE\\Tessaro Labs, Inc.\\KWX"});
    ASSERT_EQ(exported.code, 0) << exported.output;
    // The whole text is compared, so the blank line between keys, and its absence after the last
    // one, are part of the format.
    EXPECT_EQ(exported.output,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro Labs, Inc.\\KWX]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration]\n"
              "\"Bus Type\"=dword:00000002\n"
              "\"PBX Type\"=\"NT_M1\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration\\Board 0AC074565]\n"
              "\"Map0\"=dword:00000001\n"
              "\"Raw\"=hex(1):41,54,54\n");

    // The binary data comes in two arguments, "01 02" and "ff", which are joined into the three
    // bytes 1, 2 and 255.
    auto user = qlpcreg({"--user", "set", "Software\\Tablon", "Window", "binary", "01 02", "ff"});
    ASSERT_EQ(user.code, 0) << user.output;
    auto userKey = Key::open(Hive::CurrentUser, "software\\tablon");
    ASSERT_TRUE(userKey.ok());
    EXPECT_EQ(userKey->readBinary("Window").valueOr({}), (std::vector<uint8_t>{1, 2, 0xFF}));
    // The user's key must not appear in the machine's hive under the same path.
    EXPECT_EQ(Key::open(Hive::LocalMachine, "Software\\Tablon").error(), ErrorCode::FileNotFound);
}

TEST_F(ProcessTest, KilledWriterLeavesTheStoreReadable)
{
    {
        // The key goes out of scope before the helper starts, so this test holds no handle while
        // the other process writes.
        auto key = Key::create(Hive::LocalMachine, kConfigPath);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setString("PBX Type", "NT_M1").ok());
        ASSERT_TRUE(key->setDword("Bus Type", 2).ok());
    }
    const std::string store = storePath(Hive::LocalMachine);
    auto writer = tests::support::Process::spawn(program("registry_store_writer"), {store});
    ASSERT_NE(writer.pid(), -1);
    // The wait also ends when the helper stops early, so a broken helper is reported at once by
    // the next check, with its output.
    ASSERT_TRUE(tests::support::waitUntil([&] {
        return writer.output().find("holding") != std::string::npos || !writer.running();
    }));
    ASSERT_TRUE(writer.running()) << writer.output();
    // SQLite keeps its rollback journal beside the database under this suffix. Were it missing
    // before the kill, the test would pass with nothing to recover.
    struct stat journal {};
    ASSERT_EQ(stat((store + "-journal").c_str(), &journal), 0); // a hot journal is what is left
    // SIGKILL cannot be caught, so the helper gets no chance to roll back or tidy up. Waiting for
    // it afterwards makes sure its file locks are gone before the store is read.
    writer.kill(SIGKILL);
    writer.wait();

    auto shown = qlpcreg({"query", kConfigPath});
    ASSERT_EQ(shown.code, 0) << shown.output;
    // The helper had overwritten every value with 64 zero bytes and inserted 4000 rows. The exact
    // old text shows that all of it was rolled back.
    EXPECT_EQ(shown.output, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration]\n"
                            "\"Bus Type\"=dword:00000002\n"
                            "\"PBX Type\"=\"NT_M1\"\n");
    auto key = Key::open(Hive::LocalMachine, kConfigPath, Access::All);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->readDword("Bus Type").valueOr(0), 2u);
    // Reading is not enough: the store must also take a new write after the recovery.
    EXPECT_TRUE(key->setDword("Bus Speed", 1).ok());
}

TEST_F(ProcessTest, OnlyAdministratorsMayWriteTheSystemHive)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    const gid_t admins = tests::support::spareGroup();
    roots.shareWith(admins);
    {
        auto key = Key::create(Hive::LocalMachine, kConfigPath);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setDword("Bus Type", 2).ok());
    }
    struct stat info {};
    ASSERT_EQ(stat(storePath(Hive::LocalMachine).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, admins);

    // Exit codes of the unprivileged part: 0 when every expectation held, else which one failed.
    int outsider = tests::support::runAs(*nobody, {}, [] {
        // Reading has to work first, since the same handle is used below to show that a write
        // through it is refused.
        auto reader = Key::open(Hive::LocalMachine, kConfigPath, Access::Read);
        if (!reader || reader->readDword("Bus Type").valueOr(0) != 2)
            return 1;
        if (Key::open(Hive::LocalMachine, kConfigPath, Access::Write).error() != ErrorCode::AccessDenied)
            return 2;
        // Making a new key is tried apart from opening an existing one for writing, as the two are
        // separate calls and both must refuse.
        if (Key::create(Hive::LocalMachine, "SOFTWARE\\Other").error() != ErrorCode::AccessDenied)
            return 3;
        if (reader->setDword("Bus Type", 1).error() != ErrorCode::AccessDenied)
            return 4;
        return 0;
    });
    EXPECT_EQ(outsider, 0);

    // The same user again, now with the administrators' group. The codes are numbered afresh: 1
    // for the open, 2 for the write, 3 for the new subkey.
    int admin = tests::support::runAs(*nobody, {admins}, [] {
        auto writer = Key::open(Hive::LocalMachine, kConfigPath, Access::All);
        if (!writer)
            return 1;
        if (!writer->setDword("Bus Type", 1).ok())
            return 2;
        if (!writer->createSubKey("Board 0AC074565").ok())
            return 3;
        return 0;
    });
    EXPECT_EQ(admin, 0);
    auto key = Key::open(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(key.ok());
    // The starting value was 2, so reading 1 shows that the administrator's write reached the
    // store this process uses.
    EXPECT_EQ(key->readDword("Bus Type").valueOr(0), 1u);

    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    // The command must keep to the same rule as the library calls above: the write is refused, and
    // the read after it still finds 1.
    auto refused = qlpcreg({"set", kConfigPath, "Bus Type", "dword", "2"}, asNobody);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.output.find(platform::base::systemMessage(ErrorCode::AccessDenied)), std::string::npos)
        << refused.output;
    auto read = qlpcreg({"query", kConfigPath, "Bus Type"}, asNobody);
    EXPECT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(read.output, "\"Bus Type\"=dword:00000001\n");
}

// Another user holding every lock it can take on the machine's hive neither stalls nor fails a
// write: the store itself is the administrators' to open, and the copy every other user reads
// is replaced, never written, so its locks hold nobody back.
TEST_F(ProcessTest, AnotherUsersReadLocksNeitherStallNorFailAWrite)
{
    auto nobody = tests::support::unprivilegedUser();
    if (!nobody)
        GTEST_SKIP() << "needs root to switch users";
    roots.shareWith(tests::support::spareGroup());
    auto key = Key::create(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setDword("Bus Type", 2).ok());

    // The child reports over the first pipe and waits on the second. Neither side has to guess at
    // timing.
    int ready[2];
    int release[2];
    // Close-on-exec keeps these ends out of the commands started later in the test.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::string store = storePath(Hive::LocalMachine);
    const std::string copy = publishedStorePath();
    const pid_t holder = ::fork();
    // The child drops its groups first, then its group, then its user, because after setuid it
    // could no longer change the others. It leaves only through _exit, so it runs neither the test
    // program's exit handlers nor the destructors of objects copied by the fork.
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->gid) != 0 || ::setuid(nobody->uid) != 0)
            ::_exit(1);
        // A read transaction kept open: a shared lock that lasts as long as this process.
        auto holdRead = [](const std::string& path) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                return false;
            // BEGIN alone takes no lock; the SELECT does. With no COMMIT and the connection left
            // open, the lock stays.
            return sqlite3_exec(db, "BEGIN; SELECT count(*) FROM keys;", nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        // The store is tried first and the copy only when that fails, so 's' means the store could
        // be locked, 'c' only the copy, and 'n' neither.
        const char answer = holdRead(store) ? 's' : holdRead(copy) ? 'c' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // Nothing is ever sent on this pipe. The read returns when the parent closes its end,
        // which works because the child closed its own copy of that end.
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    // The parent has closed its writing end, so a child that ended without answering gives 0 bytes
    // here and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'c') << "the other user could lock the store itself, or not even its copy";

    EXPECT_TRUE(key->setDword("Bus Type", 3).ok());
    tests::support::SpawnOptions asNobody;
    asNobody.uid = nobody->uid;
    asNobody.gid = nobody->gid;
    auto read = qlpcreg({"query", kConfigPath, "Bus Type"}, asNobody);
    EXPECT_EQ(read.code, 0) << read.output;
    // The holder still has its transaction open, yet a fresh reader under the same user already
    // gets the new 3.
    EXPECT_EQ(read.output, "\"Bus Type\"=dword:00000003\n");

    ::close(release[1]);
    ::close(ready[0]);
    // Closing the release pipe has ended the holder's wait, so it exits and is collected here.
    int status = 0;
    ::waitpid(holder, &status, 0);
}

// Another process in the middle of a write holds back this process's writer, and only it: the
// writer waits for the file without keeping the process's connection, so the other threads go on
// reading (the file lets readers through while the other process holds its write lock), and the
// write is done once that process lets go.
TEST_F(ProcessTest, AWriterWaitingForAnotherProcessHoldsNoReaderBack)
{
    auto key = Key::create(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setDword("Bus Type", 2).ok());

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::string store = storePath(Hive::LocalMachine);
    // The fork comes before the test starts its writer thread, so the child is not copied while
    // that thread is in the middle of a call.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // A write transaction begun and kept open: the file's write lock, readers still welcome.
        sqlite3* db = nullptr;
        // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until the first
        // statement, and the writer below would have nothing to wait for.
        const bool held = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
                          && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        const char answer = held ? 'h' : 'n';
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'h');

    std::atomic<bool> writing{false};
    std::atomic<bool> written{false};
    // Not atomic: the thread sets it, and it is looked at only after the join.
    platform::base::Status write;
    std::thread writer([&] {
        writing = true;
        write = key->setDword("Bus Type", 3);
        written = true;
    });
    ASSERT_TRUE(tests::support::waitUntil([&] { return writing.load(); }));
    // Time for the writer to reach its wait (were it not there yet, the read would pass anyway).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto reader = Key::open(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(reader.ok());
    const auto read = reader->readDword("Bus Type");
    // Sampled right after the read and before the holder is released. If it were already true, the
    // read would have come after the write.
    const bool writtenBeforeTheRead = written.load();
    EXPECT_TRUE(read.ok()) << static_cast<uint32_t>(read.error());
    // The holder changed nothing and the writer is still waiting, so the committed value is still
    // 2.
    EXPECT_EQ(read.valueOr(0), 2u);
    EXPECT_FALSE(writtenBeforeTheRead) << "the read waited for the writer, which waited for the other process";

    ::close(release[1]);
    // The holder must be gone before the join: its exit frees the lock, and only then can the
    // writer finish.
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(ready[0]);
    writer.join();
    EXPECT_TRUE(write.ok()) << static_cast<uint32_t>(write.error());
    EXPECT_EQ(key->readDword("Bus Type").valueOr(0), 3u);
}

} // namespace
