/*
 * Turns the arguments of a registry command-line tool into a Command holding a verb, a hive, a key
 * and, where the verb takes them, a value name, a type and the exact bytes to store. Parsing is
 * one pass from left to right: options, verb, key, then value, type and data, with an index moving
 * past each argument as it is used. The helpers turn text into hives, types and bytes; they
 * neither open nor change a store. The first problem ends the parse, leaving a message and no
 * command. The arguments are views that must outlive the call, while the Command keeps its own
 * copies.
 */
#include "platform/registry/qlpcreg/CommandLine.h"

#include <array>
#include <cctype>

#include "platform/registry/Path.h"

namespace platform::registry::qlpcreg {

using base::ErrorCode;
using base::fail;
using base::Result;

namespace {

constexpr int kBitsPerByte = 8;
constexpr int kDwordBytes = 4;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr uint64_t kDwordMax = 0xFFFFFFFFull;

// Names of different byte lengths are never equal here, so the folding is done only when the sizes
// match.
bool equalsFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && foldName(a) == foldName(b);
}

struct HiveName {
    std::string_view name;
    Hive hive;
};

// Both the long and the short spelling lead to the same hive. Hive::Protected has no name here, so
// it can be chosen only with --protected.
constexpr std::array<HiveName, 4> kHiveNames = {{
    {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
    {"HKLM", Hive::LocalMachine},
    {"HKEY_CURRENT_USER", Hive::CurrentUser},
    {"HKCU", Hive::CurrentUser},
}};

struct TypeName {
    std::string_view name;
    ValueType type;
};

// Each type is known by a short name and by its Win32 name, matched without regard to case.
// ValueType::None has no entry, so parseType never returns it.
constexpr std::array<TypeName, 10> kTypeNames = {{
    {"sz", ValueType::Sz},
    {"REG_SZ", ValueType::Sz},
    {"expand_sz", ValueType::ExpandSz},
    {"REG_EXPAND_SZ", ValueType::ExpandSz},
    {"binary", ValueType::Binary},
    {"REG_BINARY", ValueType::Binary},
    {"dword", ValueType::Dword},
    {"REG_DWORD", ValueType::Dword},
    {"multi_sz", ValueType::MultiSz},
    {"REG_MULTI_SZ", ValueType::MultiSz},
}};

// Gives 0 to 15, or -1 for any other character; callers test for a negative result before using
// it.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + kDecimalBase;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + kDecimalBase;
    return -1;
}

// Callers may pass a null message when they need only the error code.
void say(std::string* message, std::string text)
{
    if (message)
        *message = std::move(text);
}

// Accepts decimal or 0x hexadecimal, without sign or spaces, and gives four bytes, lowest first:
// "258" is 0x102 and becomes 02 01 00 00.
Result<std::vector<uint8_t>> parseDword(std::string_view text, std::string* message)
{
    int base = kDecimalBase;
    // A prefix counts only when something follows it. A bare "0x" stays decimal and is refused at
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = kHexBase;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        say(message, "a DWORD needs a number");
        return fail(ErrorCode::InvalidParameter);
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = base == kHexBase ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) {
            say(message, "a DWORD is a decimal or 0x hexadecimal number");
            return fail(ErrorCode::InvalidParameter);
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after every digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit sum can't wrap, however long the text is. 4294967295 passes; 4294967296
        // is refused at its last digit.
        if (value > kDwordMax) {
            say(message, "a DWORD must fit in 32 bits");
            return fail(ErrorCode::InvalidParameter);
        }
    }
    std::vector<uint8_t> bytes(kDwordBytes);
    for (int i = 0; i < kDwordBytes; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
    return bytes;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ':';
}

// Digits may run together or be separated between bytes: "01,02" "0aff" gives 01 02 0A FF. No
// arguments, or only separators, give an empty value.
Result<std::vector<uint8_t>> parseHex(const std::vector<std::string_view>& args, std::string* message)
{
    std::vector<uint8_t> bytes;
    for (std::string_view arg : args) {
        // The pending first digit of a pair, or -1 when there is none. It starts anew for each
        // argument, so a byte can't be split across two of them.
        int high = -1;
        for (char c : arg) {
            if (isSeparator(c)) {
                if (high >= 0) {
                    say(message, "hex bytes come in pairs of digits");
                    return fail(ErrorCode::InvalidParameter);
                }
                continue;
            }
            int digit = hexDigit(c);
            if (digit < 0) {
                say(message, "binary data is hex bytes");
                return fail(ErrorCode::InvalidParameter);
            }
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<uint8_t>(high * kHexBase + digit));
                high = -1;
            }
        }
        if (high >= 0) {
            say(message, "hex bytes come in pairs of digits");
            return fail(ErrorCode::InvalidParameter);
        }
        if (bytes.size() > kMaxValueSize) {
            say(message, "the value is too large");
            return fail(ErrorCode::InvalidParameter);
        }
    }
    return bytes;
}

// Builds a list of zero-terminated strings closed by one more zero. Arguments and the two typed
// characters \0 both separate strings: a\0b gives 61 00 62 00 00.
std::vector<uint8_t> parseMulti(const std::vector<std::string_view>& args)
{
    constexpr std::string_view kSeparator = "\\0";
    std::vector<uint8_t> bytes;
    for (std::string_view arg : args) {
        while (true) {
            size_t end = arg.find(kSeparator);
            std::string_view text = arg.substr(0, end);
            // Empty pieces are dropped, because an empty string inside the list would read as its
            // end. With no text at all, only the closing zero remains.
            if (!text.empty()) {
                bytes.insert(bytes.end(), text.begin(), text.end());
                bytes.push_back(0);
            }
            if (end == std::string_view::npos)
                break;
            arg.remove_prefix(end + kSeparator.size());
        }
    }
    bytes.push_back(0);
    return bytes;
}

// Takes the hive from the key's first name when it is one.
void splitHive(std::string_view path, Command& command, bool userOption, bool protectedOption, std::string& error)
{
    // Without a backslash, slash is npos and the whole path is the first name, so "HKLM" alone
    // selects the hive with an empty key. "HKCU\Software\X" gives CurrentUser and "Software\X".
    size_t slash = path.find('\\');
    std::string_view first = path.substr(0, slash);
    for (const HiveName& hive : kHiveNames) {
        if (!equalsFolded(first, hive.name))
            continue;
        // --user together with HKCU agrees and is accepted; a named hive never agrees with
        // --protected.
        if (userOption && hive.hive != Hive::CurrentUser)
            error = "--user conflicts with the key's hive";
        if (protectedOption)
            error = "--protected conflicts with the key's hive";
        command.hive = hive.hive;
        command.key = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
        return;
    }
    // No hive name was found, so the first name belongs to the key and the whole path is kept.
    // Without an option the hive is LocalMachine.
    command.hive = protectedOption ? Hive::Protected : userOption ? Hive::CurrentUser : Hive::LocalMachine;
    command.key = std::string(path);
}

} // namespace

std::optional<ValueType> parseType(std::string_view text)
{
    for (const TypeName& type : kTypeNames) {
        if (equalsFolded(text, type.name))
            return type.type;
    }
    return std::nullopt;
}

// The number of data arguments is checked here by type, since the verb table sets no upper bound
// for set.
Result<std::vector<uint8_t>> parseData(ValueType type, const std::vector<std::string_view>& args, std::string* message)
{
    switch (type) {
    case ValueType::Sz:
    case ValueType::ExpandSz: {
        if (args.size() != 1) {
            say(message, "a text value takes one data argument");
            return fail(ErrorCode::InvalidParameter);
        }
        std::vector<uint8_t> bytes(args[0].begin(), args[0].end());
        // The terminator is part of the stored bytes: "ab" becomes 61 62 00, and an empty argument
        // a single zero.
        bytes.push_back(0);
        return bytes;
    }
    case ValueType::Dword:
        if (args.size() != 1) {
            say(message, "a DWORD value takes one data argument");
            return fail(ErrorCode::InvalidParameter);
        }
        return parseDword(args[0], message);
    case ValueType::Binary:
        return parseHex(args, message);
    case ValueType::MultiSz:
        return parseMulti(args);
    case ValueType::None:
        break;
    }
    say(message, "unknown value type");
    return fail(ErrorCode::InvalidDataType);
}

ParseResult parseCommandLine(const std::vector<std::string_view>& args)
{
    ParseResult result;
    size_t next = 0;
    bool userOption = false;
    bool protectedOption = false;
    // Options are recognised only before the verb, so a later argument such as a value named
    // "--user" is taken literally.
    while (next < args.size() && args[next].starts_with("--")) {
        if (args[next] == "--user") {
            userOption = true;
        } else if (args[next] == "--protected") {
            protectedOption = true;
        } else if (args[next] == "--help") {
            // Returns at once, so nothing after --help is checked; an unknown option before it
            // still fails first.
            result.command = Command{};
            return result;
        } else {
            result.message = "unknown option " + std::string(args[next]);
            return result;
        }
        ++next;
    }
    if (userOption && protectedOption) {
        result.message = "--user conflicts with --protected";
        return result;
    }
    if (next >= args.size()) {
        result.message = "no command given";
        return result;
    }

    struct VerbName {
        std::string_view name;
        Verb verb;
        size_t minimum; // arguments after the verb
        size_t maximum;
    };
    constexpr size_t kUnbounded = SIZE_MAX;
    // The counts include the key. For set the minimum covers key, value name and type, which makes
    // the unchecked reads of args below valid; data may be absent, and parseData decides whether
    // the type allows that. Verbs, unlike hives and types, must match in case.
    static constexpr std::array<VerbName, 6> kVerbs = {{
        {"help", Verb::Help, 0, 0},
        {"query", Verb::Query, 1, 2},
        {"set", Verb::Set, 3, kUnbounded},
        {"delete", Verb::Delete, 1, 2},
        {"delete-tree", Verb::DeleteTree, 1, 1},
        {"export", Verb::Export, 1, 1},
    }};
    const std::string_view verbText = args[next++];
    const VerbName* verb = nullptr;
    for (const VerbName& candidate : kVerbs) {
        if (candidate.name == verbText)
            verb = &candidate;
    }
    if (!verb) {
        result.message = "unknown command " + std::string(verbText);
        return result;
    }
    const size_t count = args.size() - next;
    if (count < verb->minimum || count > verb->maximum) {
        result.message = "wrong number of arguments for " + std::string(verb->name);
        return result;
    }

    Command command;
    command.verb = verb->verb;
    if (command.verb == Verb::Help) {
        result.command = std::move(command);
        return result;
    }
    std::string error;
    splitHive(args[next++], command, userOption, protectedOption, error);
    if (!error.empty()) {
        result.message = error;
        return result;
    }
    // Only the success of the split matters here; the key stays in the command as text.
    if (!splitPath(command.key)) {
        result.message = "a key name is longer than the registry allows";
        return result;
    }
    // The value stays unset when the argument is absent, which differs from an empty name given as
    // "". The verb table keeps delete-tree and export from getting here with an argument left.
    if (next < args.size()) {
        command.value = std::string(args[next++]);
        if (command.value->size() > kMaxValueNameLength) {
            result.message = "the value name is longer than the registry allows";
            return result;
        }
    }
    if (command.verb == Verb::Set) {
        auto type = parseType(args[next++]);
        if (!type) {
            result.message = "unknown value type " + std::string(args[next - 1]);
            return result;
        }
        command.type = *type;
        auto data = parseData(*type, std::vector<std::string_view>(args.begin() + static_cast<ptrdiff_t>(next), args.end()),
                              &result.message);
        // parseData has already written the message.
        if (!data)
            return result;
        command.data = std::move(*data);
    }
    result.command = std::move(command);
    return result;
}

// Written by hand, not built from the tables above, so a new verb or type has to be added here
// too.
std::string usage()
{
    return "usage: qlpcreg [--user|--protected] query <key> [value]\n"
           "       qlpcreg [--user|--protected] set <key> <value> <sz|expand_sz|dword|binary|multi_sz> <data>...\n"
           "       qlpcreg [--user|--protected] delete <key> [value]\n"
           "       qlpcreg [--user|--protected] delete-tree <key>\n"
           "       qlpcreg [--user|--protected] export <key>\n";
}

} // namespace platform::registry::qlpcreg
