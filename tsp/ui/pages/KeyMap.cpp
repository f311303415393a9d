/*
 * Shows a telephone set's programmable keys and lets the user step each key through its functions
 * and type a text for some of them. A KeyMapLayout table describes each set, KeyMapPage holds all
 * the behaviour, and the derived classes merely supply their table; makeKeyMapPage picks one from
 * the integration number. Unlike an ordinary page, clicks and finished edits go straight into the
 * open lists of the shared working configuration, and onApply closes those lists. The lists must
 * therefore be open, through ensureOpen, before a key is read or changed. m_index runs parallel to
 * the layout's keys and holds the position of each key's type in the page's list.
 */
#include "tsp/ui/pages/KeyMap.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/sheet/RecordBytes.h"
#include "tsp/ui/sheet/Templates.h"

namespace tsp::ui {

using namespace provider::devconfig;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::Notify;
using platform::ui::TemplateRow;
using Key = KeyMapLayout::Key;
using Type = KeyMapLayout::Type;

namespace {

// Key type codes (the telephony button functions; ACD the system's own).
constexpr uint32_t kNone = 0, kConference = 1, kTransfer = 2, kHold = 4, kConnect = 7, kMwiOn = 8, kMwiOff = 9,
                   kBridgedAppearance = 28, kCallAppearance = 30, kDisplay = 34, kAcd = 0x80000001;

// The type indexes whose keys take a text.
constexpr int kCallAppIndex = 1, kBridgedAppIndex = 2;
// An index into the type list, so a layout that fills noAppearance must have a type without text
// at position 3, as the Rolm list has with "MWI/On".
constexpr int kRolmNoAppearance = 3; // what a click past "" gives a key that takes no appearance

// The picture's controls, addressed only to keep them disabled.
constexpr int kKeypadFirstId = 2001;
// The twelve keypad buttons take 2001 to 2012, so the two ranges do not meet. Both must stay at or
// above kKeypadFirstId, the test by which finish disables them.
constexpr int kFixedFirstId = 2020;

// Button ids, the same on every page.
int buttonId(uint32_t key)
{
    // Keys 0 to 20 follow no formula, so each id is listed at its key's position.
    static const int low[] = {1165, 1167, 1166, 1168, 1170, 1176, 1178, 1177, 1179, 1180,
                              1169, 1181, 1182, 1213, 1184, 1185, 1186, 1187, 1188, 1189, 1214};
    if (key <= 20)
        return low[key];
    // Keys 21 to 33 run in sequence from 1191 to 1203.
    if (key <= 33)
        return 1191 + static_cast<int>(key - 21);
    switch (key) {
    case 34: return 1215;
    case 35: return 1216;
    case 36: return 1217;
    case 256: return 1190;
    case 257: return 1183;
    // Key 258 shares 1217 with key 36, so no layout may hold both: keyOfButton would find just the
    // first of them.
    case 258: return 1217;
    default: return -1;
    }
}

// The edits of the pages of the first scheme (Lucent, Meridian, Rolm, Optiset).
int editIdFirst(uint32_t key)
{
    // Three runs: keys 0-9 give 1061-1070, keys 10-36 give 1219-1245 and keys 256-258 give
    // 1071-1073.
    if (key <= 9)
        return 1061 + static_cast<int>(key);
    if (key <= 36)
        return 1219 + static_cast<int>(key - 10);
    if (key >= 256 && key <= 258)
        return 1071 + static_cast<int>(key - 256);
    return -1;
}

// ... and of the second (Mitel, NEC).
int editIdSecond(uint32_t key)
{
    // Covers keys 0 to 23; the bound below turns anything higher into -1.
    static const int ids[] = {1073, 1061, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1062, 1063,
                              1064, 1065, 1066, 1067, 1069, 1314, 1071, 1072, 1315, 1068, 1070, 1316};
    return key < std::size(ids) ? ids[key] : -1;
}

// The two schemes reuse numbers for different keys: 1061 is the edit of key 0 in the first and of
// key 1 in the second. One layout must keep to one scheme.
enum class Scheme : uint8_t { First, Second };

// One column of keys from top to bottom, spread evenly between the two ends (whole units).
void column(KeyMapLayout& l, Scheme scheme, std::vector<uint32_t> keys, int x, int top, int bottom, int width,
            int height)
{
    const size_t n = keys.size();
    for (size_t i = 0; i < n; ++i) {
        // A single key gets step 0, which avoids dividing by zero and puts it at the top end.
        const double step = n > 1 ? static_cast<double>(bottom - top) / static_cast<double>(n - 1) : 0.0;
        // Each position is rounded from the exact product, so rounding errors do not add up and
        // the last key lands on the bottom end. Four keys from 115 to 161 have a step of 15.33 and
        // sit at 115, 130, 146 and 161.
        const int y = top + static_cast<int>(std::lround(step * static_cast<double>(i)));
        const uint32_t k = keys[i];
        l.keys.push_back({k, buttonId(k), scheme == Scheme::First ? editIdFirst(k) : editIdSecond(k), x, y, width,
                          height});
    }
}

// Both ends are included, and a first above last counts down, for columns numbered from the
// bottom. The downward loop compares before it decrements, so it can reach 0 without wrapping:
// range(2, 0) starts k at 3 and yields 2, 1, 0.
std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> keys;
    if (first <= last)
        for (uint32_t k = first; k <= last; ++k)
            keys.push_back(k);
    else
        for (uint32_t k = first + 1; k-- > last;)
            keys.push_back(k);
    return keys;
}

// The set's keypad at (x, y), disabled push buttons.
void keypad(std::vector<TemplateRow>& rows, int x, int y)
{
    // Laid out three to a row, 20 units across and 15 down: "0" has i = 10 and so lands at x + 20,
    // y + 45.
    static const char* captions[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    for (int i = 0; i < 12; ++i)
        rows.push_back({kKeypadFirstId + i, ControlKind::Button, captions[i], x + (i % 3) * 20, y + (i / 3) * 15, 16,
                        12});
}

// Fixed keys of the set in a column at (x, y), disabled.
void fixedKeys(std::vector<TemplateRow>& rows, int x, int y, std::vector<const char*> captions)
{
    for (size_t i = 0; i < captions.size(); ++i)
        rows.push_back({kFixedFirstId + static_cast<int>(i), ControlKind::Button, captions[i], x,
                        y + 15 * static_cast<int>(i), 40, 12});
}

// Turns the finished table into dialog rows, so sizes, key order and editPlace must be set before
// the call; later changes to them would not reach the rows. Each key's button is followed directly
// by its edit, then come the picture and the reset button.
void finish(KeyMapLayout& l, std::vector<TemplateRow> picture, TemplateRow reset)
{
    DialogTemplate& d = l.dialog;
    d.id = l.dialogId;
    d.caption = l.caption;
    d.width = l.width;
    d.height = l.height;
    for (const Key& key : l.keys) {
        d.rows.push_back({key.button, ControlKind::Button, "", key.x, key.y, key.width, key.height});
        int x = 0, y = 0;
        l.editRect(key, x, y);
        d.rows.push_back({key.edit, ControlKind::Edit, "", x, y, l.editWidth, l.editHeight});
    }
    for (TemplateRow& row : picture) {
        // The id decides: keypad and fixed keys are listed for disabling, while decoration with id
        // -1 and controls with lower ids are not.
        if (row.id >= kKeypadFirstId)
            l.disabled.push_back(row.id);
        d.rows.push_back(std::move(row));
    }
    d.rows.push_back(std::move(reset));
}

// In every type list position 0 must be the empty type and positions 1 and 2 the two appearances,
// because the page recognises the types that take a text by position and not by code. The order is
// also the order in which clicks step.
const std::vector<Type> kLucentTypes{{"", kNone}, {"Call App", kCallAppearance}, {"Bridged App", kBridgedAppearance},
                                     {"MWI/On", kMwiOn}, {"MWI/Off", kMwiOff}};
const std::vector<Type> kNecTypes{{"", kNone}, {"Call App", kCallAppearance}, {"Brdg App", kBridgedAppearance},
                                  {"MWI/On", kMwiOn}, {"MWI/Off", kMwiOff}};

// Serves two dialogs that differ in nothing but their id. The four columns hold keys 0 to 33.
KeyMapLayout lucent(int dialogId)
{
    KeyMapLayout l;
    l.dialogId = dialogId;
    l.caption = "Lucent";
    l.width = 382;
    l.height = 239;
    l.types = kLucentTypes;
    l.editWidth = 27;
    l.editHeight = 13;
    column(l, Scheme::First, range(0, 4), 65, 7, 67, 50, 14);
    // Position 4 is key 4, since the first column was just added in order. This has to precede
    // finish, which copies the widths.
    l.keys[4].width = 49;
    column(l, Scheme::First, range(5, 9), 151, 7, 67, 50, 14);
    column(l, Scheme::First, range(10, 21), 241, 7, 194, 50, 14);
    column(l, Scheme::First, range(22, 33), 325, 7, 194, 50, 14);
    std::vector<TemplateRow> picture;
    keypad(picture, 70, 100);
    fixedKeys(picture, 140, 100, {"Speaker", "Mute", "Hold", "Drop"});
    finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, "Reset Defaults", 36, 218, 70, 14});
    return l;
}

} // namespace

// Beside a key the edit ends 2 units before it: a key at x 65 with an edit 27 wide puts the edit
// at 36. Below, it starts 2 units under the key: y 21 and height 11 give 34.
void KeyMapLayout::editRect(const Key& key, int& x, int& y) const
{
    if (editPlace == EditPlace::Below) {
        x = key.x;
        y = key.y + key.height + 2;
    } else {
        x = key.x - 2 - editWidth;
        y = key.y;
    }
}

// --- the page ------------------------------------------------------------------------------------

KeyMapPage::KeyMapPage(const KeyMapLayout& layout, uint32_t integration)
    : m_layout(layout), m_integration(integration), m_index(layout.keys.size(), 0)
{
}

// Opens the configuration's lists unless they already are, so lists that another page has open,
// with its edits, are kept. Callers may already hold the lock, as it is recursive.
bool KeyMapPage::ensureOpen()
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    return config.IsOpen() || config.Open() != 0;
}

// The argument is a position in the layout, whereas noAppearance lists key numbers, hence the
// lookup of index.
bool KeyMapPage::skipsAppearances(size_t key) const
{
    const auto& skip = m_layout.noAppearance;
    return std::find(skip.begin(), skip.end(), m_layout.keys[key].index) != skip.end();
}

// Turns a control id into a position in the layout's keys; -1 means the control is no key's
// button, which onCommand relies on to ignore the rest of the picture.
int KeyMapPage::keyOfButton(int id) const
{
    for (size_t i = 0; i < m_layout.keys.size(); ++i)
        if (m_layout.keys[i].button == id)
            return static_cast<int>(i);
    return -1;
}

int KeyMapPage::keyOfEdit(int id) const
{
    for (size_t i = 0; i < m_layout.keys.size(); ++i)
        if (m_layout.keys[i].edit == id)
            return static_cast<int>(i);
    return -1;
}

// Draws a key from m_index, which must be set beforehand. For a type without text the edit is
// emptied and disabled, but the entry in the configuration is not altered.
void KeyMapPage::show(size_t key, const std::u16string& text)
{
    const Key& k = m_layout.keys[key];
    const int index = m_index[key];
    controls().setText(k.button, m_layout.types[static_cast<size_t>(index)].caption);
    if (index == kCallAppIndex || index == kBridgedAppIndex) {
        controls().setEnabled(k.edit, true);
        controls().setText(k.edit, record::utf8(text.substr(0, kTextLimit)));
    } else {
        controls().setText(k.edit, "");
        controls().setEnabled(k.edit, false);
    }
}

void KeyMapPage::loadAll()
{
    // The texts set below would otherwise raise Changed notices that onCommand counts as the
    // user's typing.
    m_filling = true;
    for (size_t i = 0; i < m_layout.keys.size(); ++i) {
        uint32_t code = kNone;
        std::u16string text;
        {
            // The lock is taken for each key and released before show touches the controls. If the
            // lists could not be opened, or hold no entry for the key, it shows as no type.
            Library& library = Library::instance();
            std::lock_guard guard(library.lock());
            provider::CDevConfig& config = library.config();
            if (config.IsOpen())
                if (const provider::ButtonElement* button = config.FindButton(m_layout.keys[i].index)) {
                    code = button->keyFunction();
                    text = button->text();
                }
        }
        // A code the page's list lacks shows as no type (the entry keeps it until a click).
        int index = 0;
        // Starts at 1 because position 0 is already the answer when nothing matches. Code 7 is
        // found at position 5 of the Rolm list, but is absent from the Lucent one and shows there
        // as "".
        for (size_t t = 1; t < m_layout.types.size(); ++t)
            if (m_layout.types[t].code == code) {
                index = static_cast<int>(t);
                break;
            }
        m_index[i] = index;
        show(i, text);
    }
    m_filling = false;
}

void KeyMapPage::onInitDialog()
{
    m_filling = true;
    for (const Key& key : m_layout.keys)
        if (key.edit >= 0)
            controls().setLimit(key.edit, kTextLimit);
    // These belong to the picture of the set and must not react to clicks.
    for (int id : m_layout.disabled)
        controls().setEnabled(id, false);
    m_filling = false;
    (void)ensureOpen();
    // Runs even when the lists did not open; every key then appears without a type.
    loadAll();
    // Loading is no change of the user's.
    setModified(false);
}

// Steps the key to its next type, redraws it and writes the result into the open lists at once,
// without waiting for onApply.
void KeyMapPage::click(size_t key)
{
    const Key& k = m_layout.keys[key];
    int index = m_index[key] + 1;
    // Past the last type the key returns to the empty one. This comes before the test below, which
    // needs a valid position.
    if (index >= static_cast<int>(m_layout.types.size()))
        index = 0;
    // On Rolm key 256, a click at position 0 gives 1, which becomes 3; further clicks go through 4
    // to 7 and back to 0, so positions 1 and 2 are never reached.
    if (skipsAppearances(key) && (index == kCallAppIndex || index == kBridgedAppIndex))
        index = kRolmNoAppearance;
    m_index[key] = index;
    controls().setText(k.button, m_layout.types[static_cast<size_t>(index)].caption);
    if (index == kCallAppIndex || index == kBridgedAppIndex) {
        // The text is left in place, so going from "Call App" to "Bridged App" keeps what was
        // typed.
        controls().setEnabled(k.edit, true);
    } else {
        controls().setText(k.edit, "");
        controls().setEnabled(k.edit, false);
    }
    setModified(true);
    if (!ensureOpen())
        return;
    // Read after the edit may have been cleared above, so a type without text is stored with an
    // empty one.
    const std::u16string text = record::utf16(controls().text(k.edit)).substr(0, kTextLimit);
    const uint32_t code = m_layout.types[static_cast<size_t>(index)].code;
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    if (provider::ButtonElement* button = config.FindButton(k.index)) {
        // An entry is changed in place, never removed: a key stepped to "" keeps {0, ""}.
        std::span<uint8_t> entry(button->entry);
        // Writes the function code into bytes 8 to 11 of the entry, least significant first:
        // 0x80000001 becomes 01 00 00 80.
        for (int i = 0; i < 4; ++i)
            entry[8 + i] = static_cast<uint8_t>(code >> (8 * i));
        record::setText(entry, kButtonText, kButtonTextChars, kButtonTextWriteChars, text);
    } else {
        (void)config.AddButton(k.index, code, text);
    }
}

// Stores the typed text when the focus leaves the edit. Keys that take no appearance and disabled
// edits are passed over, as their types carry no text.
void KeyMapPage::leaveEdit(size_t key)
{
    const Key& k = m_layout.keys[key];
    if (skipsAppearances(key) || !controls().enabled(k.edit) || !ensureOpen())
        return;
    const std::u16string text = record::utf16(controls().text(k.edit)).substr(0, kTextLimit);
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    // No entry is added here: an edit becomes enabled through a loaded entry or through a click,
    // and the click creates the entry if there was none.
    if (provider::ButtonElement* button = library.config().FindButton(k.index))
        record::setText(std::span<uint8_t>(button->entry), kButtonText, kButtonTextChars, kButtonTextWriteChars, text);
}

bool KeyMapPage::onApply()
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    // The lists are shared, so another page's apply may have closed them already and nothing is
    // left to do. A click after an apply opens them again through ensureOpen.
    if (config.IsOpen())
        (void)config.Close(1);
    return true;
}

// Also the action of the "Reset Defaults" button. The order is fixed: close the lists, set the
// default keys for this integration, reopen, then redraw from the new entries.
void KeyMapPage::onReset()
{
    {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        provider::CDevConfig& config = library.config();
        // Another page's edits of the open lists are packed before the keys are re-read.
        if (config.IsOpen())
            (void)config.Close(1);
        (void)config.DefaultKeys(m_integration);
    }
    (void)ensureOpen();
    loadAll();
    // The defaults are already in the shared configuration by now, so the page has no edits of its
    // own waiting.
    setModified(false);
}

void KeyMapPage::onCommand(int control, Notify what)
{
    switch (what) {
    case Notify::Clicked:
        if (control == dialog::id::kResetDefaults) {
            onReset();
        } else if (const int key = keyOfButton(control); key >= 0) {
            click(static_cast<size_t>(key));
        }
        break;
    case Notify::FocusOut:
        // Typing itself just marks the page modified; the text is stored here, once the user moves
        // on.
        if (const int key = keyOfEdit(control); key >= 0)
            leaveEdit(static_cast<size_t>(key));
        break;
    case Notify::Changed:
        if (!m_filling && keyOfEdit(control) >= 0)
            setModified(true);
        break;
    default: break;
    }
}

// --- the six pages ---------------------------------------------------------------------------------

const KeyMapLayout& CLucent::table(int dialogId)
{
    static const KeyMapLayout l149 = lucent(149);
    static const KeyMapLayout l160 = lucent(160);
    // Any id other than 160 gets the table of dialog 149.
    return dialogId == 160 ? l160 : l149;
}

CLucent::CLucent(int dialogId, uint32_t integration) : KeyMapPage(table(dialogId), integration) {}

const KeyMapLayout& CRolm::table()
{
    // The lambda runs once, on the first call, and later calls return the same table.
    static const KeyMapLayout l = [] {
        KeyMapLayout l;
        l.dialogId = 148;
        l.caption = "Rolm";
        l.width = 382;
        l.height = 234;
        l.types = {{"", kNone},         {"Call App", kCallAppearance}, {"Brdg App", kBridgedAppearance},
                   {"MWI/On", kMwiOn},  {"Hold", kHold},               {"Connect", kConnect},
                   {"Transfer", kTransfer}, {"Conf.", kConference}};
        l.editWidth = 27;
        l.editHeight = 13;
        // Keys 0-32, then 34 and 256-258; key 33's place holds the disabled "Not Used".
        column(l, Scheme::First, {3, 2, 1, 0}, 44, 115, 161, 36, 14);
        // The numbers in this column and the one before fall from top to bottom, so keys 0 and 4
        // are at the lower end.
        column(l, Scheme::First, {7, 6, 5, 4}, 259, 115, 161, 36, 14);
        column(l, Scheme::First, range(8, 12), 43, 21, 85, 36, 14);
        column(l, Scheme::First, range(13, 17), 116, 21, 85, 36, 14);
        column(l, Scheme::First, range(18, 22), 186, 21, 85, 36, 14);
        column(l, Scheme::First, range(23, 27), 259, 21, 85, 36, 14);
        column(l, Scheme::First, range(28, 32), 331, 21, 85, 36, 14);
        column(l, Scheme::First, {34}, 331, 161, 161, 36, 14);
        column(l, Scheme::First, {256}, 42, 188, 188, 38, 14);
        column(l, Scheme::First, {257}, 259, 188, 188, 38, 14);
        column(l, Scheme::First, {258}, 329, 188, 188, 38, 14);
        // The columns were added as they lie on the screen. Sorting by key number gives the dialog
        // rows, and the positions used by m_index, the order of the keys.
        std::stable_sort(l.keys.begin(), l.keys.end(), [](const Key& a, const Key& b) { return a.index < b.index; });
        // On these three keys click jumps over both appearance types and leaveEdit stores no text.
        l.noAppearance = {256, 257, 258};
        std::vector<TemplateRow> picture;
        // 1203 and 1242 are the ids buttonId and editIdFirst give for key 33, which has no entry
        // in this table. The edit's x repeats the formula of editRect.
        picture.push_back({1203, ControlKind::Button, "Not Used", 331, 145, 36, 14});
        picture.push_back({1242, ControlKind::Edit, "", 331 - 2 - 27, 145, 27, 13});
        keypad(picture, 120, 108);
        // Enabled, as the set's own: they do nothing here.
        picture.push_back({-1, ControlKind::Button, "VOL UP", 90, 172, 36, 12});
        picture.push_back({-1, ControlKind::Button, "VOL DN", 132, 172, 36, 12});
        picture.push_back({-1, ControlKind::Check, "CALL WAITING", 150, 5, 80, 10});
        finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, "Reset Defaults", 300, 214, 70, 14});
        // Both ids are below kKeypadFirstId, so finish did not list them and they must be added by
        // hand.
        l.disabled.push_back(1203);
        l.disabled.push_back(1242);
        return l;
    }();
    return l;
}

CRolm::CRolm(uint32_t integration) : KeyMapPage(table(), integration) {}

const KeyMapLayout& CMeridian::table()
{
    static const KeyMapLayout l = [] {
        KeyMapLayout l;
        l.dialogId = 150;
        l.caption = "Meridian";
        l.width = 386;
        l.height = 239;
        l.types = {{"", kNone},          {"Call App", kCallAppearance}, {"Brdg App", kBridgedAppearance},
                   {"Display", kDisplay}, {"MWI/On", kMwiOn},           {"MWI/Off", kMwiOff},
                   {"Transfer", kTransfer}, {"Conf.", kConference},     {"ACD", kAcd}};
        l.editWidth = 27;
        l.editHeight = 13;
        // Keys 0 to 14 form the main console and 15 to 36 the add-on module. Every column is
        // numbered upwards from the bottom, hence the falling ranges.
        column(l, Scheme::First, range(14, 7), 110, 64, 169, 41, 14);
        column(l, Scheme::First, range(6, 0), 187, 79, 169, 41, 14);
        column(l, Scheme::First, range(25, 15), 262, 19, 169, 41, 14);
        column(l, Scheme::First, range(36, 26), 337, 19, 169, 41, 14);
        std::stable_sort(l.keys.begin(), l.keys.end(), [](const Key& a, const Key& b) { return a.index < b.index; });
        std::vector<TemplateRow> picture;
        picture.push_back({-1, ControlKind::Group, "Main Console", 76, 52, 155, 136});
        picture.push_back({-1, ControlKind::Group, "Add-On Module", 232, 7, 150, 181});
        keypad(picture, 12, 64);
        finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, "Reset Defaults", 8, 218, 70, 14});
        return l;
    }();
    return l;
}

CMeridian::CMeridian(uint32_t integration) : KeyMapPage(table(), integration) {}

const KeyMapLayout& CMitel::table()
{
    static const KeyMapLayout l = [] {
        KeyMapLayout l;
        l.dialogId = 153;
        l.caption = "Mitel";
        l.width = 356;
        l.height = 287;
        l.types = kLucentTypes;
        l.editWidth = 30;
        l.editHeight = 14;
        // Odd keys stand on the left and even ones on the right, lowest at the bottom; six keys
        // between 9 and 89 are 16 units apart.
        column(l, Scheme::Second, {11, 9, 7, 5, 3, 1}, 45, 9, 89, 48, 11);
        column(l, Scheme::Second, {10, 8, 6, 4, 2, 0}, 236, 9, 89, 48, 11);
        std::stable_sort(l.keys.begin(), l.keys.end(), [](const Key& a, const Key& b) { return a.index < b.index; });
        std::vector<TemplateRow> picture;
        keypad(picture, 140, 120);
        fixedKeys(picture, 210, 120, {"Hold", "Trans/Conf", "Cancel", "Message"});
        finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, " Reset Defaults", 8, 266, 70, 14});
        return l;
    }();
    return l;
}

CMitel::CMitel(uint32_t integration) : KeyMapPage(table(), integration) {}

const KeyMapLayout& COptiset::table()
{
    static const KeyMapLayout l = [] {
        KeyMapLayout l;
        l.dialogId = 161;
        l.caption = "Optiset";
        l.width = 382;
        l.height = 234;
        l.types = {{"", kNone},       {"Call App", kCallAppearance}, {"Brdg App", kBridgedAppearance},
                   {"Hold", kHold},   {"Connect", kConnect},         {"Transfer", kTransfer},
                   {"Conf.", kConference}};
        l.editWidth = 27;
        l.editHeight = 12;
        // The step is 124 / 7, about 17.71, so after rounding the keys are 17 or 18 units apart:
        // 36, 54, 71 and so on to 160.
        column(l, Scheme::First, range(7, 0), 247, 36, 160, 35, 12);
        column(l, Scheme::First, range(11, 8), 156, 36, 90, 35, 12);
        std::stable_sort(l.keys.begin(), l.keys.end(), [](const Key& a, const Key& b) { return a.index < b.index; });
        std::vector<TemplateRow> picture;
        keypad(picture, 40, 60);
        fixedKeys(picture, 40, 130, {"Speaker", "Mute"});
        finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, "Reset Defaults", 8, 212, 70, 14});
        return l;
    }();
    return l;
}

COptiset::COptiset(uint32_t integration) : KeyMapPage(table(), integration) {}

const KeyMapLayout& CNECdt::table()
{
    static const KeyMapLayout l = [] {
        KeyMapLayout l;
        l.dialogId = 162;
        l.caption = "NEC";
        l.width = 315;
        l.height = 285;
        l.types = kNecTypes;
        l.editWidth = 22;
        l.editHeight = 12;
        // Rows of six 34 units apart leave no room beside a key: each edit sits under its key.
        l.editPlace = KeyMapLayout::EditPlace::Below;
        const int xs[] = {60, 95, 129, 163, 197, 231};
        const int ys[] = {21, 50, 79, 106};
        // Keys fill the grid row by row: key 13 is in column 1 of row 2, at x 95 and y 79. They
        // are made in rising order, so no sort is needed.
        for (uint32_t k = 0; k < 24; ++k)
            l.keys.push_back({k, buttonId(k), editIdSecond(k), xs[k % 6], ys[k / 6], 30, 11});
        std::vector<TemplateRow> picture;
        keypad(picture, 130, 150);
        fixedKeys(picture, 200, 150, {"Hold", "Transfer", "Answer", "Speaker"});
        finish(l, std::move(picture), {dialog::id::kResetDefaults, ControlKind::Button, "Reset Defaults", 8, 264, 70, 14});
        return l;
    }();
    return l;
}

CNECdt::CNECdt(uint32_t integration) : KeyMapPage(table(), integration) {}

// Numbers 1 and 5 share the Lucent table under different dialog ids, yet each page keeps its own
// integration number, which a reset uses to choose the default keys. Any number outside 1 to 7 has
// no key page and gives null, which the caller must expect.
std::unique_ptr<KeyMapPage> makeKeyMapPage(uint32_t integration)
{
    switch (integration) {
    case 1: return std::make_unique<CLucent>(149, integration);
    case 2: return std::make_unique<CRolm>(integration);
    case 3: return std::make_unique<CMeridian>(integration);
    case 4: return std::make_unique<CMitel>(integration);
    case 5: return std::make_unique<CLucent>(160, integration);
    case 6: return std::make_unique<COptiset>(integration);
    case 7: return std::make_unique<CNECdt>(integration);
    default: return nullptr;
    }
}

} // namespace tsp::ui
