/*
 * Lets the user edit the dialling times, ring counts and detection settings of the shared working
 * configuration on two sheet pages. Each constructor copies its fields into members under the
 * library's lock, exchange moves them between members and controls in either direction, and
 * onApply alone writes them back. Members hold milliseconds while the record holds tenths of that,
 * so times::shown and times::stored stand at the two crossings. Defaults are put into the controls
 * and reach the record through the next apply. The templates at the end must carry the same
 * control ids that the page logic addresses.
 */
#include "tsp/ui/pages/BoardCall.h"

#include <mutex>
#include <string>

#include "platform/base/Format.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/ui/app/Library.h"
#include "tsp/ui/sheet/EditSession.h"
#include "tsp/ui/sheet/Templates.h"
#include "tsp/ui/sheet/Texts.h"

namespace tsp::ui {

using namespace provider::devconfig;
using platform::base::formatText;
using platform::ui::ControlKind;
using platform::ui::DataExchange;
using platform::ui::DialogTemplate;
using platform::ui::Notify;
namespace flag = platform::ui::ControlFlag;
namespace id = dialog::id;

namespace {

// The largest value of a 32-bit field, so a ring count is limited by its storage and by nothing
// else.
constexpr uint32_t kCountMax = 4294967295u;

// A time edit read back: an integer within the field's range (the data-exchange boxes).
void timeValue(DataExchange& dx, int control, int64_t& member)
{
    // The limit is above 32 bits, which is why the members are int64_t: 42949672950 shown becomes
    // 4294967295 stored.
    dx.integer(control, member, 0, times::kShownMax);
}

// The page's multiple-of-10 rule, after every edit was read.
void multipleOfTen(DataExchange& dx, int control, int64_t value)
{
    // Skipped once the exchange has failed, so the user is told of one mistake at a time. 120 and
    // 0 pass, 125 is refused; a value that passes is therefore stored exactly, without the
    // rounding up in times::stored.
    if (dx.saving() && !dx.failed() && value % 10 != 0)
        dx.fail(control, formatText(text::kMultipleOf, 10));
}

} // namespace

// --- Board --------------------------------------------------------------------------------------

CBoardPage::CBoardPage(platform::ui::MessageService& messages) : m_messages(messages)
{
    // A snapshot: later changes to the configuration do not reach a page already built. A stored
    // 50 is held and shown as 500.
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    const provider::CDevConfig& config = library.config();
    m_pause = times::shown(config.Word(kPauseTime));
    m_digit = times::shown(config.Word(kDtmfDigitLength));
    m_interdigit = times::shown(config.Word(kInterdigitDelay));
}

// With save false the members fill the controls, with save true the controls are read into the
// members. The result is false when an edit was refused; the configuration is not touched either
// way.
bool CBoardPage::exchange(bool save)
{
    DataExchange dx(controls(), m_messages, kBoxCaption, save);
    timeValue(dx, id::kPauseTime, m_pause);
    timeValue(dx, id::kDigitLength, m_digit);
    timeValue(dx, id::kInterdigitDelay, m_interdigit);
    // These follow all the range checks, and their order decides which field is reported first:
    // with both digit length and pause off a multiple of 10, the digit length is named.
    multipleOfTen(dx, id::kDigitLength, m_digit);
    multipleOfTen(dx, id::kInterdigitDelay, m_interdigit);
    multipleOfTen(dx, id::kPauseTime, m_pause);
    return !dx.failed();
}

void CBoardPage::onInitDialog()
{
    // Filling the edits can raise Changed notices, which onCommand would otherwise take for typing
    // and mark the page modified.
    m_filling = true;
    exchange(false);
    m_filling = false;
}

void CBoardPage::onSetActive()
{
    controls().setText(id::kBoardStatus, text::kBoardActiveHelp);
}

bool CBoardPage::onKillActive()
{
    // Validates the edits and takes them into the members; the record waits for onApply.
    return exchange(true);
}

bool CBoardPage::onApply()
{
    // The exchange comes before the lock, so other threads are not held up while a message about a
    // bad edit is showing. A refusal leaves all three words as they were.
    if (!exchange(true))
        return false;
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    config.SetWord(kPauseTime, times::stored(m_pause));
    config.SetWord(kDtmfDigitLength, times::stored(m_digit));
    config.SetWord(kInterdigitDelay, times::stored(m_interdigit));
    return true;
}

void CBoardPage::resetDefaults()
{
    // The defaults are copied out in an inner scope so that the lock is released before any
    // control is touched. They depend on the DSP kind of the working configuration, so they are
    // asked for afresh each time.
    provider::BoardSection defaults;
    {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        defaults = provider::CDevConfig::defaultBoardSection(library.config().DspKind());
    }
    // Just the controls change here; the members follow at the next exchange(true) and the record
    // at the next apply.
    controls().setText(id::kPauseTime, std::to_string(times::shown(defaults.pauseTime)));
    controls().setText(id::kDigitLength, std::to_string(times::shown(defaults.dtmfDigitLength)));
    controls().setText(id::kInterdigitDelay, std::to_string(times::shown(defaults.interdigitDelay)));
    setModified(true);
}

// Brings in the defaults, exactly as the button does, and not the values the page was opened with.
void CBoardPage::onReset()
{
    resetDefaults();
}

void CBoardPage::onCommand(int control, Notify what)
{
    // Restricts the modified mark to the page's three edits, since setting the status label's text
    // could raise notices too.
    const bool edit = control == id::kPauseTime || control == id::kDigitLength || control == id::kInterdigitDelay;
    switch (what) {
    case Notify::FocusIn: {
        const char* help = control == id::kPauseTime      ? text::kPauseTimeHelp
                           : control == id::kDigitLength  ? text::kDigitLengthHelp
                           : control == id::kInterdigitDelay ? text::kInterdigitHelp
                                                          : nullptr;
        // A control without a help text leaves the previous help standing.
        if (help)
            controls().setText(id::kBoardStatus, help);
        break;
    }
    case Notify::Changed:
        if (edit && !m_filling)
            setModified(true);
        break;
    case Notify::Clicked:
        if (control == id::kResetDefaults)
            resetDefaults();
        break;
    default: break;
    }
}

// --- Call ---------------------------------------------------------------------------------------

CCallPage::CCallPage(platform::ui::MessageService& messages) : m_messages(messages)
{
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    const provider::CDevConfig& config = library.config();
    // Ring counts are plain numbers and are copied unscaled; the two times below are multiplied by
    // 10.
    m_ringsNoAnswer = config.Word(kRingsNoAnswer);
    m_ringsReported = config.Word(kRingsReported);
    m_antiTalkOff = times::shown(config.Word(kAntiTalkOff));
    m_debounce = times::shown(config.Word(kDebounce));
    // Any nonzero switch is on; Apply stores 1 or 0.
    m_callAnalysis = config.Word(kCallAnalysis) != 0;
}

bool CCallPage::exchange(bool save)
{
    DataExchange dx(controls(), m_messages, kBoxCaption, save);
    // The counts take any 32-bit number and are exempt from the multiple-of-10 rule, which is
    // applied below to the two times.
    dx.unsignedInteger(id::kRingsNoAnswer, m_ringsNoAnswer, 0, kCountMax);
    dx.unsignedInteger(id::kRingsReported, m_ringsReported, 0, kCountMax);
    timeValue(dx, id::kAntiTalkOff, m_antiTalkOff);
    timeValue(dx, id::kDebounce, m_debounce);
    dx.check(id::kCallAnalysis, m_callAnalysis);
    multipleOfTen(dx, id::kAntiTalkOff, m_antiTalkOff);
    multipleOfTen(dx, id::kDebounce, m_debounce);
    return !dx.failed();
}

void CCallPage::onInitDialog()
{
    // Keeps onCommand from marking the page modified while the controls receive their first
    // values.
    m_filling = true;
    exchange(false);
    m_filling = false;
}

void CCallPage::onSetActive()
{
    controls().setText(id::kCallStatus, text::kCallActiveHelp);
}

bool CCallPage::onKillActive()
{
    return exchange(true);
}

bool CCallPage::onApply()
{
    // A failed exchange returns before anything is written, so the five words are updated together
    // or not at all.
    if (!exchange(true))
        return false;
    Library& library = Library::instance();
    std::lock_guard guard(library.lock());
    provider::CDevConfig& config = library.config();
    config.SetWord(kRingsNoAnswer, m_ringsNoAnswer);
    config.SetWord(kRingsReported, m_ringsReported);
    config.SetWord(kAntiTalkOff, times::stored(m_antiTalkOff));
    config.SetWord(kDebounce, times::stored(m_debounce));
    // Normalises the switch: a record that held 5 shows as checked and is stored back as 1.
    config.SetWord(kCallAnalysis, m_callAnalysis ? 1 : 0);
    return true;
}

// Works as on the Board page: copy under the lock, then fill the controls and leave members and
// record for the next exchange and apply.
void CCallPage::resetDefaults()
{
    provider::CallSection defaults;
    {
        Library& library = Library::instance();
        std::lock_guard guard(library.lock());
        defaults = provider::CDevConfig::defaultCallSection(library.config().DspKind());
    }
    controls().setText(id::kRingsNoAnswer, std::to_string(defaults.ringsNoAnswer));
    controls().setText(id::kRingsReported, std::to_string(defaults.ringsReported));
    controls().setText(id::kAntiTalkOff, std::to_string(times::shown(defaults.antiTalkOff)));
    controls().setText(id::kDebounce, std::to_string(times::shown(defaults.debounce)));
    controls().setChecked(id::kCallAnalysis, defaults.callAnalysis != 0);
    setModified(true);
}

void CCallPage::onReset()
{
    resetDefaults();
}

void CCallPage::onCommand(int control, Notify what)
{
    // The check box is left out because its change arrives as Clicked, which marks the page
    // modified below.
    const bool edit = control == id::kRingsNoAnswer || control == id::kRingsReported ||
                      control == id::kAntiTalkOff || control == id::kDebounce;
    switch (what) {
    case Notify::FocusIn: {
        const char* help = control == id::kRingsNoAnswer   ? text::kRingsNoAnswerHelp
                           : control == id::kRingsReported ? text::kRingsReportedHelp
                           : control == id::kAntiTalkOff   ? text::kAntiTalkOffHelp
                           : control == id::kDebounce      ? text::kDebounceHelp
                                                           : nullptr;
        if (help)
            controls().setText(id::kCallStatus, help);
        break;
    }
    case Notify::Changed:
        if (edit && !m_filling)
            setModified(true);
        break;
    case Notify::Clicked:
        if (control == id::kCallAnalysis) {
            // The help is set on the click as well, as the focus branch has no text for this check
            // box.
            controls().setText(id::kCallStatus, text::kCallAnalysisHelp);
            setModified(true);
        } else if (control == id::kResetDefaults) {
            resetDefaults();
        }
        break;
    default: break;
    }
}

// --- templates ----------------------------------------------------------------------------------

const DialogTemplate& dialog::board()
{
    // Built once, on the first call, and shared by reference afterwards. Rows with id -1 are fixed
    // decoration the page never addresses; the status row's "Status" is replaced when the page
    // becomes active.
    static const DialogTemplate t{134, "Board", 369, 238, {
        {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
        {-1, ControlKind::Label, "Pause Time:", 45, 32, 85, 10},
        {id::kPauseTime, ControlKind::Edit, "", 135, 30, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "DTMF Digit Length:", 45, 54, 85, 10},
        {id::kDigitLength, ControlKind::Edit, "", 135, 52, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "Interdigit Delay:", 45, 76, 85, 10},
        {id::kInterdigitDelay, ControlKind::Edit, "", 135, 74, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "**All times are in milliseconds", 35, 160, 300, 10, flag::Centre},
        {id::kBoardStatus, ControlKind::Label, "Status", 7, 210, 225, 21, flag::Sunken},
        {id::kResetDefaults, ControlKind::Button, "Reset Defaults", 285, 214, 75, 14},
    }};
    return t;
}

const DialogTemplate& dialog::call()
{
    // The reset button has the same id as on the Board page; that works because each page handles
    // the commands of its own controls.
    static const DialogTemplate t{136, "Call", 369, 238, {
        {-1, ControlKind::Icon, text::kPageIcon, 7, 7, 21, 20},
        {-1, ControlKind::Group, "Rings", 35, 20, 230, 56},
        {-1, ControlKind::Label, "Number for no answer:", 45, 36, 90, 10},
        {id::kRingsNoAnswer, ControlKind::Edit, "", 140, 34, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "Number for incoming:", 45, 56, 90, 10},
        {id::kRingsReported, ControlKind::Edit, "", 140, 54, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Group, "DTMF", 35, 84, 230, 56},
        {-1, ControlKind::Label, "Anti Talk Off:", 45, 100, 90, 10},
        {id::kAntiTalkOff, ControlKind::Edit, "", 140, 98, 100, 14, flag::AutoScroll},
        {-1, ControlKind::Label, "Debounce Time:", 45, 120, 90, 10},
        {id::kDebounce, ControlKind::Edit, "", 140, 118, 100, 14, flag::AutoScroll},
        {id::kCallAnalysis, ControlKind::Check, "Enable Sorvex", 45, 148, 120, 10},
        {-1, ControlKind::Label, "**All times are in milliseconds", 35, 170, 300, 10, flag::Centre},
        {id::kCallStatus, ControlKind::Label, "Status", 7, 210, 225, 21, flag::Sunken},
        {id::kResetDefaults, ControlKind::Button, "Reset Defaults", 285, 214, 75, 14},
    }};
    return t;
}

} // namespace tsp::ui
