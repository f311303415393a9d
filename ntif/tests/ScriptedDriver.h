#pragma once

// A scripted board driver on the kernel layer: devices "Tovex-N" that answer each request code
// the way a test sets — at once with given bytes, refused at dispatch (busy or invalid), held
// until the test completes it ("late"), or held until cancelled ("never", optionally completing
// with success when cancelled, as a request the driver had finished just then). Every request
// is recorded with its input, so tests can hold the bytes the library sends.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "driver/include/TovexIoctl.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"

namespace tests::ntif {

using namespace platform::kernel;

enum class Mode { Immediate, Busy, Refused, Late, Never };

struct Reply {
    Mode mode = Mode::Immediate;
    NtStatus status = STATUS_SUCCESS;
    std::vector<uint8_t> output;
    // For Never: complete with success and `output` when cancelled.
    bool succeedOnCancel = false;
};

struct Recorded {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputLength = 0;
};

inline std::vector<uint8_t> le32(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

// What a board answers when nothing else is scripted.
struct BoardScript {
    uint32_t serial = 0;
    uint32_t channels = 8;
    uint32_t kind = 0x3000;
    uint32_t state = 3;
    uint32_t substate = 0xFF;
};

class ScriptedDriver : public CancelHandler {
public:
    ScriptedDriver(IoManager& io, std::vector<BoardScript> boards) : m_boards(std::move(boards))
    {
        (void)io.loadDriver("Scripted", "\\Registry\\Scripted", [this](DriverObject& driver, const std::string&) {
            setUp(driver);
            for (unsigned unit = 0; unit < m_boards.size(); ++unit) {
                DeviceObject* device = nullptr;
                const std::string name = "Tovex-" + std::to_string(unit);
                (void)driver.createDevice("\\Device\\" + name, kFileDeviceUnknown, device_flags::kDirectIo, 0, &device);
                (void)driver.createSymbolicLink("\\DosDevices\\" + name, "\\Device\\" + name);
                m_units[device] = unit;
            }
            return STATUS_SUCCESS;
        });
    }

    void script(unsigned unit, uint32_t code, Reply reply)
    {
        std::lock_guard guard(m_lock);
        m_scripts[{unit, code}] = std::move(reply);
    }
    void unscript(unsigned unit, uint32_t code)
    {
        std::lock_guard guard(m_lock);
        m_scripts.erase({unit, code});
    }

    std::vector<Recorded> requests(unsigned unit, uint32_t code) const
    {
        std::lock_guard guard(m_lock);
        std::vector<Recorded> out;
        for (const auto& [u, request] : m_log)
            if (u == unit && request.code == code)
                out.push_back(request);
        return out;
    }
    size_t count(unsigned unit, uint32_t code) const { return requests(unit, code).size(); }
    void clearLog()
    {
        std::lock_guard guard(m_lock);
        m_log.clear();
    }
    int closes() const
    {
        std::lock_guard guard(m_lock);
        return m_closes;
    }

    size_t held() const
    {
        std::lock_guard guard(m_lock);
        return m_held.size();
    }
    // Blocks until `count` requests are held (false after a generous real-time limit).
    bool waitHeld(size_t count) const
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_held.size() >= count; });
    }
    // Completes the held request of this code (a "late" answer).
    bool completeHeld(uint32_t code, NtStatus status, const std::vector<uint8_t>& output)
    {
        Irp* irp = take([code](const Held& held) { return held.irp->ioControlCode() == code; });
        if (!irp)
            return false;
        finish(*irp, status, output);
        return true;
    }

    void cancelIrp(Irp& irp, CancelGuard& cancelGuard) override
    {
        Reply reply;
        {
            std::lock_guard guard(m_lock);
            auto it = std::find_if(m_held.begin(), m_held.end(), [&](const Held& held) { return held.irp == &irp; });
            if (it != m_held.end()) {
                reply = it->reply;
                m_held.erase(it);
            }
            m_changed.notify_all();
        }
        cancelGuard.unlock();
        if (reply.succeedOnCancel)
            finish(irp, STATUS_SUCCESS, reply.output);
        else
            irp.complete(STATUS_CANCELLED, 0);
    }

private:
    struct Held {
        Irp* irp;
        Reply reply;
    };

    template<typename Match>
    Irp* take(Match match)
    {
        CancelGuard cancel(cancelLock());
        std::lock_guard guard(m_lock);
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (!match(*it))
                continue;
            Irp* irp = it->irp;
            if (irp->setCancelRoutine(nullptr) == nullptr)
                return nullptr;
            m_held.erase(it);
            m_changed.notify_all();
            return irp;
        }
        return nullptr;
    }

    static NtStatus finish(Irp& irp, NtStatus status, const std::vector<uint8_t>& output)
    {
        if (ntError(status)) {
            irp.complete(status, 0);
            return status;
        }
        const size_t bytes = std::min<size_t>({output.size(), irp.outputLength(), irp.systemBufferSize()});
        if (bytes > 0)
            std::memcpy(irp.systemBuffer(), output.data(), bytes);
        irp.complete(status, bytes);
        return status;
    }

    NtStatus hold(Irp& irp, const Reply& reply)
    {
        CancelGuard cancel(cancelLock());
        if (!irp.armCancel(this)) {
            cancel.unlock();
            irp.complete(STATUS_CANCELLED, 0);
            return STATUS_CANCELLED;
        }
        std::lock_guard guard(m_lock);
        m_held.push_back({&irp, reply});
        m_changed.notify_all();
        return STATUS_PENDING;
    }

    static uint32_t inputWord(Irp& irp)
    {
        uint32_t value = 0;
        if (irp.inputLength() >= sizeof(value))
            std::memcpy(&value, irp.systemBuffer(), sizeof(value));
        return value;
    }

    // What a board answers by default.
    Reply defaultReply(unsigned unit, Irp& irp)
    {
        const BoardScript& board = m_boards[unit];
        Reply reply;
        switch (irp.ioControlCode()) {
        case driver::IOCTL_TOVEX_GET_SERIAL_NUM: reply.output = le32({board.serial, 0}); break;
        case driver::IOCTL_TOVEX_GET_NUM_CHANNELS: reply.output = le32({board.channels}); break;
        case driver::IOCTL_TOVEX_GET_SUBSYSTEMID: reply.output = le32({(board.kind << 16) | 0x1234}); break;
        case driver::IOCTL_TOVEX_GET_REVISION: reply.output = le32({driver::kTovexDriverRevision}); break;
        case driver::IOCTL_TOVEX_GET_STATE_BOARD: reply.output = le32({board.state, board.substate}); break;
        case driver::IOCTL_TOVEX_GET_POST_RESULT: reply.output = le32({driver::kInitBootPassed, 0, 0}); break;
        case driver::IOCTL_TOVEX_WR_FLASH: reply.output = le32({1}); break;
        case driver::IOCTL_TOVEX_START_MICRO: reply.output = le32({5}); break;
        case driver::IOCTL_TOVEX_RESET_BOARD:
            reply.output = inputWord(irp) == driver::kResetModeHold ? le32({0}) : le32({driver::kInitBootPassed, 0, 0});
            break;
        case driver::IOCTL_TOVEX_GET_CONFIG_INF: reply.output = le32({board.channels, 11, 12, 13, 14, 15, 16, 17}); break;
        case driver::IOCTL_TOVEX_GET_CMD_EVT:
        case driver::IOCTL_TOVEX_GET_TRACE_EVENT: reply.mode = Mode::Never; break;
        case driver::IOCTL_TOVEX_SEND_COMMAND: {
            // The board answers with result 101 and the data it was sent.
            driver::TOVEX_COMMAND command;
            std::vector<uint8_t> input(irp.systemBuffer(), irp.systemBuffer() + irp.inputLength());
            (void)driver::TOVEX_COMMAND::decode(input, command);
            driver::TOVEX_RESPONSE response;
            response.result = 101;
            response.length = command.length;
            response.data = command.data;
            reply.output = response.encode();
            break;
        }
        case driver::IOCTL_TOVEX_STOP_EVENT: {
            // Ends the channel's pending event wait.
            const uint32_t channel = inputWord(irp);
            if (channel > driver::kBoardChannelNumber) {
                reply.mode = Mode::Refused;
                break;
            }
            Irp* waiting = take([&](const Held& held) {
                if (held.irp->ioControlCode() != driver::IOCTL_TOVEX_GET_CMD_EVT || held.irp->device() != irp.device())
                    return false;
                const uint32_t waited = inputWord(*held.irp);
                const bool board = waited == driver::kBoardChannelNumber || (waited & 0xFFFF) == 0xFFFF;
                return channel == driver::kBoardChannelNumber ? board : waited == channel;
            });
            if (waiting)
                waiting->complete(STATUS_CANCELLED, 0);
            break;
        }
        default: break;
        }
        return reply;
    }

    NtStatus control(DeviceObject& device, Irp& irp)
    {
        const unsigned unit = m_units.at(&device);
        Reply reply;
        bool scripted = false;
        {
            std::lock_guard guard(m_lock);
            Recorded record{irp.ioControlCode(), {}, irp.outputLength()};
            if (irp.inputLength() > 0)
                record.input.assign(irp.systemBuffer(), irp.systemBuffer() + irp.inputLength());
            m_log.emplace_back(unit, std::move(record));
            auto it = m_scripts.find({unit, irp.ioControlCode()});
            if (it != m_scripts.end()) {
                reply = it->second;
                scripted = true;
            }
        }
        if (!scripted)
            reply = defaultReply(unit, irp);
        switch (reply.mode) {
        case Mode::Immediate: return finish(irp, reply.status, reply.output);
        case Mode::Busy: return finish(irp, STATUS_DEVICE_BUSY, {});
        case Mode::Refused: return finish(irp, STATUS_INVALID_PARAMETER, {});
        case Mode::Late:
        case Mode::Never: return hold(irp, reply);
        }
        return finish(irp, STATUS_INVALID_PARAMETER, {});
    }

    void setUp(DriverObject& driver)
    {
        auto succeed = [](DeviceObject&, Irp& irp) { return finish(irp, STATUS_SUCCESS, {}); };
        driver.setDispatch(MajorFunction::Create, succeed);
        driver.setDispatch(MajorFunction::Close, [this](DeviceObject&, Irp& irp) {
            {
                std::lock_guard guard(m_lock);
                ++m_closes;
            }
            return finish(irp, STATUS_SUCCESS, {});
        });
        driver.setDispatch(MajorFunction::Cleanup, [this](DeviceObject&, Irp& irp) {
            FileObject* file = irp.fileObject();
            while (Irp* held = take([file](const Held& candidate) { return candidate.irp->fileObject() == file; }))
                held->complete(STATUS_CANCELLED, 0);
            return finish(irp, STATUS_SUCCESS, {});
        });
        driver.setDispatch(MajorFunction::DeviceControl, [this](DeviceObject& d, Irp& irp) { return control(d, irp); });
    }

    std::vector<BoardScript> m_boards;
    std::map<DeviceObject*, unsigned> m_units;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::pair<unsigned, uint32_t>, Reply> m_scripts;
    std::deque<std::pair<unsigned, Recorded>> m_log;
    std::deque<Held> m_held;
    int m_closes = 0;
};

} // namespace tests::ntif
