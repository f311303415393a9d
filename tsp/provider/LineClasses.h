#pragma once

// The PBX classes of the provider's lines: one entry per integration short name that hsk reports
// for a channel, compared exactly (case-sensitive) in table order. The first entry whose name
// matches decides the channel's line class; a name that no entry has, or an entry without a
// factory, makes no line for that channel (the channel still counts toward the provider's lines).
//
// The product's table is LineClasses.cpp; the test variant of the provider links its own table
// in its place (tests/support/tsp/GenericLineClasses.cpp). Exactly one of them is in a library.
//
// A factory builds the line of one board channel with its name and its virtual phone, both
// handed over: the new line owns the phone, and the caller takes the line (the provider's line
// list owns its devices).

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tsp::provider {

class CHardwareInstance;
class CLineDevice;
class VPhone;

using LineClassFactory = std::unique_ptr<CLineDevice> (*)(CHardwareInstance* channel, std::u16string lineName,
                                                          std::unique_ptr<VPhone> phone);

struct LineClassEntry {
    const char16_t* integration; // the integration short name of the channel record
    const char* className;       // the PBX class the name selects
    LineClassFactory factory;    // null while that class is not part of the provider
};

// The table of this library, in the order names are compared.
std::span<const LineClassEntry> LineClassTable();

// The first entry of the table with exactly this name, or null.
inline const LineClassEntry* FindLineClass(std::u16string_view integration)
{
    for (const LineClassEntry& entry : LineClassTable()) {
        if (entry.integration && integration == entry.integration)
            return &entry;
    }
    return nullptr;
}

} // namespace tsp::provider
