#pragma once

// The system object: what integration detection found when the program started, and whether
// the boards are started.

#include <cstdint>
#include <functional>
#include <string>

#include "samples/tablon/NativeBinding.h"

namespace tablon {

class SystemObject {
public:
    // Shows a message to the user ("Unkown system state!").
    using Message = std::function<void(const std::string& text)>;

    // Asks integration detection for the family, integration and phone set, through the binding.
    SystemObject(NativeBinding& binding, Message message);

    bool Started() const { return m_started; }
    void setStarted(bool started) { m_started = started; }

    int16_t DetectedFamilyType() const { return m_familyType; }
    const std::string& DetectedFamilyString() const { return m_familyString; }
    int16_t DetectedIntegrationType() const { return m_integrationType; }
    const std::string& DetectedIntegrationString() const { return m_integrationString; }
    int16_t DetectedPhoneType() const { return m_phoneType; }
    const std::string& DetectedPhoneString() const { return m_phoneString; }

    // 0 stops, 1 starts; any other state is refused with a message. SystemStateChanged follows
    // once in every case.
    void ChangeSystemState(int16_t state);
    std::function<void()> SystemStateChanged;

    // False when detection could not be bound (the failure was reported through the binding).
    bool detected() const { return m_detected; }

private:
    Message m_message;
    bool m_started = false;
    bool m_detected = false;
    int16_t m_familyType = 0;
    std::string m_familyString;
    int16_t m_integrationType = 0;
    std::string m_integrationString;
    int16_t m_phoneType = 0;
    std::string m_phoneString;
};

// The caption's version suffix: "  [V4.2.0]".
std::string versionSuffix(int major, int minor, int revision);

} // namespace tablon
