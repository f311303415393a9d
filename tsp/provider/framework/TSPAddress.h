#pragma once

// One TAPI address of a line: a directory number or call appearance group of the emulated set.
// Its lock guards the tables and counters; events are posted after it is released.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tapi/Tspi.h"

namespace tsp::provider {

class CTSPLineDevice;

class CTSPAddress {
public:
    CTSPAddress();
    virtual ~CTSPAddress() = default;

    // Owner and description; copies the line's per-terminal modes.
    int Init(CTSPLineDevice* line, std::u16string name);
    // Sized once: a second call or n = 0 changes nothing.
    int SetMaxCallCompletions(DWORD n);
    int SetMaxForwardEntries(DWORD n);

    // The slot index, or -1 when every slot is used.
    int TakeCompletionSlot(DWORD completionID);
    // An index not below the maximum does nothing.
    void FreeCompletionSlot(DWORD index);
    DWORD GetCompletionSlot(DWORD index) const;

    // 0 when the table is full, else 1 (and LINE_ADDRESSSTATE FORWARD).
    int AddForwardEntry(DWORD mode, std::u16string caller, std::u16string destination);
    void ClearForwardEntries();
    DWORD GetForwardMode(DWORD index) const;
    std::u16string GetForwardCaller(DWORD index) const;
    std::u16string GetForwardDestination(DWORD index) const;
    DWORD GetNumForwardEntries() const;

    void SetNumInUse(DWORD n);
    DWORD GetNumInUse() const;
    void SetAddressFeatures(DWORD bits, bool on);
    DWORD GetAddressFeatures() const;
    void SetNumRingsNoAnswer(DWORD rings);
    DWORD GetNumRingsNoAnswer() const;
    DWORD GetNumCompletionsInUse() const;
    void SetTerminalModes(DWORD terminal, DWORD modes);
    DWORD GetTerminalModes(DWORD terminal) const;
    std::vector<DWORD> GetTerminalModesArray() const;

    void SetAddressID(DWORD id) { m_addressID = id; }
    DWORD GetAddressID() const { return m_addressID; }
    const std::u16string& GetDescription() const { return m_description; }
    LINEADDRESSCAPS& GetAddressCaps() { return m_caps; }
    const LINEADDRESSCAPS& GetAddressCaps() const { return m_caps; }
    CTSPLineDevice* GetLineDevice() const { return m_line; }

    void SetCapsBlock(const void* data, size_t size);
    void SetStatusBlock(const void* data, size_t size);
    std::vector<uint8_t> GetCapsBlock() const;
    std::vector<uint8_t> GetStatusBlock() const;

    // The builders of lineGetAddressCaps / lineGetAddressStatus (the line checks the ID).
    LONG FillAddressCaps(LPLINEADDRESSCAPS caps) const;
    LONG FillAddressStatus(LPLINEADDRESSSTATUS status) const;

private:
    void PostAddressState(DWORD state) const;

    struct ForwardEntry {
        DWORD mode = 0;
        std::u16string caller;
        std::u16string destination;
    };

    DWORD m_addressID = 0;
    DWORD m_numInUse = 0;
    std::vector<ForwardEntry> m_forward;
    DWORD m_forwardInUse = 0;
    DWORD m_ringsNoAnswer = 0;
    DWORD m_completionsInUse = 0;
    std::vector<DWORD> m_completions;
    CTSPLineDevice* m_line = nullptr;
    std::u16string m_description;
    LINEADDRESSCAPS m_caps{};
    std::vector<DWORD> m_terminalModes;
    std::vector<uint8_t> m_capsBlock;
    std::vector<uint8_t> m_statusBlock;
    mutable std::mutex m_lock;
};

// The provider's address: presets its LINEADDRESSCAPS.
class CAddress : public CTSPAddress {
public:
    CAddress();
};

} // namespace tsp::provider
