#include "platform/service/ImagePath.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::service {

using base::ErrorCode;

namespace {

constexpr const char* kDefaultInstallRoot = "/opt/qlpc";
constexpr std::string_view kExeSuffix = ".exe";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

bool endsWithExe(std::string_view path)
{
    if (path.size() < kExeSuffix.size())
        return false;
    std::string_view tail = path.substr(path.size() - kExeSuffix.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != kExeSuffix[i])
            return false;
    }
    return true;
}

// The path as given, or without its ".exe" when only that exists.
std::string existingForm(const std::string& path)
{
    if (executable(path))
        return path;
    if (endsWithExe(path)) {
        std::string bare = path.substr(0, path.size() - kExeSuffix.size());
        if (executable(bare))
            return bare;
    }
    return {};
}

} // namespace

std::string expandEnvironment(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out.append(value);
            at = close + 1;
        } else {
            // The closing % may open the next reference.
            out.append(text.substr(open, close - open));
            at = close;
        }
    }
    return out;
}

base::Result<std::vector<std::string>> splitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at >= line.size())
            break;
        std::string word;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            if (line[at] == '\\') {
                size_t slashes = 0;
                while (at < line.size() && line[at] == '\\') {
                    ++slashes;
                    ++at;
                }
                if (at < line.size() && line[at] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word.push_back('"');
                        ++at;
                    }
                } else {
                    word.append(slashes, '\\');
                }
                continue;
            }
            if (line[at] == '"') {
                quoted = !quoted;
                ++at;
                continue;
            }
            word.push_back(line[at++]);
        }
        words.push_back(std::move(word));
    }
    if (words.empty() || words.front().empty())
        return base::fail(ErrorCode::InvalidParameter);
    return words;
}

base::Result<std::string> resolveProgram(std::string_view program)
{
    std::string path(program);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.empty())
        return base::fail(ErrorCode::FileNotFound);
    if (path.find('/') != std::string::npos) {
        std::string found = existingForm(path);
        if (found.empty())
            return base::fail(ErrorCode::FileNotFound);
        return found;
    }
    const char* install = std::getenv("QLPCPATH");
    std::vector<std::string> folders{std::string(install && *install ? install : kDefaultInstallRoot) + "/bin"};
    if (const char* search = std::getenv("PATH")) {
        std::string_view rest(search);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty())
                folders.emplace_back(folder);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::string& folder : folders) {
        std::string found = existingForm(folder + "/" + path);
        if (!found.empty())
            return found;
    }
    return base::fail(ErrorCode::FileNotFound);
}

} // namespace platform::service
