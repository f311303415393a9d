#include "sim/phone/PhoneApplication.h"

namespace sim::phone {

std::shared_ptr<PhoneApplication> PhoneApplication::create(FirmwareSettings settings)
{
    return std::shared_ptr<PhoneApplication>(
        new PhoneApplication(std::make_shared<BoardFirmware>(std::move(settings))));
}

PhoneApplication::PhoneApplication(std::shared_ptr<BoardFirmware> firmware)
    : m_firmware(std::move(firmware)), m_frame(std::make_shared<board::FirmwareFrame>(m_firmware))
{
}

void PhoneApplication::start(board::LocalBus& board, const board::ApplicationStart& start)
{
    m_firmware->attachBus(&board);
    m_frame->start(board, start);
}

void PhoneApplication::stop()
{
    m_frame->stop();
    m_firmware->attachBus(nullptr);
}

void PhoneApplication::doorbell(uint32_t bits)
{
    m_frame->doorbell(bits);
}

} // namespace sim::phone
