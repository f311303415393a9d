/*
 * Turns the mount table, the stored log path and the two stored sizes into what a settings dialog
 * shows, and writes the user's choice back. initialise comes first: it fetches the places, splits
 * the stored path into a place and a name, and sets both slider ranges through selectPlace. A
 * later selectPlace recomputes the ranges from the new place's free room and pulls the positions
 * inside them. basePathFor joins place and name again, and ok stores the result together with the
 * rounded sizes.
 */
#include "admin/trace/LogFileSettings.h"

#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/Format.h"

namespace admin::trace {

namespace {

constexpr uint64_t kMB = 1u << 20;
constexpr uint64_t kKB = 1u << 10;
constexpr uint64_t kGBThreshold = 0x40000000;
constexpr uint64_t kKBThreshold = 0xFFFFF;
constexpr const char* kMountInfo = "/proc/self/mountinfo";

// Mount points in mountinfo escape blanks, tabs, newlines and backslashes as octal.
std::string unescape(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands. "\040" gives 0 *
        // 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

bool hasOption(std::string_view options, std::string_view option)
{
    size_t start = 0;
    while (start <= options.size()) {
        size_t comma = options.find(',', start);
        if (comma == std::string_view::npos)
            comma = options.size();
        // Whole items are compared, so "errors=remount-ro" does not count as "ro".
        if (options.substr(start, comma - start) == option)
            return true;
        start = comma + 1;
    }
    return false;
}

SliderRange rangeUpTo(const std::optional<uint64_t>& free, uint64_t bound)
{
    // Free room is rounded down to whole megabytes: 5,500,000 bytes give 5,242,880. Unknown room
    // counts as 0, so the range shrinks to its minimum.
    const uint64_t top = free ? (*free / kMB) * kMB : 0;
    SliderRange range{kMinMaxFileSize, top};
    if (range.maximum < kMinMaxFileSize)
        range.maximum = kMinMaxFileSize;
    if (range.maximum > bound)
        range.maximum = bound;
    return range;
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::vector<std::string_view> fields;
        size_t f = 0;
        while (f < line.size()) {
            while (f < line.size() && line[f] == ' ')
                ++f;
            size_t g = line.find(' ', f);
            if (g == std::string_view::npos)
                g = line.size();
            if (g > f)
                fields.push_back(line.substr(f, g - f));
            f = g;
        }
        // The mount point is the fifth field and its options the sixth, so a shorter line has
        // nothing to read there.
        if (fields.size() < 6)
            continue;
        MountEntry entry;
        entry.mountPoint = unescape(fields[4]);
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/')
            continue;
        entry.readOnly = hasOption(fields[5], "ro");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<LogPlace> MountedPlaces::places()
{
    std::ifstream file(kMountInfo);
    std::stringstream text;
    // If the file cannot be opened, the text stays empty and the list of places with it.
    text << file.rdbuf();
    std::vector<LogPlace> places;
    std::set<std::string> seen;
    for (const MountEntry& entry : parseMountInfo(text.str())) {
        // A read-only entry is skipped before it reaches `seen`, so a later writable entry for the
        // same mount point still counts.
        if (entry.readOnly || !seen.insert(entry.mountPoint).second)
            continue;
        struct statvfs info {};
        // A file system that cannot be measured stays in the list with unknown room.
        if (::statvfs(entry.mountPoint.c_str(), &info) != 0) {
            places.push_back({entry.mountPoint, std::nullopt});
            continue;
        }
        // Pseudo file systems such as proc report zero blocks and can hold no logs.
        if (info.f_blocks == 0 || (info.f_flag & ST_RDONLY))
            continue;
        // f_bavail counts blocks of f_frsize bytes that an unprivileged user may fill. It is
        // widened before the multiplication so that the product is a 64-bit one.
        places.push_back({entry.mountPoint, static_cast<uint64_t>(info.f_bavail) * info.f_frsize});
    }
    return places;
}

int placeFor(const std::vector<LogPlace>& places, const std::string& path)
{
    if (places.empty())
        return -1;
    int best = 0;
    size_t bestLength = 0;
    bool found = false;
    for (size_t i = 0; i < places.size(); ++i) {
        const std::string& mount = places[i].mountPoint;
        // The root needs its own test, as its mount point already ends in the slash that the other
        // branch looks for after it. That slash test keeps "/variable/x" from counting as below
        // "/var".
        const bool under = mount == "/" ? (!path.empty() && path[0] == '/')
                                        : (path.compare(0, mount.size(), mount) == 0
                                           && (path.size() == mount.size() || path[mount.size()] == '/'));
        if (under && (!found || mount.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = mount.size();
            found = true;
        }
    }
    return best;
}

std::string nameBelow(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/' ? path.substr(1) : path;
    if (path.compare(0, mountPoint.size(), mountPoint) == 0 && path.size() > mountPoint.size()
        && path[mountPoint.size()] == '/')
        return path.substr(mountPoint.size() + 1);
    return path;
}

LogFileSettings::LogFileSettings(TraceSettings& settings, LogPlaces& places)
    : m_settings(settings), m_placesSource(places)
{
}

std::vector<std::string> LogFileSettings::placeTexts() const
{
    std::vector<std::string> texts;
    for (const LogPlace& place : m_places)
        texts.push_back(place.freeBytes ? platform::base::formatText("%s: %llu MB", place.mountPoint,
                                                                     static_cast<unsigned long long>(*place.freeBytes >> 20))
                                        : platform::base::formatText("%s: unknown size", place.mountPoint));
    return texts;
}

void LogFileSettings::initialise()
{
    // The places must be there before placeFor and selectPlace use them.
    m_places = m_placesSource.places();
    const std::string path = m_settings.loadLogPath();
    m_selected = placeFor(m_places, path);
    m_name = m_selected >= 0 ? nameBelow(m_places[m_selected].mountPoint, path) : path;
    m_current = path + "N.txt";
    // Sets the ranges from the chosen place; the stored sizes can be clamped only after this.
    selectPlace(m_selected);
    m_maxSizePosition = m_maxSizeRange.clamp(m_settings.values().maxFileSize.load());
    m_settings.loadMinFreeSpace();
    m_minFreePosition = m_minFreeRange.clamp(m_settings.values().minFreeSpace.load());
}

// An index outside the list, such as -1 for no row, keeps the old selection but treats the free
// room as unknown, so both ranges shrink to the minimum.
void LogFileSettings::selectPlace(int index)
{
    std::optional<uint64_t> free;
    if (index >= 0 && static_cast<size_t>(index) < m_places.size()) {
        m_selected = index;
        free = m_places[index].freeBytes;
    }
    m_minFreeRange = rangeUpTo(free, kMaxMinFreeSpace);
    m_maxSizeRange = rangeUpTo(free, kMaxMaxFileSize);
    m_minFreePosition = m_minFreeRange.clamp(m_minFreePosition);
    m_maxSizePosition = m_maxSizeRange.clamp(m_maxSizePosition);
}

std::string LogFileSettings::maxSizeText(uint64_t p)
{
    // The unit changes at 1 MB and the value is cut, not rounded: 1,048,575 shows as 1023 KB,
    // 1,048,576 and 1,572,864 both as 1 MB.
    const auto value = static_cast<unsigned long long>(p > kKBThreshold ? p >> 20 : p >> 10);
    return platform::base::formatText(p > kKBThreshold ? "%llu MB" : "%llu KB", value);
}

std::string LogFileSettings::minFreeText(uint64_t q)
{
    // Exactly 1 GB still shows as 1024 MB; one byte more shows as 1 GB.
    const auto value = static_cast<unsigned long long>(q <= kGBThreshold ? q >> 20 : q >> 30);
    return platform::base::formatText(q <= kGBThreshold ? "%llu MB" : "%llu GB", value);
}

bool LogFileSettings::accepts(char32_t c, size_t length)
{
    if (c == U'\b' || c == U'.')
        return true;
    const bool allowed = (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')
                         || c == U'/' || c == U'_';
    return allowed && length < kMaxNameLength;
}

// `beeps` is added to, not reset, so the caller sets it to zero first. With length 238, "ab-c"
// keeps "ab" and adds two beeps: one for '-', one for 'c', which would be character 241.
std::u32string LogFileSettings::filter(std::u32string_view text, size_t length, int& beeps)
{
    std::u32string kept;
    for (char32_t c : text) {
        // accepts lets a backspace through as a key; in a text it would be stored as a character,
        // so it is dropped here without a beep.
        if (c == U'\b')
            continue;
        if (accepts(c, length + kept.size()))
            kept.push_back(c);
        else
            ++beeps;
    }
    return kept;
}

std::string LogFileSettings::basePathFor(const std::string& name) const
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_places.size())
        return name;
    const std::string& mount = m_places[m_selected].mountPoint;
    // The root already is the slash, so joining it like the others would give "//name".
    return mount == "/" ? "/" + name : mount + "/" + name;
}

void LogFileSettings::ok(const std::string& name, uint64_t p, uint64_t q)
{
    std::string path = basePathFor(name);
    m_settings.saveLogPath(path);
    TraceValues& values = m_settings.values();
    values.minFreeSpace = static_cast<uint32_t>(q > UINT32_MAX ? UINT32_MAX : q);
    // With a maximum size outside the limits neither size is saved and maxFileSize keeps its
    // value; the path has been saved by then.
    if (p >= kMinMaxFileSize && p <= kMaxMaxFileSize) {
        values.maxFileSize = static_cast<uint32_t>(p & ~(kMB - 1));
        // From 1 MB up the free space is cut to whole megabytes, below that to whole kilobytes:
        // 700,000 becomes 683 * 1024 = 699,392. The cap to 32 bits comes after the rounding.
        const uint64_t free = q >= kMB ? q & ~(kMB - 1) : q & ~(kKB - 1);
        values.minFreeSpace = static_cast<uint32_t>(free > UINT32_MAX ? UINT32_MAX : free);
        m_settings.saveMaxFileSize(values.maxFileSize.load());
        // This call is given no value, so minFreeSpace has to be set before it.
        m_settings.saveMinFreeSpace();
    }
}

} // namespace admin::trace
