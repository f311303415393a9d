#pragma once

// The bus interface: what the driver-kit stand-in needs of a PCI bus and its functions. The
// simulated machine (sim/pci, sim/board) implements it; a real PCI function mapped by a
// user-space I/O framework (BARs as mappings, the interrupt line as a file descriptor) could
// implement it too, which is why nothing here knows what is behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace platform::kernel {

// Offsets of the standard configuration header used by the layer.
namespace pci {
constexpr unsigned kVendorId = 0x00;
constexpr unsigned kDeviceId = 0x02;
constexpr unsigned kCommand = 0x04;
constexpr unsigned kStatus = 0x06;
constexpr unsigned kRevisionClass = 0x08;
constexpr unsigned kBar0 = 0x10;
constexpr unsigned kBarCount = 6;
constexpr unsigned kSubsystemVendorId = 0x2C;
constexpr unsigned kSubsystemId = 0x2E;
constexpr unsigned kInterruptLine = 0x3C;
constexpr unsigned kInterruptPin = 0x3D;
constexpr unsigned kCommonHeaderSize = 64;
constexpr unsigned kConfigSpaceSize = 256;
} // namespace pci

struct PciLocation {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    bool operator==(const PciLocation&) const = default;
};

enum class ResourceKind { Memory, Port, Interrupt };

// One entry of a function's resource list, in the order of its base address registers, the
// interrupt last.
struct PciResource {
    ResourceKind kind = ResourceKind::Memory;
    unsigned bar = 0;          // base address register index (memory and port resources)
    uint64_t start = 0;        // bus address
    uint64_t length = 0;
    uint32_t vector = 0;       // interrupt resources
    bool shared = false;       // interrupt resources: shareable
    bool levelSensitive = false;
};

// A mapped memory or I/O range. Register ranges are accessed with the width asked; memory
// windows also allow block transfers. Offsets are checked: an access outside the range reads
// as all ones and writes are dropped (as on a bus without a target).
class QLPC_EXPORT MappedRange {
public:
    virtual ~MappedRange();
    virtual uint64_t size() const = 0;
    virtual uint8_t read8(uint64_t offset) = 0;
    virtual uint16_t read16(uint64_t offset) = 0;
    virtual uint32_t read32(uint64_t offset) = 0;
    virtual void write8(uint64_t offset, uint8_t value) = 0;
    virtual void write16(uint64_t offset, uint16_t value) = 0;
    virtual void write32(uint64_t offset, uint32_t value) = 0;
    // Block transfers of whole u32 words (count = number of words).
    virtual void readWords(uint64_t offset, uint32_t* words, size_t count) = 0;
    virtual void writeWords(uint64_t offset, const uint32_t* words, size_t count) = 0;
};

class QLPC_EXPORT PciFunction {
public:
    virtual ~PciFunction();
    virtual PciLocation location() const = 0;
    // Configuration space access; width 1, 2 or 4, offset aligned to the width, below 256.
    virtual uint32_t readConfig(unsigned offset, unsigned width) = 0;
    virtual void writeConfig(unsigned offset, unsigned width, uint32_t value) = 0;
    virtual std::vector<PciResource> resources() = 0;
    // Maps a memory or port resource of this function; nullptr when it cannot be mapped.
    virtual std::unique_ptr<MappedRange> map(const PciResource& resource) = 0;
    // The interrupt line (level-sensitive). The listener is called, on a thread of the bus,
    // whenever the line's level may have changed; it must not block. A null listener detaches.
    virtual bool interruptAsserted() = 0;
    virtual void setInterruptListener(std::function<void()> listener) = 0;
    // Asked by the listener while it is being called: whether this call comes from the
    // function's own time line (the thread that moved the line) holding no lock of the host's,
    // so that the listener may service the line on the calling thread instead of waking its
    // own. False for calls made from host register accesses, which may be made under the
    // driver's locks.
    virtual bool mayServiceInterruptHere() { return false; }
};

class QLPC_EXPORT PciBus {
public:
    virtual ~PciBus();
    // The functions present, in scan order.
    virtual std::vector<std::shared_ptr<PciFunction>> functions() = 0;
    // Hot-plug: called when a function is added to or removed from the bus.
    struct HotPlugListener {
        std::function<void(std::shared_ptr<PciFunction>)> added;
        std::function<void(std::shared_ptr<PciFunction>)> removed;
    };
    virtual void setHotPlugListener(HotPlugListener listener) = 0;
};

} // namespace platform::kernel
