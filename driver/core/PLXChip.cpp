#include "driver/core/PLXChip.h"

#include "driver/core/HostInterface.h"

namespace driver::core {

using platform::kernel::SpinLockGuard;

void PLXChip::initialize(platform::kernel::MappedRange* registers) { m_registers = registers; }

uint32_t PLXChip::read(unsigned offset) { return m_registers ? m_registers->read32(offset) : 0; }

void PLXChip::write(unsigned offset, uint32_t value)
{
    if (m_registers)
        m_registers->write32(offset, value);
}

uint16_t PLXChip::read16(unsigned offset) { return m_registers ? m_registers->read16(offset) : 0; }

void PLXChip::write16(unsigned offset, uint16_t value)
{
    if (m_registers)
        m_registers->write16(offset, value);
}

void PLXChip::modify(unsigned offset, uint32_t clear, uint32_t set)
{
    SpinLockGuard lock(m_lock);
    write(offset, (read(offset) & ~clear) | set);
}

void PLXChip::setLocalBusReset(bool on)
{
    modify(plx::kControl, plx::kLocalBusReset, on ? plx::kLocalBusReset : 0);
}

void PLXChip::setReloadEeprom(bool on) { modify(plx::kControl, plx::kReloadEeprom, on ? plx::kReloadEeprom : 0); }

void PLXChip::setDmaCommandCodes()
{
    modify(plx::kControl, plx::kDmaReadCodeMask | plx::kDmaWriteCodeMask, plx::kDmaReadCode | plx::kDmaWriteCode);
}

void PLXChip::toggleCommandBits(uint32_t mask)
{
    SpinLockGuard lock(m_lock);
    write(plx::kMailbox4, read(plx::kMailbox4) ^ mask);
}

void PLXChip::toggleEventAcknowledgeBits(uint32_t mask)
{
    SpinLockGuard lock(m_lock);
    write(plx::kMailbox6, read(plx::kMailbox6) ^ mask);
}

void PLXChip::ring(uint32_t bits)
{
    SpinLockGuard lock(m_lock);
    write(plx::kPciToLocalDoorbell, bits);
}

void PLXChip::ringChannelCommand() { ring(p2l::kChannelCommand); }
void PLXChip::ringBoardCommand() { ring(p2l::kBoardCommand); }
void PLXChip::ringChannelEventAcknowledge() { ring(p2l::kChannelEventAck); }
void PLXChip::ringBoardEventAcknowledge() { ring(p2l::kBoardEventAck); }
void PLXChip::eventsOff() { ring(p2l::kEventsOff); }
void PLXChip::eventsOn() { ring(p2l::kEventsOn); }

void PLXChip::enableInterrupts()
{
    SpinLockGuard lock(m_lock);
    write(plx::kLocalToPciDoorbell, plx::kAllDoorbellBits);
    write(plx::kInterruptControl, read(plx::kInterruptControl) | plx::kInterruptEnableBits);
}

void PLXChip::disableInterrupts() { modify(plx::kInterruptControl, plx::kPciInterruptEnable, 0); }

void PLXChip::initializeDma()
{
    {
        SpinLockGuard lock(m_lock);
        write(plx::kDma0Mode, plx::kDmaMode);
        write(plx::kDma1Mode, plx::kDmaMode);
    }
    setDmaCommandCodes();
}

} // namespace driver::core
