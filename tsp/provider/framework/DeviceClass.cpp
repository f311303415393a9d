/*
 * Stores named device class data and packs it into the variable-length records TAPI callers
 * supply. The list swaps in a whole new entry rather than editing the old one, so an entry already
 * handed out keeps its contents. A running character total, kept under the same lock as the list,
 * gives the size of the names block without walking the entries.
 */
#include "tsp/provider/framework/DeviceClass.h"

#include <cstring>

#include "tsp/provider/framework/VarStruct.h"

namespace tsp::provider {

CDeviceClassEntry::CDeviceClassEntry(std::u16string name, DWORD format, const void* data, size_t size,
                                     intptr_t handle)
{
    Set(std::move(name), format, data, size, handle);
}

bool CDeviceClassEntry::Set(std::u16string name, DWORD format, const void* data, size_t size, intptr_t handle)
{
    m_name = std::move(name);
    m_format = format;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data or a zero size leaves an entry with a name and no bytes.
    if (bytes && size)
        m_data.assign(bytes, bytes + size);
    else
        m_data.clear();
    m_handle = handle;
    return true;
}

LONG CDeviceClassEntry::FillVarString(LPVARSTRING varString, intptr_t targetProcess) const
{
    VarStruct<VARSTRING> out(varString);
    if (!out.fits())
        return LINEERR_STRUCTURETOOSMALL;
    VARSTRING& fixed = out.fixed();
    fixed.dwStringFormat = m_format;
    fixed.dwStringSize = 0;
    fixed.dwStringOffset = 0;

    // Handle word and data are joined into one item so that a single size and offset cover both: 8
    // data bytes behind a handle word give an item of 12.
    std::vector<uint8_t> item;
    if (m_handle != kNoDeviceClassHandle) {
        if (targetProcess == -1)
            return LINEERR_OPERATIONFAILED;
        // The handle word comes first; nothing is duplicated here (see the header).
        item.resize(4, 0);
    }
    item.insert(item.end(), m_data.begin(), m_data.end());
    DWORD size = 0, offset = 0;
    out.add(item, size, offset);
    fixed.dwStringSize = size;
    fixed.dwStringOffset = offset;
    return out.finish();
}

bool CDeviceClassList::Add(std::u16string_view name, DWORD format, const void* data, size_t size, intptr_t handle)
{
    auto entry = std::make_shared<CDeviceClassEntry>(std::u16string(name), format, data, size, handle);
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->GetName() == name) {
            // Each name counts with its terminator, so a replacement subtracts here what is added
            // again below and the total stays the same.
            m_chars -= (*it)->GetName().size() + 1;
            m_entries.erase(it);
            break;
        }
    }
    m_entries.push_front(std::move(entry));
    m_chars += name.size() + 1;
    return true;
}

bool CDeviceClassList::AddString(std::u16string_view name, std::u16string_view text)
{
    std::u16string copy(text);
    // The view need not be terminated but the copy is, so the terminator can be read along with
    // the text: "100" is stored as 8 bytes.
    return Add(name, STRINGFORMAT_UNICODE, copy.c_str(), (copy.size() + 1) * sizeof(char16_t));
}

bool CDeviceClassList::AddDword(std::u16string_view name, uint32_t value)
{
    // Shifting fixes the byte order whatever the host's: 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Add(name, STRINGFORMAT_BINARY, bytes, sizeof bytes);
}

void CDeviceClassList::Remove(std::u16string_view name)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->GetName() == name) {
            m_chars -= (*it)->GetName().size() + 1;
            m_entries.erase(it);
            return;
        }
    }
}

std::shared_ptr<const CDeviceClassEntry> CDeviceClassList::Find(std::u16string_view name) const
{
    std::lock_guard lock(m_lock);
    for (const auto& entry : m_entries) {
        if (entry->GetName() == name)
            return entry;
    }
    return nullptr;
}

// Walks from the head, so index 0 is the class added last, and an Add or Remove between calls can
// shift the positions.
std::shared_ptr<const CDeviceClassEntry> CDeviceClassList::GetAt(size_t index) const
{
    std::lock_guard lock(m_lock);
    if (index >= m_entries.size())
        return nullptr;
    auto it = m_entries.begin();
    std::advance(it, index);
    return *it;
}

size_t CDeviceClassList::GetCount() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

size_t CDeviceClassList::GetNamesSize() const
{
    std::lock_guard lock(m_lock);
    return m_entries.empty() ? 0 : m_chars + 1;
}

size_t CDeviceClassList::GetNames(void* buffer, size_t size) const
{
    std::lock_guard lock(m_lock);
    // Names of 3 and 5 characters make m_chars 10, so 22 bytes are needed. An empty list still
    // needs 2 bytes here, although GetNamesSize returns 0 for it.
    const size_t needed = 2 * m_chars + 2;
    if (!buffer || size < needed)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t at = 0;
    for (const auto& entry : m_entries) {
        const std::u16string& name = entry->GetName();
        std::memcpy(out + at, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        at += (name.size() + 1) * sizeof(char16_t);
    }
    out[at] = 0;
    out[at + 1] = 0;
    return needed;
}

std::vector<uint8_t> CDeviceClassList::NamesBlock() const
{
    std::vector<uint8_t> block;
    const size_t chars = GetNamesSize();
    if (chars == 0)
        return block;
    block.resize(chars * 2);
    // The lock is released between the two calls. If names added meanwhile make the block too
    // small, GetNames writes nothing and the result is empty.
    if (GetNames(block.data(), block.size()) == 0)
        block.clear();
    return block;
}

} // namespace tsp::provider
