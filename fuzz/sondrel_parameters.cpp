// Typed parameter texts and the records the native API returns, through the exerciser's tests:
// the number rows, ql_set_parm's hexadecimal Value, and every test's result lines. The first
// byte picks the test and the mode, the next 64 bytes are the rows' texts (blank-separated), the
// rest the records the call writes. Every text a line prints must lie within its record: the
// sanitizers see any read past one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "samples/sondrel/ApiTests.h"
#include "samples/sondrel/Parameters.h"
#include "tests/support/fakeapi/FakeApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto tests = sondrel::apiTests();
    const sondrel::ApiTest& test = tests[data[0] % tests.size()];
    const auto mode = (data[0] & 0x80) ? sondrel::Mode::Macro : sondrel::Mode::Interactive;
    const size_t textSize = std::min<size_t>(size - 1, 64);
    const std::string texts(reinterpret_cast<const char*>(data + 1), textSize);
    const fakeapi::Bytes record(data + 1 + textSize, data + size);

    sondrel::Defaults defaults;
    sondrel::ParamTable table = test.table(defaults);
    sondrel::ParameterEditor editor(table);
    size_t start = 0;
    for (size_t row = 0; row < table.size() && start <= texts.size(); ++row) {
        const size_t end = std::min(texts.find(' ', start), texts.size());
        const std::string typed = texts.substr(start, end - start);
        editor.selectionChanged(static_cast<int>(row), typed);
        (void)sondrel::readNumberText(typed);
        (void)sondrel::readHexText(typed);
        start = end + 1;
    }
    editor.accept(texts.substr(std::min(start, texts.size())));
    for (const auto& row : table)
        if (row.kind == sondrel::ParamKind::Text && row.text && row.text->size() > sondrel::kEditLimit &&
            row.text != defaults.dialString())
            std::abort();

    fakeapi::Script script;
    // Every output parameter gets the same bytes; each is written up to its own size.
    script.setDefault(test.name, fakeapi::Answer{QL_OK, {record, record, record}});
    script.setDefault("ql_get_event", fakeapi::Answer{QL_OK, {record, record}});
    const sondrel::Outcome outcome = test.run(test.arguments(table), mode);
    for (const auto& line : outcome.lines())
        if (line.size() > 4096)
            std::abort();
    return 0;
}
