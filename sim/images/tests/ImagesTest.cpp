#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/ByteReader.h"
#include "sim/images/ApplicationImage.h"
#include "sim/images/BootCodeImage.h"
#include "sim/images/Checksum.h"
#include "sim/images/LogicImage.h"
#include "sim/images/qlpcimage/CommandLine.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

using namespace sim::images;

namespace {

std::vector<uint8_t> loadIntoMemory(const ApplicationFile& file, size_t size = 4 * 1024 * 1024)
{
    std::vector<uint8_t> memory(size);
    for (const auto& record : file.records)
        std::copy(record.data.begin(), record.data.end(), memory.begin() + record.address);
    return memory;
}

} // namespace

TEST(SimImages, ChecksumIsCrc32)
{
    const std::string text = "123456789";
    EXPECT_EQ(checksum32({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
    // Chaining over pieces equals the whole.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(checksum32({bytes + 4, 5}, checksum32({bytes, 4})), 0xCBF43926u);
}

TEST(SimImages, BootCodeGoodAndBroken)
{
    const auto good = writeBootCode(1000);
    ASSERT_EQ(good.size(), 1000 + bootcode::kTrailerSize);
    EXPECT_TRUE(readBootCode(good).ok());
    EXPECT_EQ(readBootCode(good).codeSize, 1000u);
    EXPECT_EQ(readBootCode(writeBootCode(1000, Breakage::BadChecksum)).fault, ImageFault::BadChecksum);
    // A truncated image has lost its trailer: what is left ends in code bytes.
    EXPECT_FALSE(readBootCode(writeBootCode(1000, Breakage::Truncated)).ok());
    EXPECT_EQ(readBootCode(std::vector<uint8_t>(7)).fault, ImageFault::TooShort);
    auto flipped = good;
    flipped[10] ^= 0x40;
    EXPECT_EQ(readBootCode(flipped).fault, ImageFault::BadChecksum);
}

TEST(SimImages, LogicImageHeaderLayout)
{
    LogicImageSpec spec;
    spec.kind = BoardKind::Kwmr;
    spec.version = 0x00050006;
    spec.portMask = 0x0F;
    spec.bodySize = 100;
    const auto image = writeLogicImage(spec);
    ASSERT_EQ(image.size(), logic::kHeaderSize + 100);
    platform::base::ByteReader header(image);
    EXPECT_EQ(header.u32(), 0x43474C51u); // "QLGC"
    EXPECT_EQ(header.u32(), 0x3100u);
    EXPECT_EQ(header.u32(), 0x00050006u);
    EXPECT_EQ(header.u32(), 0x0Fu);
    EXPECT_EQ(header.u32(), 100u);
    const auto info = readLogicImage(image, BoardKind::Kwmr);
    ASSERT_TRUE(info.ok()) << faultName(info.fault);
    EXPECT_EQ(info.portMask, 0x0Fu);
    EXPECT_EQ(info.version, 0x00050006u);
}

TEST(SimImages, LogicImageFaults)
{
    struct Case {
        Breakage breakage;
        BoardKind board;
        ImageFault expected;
    };
    const Case cases[] = {
        {Breakage::None, BoardKind::Kwx, ImageFault::None},
        {Breakage::None, BoardKind::Kwmr, ImageFault::WrongKind}, // a KWX image on a KWMR board
        {Breakage::WrongKind, BoardKind::Kwx, ImageFault::WrongKind},
        {Breakage::BadChecksum, BoardKind::Kwx, ImageFault::BadChecksum},
        {Breakage::Truncated, BoardKind::Kwx, ImageFault::Truncated},
    };
    for (const auto& c : cases) {
        LogicImageSpec spec;
        spec.breakage = c.breakage;
        EXPECT_EQ(readLogicImage(writeLogicImage(spec), c.board).fault, c.expected)
            << static_cast<int>(c.breakage);
    }
    auto extra = writeLogicImage({});
    extra.push_back(0);
    EXPECT_EQ(readLogicImage(extra, BoardKind::Kwx).fault, ImageFault::Oversized);
    EXPECT_EQ(readLogicImage(std::vector<uint8_t>(logic::kHeaderSize - 1), BoardKind::Kwx).fault,
              ImageFault::TooShort);
    EXPECT_EQ(allPortsOf(BoardKind::Kwx), 0xFFFFu);
    EXPECT_EQ(allPortsOf(BoardKind::Kwmr), 0xFFu);
}

TEST(SimImages, ApplicationFileRecordsAndEntry)
{
    ApplicationSpec spec;
    spec.bodySize = 3 * kMaxRecordLength; // header + body needs four records
    const auto bytes = writeApplicationFile(spec);
    const auto file = readApplicationFile(bytes);
    ASSERT_TRUE(file.ok()) << faultName(file.fault);
    ASSERT_EQ(file.records.size(), 4u);
    EXPECT_EQ(file.entryPoint, spec.loadAddress);
    uint32_t expectedAddress = spec.loadAddress;
    for (const auto& record : file.records) {
        EXPECT_EQ(record.address, expectedAddress);
        EXPECT_LE(record.data.size(), kMaxRecordLength);
        expectedAddress += static_cast<uint32_t>(record.data.size());
    }
    // The closing record is {entry point, 0}.
    platform::base::ByteReader tail(std::span<const uint8_t>(bytes).last(application::kRecordHeadSize));
    EXPECT_EQ(tail.u32(), spec.loadAddress);
    EXPECT_EQ(tail.u32(), 0u);

    const auto memory = loadIntoMemory(file);
    const auto header = checkLoadedApplication(memory, file.entryPoint);
    ASSERT_TRUE(header.ok()) << faultName(header.fault);
    EXPECT_EQ(header.version, application::kDefaultVersion);
    EXPECT_EQ(checkLoadedApplication(memory, file.entryPoint + 4).fault, ImageFault::BadMagic);
    EXPECT_EQ(checkLoadedApplication(memory, 0xFFFFFFF0u).fault, ImageFault::BadEntryPoint);
}

TEST(SimImages, ApplicationFaults)
{
    struct Case {
        Breakage breakage;
        ImageFault expected;
    };
    for (const Case c : {Case{Breakage::BadChecksum, ImageFault::BadChecksum},
                         Case{Breakage::WrongKind, ImageFault::WrongKind},
                         Case{Breakage::BadEntryPoint, ImageFault::BadEntryPoint}}) {
        ApplicationSpec spec;
        spec.breakage = c.breakage;
        const auto bytes = writeApplicationFile(spec);
        const auto file = readApplicationFile(bytes);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(checkLoadedApplication(loadIntoMemory(file), file.entryPoint).fault, c.expected);
    }
    ApplicationSpec truncated;
    truncated.breakage = Breakage::Truncated;
    EXPECT_EQ(readApplicationFile(writeApplicationFile(truncated)).fault, ImageFault::Truncated);
    EXPECT_EQ(readApplicationFile({}).fault, ImageFault::MissingEnd);

    const uint8_t tooLong[] = {0, 0, 0x10, 0, 0x01, 0x20, 0, 0}; // length 8193
    EXPECT_EQ(readApplicationFile(tooLong).fault, ImageFault::RecordTooLong);
    const uint8_t noEnd[] = {0, 0, 0x10, 0, 1, 0, 0, 0, 0xAA};
    EXPECT_EQ(readApplicationFile(noEnd).fault, ImageFault::MissingEnd);
    const uint8_t shortHead[] = {0, 0, 0x10};
    EXPECT_EQ(readApplicationFile(shortHead).fault, ImageFault::Truncated);
}

TEST(SimImages, CommandLine)
{
    const auto parsed = tool::parseCommandLine({"logic", "x.dat", "--kind", "kwmr", "--ports", "0x0F",
                                                "--break", "checksum"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->command, tool::Command::Logic);
    EXPECT_EQ(parsed.options->kind, BoardKind::Kwmr);
    EXPECT_EQ(parsed.options->ports, 0x0Fu);
    EXPECT_EQ(parsed.options->breakage, Breakage::BadChecksum);

    const std::vector<std::vector<std::string_view>> bad = {
        {},
        {"logic"},
        {"frobnicate", "x"},
        {"logic", "x", "--kind"},
        {"logic", "x", "--kind", "pbx"},
        {"logic", "x", "--ports", "0x100000000"},
        {"logic", "x", "--size", "12z"},
        {"application", "x", "--record", "8193"},
        {"application", "x", "--record", "0"},
        {"bootcode", "x", "--colour", "red"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(tool::parseCommandLine(args).options) << args.size();
}

TEST(SimImages, ToolWritesImagesTheReadersAccept)
{
    tests::support::TempRoots roots;
    const std::string dir = roots.base();
    const std::string tool = tests::support::program("qlpcimage");
    ASSERT_EQ(tests::support::run(tool, {"all", dir}).code, 0);
    for (const char* name : {"bootcode.bin", "qlpcbase.bin", "qlnxs.dat"}) {
        const auto result = tests::support::run(tool, {"check", dir + "/" + name});
        EXPECT_EQ(result.code, 0) << name << ": " << result.output;
    }
    EXPECT_EQ(tests::support::run(tool, {"check", dir + "/kwmrnxs.dat", "--kind", "kwmr"}).code, 0);
    EXPECT_EQ(tests::support::run(tool, {"check", dir + "/kwmrnxs.dat"}).code, 1); // wrong kind for KWX

    ASSERT_EQ(tests::support::run(tool, {"application", dir + "/bad.bin", "--break", "checksum"}).code, 0);
    const auto bad = tests::support::run(tool, {"check", dir + "/bad.bin"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.output.find("bad checksum"), std::string::npos) << bad.output;

    std::ifstream in(dir + "/qlnxs.dat", std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, writeLogicImage({}));
    EXPECT_EQ(tests::support::run(tool, {"nonsense"}).code, 2);
}

// The check reads regular files only, and none larger than an image can be: a folder, a device,
// a FIFO with no writer and an oversized file each get a message naming the path, never a hang.
TEST(SimImages, ToolChecksOnlyRegularFilesOfAnImageSize)
{
    tests::support::TempRoots roots;
    const std::string dir = roots.base();
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.bin";
    std::ofstream{big}.close();
    ASSERT_EQ(::truncate(big.c_str(), kMaxImageFileBytes + 1), 0); // sparse: no disk used
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {big, "is larger than any image"},
        {dir + "/absent.bin", "cannot read"},
    };
    const std::string tool = tests::support::program("qlpcimage");
    for (const auto& c : cases) {
        const auto result = tests::support::run(tool, {"check", c.path}, {}, std::chrono::seconds(10));
        EXPECT_EQ(result.code, 3) << c.path << ": " << result.output;
        EXPECT_NE(result.output.find(c.path), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
}
