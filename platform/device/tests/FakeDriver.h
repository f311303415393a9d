#pragma once

// A small driver on the kernel layer for the device-access tests: devices "Tovex-N" whose
// requests echo, pend until cancelled, pend until the test completes them from another thread,
// report who opened the file, or complete with a status the request names.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"

namespace tests::device {

using namespace platform::kernel;

constexpr uint32_t kDeviceType = 0xC0DE;
constexpr uint32_t control(uint32_t function) { return (kDeviceType << 16) | (function << 2); }

constexpr uint32_t kEchoCode = control(0x900);   // output = input
constexpr uint32_t kPendCode = control(0x901);   // pends until cancelled
constexpr uint32_t kLaterCode = control(0x902);  // pends until completeLater(tag), tag = first u32 of input
constexpr uint32_t kWhoCode = control(0x903);    // u32 uid, u32 gid, u32 group count, u32 groups...
constexpr uint32_t kStatusCode = control(0x904); // completes with the u32 status of the input
constexpr uint32_t kGateCode = control(0x905);   // the dispatch itself waits until openGate()
constexpr uint32_t kKeyCount = 16;

class FakeDriver : public CancelHandler {
public:
    std::atomic<int> creates{0};
    std::atomic<int> cleanups{0};
    std::atomic<int> closes{0};
    std::atomic<int> internals{0};
    // Dispatches waiting at the gate.
    std::atomic<int> inGate{0};

    void openGate()
    {
        std::lock_guard guard(m_gateLock);
        m_gateOpen = true;
        m_gate.notify_all();
    }

    explicit FakeDriver(IoManager& io, unsigned units = 1) : m_io(io)
    {
        (void)io.loadDriver("Fake", "\\Registry\\Fake", [this, units](DriverObject& driver, const std::string&) {
            m_driver = &driver;
            setUp(driver);
            for (unsigned unit = 0; unit < units; ++unit)
                addUnit(unit);
            return STATUS_SUCCESS;
        });
    }

    void addUnit(unsigned unit)
    {
        DeviceObject* device = nullptr;
        const std::string name = "Tovex-" + std::to_string(unit);
        (void)m_driver->createDevice("\\Device\\" + name, kFileDeviceUnknown, device_flags::kDirectIo, 0, &device);
        (void)m_driver->createSymbolicLink("\\DosDevices\\" + name, "\\Device\\" + name);
        std::lock_guard guard(m_lock);
        m_units.push_back(device);
    }

    void removeUnit(unsigned unit)
    {
        const std::string name = "Tovex-" + std::to_string(unit);
        (void)m_driver->deleteSymbolicLink("\\DosDevices\\" + name);
        for (DeviceObject* device : m_driver->devices())
            if (device->name() == "\\Device\\" + name)
                m_driver->deleteDevice(device);
    }

    size_t pending() const
    {
        std::lock_guard guard(m_lock);
        return m_held.size();
    }

    std::vector<uint8_t> written(uint32_t key) const
    {
        std::lock_guard guard(m_lock);
        return m_written[key];
    }

    // Completes the held "later" request with this tag (its output: its input); false when
    // there is none or a cancel owns it.
    bool completeLater(uint32_t tag)
    {
        Irp* irp = take([tag](Irp& held) {
            uint32_t value = 0;
            if (held.ioControlCode() != kLaterCode || held.inputLength() < sizeof(value))
                return false;
            std::memcpy(&value, held.systemBuffer(), sizeof(value));
            return value == tag;
        });
        if (!irp)
            return false;
        irp->complete(STATUS_SUCCESS, std::min(irp->inputLength(), irp->outputLength()));
        return true;
    }

    void cancelIrp(Irp& irp, CancelGuard& cancelGuard) override
    {
        {
            std::lock_guard guard(m_lock);
            m_held.erase(std::remove(m_held.begin(), m_held.end(), &irp), m_held.end());
        }
        cancelGuard.unlock();
        irp.complete(STATUS_CANCELLED, 0);
    }

private:
    template<typename Match>
    Irp* take(Match match)
    {
        CancelGuard cancel(cancelLock());
        std::lock_guard guard(m_lock);
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (!match(**it))
                continue;
            Irp* irp = *it;
            if (irp->setCancelRoutine(nullptr) == nullptr)
                return nullptr;
            m_held.erase(it);
            return irp;
        }
        return nullptr;
    }

    NtStatus hold(Irp& irp)
    {
        CancelGuard cancel(cancelLock());
        if (!irp.armCancel(this)) {
            cancel.unlock();
            irp.complete(STATUS_CANCELLED, 0);
            return STATUS_CANCELLED;
        }
        std::lock_guard guard(m_lock);
        m_held.push_back(&irp);
        return STATUS_PENDING;
    }

    static NtStatus finish(Irp& irp, NtStatus status, uint64_t information)
    {
        irp.complete(status, ntSuccess(status) ? information : 0);
        return status;
    }

    NtStatus control(Irp& irp)
    {
        const uint32_t in = irp.inputLength();
        const uint32_t out = irp.outputLength();
        switch (irp.ioControlCode()) {
        case kEchoCode: return finish(irp, STATUS_SUCCESS, std::min(in, out));
        case kGateCode: {
            ++inGate;
            std::unique_lock guard(m_gateLock);
            m_gate.wait(guard, [this] { return m_gateOpen; });
            --inGate;
            return finish(irp, STATUS_SUCCESS, 0);
        }
        case kPendCode:
        case kLaterCode: return hold(irp);
        case kWhoCode: {
            const Requestor& who = irp.fileObject()->requestor();
            std::vector<uint32_t> words{who.uid, who.gid, static_cast<uint32_t>(who.groups.size())};
            words.insert(words.end(), who.groups.begin(), who.groups.end());
            const uint32_t bytes = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
            if (out < bytes)
                return finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
            std::memcpy(irp.systemBuffer(), words.data(), bytes);
            return finish(irp, STATUS_SUCCESS, bytes);
        }
        case kStatusCode: {
            uint32_t status = STATUS_UNSUCCESSFUL;
            if (in >= sizeof(status))
                std::memcpy(&status, irp.systemBuffer(), sizeof(status));
            return finish(irp, status, out);
        }
        default: return finish(irp, STATUS_INVALID_PARAMETER, 0);
        }
    }

    void setUp(DriverObject& driver)
    {
        auto succeed = [](DeviceObject&, Irp& irp) { return finish(irp, STATUS_SUCCESS, 0); };
        driver.setDispatch(MajorFunction::Create, [this, succeed](DeviceObject& d, Irp& irp) {
            ++creates;
            return succeed(d, irp);
        });
        driver.setDispatch(MajorFunction::Close, [this, succeed](DeviceObject& d, Irp& irp) {
            ++closes;
            return succeed(d, irp);
        });
        driver.setDispatch(MajorFunction::Cleanup, [this, succeed](DeviceObject& d, Irp& irp) {
            ++cleanups;
            FileObject* file = irp.fileObject();
            while (Irp* held = take([file](Irp& candidate) { return candidate.fileObject() == file; }))
                held->complete(STATUS_CANCELLED, 0);
            return succeed(d, irp);
        });
        driver.setDispatch(MajorFunction::DeviceControl, [this](DeviceObject&, Irp& irp) { return control(irp); });
        driver.setDispatch(MajorFunction::InternalDeviceControl, [this](DeviceObject&, Irp& irp) {
            ++internals;
            return control(irp);
        });
        driver.setDispatch(MajorFunction::Read, [](DeviceObject&, Irp& irp) {
            if (irp.key() >= kKeyCount)
                return finish(irp, STATUS_INVALID_PARAMETER, 0);
            std::memset(irp.directBuffer(), static_cast<int>(irp.key()), irp.length());
            return finish(irp, STATUS_SUCCESS, irp.length());
        });
        driver.setDispatch(MajorFunction::Write, [this](DeviceObject&, Irp& irp) {
            if (irp.key() >= kKeyCount)
                return finish(irp, STATUS_INVALID_PARAMETER, 0);
            {
                std::lock_guard guard(m_lock);
                m_written[irp.key()].assign(irp.directBuffer(), irp.directBuffer() + irp.length());
            }
            return finish(irp, STATUS_SUCCESS, irp.length());
        });
    }

    IoManager& m_io;
    DriverObject* m_driver = nullptr;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_gateOpen = false;
    mutable std::mutex m_lock;
    std::deque<Irp*> m_held;
    std::vector<DeviceObject*> m_units;
    std::vector<uint8_t> m_written[kKeyCount];
};

} // namespace tests::device
