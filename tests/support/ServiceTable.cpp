/*
 * Reads services.conf into rows and turns one row into a qlpcsc "create" command. Text passes from
 * serviceTable() to parseServiceTable(), which cuts lines into fields and two of those fields into
 * lists; installService() then looks a row up by name, applies the caller's changes and runs the
 * tool. The table is read again on each installation, so nothing is cached between calls. A
 * missing file, a malformed table and an unknown name all end in the same "no service" result.
 */
#include "tests/support/ServiceTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tests::support {

namespace {

constexpr char kSeparator = '|';
constexpr size_t kFields = 6;

// Blank text gives an empty string. Stripping "\r" as well lets a table with CRLF line ends parse.
std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Drops blank pieces, so "a,,b" gives two items and an empty field gives an empty list.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator)) {
        item = trim(item);
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

// Unlike split(), keeps empty fields, because a field's position decides its meaning: "a|b||"
// gives "a", "b", "" and "".
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t bar = line.find(kSeparator, at);
        out.push_back(trim(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at)));
        if (bar == std::string::npos)
            return out;
        // After a trailing bar this equals line.size(), which substr() still accepts, giving the
        // last empty field.
        at = bar + 1;
    }
}

} // namespace

std::optional<std::vector<ServiceRow>> parseServiceTable(const std::string& text)
{
    std::vector<ServiceRow> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string bare = trim(line);
        if (bare.empty() || bare.front() == '#')
            continue;
        const auto parts = fields(line);
        // Optional fields may be empty, but their bars must be there: five in a row. One bad line
        // rejects the whole table.
        if (parts.size() != kFields || parts[0].empty() || parts[1].empty())
            return std::nullopt;
        ServiceRow row;
        row.name = parts[0];
        row.program = parts[1];
        row.arguments = split(parts[2], ' ');
        row.dependencies = split(parts[3], ',');
        row.account = parts[4];
        row.displayName = parts[5];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ServiceRow> serviceTable()
{
    const char* source = std::getenv("QLPC_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : ".") + "/services.conf");
    std::stringstream text;
    text << file.rdbuf();
    return parseServiceTable(text.str()).value_or(std::vector<ServiceRow>{});
}

RunResult installService(const std::string& name, const std::string& program, const SpawnOptions& options,
                         const RowChanges& changes)
{
    for (const ServiceRow& row : serviceTable()) {
        if (row.name != name)
            continue;
        // The qualified name is needed because the parameter `program` hides the function. Path
        // and arguments are joined by spaces into one string, which qlpcsc receives as a single
        // argument.
        std::string image = support::program(program.empty() ? row.program : program);
        for (const std::string& word : row.arguments)
            image += " " + word;
        std::vector<std::string> arguments{"create", row.name, image};
        std::string depends;
        for (const std::string& dependency : row.dependencies)
            depends += (depends.empty() ? "" : ",") + dependency;
        if (!depends.empty() && !changes.withoutDependencies)
            arguments.insert(arguments.end(), {"--depend", depends});
        // A given "" is still a value, so it replaces the table's account and the option is then
        // left out.
        const std::string account = changes.account.value_or(row.account);
        if (!account.empty())
            arguments.insert(arguments.end(), {"--account", account});
        if (!row.displayName.empty())
            arguments.insert(arguments.end(), {"--display", row.displayName});
        (void)run(support::program("qlpcsc"), {"delete", row.name}, options);
        // The delete before this makes way for the new definition; its result is dropped, since on
        // a first installation there may be nothing to delete.
        return run(support::program("qlpcsc"), arguments, options);
    }
    return {1, "no service '" + name + "' in services.conf\n"};
}

} // namespace tests::support
