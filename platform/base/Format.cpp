#include "platform/base/Format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/base/Utf.h"

namespace platform::base {

namespace {

// A width or precision beyond this is cut to it, so that a corrupt format text cannot ask for
// gigabytes of padding.
constexpr int kMaxFieldWidth = 4096;
constexpr unsigned kDecimalBase = 10;
constexpr unsigned kOctalBase = 8;
constexpr unsigned kHexBase = 16;
constexpr int kPointerDigits = static_cast<int>(2 * sizeof(void*));
constexpr uint32_t kNarrowCharMask = 0xFF;
constexpr uint32_t kWideCharMask = 0xFFFF;

enum class Size { Default, Char, Short, Long, LongLong, SizeT, LongDouble, Narrow, Wide };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    bool widthFromArg = false;
    bool precisionFromArg = false;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
    char conversion = 0;
};

template<typename Char>
bool isDigit(Char c)
{
    return c >= '0' && c <= '9';
}

template<typename Char>
int readNumber(std::basic_string_view<Char> format, size_t& i)
{
    int value = 0;
    while (i < format.size() && isDigit(format[i])) {
        value = std::min(kMaxFieldWidth, value * static_cast<int>(kDecimalBase) + (format[i] - '0'));
        ++i;
    }
    return value;
}

// Parses one conversion after its '%' (at `i`); false when the format ends inside it.
template<typename Char>
bool parseSpec(std::basic_string_view<Char> format, size_t& i, Spec& spec)
{
    for (; i < format.size(); ++i) {
        const Char c = format[i];
        if (c == '-')
            spec.left = true;
        else if (c == '+')
            spec.plus = true;
        else if (c == ' ')
            spec.space = true;
        else if (c == '#')
            spec.alternate = true;
        else if (c == '0')
            spec.zero = true;
        else
            break;
    }
    if (i < format.size() && format[i] == '*') {
        spec.widthFromArg = true;
        ++i;
    } else {
        spec.width = readNumber(format, i);
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            spec.precisionFromArg = true;
            ++i;
        } else {
            spec.precision = readNumber(format, i);
        }
    }
    auto next = [&](size_t ahead) -> Char {
        return i + ahead < format.size() ? format[i + ahead] : Char(0);
    };
    if (next(0) == 'h' && next(1) == 'h') {
        spec.size = Size::Char;
        i += 2;
    } else if (next(0) == 'h') {
        spec.size = Size::Short;
        ++i;
    } else if (next(0) == 'l' && next(1) == 'l') {
        spec.size = Size::LongLong;
        i += 2;
    } else if (next(0) == 'l') {
        spec.size = Size::Long;
        ++i;
    } else if (next(0) == 'w') {
        spec.size = Size::Wide;
        ++i;
    } else if (next(0) == 'L') {
        spec.size = Size::LongDouble;
        ++i;
    } else if (next(0) == 'I' && next(1) == '6' && next(2) == '4') {
        spec.size = Size::LongLong;
        i += 3;
    } else if (next(0) == 'I' && next(1) == '3' && next(2) == '2') {
        spec.size = Size::Long;
        i += 3;
    } else if (next(0) == 'I' || next(0) == 'z' || next(0) == 't' || next(0) == 'j') {
        spec.size = Size::SizeT;
        ++i;
    }
    if (i >= format.size())
        return false;
    const Char c = format[i++];
    constexpr unsigned kAsciiEnd = 0x80;
    spec.conversion = static_cast<std::make_unsigned_t<Char>>(c) < kAsciiEnd ? static_cast<char>(c) : '?';
    return true;
}

bool isIntegerConversion(char c)
{
    return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X';
}

bool isFloatConversion(char c)
{
    return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' ||
           c == 'A';
}

// Whether a text or character conversion takes wide text, by the Windows rules: the format's
// own width unless "h" / "l" / "w" or the upper-case conversion says otherwise.
bool takesWide(const Spec& spec, bool wideFormat)
{
    if (spec.size == Size::Short || spec.size == Size::Narrow)
        return false;
    if (spec.size == Size::Long || spec.size == Size::Wide)
        return true;
    const bool upper = spec.conversion == 'S' || spec.conversion == 'C';
    return upper ? !wideFormat : wideFormat;
}

unsigned integerBits(Size size)
{
    switch (size) {
    case Size::Char:
        return 8;
    case Size::Short:
        return 16;
    case Size::LongLong:
    case Size::SizeT:
        return 64;
    default:
        return 32;
    }
}

// The output being built, in the format's own encoding.
template<typename Char>
class Output {
public:
    void ascii(std::string_view text)
    {
        for (char c : text)
            m_text.push_back(static_cast<Char>(c));
    }
    void repeat(char c, size_t count) { m_text.append(count, static_cast<Char>(c)); }
    void append(std::basic_string_view<Char> text) { m_text.append(text); }
    std::basic_string<Char> take() { return std::move(m_text); }

private:
    std::basic_string<Char> m_text;
};

template<typename Char>
std::basic_string<Char> toOutputEncoding(const Arg& arg);

template<>
std::basic_string<char> toOutputEncoding<char>(const Arg& arg)
{
    if (arg.kind() == Arg::Kind::Text)
        return std::string(static_cast<const char*>(arg.data()), arg.length());
    return utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(arg.data()), arg.length()));
}

template<>
std::basic_string<char16_t> toOutputEncoding<char16_t>(const Arg& arg)
{
    if (arg.kind() == Arg::Kind::WideText)
        return std::u16string(static_cast<const char16_t*>(arg.data()), arg.length());
    return utf8ToUtf16(std::string_view(static_cast<const char*>(arg.data()), arg.length()));
}

bool startsCodePoint(char unit)
{
    constexpr uint8_t kContinuationMask = 0xC0;
    constexpr uint8_t kContinuationTag = 0x80;
    return (static_cast<uint8_t>(unit) & kContinuationMask) != kContinuationTag;
}

bool startsCodePoint(char16_t unit)
{
    constexpr char16_t kLowSurrogateFirst = 0xDC00;
    constexpr char16_t kLowSurrogateLast = 0xDFFF;
    return unit < kLowSurrogateFirst || unit > kLowSurrogateLast;
}

// The first `limit` code points of `text` (all of it for a negative limit), and how many code
// points that is.
template<typename Char>
std::basic_string_view<Char> firstCodePoints(std::basic_string_view<Char> text, int limit,
                                             size_t& codePoints)
{
    codePoints = 0;
    size_t end = 0;
    while (end < text.size()) {
        if (startsCodePoint(text[end])) {
            if (limit >= 0 && codePoints == static_cast<size_t>(limit))
                break;
            ++codePoints;
        }
        ++end;
    }
    return text.substr(0, end);
}

template<typename Char>
class Formatter {
public:
    Formatter(std::basic_string_view<Char> format, std::span<const Arg> args)
        : m_format(format), m_args(args)
    {
    }

    std::basic_string<Char> run()
    {
        size_t i = 0;
        while (i < m_format.size()) {
            const Char c = m_format[i];
            if (c != '%') {
                const size_t next = m_format.find(Char('%'), i);
                const size_t end = next == std::basic_string_view<Char>::npos ? m_format.size() : next;
                m_out.append(m_format.substr(i, end - i));
                i = end;
                continue;
            }
            const size_t start = i++;
            if (i < m_format.size() && m_format[i] == '%') {
                m_out.ascii("%");
                ++i;
                continue;
            }
            Spec spec;
            if (!parseSpec(m_format, i, spec))
                break;
            convert(spec, m_format.substr(start, i - start));
        }
        return m_out.take();
    }

private:
    const Arg& nextArg()
    {
        static const Arg kMissing;
        return m_next < m_args.size() ? m_args[m_next++] : kMissing;
    }

    static int intOf(const Arg& arg)
    {
        if (arg.kind() == Arg::Kind::Signed || arg.kind() == Arg::Kind::Unsigned)
            return static_cast<int32_t>(static_cast<uint32_t>(arg.bits()));
        return 0;
    }

    void convert(Spec& spec, std::basic_string_view<Char> raw)
    {
        if (spec.widthFromArg) {
            const int64_t width = intOf(nextArg());
            if (width < 0)
                spec.left = true;
            spec.width = static_cast<int>(std::min<int64_t>(width < 0 ? -width : width, kMaxFieldWidth));
        }
        if (spec.precisionFromArg) {
            const int precision = intOf(nextArg());
            spec.precision = precision < 0 ? -1 : std::min(precision, kMaxFieldWidth);
        }
        const char c = spec.conversion;
        if (isIntegerConversion(c))
            integer(spec, nextArg());
        else if (isFloatConversion(c))
            floating(spec, nextArg());
        else if (c == 'p')
            pointer(spec, nextArg());
        else if (c == 's' || c == 'S')
            text(spec, nextArg());
        else if (c == 'c' || c == 'C')
            character(spec, nextArg());
        else if (c == 'n')
            nextArg();
        else
            m_out.append(raw); // not a conversion: kept as written, so the fault shows
    }

    void pad(const Spec& spec, size_t length, char fill)
    {
        if (static_cast<size_t>(spec.width) > length)
            m_out.repeat(fill, static_cast<size_t>(spec.width) - length);
    }

    // A field of `prefix` (sign, base marker) and `body`, padded to the width.
    void field(const Spec& spec, std::string_view prefix, std::string_view body, bool zeroFill)
    {
        const size_t length = prefix.size() + body.size();
        if (spec.left) {
            m_out.ascii(prefix);
            m_out.ascii(body);
            pad(spec, length, ' ');
        } else if (zeroFill) {
            m_out.ascii(prefix);
            pad(spec, length, '0');
            m_out.ascii(body);
        } else {
            pad(spec, length, ' ');
            m_out.ascii(prefix);
            m_out.ascii(body);
        }
    }

    void integer(const Spec& spec, const Arg& arg)
    {
        uint64_t bits = 0;
        if (arg.kind() == Arg::Kind::Signed || arg.kind() == Arg::Kind::Unsigned ||
            arg.kind() == Arg::Kind::Pointer)
            bits = arg.bits();
        const unsigned width = integerBits(spec.size);
        constexpr unsigned kFullWidth = 64;
        if (width < kFullWidth)
            bits &= (uint64_t(1) << width) - 1;
        const char c = spec.conversion;
        const bool isSigned = c == 'd' || c == 'i';
        bool negative = false;
        uint64_t magnitude = bits;
        if (isSigned && width > 0 && ((bits >> (width - 1)) & 1)) {
            negative = true;
            // Two's complement within the conversion's width; for 64 bits this is the
            // unsigned negation, which is well defined even for the most negative value.
            magnitude = (width < kFullWidth ? (uint64_t(1) << width) : 0) - bits;
        }
        const unsigned base = c == 'o' ? kOctalBase : (c == 'x' || c == 'X') ? kHexBase : kDecimalBase;
        const char* digitSet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        for (uint64_t v = magnitude; v != 0; v /= base)
            digits.push_back(digitSet[v % base]);
        const int minDigits = spec.precision < 0 ? 1 : spec.precision;
        if (digits.size() < static_cast<size_t>(minDigits))
            digits.append(static_cast<size_t>(minDigits) - digits.size(), '0');
        if (spec.alternate && c == 'o' && (digits.empty() || digits.back() != '0'))
            digits.push_back('0');
        std::reverse(digits.begin(), digits.end());

        std::string prefix;
        if (isSigned) {
            if (negative)
                prefix = "-";
            else if (spec.plus)
                prefix = "+";
            else if (spec.space)
                prefix = " ";
        }
        if (spec.alternate && magnitude != 0 && (c == 'x' || c == 'X'))
            prefix = c == 'x' ? "0x" : "0X";
        field(spec, prefix, digits, spec.zero && !spec.left && spec.precision < 0);
    }

    void pointer(const Spec& spec, const Arg& arg)
    {
        uint64_t address = 0;
        if (arg.kind() == Arg::Kind::Pointer || arg.kind() == Arg::Kind::Signed ||
            arg.kind() == Arg::Kind::Unsigned)
            address = arg.bits();
        else if (arg.kind() == Arg::Kind::Text || arg.kind() == Arg::Kind::WideText)
            address = reinterpret_cast<uintptr_t>(arg.data());
        std::string digits(static_cast<size_t>(kPointerDigits), '0');
        for (int i = kPointerDigits - 1; i >= 0 && address != 0; --i, address /= kHexBase)
            digits[static_cast<size_t>(i)] = "0123456789ABCDEF"[address % kHexBase];
        field(spec, {}, digits, false);
    }

    void floating(const Spec& spec, const Arg& arg)
    {
        double value = 0.0;
        if (arg.kind() == Arg::Kind::Double)
            value = arg.number();
        else if (arg.kind() == Arg::Kind::Signed)
            value = static_cast<double>(static_cast<int64_t>(arg.bits()));
        else if (arg.kind() == Arg::Kind::Unsigned)
            value = static_cast<double>(arg.bits());
        std::string cFormat = "%";
        if (spec.left)
            cFormat += '-';
        if (spec.plus)
            cFormat += '+';
        if (spec.space)
            cFormat += ' ';
        if (spec.alternate)
            cFormat += '#';
        if (spec.zero)
            cFormat += '0';
        cFormat += std::to_string(spec.width);
        if (spec.precision >= 0)
            cFormat += '.' + std::to_string(spec.precision);
        cFormat += spec.conversion;
        // The largest double in "%f" has 309 integral digits; with the capped width and
        // precision this bounds the text.
        constexpr size_t kFloatRoom = 2 * kMaxFieldWidth + 512;
        std::vector<char> buffer(kFloatRoom);
        const int length = std::snprintf(buffer.data(), buffer.size(), cFormat.c_str(), value);
        if (length > 0)
            m_out.ascii(std::string_view(buffer.data(), std::min(static_cast<size_t>(length), buffer.size() - 1)));
    }

    void text(const Spec& spec, const Arg& arg)
    {
        std::basic_string<Char> value;
        if (arg.kind() == Arg::Kind::Text || arg.kind() == Arg::Kind::WideText) {
            if (arg.data())
                value = toOutputEncoding<Char>(arg);
            else
                value = asciiText("(null)");
        } else if (arg.kind() == Arg::Kind::Pointer && arg.bits() == 0) {
            value = asciiText("(null)");
        }
        size_t codePoints = 0;
        const auto shown = firstCodePoints(std::basic_string_view<Char>(value), spec.precision, codePoints);
        padded(spec, shown, codePoints);
    }

    void character(const Spec& spec, const Arg& arg)
    {
        std::basic_string<Char> value;
        if (arg.kind() == Arg::Kind::Signed || arg.kind() == Arg::Kind::Unsigned) {
            const bool wide = takesWide(spec, std::is_same_v<Char, char16_t>);
            const auto code = static_cast<uint32_t>(arg.bits()) & (wide ? kWideCharMask : kNarrowCharMask);
            appendCodePoint(value, code);
        }
        padded(spec, value, value.empty() ? 0 : 1);
    }

    void padded(const Spec& spec, std::basic_string_view<Char> value, size_t codePoints)
    {
        if (spec.left) {
            m_out.append(value);
            pad(spec, codePoints, ' ');
        } else {
            pad(spec, codePoints, spec.zero ? '0' : ' ');
            m_out.append(value);
        }
    }

    static std::basic_string<Char> asciiText(std::string_view text)
    {
        return std::basic_string<Char>(text.begin(), text.end());
    }

    static void appendCodePoint(std::string& out, char32_t c) { appendUtf8(out, c); }
    static void appendCodePoint(std::u16string& out, char32_t c) { appendUtf16(out, c); }

    std::basic_string_view<Char> m_format;
    std::span<const Arg> m_args;
    size_t m_next = 0;
    Output<Char> m_out;
};

// Reads the arguments a format names from a va_list, with the types its conversions give.
template<typename Char>
std::vector<Arg> collect(std::basic_string_view<Char> format, va_list args)
{
    std::vector<Arg> out;
    const bool wideFormat = std::is_same_v<Char, char16_t>;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i++] != '%')
            continue;
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        Spec spec;
        if (!parseSpec(format, i, spec))
            break;
        if (spec.widthFromArg)
            out.emplace_back(va_arg(args, int));
        if (spec.precisionFromArg)
            out.emplace_back(va_arg(args, int));
        const char c = spec.conversion;
        const bool wide64 = integerBits(spec.size) == 64;
        if (c == 'd' || c == 'i') {
            if (wide64)
                out.emplace_back(va_arg(args, long long));
            else
                out.emplace_back(va_arg(args, int));
        } else if (isIntegerConversion(c)) {
            if (wide64)
                out.emplace_back(va_arg(args, unsigned long long));
            else
                out.emplace_back(va_arg(args, unsigned int));
        } else if (isFloatConversion(c)) {
            if (spec.size == Size::LongDouble)
                out.emplace_back(static_cast<double>(va_arg(args, long double)));
            else
                out.emplace_back(va_arg(args, double));
        } else if (c == 's' || c == 'S') {
            if (takesWide(spec, wideFormat))
                out.emplace_back(va_arg(args, const char16_t*));
            else
                out.emplace_back(va_arg(args, const char*));
        } else if (c == 'c' || c == 'C') {
            out.emplace_back(va_arg(args, int));
        } else if (c == 'p' || c == 'n') {
            out.emplace_back(va_arg(args, const void*));
        }
    }
    return out;
}

template<typename Char>
int copyOut(Char* buffer, size_t count, std::basic_string_view<Char> text)
{
    if (!buffer)
        return count == 0 && text.size() <= INT_MAX ? static_cast<int>(text.size()) : -1;
    const size_t copied = std::min(count, text.size());
    std::copy_n(text.data(), copied, buffer);
    if (text.size() > count || text.size() > INT_MAX)
        return -1;
    if (text.size() < count)
        buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

} // namespace

std::string formatArgs(std::string_view format, std::span<const Arg> args)
{
    return Formatter<char>(format, args).run();
}

std::u16string formatArgs(std::u16string_view format, std::span<const Arg> args)
{
    return Formatter<char16_t>(format, args).run();
}

std::string formatV(const char* format, va_list args)
{
    if (!format)
        return {};
    const std::string_view view(format);
    const std::vector<Arg> collected = collect(view, args);
    return formatArgs(view, collected);
}

std::u16string formatV(const char16_t* format, va_list args)
{
    if (!format)
        return {};
    const std::u16string_view view(format);
    const std::vector<Arg> collected = collect(view, args);
    return formatArgs(view, collected);
}

int copyFormatted(char* buffer, size_t count, std::string_view text)
{
    return copyOut(buffer, count, text);
}

int copyFormatted(char16_t* buffer, size_t count, std::u16string_view text)
{
    return copyOut(buffer, count, text);
}

int formatToBufferV(char* buffer, size_t count, const char* format, va_list args)
{
    return copyFormatted(buffer, count, formatV(format, args));
}

int formatToBufferV(char16_t* buffer, size_t count, const char16_t* format, va_list args)
{
    return copyFormatted(buffer, count, formatV(format, args));
}

} // namespace platform::base
