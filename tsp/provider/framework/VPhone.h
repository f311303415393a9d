#pragma once

// The provider's memory of the emulated set: per button the lamp modes (current and previous)
// of up to two lamps, the hook-switch modes, gains and volumes, ring mode and volume, and the
// display text. The channel thread writes it and TAPI threads read it: every word is atomic and
// the display text sits under its own lock. The button array is sized by AllocateButtons before
// TAPI can see the device.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tapi/Types.h"

namespace tsp::provider {

class VPhoneButton {
public:
    // A lamp argument of 1 selects lamp 1; any other value lamp 0.
    DWORD GetLampMode(DWORD lamp) const { return m_lampMode[sel(lamp)].load(); }
    DWORD GetPrevLampMode(DWORD lamp) const { return m_prevLampMode[sel(lamp)].load(); }
    DWORD GetLampValue(DWORD lamp) const { return m_lampValue[sel(lamp)].load(); }
    DWORD GetPrevLampValue(DWORD lamp) const { return m_prevLampValue[sel(lamp)].load(); }
    DWORD GetButtonState() const { return m_state.load(); }
    void SetLampMode(DWORD mode, DWORD lamp);
    void SetLampValue(DWORD value, DWORD lamp);
    void SetButtonState(DWORD state) { m_state.store(state); }

private:
    static int sel(DWORD lamp) { return lamp == 1 ? 1 : 0; }
    std::atomic<DWORD> m_lampMode[2] = {2, 2};
    std::atomic<DWORD> m_lampValue[2] = {0, 0};
    std::atomic<DWORD> m_prevLampMode[2] = {2, 2};
    std::atomic<DWORD> m_prevLampValue[2] = {0, 0};
    std::atomic<DWORD> m_state{1};
};

class VPhone {
public:
    VPhone() = default;
    virtual ~VPhone() = default;

    // Sets the number of buttons and fills the array with new buttons; 1.
    int AllocateButtons(DWORD count);
    DWORD GetNumButtons() const { return m_numButtons.load(); }
    VPhoneButton* GetButton(DWORD id) const;

    // 0 for an id not below the number of buttons; setters ignore such an id.
    DWORD GetLampMode(DWORD id, DWORD lamp = 0) const;
    DWORD GetPrevLampMode(DWORD id, DWORD lamp = 0) const;
    DWORD GetLampValue(DWORD id, DWORD lamp = 0) const;
    DWORD GetPrevLampValue(DWORD id, DWORD lamp = 0) const;
    DWORD GetButtonState(DWORD id) const;
    void SetLampMode(DWORD id, DWORD mode, DWORD lamp = 0);
    void SetLampValue(DWORD id, DWORD value, DWORD lamp = 0);
    void SetButtonState(DWORD id, DWORD state);

    // By PHONEHOOKSWITCHDEV: 2 the speaker, 4 the headset, any other value the handset.
    DWORD GetHookSwitchMode(DWORD device) const { return hook(device).load(); }
    void SetHookSwitchMode(DWORD device, DWORD mode) { hook(device).store(mode); }
    DWORD GetVolume(DWORD device) const { return volume(device).load(); }
    void SetVolume(DWORD device, DWORD value) { volume(device).store(value); }
    DWORD GetGain(DWORD device) const { return gain(device).load(); }
    void SetGain(DWORD device, DWORD value) { gain(device).store(value); }
    DWORD GetRingMode() const { return m_ringMode.load(); }
    void SetRingMode(DWORD mode) { m_ringMode.store(mode); }
    DWORD GetRingVolume() const { return m_ringVolume.load(); }
    void SetRingVolume(DWORD volume) { m_ringVolume.store(volume); }

    std::u16string GetDisplay() const;
    void SetDisplay(std::u16string text);

private:
    static int dev(DWORD device) { return device == 2 ? 2 : device == 4 ? 1 : 0; }
    std::atomic<DWORD>& hook(DWORD d) const { return m_hook[dev(d)]; }
    std::atomic<DWORD>& volume(DWORD d) const { return m_volume[dev(d)]; }
    std::atomic<DWORD>& gain(DWORD d) const { return m_gain[dev(d)]; }

    // [0] handset, [1] headset, [2] speaker.
    mutable std::atomic<DWORD> m_hook[3] = {1, 1, 1};
    mutable std::atomic<DWORD> m_volume[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    std::atomic<DWORD> m_ringVolume{0xFFFF};
    mutable std::atomic<DWORD> m_gain[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    std::atomic<DWORD> m_ringMode{0};
    std::atomic<DWORD> m_numButtons{0};
    std::vector<std::unique_ptr<VPhoneButton>> m_buttons;
    mutable std::mutex m_displayLock;
    std::u16string m_display;
};

} // namespace tsp::provider
