// Firmware download, reset and self-test: the steps by which the board loader and the
// maintenance console bring a board up. The loader decides their order and the files.

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "ntif/ApplicationImage.h"
#include "ntif/BootCodeImage.h"
#include "ntif/ConfigurationStore.h"
#include "ntif/Library.h"
#include "ntif/SerialNumber.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/base/Format.h"

namespace ntif {

using namespace platform;

namespace {

constexpr uint32_t kResetTimeoutMs = 3000;
constexpr uint32_t kPostTimeoutMs = 20000;
constexpr uint32_t kFlashTimeoutMs = 20000;
constexpr uint32_t kLogicChunkTimeoutMs = 3000;
constexpr uint32_t kLogicStartTimeoutMs = 10000;
constexpr uint32_t kMemoryChunkTimeoutMs = 3000;
constexpr uint32_t kStartTimeoutMs = 3000;
constexpr uint32_t kWordBytes = sizeof(uint32_t);
constexpr uint32_t kBootFlashSection = 3;
constexpr uint32_t kFlashWritten = 1;
// The start-micro answers that mean the application runs (the driver's mapped init codes).
constexpr uint32_t kStartedRunning = 5; // 0x80000005
constexpr uint32_t kStartedOk = 0;      // 0x80000007

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openImage(const char* path)
{
    if (!path)
        return nullptr;
    // The system's file names may come with backslashes.
    std::string name(path);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return File(std::fopen(name.c_str(), "rb"));
}

std::vector<uint8_t> word(uint32_t value)
{
    base::ByteWriter out(kWordBytes);
    out.u32(value);
    return out.take();
}

std::vector<uint8_t> words(uint32_t first, uint32_t second)
{
    base::ByteWriter out(2 * kWordBytes);
    out.u32(first).u32(second);
    return out.take();
}

uint32_t failureCode(const RequestOutcome& outcome)
{
    return outcome.end == RequestEnd::NoResources ? KWXIF_NO_RESOURCES : KWXIF_REQUEST_FAILED;
}

std::optional<uint32_t> answerWord(const RequestOutcome& outcome)
{
    if (outcome.end != RequestEnd::Done || outcome.output.size() < kWordBytes)
        return std::nullopt;
    base::ByteReader in(outcome.output);
    return in.u32();
}

} // namespace

uint32_t Library::reset(uint32_t serial, uint32_t mode, uint32_t* code, uint32_t* data)
{
    if (code)
        *code = 0;
    if (data)
        *data = 0;
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_RESET_BOARD, word(mode),
                                                  driver::TOVEX_INIT_EVENT::kSize, kResetTimeoutMs);
    driver::TOVEX_INIT_EVENT record;
    if (answer.end == RequestEnd::Done && driver::TOVEX_INIT_EVENT::decode(answer.output, record)) {
        if (record.code == driver::kInitBootPassed)
            return KWXIF_SUCCESS;
        if (code)
            *code = record.data1;
        if (data)
            *data = record.data2;
        reportSelfTestFailure(serial, record.data1, record.data2);
        return KWXIF_SELF_TEST_FAILED;
    }
    // Holding the board in reset answers with one word, not an init record.
    if (answer.end == RequestEnd::Done && mode == driver::kResetModeHold && answer.output.size() >= kWordBytes)
        return KWXIF_SUCCESS;
    reportEvent(EventKind::Error, events::kResetFailed, base::formatText(texts::kResetFailed, serialText(serial)));
    return answer.end == RequestEnd::Done ? KWXIF_REQUEST_FAILED : failureCode(answer);
}

uint32_t Library::runPost(uint32_t serial, uint32_t* code, uint32_t* data) const
{
    if (code)
        *code = 0;
    if (data)
        *data = 0;
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_RESET_BOARD, word(driver::kResetModeFullPost),
                                                  driver::TOVEX_INIT_EVENT::kSize, kPostTimeoutMs);
    switch (answer.end) {
    case RequestEnd::Refused:
    case RequestEnd::TimedOut: return KWXIF_REQUEST_FAILED;
    case RequestEnd::NoResources:
    case RequestEnd::Failed: return KWXIF_NO_RESOURCES;
    case RequestEnd::Done: break;
    }
    driver::TOVEX_INIT_EVENT record;
    if (!driver::TOVEX_INIT_EVENT::decode(answer.output, record))
        return KWXIF_NO_RESOURCES;
    if (record.code != driver::kInitBootPassed) {
        if (code)
            *code = record.data1;
        if (data)
            *data = record.data2;
    }
    return KWXIF_SUCCESS;
}

uint32_t Library::writeBootCode(uint32_t serial, const char* file) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    File image = openImage(file);
    struct stat info {};
    if (!image || ::fstat(::fileno(image.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return KWXIF_FILE_OR_SELECTOR;
    if (info.st_size == 0)
        return KWXIF_SUCCESS;
    if (static_cast<uint64_t>(info.st_size) > kMaxBootCodeBytes)
        return KWXIF_FILE_OR_SELECTOR;
    // The whole image is read and its trailer checked before the first chunk goes: a spoilt boot
    // flash fails every later self-test, and the board could not be brought back by a reflash.
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), image.get()) != bytes.size())
        return KWXIF_FILE_OR_SELECTOR;
    if (!bootCodeIntact(bytes))
        return KWXIF_FILE_OR_SELECTOR;

    size_t offset = 0;
    while (offset < bytes.size()) {
        const size_t length = std::min<size_t>(kFirmwareChunkBytes, bytes.size() - offset);
        driver::TOVEX_FLASH_XFER transfer;
        transfer.section = kBootFlashSection;
        transfer.offset = static_cast<uint32_t>(offset);
        transfer.length = static_cast<uint32_t>(length);
        transfer.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_WR_FLASH, transfer.encode(), kWordBytes,
                                                      kFlashTimeoutMs);
        if (answerWord(answer) != kFlashWritten)
            return failureCode(answer);
        std::fputs(".", stdout);
        std::fflush(stdout);
        offset += length;
    }
    // The closing record tells the boot code the image is complete; it has nothing to answer.
    driver::TOVEX_FLASH_XFER closing;
    closing.section = kBootFlashSection;
    closing.offset = static_cast<uint32_t>(offset);
    (void)device->request(driver::IOCTL_TOVEX_WR_FLASH, closing.encode(), kWordBytes, kFlashTimeoutMs);
    return KWXIF_SUCCESS;
}

uint32_t Library::loadFpgas(uint32_t serial, const char* file, uint32_t* answerOut)
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    File image = openImage(file);
    if (!image)
        return KWXIF_FILE_OR_SELECTOR;

    std::vector<uint8_t> chunk(kFirmwareChunkBytes);
    uint32_t offset = 0;
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), image.get());
        if (got == 0) {
            if (std::ferror(image.get()))
                return KWXIF_FILE_OR_SELECTOR;
            break;
        }
        driver::TOVEX_MEM_XFER transfer;
        transfer.offset = offset;
        transfer.length = static_cast<uint32_t>(got);
        transfer.data.assign(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_WR_FPGA_IMAGE, transfer.encode(), 0,
                                                      kLogicChunkTimeoutMs);
        if (answer.end != RequestEnd::Done)
            return failureCode(answer);
        // The driver addresses the image by 32-bit offsets; nothing larger can be loaded.
        if (got > UINT32_MAX - offset)
            return KWXIF_FILE_OR_SELECTOR;
        offset += static_cast<uint32_t>(got);
    }

    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_PROGRAM_FPGA,
                                                  words(store::loadFpgaValue(), offset), kWordBytes,
                                                  kLogicStartTimeoutMs);
    if (const auto mask = answerWord(answer)) {
        if (answerOut)
            *answerOut = *mask;
        return KWXIF_SUCCESS;
    }
    const uint32_t result = failureCode(answer);
    reportEvent(EventKind::Error, events::kLogicDownloadFailed,
                base::formatText(texts::kLogicDownloadFailed, serialText(serial), result));
    return result;
}

uint32_t Library::runApplication(uint32_t serial, const char* file, uint32_t parameter) const
{
    auto device = deviceOf(serial);
    if (!device)
        return KWXIF_UNKNOWN_BOARD;
    File image = openImage(file);
    if (!image)
        return KWXIF_FILE_OR_SELECTOR;

    ApplicationImageReader reader([&](uint8_t* buffer, size_t count) {
        return std::fread(buffer, 1, count, image.get());
    });
    for (;;) {
        const ApplicationImageReader::Step step = reader.next();
        if (step == ApplicationImageReader::Step::Fault)
            return KWXIF_FILE_OR_SELECTOR;
        if (step == ApplicationImageReader::Step::End)
            break;
        driver::TOVEX_MEM_XFER transfer;
        transfer.offset = reader.address();
        transfer.length = static_cast<uint32_t>(reader.data().size());
        transfer.data = reader.data();
        const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_WR_DRAM, transfer.encode(), 0,
                                                      kMemoryChunkTimeoutMs);
        if (answer.end != RequestEnd::Done)
            return failureCode(answer);
    }

    const RequestOutcome answer = device->request(driver::IOCTL_TOVEX_START_MICRO, words(reader.address(), parameter),
                                                  kWordBytes, kStartTimeoutMs);
    const auto started = answerWord(answer);
    if (!started)
        return failureCode(answer);
    return *started == kStartedRunning || *started == kStartedOk ? KWXIF_SUCCESS : KWXIF_REQUEST_FAILED;
}

} // namespace ntif
