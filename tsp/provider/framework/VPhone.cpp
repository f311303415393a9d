#include "tsp/provider/framework/VPhone.h"

namespace tsp::provider {

void VPhoneButton::SetLampMode(DWORD mode, DWORD lamp)
{
    const int i = sel(lamp);
    m_prevLampMode[i].store(m_lampMode[i].load());
    m_lampMode[i].store(mode);
}

void VPhoneButton::SetLampValue(DWORD value, DWORD lamp)
{
    const int i = sel(lamp);
    m_prevLampValue[i].store(m_lampValue[i].load());
    m_lampValue[i].store(value);
}

int VPhone::AllocateButtons(DWORD count)
{
    std::vector<std::unique_ptr<VPhoneButton>> buttons;
    buttons.reserve(count);
    for (DWORD i = 0; i < count; ++i)
        buttons.push_back(std::make_unique<VPhoneButton>());
    m_numButtons.store(0);
    m_buttons = std::move(buttons);
    m_numButtons.store(count);
    return 1;
}

VPhoneButton* VPhone::GetButton(DWORD id) const
{
    return id < m_numButtons.load() && id < m_buttons.size() ? m_buttons[id].get() : nullptr;
}

DWORD VPhone::GetLampMode(DWORD id, DWORD lamp) const
{
    const VPhoneButton* b = GetButton(id);
    return b ? b->GetLampMode(lamp) : 0;
}

DWORD VPhone::GetPrevLampMode(DWORD id, DWORD lamp) const
{
    const VPhoneButton* b = GetButton(id);
    return b ? b->GetPrevLampMode(lamp) : 0;
}

DWORD VPhone::GetLampValue(DWORD id, DWORD lamp) const
{
    const VPhoneButton* b = GetButton(id);
    return b ? b->GetLampValue(lamp) : 0;
}

DWORD VPhone::GetPrevLampValue(DWORD id, DWORD lamp) const
{
    const VPhoneButton* b = GetButton(id);
    return b ? b->GetPrevLampValue(lamp) : 0;
}

DWORD VPhone::GetButtonState(DWORD id) const
{
    const VPhoneButton* b = GetButton(id);
    return b ? b->GetButtonState() : 0;
}

void VPhone::SetLampMode(DWORD id, DWORD mode, DWORD lamp)
{
    if (VPhoneButton* b = GetButton(id))
        b->SetLampMode(mode, lamp);
}

void VPhone::SetLampValue(DWORD id, DWORD value, DWORD lamp)
{
    if (VPhoneButton* b = GetButton(id))
        b->SetLampValue(value, lamp);
}

void VPhone::SetButtonState(DWORD id, DWORD state)
{
    if (VPhoneButton* b = GetButton(id))
        b->SetButtonState(state);
}

std::u16string VPhone::GetDisplay() const
{
    std::lock_guard lock(m_displayLock);
    return m_display;
}

void VPhone::SetDisplay(std::u16string text)
{
    std::lock_guard lock(m_displayLock);
    m_display = std::move(text);
}

} // namespace tsp::provider
