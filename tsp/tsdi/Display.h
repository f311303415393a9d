#pragma once

// The display text a TSDI_GetDisplay caller receives: two zero bytes, then every column (0 to the
// integration's last column) of every display row, row after row, then a zero.

#include <cstdint>

#include "api/qlpcapi.h"

namespace tsp::tsdi {

constexpr uint32_t kDisplayHeader = 2;

// False when `len` is too small for the whole text; nothing is ever written at or past `len`.
bool copyDisplay(const QL_DISPLAY_EX& record, uint8_t rows, uint8_t lastColumn, char* buffer, uint32_t len);

// The bytes copyDisplay needs.
uint32_t displayBytes(uint8_t rows, uint8_t lastColumn);

} // namespace tsp::tsdi
