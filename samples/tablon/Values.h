#pragma once

// The values the parameter dialogs remember and the wrappers read, and the few text rules of the
// call log that every part of the program shares.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tablon {

// The per-user store of remembered values: section and value name to a text; a value that is
// absent reads as the default.
class RememberedValues {
public:
    virtual ~RememberedValues() = default;
    virtual std::string read(const std::string& section, const std::string& name,
                             const std::string& fallback) const = 0;
    virtual void write(const std::string& section, const std::string& name, const std::string& value) = 0;
};

// Values held in memory (tests, and a run whose store cannot be opened).
class MemoryValues : public RememberedValues {
public:
    std::string read(const std::string& section, const std::string& name,
                     const std::string& fallback) const override;
    void write(const std::string& section, const std::string& name, const std::string& value) override;
    bool has(const std::string& section, const std::string& name) const;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
};

// A remembered text as a number: blanks around, an optional sign, decimal digits. Empty or any
// other text reads 0. Digits beyond 64 bits wrap; the caller cuts the value to its width.
int64_t readNumber(std::string_view text);
// The same rule as a test: true only for the form above.
bool isWholeNumber(std::string_view text);

inline int16_t readInt16(std::string_view text) { return static_cast<int16_t>(readNumber(text)); }
inline int32_t readInt32(std::string_view text) { return static_cast<int32_t>(readNumber(text)); }

// Number forms of the value lines: "padded" has a blank in front of a number that is not
// negative, "plain" none, "character" is the one character whose 8-bit code is the value.
std::string padded(int64_t value);
std::string plain(int64_t value);
std::string character(int64_t value);

// The text with every NUL removed.
std::string StripNulls(std::string_view text);
// The text at an address up to its NUL; a null address is the empty text.
std::string CopyCString(const char* address);
// The text without blanks around it.
std::string trimBlanks(std::string_view text);

} // namespace tablon
