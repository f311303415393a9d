/*
 * Supports the UI library's tests with helpers that read and write fields in a record's bytes, a
 * fake provider relay, and the fixture that ties them to the library. SetUp points Relay::current
 * at the test's relay, gives the library a table of native functions and the scripted shell, and
 * starts capturing debug lines; TearDown takes back the relay, shell and capture. A request made
 * through the callback in between is recorded, and the test's answer may fill its block. Line
 * records pass through the registry, where the library and the tests both find them.
 */
#include "tsp/ui/tests/Fixture.h"

#include <fstream>
#include <iterator>

#include "platform/debugout/DebugOutput.h"
#include "platform/registry/Key.h"
#include "tsp/ui/app/Library.h"

namespace tsp::ui::testing {

using platform::registry::Hive;
using platform::registry::Key;

// Static because the callback is a plain function with no argument for a test object; it is set
// from SetUp to TearDown and null otherwise.
Relay* Relay::current = nullptr;

std::vector<uint8_t> golden(uint32_t integration, uint32_t kind)
{
    const std::string path = std::string(TSP_CONFIG_GOLDEN_DIR) + "/default-" + std::to_string(integration) + "-kind" +
                             std::to_string(kind) + ".bin";
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not a failure.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t wordOf(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Little-endian: 18 00 01 00 gives 0x10018. Each byte is widened before the shift, so a high
    // bit never lands in a signed int.
    return uint32_t{bytes.at(offset)} | uint32_t{bytes.at(offset + 1)} << 8 | uint32_t{bytes.at(offset + 2)} << 16 |
           uint32_t{bytes.at(offset + 3)} << 24;
}

void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::u16string textOf(const std::vector<uint8_t>& bytes, size_t offset, size_t chars)
{
    std::u16string out;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(bytes.at(offset + 2 * i) | bytes.at(offset + 2 * i + 1) << 8);
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

void putText(std::vector<uint8_t>& bytes, size_t offset, size_t chars, const std::u16string& text)
{
    for (size_t i = 0; i < chars; ++i) {
        // Text longer than chars is cut and then has no closing zero; textOf copes, as it also
        // stops at chars.
        const char16_t c = i < text.size() ? text[i] : u'\0';
        bytes.at(offset + 2 * i) = static_cast<uint8_t>(c);
        bytes.at(offset + 2 * i + 1) = static_cast<uint8_t>(c >> 8);
    }
}

LONG Relay::callback(DWORD_PTR object, DWORD type, LPVOID block, DWORD size)
{
    Relay* relay = current;
    EXPECT_EQ(size, 308u);
    auto* bytes = static_cast<uint8_t*>(block);
    // Copied before the answer can change the block.
    relay->calls.push_back({object, type, std::vector<uint8_t>(bytes, bytes + size)});
    return relay->answer ? relay->answer(object, type, bytes) : 0;
}

void UiTest::SetUp()
{
    Relay::current = &relay;
    // Captured by value, so setting integration after SetUp has no effect without another
    // resetForTest.
    const uint32_t wanted = integration;
    Library::instance().resetForTest(NativeApi{
        [](uint32_t* channels) {
            *channels = 0x10018; // 24 lines in the low 16 bits
            return 101;
        },
        [wanted](uint16_t* value) {
            *value = static_cast<uint16_t>(wanted);
            return 101;
        },
    });
    Library::instance().setShell(&shell);
    // The lock is needed because AnotherThreadGetsNoWindow makes the library log from a second
    // thread.
    platform::debugout::setCaptureSink([this](pid_t, std::string_view text) {
        std::lock_guard guard(m_lock);
        m_debug.emplace_back(text);
    });
}

void UiTest::TearDown()
{
    // The sink holds this and the library holds the shell's address; both must go before the
    // fixture dies.
    platform::debugout::clearCaptureSink();
    Library::instance().setShell(nullptr);
    Relay::current = nullptr;
}

std::string UiTest::lineKey(uint32_t line, uint32_t provider) const
{
    return "Software\\Tessaro Labs, Inc.\\Telephony\\Provider" + std::to_string(provider) + "\\LineDevice" +
           std::to_string(line);
}

void UiTest::installProvider(uint32_t lines, const std::vector<uint8_t>* record, uint32_t versionWord)
{
    auto telephony = Key::create(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony");
    ASSERT_TRUE(telephony.ok());
    ASSERT_TRUE(telephony->setDword("PermanentProviderID", 2).ok());
    auto provider = Key::create(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2");
    ASSERT_TRUE(provider.ok());
    ASSERT_TRUE(provider->setDword("Company/Version", versionWord).ok());
    for (uint32_t i = 0; i < lines; ++i) {
        auto line = Key::create(Hive::LocalMachine, lineKey(i));
        ASSERT_TRUE(line.ok());
        if (record) {
            ASSERT_TRUE(line->setBinary("DeviceConfiguration", *record).ok());
        }
    }
}

std::vector<uint8_t> UiTest::stored(uint32_t line, uint32_t provider)
{
    auto key = Key::open(Hive::LocalMachine, lineKey(line, provider));
    if (!key)
        return {};
    auto value = key->readBinary("DeviceConfiguration");
    return value ? *value : std::vector<uint8_t>();
}

void UiTest::store(uint32_t line, const std::vector<uint8_t>& bytes, uint32_t provider)
{
    auto key = Key::create(Hive::LocalMachine, lineKey(line, provider));
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->setBinary("DeviceConfiguration", bytes).ok());
}

std::vector<std::string> UiTest::debugLines()
{
    std::lock_guard guard(m_lock);
    return m_debug;
}

void UiTest::answerProviderId(uint32_t id, uint32_t base, uint32_t lines)
{
    relay.answer = [id, base, lines](DWORD_PTR, DWORD, uint8_t* block) {
        std::vector<uint8_t> bytes(block, block + 308);
        // Other requests get 0 and an untouched block.
        if (wordOf(bytes, 88) != 1)
            return 0;
        putWord(bytes, 8, id);
        putWord(bytes, 12, base);
        putWord(bytes, 92, lines);
        std::copy(bytes.begin(), bytes.end(), block);
        return 0;
    };
}

} // namespace tsp::ui::testing
