// Firmware download, reset and self-test against a scripted board, with the events they write.

#include <fstream>

#include "ntif/BootCodeImage.h"
#include "ntif/tests/NtifFixture.h"

using namespace tests::ntif;
using namespace platform::kernel;
namespace d = driver;

namespace {

class FirmwareTest : public NtifTest {
protected:
    void SetUp() override
    {
        NtifTest::SetUp();
        boards({{kSerial, 8}});
        start();
        driver->clearLog();
    }

    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = roots.base() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    }
    // A boot code image of `size` bytes in all: code and its intact trailer.
    static std::vector<uint8_t> bootImage(size_t size)
    {
        std::vector<uint8_t> image = pattern(size - ntif::kBootCodeTrailerBytes);
        const std::vector<uint8_t> trailer = le32({ntif::kBootCodeTrailerMagic, ntif::bootCodeChecksum(image)});
        image.insert(image.end(), trailer.begin(), trailer.end());
        return image;
    }
    static std::vector<uint8_t> record(uint32_t address, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> bytes = le32({address, static_cast<uint32_t>(data.size())});
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
};

TEST_F(FirmwareTest, HoldingInResetWithItsOneWordAnswerSucceeds)
{
    uint32_t code = 9, data = 9;
    EXPECT_EQ(lib().reset(kSerial, 0, &code, &data), 0u);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_RESET_BOARD).back().input, le32({0}));
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_RESET_BOARD).back().outputLength, 12u);
    EXPECT_TRUE(events().empty());
}

TEST_F(FirmwareTest, ASelfTestFailureReachesTheEventLogAsEvent4114WithItsName)
{
    driver->script(0, d::IOCTL_TOVEX_RESET_BOARD, {Mode::Immediate, STATUS_SUCCESS, le32({0x80000002, 1027, 0x55})});
    uint32_t code = 0, data = 0;
    EXPECT_EQ(lib().reset(kSerial, 1, &code, &data), KWXIF_SELF_TEST_FAILED);
    EXPECT_EQ(code, 1027u);
    EXPECT_EQ(data, 0x55u);

    driver->script(0, d::IOCTL_TOVEX_GET_POST_RESULT, {Mode::Immediate, STATUS_SUCCESS, le32({0x80000002, 4242, 1})});
    uint32_t passed = 7;
    EXPECT_EQ(lib().getStartupResults(kSerial, &passed, &code, &data), 0u);
    EXPECT_EQ(passed, 0u);
    EXPECT_EQ(code, 4242u);

    const auto texts = eventTexts(4114);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "\nPOST Failure on board #AC074565. Code 0x403 Data 0x55 Failed to verify PCI controller mailbox.");
    EXPECT_EQ(texts[1], "\nPOST Failure on board #AC074565. Code 0x1092 Data 0x1 General failure.");
    for (const auto& record : events())
        EXPECT_EQ(record.type, platform::eventlog::EventType::Error);
    // The viewer shows the text as written.
    auto reader = platform::eventlog::EventReader::open().value();
    const auto records = reader.read().value();
    EXPECT_NE(reader.render(records.front()).find("POST Failure on board #AC074565"), std::string::npos);
}

TEST_F(FirmwareTest, AFailedResetWrites4115AndAPassedOneNothing)
{
    driver->script(0, d::IOCTL_TOVEX_RESET_BOARD, {Mode::Refused});
    uint32_t code = 0, data = 0;
    EXPECT_EQ(lib().reset(kSerial, 2, &code, &data), KWXIF_REQUEST_FAILED);
    EXPECT_EQ(eventTexts(4115), std::vector<std::string>{"Failed to reset board #AC074565."});
    driver->unscript(0, d::IOCTL_TOVEX_RESET_BOARD);
    EXPECT_EQ(lib().reset(kSerial, 2, &code, &data), 0u);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(FirmwareTest, SelfTestRunsWithTwentySecondsAndGivesTheFailureWords)
{
    driver->script(0, d::IOCTL_TOVEX_RESET_BOARD, {Mode::Immediate, STATUS_SUCCESS, le32({0x80000002, 512, 3})});
    uint32_t code = 0, data = 0;
    EXPECT_EQ(lib().runPost(kSerial, &code, &data), 0u);
    EXPECT_EQ(code, 512u);
    EXPECT_EQ(data, 3u);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_RESET_BOARD).back().input, le32({1}));

    driver->script(0, d::IOCTL_TOVEX_RESET_BOARD, {Mode::Never});
    EXPECT_EQ(whileHeld([&] { return lib().runPost(kSerial, &code, &data); },
                        [&] {
                            ASSERT_TRUE(clock->waitForSleepers(1));
                            clock->advanceMs(19999);
                            EXPECT_EQ(driver->held(), 1u);
                            clock->advanceMs(1);
                        }),
              KWXIF_REQUEST_FAILED);
    EXPECT_EQ(code, 0u);
}

TEST_F(FirmwareTest, BootCodeGoesInChunksThenAClosingRecord)
{
    const auto image = bootImage(8192 + 100);
    ASSERT_EQ(lib().writeBootCode(kSerial, file("boot.bin", image).c_str()), 0u);
    const auto sent = driver->requests(0, d::IOCTL_TOVEX_WR_FLASH);
    ASSERT_EQ(sent.size(), 3u);
    std::vector<uint8_t> first = le32({3, 0, 8192});
    first.insert(first.end(), image.begin(), image.begin() + 8192);
    EXPECT_EQ(sent[0].input, first);
    EXPECT_EQ(sent[0].outputLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(sent[1].input.begin(), sent[1].input.begin() + 12), le32({3, 8192, 100}));
    EXPECT_EQ(sent[2].input, le32({3, 8192 + 100, 0}));

    driver->clearLog();
    ASSERT_EQ(lib().writeBootCode(kSerial, file("exact.bin", bootImage(8192)).c_str()), 0u);
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_WR_FLASH).back().input, le32({3, 8192, 0}));
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_WR_FLASH), 2u);

    driver->clearLog();
    EXPECT_EQ(lib().writeBootCode(kSerial, file("empty.bin", {}).c_str()), 0u);
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_WR_FLASH), 0u);
    EXPECT_EQ(lib().writeBootCode(kSerial, (roots.base() + "/missing.bin").c_str()), KWXIF_FILE_OR_SELECTOR);

    driver->script(0, d::IOCTL_TOVEX_WR_FLASH, {Mode::Immediate, STATUS_SUCCESS, le32({0})});
    EXPECT_EQ(lib().writeBootCode(kSerial, file("refused.bin", bootImage(10)).c_str()), KWXIF_REQUEST_FAILED);
}

// An image whose trailer does not hold never reaches the board: not one flash request goes.
TEST_F(FirmwareTest, ABootImageWithoutAnIntactTrailerIsRefusedBeforeAnyWrite)
{
    std::vector<uint8_t> badChecksum = bootImage(9000);
    badChecksum[100] ^= 1;
    std::vector<uint8_t> badMagic = bootImage(9000);
    badMagic[9000 - 8] ^= 0xFF;
    std::vector<uint8_t> truncated = bootImage(9000);
    truncated.resize(4500);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"checksum.bin", badChecksum},
        {"magic.bin", badMagic},
        {"truncated.bin", truncated},
        {"short.bin", pattern(5)},
        {"raw.bin", pattern(8192)},
    };
    for (const auto& c : cases) {
        driver->clearLog();
        EXPECT_EQ(lib().writeBootCode(kSerial, file(c.name, c.bytes).c_str()), KWXIF_FILE_OR_SELECTOR) << c.name;
        EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_WR_FLASH), 0u) << c.name;
    }
    EXPECT_EQ(lib().writeBootCode(kSerial, roots.base().c_str()), KWXIF_FILE_OR_SELECTOR); // a folder
    EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_WR_FLASH), 0u);
}

TEST_F(FirmwareTest, LogicIsLoadedAndStartedWithTheConfiguredWord)
{
    ASSERT_TRUE(configurationKey().setDword("LoadFpga", 0x0000ABCD).ok());
    driver->script(0, d::IOCTL_TOVEX_PROGRAM_FPGA, {Mode::Immediate, STATUS_SUCCESS, le32({0x00FF})});
    const auto image = pattern(9000);
    uint32_t mask = 0;
    ASSERT_EQ(lib().loadFpgas(kSerial, file("logic.bin", image).c_str(), &mask), 0u);
    EXPECT_EQ(mask, 0xFFu);
    const auto chunks = driver->requests(0, d::IOCTL_TOVEX_WR_FPGA_IMAGE);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(chunks[1].input.begin(), chunks[1].input.begin() + 8), le32({8192, 808}));
    EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_PROGRAM_FPGA).back().input, le32({0xABCD, 9000}));

    driver->script(0, d::IOCTL_TOVEX_PROGRAM_FPGA, {Mode::Refused});
    EXPECT_EQ(lib().loadFpgas(kSerial, file("logic.bin", image).c_str(), &mask), KWXIF_REQUEST_FAILED);
    EXPECT_EQ(eventTexts(4111), std::vector<std::string>{"Failed to download lca image to board #AC074565. Code 4."});
    EXPECT_EQ(lib().loadFpgas(kSerial, "/nonexistent/logic.bin", &mask), KWXIF_FILE_OR_SELECTOR);
}

TEST_F(FirmwareTest, TheApplicationIsLoadedByItsRecordsAndStartedAtItsEntryPoint)
{
    std::vector<uint8_t> image = record(0x100000, pattern(8192));
    const auto second = record(0x102000, pattern(16));
    image.insert(image.end(), second.begin(), second.end());
    const auto closing = le32({0x100020, 0});
    image.insert(image.end(), closing.begin(), closing.end());
    const std::string path = file("app.bin", image);

    // The start's mapped answers: running (0x80000005) and 0x80000007 start the board.
    struct Case {
        uint32_t answer;
        uint32_t result;
    };
    for (const Case c : {Case{5, 0}, Case{0, 0}, Case{6, 4}, Case{9, 4}, Case{0x80000001, 4}}) {
        driver->clearLog();
        driver->script(0, d::IOCTL_TOVEX_START_MICRO, {Mode::Immediate, STATUS_SUCCESS, le32({c.answer})});
        EXPECT_EQ(lib().runApplication(kSerial, path.c_str(), 0x00030004), c.result) << c.answer;
        const auto loads = driver->requests(0, d::IOCTL_TOVEX_WR_DRAM);
        ASSERT_EQ(loads.size(), 2u);
        EXPECT_EQ(loads[1].input, second);
        EXPECT_EQ(driver->requests(0, d::IOCTL_TOVEX_START_MICRO).back().input, le32({0x100020, 0x00030004}));
    }
}

TEST_F(FirmwareTest, ABadApplicationImageIsAFileFaultAndStartsNothing)
{
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> images = {
        {"no closing record", record(0x1000, pattern(32))},
        {"a record over 8192 bytes", record(0x1000, pattern(8193))},
        {"short data", [] {
             auto bytes = le32({0x1000, 64});
             bytes.resize(bytes.size() + 10);
             return bytes;
         }()},
        {"short head", {1, 2, 3}},
    };
    for (const auto& [name, bytes] : images) {
        driver->clearLog();
        EXPECT_EQ(lib().runApplication(kSerial, file("bad.bin", bytes).c_str(), 0), KWXIF_FILE_OR_SELECTOR) << name;
        EXPECT_EQ(driver->count(0, d::IOCTL_TOVEX_START_MICRO), 0u) << name;
    }
}

} // namespace
