#pragma once

// The ordinal of every export of the provider library, in the export table's order. The library
// exports exactly these names (QLTSP32.map); a host binds them by name.

#include <cstdint>
#include <span>

namespace tsp::provider {

struct ExportOrdinal {
    uint16_t ordinal;
    const char* name;
};

std::span<const ExportOrdinal> ExportOrdinals();

} // namespace tsp::provider
