#pragma once

// EditCfgWithUI's work: the record into the working configuration, the sheet over it, the
// edited record back. And the page table the sheet is built from, in page order: Station first
// and About last; the Board, Call, Tones and key-map pages join it between them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"

namespace tsp::ui {

struct SheetContext {
    uint32_t integration = 0;
    uint32_t line = 0;
    platform::ui::MessageService* messages = nullptr;
};

struct MadePage {
    std::unique_ptr<platform::ui::PageLogic> logic;
    const platform::ui::DialogTemplate* dialog = nullptr;
    std::string caption; // the template's caption when empty
};

struct PageEntry {
    int order = 0; // Station 10, Board 20, Call 30, Tones 40, key map 50, About 90
    // The page for this sheet, or none (a key-map page of another integration).
    std::function<std::optional<MadePage>(const SheetContext&)> make;
};

// The entries, sorted by order when the sheet is built.
std::vector<PageEntry>& pageTable();

// With the window gate open: the sheet over a copy of `record` (or the defaults), Apply
// writing to `keyPath` when it is not empty. The working configuration's record after OK,
// else null.
const uint8_t* editConfiguration(const uint8_t* record, const std::string& keyPath, uint32_t line);

// The caption of the data-exchange boxes.
inline constexpr const char* kBoxCaption = "KWX Configuration";

// "Some text." of a system message (its closing stop dropped), for a sentence of our own.
std::string messageClause(uint32_t error);

} // namespace tsp::ui
