#pragma once

// The device classes a line or phone device answers in lineGetID and phoneGetID: the class name
// and the data the answer carries.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"

namespace tsp::provider {

// No handle to hand to the caller.
inline constexpr intptr_t kNoDeviceClassHandle = -1;

class CDeviceClassEntry {
public:
    CDeviceClassEntry(std::u16string name, DWORD format, const void* data, size_t size, intptr_t handle);

    bool Set(std::u16string name, DWORD format, const void* data, size_t size, intptr_t handle);

    const std::u16string& GetName() const { return m_name; }
    DWORD GetStringFormat() const { return m_format; }
    const std::vector<uint8_t>& GetData() const { return m_data; }
    intptr_t GetHandle() const { return m_handle; }

    // Fills TAPI's VARSTRING (its dwTotalSize bytes): 0, LINEERR_STRUCTURETOOSMALL when not even
    // the header fits, or LINEERR_OPERATIONFAILED for a handle entry asked for no process. No
    // entry of this system carries a handle; one that does is answered with handle 0, since the
    // platform has no handle duplication into another process.
    LONG FillVarString(LPVARSTRING varString, intptr_t targetProcess) const;

private:
    std::u16string m_name;
    DWORD m_format = STRINGFORMAT_UNICODE;
    std::vector<uint8_t> m_data;
    intptr_t m_handle = kNoDeviceClassHandle;
};

class CDeviceClassList {
public:
    // Replaces an entry of the same name; the new entry goes to the head of the list.
    bool Add(std::u16string_view name, DWORD format, const void* data, size_t size,
             intptr_t handle = kNoDeviceClassHandle);
    // A text entry: Unicode, the text with its terminator.
    bool AddString(std::u16string_view name, std::u16string_view text);
    // An id or device-number entry: binary, 4 bytes little-endian.
    bool AddDword(std::u16string_view name, uint32_t value);
    void Remove(std::u16string_view name);

    // Exact, case-sensitive. The entry is shared so a caller may use it after releasing the lock.
    std::shared_ptr<const CDeviceClassEntry> Find(std::u16string_view name) const;
    std::shared_ptr<const CDeviceClassEntry> GetAt(size_t index) const;
    size_t GetCount() const;

    // Character total (each name with a terminator) + 1, or 0 when empty.
    size_t GetNamesSize() const;
    // Writes every name with its terminator and a closing terminator when `size` bytes hold them
    // all; returns the bytes written, else 0 and nothing is written.
    size_t GetNames(void* buffer, size_t size) const;
    // The same block as bytes (empty when the list is empty).
    std::vector<uint8_t> NamesBlock() const;

private:
    mutable std::mutex m_lock;
    std::list<std::shared_ptr<CDeviceClassEntry>> m_entries;
    size_t m_chars = 0;
};

} // namespace tsp::provider
