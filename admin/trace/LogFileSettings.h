#pragma once

// The rules of the log file settings dialog: where the logs may go (the places: the writable
// mounted file systems, each with its free room), the name below the chosen place, and the two
// sizes (the log file size at which a new file starts, the free room below which old files are
// reused), all in 64-bit bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/trace/TraceSettings.h"

namespace admin::trace {

struct LogPlace {
    std::string mountPoint;
    std::optional<uint64_t> freeBytes; // none: unknown
};

class LogPlaces {
public:
    virtual ~LogPlaces() = default;
    virtual std::vector<LogPlace> places() = 0;
};

struct MountEntry {
    std::string mountPoint;
    bool readOnly = false;
};

// The entries of a mountinfo text (procfs), in its order; lines that are not whole are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The process's mount table: each mount point once, not read-only, with a nonzero block count.
class MountedPlaces final : public LogPlaces {
public:
    std::vector<LogPlace> places() override;
};

inline constexpr size_t kMaxNameLength = 240;
inline constexpr uint64_t kMinFreePage = 1024;

struct SliderRange {
    uint64_t minimum = 0;
    uint64_t maximum = 0;
    uint64_t clamp(uint64_t value) const { return value < minimum ? minimum : value > maximum ? maximum : value; }
    bool operator==(const SliderRange&) const = default;
};

class LogFileSettings {
public:
    LogFileSettings(TraceSettings& settings, LogPlaces& places);

    // Fills the lists and fields from the places and the stored settings.
    void initialise();

    const std::vector<LogPlace>& places() const { return m_places; }
    std::vector<std::string> placeTexts() const;
    int selected() const { return m_selected; }
    // The stored path below the selected place (the whole path when it lies under none).
    const std::string& name() const { return m_name; }
    // Where the logs are written now: the base path and "N.txt".
    const std::string& currentText() const { return m_current; }

    void selectPlace(int index);
    const SliderRange& maxSizeRange() const { return m_maxSizeRange; }
    const SliderRange& minFreeRange() const { return m_minFreeRange; }
    uint64_t maxSizePosition() const { return m_maxSizePosition; }
    uint64_t minFreePosition() const { return m_minFreePosition; }
    void setMaxSizePosition(uint64_t p) { m_maxSizePosition = m_maxSizeRange.clamp(p); }
    void setMinFreePosition(uint64_t q) { m_minFreePosition = m_minFreeRange.clamp(q); }

    static std::string maxSizeText(uint64_t p);
    static std::string minFreeText(uint64_t q);
    // Whether a typed character goes into a name of `length` characters (else a beep).
    static bool accepts(char32_t c, size_t length);
    // A pasted text as typing it would leave it; `beeps` counts the refused characters.
    static std::u32string filter(std::u32string_view text, size_t length, int& beeps);

    // The new base path from the selected place and `name`, stored with the sizes of the
    // positions `p` (maximum size) and `q` (minimum free).
    std::string basePathFor(const std::string& name) const;
    void ok(const std::string& name, uint64_t p, uint64_t q);

private:
    TraceSettings& m_settings;
    LogPlaces& m_placesSource;
    std::vector<LogPlace> m_places;
    int m_selected = -1;
    std::string m_name;
    std::string m_current;
    SliderRange m_maxSizeRange;
    SliderRange m_minFreeRange;
    uint64_t m_maxSizePosition = 0;
    uint64_t m_minFreePosition = 0;
};

// The selected place for `path`: the longest mount point it lies under at a '/' boundary, else 0;
// -1 with no places.
int placeFor(const std::vector<LogPlace>& places, const std::string& path);
// `path` below `mountPoint` (whole when it does not lie under it).
std::string nameBelow(const std::string& mountPoint, const std::string& path);

} // namespace admin::trace
