#pragma once

// The host's side of the frame protocol for the frame tests: a board brought to a running
// application through its PCI function, and the driver's moves on the mapped registers and
// board memory (write a command, toggle and ring, read the posted record, acknowledge).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/board/Board.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/board/FrameRecord.h"
#include "sim/images/ApplicationImage.h"

namespace sim::board::testing {

class FrameHost {
public:
    void attach(std::shared_ptr<Board> b)
    {
        board = std::move(b);
        const auto resources = board->resources();
        regs = board->map(resources[0]);
        memory = board->map(resources[2]);
        hostInterface = memory->read32(memory::kPointerTable);
    }

    uint32_t area(unsigned port) const { return hostInterface + frame::areaOf(port); }
    uint32_t reg(unsigned offset) { return regs->read32(offset); }
    void ring(uint32_t bits) { regs->write32(bridge::kPciToLocalDoorbell, bits); }
    void toggle(unsigned offset, uint32_t bits) { regs->write32(offset, regs->read32(offset) ^ bits); }
    // Reads the board-to-host doorbell and clears what it read, as the ISR does.
    uint32_t takeHostDoorbell()
    {
        const uint32_t bits = reg(bridge::kLocalToPciDoorbell);
        regs->write32(bridge::kLocalToPciDoorbell, bits);
        return bits;
    }

    void writeCommand(unsigned port, uint16_t kind, uint16_t code, uint32_t sequence, const std::vector<uint8_t>& data,
                      uint32_t declaredLength = UINT32_MAX)
    {
        FrameRecord record;
        record.type = kind;
        record.channel = port == frame::kBoardPort ? frame::kBoardChannelField : static_cast<uint16_t>(port);
        record.code = code;
        record.sequence = sequence;
        record.data = data;
        const uint32_t length = declaredLength == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declaredLength;
        std::vector<uint8_t> bytes = frameHeaderBytes(record, length);
        bytes.insert(bytes.end(), data.begin(), data.end());
        for (size_t i = 0; i < bytes.size(); ++i)
            memory->write8(area(port) + i, bytes[i]);
    }
    // The driver's command path: the record, then mailbox 4 and doorbell bit 1, or doorbell bit 3.
    void sendCommand(unsigned port, uint16_t kind, uint16_t code, uint32_t sequence, const std::vector<uint8_t>& data = {})
    {
        writeCommand(port, kind, code, sequence, data);
        if (port == frame::kBoardPort) {
            ring(bridge::kP2lBoardCommand);
            return;
        }
        toggle(bridge::kMailbox4, 1u << port);
        ring(bridge::kP2lChannelCommand);
    }

    ReadRecord posted(unsigned port)
    {
        std::vector<uint8_t> bytes(frame::kHeaderSize + frame::eventDataRoom(port));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = memory->read8(area(port) + frame::kEventOffset + i);
        return readFrameRecord(bytes, 0);
    }
    // The channel event DPC's mailbox part: the changed bits of mailbox 7.
    uint32_t newEvents()
    {
        const uint32_t now = reg(bridge::kMailbox7);
        const uint32_t changed = now ^ lastEvents;
        lastEvents = now;
        return changed;
    }
    void acknowledge(uint32_t lineBits)
    {
        toggle(bridge::kMailbox6, lineBits);
        ring(bridge::kP2lChannelEventAck);
    }
    void acknowledgeBoard() { ring(bridge::kP2lBoardEventAck); }
    // The driver's answer to "application running": clear the mailboxes, then events on.
    void eventsOn()
    {
        for (unsigned offset : {bridge::kMailbox4, bridge::kMailbox5, bridge::kMailbox6, bridge::kMailbox7})
            regs->write32(offset, 0);
        lastEvents = 0;
        ring(bridge::kP2lEventsOn);
    }

    // Loads and starts the default application; true when the board answered "running".
    bool startApplication()
    {
        const std::vector<uint8_t> bytes = images::writeApplicationFile({});
        const auto file = images::readApplicationFile(bytes); // its records point into `bytes`
        if (!file.ok())
            return false;
        for (const auto& record : file.records)
            for (size_t i = 0; i < record.data.size(); ++i)
                memory->write8(record.address + i, record.data[i]);
        regs->write32(bridge::kMailbox1, file.entryPoint);
        regs->write32(bridge::kMailbox2, 0);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(BootCommand::StartApplication));
        return true;
    }

    std::shared_ptr<Board> board;
    std::unique_ptr<platform::kernel::MappedRange> regs, memory;
    uint32_t hostInterface = 0;
    uint32_t lastEvents = 0;
};

} // namespace sim::board::testing
