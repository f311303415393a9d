// Any bytes as the records and values the native API hands back to the menu program's wrappers:
// every wrapper's block is formed from them, every value line within its record (the sanitizers
// see any read past one). The first byte picks the call, the rest are its outputs, split evenly
// over up to four output parameters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "samples/tablon/CallWrappers.h"
#include "tests/support/fakeapi/FakeApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bound = [] {
        ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1);
        return true;
    }();
    (void)bound;
    if (size < 1)
        return 0;
    const size_t calls = tablon::kBoardCalls.size() + tablon::kChannelCalls.size();
    const size_t pick = data[0] % calls;
    const bool board = pick < tablon::kBoardCalls.size();
    const std::string api(board ? tablon::kBoardCalls[pick] : tablon::kChannelCalls[pick - tablon::kBoardCalls.size()]);

    fakeapi::Script script;
    fakeapi::Answer answer;
    answer.result = static_cast<QL_RETURN_STATUS_T>(size % 2 ? QL_OK : QL_FAIL);
    const size_t rest = size - 1;
    const size_t part = (rest + 3) / 4;
    for (size_t at = 1; at < size; at += part)
        answer.outputs.emplace_back(data + at, data + std::min(size, at + part));
    // ql_get_event's series ends at the first answer other than QL_OK.
    script.push(api == "ql_get_ctinfo" ? "ql_getctinfo" : api, answer);
    script.setDefault("ql_get_event", QL_QUEUE_EMPTY);

    tablon::MemoryValues values;
    tablon::NativeBinding binding([](const std::string&) { std::abort(); });
    size_t lines = 0;
    tablon::CallWrappers wrappers(binding, values,
                                  [&](int16_t, int16_t, const std::string& text) { lines += text.size() + 1; },
                                  [] { return std::optional<int>(40); });
    if (board)
        wrappers.runBoard(api);
    else
        wrappers.runChannel(api, 7);
    if (lines == 0)
        std::abort();
    return 0;
}
