#pragma once

// The printf-style formatter of the system's own texts (trace lines, messages, names such as
// "Tovex-%d"). The system is a 32-bit Windows program, so its format texts follow that
// runtime's rules, which differ from glibc's:
//
//   - sizes: none and "l" are 32 bits, "h" 16, "hh" 8, "ll" / "I64" 64, "I32" 32; "I", "z",
//     "t" and "j" are the width of a size_t here (64 bits);
//   - texts: in a narrow format "%s" / "%hs" take narrow text and "%S" / "%ls" / "%ws" wide;
//     in a wide format "%s" / "%ls" / "%ws" take wide text and "%S" / "%hs" narrow (and "%c"
//     / "%C" alike); a null text prints "(null)";
//   - "%p" prints the address in upper-case hexadecimal, zero-filled to the pointer's width;
//   - the "0" flag also fills texts and characters with zeros;
//   - "%n" writes nothing (it is accepted and its argument skipped).
//
// Arguments are typed (Arg), so a value can never be read as something it is not: a value of
// the wrong kind for its conversion formats as 0 (numbers) or empty (texts), and a missing
// argument likewise. Integer arguments are cut to the conversion's size and read with its
// signedness, as the 32-bit program would have seen them: "%ld" of 0xFFFFFFFF prints -1, "%lu"
// of -1 prints 4294967295. Narrow and wide texts are converted to the output's encoding
// (UTF-8 for narrow formats, UTF-16 for wide ones) whichever conversion names them, and widths
// and precisions of texts count characters (code points).
//
// The C-varargs forms serve the few exported functions that take a format; they read each
// argument with the type the conversion names under those size rules (a plain or "l" integer
// is read as int, "%s" in a narrow format as const char*, "%S" as const char16_t*).

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/Export.h"

namespace platform::base {

// One typed argument of the formatter. It refers to the text it was made from without copying,
// so it lives no longer than the call it is passed to.
class Arg {
public:
    enum class Kind : uint8_t { None, Signed, Unsigned, Double, Text, WideText, Pointer };

    Arg() = default;

    template<typename T>
        requires std::is_integral_v<T>
    Arg(T value)
    {
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char8_t> ||
                      std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                      std::is_unsigned_v<T>) {
            m_kind = Kind::Unsigned;
            m_bits = static_cast<uint64_t>(value);
        } else {
            m_kind = Kind::Signed;
            m_bits = static_cast<uint64_t>(static_cast<int64_t>(value));
        }
    }

    template<typename T>
        requires std::is_enum_v<T>
    Arg(T value) : Arg(static_cast<std::underlying_type_t<T>>(value))
    {
    }

    Arg(double value) : m_kind(Kind::Double), m_double(value) {}
    Arg(float value) : m_kind(Kind::Double), m_double(value) {}

    Arg(std::string_view text) : m_kind(Kind::Text), m_data(text.data()), m_length(text.size()) {}
    Arg(const std::string& text) : Arg(std::string_view(text)) {}
    Arg(std::u16string_view text)
        : m_kind(Kind::WideText), m_data(text.data()), m_length(text.size())
    {
    }
    Arg(const std::u16string& text) : Arg(std::u16string_view(text)) {}

    // Pointers to narrow or wide characters are texts (null prints "(null)"); any other pointer
    // is an address for "%p".
    template<typename T>
    Arg(T* pointer)
    {
        using Plain = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<Plain, char>) {
            m_kind = Kind::Text;
            m_data = pointer;
            m_length = pointer ? std::char_traits<char>::length(pointer) : 0;
        } else if constexpr (std::is_same_v<Plain, char16_t>) {
            m_kind = Kind::WideText;
            m_data = pointer;
            m_length = pointer ? std::char_traits<char16_t>::length(pointer) : 0;
        } else {
            m_kind = Kind::Pointer;
            m_data = pointer;
            m_bits = reinterpret_cast<uintptr_t>(pointer);
        }
    }
    Arg(std::nullptr_t) : m_kind(Kind::Pointer) {}

    Kind kind() const { return m_kind; }
    uint64_t bits() const { return m_bits; }
    double number() const { return m_double; }
    const void* data() const { return m_data; }
    size_t length() const { return m_length; }

private:
    Kind m_kind = Kind::None;
    uint64_t m_bits = 0;
    double m_double = 0.0;
    const void* m_data = nullptr;
    size_t m_length = 0;
};

QLPC_EXPORT std::string formatArgs(std::string_view format, std::span<const Arg> args);
QLPC_EXPORT std::u16string formatArgs(std::u16string_view format, std::span<const Arg> args);

template<typename... Ts>
std::string formatText(std::string_view format, const Ts&... args)
{
    const Arg list[] = {Arg(), Arg(args)...};
    return formatArgs(format, std::span<const Arg>(list + 1, sizeof...(Ts)));
}

template<typename... Ts>
std::u16string formatText(std::u16string_view format, const Ts&... args)
{
    const Arg list[] = {Arg(), Arg(args)...};
    return formatArgs(format, std::span<const Arg>(list + 1, sizeof...(Ts)));
}

// The C-varargs forms (see above for how each argument is read). A null format gives "".
QLPC_EXPORT std::string formatV(const char* format, va_list args);
QLPC_EXPORT std::u16string formatV(const char16_t* format, va_list args);

// Formats into a caller's buffer of `count` units with the semantics of the Windows runtime's
// _snprintf, on which the system's code relies:
//   - the text fits with its zero: it is copied, terminated, and its length returned;
//   - it fits exactly without its zero: it is copied unterminated and its length returned;
//   - it does not fit: the first `count` units are copied unterminated and -1 is returned.
// A null buffer with a count of 0 returns the length the text needs; a null buffer with a
// non-zero count returns -1. A text longer than INT_MAX returns -1.
QLPC_EXPORT int copyFormatted(char* buffer, size_t count, std::string_view text);
QLPC_EXPORT int copyFormatted(char16_t* buffer, size_t count, std::u16string_view text);

template<typename... Ts>
int formatToBuffer(char* buffer, size_t count, std::string_view format, const Ts&... args)
{
    return copyFormatted(buffer, count, formatText(format, args...));
}

template<typename... Ts>
int formatToBuffer(char16_t* buffer, size_t count, std::u16string_view format, const Ts&... args)
{
    return copyFormatted(buffer, count, formatText(format, args...));
}

QLPC_EXPORT int formatToBufferV(char* buffer, size_t count, const char* format, va_list args);
QLPC_EXPORT int formatToBufferV(char16_t* buffer, size_t count, const char16_t* format, va_list args);

} // namespace platform::base
