#pragma once

// The parameter dialogs as data: each dialog's caption, the section of its remembered values,
// its value controls with their names, defaults and checks, its option groups and its use of
// the keypad; and the state of one open dialog (load, the checks of OK, save), which the one
// dialog window binds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "samples/tablon/Values.h"

namespace tablon {

enum class ControlKind : uint8_t {
    Text,     // an edit box
    Label,    // a bordered label the user cannot edit (filled by the keypad or the mask boxes)
    Options,  // two options: index 0 stands for "1", index 1 for "0"
    Hidden,   // saved only (the detect mask's decimal value)
};

enum class Check : uint8_t {
    None, BoardNumber, ReturnCode, EventCode, DialString, Extension, TimeSlot, Timeout, EventTimeout,
    Delay, DisplayTimeout, FunctionTimeout, MaxExtenLen, MinExtenLen,
};

enum class KeypadUse : uint8_t { None, Keypress, Apppress };

struct ValueModel {
    std::string_view control;
    std::string_view label;
    std::string_view name;
    std::string_view fallback;
    ControlKind kind = ControlKind::Text;
    Check check = Check::None;
    int maxLength = 0;                                // 0: no limit
    std::array<std::string_view, 2> options{};        // index 0 ("1"), index 1 ("0")
};

struct DialogModel {
    std::string_view form;
    std::string_view caption;
    std::string_view apiName;   // what ApiDone carries after OK
    bool board = false;
    std::string_view section;   // the full section of its remembered values
    std::vector<ValueModel> values;
    KeypadUse keypad = KeypadUse::None;
    bool detectMask = false;
    bool perChannel = true;     // channel dialogs' value names carry the channel
    std::string_view groupLabel;
};

// The 28 dialogs: the 8 board dialogs, then the 20 channel dialogs.
const std::vector<DialogModel>& dialogModels();
// The dialog of a call by the name the owner lists it under; null for a call without one.
const DialogModel* dialogFor(std::string_view apiName);

// The detect mask's boxes: captions and bits, appearance group then channel group.
struct MaskBox {
    std::string_view caption;
    uint16_t bit;
};
extern const std::array<MaskBox, 10> kAppearanceBoxes;
extern const std::array<MaskBox, 6> kChannelBoxes;
constexpr std::string_view kWholeChannel = "65535";

// "5" for 5, "4000" for 16384: upper-case digits, no prefix, no leading zeros.
std::string maskHex(uint16_t mask);

// The message of the first value that fails its check, in the dialog's order; none when all pass.
std::optional<std::string> checkValues(const DialogModel& model, const std::vector<std::string>& texts);

enum class MaskScope : uint8_t { Appearance, Channel };

class DialogState {
public:
    // `channel` for a channel dialog (it fixes the value names).
    DialogState(const DialogModel& model, RememberedValues& values, std::optional<uint32_t> channel);

    const DialogModel& model() const { return m_model; }
    std::string section() const { return std::string(m_model.section); }
    std::string valueName(size_t index) const;

    // Reads every value with its default (and, for the detect mask, its scope and boxes).
    void load();
    const std::vector<std::string>& texts() const { return m_texts; }
    void setText(size_t index, const std::string& text);
    // Options: the selected index (0 for "1", 1 for "0"); -1 for a value that is no option group.
    int selectedOption(size_t index) const;
    void selectOption(size_t index, int option);

    // The keypad's events: the text as it comes into the key or appearance label.
    void keypress(const std::string& key);
    void apppress(const std::string& app);

    // OK: the checks, then the values saved; the failure's message when a check fails (nothing saved).
    std::optional<std::string> accept();

    // The detect mask.
    MaskScope scope() const { return m_scope; }
    void setScope(MaskScope scope);
    bool ticked(MaskScope group, size_t box) const;
    void tick(MaskScope group, size_t box, bool on);
    uint16_t mask() const { return m_mask; }
    // "..." serves the appearance only.
    bool keypadEnabled() const { return !m_model.detectMask || m_scope == MaskScope::Appearance; }

private:
    std::optional<size_t> indexOf(std::string_view name) const;
    std::optional<size_t> indexOfKind(std::string_view control) const;
    void recomputeMask(MaskScope group);

    const DialogModel& m_model;
    RememberedValues& m_values;
    std::optional<uint32_t> m_channel;
    std::vector<std::string> m_texts;
    MaskScope m_scope = MaskScope::Appearance;
    std::array<bool, 10> m_appearance{};
    std::array<bool, 6> m_channelBoxes{};
    uint16_t m_mask = 0;
};

} // namespace tablon
