#pragma once

// The Tones page (dialog 137): the tones a line defines, moved between "Available Tones" and
// "Defined Tones", and the parameters of the selected defined tone, as Qt-free logic over its
// controls. Every change goes at once into the working configuration's tone list; the beep is
// that list's type-4 element (packing puts it into the header), which only the beep-reading
// versions have.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Services.h"
#include "platform/ui/Sheet.h"
#include "tsp/provider/config/DevConfig.h"

namespace tsp::ui {

class CTones : public platform::ui::PageLogic {
public:
    explicit CTones(platform::ui::MessageService& messages);

    void onInitDialog() override;
    bool onApply() override;
    void onReset() override;
    void onCommand(int id, platform::ui::Notify what) override;

    // One defined tone as the page holds it: the tone element's values (the beep's amplitudes
    // beside them).
    struct Item {
        provider::ToneElement values;
    };

    // The five tones in their loading order, by name and type.
    struct Tone {
        const char* name;
        uint32_t type;
    };
    static const std::array<Tone, 5>& tones();
    // A new item of this type with the table's defaults.
    static provider::ToneElement defaults(uint32_t type);

private:
    struct Parameter;
    static const std::vector<Parameter>& parameters();
    static const Parameter* parameter(int edit);

    bool ensureOpen();
    bool beepAllowed() const;
    bool addAllowed() const;
    void load();
    void showLists();
    void hideParameters();
    void showParameters();
    int selectedDefined() const;
    void add();
    void remove();
    void storeEdit(int edit);
    void editChanged(int edit);
    bool valid(const Parameter& p, uint32_t type, const std::string& text) const;
    uint32_t* field(provider::ToneElement& values, const Parameter& p);

    platform::ui::MessageService& m_messages;
    std::vector<std::string> m_available;
    std::vector<std::string> m_definedNames;
    std::vector<Item> m_defined;
    // The version the page works to: beep-reading versions have the beep, extension ones none.
    uint32_t m_version = 0;
    bool m_filling = false;
    // The last text each parameter edit held that its rule takes (a refused change goes back).
    std::array<std::string, 9> m_accepted{};
};

namespace dialog {
namespace id {
inline constexpr int kAvailableTones = 1001;
inline constexpr int kDefinedTones = 1002;
inline constexpr int kAddTone = 1003;
inline constexpr int kRemoveTone = 1004;
} // namespace id

const platform::ui::DialogTemplate& tones(); // 137
} // namespace dialog

} // namespace tsp::ui
