#pragma once

// The generic dialog data block this library sends to its provider through TAPI's UI callback:
// 308 bytes, cleared before every request, so that an answer field the provider did not write
// reads 0 instead of what an earlier request left there.

#include <array>
#include <cstdint>

#include "platform/tapi/Tuispi.h"
#include "tsp/common/DialogData.h"

namespace tsp::ui {

class RequestBlock {
public:
    RequestBlock() { clear(); }
    void clear() { m_bytes.fill(0); }

    uint32_t word(size_t offset) const;
    void setWord(size_t offset, uint32_t value);
    uint8_t* data() { return m_bytes.data(); }
    const std::array<uint8_t, provider::dialogdata::kSize>& bytes() const { return m_bytes; }

    // Sends request `code` for the object: 0 without a callback (nothing sent), else the
    // callback's result. The block is cleared first; owner window 0.
    LONG send(TUISPIDLLCALLBACK callback, uint32_t code, DWORD_PTR object, DWORD objectType);

private:
    std::array<uint8_t, provider::dialogdata::kSize> m_bytes{};
};

} // namespace tsp::ui
