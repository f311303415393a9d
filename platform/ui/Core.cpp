// The Qt-free part of the UI layer: names and answers of boxes, the filter conversion, the
// font clamp, help file names, the detached start, the string table and manual posting.

#include "platform/ui/Administrator.h"
#include "platform/ui/Post.h"
#include "platform/ui/Services.h"
#include "platform/ui/StringTable.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::ui {

MessageService::~MessageService() = default;
FileDialogService::~FileDialogService() = default;
ReportCanvas::~ReportCanvas() = default;
PrintService::~PrintService() = default;
ChildRun::~ChildRun() = default;
ProcessService::~ProcessService() = default;
HelpService::~HelpService() = default;

void HelpService::showKeyword(Owner owner, const std::string& helpFile, const std::string&)
{
    showContents(owner, helpFile);
}

std::string helpKeywordLink(const std::string& helpFile, const std::string& keyword)
{
    return helpFilePath(helpFile) + "#" + keyword;
}

namespace {

struct IconName {
    Icon icon;
    const char* name;
};
constexpr IconName kIconNames[] = {
    {Icon::None, "none"}, {Icon::Information, "information"}, {Icon::Warning, "warning"},
    {Icon::Error, "error"}, {Icon::Question, "question"},
};

struct ButtonsName {
    Buttons buttons;
    const char* name;
};
constexpr ButtonsName kButtonsNames[] = {
    {Buttons::Ok, "ok"}, {Buttons::OkCancel, "okcancel"}, {Buttons::YesNo, "yesno"},
    {Buttons::YesNoCancel, "yesnocancel"}, {Buttons::RetryCancel, "retrycancel"},
    {Buttons::AbortRetryIgnore, "abortretryignore"},
};

std::mutex g_titleLock;
std::string g_title;

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

const char* iconName(Icon icon)
{
    for (const auto& entry : kIconNames)
        if (entry.icon == icon)
            return entry.name;
    return "none";
}

const char* buttonsName(Buttons buttons)
{
    for (const auto& entry : kButtonsNames)
        if (entry.buttons == buttons)
            return entry.name;
    return "ok";
}

std::optional<Icon> iconFromName(const std::string& name)
{
    for (const auto& entry : kIconNames)
        if (name == entry.name)
            return entry.icon;
    return std::nullopt;
}

std::optional<Buttons> buttonsFromName(const std::string& name)
{
    for (const auto& entry : kButtonsNames)
        if (name == entry.name)
            return entry.buttons;
    return std::nullopt;
}

std::vector<int> answersOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
    }
    return {Answer::Ok};
}

int dismissAnswer(Buttons buttons)
{
    const auto answers = answersOf(buttons);
    for (int wanted : {Answer::Cancel, Answer::No, Answer::Ok})
        if (std::find(answers.begin(), answers.end(), wanted) != answers.end())
            return wanted;
    return answers.front();
}

std::string qtFilter(const std::string& systemFilter)
{
    const auto parts = split(systemFilter, '|');
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string description = trim(parts[i]);
        if (description.empty() && parts[i + 1].empty())
            break; // the closing empty pair
        std::string patterns;
        for (const auto& raw : split(parts[i + 1], ';')) {
            std::string pattern = trim(raw);
            if (pattern.empty())
                continue;
            if (pattern == "*.*")
                pattern = "*";
            if (!patterns.empty())
                patterns += ' ';
            patterns += pattern;
        }
        if (patterns.empty())
            patterns = "*";
        // The system's descriptions usually show the patterns already: "Bin Files (*.bin)".
        std::string shown = description;
        const auto open = shown.rfind('(');
        if (open != std::string::npos && shown.back() == ')')
            shown = trim(shown.substr(0, open));
        if (!out.empty())
            out += ";;";
        out += shown + " (" + patterns + ")";
    }
    return out;
}

int clampPoints(int points, int minPoints, int maxPoints)
{
    if (maxPoints < minPoints)
        std::swap(minPoints, maxPoints);
    return std::clamp(points, minPoints, maxPoints);
}

std::string helpFilePath(const std::string& helpFile)
{
    constexpr std::string_view kOld = ".hlp";
    if (helpFile.size() >= kOld.size()) {
        std::string tail = helpFile.substr(helpFile.size() - kOld.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == kOld)
            return helpFile.substr(0, helpFile.size() - kOld.size()) + ".html";
    }
    return helpFile;
}

platform::base::Status startDetachedProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    using platform::base::errorFromErrno;
    using platform::base::fail;
    if (program.empty())
        return fail(platform::base::ErrorCode::FileNotFound);

    // Everything the children need is made before fork: only async-signal-safe calls follow.
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return fail(errorFromErrno(errno));

    // Two forks: the middle child ends at once, so the program belongs to init and is never
    // left a zombie of ours; the pipe carries exec's errno back (it closes on a good exec).
    const pid_t middle = fork();
    if (middle < 0) {
        const int err = errno;
        close(report[0]);
        close(report[1]);
        return fail(errorFromErrno(err));
    }
    if (middle == 0) {
        close(report[0]);
        setsid();
        const pid_t child = fork();
        if (child < 0) {
            const int err = errno;
            (void)!write(report[1], &err, sizeof err);
            _exit(1);
        }
        if (child == 0) {
            // The program gets none of this process's descriptors (a single-instance lock or a
            // socket kept open by the viewer would outlive the program that held it).
            close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
            const int devNull = open("/dev/null", O_RDONLY);
            if (devNull >= 0) {
                dup2(devNull, STDIN_FILENO);
                close(devNull);
            }
            execvp(argv[0], argv.data());
            const int err = errno;
            (void)!write(report[1], &err, sizeof err);
            _exit(127);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    do {
        got = read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err) && err != 0)
        return fail(errorFromErrno(err));
    return {};
}

void setApplicationTitle(const std::string& title)
{
    std::lock_guard guard(g_titleLock);
    g_title = title;
}

std::string applicationTitle()
{
    std::lock_guard guard(g_titleLock);
    return g_title;
}

std::string StringTable::text(int id) const
{
    const auto found = m_texts.find(id);
    return found == m_texts.end() ? std::string() : found->second;
}

Post ManualPost::post()
{
    return [this](std::function<void()> work) { (*this)(std::move(work)); };
}

void ManualPost::operator()(std::function<void()> work)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(std::move(work));
}

size_t ManualPost::run()
{
    size_t count = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard guard(m_lock);
            if (m_queue.empty())
                return count;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
        ++count;
    }
}

size_t ManualPost::pending() const
{
    std::lock_guard guard(m_lock);
    return m_queue.size();
}

bool isAdministrator()
{
    return platform::base::isAdministrator();
}

bool isAdministrator(const platform::base::Identity& who, const std::string& systemRoot)
{
    return platform::base::isAdministrator(who, systemRoot);
}

} // namespace platform::ui
