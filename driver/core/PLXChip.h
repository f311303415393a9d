#pragma once

// The PCI bridge of the board, as the driver uses it: mailboxes, the two doorbells, interrupt
// control, local bus reset, the serial EEPROM reload and the DMA channel set-up. Every
// read-modify-write of a bridge register takes the chip's lock.

#include <cstdint>

#include "platform/kernel/PciBus.h"
#include "platform/kernel/SpinLock.h"

namespace driver::core {

class PLXChip {
public:
    // Takes the register addresses from the mapped bridge range (null: the chip is not set up
    // and every access is dropped, reading as 0).
    void initialize(platform::kernel::MappedRange* registers);
    bool initialized() const { return m_registers != nullptr; }

    uint32_t read(unsigned offset);
    void write(unsigned offset, uint32_t value);
    uint16_t read16(unsigned offset);
    void write16(unsigned offset, uint16_t value);

    uint32_t mailbox(unsigned offset) { return read(offset); }
    void setMailbox(unsigned offset, uint32_t value) { write(offset, value); }

    void setLocalBusReset(bool on);
    void setReloadEeprom(bool on);
    void setDmaCommandCodes();
    void toggleCommandBits(uint32_t mask);
    void toggleEventAcknowledgeBits(uint32_t mask);

    // The host-to-board doorbell sets the bits written and leaves the rest alone, so each ring
    // writes only its own bit: reading the doorbell back and OR-ing it in would re-ring bits the
    // board has cleared in between (a second event acknowledge would free a slot whose event is
    // still unread).
    void ringChannelCommand();
    void ringBoardCommand();
    void ringChannelEventAcknowledge();
    void ringBoardEventAcknowledge();
    void eventsOff();
    void eventsOn();

    void enableInterrupts();
    void disableInterrupts();
    void initializeDma();

private:
    void ring(uint32_t bits);
    void modify(unsigned offset, uint32_t clear, uint32_t set);

    platform::kernel::MappedRange* m_registers = nullptr;
    platform::kernel::SpinLock m_lock;
};

} // namespace driver::core
