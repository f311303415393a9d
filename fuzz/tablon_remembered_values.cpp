// Any texts in the menu program's store of remembered values: every dialog loads them, runs its
// checks and saves what passed, every board and channel wrapper reads them and makes its call
// (over the scripted native API bound by name). Nothing crashes (the sanitizers see any read past
// a value or a record), a saved dialog loads and passes its checks again with the same texts, and
// the number reading keeps its rules.
//
// Input: the first byte's bits pick which values are stored at all; the rest, cut at '\n', are
// the stored texts, handed out by a hash of the value's section and name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "samples/tablon/CallWrappers.h"
#include "samples/tablon/DialogModels.h"
#include "samples/tablon/Values.h"
#include "tests/support/fakeapi/FakeApi.h"

namespace {

// The store: what was written reads back; anything else comes from the input's texts, or is
// missing (the default shows) when the input's first byte says so.
class FuzzValues : public tablon::RememberedValues {
public:
    FuzzValues(uint8_t missing, std::vector<std::string> texts) : m_missing(missing), m_texts(std::move(texts)) {}

    std::string read(const std::string& section, const std::string& name, const std::string& fallback) const override
    {
        auto it = m_written.find({section, name});
        if (it != m_written.end())
            return it->second;
        if (m_texts.empty())
            return fallback;
        const size_t h = std::hash<std::string>{}(section + '\x01' + name);
        if (m_missing & (1u << (h % 8)))
            return fallback;
        return m_texts[h % m_texts.size()];
    }
    void write(const std::string& section, const std::string& name, const std::string& value) override
    {
        m_written[{section, name}] = value;
    }

private:
    uint8_t m_missing;
    std::vector<std::string> m_texts;
    std::map<std::pair<std::string, std::string>, std::string> m_written;
};

void checkNumberRules(const std::string& text)
{
    const int64_t value = tablon::readNumber(text);
    if (!tablon::isWholeNumber(text) && value != 0)
        std::abort();
    if (tablon::readInt16(text) != static_cast<int16_t>(value))
        std::abort();
    if (tablon::padded(value).empty() || tablon::StripNulls(text).find('\0') != std::string::npos)
        std::abort();
    if (tablon::trimBlanks(text).size() > text.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bound = [] {
        ::setenv("QLPC_LIB_DIR", FAKEAPI_LIB_DIR, 1);
        return true;
    }();
    (void)bound;
    if (size < 1)
        return 0;
    std::vector<std::string> texts;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    texts.push_back(current);
    for (const auto& text : texts)
        checkNumberRules(text);

    FuzzValues values(data[0], texts);
    // Every dialog: load, the mask's boxes as the texts tick them, OK.
    for (const auto& model : tablon::dialogModels()) {
        const std::optional<uint32_t> channel = model.board ? std::nullopt : std::optional<uint32_t>(7);
        tablon::DialogState state(model, values, channel);
        state.load();
        if (state.texts().size() != model.values.size())
            std::abort();
        if (model.detectMask) {
            const std::string& ticks = texts.front();
            for (size_t b = 0; b < ticks.size() && b < tablon::kAppearanceBoxes.size(); ++b)
                state.tick(tablon::MaskScope::Appearance, b, ticks[b] & 1);
        }
        if (!state.accept()) {
            // Saved: the same texts load and pass again. The mask dialog's label shows the mask in
            // hex once a decimal mask is stored, whatever text it showed before; the mask is the same.
            tablon::DialogState again(model, values, channel);
            again.load();
            bool same = again.mask() == state.mask();
            for (size_t i = 0; i < state.texts().size(); ++i)
                if (model.values[i].name != "DetectMaskHex" && again.texts()[i] != state.texts()[i])
                    same = false;
            if (!same || again.accept())
                std::abort();
        }
    }

    // Every wrapper over the same store, each call answered QL_OK with no outputs.
    fakeapi::Script script;
    script.setDefault("ql_get_event", QL_QUEUE_EMPTY);
    tablon::NativeBinding binding([](const std::string&) { std::abort(); });
    tablon::CallWrappers wrappers(binding, values, [](int16_t, int16_t, const std::string&) {},
                                  [] { return std::optional<int>(40); });
    for (const auto api : tablon::kBoardCalls)
        if (!wrappers.runBoard(api))
            std::abort();
    for (const auto api : tablon::kChannelCalls)
        if (!wrappers.runChannel(api, 7))
            std::abort();
    return 0;
}
