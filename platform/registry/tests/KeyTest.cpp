/*
 * Exercises the Key interface against real store files in temporary folders. Each test gets a
 * fresh KeyTest fixture, whose roots decide where the hives are stored, and most begin with
 * createKey and then work through the returned handle. Several tests hold two or more handles on
 * one key or store, to check that a change made through one is seen through the others. The later
 * tests go below the interface, to file modes, damaged or foreign database files, and concurrent
 * use by two threads.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Key.h"
#include "platform/registry/Store.h"
#include "tests/support/TempRoots.h"

using platform::base::ErrorCode;
using namespace platform::registry;

namespace {

constexpr const char* kConfigPath = "SOFTWARE\\Tessaro Labs, Inc.\\KWX\\Configuration";

// Copies the whole view, zeros included. A caller that wants a zero in the data must pass a view
// with an explicit length, because one made from a plain literal ends at the first zero.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The roots are a member, so they exist before a test's body starts and outlast the Key handles
// local to it.
class KeyTest : public ::testing::Test {
protected:
    // Reports a failure with EXPECT and returns an empty Key, since ASSERT cannot be used in a
    // function that returns a value. The test goes on, and its next calls show the consequences.
    Key createKey(std::string_view path, Hive hive = Hive::LocalMachine)
    {
        auto key = Key::create(hive, path);
        EXPECT_TRUE(key.ok()) << static_cast<uint32_t>(key.error());
        return key.ok() ? std::move(*key) : Key();
    }

    tests::support::TempRoots roots;
};

TEST_F(KeyTest, NamesCompareWithoutCaseAndKeepTheirCase)
{
    Disposition disposition{};
    auto created = Key::create(Hive::LocalMachine, kConfigPath, Access::All, &disposition);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(disposition, Disposition::CreatedNewKey);
    ASSERT_TRUE(created->setString("PBX Type", "NT_M1").ok());

    // Every part of the path differs in case from the first call. OpenedExistingKey proves that no
    // second key was made beside the first.
    auto again = Key::create(Hive::LocalMachine, "software\\TESSARO LABS, INC.\\kwx\\configuration", Access::All,
                             &disposition);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(disposition, Disposition::OpenedExistingKey);
    // The fallback "" cannot equal the expected text, so an error fails the check as a wrong value
    // would.
    EXPECT_EQ(again->readString("pbx type").valueOr(""), "NT_M1");

    // Writing under another case replaces the value but keeps the name it was created with.
    ASSERT_TRUE(again->setString("PBX TYPE", "ROLM").ok());
    // Read through the first handle although the second one wrote, so this also shows that the
    // handles share one key.
    auto entry = created->enumValue(0);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->name, "PBX Type");
    EXPECT_EQ(created->readString("PBX Type").valueOr(""), "ROLM");

    auto root = Key::open(Hive::LocalMachine, "");
    ASSERT_TRUE(root.ok());
    // The parent keys were made along with the configuration key and keep the case of that first
    // path.
    EXPECT_EQ(root->enumKey(0).valueOr(""), "SOFTWARE");
    auto tessaro = root->openSubKey("Software\\tessaro labs, inc.");
    ASSERT_TRUE(tessaro.ok());
    EXPECT_EQ(tessaro->enumKey(0).valueOr(""), "KWX");
}

TEST_F(KeyTest, ValuesAreStoredByteExact)
{
    Key key = createKey(kConfigPath);
    struct Case {
        const char* name;
        ValueType type;
        std::vector<uint8_t> data;
    };
    // Includes data that does not fit its type: texts without a terminating zero, a DWORD of three
    // bytes, and type 11, which has no name in the enum. Storage must keep type, size and bytes as
    // given, leaving it to the typed readers to object.
    const std::vector<Case> cases = {
        {"text with zero", ValueType::Sz, bytesOf(std::string_view("NT_M1\0", 6))},
        {"text without zero", ValueType::Sz, bytesOf("NT_M1")},
        {"empty text", ValueType::Sz, {}},
        {"expand", ValueType::ExpandSz, bytesOf(std::string_view("%QLPCPATH%\\bin\0", 15))},
        {"empty binary", ValueType::Binary, {}},
        {"binary with zeros", ValueType::Binary, {0, 0xFF, 0, 7}},
        {"dword", ValueType::Dword, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"short dword", ValueType::Dword, {1, 2, 3}},
        {"multi", ValueType::MultiSz, bytesOf(std::string_view("a\0bc\0\0", 6))},
        {"odd type", static_cast<ValueType>(11), {9}},
    };
    // All values are written before the first is read back, so one that overwrote another would be
    // noticed.
    for (const Case& c : cases)
        ASSERT_TRUE(key.setValue(c.name, c.type, c.data).ok()) << c.name;
    for (const Case& c : cases) {
        auto info = key.valueInfo(c.name);
        ASSERT_TRUE(info.ok()) << c.name;
        EXPECT_EQ(info->type, c.type) << c.name;
        EXPECT_EQ(info->size, c.data.size()) << c.name;
        // Two cases have no data, and valueOr({}) gives the same empty result for an error; the
        // valueInfo check above is what shows that those values exist.
        EXPECT_EQ(key.readBinary(c.name).valueOr({}), c.data) << c.name;
    }
}

TEST_F(KeyTest, TypedHelpers)
{
    Key key = createKey(kConfigPath);
    ASSERT_TRUE(key.setString("QLPCPATH", "/opt/qlpc").ok());
    ASSERT_TRUE(key.setDword("Reference Master", 0xFFFFFFFF).ok());
    ASSERT_TRUE(key.setDword("Bus Type", 2).ok());
    ASSERT_TRUE(key.setMultiString("Names", {"one", "two"}).ok());
    ASSERT_TRUE(key.setValue("Raw Text", ValueType::Sz, bytesOf("ATT")).ok());

    // The string helper writes the terminating zero, like RegSetValueEx with strlen + 1.
    EXPECT_EQ(key.valueInfo("QLPCPATH")->size, std::strlen("/opt/qlpc") + 1);
    EXPECT_EQ(key.readString("QLPCPATH").valueOr(""), "/opt/qlpc");
    // Stored without a terminating zero, yet readString returns all three characters.
    EXPECT_EQ(key.readString("Raw Text").valueOr(""), "ATT");
    // DWORDs are stored little-endian: 2 becomes 02 00 00 00.
    EXPECT_EQ(key.readBinary("Bus Type").valueOr({}), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(key.readDword("Reference Master").valueOr(0), 0xFFFFFFFFu);
    EXPECT_EQ(key.readMultiString("Names").valueOr({}), (std::vector<std::string>{"one", "two"}));
    // 4 bytes for "one" and its zero, 4 for "two" and its zero, and 1 closing zero.
    EXPECT_EQ(key.valueInfo("Names")->size, 9u);

    // Wrong types and sizes are refused, not reinterpreted.
    EXPECT_EQ(key.readDword("QLPCPATH").error(), ErrorCode::InvalidDataType);
    EXPECT_EQ(key.readString("Bus Type").error(), ErrorCode::InvalidDataType);
    EXPECT_EQ(key.readMultiString("QLPCPATH").error(), ErrorCode::InvalidDataType);
    // The type is right here and only the size is wrong, 5 bytes instead of 4; readDword checks
    // both.
    ASSERT_TRUE(key.setValue("Long Dword", ValueType::Dword, std::vector<uint8_t>{1, 2, 3, 4, 5}).ok());
    EXPECT_EQ(key.readDword("Long Dword").error(), ErrorCode::InvalidDataType);

    // An absent value has its own error, so a caller can tell "not set" from "set with another
    // type".
    EXPECT_EQ(key.readDword("Missing").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(key.readString("Missing").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(key.valueInfo("Missing").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(key.deleteValue("Missing").error(), ErrorCode::FileNotFound);
    // Deleting ignores case as well: the value was created as "Bus Type".
    ASSERT_TRUE(key.deleteValue("bus type").ok());
    EXPECT_EQ(key.readDword("Bus Type").error(), ErrorCode::FileNotFound);
}

TEST_F(KeyTest, SmallBufferGivesMoreDataAndTheSizeNeeded)
{
    Key key = createKey(kConfigPath);
    ASSERT_TRUE(key.setString("PBX Type", "OPTISET").ok());
    // The 7 characters of OPTISET and the terminating zero.
    const uint32_t needed = 8;

    ValueType type{};
    uint32_t size = 0;
    // A null buffer asks for the type and size only, so the 0 passed in as size is not an error.
    EXPECT_EQ(key.queryValue("PBX Type", &type, nullptr, &size), ErrorCode::Success);
    EXPECT_EQ(type, ValueType::Sz);
    EXPECT_EQ(size, needed);

    uint8_t buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // One byte too few, the closest miss: 7 where 8 are needed.
    size = needed - 1;
    EXPECT_EQ(key.queryValue("PBX Type", &type, buffer, &size), ErrorCode::MoreData);
    // The size is set even on failure, so the caller can allocate that much and ask again.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[0], 'x'); // nothing partial is copied

    size = needed;
    EXPECT_EQ(key.queryValue("PBX Type", nullptr, buffer, &size), ErrorCode::Success);
    EXPECT_EQ(size, needed);
    // The buffer was filled with 'x' beforehand, so the text ends after 7 characters only because
    // its zero was copied too.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "OPTISET");

    // Without a size the call cannot know how much the buffer holds.
    EXPECT_EQ(key.queryValue("PBX Type", nullptr, buffer, nullptr), ErrorCode::InvalidParameter);
    size = sizeof buffer;
    EXPECT_EQ(key.queryValue("Missing", nullptr, buffer, &size), ErrorCode::FileNotFound);
}

TEST_F(KeyTest, EnumerationIsInCaseInsensitiveNameOrder)
{
    Key key = createKey(kConfigPath);
    // Created out of order and in mixed case. Plain byte order would put "board 0AB000001" last,
    // since lower-case letters follow upper-case ones; ignoring case, it belongs second.
    for (const char* name : {"Board 0AC074565", "board 0AB000001", "Board_X", "BOARD 0AA999999"})
        ASSERT_TRUE(key.createSubKey(name).ok());
    // The empty name is the key's default value and sorts first. "map0" precedes "Map1" only when
    // case is ignored.
    for (const char* name : {"Map1", "map0", "LogicalId", "Bus Termination", ""})
        ASSERT_TRUE(key.setDword(name, 1).ok());

    std::vector<std::string> keys;
    // Runs until enumKey fails. The error has to be NoMoreItems, so that another failure is not
    // mistaken for the end of the list.
    for (uint32_t i = 0;; ++i) {
        auto name = key.enumKey(i);
        if (!name) {
            EXPECT_EQ(name.error(), ErrorCode::NoMoreItems);
            break;
        }
        keys.push_back(*name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"BOARD 0AA999999", "board 0AB000001", "Board 0AC074565", "Board_X"}));
    // The call that returns all names at once must agree with the index-by-index one.
    EXPECT_EQ(key.subKeyNames().valueOr({}), keys);

    std::vector<std::string> values;
    for (uint32_t i = 0;; ++i) {
        auto entry = key.enumValue(i);
        if (!entry) {
            EXPECT_EQ(entry.error(), ErrorCode::NoMoreItems);
            break;
        }
        values.push_back(entry->name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"", "Bus Termination", "LogicalId", "map0", "Map1"}));

    auto info = key.queryInfo();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->subKeys, 4u);
    // Name lengths are counted without a terminating zero: 15 for this name.
    EXPECT_EQ(info->maxSubKeyLength, std::strlen("Board 0AC074565"));
    EXPECT_EQ(info->values, 5u);
    EXPECT_EQ(info->maxValueNameLength, std::strlen("Bus Termination"));
    // Each value is a DWORD, so the longest data is 4 bytes.
    EXPECT_EQ(info->maxValueLength, 4u);
}

TEST_F(KeyTest, DeleteKeyAndTree)
{
    Key config = createKey(kConfigPath);
    Key board = createKey(std::string(kConfigPath) + "\\Board 0AC074565");
    ASSERT_TRUE(board.setDword("Timing", 1).ok());
    // The path is Ports\0, two keys created in one call: "Ports", and "0" below it.
    ASSERT_TRUE(board.createSubKey("Ports\\0").ok());
    auto kwx = Key::open(Hive::LocalMachine, "SOFTWARE\\Tessaro Labs, Inc.\\KWX", Access::All);
    ASSERT_TRUE(kwx.ok());

    // A key with subkeys is refused, as RegDeleteKey refuses it.
    EXPECT_EQ(config.deleteSubKey("board 0ac074565").error(), ErrorCode::AccessDenied);
    // Works from the innermost key outwards, since each key can be deleted only once it has no
    // subkeys.
    EXPECT_EQ(config.deleteSubKey("Board 0AC074565\\Ports\\0").ok(), true);
    EXPECT_EQ(config.deleteSubKey("Board 0AC074565\\Ports").ok(), true);
    EXPECT_TRUE(config.deleteSubKey("Board 0AC074565").ok());
    EXPECT_EQ(config.deleteSubKey("Board 0AC074565").error(), ErrorCode::FileNotFound);

    // The deleted key's handle is stale; its name is free for a new key with nothing in it.
    EXPECT_EQ(board.setDword("Timing", 2).error(), ErrorCode::KeyDeleted);
    EXPECT_EQ(board.readDword("Timing").error(), ErrorCode::KeyDeleted);
    Key fresh = createKey(std::string(kConfigPath) + "\\Board 0AC074565");
    EXPECT_EQ(fresh.readDword("Timing").error(), ErrorCode::FileNotFound);
    // The old handle stays stale even though a key of the same name exists again: a handle belongs
    // to the key it opened, not to the path.
    EXPECT_EQ(board.readDword("Timing").error(), ErrorCode::KeyDeleted);

    ASSERT_TRUE(fresh.createSubKey("A\\B\\C").ok());
    ASSERT_TRUE(fresh.setDword("Valid", 1).ok());
    ASSERT_TRUE(config.setDword("Bus Type", 1).ok());
    // An empty path empties the key and keeps it.
    ASSERT_TRUE(fresh.deleteTree().ok());
    EXPECT_EQ(fresh.queryInfo()->subKeys, 0u);
    EXPECT_EQ(fresh.queryInfo()->values, 0u);
    // The emptied key is still there, and the handle on it can still write.
    EXPECT_TRUE(fresh.setDword("Valid", 1).ok());

    ASSERT_TRUE(kwx->deleteTree("configuration").ok());
    EXPECT_EQ(Key::open(Hive::LocalMachine, kConfigPath).error(), ErrorCode::FileNotFound);
    // This handle was on a key inside the deleted tree, not on the one named in the call, and goes
    // stale all the same.
    EXPECT_EQ(fresh.readDword("Valid").error(), ErrorCode::KeyDeleted);
    EXPECT_EQ(kwx->queryInfo()->subKeys, 0u);

    auto root = Key::open(Hive::LocalMachine, "", Access::All);
    ASSERT_TRUE(root.ok());
    // An empty path means the key itself, and a hive's root cannot be deleted.
    EXPECT_EQ(root->deleteSubKey("").error(), ErrorCode::AccessDenied);
}

TEST_F(KeyTest, MissingKeysAndAnEmptyHive)
{
    // No store yet: the hive reads as empty and reading does not create it.
    auto root = Key::open(Hive::LocalMachine, "");
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root->enumKey(0).error(), ErrorCode::NoMoreItems);
    EXPECT_EQ(root->readDword("x").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(Key::open(Hive::LocalMachine, kConfigPath).error(), ErrorCode::FileNotFound);
    struct stat info {};
    // stat has to fail: the open and the reads above must have left no file behind.
    EXPECT_NE(stat(storePath(Hive::LocalMachine).c_str(), &info), 0);

    // Once another handle creates it, the early root handle sees its contents.
    Key config = createKey(kConfigPath);
    // The root handle was opened before the store existed, so it must not have settled on an empty
    // hive.
    EXPECT_EQ(root->enumKey(0).valueOr(""), "SOFTWARE");
    EXPECT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\Missing").error(), ErrorCode::FileNotFound);

    // A handle opened for reading may not write.
    auto reader = Key::open(Hive::LocalMachine, kConfigPath, Access::Read);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->setDword("Bus Type", 1).error(), ErrorCode::AccessDenied);
    EXPECT_EQ(reader->createSubKey("Board").error(), ErrorCode::AccessDenied);

    // A second handle on the same key, closed on its own. Using it afterwards gives InvalidHandle,
    // not KeyDeleted, as the key still exists.
    Key closed = createKey(kConfigPath);
    closed.close();
    EXPECT_EQ(closed.readDword("x").error(), ErrorCode::InvalidHandle);
    // A 300-character name is refused as invalid and not reported as missing.
    EXPECT_EQ(Key::open(Hive::LocalMachine, std::string(300, 'k')).error(), ErrorCode::InvalidParameter);
}

TEST_F(KeyTest, StoreIsCreatedWithTheAdministratorsModes)
{
    // Two levels below the temporary root, so that creating the key has to make the folders as
    // well as the file.
    const std::string folder = roots.sysRoot() + "/nested/sys";
    // Must come before createKey, because the root is read when a key is opened.
    setenv("QLPC_SYSROOT", folder.c_str(), 1);
    Key key = createKey(kConfigPath);
    ASSERT_TRUE(key.setDword("Bus Type", 1).ok());

    struct stat folderInfo {};
    struct stat fileInfo {};
    ASSERT_EQ(stat(folder.c_str(), &folderInfo), 0);
    ASSERT_EQ(stat((folder + "/registry.db").c_str(), &fileInfo), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. The
    // leading 2 in 02775 is setgid, which makes new files in the folder take its group; the st_gid
    // check below relies on that.
    EXPECT_EQ(folderInfo.st_mode & 07777, 02775u);
    EXPECT_EQ(fileInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(fileInfo.st_gid, folderInfo.st_gid);
    // Every other user reads the writers' copy.
    ASSERT_EQ(stat(publishedStorePath().c_str(), &fileInfo), 0);
    EXPECT_EQ(publishedStorePath(), folder + "/registry.published.db");
    // Readable by everyone but writable by its owner alone, whereas the store itself, at 0660, is
    // closed to other users.
    EXPECT_EQ(fileInfo.st_mode & 07777, 0644u);
}

TEST_F(KeyTest, HivesAreSeparateAndFollowTheEnvironment)
{
    // The same path in two hives, given different numbers so that a mix-up would show.
    Key machine = createKey("Software\\Test");
    Key user = createKey("Software\\Test", Hive::CurrentUser);
    ASSERT_TRUE(machine.setDword("Where", 1).ok());
    ASSERT_TRUE(user.setDword("Where", 2).ok());
    EXPECT_EQ(machine.readDword("Where").valueOr(0), 1u);
    EXPECT_EQ(user.readDword("Where").valueOr(0), 2u);
    EXPECT_EQ(storePath(Hive::CurrentUser), roots.userRoot() + "/registry.db");

    // The roots are read when a key is opened, so a changed variable names another store.
    tests::support::TempRoots other;
    EXPECT_EQ(Key::open(Hive::LocalMachine, "Software\\Test").error(), ErrorCode::FileNotFound);
    EXPECT_EQ(machine.readDword("Where").valueOr(0), 1u); // an open handle keeps its store
}

TEST_F(KeyTest, BadStoreFilesGiveErrorsNotCrashes)
{
    const std::string path = storePath(Hive::LocalMachine);
    {
        Key key = createKey(kConfigPath);
        // 200 values of 300 bytes are 60000 bytes of data, enough to spread over many database
        // pages for the damage below to hit.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(key.setValue("v" + std::to_string(i), ValueType::Binary, std::vector<uint8_t>(300, 1)).ok());
    }
    std::string valid;
    {
        std::ifstream in(path, std::ios::binary);
        valid.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(valid.size(), 4096u);

    struct Case {
        const char* what;
        std::string contents;
    };
    // The first 1024 bytes stay intact, so SQLite still finds its 100-byte file header and the
    // damage shows only as pages are read. XOR with 0x5A changes every byte it is applied to.
    std::string scrambled = valid;
    for (size_t i = 1024; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    const std::vector<Case> cases = {
        {"not a database", std::string(8192, 'G')},
        {"cut short", valid.substr(0, 1500)},
        {"scrambled pages", scrambled},
    };
    for (const Case& c : cases) {
        // Removes the old file first, so the damaged contents go into a new file and not over one
        // that may still be open.
        unlink(path.c_str());
        {
            std::ofstream out(path, std::ios::binary);
            out << c.contents;
        }
        auto key = Key::open(Hive::LocalMachine, kConfigPath);
        ErrorCode error = key.ok() ? key->readBinary("v150").error() : key.error();
        // A single value can lie in undamaged pages and read correctly, so all values are read
        // before the store counts as accepted.
        if (key.ok() && error == ErrorCode::Success)
            error = key->values().error();
        // The error depends on where the damage is met, so any of the three will do.
        EXPECT_TRUE(error == ErrorCode::BadDb || error == ErrorCode::RegistryCorrupt ||
                    error == ErrorCode::CantRead)
            << c.what << ": " << static_cast<uint32_t>(error);
    }
}

TEST_F(KeyTest, ForeignDatabaseIsRefused)
{
    const std::string path = storePath(Hive::LocalMachine);
    {
        // Creating a key first makes the store's folder, which SQLite needs to exist before it can
        // create a file there.
        Key key = createKey("x");
    }
    unlink(path.c_str());
    // Another program's SQLite file in the store's place.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The file is a valid database and even has a table called keys, so neither of these alone may
    // be enough for it to be taken as a store.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(a); PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto key = Key::open(Hive::LocalMachine, "x");
    // The refusal may come from opening the key or from the first read.
    ErrorCode error = key.ok() ? key->enumKey(0).error() : key.error();
    EXPECT_TRUE(error == ErrorCode::BadDb || error == ErrorCode::RegistryCorrupt) << static_cast<uint32_t>(error);
}

TEST_F(KeyTest, ThreadsShareTheProcessConnection)
{
    Key writer = createKey(kConfigPath);
    // Written before the thread starts, so the reader never finds the value missing.
    ASSERT_TRUE(writer.setDword("Counter", 0).ok());
    constexpr uint32_t kWrites = 200;
    std::thread writing([&] {
        for (uint32_t i = 1; i <= kWrites; ++i)
            ASSERT_TRUE(writer.setDword("Counter", i).ok());
    });
    auto reader = Key::open(Hive::LocalMachine, kConfigPath);
    ASSERT_TRUE(reader.ok());
    uint32_t last = 0;
    // Ends once the last write, 200, has been seen. The reader may miss numbers in between, but
    // none may be lower than the one before.
    while (last < kWrites) {
        auto value = reader->readDword("Counter");
        ASSERT_TRUE(value.ok()) << static_cast<uint32_t>(value.error());
        ASSERT_GE(*value, last); // every read sees a whole, current value
        last = *value;
    }
    writing.join();
}

} // namespace
