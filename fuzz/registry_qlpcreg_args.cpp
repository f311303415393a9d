// The qlpcreg command line and the data texts it parses: the input is split into arguments at
// zero bytes and line breaks.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/registry/qlpcreg/CommandLine.h"
#include "platform/registry/qlpcreg/ExportText.h"

using namespace platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0' || input[i] == '\n') {
            args.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    qlpcreg::ParseResult parsed = qlpcreg::parseCommandLine(args);
    if (parsed.command && parsed.command->verb == qlpcreg::Verb::Set) {
        // What set would store must print back as one line.
        ValueEntry entry{parsed.command->value.value_or(""), parsed.command->type, parsed.command->data};
        (void)qlpcreg::valueLine(entry);
    }
    // Every type over the same arguments, whatever the verb was.
    for (ValueType type : {ValueType::Sz, ValueType::ExpandSz, ValueType::Binary, ValueType::Dword,
                           ValueType::MultiSz}) {
        auto bytes = qlpcreg::parseData(type, args);
        if (bytes.ok())
            (void)qlpcreg::valueLine(ValueEntry{"v", type, *bytes});
    }
    return 0;
}
