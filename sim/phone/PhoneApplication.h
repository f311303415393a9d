#pragma once

// The whole application firmware of a board: the frame (transport) with the emulated sets behind
// it. It hands the board's local side to the sets before the frame starts, so that what a set
// does later (a dial's completion, a message-waiting answer) runs on the board's time line.
//
//     auto firmware = sim::phone::PhoneApplication::create(settings);
//     auto board = sim::board::Board::create(config, firmware);
//     firmware->firmware().setLamp(0, 1, LampMode::Flash);

#include <memory>

#include "sim/board/ApplicationFrame.h"
#include "sim/board/FirmwareFrame.h"
#include "sim/phone/BoardFirmware.h"

namespace sim::phone {

class PhoneApplication final : public board::ApplicationFrame {
public:
    static std::shared_ptr<PhoneApplication> create(FirmwareSettings settings = {});

    void start(board::LocalBus& board, const board::ApplicationStart& start) override;
    void stop() override;
    void doorbell(uint32_t bits) override;

    BoardFirmware& firmware() { return *m_firmware; }
    board::FirmwareFrame& frame() { return *m_frame; }
    std::shared_ptr<BoardFirmware> firmwarePointer() const { return m_firmware; }

private:
    explicit PhoneApplication(std::shared_ptr<BoardFirmware> firmware);

    const std::shared_ptr<BoardFirmware> m_firmware;
    const std::shared_ptr<board::FirmwareFrame> m_frame;
};

} // namespace sim::phone
