// Any answer to the request for the provider's ID and any device ID: the line dialog either
// shows the sheet of the provider's own line (its index below the provider's line count) or
// refuses; it never opens a sheet for another key.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tapi/Constants.h"
#include "tsp/ui/QLTSPUI.h"
#include "fuzz/tspui_support.h"

using namespace tsp::ui;

namespace {

std::vector<uint8_t> g_answer;
LONG g_result = 0;

LONG relay(DWORD_PTR, DWORD, LPVOID block, DWORD size)
{
    std::memcpy(block, g_answer.data(), std::min<size_t>(size, g_answer.size()));
    return g_result;
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tspui_fuzz::FuzzShell shell;
    static const bool ready = [] {
        tspui_fuzz::makeRoots();
        Library::instance().setShell(&shell);
        Library::instance().resetForTest(NativeApi{});
        // A kind known, so that a line without a record gets the defaults and its sheet.
        Library::instance().takeVersionWord(1);
        return true;
    }();
    (void)ready;
    if (size < 8)
        return 0;
    DWORD device = 0;
    std::memcpy(&device, data, 4);
    g_result = (data[4] & 1) ? static_cast<LONG>(0x80000024) : 0;
    g_answer.assign(308, 0);
    std::memcpy(g_answer.data(), data + 5, std::min<size_t>(size - 5, 308));
    const uint32_t base = wordAt(g_answer, 12), lines = wordAt(g_answer, 92);
    std::string caption;
    shell.onSheet = [&](SheetSpec& sheet, platform::ui::SheetRules& rules, auto&) {
        caption = sheet.caption;
        return rules.cancel();
    };
    const LONG result = TUISPI_lineConfigDialog(relay, device, nullptr, u"tapi/line");
    const bool own = g_result == 0 && device >= base && device - base < lines;
    if (!caption.empty()) {
        if (!own || caption != "Port " + std::to_string(static_cast<int32_t>(device - base)) + " KWX Configuration") {
            std::fprintf(stderr, "a sheet for a line that is not the provider's: %s\n", caption.c_str());
            abort();
        }
    }
    if (!own && result == 0)
        abort();
    if (own && caption.empty()) {
        std::fprintf(stderr, "no sheet for the provider's own line %u\n", device - base);
        abort();
    }
    return 0;
}
