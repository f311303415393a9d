/*
 * Turns registry values and keys into the text that the query and export commands print. valueLine
 * joins a value's name to the form shownValue picks, and shownValue uses a type's short form only
 * when the stored bytes could be rebuilt from it. Data that fails this test falls through to hex
 * with the type number. exportTree puts these lines under a key's heading, then calls itself for
 * each subkey, and hands the first error up in place of the text.
 */
#include "platform/registry/qlpcreg/ExportText.h"

#include <fmt/format.h>

namespace platform::registry::qlpcreg {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr size_t kDwordSize = 4;
constexpr int kBitsPerByte = 8;

// Keeps a value on one line: quotes and backslashes get a backslash, control bytes become \x and
// two hex digits, so a newline is \x0a. Bytes from 0x80 up pass unchanged, which leaves UTF-8
// readable.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < kFirstPrintable || byte == kDelete) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string hexBytes(const std::vector<uint8_t>& data)
{
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        out += fmt::format("{:02x}", data[i]);
    }
    return out;
}

// A text the short form shows exactly: one terminating zero and no other.
bool isPlainText(const std::vector<uint8_t>& data)
{
    // The empty test comes first because back() on an empty vector is undefined.
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0)
            return false;
    }
    return true;
}

// A multi-text the short form shows exactly: non-empty texts, each with its zero, then one zero.
bool isPlainMulti(const std::vector<uint8_t>& data)
{
    if (data.empty() || data.back() != 0)
        return false;
    // A lone zero is the list without texts, shown as multi_sz: with nothing after it.
    if (data.size() == 1)
        return true;
    if (data[0] == 0)
        return false;
    // Stops before the last byte, since the closing zero may follow a text's zero; two zeros
    // earlier would be an empty text.
    for (size_t i = 1; i + 1 < data.size(); ++i) {
        if (data[i] == 0 && data[i - 1] == 0)
            return false;
    }
    return data[data.size() - 2] == 0;
}

std::string shownValue(const ValueEntry& value)
{
    const std::vector<uint8_t>& data = value.data;
    switch (value.type) {
    case ValueType::Sz:
        if (isPlainText(data))
            return quoted(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
        break;
    case ValueType::ExpandSz:
        if (isPlainText(data))
            return "expand_sz:" + quoted(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
        break;
    case ValueType::Dword:
        if (data.size() == kDwordSize) {
            uint32_t number = 0;
            // The first byte is the lowest, so 01 00 00 80 gives 80000001.
            for (size_t i = 0; i < kDwordSize; ++i)
                number |= static_cast<uint32_t>(data[i]) << (kBitsPerByte * i);
            return fmt::format("dword:{:08x}", number);
        }
        break;
    case ValueType::Binary:
        return "hex:" + hexBytes(data);
    case ValueType::MultiSz:
        if (isPlainMulti(data)) {
            std::string out = "multi_sz:";
            size_t start = 0;
            bool first = true;
            // Leaves out the closing zero, so each zero met here ends one text: a 0 b 0 0 gives
            // "a","b".
            for (size_t i = 0; i + 1 < data.size(); ++i) {
                if (data[i] != 0)
                    continue;
                if (!first)
                    out += ',';
                out += quoted(std::string_view(reinterpret_cast<const char*>(data.data()) + start, i - start));
                first = false;
                start = i + 1;
            }
            return out;
        }
        break;
    case ValueType::None:
        break;
    }
    // Types without a name in the enum arrive here too, with their number in decimal, as in
    // hex(11):02.
    return fmt::format("hex({}):", static_cast<uint32_t>(value.type)) + hexBytes(data);
}

} // namespace

std::string valueLine(const ValueEntry& value)
{
    const std::string name = value.name.empty() ? std::string("@") : quoted(value.name);
    return name + "=" + shownValue(value);
}

std::string keyLine(Hive hive, std::string_view path)
{
    std::string line = "[" + std::string(hiveName(hive));
    if (!path.empty())
        line += "\\" + std::string(path);
    return line + "]";
}

base::Result<std::string> exportTree(const Key& key, Hive hive, std::string_view path)
{
    std::string out = keyLine(hive, path) + "\n";
    auto values = key.values();
    if (!values)
        return base::fail(values.error());
    for (const ValueEntry& value : *values)
        out += valueLine(value) + "\n";
    auto names = key.subKeyNames();
    if (!names)
        return base::fail(names.error());
    for (const std::string& name : *names) {
        auto sub = key.openSubKey(name);
        if (!sub)
            return base::fail(sub.error());
        // Only the heading needs the full path; the subkey itself is opened through its parent's
        // handle.
        const std::string subPath = path.empty() ? name : std::string(path) + "\\" + name;
        auto text = exportTree(*sub, hive, subPath);
        if (!text)
            return text;
        out += "\n" + *text;
    }
    return out;
}

} // namespace platform::registry::qlpcreg
