#pragma once

// The vocabulary of results and events that the product log, the samples and the tools print:
// the mnemonic and text of every result code, the name of every event code and of every raw-mode
// event code. The tables are constant; a code they lack gets the fallback text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace api {

struct ResultText {
    uint16_t code;
    const char* mnemonic;
    const char* text;
};

struct EventName {
    uint16_t code;
    const char* name;
};

std::span<const ResultText> resultTexts();
std::span<const EventName> eventNames();
std::span<const EventName> rawEventNames();

const ResultText* findResult(uint16_t code);
const char* findEventName(uint16_t code);
const char* findRawEventName(uint16_t code);

// "0x%lx is an unexpected Quillan-PC return code" / "... event code".
std::string unknownResultText(uint16_t code);
std::string unknownEventText(uint16_t code);

// The mnemonic for the product log: the table's, or the fallback text.
std::string mnemonicFor(uint16_t code);

} // namespace api
