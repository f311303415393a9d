// The Qt-free rules of property sheets and template dialogs, data exchange, and the host
// decision of a library that shows windows.

#include "platform/ui/Sheet.h"

#include <cerrno>
#include <cstdlib>

namespace platform::ui {

// Takes the pages of a property sheet from first activation to apply or cancel, and moves values
// between members and controls, reaching the controls only through a ControlPort. SheetRules binds
// a page's logic at its first activation; the logic then reports back through PageSite, and moving
// or applying first has to get past the current page. DataExchange carries one failure flag, so a
// run of its calls stops at the first bad field. The template lookup and the host decision share
// no state with the rest.
const char* notifyName(Notify what)
{
    switch (what) {
    case Notify::Clicked: return "Clicked";
    case Notify::Changed: return "Changed";
    case Notify::FocusIn: return "FocusIn";
    case Notify::FocusOut: return "FocusOut";
    case Notify::SelChange: return "SelChange";
    case Notify::DoubleClick: return "DoubleClick";
    case Notify::LabelEdited: return "LabelEdited";
    }
    return "?";
}

ControlPort::~ControlPort() = default;
PageSite::~PageSite() = default;
PageLogic::~PageLogic() = default;

// An override replaces this closing on 1 and 2 unless it calls the base.
void PageLogic::onCommand(int id, Notify what)
{
    if (what == Notify::Clicked && (id == 1 || id == 2))
        endDialog(id);
}

// The site is told on every call, even when the flag keeps its value; an unbound page only records
// it.
void PageLogic::setModified(bool modified)
{
    m_modified = modified;
    if (m_site)
        m_site->modifiedChanged();
}

void PageLogic::endDialog(int result)
{
    if (m_site)
        m_site->endDialog(result);
}

// Neither pointer is owned. Two nulls detach the page, after which controls() must not be used.
void PageLogic::bind(ControlPort* controls, PageSite* site)
{
    m_controls = controls;
    m_site = site;
}

// --- data exchange ------------------------------------------------------------------------------

DataExchange::DataExchange(ControlPort& controls, MessageService& messages, std::string caption, bool save)
    : m_controls(controls), m_messages(messages), m_caption(std::move(caption)), m_save(save)
{
}

void DataExchange::fail(int id, const std::string& text)
{
    if (m_failed)
        return;
    // Set before the box opens, so a call that reaches this exchange while it shows does nothing.
    // The focus moves once show has returned.
    m_failed = true;
    m_messages.show(nullptr, text, m_caption, Icon::Warning, Buttons::Ok);
    m_controls.setFocus(id);
}

void DataExchange::text(int id, std::string& member, int limit)
{
    if (m_failed)
        return;
    if (!m_save) {
        if (limit > 0)
            m_controls.setLimit(id, limit);
        m_controls.setText(id, member);
        return;
    }
    member = m_controls.text(id);
    if (limit > 0 && member.size() > static_cast<size_t>(limit))
        member.resize(static_cast<size_t>(limit));
}

namespace {

// A decimal integer with an optional sign and blanks around it, as the framework's reader takes
// it; none when the text is not one or does not fit 64 bits.
std::optional<int64_t> parseInteger(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    // Empty or all-blank text leaves both positions at npos, so this must come before the substr.
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string digits = text.substr(begin, end - begin + 1);
    size_t at = 0;
    if (digits[0] == '-' || digits[0] == '+')
        at = 1;
    if (at == digits.size())
        return std::nullopt;
    // strtoll would stop quietly at the first odd character and read "12a" as 12, hence the check
    // of every digit. " -12 " arrives here as "-12" and passes.
    for (size_t i = at; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9')
            return std::nullopt;
    // strtoll leaves errno alone on success, so an old ERANGE would reject a good number. On
    // overflow it returns the nearest limit, which only errno tells from a real value.
    errno = 0;
    char* stop = nullptr;
    const long long value = std::strtoll(digits.c_str(), &stop, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

} // namespace

// Both bounds are allowed values. The range is checked only on reading back, and a failed read
// leaves the member as it was.
void DataExchange::integer(int id, int64_t& member, int64_t low, int64_t high)
{
    if (m_failed)
        return;
    if (!m_save) {
        m_controls.setText(id, std::to_string(member));
        return;
    }
    const auto value = parseInteger(m_controls.text(id));
    if (!value) {
        fail(id, "Please enter an integer.");
        return;
    }
    if (*value < low || *value > high) {
        fail(id, "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".");
        return;
    }
    member = *value;
}

// Works in 64 bits so that "-1" or "4294967296" meets the range check instead of wrapping; the
// cast back then loses nothing.
void DataExchange::unsignedInteger(int id, uint32_t& member, uint32_t low, uint32_t high)
{
    int64_t wide = member;
    integer(id, wide, low, high);
    if (m_save && !m_failed)
        member = static_cast<uint32_t>(wide);
}

void DataExchange::check(int id, bool& member)
{
    if (m_failed)
        return;
    if (m_save)
        member = m_controls.checked(id);
    else
        m_controls.setChecked(id, member);
}

// --- sheets -------------------------------------------------------------------------------------

SheetRules::SheetRules(std::vector<SheetPage> pages)
    : m_pages(std::move(pages)), m_initialised(m_pages.size(), false), m_controls(m_pages.size(), nullptr)
{
}

// The logic objects are not owned and must still be alive here. Unbinding keeps those that outlive
// the sheet from calling into it.
SheetRules::~SheetRules()
{
    for (auto& page : m_pages)
        if (page.logic)
            page.logic->bind(nullptr, nullptr);
}

void SheetRules::changed()
{
    if (m_onChange)
        m_onChange();
}

void SheetRules::activate(size_t index)
{
    m_current = static_cast<int>(index);
    SheetPage& page = m_pages[index];
    if (!m_initialised[index]) {
        m_controls[index] = page.makeControls ? page.makeControls() : nullptr;
        // Marked even when no controls were made, so makeControls is not tried again and the page
        // stays unbound. Standing before onInitDialog, it lets a setModified made there count in
        // applyEnabled.
        m_initialised[index] = true;
        if (page.logic && m_controls[index]) {
            page.logic->bind(m_controls[index], this);
            page.logic->onInitDialog();
        }
    }
    if (page.logic && page.logic->isBound())
        page.logic->onSetActive();
    changed();
}

void SheetRules::start()
{
    if (!m_pages.empty() && m_current < 0)
        activate(0);
}

bool SheetRules::leaveCurrent()
{
    if (m_current < 0)
        return true;
    SheetPage& page = m_pages[static_cast<size_t>(m_current)];
    // A page without logic or controls has no say and never holds the sheet back.
    if (!page.logic || !page.logic->isBound())
        return true;
    ControlPort& controls = page.logic->controls();
    // The control that has the focus hands its edit over first (an edit ended with Enter
    // would otherwise never be taken).
    const int focused = controls.focus();
    if (focused >= 0)
        page.logic->onCommand(focused, Notify::FocusOut);
    return page.logic->onKillActive();
}

bool SheetRules::select(size_t index)
{
    if (index >= m_pages.size())
        return false;
    // Choosing the current page again runs neither onKillActive nor onSetActive.
    if (static_cast<int>(index) == m_current)
        return true;
    if (!leaveCurrent())
        return false;
    activate(index);
    return true;
}

// Pages applied before a refusal are not undone. If page 1 of 0 to 2 refuses, page 0 has been
// applied, page 2 is not asked, and no modified flag is cleared here, so the next try runs page 0
// again.
bool SheetRules::applyAll()
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        PageLogic* logic = m_pages[i].logic;
        if (!m_initialised[i] || !logic || !logic->isBound())
            continue;
        if (!logic->onApply()) {
            // Goes straight to activate because ok and apply have already passed leaveCurrent.
            if (static_cast<int>(i) != m_current)
                activate(i);
            return false;
        }
    }
    if (m_afterApply && !m_afterApply())
        return false;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].logic && m_initialised[i])
            m_pages[i].logic->setModified(false);
    // Each bound page's setModified(false) has already reported, but perhaps while later pages
    // were still modified; this report comes with all flags cleared.
    changed();
    return true;
}

bool SheetRules::ok()
{
    return leaveCurrent() && applyAll();
}

bool SheetRules::apply()
{
    return leaveCurrent() && applyAll();
}

// Skips leaveCurrent, so a pending edit is not delivered and no page can block cancelling.
int SheetRules::cancel()
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_initialised[i] && m_pages[i].logic && m_pages[i].logic->isBound())
            m_pages[i].logic->onReset();
    return 2;
}

bool SheetRules::applyEnabled() const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_initialised[i] && m_pages[i].logic && m_pages[i].logic->isModified())
            return true;
    return false;
}

void SheetRules::modifiedChanged()
{
    changed();
}

// --- templates ----------------------------------------------------------------------------------

const TemplateRow* DialogTemplate::row(int controlId) const
{
    // The first match wins, and the pointer goes into rows, so it lasts only until that vector
    // changes.
    for (const auto& r : rows)
        if (r.id == controlId)
            return &r;
    return nullptr;
}

// --- the host of a library ----------------------------------------------------------------------

HostDecision decideHost(HostInstance instance, bool sameThread, bool display)
{
    using Action = HostDecision::Action;
    // The thread matters only for an existing widget application, and the display only when there
    // is no instance at all.
    switch (instance) {
    case HostInstance::Widgets:
        if (!sameThread)
            return {Action::Refuse, "not the GUI thread"};
        return {Action::Use, {}};
    case HostInstance::Core:
    case HostInstance::Gui: return {Action::Refuse, "no widget application"};
    case HostInstance::None:
        // Qt ends a process it cannot find a display for; an offscreen fallback would leave an
        // unseen modal window that nobody can close.
        if (!display)
            return {Action::Refuse, "no display"};
        return {Action::Make, {}};
    }
    return {Action::Refuse, "no display"};
}

} // namespace platform::ui
