/*
 * Flattens a display record into one run of bytes and computes that run's size. Both functions
 * clamp through the same two helpers, so size and copy agree for any arguments.
 */
#include "tsp/tsdi/Display.h"

#include <algorithm>

namespace tsp::tsdi {

namespace {

constexpr uint32_t kRecordRows = 4;

uint32_t usableRows(uint8_t rows) { return std::min<uint32_t>(rows, kRecordRows); }
// The argument is an index, hence the added one: last column 23 gives 24 columns, if a row holds
// that many.
uint32_t usableColumns(uint8_t lastColumn) { return std::min<uint32_t>(lastColumn + 1u, QL_DISPLAY_ROW_SIZE); }

} // namespace

uint32_t displayBytes(uint8_t rows, uint8_t lastColumn)
{
    return kDisplayHeader + usableRows(rows) * usableColumns(lastColumn) + 1;
}

// A short buffer is filled up to `len` before false comes back.
bool copyDisplay(const QL_DISPLAY_EX& record, uint8_t rows, uint8_t lastColumn, char* buffer, uint32_t len)
{
    uint32_t at = 0;
    auto put = [&](char byte) {
        if (at >= len)
            return false;
        buffer[at++] = byte;
        return true;
    };
    if (!put(0) || !put(0))
        return false;
    for (uint32_t row = 0; row < usableRows(rows); ++row)
        for (uint32_t column = 0; column < usableColumns(lastColumn); ++column)
            if (!put(record.row[row][column]))
                return false;
    return put(0);
}

} // namespace tsp::tsdi
