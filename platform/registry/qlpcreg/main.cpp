// qlpcreg: reads and changes the registry from a shell, for administrators and tests.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"
#include "platform/registry/Key.h"
#include "platform/registry/Path.h"
#include "platform/registry/qlpcreg/CommandLine.h"
#include "platform/registry/qlpcreg/ExportText.h"

using platform::base::ErrorCode;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::ValueEntry;
using platform::registry::ValueType;
using namespace platform::registry::qlpcreg;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Returns the exit code as well as printing, so that a caller can report and leave in one
// statement. The message goes to stderr and never mixes with exported text.
int failed(ErrorCode code)
{
    std::fprintf(stderr, "qlpcreg: %s\n", platform::base::systemMessage(code).c_str());
    return kExitFailure;
}

void print(const std::string& text)
{
    // Written by length, so a percent sign in the data is not taken for a format.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int query(const Command& command)
{
    auto key = Key::open(command.hive, command.key, Access::Read);
    if (!key)
        return failed(key.error());
    // Tests whether a value name was given, not whether it is empty: "" asks for the key's default
    // value.
    if (command.value) {
        // Shown under the name it was created with, whatever case the command gave.
        auto values = key->values();
        if (!values)
            return failed(values.error());
        // Both names are folded before they are compared, so "pbx type" finds "PBX Type".
        const std::string wanted = platform::registry::foldName(*command.value);
        for (const ValueEntry& entry : *values) {
            if (platform::registry::foldName(entry.name) == wanted) {
                print(valueLine(entry) + "\n");
                return kExitSuccess;
            }
        }
        return failed(ErrorCode::FileNotFound);
    }
    std::string out = keyLine(command.hive, command.key) + "\n";
    auto values = key->values();
    if (!values)
        return failed(values.error());
    for (const ValueEntry& value : *values)
        out += valueLine(value) + "\n";
    auto names = key->subKeyNames();
    if (!names)
        return failed(names.error());
    // Lists the direct subkeys by heading only; their values are left to export.
    for (const std::string& name : *names)
        out += keyLine(command.hive, command.key.empty() ? name : command.key + "\\" + name) + "\n";
    // Printed once everything has been read, so a failure part way leaves stdout empty.
    print(out);
    return kExitSuccess;
}

int run(const Command& command)
{
    switch (command.verb) {
    case Verb::Help:
        print(usage());
        return kExitSuccess;
    case Verb::Query:
        return query(command);
    case Verb::Set: {
        // Creates the key if it is missing, unlike the other verbs, which only open one.
        auto key = Key::create(command.hive, command.key, Access::All);
        if (!key)
            return failed(key.error());
        // The value name is dereferenced unchecked: the parser has to supply one with every set
        // command.
        auto done = key->setValue(*command.value, command.type, command.data);
        return done ? kExitSuccess : failed(done.error());
    }
    case Verb::Delete: {
        if (command.value) {
            auto key = Key::open(command.hive, command.key, Access::All);
            if (!key)
                return failed(key.error());
            auto done = key->deleteValue(*command.value);
            return done ? kExitSuccess : failed(done.error());
        }
        // A key is deleted by its path from the hive's root, so no handle on the key itself is
        // needed.
        auto root = Key::open(command.hive, "", Access::All);
        if (!root)
            return failed(root.error());
        auto done = root->deleteSubKey(command.key);
        return done ? kExitSuccess : failed(done.error());
    }
    case Verb::DeleteTree: {
        // The command names the key it deletes: never the whole hive.
        if (command.key.empty())
            return failed(ErrorCode::AccessDenied);
        auto root = Key::open(command.hive, "", Access::All);
        if (!root)
            return failed(root.error());
        // With an empty path deleteTree empties the key it is called on, here the hive's root, so
        // the check above has to come first.
        auto done = root->deleteTree(command.key);
        return done ? kExitSuccess : failed(done.error());
    }
    case Verb::Export: {
        auto key = Key::open(command.hive, command.key, Access::Read);
        if (!key)
            return failed(key.error());
        auto text = exportTree(*key, command.hive, command.key);
        if (!text)
            return failed(text.error());
        print(*text);
        return kExitSuccess;
    }
    }
    // Reached only by a verb outside the enum, as every case returns.
    return kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Answered before parsing, and only when -h is the sole argument.
    if (args.size() == 1 && args[0] == "-h") {
        print(usage());
        return kExitSuccess;
    }
    ParseResult parsed = parseCommandLine(args);
    // A refused command line gets its reason and the usage on stderr, and the failure code.
    if (!parsed.command) {
        std::fprintf(stderr, "qlpcreg: %s\n%s", parsed.message.c_str(), usage().c_str());
        return kExitFailure;
    }
    return run(*parsed.command);
}
