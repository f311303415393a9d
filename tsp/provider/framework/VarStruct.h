#pragma once

// Filling a variable-size TAPI record (LINEDEVCAPS, VARSTRING, ...) in the caller's buffer.
//
// The buffer holds dwTotalSize bytes as the caller says (the host hands a buffer of that size).
// The fixed part is built in a local copy and written last; each variable item is appended at
// the current end when it fits into dwTotalSize, its Size and Offset set; an item that does not
// fit gets Size and Offset 0 and nothing is copied. dwNeededSize counts every item, dwUsedSize
// only what was copied. Nothing is ever written past dwTotalSize; a dwTotalSize below the fixed
// part answers LINEERR_STRUCTURETOOSMALL and writes nothing.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/tapi/Constants.h"
#include "platform/tapi/Types.h"

namespace tsp::provider {

template<typename T>
class VarStruct {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // `buffer` may be null (then it is treated as too small).
    explicit VarStruct(void* buffer) : m_buffer(static_cast<uint8_t*>(buffer))
    {
        if (m_buffer)
            std::memcpy(&m_total, m_buffer, sizeof(DWORD));
        m_fixed.dwTotalSize = m_total;
        m_fixed.dwNeededSize = sizeof(T);
        m_fixed.dwUsedSize = sizeof(T);
    }

    // LINEERR_STRUCTURETOOSMALL when the fixed part does not fit, else 0.
    LONG check() const { return fits() ? 0 : LINEERR_STRUCTURETOOSMALL; }
    bool fits() const { return m_buffer && m_total >= sizeof(T); }

    T& fixed() { return m_fixed; }
    DWORD totalSize() const { return m_total; }

    // Appends one item; sets size/offset in the fixed part. Returns whether it was copied.
    bool add(const void* data, size_t length, DWORD& size, DWORD& offset)
    {
        size = 0;
        offset = 0;
        if (length == 0)
            return true;
        const uint64_t needed = uint64_t{m_fixed.dwNeededSize} + length;
        m_fixed.dwNeededSize = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(needed);
        if (!fits() || uint64_t{m_fixed.dwUsedSize} + length > m_total)
            return false;
        std::memcpy(m_buffer + m_fixed.dwUsedSize, data, length);
        offset = m_fixed.dwUsedSize;
        size = static_cast<DWORD>(length);
        m_fixed.dwUsedSize += static_cast<DWORD>(length);
        return true;
    }
    bool add(std::span<const uint8_t> bytes, DWORD& size, DWORD& offset)
    {
        return add(bytes.data(), bytes.size(), size, offset);
    }
    // A wide text with its terminator; an empty text is no item.
    bool addText(std::u16string_view text, DWORD& size, DWORD& offset)
    {
        if (text.empty()) {
            size = offset = 0;
            return true;
        }
        std::u16string copy(text);
        return add(copy.c_str(), (copy.size() + 1) * sizeof(char16_t), size, offset);
    }
    // An 8-bit text with its terminator; an empty text is no item.
    bool addNarrow(std::string_view text, DWORD& size, DWORD& offset)
    {
        if (text.empty()) {
            size = offset = 0;
            return true;
        }
        std::string copy(text);
        return add(copy.c_str(), copy.size() + 1, size, offset);
    }

    // Writes the fixed part (dwTotalSize as given). Answers check().
    LONG finish()
    {
        if (!fits())
            return LINEERR_STRUCTURETOOSMALL;
        m_fixed.dwTotalSize = m_total;
        std::memcpy(m_buffer, &m_fixed, sizeof(T));
        return 0;
    }

private:
    uint8_t* m_buffer;
    DWORD m_total = 0;
    T m_fixed{};
};

} // namespace tsp::provider
