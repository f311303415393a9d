#pragma once

// The board-boot fixture: a simulated board brought to running through the device requests
// themselves, in the loader's order (reset with the full self-test, the logic image and its
// start, the application's records and its start), with the images `qlpcimage` writes. It works
// over any device transport: the in-process one (InProcessBoards below: kernel layer, driver
// and simulated machine in the test) or the socket one against a running driver service.
//
//   tests::support::InProcessBoards boards({spec});          // or a daemon and SocketTransport
//   auto images = tests::support::BootImages::write(dir);     // qlpcimage all dir
//   tests::support::BoardBoot boot(boards.transport(), "\\\\.\\Tovex-0");
//   ASSERT_EQ(boot.boot(*images), STATUS_SUCCESS);           // application running
//   boot.request(IOCTL_TOVEX_SEND_COMMAND, command, 104);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/nt/Tovex.h"
#include "platform/device/InProcessTransport.h"
#include "platform/device/Transport.h"
#include "platform/kernel/IoManager.h"
#include "sim/control/Machine.h"
#include "sim/images/ImageFormats.h"

namespace tests::support {

struct BootImages {
    std::vector<uint8_t> kwxLogic;   // qlnxs.dat
    std::vector<uint8_t> kwmrLogic;  // kwmrnxs.dat
    std::vector<uint8_t> application; // qlpcbase.bin

    // Runs `qlpcimage all directory` and reads what it wrote; empty when either step fails.
    static std::optional<BootImages> write(const std::string& directory);
    static std::optional<BootImages> read(const std::string& directory);
    const std::vector<uint8_t>& logicFor(sim::images::BoardKind kind) const
    {
        return kind == sim::images::BoardKind::Kwmr ? kwmrLogic : kwxLogic;
    }
};

// What a request brought back.
struct RequestResult {
    platform::kernel::NtStatus status = platform::kernel::STATUS_PENDING;
    uint64_t information = 0;
    std::vector<uint8_t> output;
};

class BoardBoot {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 10'000;
    // The start parameter the loader gives: the PBX type and model of the demo configuration.
    static constexpr uint32_t kStartParameter = 3 | (2u << 16);

    // Opens `name` on the transport; valid() tells whether the open worked.
    BoardBoot(platform::device::Transport& transport, const std::string& name);
    ~BoardBoot();
    BoardBoot(const BoardBoot&) = delete;
    BoardBoot& operator=(const BoardBoot&) = delete;

    bool valid() const { return m_handle != platform::device::kInvalidDeviceHandle; }
    platform::device::DeviceHandle handle() const { return m_handle; }

    // One device control, waited for; STATUS_IO_TIMEOUT when it did not complete in time (the
    // request is then cancelled).
    RequestResult request(uint32_t code, const std::vector<uint8_t>& input, uint32_t outputLength,
                          uint32_t timeoutMs = kDefaultTimeoutMs);

    // The loader's boot; the status of the first step that failed, STATUS_SUCCESS once the
    // application runs (the board state reads 3).
    platform::kernel::NtStatus boot(const BootImages& images, uint32_t timeoutMs = kDefaultTimeoutMs);
    // The board kind, from the subsystem request.
    sim::images::BoardKind kind();

private:
    platform::device::Transport& m_transport;
    platform::device::DeviceHandle m_handle = platform::device::kInvalidDeviceHandle;
};

// Kernel layer, PCI-scan driver and a free-running simulated machine in the test's process.
class InProcessBoards {
public:
    explicit InProcessBoards(const std::vector<sim::control::BoardSpec>& boards);
    ~InProcessBoards();
    InProcessBoards(const InProcessBoards&) = delete;
    InProcessBoards& operator=(const InProcessBoards&) = delete;

    // The driver's entry status (STATUS_SUCCESS when at least one device exists).
    platform::kernel::NtStatus status() const { return m_status; }
    platform::kernel::IoManager& io() { return m_io; }
    sim::control::Machine& machine() { return m_machine; }
    driver::nt::Tovex& driver() { return m_tovex; }
    platform::device::Transport& transport() { return *m_transport; }

private:
    sim::control::Machine m_machine;
    platform::kernel::IoManager m_io;
    driver::nt::Tovex m_tovex;
    platform::kernel::DriverObject* m_driver = nullptr;
    platform::kernel::NtStatus m_status = platform::kernel::STATUS_UNSUCCESSFUL;
    std::unique_ptr<platform::device::InProcessTransport> m_transport;
};

} // namespace tests::support
