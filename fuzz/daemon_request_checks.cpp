// The driver's checks of a client's request buffer, as a client of the device sockets reaches
// them: any code of the contract (or another), any input and any output length, against a
// device started by the PCI-scan start-up on a stepped board. Requests that the device keeps
// are cancelled by closing the handle.

#include <cstdint>
#include <span>

#include "driver/include/TovexIoctl.h"
#include "driver/nt/Tovex.h"
#include "platform/base/ByteReader.h"
#include "platform/kernel/ErrorLog.h"
#include "sim/control/Machine.h"

namespace {

using namespace platform::kernel;
using namespace driver;

class NullSink final : public ErrorLogSink {
public:
    void write(const ErrorLogEntry&) override {}
};

constexpr uint32_t kCodes[] = {
    IOCTL_TOVEX_GET_REVISION,     IOCTL_TOVEX_ENABLE_BOARD,     IOCTL_TOVEX_GET_NUM_CHANNELS,
    IOCTL_TOVEX_GET_SERIAL_NUM,   IOCTL_TOVEX_WR_DRAM,          IOCTL_TOVEX_RD_DRAM,
    IOCTL_TOVEX_WR_FLASH,         IOCTL_TOVEX_RD_FLASH,         IOCTL_TOVEX_SEND_COMMAND,
    IOCTL_TOVEX_INIT_CMD_EVT_QUEUE, IOCTL_TOVEX_GET_CMD_EVT,    IOCTL_TOVEX_STOP_EVENT,
    IOCTL_TOVEX_WR_FPGA_IMAGE,    IOCTL_TOVEX_RD_EEPROM,        IOCTL_TOVEX_GET_CONFIG_INF,
    IOCTL_TOVEX_GET_STATE_BOARD,  IOCTL_TOVEX_GET_TRACE_EVENT,  IOCTL_TOVEX_GET_POST_RESULT,
    IOCTL_TOVEX_GET_SUBSYSTEMID,  IOCTL_TOVEX_SET_PLAY_FORMAT,  IOCTL_TOVEX_GET_PLAY_COUNTER,
    IOCTL_TOVEX_FLUSH_RECORD_QUEUE, IOCTL_TOVEX_TEST2,
};
constexpr size_t kHeader = 6; // u8 code index, u8 internal, u32 output length
constexpr uint32_t kMaxOutput = 0x10000;

struct Machine {
    Machine() : tovex(machine.bus())
    {
        setErrorLogSink(std::make_shared<NullSink>());
        sim::control::BoardSpec spec;
        (void)machine.addBoard(spec);
        (void)io.loadDriver("qlpc", "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qlpc", tovex.entry(),
                            &driver);
    }
    sim::control::Machine machine{sim::board::RunMode::Stepped};
    IoManager io;
    driver::nt::Tovex tovex;
    DriverObject* driver = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Machine machine;
    if (size < kHeader || !machine.driver)
        return 0;
    platform::base::ByteReader in(data, size);
    const uint8_t selector = in.u8();
    const bool internal = in.u8() & 1;
    const uint32_t output = in.u32() % kMaxOutput;
    const uint32_t code = selector < std::size(kCodes) ? kCodes[selector] : 0xC0DE0000u + selector * 4u;
    const auto input = std::span<const uint8_t>(data + kHeader, size - kHeader);
    Handle handle = kInvalidHandle;
    if (machine.io.open("\\\\.\\Tovex-0", handle) != STATUS_SUCCESS)
        return 0;
    auto ignore = [](const IoResult&) {};
    if (internal)
        (void)machine.io.internalIoctl(handle, code, input, output, ignore);
    else
        (void)machine.io.ioctl(handle, code, input, output, ignore);
    machine.io.close(handle);
    return 0;
}
