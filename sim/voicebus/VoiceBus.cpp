/*
 * Keeps the table of who transmits and who listens on which slot, behind one lock. m_transmit and
 * m_talkers are the same relation seen from both ends and must change together, which holds a slot
 * to one talker and a talker to one slot. Listening is a separate map that is checked against the
 * talkers only when it is set up, so a listener keeps its slot after the talker leaves.
 */
#include "sim/voicebus/VoiceBus.h"

#include <iterator>

namespace sim::voicebus {

BusSettings VoiceBus::settings() const
{
    std::lock_guard guard(m_lock);
    return m_settings;
}

uint16_t VoiceBus::configure(const BusSettings& settings)
{
    const bool knownType = settings.busType == static_cast<uint16_t>(BusType::ScBus)
                           || settings.busType == static_cast<uint16_t>(BusType::H100);
    if (!knownType)
        return result::kInvalidClockMode;
    // Speed also sets the slot range: speed 2 gives 1024 * 3 = 3072 slots, numbered 0 to 3071.
    if (settings.clockSpeed > kMaxClockSpeed)
        return result::kInvalidClockSpeed;
    if (settings.translation > kMaxTranslation)
        return result::kInvalidTranslation;
    std::lock_guard guard(m_lock);
    m_settings = settings;
    return result::kOk;
}

uint16_t VoiceBus::setTransmit(const Endpoint& talker, uint32_t slot)
{
    std::lock_guard guard(m_lock);
    if (slot >= m_settings.slotCount())
        return result::kInvalidSlot;
    const auto holder = m_talkers.find(slot);
    // Checked before the old slot is given up, so a refused talker keeps it: one on slot 5 that
    // asks for a taken slot 9 stays on 5. Asking again for its own slot succeeds.
    if (holder != m_talkers.end() && holder->second != talker)
        return result::kTransmitFailed;
    const auto previous = m_transmit.find(talker);
    if (previous != m_transmit.end())
        m_talkers.erase(previous->second);
    m_transmit[talker] = slot;
    m_talkers[slot] = talker;
    return result::kOk;
}

std::optional<uint32_t> VoiceBus::transmitSlot(const Endpoint& talker) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_transmit.find(talker);
    if (found == m_transmit.end())
        return std::nullopt;
    return found->second;
}

std::optional<Endpoint> VoiceBus::talkerOn(uint32_t slot) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_talkers.find(slot);
    if (found == m_talkers.end())
        return std::nullopt;
    return found->second;
}

void VoiceBus::clearTransmit(const Endpoint& talker)
{
    std::lock_guard guard(m_lock);
    const auto found = m_transmit.find(talker);
    if (found == m_transmit.end())
        return;
    m_talkers.erase(found->second);
    m_transmit.erase(found);
}

uint16_t VoiceBus::listen(const Endpoint& listener, uint32_t slot)
{
    std::lock_guard guard(m_lock);
    if (slot >= m_settings.slotCount())
        return result::kInvalidSlot;
    // A talker must be there first, so the order is setTransmit(), then listen(). A refused call
    // leaves the listener on its earlier slot.
    if (!m_talkers.contains(slot))
        return result::kNotTransmitting;
    m_listen[listener] = slot;
    return result::kOk;
}

void VoiceBus::unlisten(const Endpoint& listener)
{
    std::lock_guard guard(m_lock);
    m_listen.erase(listener);
}

std::optional<uint32_t> VoiceBus::listeningTo(const Endpoint& listener) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_listen.find(listener);
    if (found == m_listen.end())
        return std::nullopt;
    return found->second;
}

std::vector<Endpoint> VoiceBus::listenersOf(uint32_t slot) const
{
    std::lock_guard guard(m_lock);
    std::vector<Endpoint> listeners;
    for (const auto& [listener, heard] : m_listen)
        if (heard == slot)
            listeners.push_back(listener);
    return listeners;
}

void VoiceBus::releaseDevice(uint32_t device)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_transmit.begin(); it != m_transmit.end();) {
        if (it->first.device == device) {
            // The slot number lives in the m_transmit entry, so the m_talkers side goes before
            // that entry is erased.
            m_talkers.erase(it->second);
            it = m_transmit.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_listen, [device](const auto& entry) { return entry.first.device == device; });
}

} // namespace sim::voicebus
