/*
 * Holds the state of one line address and packs it into the capability and status records of TAPI.
 * Init ties the address to its line and copies the terminal modes; the completion and forwarding
 * tables are sized once, and their use counts then limit what can be taken or read. Setters that
 * announce a change release m_lock before posting through the line. The capability image is kept
 * ready in m_caps and copied out whole, while the status record is assembled from current values
 * on each request.
 */
#include "tsp/provider/framework/TSPAddress.h"

#include <cstring>

#include "tsp/provider/framework/TSPCall.h"
#include "tsp/provider/framework/TSPLineDevice.h"
#include "tsp/provider/framework/TSProvider.h"
#include "tsp/provider/framework/VarStruct.h"

namespace tsp::provider {

CTSPAddress::CTSPAddress() = default;

// The line is kept as a raw pointer, so it must stay valid while this address uses it. Without a
// line there are no terminals and no events are posted. The modes are copied once, so this table
// does not follow later changes on the line by itself.
int CTSPAddress::Init(CTSPLineDevice* line, std::u16string name)
{
    std::lock_guard lock(m_lock);
    m_line = line;
    m_description = std::move(name);
    const DWORD terminals = line ? line->GetNumTerminals() : 0;
    m_terminalModes.assign(terminals, 0);
    for (DWORD i = 0; i < terminals; ++i)
        m_terminalModes[i] = line->GetTerminalModes(i);
    return 1;
}

int CTSPAddress::SetMaxCallCompletions(DWORD n)
{
    std::lock_guard lock(m_lock);
    // The table is sized once: zero or a later call changes nothing and still returns 1, so slot
    // indexes already handed out stay valid.
    if (n == 0 || !m_completions.empty())
        return 1;
    m_completions.assign(n, 0);
    m_caps.dwMaxCallCompletions = n;
    return 1;
}

int CTSPAddress::SetMaxForwardEntries(DWORD n)
{
    std::lock_guard lock(m_lock);
    if (n == 0 || !m_forward.empty())
        return 1;
    m_forward.resize(n);
    m_caps.dwMaxForwardEntries = n;
    return 1;
}

// Hands out the lowest free slot and returns its index, or -1 when the table is full or was never
// sized. Zero marks a free slot, so completionID must be nonzero. With slots 7, 0, 9 the new ID
// goes into index 1.
int CTSPAddress::TakeCompletionSlot(DWORD completionID)
{
    std::lock_guard lock(m_lock);
    if (m_completionsInUse >= m_completions.size())
        return -1;
    for (size_t i = 0; i < m_completions.size(); ++i) {
        if (m_completions[i] == 0) {
            m_completions[i] = completionID;
            ++m_completionsInUse;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CTSPAddress::FreeCompletionSlot(DWORD index)
{
    std::lock_guard lock(m_lock);
    // Also catches the -1 of a failed TakeCompletionSlot, which becomes 0xFFFFFFFF as a DWORD.
    if (index >= m_completions.size())
        return;
    m_completions[index] = 0;
    if (m_completionsInUse > 0)
        --m_completionsInUse;
}

DWORD CTSPAddress::GetCompletionSlot(DWORD index) const
{
    std::lock_guard lock(m_lock);
    return index < m_completions.size() ? m_completions[index] : 0;
}

// Fills the next unused entry. A full or unsized table returns 0 and posts nothing. The inner
// block ends the lock before the event goes out, so the line is not called with m_lock held.
int CTSPAddress::AddForwardEntry(DWORD mode, std::u16string caller, std::u16string destination)
{
    {
        std::lock_guard lock(m_lock);
        if (m_forwardInUse >= m_forward.size())
            return 0;
        m_forward[m_forwardInUse++] = ForwardEntry{mode, std::move(caller), std::move(destination)};
    }
    PostAddressState(LINEADDRESSSTATE_FORWARD);
    return 1;
}

void CTSPAddress::ClearForwardEntries()
{
    {
        std::lock_guard lock(m_lock);
        // Only the count is reset. The old texts stay in the table until overwritten, hidden
        // because the getters and FillAddressStatus stop at m_forwardInUse.
        m_forwardInUse = 0;
    }
    PostAddressState(LINEADDRESSSTATE_FORWARD);
}

DWORD CTSPAddress::GetForwardMode(DWORD index) const
{
    std::lock_guard lock(m_lock);
    return index < m_forwardInUse ? m_forward[index].mode : 0;
}

std::u16string CTSPAddress::GetForwardCaller(DWORD index) const
{
    std::lock_guard lock(m_lock);
    return index < m_forwardInUse ? m_forward[index].caller : std::u16string();
}

std::u16string CTSPAddress::GetForwardDestination(DWORD index) const
{
    std::lock_guard lock(m_lock);
    return index < m_forwardInUse ? m_forward[index].destination : std::u16string();
}

DWORD CTSPAddress::GetNumForwardEntries() const
{
    std::lock_guard lock(m_lock);
    return m_forwardInUse;
}

void CTSPAddress::SetNumInUse(DWORD n)
{
    {
        std::lock_guard lock(m_lock);
        // Setting the same count again posts nothing, but going from 2 to 3 posts INUSEMANY once
        // more because the count did change.
        if (m_numInUse == n)
            return;
        m_numInUse = n;
    }
    PostAddressState(n == 0 ? LINEADDRESSSTATE_INUSEZERO : n == 1 ? LINEADDRESSSTATE_INUSEONE
                                                                  : LINEADDRESSSTATE_INUSEMANY);
}

DWORD CTSPAddress::GetNumInUse() const
{
    std::lock_guard lock(m_lock);
    return m_numInUse;
}

// The word lives in the caps image, so one change shows in both the caps and the status record. No
// event is posted.
void CTSPAddress::SetAddressFeatures(DWORD bits, bool on)
{
    std::lock_guard lock(m_lock);
    if (on)
        m_caps.dwAddressFeatures |= bits;
    else
        m_caps.dwAddressFeatures &= ~bits;
}

DWORD CTSPAddress::GetAddressFeatures() const
{
    std::lock_guard lock(m_lock);
    return m_caps.dwAddressFeatures;
}

void CTSPAddress::SetNumRingsNoAnswer(DWORD rings)
{
    std::lock_guard lock(m_lock);
    m_ringsNoAnswer = rings;
}

DWORD CTSPAddress::GetNumRingsNoAnswer() const
{
    std::lock_guard lock(m_lock);
    return m_ringsNoAnswer;
}

DWORD CTSPAddress::GetNumCompletionsInUse() const
{
    std::lock_guard lock(m_lock);
    return m_completionsInUse;
}

void CTSPAddress::SetTerminalModes(DWORD terminal, DWORD modes)
{
    {
        std::lock_guard lock(m_lock);
        if (terminal >= m_terminalModes.size())
            return;
        m_terminalModes[terminal] = modes;
    }
    PostAddressState(LINEADDRESSSTATE_TERMINALS);
}

DWORD CTSPAddress::GetTerminalModes(DWORD terminal) const
{
    std::lock_guard lock(m_lock);
    return terminal < m_terminalModes.size() ? m_terminalModes[terminal] : 0;
}

std::vector<DWORD> CTSPAddress::GetTerminalModesArray() const
{
    std::lock_guard lock(m_lock);
    return m_terminalModes;
}

void CTSPAddress::SetCapsBlock(const void* data, size_t size)
{
    std::lock_guard lock(m_lock);
    const auto* b = static_cast<const uint8_t*>(data);
    // A null pointer or zero size gives an empty range, which clears the block.
    m_capsBlock.assign(b, b && size ? b + size : b);
}

void CTSPAddress::SetStatusBlock(const void* data, size_t size)
{
    std::lock_guard lock(m_lock);
    const auto* b = static_cast<const uint8_t*>(data);
    m_statusBlock.assign(b, b && size ? b + size : b);
}

std::vector<uint8_t> CTSPAddress::GetCapsBlock() const
{
    std::lock_guard lock(m_lock);
    return m_capsBlock;
}

std::vector<uint8_t> CTSPAddress::GetStatusBlock() const
{
    std::lock_guard lock(m_lock);
    return m_statusBlock;
}

void CTSPAddress::PostAddressState(DWORD state) const
{
    if (m_line)
        m_line->PostLineEvent(nullptr, LINE_ADDRESSSTATE, m_addressID, state, 0);
}

LONG CTSPAddress::FillAddressCaps(LPLINEADDRESSCAPS caps) const
{
    VarStruct<LINEADDRESSCAPS> out(caps);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    std::lock_guard lock(m_lock);
    LINEADDRESSCAPS& f = out.fixed();
    // The caller's buffer size must survive the copy of the image, which overwrites the whole
    // fixed part.
    const DWORD total = f.dwTotalSize;
    // The image carries every plain word; the variable parts are the builder's.
    f = m_caps;
    f.dwTotalSize = total;
    // The sizes restart at the end of the fixed part, and this has to happen before the first item
    // is added behind it.
    f.dwNeededSize = f.dwUsedSize = sizeof(LINEADDRESSCAPS);
    f.dwAddressSize = f.dwAddressOffset = 0;
    f.dwDevSpecificSize = f.dwDevSpecificOffset = 0;
    f.dwCompletionMsgTextEntrySize = f.dwCompletionMsgTextSize = f.dwCompletionMsgTextOffset = 0;
    f.dwNumCallTreatments = f.dwCallTreatmentListSize = f.dwCallTreatmentListOffset = 0;
    f.dwDeviceClassesSize = f.dwDeviceClassesOffset = 0;
    f.dwMaxCallDataSize = 0;
    f.dwLineDeviceID = m_line ? m_line->GetLineDeviceID() : 0;
    out.addText(m_description, f.dwAddressSize, f.dwAddressOffset);
    out.add(m_capsBlock, f.dwDevSpecificSize, f.dwDevSpecificOffset);
    if (m_line)
        out.add(m_line->DeviceClasses().NamesBlock(), f.dwDeviceClassesSize, f.dwDeviceClassesOffset);
    return out.finish();
}

LONG CTSPAddress::FillAddressStatus(LPLINEADDRESSSTATUS status) const
{
    VarStruct<LINEADDRESSSTATUS> out(status);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    LINEADDRESSSTATUS& f = out.fixed();
    // These counts are read before m_lock is taken, so they and the fields below are not one
    // snapshot. Without a line they are not written here.
    if (m_line) {
        f.dwNumActiveCalls = m_line->GetNumActiveCallsOnAddress(m_addressID);
        f.dwNumOnHoldCalls = m_line->GetNumCallsOnAddressInState(m_addressID, LINECALLSTATE_ONHOLD);
        f.dwNumOnHoldPendCalls = m_line->GetNumCallsOnAddressInState(
            m_addressID, LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF);
    }
    std::lock_guard lock(m_lock);
    f.dwNumInUse = m_numInUse;
    f.dwAddressFeatures = m_caps.dwAddressFeatures;
    f.dwNumRingsNoAnswer = m_ringsNoAnswer;
    // The forward entries and their texts go as one item.
    if (m_forwardInUse) {
        // The item starts as the record array and the texts are appended later, so base already
        // allows for all records. Nothing may be added to out between reading dwUsedSize and
        // adding this item, or the text offsets would point to the wrong place.
        std::vector<uint8_t> item(m_forwardInUse * sizeof(LINEFORWARD));
        std::u16string texts;
        std::vector<LINEFORWARD> entries(m_forwardInUse);
        // Text offsets are from the record's start: the item goes at the current end.
        const DWORD base = f.dwUsedSize + static_cast<DWORD>(item.size());
        for (DWORD i = 0; i < m_forwardInUse; ++i) {
            LINEFORWARD& e = entries[i];
            e.dwForwardMode = m_forward[i].mode;
            // Offsets count bytes and sizes include the terminator. If the first entry has caller
            // "100" and destination "2000", the caller gets offset base and size 8, the
            // destination offset base + 8 and size 10. An empty text leaves both its fields zero.
            auto put = [&](const std::u16string& text, DWORD& size, DWORD& offset) {
                if (text.empty())
                    return;
                offset = base + static_cast<DWORD>(texts.size() * sizeof(char16_t));
                size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
                texts += text;
                texts.push_back(u'\0');
            };
            put(m_forward[i].caller, e.dwCallerAddressSize, e.dwCallerAddressOffset);
            e.dwDestCountryCode = 0;
            put(m_forward[i].destination, e.dwDestAddressSize, e.dwDestAddressOffset);
        }
        std::memcpy(item.data(), entries.data(), item.size());
        const auto* t = reinterpret_cast<const uint8_t*>(texts.data());
        item.insert(item.end(), t, t + texts.size() * sizeof(char16_t));
        // The entry count is announced only if the item went in, so a reader is not sent to
        // records that are absent.
        if (out.add(item, f.dwForwardSize, f.dwForwardOffset))
            f.dwForwardNumEntries = m_forwardInUse;
        else
            f.dwForwardNumEntries = 0;
    }
    out.add(m_terminalModes.data(), m_terminalModes.size() * sizeof(DWORD), f.dwTerminalModesSize,
            f.dwTerminalModesOffset);
    out.add(m_statusBlock, f.dwDevSpecificSize, f.dwDevSpecificOffset);
    return out.finish();
}

// Presets plain capability words. It leaves out the sizes and offsets, which FillAddressCaps
// rebuilds for each answer, and the completion, forwarding and feature words, which have their own
// setters.
CAddress::CAddress()
{
    LINEADDRESSCAPS& caps = GetAddressCaps();
    caps.dwAddressStates = 188;
    caps.dwCallInfoStates = 0x0A1F83FC;
    caps.dwCallerIDFlags = 0x28;
    caps.dwCalledIDFlags = 0x28;
    caps.dwConnectedIDFlags = 0x28;
    caps.dwRedirectionIDFlags = 0x28;
    caps.dwRedirectingIDFlags = 0x28;
    caps.dwCallStates = 0xFFFF;
    caps.dwDialToneModes = 15;
    caps.dwBusyModes = 4;
    caps.dwSpecialInfo = 23;
    caps.dwDisconnectModes = 0x1861;
    caps.dwRemoveFromConfCaps = 1;
    caps.dwTransferModes = 1;
    caps.dwConnectedModes = 3;
    caps.dwOfferingModes = 3;
    caps.dwAvailableMediaModes = 62;
}

} // namespace tsp::provider
