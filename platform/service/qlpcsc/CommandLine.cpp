/*
 * Turns the words after the program name into a Command, or refuses them as a whole with
 * InvalidParameter. The first word selects the verb from a table, and the verb decides how many
 * words may follow. Create goes on to a loop that takes one image path and option-value pairs in
 * any order, with helpers for the list and number values. Nothing is carried out or looked up
 * here, so a well-formed line can still fail later.
 */
#include "platform/service/qlpcsc/CommandLine.h"

#include <cstdlib>
#include <map>

namespace platform::service::qlpcsc {

using base::ErrorCode;

namespace {

constexpr int kDecimal = 10;

// The table is built on the first call and shared afterwards. The lookup is exact, so "Start" is
// not a verb.
const std::map<std::string, Verb>& verbs()
{
    static const std::map<std::string, Verb> table{
        {"create", Verb::Create}, {"delete", Verb::Delete}, {"start", Verb::Start},
        {"stop", Verb::Stop},     {"query", Verb::Query},   {"list", Verb::List},
    };
    return table;
}

// Splits at commas and drops empty items: "qlpc,,eventlog" gives qlpc and eventlog, and an empty
// text gives an empty list.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t at = 0;
    // After a trailing comma, at equals the size. substr allows that position and returns an empty
    // item, which is dropped before the loop ends.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return items;
}

base::Result<StartType> parseStartType(const std::string& text)
{
    if (text.empty())
        return base::fail(ErrorCode::InvalidParameter);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, kDecimal);
    // The whole text must be a number: "2x" stops at the x and is refused. The sign is checked
    // apart because strtoul accepts a minus and wraps the value round. A number too large for the
    // type comes back as ULONG_MAX and fails the range check.
    if (*end != '\0' || text.front() == '-' || value > kLastStartType)
        return base::fail(ErrorCode::InvalidParameter);
    return static_cast<StartType>(value);
}

} // namespace

base::Result<Command> parseCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return base::fail(ErrorCode::InvalidParameter);
    auto verb = verbs().find(arguments.front());
    if (verb == verbs().end())
        return base::fail(ErrorCode::InvalidParameter);
    Command command;
    command.verb = verb->second;
    if (command.verb == Verb::List)
        return arguments.size() == 1 ? base::Result<Command>(command) : base::fail(ErrorCode::InvalidParameter);
    // The verbs that remain all need a name. This check also guarantees the two words that begin()
    // + 2 below relies on.
    if (arguments.size() < 2 || arguments[1].empty())
        return base::fail(ErrorCode::InvalidParameter);
    command.name = arguments[1];

    switch (command.verb) {
    case Verb::Start:
        // Words after the name are taken as they are, so "--b" is an argument for the service and
        // not an option of qlpcsc. With none, the range is empty.
        command.startArguments.assign(arguments.begin() + 2, arguments.end());
        return command;
    case Verb::Delete:
    case Verb::Stop:
    case Verb::Query:
        return arguments.size() == 2 ? base::Result<Command>(command) : base::fail(ErrorCode::InvalidParameter);
    case Verb::Create:
        break;
    case Verb::List:
        return command;
    }

    bool haveImage = false;
    for (size_t i = 2; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool option = word == "--depend" || word == "--display" || word == "--start"
                            || word == "--account" || word == "--env";
        if (!option) {
            // The program and its arguments have to come as one quoted word; a second bare word,
            // as in "create a x y", is refused.
            if (haveImage || word.empty())
                return base::fail(ErrorCode::InvalidParameter);
            command.imagePath = word;
            haveImage = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return base::fail(ErrorCode::InvalidParameter);
        // The next word is the value whatever it looks like, even if it starts with "--". Moving i
        // on keeps the loop from reading it again as a word of its own.
        const std::string& value = arguments[++i];
        if (word == "--depend") {
            // A repeated --depend replaces the earlier list, as the other single-valued options
            // do; --env is the one that adds up.
            command.dependencies = splitList(value);
        } else if (word == "--display") {
            command.displayName = value;
        } else if (word == "--account") {
            command.account = value;
        } else if (word == "--env") {
            command.environment.push_back(value);
        } else {
            auto start = parseStartType(value);
            if (!start)
                return base::fail(start.error());
            command.startType = *start;
        }
    }
    if (!haveImage)
        return base::fail(ErrorCode::InvalidParameter);
    return command;
}

std::string usage()
{
    return "usage: qlpcsc create <name> <imagepath+args> [--depend a,b] [--display text] [--start n]\n"
           "                     [--account user[:group]] [--env NAME=value]...\n"
           "       qlpcsc delete <name>\n"
           "       qlpcsc start <name> [arguments...]\n"
           "       qlpcsc stop <name>\n"
           "       qlpcsc query <name>\n"
           "       qlpcsc list\n";
}

} // namespace platform::service::qlpcsc
