/*
 * Brings a board from reset to a running application through driver requests, and can host
 * simulated boards and the driver inside the test process. BootImages supplies the contents of
 * three files; BoardBoot::boot() sends them in a fixed order: reset, logic image, FPGA
 * programming, application records, start. These steps all pass through request(), which turns an
 * asynchronous ioctl into a blocking call with a time-out. The first step that fails ends the
 * boot, and its status goes to the caller.
 */
#include "tests/support/boot/BoardBoot.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/include/TovexIoctl.h"
#include "platform/base/ByteReader.h"
#include "platform/base/ByteWriter.h"
#include "platform/device/Overlapped.h"
#include "sim/images/ApplicationImage.h"
#include "tests/support/Process.h"

namespace tests::support {

using namespace platform::kernel;
using namespace driver;

namespace {

constexpr const char* kDriverRegistryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc";
constexpr uint32_t kAllPorts = 0xFFFFFFFF;
// The first word of the start request's answer must equal this for boot() to succeed.
constexpr uint32_t kApplicationRunning = 5;
constexpr uint32_t kKindShift = 16;

// A file that cannot be opened gives nullopt, whereas an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> words)
{
    platform::base::ByteWriter out;
    for (uint32_t word : words)
        out.u32(word);
    return out.take();
}

// Output shorter than four bytes reads as 0, so an absent answer fails the comparison with
// kApplicationRunning.
uint32_t firstWord(const RequestResult& result)
{
    return result.output.size() >= sizeof(uint32_t) ? platform::base::ByteReader(result.output).u32() : 0;
}

} // namespace

// Has qlpcimage generate the files, then loads them from disk. An error in creating the folder is
// not checked here; the tool's exit code decides.
std::optional<BootImages> BootImages::write(const std::string& directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (run(program("qlpcimage"), {"all", directory}).code != 0)
        return std::nullopt;
    return read(directory);
}

// All three files must be readable; a partial set gives nullopt.
std::optional<BootImages> BootImages::read(const std::string& directory)
{
    auto kwx = readFile(directory + "/qlnxs.dat");
    auto kwmr = readFile(directory + "/kwmrnxs.dat");
    auto application = readFile(directory + "/qlpcbase.bin");
    if (!kwx || !kwmr || !application)
        return std::nullopt;
    return BootImages{std::move(*kwx), std::move(*kwmr), std::move(*application)};
}

// A failed open does not throw; the handle keeps its initial value.
BoardBoot::BoardBoot(platform::device::Transport& transport, const std::string& name) : m_transport(transport)
{
    auto opened = m_transport.open(name);
    if (opened)
        m_handle = *opened;
}

BoardBoot::~BoardBoot()
{
    if (valid())
        (void)m_transport.close(m_handle);
}

// Failures of the call itself are mapped to statuses too: a refused ioctl gives
// STATUS_INVALID_HANDLE and an expired wait STATUS_IO_TIMEOUT, both with empty output.
RequestResult BoardBoot::request(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength,
                                 uint32_t timeoutMs)
{
    RequestResult result;
    platform::device::Overlapped overlapped;
    if (!m_transport.ioctl(m_handle, code, input, outputLength, overlapped)) {
        result.status = STATUS_INVALID_HANDLE;
        return result;
    }
    // The second wait gives the cancelled request time to finish, as `overlapped` is a local
    // object. The two waits can together take twice timeoutMs, and the result stays a time-out
    // even if the request completes meanwhile.
    if (!overlapped.wait(timeoutMs)) {
        (void)m_transport.cancel(overlapped);
        (void)overlapped.wait(timeoutMs);
        result.status = STATUS_IO_TIMEOUT;
        return result;
    }
    result.status = overlapped.ntStatus();
    result.information = overlapped.information();
    const auto output = overlapped.output();
    result.output.assign(output.begin(), output.end());
    return result;
}

// The kind sits in the upper 16 bits: 0x00051234 would give 5. Whatever does not match Kwmr counts
// as Kwx, including the 0 from a failed request.
sim::images::BoardKind BoardBoot::kind()
{
    const auto answer = request(IOCTL_TOVEX_GET_SUBSYSTEMID, {}, sizeof(uint32_t));
    return (firstWord(answer) >> kKindShift) == static_cast<uint32_t>(sim::images::BoardKind::Kwmr)
               ? sim::images::BoardKind::Kwmr
               : sim::images::BoardKind::Kwx;
}

NtStatus BoardBoot::boot(const BootImages& images, uint32_t timeoutMs)
{
    // Two checks are needed: the status tells whether the request worked, the first word whether
    // the board passed its boot.
    auto reset = request(IOCTL_TOVEX_RESET_BOARD, u32s({kResetModeFullPost}), TOVEX_INIT_EVENT::kSize, timeoutMs);
    if (reset.status != STATUS_SUCCESS)
        return reset.status;
    if (firstWord(reset) != kInitBootPassed)
        return STATUS_UNSUCCESSFUL;

    const auto& logic = images.logicFor(kind());
    // Sends the image in pieces of at most kMaxLength bytes, each with its offset. An image of two
    // and a half times that length takes three writes, the last one half full.
    for (size_t at = 0; at < logic.size(); at += TOVEX_MEM_XFER::kMaxLength) {
        const size_t length = std::min<size_t>(TOVEX_MEM_XFER::kMaxLength, logic.size() - at);
        const auto write = request(IOCTL_TOVEX_WR_FPGA_IMAGE,
                                   TOVEX_MEM_XFER{static_cast<uint32_t>(at), static_cast<uint32_t>(length),
                                                  {logic.begin() + static_cast<std::ptrdiff_t>(at),
                                                   logic.begin() + static_cast<std::ptrdiff_t>(at + length)}}
                                       .encode(),
                                   0, timeoutMs);
        if (write.status != STATUS_SUCCESS)
            return write.status;
    }
    // Comes after the last piece, because it passes the size of the whole image.
    const auto program = request(IOCTL_TOVEX_PROGRAM_FPGA, u32s({kAllPorts, static_cast<uint32_t>(logic.size())}),
                                 sizeof(uint32_t), timeoutMs);
    if (program.status != STATUS_SUCCESS)
        return program.status;

    // The application file is parsed only now, so a bad one returns STATUS_INVALID_PARAMETER with
    // the FPGA already programmed.
    const auto file = sim::images::readApplicationFile(images.application);
    if (!file.ok())
        return STATUS_INVALID_PARAMETER;
    for (const auto& record : file.records) {
        // Each record goes to its own address in a single request, without the splitting used for
        // the logic image.
        const auto write = request(
            IOCTL_TOVEX_WR_DRAM,
            TOVEX_MEM_XFER{record.address, static_cast<uint32_t>(record.data.size()), {record.data.begin(), record.data.end()}}
                .encode(),
            0, timeoutMs);
        if (write.status != STATUS_SUCCESS)
            return write.status;
    }
    const auto start = request(IOCTL_TOVEX_START_MICRO, u32s({file.entryPoint, kStartParameter}), sizeof(uint32_t),
                               timeoutMs);
    if (start.status != STATUS_SUCCESS)
        return start.status;
    // A successful request is not enough; the answer must also report the running state.
    return firstWord(start) == kApplicationRunning ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// m_tovex is built on the machine's bus, so m_machine must be declared before it in the class.
InProcessBoards::InProcessBoards(const std::vector<sim::control::BoardSpec>& boards)
    : m_machine(sim::board::RunMode::FreeRunning), m_tovex(m_machine.bus())
{
    for (const auto& spec : boards)
        (void)m_machine.addBoard(spec);
    // The load status is stored rather than thrown, so a test can examine a failed load.
    m_status = m_io.loadDriver("qlpc", kDriverRegistryPath, m_tovex.entry(), &m_driver);
    m_transport = std::make_unique<platform::device::InProcessTransport>(m_io);
}

// The transport is built on m_io and goes first, before the driver behind it is unloaded. With no
// driver object there is nothing to unload.
InProcessBoards::~InProcessBoards()
{
    m_transport.reset();
    if (m_driver)
        m_io.unloadDriver(m_driver);
}

} // namespace tests::support
