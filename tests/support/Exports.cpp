#include "tests/support/Exports.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace tests::support {

namespace {

// nm writes the type of an absolute symbol as 'A'; in a shared library those are the version
// nodes, not code or data anyone binds to.
constexpr char kAbsoluteType = 'A';
constexpr std::string_view kAnonymousNamespace = "(anonymous namespace)";
constexpr std::string_view kAbiTagOpen = "[abi:";

// The library path as one shell word, whatever it holds.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

// The demangled name up to its parameter list; an anonymous namespace's parentheses are part of
// the name, not the start of the list.
std::string withoutParameters(const std::string& name)
{
    size_t at = 0;
    while ((at = name.find('(', at)) != std::string::npos) {
        if (std::string_view(name).substr(at, kAnonymousNamespace.size()) != kAnonymousNamespace)
            return name.substr(0, at);
        at += kAnonymousNamespace.size();
    }
    return name;
}

std::string withoutAbiTags(std::string name)
{
    size_t at = 0;
    while ((at = name.find(kAbiTagOpen, at)) != std::string::npos) {
        const size_t close = name.find(']', at);
        if (close == std::string::npos)
            break;
        name.erase(at, close + 1 - at);
    }
    return name;
}

// One line of the listing, "<address> <type> <name>": false when it is not of that shape.
bool splitLine(std::string_view line, char& type, std::string& name)
{
    const size_t typeAt = line.find(' ');
    if (typeAt == 0 || typeAt == std::string_view::npos || typeAt + 2 >= line.size() || line[typeAt + 2] != ' ')
        return false;
    type = line[typeAt + 1];
    name = std::string(line.substr(typeAt + 3));
    return !name.empty();
}

} // namespace

std::string libraryPath(const std::string& name)
{
    if (const char* lib = std::getenv("QLPC_BUILD_LIB"))
        return std::string(lib) + "/" + name;
    // Test programs are built into <build>/bin, the libraries into <build>/lib.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" / name).string();
}

std::optional<std::set<std::string>> exportedSymbols(const std::string& libraryPath, SymbolForm form)
{
    const bool demangle = form != SymbolForm::Linked;
    const std::string command =
        std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + shellQuoted(libraryPath);
    FILE* listing = ::popen(command.c_str(), "r");
    if (!listing)
        return std::nullopt;

    std::set<std::string> exported;
    bool wellFormed = true;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&buffer, &capacity, listing)) >= 0) {
        std::string_view line(buffer, static_cast<size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        char type = 0;
        std::string name;
        if (!splitLine(line, type, name)) {
            wellFormed = false;
            continue;
        }
        if (type == kAbsoluteType)
            continue;
        // The symbol's version, which C++ names never contain otherwise.
        name = name.substr(0, name.find('@'));
        if (form == SymbolForm::Name || form == SymbolForm::Untagged)
            name = withoutParameters(name);
        if (form == SymbolForm::Untagged)
            name = withoutAbiTags(std::move(name));
        exported.insert(std::move(name));
    }
    std::free(buffer);
    const int status = ::pclose(listing);
    if (!wellFormed || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return exported;
}

std::optional<std::set<std::string>> exportedSymbols(const std::string& libraryPath, bool demangle)
{
    return exportedSymbols(libraryPath, demangle ? SymbolForm::Name : SymbolForm::Linked);
}

} // namespace tests::support
