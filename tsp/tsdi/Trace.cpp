#include "tsp/tsdi/Trace.h"

#include "platform/base/Utf.h"
#include "platform/debugout/DebugOutput.h"

namespace tsp::tsdi {

Trace::Trace()
    : m_switches([this](std::string_view text) {
          if (wants(kModule, tsp::common::CDebugChannels::kGeneral))
              write(prefix(kModule) + std::string(text));
      })
{
}

std::string Trace::prefix(int32_t channel) const
{
    if (channel < 0)
        return "V *T * Hsk:     ENG ";
    return platform::base::formatText("V%02dT%02d Hsk:     ENG ", channel, static_cast<int32_t>(lineBase()) + channel);
}

void Trace::write(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    char16_t buffer[kLineLength + 1];
    std::u16string wide = platform::base::utf8ToUtf16(text);
    size_t length = std::min(wide.size(), kLineLength - 1);
    // Never leave half of a surrogate pair at the cut.
    if (length < wide.size() && length > 0 && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF)
        --length;
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(length), buffer);
    buffer[length] = u'\n';
    platform::debugout::writeWide(std::u16string_view(buffer, length + 1));
}

std::string_view traceText(const char* text)
{
    if (text == nullptr)
        return "(null)";
    return std::string_view(text, platform::base::boundedLength(text, Trace::kLineLength));
}

} // namespace tsp::tsdi
