#include "tsp/ui/pages/Tones.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "tsp/ui/app/Library.h"
#include "tsp/ui/sheet/EditSession.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui {

using namespace provider::devconfig;
using platform::ui::Buttons;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::Icon;
using platform::ui::Notify;
using provider::ToneElement;
namespace id = dialog::id;

// A parameter control pair and what it edits: the tone entry's word, or for the beep its
// frequencies and amplitudes (null caption: hidden for that kind of tone).
struct CTones::Parameter {
    int label;
    int edit;
    const char* toneCaption;
    size_t toneWord;
    bool toneSigned;
    const char* beepCaption;
    int beepField; // 1, 2: frequency words; -1, -2: amplitudes 1 and 2
    bool beepSigned;
};

namespace {

constexpr size_t kFrequency1 = 1, kFrequency2 = 2, kOnTime = 3, kOffTime = 4, kRepetitions = 5, kDeviation1 = 6,
                 kDeviation2 = 7, kOnDeviation = 8, kOffDeviation = 9;

constexpr const char* kBeep = "Beep";

std::string shownValue(uint32_t value, bool isSigned)
{
    return isSigned ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
}

// Empty and a lone '-' read as 0, as does what a rule refused (it never reaches the edit).
uint32_t readValue(const std::string& text)
{
    if (text.empty() || text == "-")
        return 0;
    return static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

} // namespace

const std::vector<CTones::Parameter>& CTones::parameters()
{
    static const std::vector<Parameter> table{
        {1016, 1061, "Frequency 1", kFrequency1, false, "Frequency 1", 1, false},
        {1017, 1008, "Frequency 2", kFrequency2, false, "Frequency 2", 2, false},
        {1018, 1009, "On Time", kOnTime, false, nullptr, 0, false},
        {1019, 1010, "Off Time", kOffTime, false, nullptr, 0, false},
        {1020, 1011, "Frequency 1 Deviation", kDeviation1, false, "Amplitude 1", -1, true},
        {1021, 1012, "Frequency 2 Deviation", kDeviation2, false, "Amplitude 2", -2, true},
        {1022, 1013, "On Time Deviation", kOnDeviation, true, nullptr, 0, false},
        {1023, 1014, "Off Time Deviation", kOffDeviation, true, nullptr, 0, false},
        {1024, 1015, "Repetition Count", kRepetitions, true, nullptr, 0, false},
    };
    return table;
}

const CTones::Parameter* CTones::parameter(int edit)
{
    for (const Parameter& p : parameters())
        if (p.edit == edit)
            return &p;
    return nullptr;
}

const std::array<CTones::Tone, 5>& CTones::tones()
{
    static const std::array<Tone, 5> table{{
        {kBeep, kBeepToneType},
        {"CNG Tone", kToneCng},
        {"CED Tone", kToneCed},
        {"Disconnect 1", kToneDisconnect1},
        {"Disconnect 2", kToneDisconnect2},
    }};
    return table;
}

ToneElement CTones::defaults(uint32_t type)
{
    ToneElement e;
    e.words[0] = type;
    switch (type) {
    case kBeepToneType:
        e.words[kFrequency1] = 500;
        e.amplitude1 = -10;
        break;
    case kToneCng:
        e.words[kFrequency1] = 1100;
        e.words[kOnTime] = 250;
        e.words[kDeviation1] = 50;
        e.words[kOnDeviation] = 250;
        break;
    case kToneCed:
        e.words[kFrequency1] = 2150;
        e.words[kOnTime] = 250;
        e.words[kDeviation1] = 150;
        e.words[kOnDeviation] = 250;
        break;
    case kToneDisconnect1:
    case kToneDisconnect2:
        e.words[kFrequency1] = 1600;
        e.words[kOnTime] = 20000;
        break;
    default: break;
    }
    return e;
}

namespace {

uint32_t typeOf(const std::string& name)
{
    for (const auto& tone : CTones::tones())
        if (name == tone.name)
            return tone.type;
    return 0;
}

} // namespace

CTones::CTones(platform::ui::MessageService& messages) : m_messages(messages)
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    m_version = library.config().Version();
}

bool CTones::beepAllowed() const { return m_version == kVersion1 || (m_version & kBeepBit) != 0; }

// On records whose section 152 is the extension length the tones are detected outside the
// boards: nothing can be added there, a stray entry can still go.
bool CTones::addAllowed() const { return (m_version & kExtensionBit) == 0; }

bool CTones::ensureOpen()
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    return config.IsOpen() || config.Open() != 0;
}

uint32_t* CTones::field(ToneElement& values, const Parameter& p)
{
    if (values.type() != kBeepToneType)
        return &values.words[p.toneWord];
    switch (p.beepField) {
    case 1: return &values.words[kFrequency1];
    case 2: return &values.words[kFrequency2];
    // The signed and unsigned forms of one type may alias.
    case -1: return reinterpret_cast<uint32_t*>(&values.amplitude1);
    case -2: return reinterpret_cast<uint32_t*>(&values.amplitude2);
    default: return nullptr;
    }
}

void CTones::load()
{
    m_available.clear();
    m_definedNames.clear();
    m_defined.clear();
    const bool open = ensureOpen();
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    for (const Tone& tone : tones()) {
        if (tone.type == kBeepToneType && !beepAllowed())
            continue;
        const ToneElement* held = open ? config.FindTone(tone.type) : nullptr;
        if (held) {
            m_defined.push_back({*held});
            m_definedNames.push_back(tone.name);
        } else {
            m_available.push_back(tone.name);
        }
    }
}

void CTones::showLists()
{
    controls().setItems(id::kAvailableTones, m_available);
    controls().setItems(id::kDefinedTones, m_definedNames);
}

void CTones::hideParameters()
{
    m_filling = true;
    for (const Parameter& p : parameters()) {
        controls().setText(p.label, "");
        controls().setVisible(p.label, false);
        controls().setText(p.edit, "");
        controls().setVisible(p.edit, false);
    }
    m_filling = false;
}

int CTones::selectedDefined() const
{
    const std::vector<int> rows = controls().selection(id::kDefinedTones);
    if (rows.empty() || static_cast<size_t>(rows.front()) >= m_defined.size())
        return -1;
    return rows.front();
}

void CTones::showParameters()
{
    const int selected = selectedDefined();
    if (selected < 0) {
        hideParameters();
        return;
    }
    ToneElement& values = m_defined[static_cast<size_t>(selected)].values;
    const bool beep = values.type() == kBeepToneType;
    m_filling = true;
    for (const Parameter& p : parameters()) {
        const char* caption = beep ? p.beepCaption : p.toneCaption;
        if (!caption) {
            controls().setText(p.label, "");
            controls().setVisible(p.label, false);
            controls().setText(p.edit, "");
            controls().setVisible(p.edit, false);
            continue;
        }
        const bool isSigned = beep ? p.beepSigned : p.toneSigned;
        controls().setText(p.label, caption);
        controls().setVisible(p.label, true);
        controls().setText(p.edit, shownValue(*field(values, p), isSigned));
        controls().setVisible(p.edit, true);
    }
    m_filling = false;
}

void CTones::onInitDialog()
{
    m_accepted.fill(std::string());
    load();
    showLists();
    // Each list starts on its first tone; no parameter shows until the user picks a defined one.
    for (int list : {id::kAvailableTones, id::kDefinedTones})
        if (!controls().items(list).empty()) {
            controls().setCurrent(list, 0);
            controls().setSelection(list, {0});
        }
    hideParameters();
    controls().setEnabled(id::kAddTone, addAllowed());
    setModified(false);
}

void CTones::add()
{
    if (!addAllowed())
        return;
    const std::vector<int> rows = controls().selection(id::kAvailableTones);
    if (rows.empty() || static_cast<size_t>(rows.front()) >= m_available.size()) {
        if (m_available.empty())
            m_messages.show(nullptr, text::kAllToneDefined, text::kInfoCaption, Icon::Information, Buttons::Ok);
        else
            m_messages.show(nullptr, text::kSelectToAdd, kBoxCaption, Icon::Warning, Buttons::Ok);
        return;
    }
    const std::string name = m_available[static_cast<size_t>(rows.front())];
    const uint32_t type = typeOf(name);
    m_available.erase(m_available.begin() + rows.front());
    const ToneElement values = defaults(type);
    m_defined.push_back({values});
    m_definedNames.push_back(name);
    if (ensureOpen()) {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        provider::CDevConfig& config = library.config();
        const auto& w = values.words;
        if (type == kBeepToneType)
            (void)config.AddTone(type, w[kFrequency1], w[kFrequency2], static_cast<uint32_t>(values.amplitude1),
                                 static_cast<uint32_t>(values.amplitude2), 0, 0, 0, 0, 0);
        else
            (void)config.AddTone(type, w[kFrequency1], w[kFrequency2], w[kOnTime], w[kOffTime], w[kRepetitions],
                                 w[kDeviation1], w[kDeviation2], w[kOnDeviation], w[kOffDeviation]);
    }
    showLists();
    hideParameters();
    setModified(true);
}

void CTones::remove()
{
    const int selected = selectedDefined();
    if (selected < 0) {
        if (m_defined.empty())
            m_messages.show(nullptr, text::kAllTonesDeleted, text::kInfoCaption, Icon::Information, Buttons::Ok);
        else
            m_messages.show(nullptr, text::kSelectToDelete, kBoxCaption, Icon::Warning, Buttons::Ok);
        return;
    }
    const uint32_t type = m_defined[static_cast<size_t>(selected)].values.type();
    m_available.push_back(m_definedNames[static_cast<size_t>(selected)]);
    m_defined.erase(m_defined.begin() + selected);
    m_definedNames.erase(m_definedNames.begin() + selected);
    if (ensureOpen()) {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        library.config().RemoveToneByType(type);
    }
    showLists();
    hideParameters();
    setModified(true);
}

void CTones::storeEdit(int edit)
{
    const Parameter* p = parameter(edit);
    const int selected = selectedDefined();
    if (!p || selected < 0 || !controls().visible(edit))
        return;
    ToneElement& values = m_defined[static_cast<size_t>(selected)].values;
    uint32_t* item = field(values, *p);
    if (!item)
        return;
    const uint32_t value = readValue(controls().text(edit));
    *item = value;
    if (!ensureOpen())
        return;
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    if (ToneElement* held = library.config().FindTone(values.type()))
        if (uint32_t* target = field(*held, *p))
            *target = value;
}

bool CTones::valid(const Parameter& p, uint32_t type, const std::string& text) const
{
    const bool isSigned = type == kBeepToneType ? p.beepSigned : p.toneSigned;
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 0 && text[i] == '-' && isSigned)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return false;
        ++digits;
    }
    if (digits == 0)
        return true;
    if (digits > 10)
        return false;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return isSigned ? value >= INT32_MIN && value <= INT32_MAX : value >= 0 && value <= static_cast<long long>(UINT32_MAX);
}

void CTones::editChanged(int edit)
{
    const Parameter* p = parameter(edit);
    if (!p)
        return;
    const size_t slot = static_cast<size_t>(p - parameters().data());
    const int selected = selectedDefined();
    const uint32_t type = selected < 0 ? 0 : m_defined[static_cast<size_t>(selected)].values.type();
    const std::string typed = controls().text(edit);
    if (!valid(*p, type, typed)) {
        // As a validator would: the refused change does not happen.
        controls().setText(edit, m_accepted[slot]);
        return;
    }
    m_accepted[slot] = typed;
    if (!m_filling)
        setModified(true);
}

bool CTones::onApply()
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    if (config.IsOpen())
        (void)config.Close(1);
    return true;
}

void CTones::onReset()
{
    {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        provider::CDevConfig& config = library.config();
        // Another page's edits of the open lists are packed before the tones are re-read.
        if (config.IsOpen())
            (void)config.Close(1);
        if (beepAllowed()) {
            const ToneElement beep = defaults(kBeepToneType);
            config.SetWord(kBeepFrequency1, beep.words[kFrequency1]);
            config.SetWord(kBeepFrequency2, beep.words[kFrequency2]);
            config.SetWord(kBeepAmplitude1, static_cast<uint32_t>(beep.amplitude1));
            config.SetWord(kBeepAmplitude2, static_cast<uint32_t>(beep.amplitude2));
        }
        (void)config.DefaultTones();
    }
    load();
    showLists();
    for (int list : {id::kAvailableTones, id::kDefinedTones})
        if (!controls().items(list).empty()) {
            controls().setCurrent(list, 0);
            controls().setSelection(list, {0});
        }
    hideParameters();
    setModified(true);
}

void CTones::onCommand(int control, Notify what)
{
    switch (what) {
    case Notify::Clicked:
        if (control == id::kAddTone)
            add();
        else if (control == id::kRemoveTone)
            remove();
        else if (control == id::kResetDefaults)
            onReset();
        break;
    case Notify::SelChange:
        if (control == id::kAvailableTones) {
            if (!controls().selection(id::kAvailableTones).empty()) {
                controls().setSelection(id::kDefinedTones, {});
                controls().setCurrent(id::kDefinedTones, -1);
            }
            hideParameters();
        } else if (control == id::kDefinedTones) {
            if (!controls().selection(id::kDefinedTones).empty()) {
                controls().setSelection(id::kAvailableTones, {});
                controls().setCurrent(id::kAvailableTones, -1);
            }
            showParameters();
        }
        break;
    case Notify::FocusOut: storeEdit(control); break;
    case Notify::Changed: editChanged(control); break;
    default: break;
    }
}

// --- template -----------------------------------------------------------------------------------

const DialogTemplate& dialog::tones()
{
    static const DialogTemplate t = [] {
        DialogTemplate d{137, "Tones", 369, 238, {
            {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
            {-1, ControlKind::Label, "Available Tones", 35, 8, 90, 10},
            {id::kAvailableTones, ControlKind::List, "", 35, 20, 90, 62},
            {id::kAddTone, ControlKind::Button, "ADD >>", 135, 32, 60, 14},
            {id::kRemoveTone, ControlKind::Button, "<< REMOVE", 135, 54, 60, 14},
            {-1, ControlKind::Label, "Defined Tones", 205, 8, 90, 10},
            {id::kDefinedTones, ControlKind::List, "", 205, 20, 90, 62},
            {id::kResetDefaults, ControlKind::Button, "Reset Default", 302, 20, 60, 14},
        }};
        // Parameters: frequencies, times and the repetition count on the left, the deviations (the
        // beep's amplitudes) on the right.
        int row = 0;
        for (const auto& p : std::vector<std::pair<int, int>>{{1016, 1061}, {1017, 1008}, {1018, 1009}, {1019, 1010},
                                                               {1024, 1015}, {1020, 1011}, {1021, 1012}, {1022, 1013},
                                                               {1023, 1014}}) {
            const bool left = row < 5;
            const int y = 94 + 18 * (left ? row : row - 5);
            const int x = left ? 35 : 190;
            d.rows.push_back({p.first, ControlKind::Label, "", x, y + 2, 85, 10});
            d.rows.push_back({p.second, ControlKind::Edit, "", x + 88, y, 60, 14, platform::ui::ControlFlag::AutoScroll});
            ++row;
        }
        d.rows.push_back({-1, ControlKind::Label, "**Times are in tenth of seconds", 35, 190, 200, 10});
        d.rows.push_back({-1, ControlKind::Label, "**Frequencies are in Hz", 35, 202, 200, 10});
        d.rows.push_back({-1, ControlKind::Label, "**Amplitudes are in dB", 35, 214, 200, 10});
        return d;
    }();
    return t;
}

} // namespace tsp::ui
