/*
 * Runs integration detection once, in the constructor, and keeps a copy of what it found;
 * afterwards it holds only the started flag and announces changes to it.
 */
#include "samples/tablon/SystemObject.h"

#include <cstring>

#include "api/detect/QlinQLDetect.h"

namespace tablon {

namespace {

// A detection text up to its zero, never past its field.
template<size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

SystemObject::SystemObject(NativeBinding& binding, Message message)
    : m_message(std::move(message))
{
    auto* detect = binding.get<decltype(::IntegrationDetect)>("_IntegrationDetect@4");
    // Without the routine the types stay 0, the texts empty and detected() false.
    if (!detect)
        return;
    // Zeroed first, so a field the routine leaves alone reads as 0 or an empty text.
    QL_INTEGRATION_INFO info{};
    detect(&info);
    m_detected = true;
    m_familyType = static_cast<int16_t>(info.FamilyType);
    m_familyString = fieldText(info.FamilyString);
    m_integrationType = static_cast<int16_t>(info.IntegrationType);
    m_integrationString = fieldText(info.IntegrationString);
    m_phoneType = static_cast<int16_t>(info.PhoneType);
    m_phoneString = fieldText(info.PhoneString);
}

void SystemObject::ChangeSystemState(int16_t state)
{
    if (state == 0)
        m_started = false;
    else if (state == 1)
        m_started = true;
    else if (m_message)
        m_message("Unkown system state!");
    // Runs after a refused state too, with the flag unchanged, so the listener must read Started()
    // rather than assume a change.
    if (SystemStateChanged)
        SystemStateChanged();
}

std::string versionSuffix(int major, int minor, int revision)
{
    return "  [V" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision) + "]";
}

} // namespace tablon
