#pragma once

// The key-map pages: a picture of the emulated set whose configurable keys are push buttons
// with an edit beside each. A click steps the key to the next type of the page's list; call and
// bridged appearances take the edit's text (the appearance's extension). Every change goes at
// once into the working configuration's button list. One table-driven logic, KeyMapPage; the
// six classes hold only their tables (dialog, keys, types, specials).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Sheet.h"

namespace tsp::ui {

struct KeyMapLayout {
    struct Key {
        uint32_t index; // the key index of the button entry
        int button;
        int edit;
        int x, y, width, height; // the button, in dialog units
    };
    struct Type {
        const char* caption;
        uint32_t code; // the key type code stored (0: no type)
    };
    enum class EditPlace : uint8_t { Left, Below };

    int dialogId = 0;
    std::string caption;
    int width = 0, height = 0;
    std::vector<Key> keys;           // in loading order
    std::vector<Type> types;         // index 0 is "" = 0
    int editWidth = 0, editHeight = 0;
    EditPlace editPlace = EditPlace::Left;
    std::vector<uint32_t> noAppearance; // keys that skip the appearance types (edits never enabled)
    std::vector<int> disabled;          // controls of the template kept disabled
    platform::ui::DialogTemplate dialog; // made from the above, the picture and Reset Defaults

    // The edit's rectangle beside its key's button.
    void editRect(const Key& key, int& x, int& y) const;
};

class KeyMapPage : public platform::ui::PageLogic {
public:
    KeyMapPage(const KeyMapLayout& layout, uint32_t integration);

    const KeyMapLayout& layout() const { return m_layout; }

    void onInitDialog() override;
    bool onApply() override;
    void onReset() override;
    void onCommand(int id, platform::ui::Notify what) override;

    // The edits hold what a button entry's text takes.
    static constexpr int kTextLimit = 9;

private:
    bool ensureOpen();
    void loadAll();
    void show(size_t key, const std::u16string& text);
    void click(size_t key);
    void leaveEdit(size_t key);
    bool skipsAppearances(size_t key) const;
    int keyOfButton(int id) const;
    int keyOfEdit(int id) const;

    const KeyMapLayout& m_layout;
    uint32_t m_integration;
    std::vector<int> m_index; // per key: its type index
    bool m_filling = false;
};

class CLucent : public KeyMapPage {
public:
    // Dialog 149 (integration 1) or 160 (integration 5).
    CLucent(int dialogId, uint32_t integration);
    static const KeyMapLayout& table(int dialogId);
};

class CRolm : public KeyMapPage {
public:
    explicit CRolm(uint32_t integration);
    static const KeyMapLayout& table();
};

class CMeridian : public KeyMapPage {
public:
    explicit CMeridian(uint32_t integration);
    static const KeyMapLayout& table();
};

class CMitel : public KeyMapPage {
public:
    explicit CMitel(uint32_t integration);
    static const KeyMapLayout& table();
};

class COptiset : public KeyMapPage {
public:
    explicit COptiset(uint32_t integration);
    static const KeyMapLayout& table();
};

class CNECdt : public KeyMapPage {
public:
    explicit CNECdt(uint32_t integration);
    static const KeyMapLayout& table();
};

// The key page of an integration (1-7), or none.
std::unique_ptr<KeyMapPage> makeKeyMapPage(uint32_t integration);

} // namespace tsp::ui
