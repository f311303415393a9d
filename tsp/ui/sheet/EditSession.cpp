#include "tsp/ui/sheet/EditSession.h"

#include <algorithm>
#include <mutex>

#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/config/Registry.h"
#include "tsp/ui/pages/BoardCall.h"
#include "tsp/ui/pages/KeyMap.h"
#include "tsp/ui/pages/Tones.h"
#include "tsp/ui/sheet/Pages.h"
#include "tsp/ui/sheet/RecordBytes.h"
#include "tsp/ui/sheet/Shell.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui {

using namespace provider::devconfig;
using platform::base::formatText;
using platform::ui::Buttons;
using platform::ui::Icon;

std::vector<PageEntry>& pageTable()
{
    static std::vector<PageEntry> table{
        {10,
         [](const SheetContext& context) -> std::optional<MadePage> {
             return MadePage{std::make_unique<CPBXPage>(*context.messages, context.integration), &dialog::station(), {}};
         }},
        {20,
         [](const SheetContext& context) -> std::optional<MadePage> {
             return MadePage{std::make_unique<CBoardPage>(*context.messages), &dialog::board(), {}};
         }},
        {30,
         [](const SheetContext& context) -> std::optional<MadePage> {
             return MadePage{std::make_unique<CCallPage>(*context.messages), &dialog::call(), {}};
         }},
        {40,
         [](const SheetContext& context) -> std::optional<MadePage> {
             return MadePage{std::make_unique<CTones>(*context.messages), &dialog::tones(), {}};
         }},
        // Only the integration's own key page is made.
        {50,
         [](const SheetContext& context) -> std::optional<MadePage> {
             std::unique_ptr<KeyMapPage> page = makeKeyMapPage(context.integration);
             if (!page)
                 return std::nullopt;
             const platform::ui::DialogTemplate* dialog = &page->layout().dialog;
             return MadePage{std::move(page), dialog, {}};
         }},
        {90,
         [](const SheetContext&) -> std::optional<MadePage> {
             return MadePage{std::make_unique<CAbout>(), &dialog::about(), {}};
         }},
    };
    return table;
}

std::string messageClause(uint32_t error)
{
    std::string text = platform::base::systemMessage(error);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

const uint8_t* editConfiguration(const uint8_t* record, const std::string& keyPath, uint32_t line)
{
    Library& library = Library::instance();
    Shell& shell = library.shell();
    platform::ui::MessageService& messages = shell.messages();
    const uint32_t integration = library.integration();
    const std::string corrupt = formatText(text::kMissingOrCorrupt, static_cast<int32_t>(line));
    {
        std::lock_guard guard(library.lock());
        provider::CDevConfig& config = library.config();
        bool held = false;
        if (record) {
            // The caller's record is only read: a copy of the length its size field gives (at
            // least the header); the layout checks below keep every entry inside the copy.
            const uint32_t size = record::word(std::span(record, kHeaderSize), kAllocatedSize);
            const size_t length = size > kHeaderSize ? size : kHeaderSize;
            std::vector<uint8_t> copy(record, record + length);
            library.takeVersionWord(record::word(copy, kVersion));
            held = config.SetBlock(std::move(copy)) != 0;
        } else {
            // Without a record the provider's kind decides, else the kind held.
            if (auto word = config::storedVersionWord(keyPath))
                library.takeVersionWord(*word);
            held = config.UseDefault(integration) != 0;
        }
        if (!held || !config.Verify()) {
            (void)config.SetBlock({});
            held = false;
        }
        if (!held) {
            messages.show(nullptr, corrupt, text::kReadingCaption, Icon::Error, Buttons::Ok);
            return nullptr;
        }
    }

    SheetContext context{integration, line, &messages};
    std::vector<PageEntry> entries = pageTable();
    std::stable_sort(entries.begin(), entries.end(), [](const PageEntry& a, const PageEntry& b) { return a.order < b.order; });
    std::vector<MadePage> pages;
    for (const PageEntry& entry : entries)
        if (auto page = entry.make(context))
            pages.push_back(std::move(*page));

    SheetSpec sheet;
    sheet.caption = formatText(text::kSheetCaption, static_cast<int32_t>(line), text::kProduct);
    sheet.icon = text::kSheetIcon;
    for (MadePage& page : pages)
        sheet.pages.push_back({page.dialog, page.logic.get(), page.caption});
    // One write per Apply, of the record as the pages left it.
    sheet.afterApply = [&]() {
        if (keyPath.empty())
            return true;
        platform::base::ErrorCode written;
        {
            std::lock_guard guard(library.lock());
            written = config::writeRecord(keyPath, config::storedPart(library.config().Block()));
        }
        if (written == platform::base::ErrorCode::Success)
            return true;
        messages.show(nullptr,
                      formatText(text::kNotWritten, static_cast<int32_t>(line),
                                 messageClause(static_cast<uint32_t>(written)).c_str()),
                      text::kWritingCaption, Icon::Error, Buttons::Ok);
        return false;
    };
    const int result = shell.runSheet(sheet);

    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    if (result == 1 && config.Verify()) {
        (void)config.Close(0);
        return config.Block().data();
    }
    (void)config.SetBlock({});
    return nullptr;
}

} // namespace tsp::ui
