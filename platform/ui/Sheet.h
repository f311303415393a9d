#pragma once

// Property sheets and template dialogs without Qt: the logic of a page or dialog talks to its
// controls only through a ControlPort (by control id), and SheetRules holds the rules a sheet
// follows between its pages, so both are driven in unit tests over FakeControls with no
// QApplication. The Qt side (PropertySheet.h) binds the same logic to widgets.
//
// Sheet rules:
// - a page is initialised when it first becomes current (onInitDialog, then onSetActive);
// - leaving a page, OK and Apply first deliver FocusOut of the focused control (so an edit
//   ended with Enter is taken), then the current page's onKillActive: false keeps the page;
// - OK and Apply run onApply of every initialised page in order, then the sheet's afterApply;
//   a false answer keeps the sheet open on that page;
// - Apply is enabled while any page is modified and disabled after a good apply;
// - Cancel (Escape, the close box) runs onReset of every initialised page: result 2; OK: 1.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/ui/Services.h"

namespace platform::ui {

// What a control tells its page or dialog.
enum class Notify : uint8_t { Clicked, Changed, FocusIn, FocusOut, SelChange, DoubleClick, LabelEdited };

QLPC_EXPORT const char* notifyName(Notify what);

// The controls of one page or dialog, by id. Setting a text notifies Changed as a user's edit
// does; the other setters notify nothing. A missing control reads as empty and ignores writes.
class QLPC_EXPORT ControlPort {
public:
    virtual ~ControlPort();

    virtual bool has(int id) const = 0;
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, const std::string& text) = 0;
    // The most characters an edit takes (0: no limit); a longer text is cut.
    virtual void setLimit(int id, int chars) = 0;
    virtual bool enabled(int id) const = 0;
    virtual void setEnabled(int id, bool enabled) = 0;
    virtual bool visible(int id) const = 0;
    virtual void setVisible(int id, bool visible) = 0;
    virtual bool checked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;

    // Lists: the item texts (one column), the selected rows in ascending order, the current row
    // (-1 none).
    virtual std::vector<std::string> items(int id) const = 0;
    virtual void setItems(int id, const std::vector<std::string>& items) = 0;
    virtual void setItemText(int id, int row, const std::string& text) = 0;
    virtual std::vector<int> selection(int id) const = 0;
    virtual void setSelection(int id, const std::vector<int>& rows) = 0;
    virtual int current(int id) const = 0;
    virtual void setCurrent(int id, int row) = 0;
    // A list view's column headers (caption, width in pixels).
    virtual void setColumns(int id, const std::vector<std::pair<std::string, int>>& columns) = 0;
    // Starts editing the label of a list item; the end comes as LabelEdited with the new text
    // already in the item.
    virtual void editItem(int id, int row) = 0;

    virtual int focus() const = 0;
    virtual void setFocus(int id) = 0;
};

class PageLogic;

// What a page's logic asks of the sheet or dialog around it.
class QLPC_EXPORT PageSite {
public:
    virtual ~PageSite();
    virtual void modifiedChanged() = 0;
    // A plain dialog ends with this result (a page of a sheet ignores it).
    virtual void endDialog(int result) = 0;
};

// A page of a sheet or a template dialog: its behaviour, over its controls.
class QLPC_EXPORT PageLogic {
public:
    virtual ~PageLogic();

    virtual void onInitDialog() {}
    virtual void onSetActive() {}
    virtual bool onKillActive() { return true; }
    virtual bool onApply() { return true; }
    virtual void onReset() {}
    // A plain dialog's default: 1 ends it with 1, 2 with 2 (Escape and the close box are 2).
    virtual void onCommand(int id, Notify what);

    void setModified(bool modified = true);
    bool isModified() const { return m_modified; }
    void endDialog(int result);

    // Set by the sheet or dialog before onInitDialog.
    void bind(ControlPort* controls, PageSite* site);
    bool isBound() const { return m_controls != nullptr; }
    ControlPort& controls() const { return *m_controls; }

private:
    ControlPort* m_controls = nullptr;
    PageSite* m_site = nullptr;
    bool m_modified = false;
};

// Data exchange between members and controls, in the direction given: filling the controls
// (save == false) or reading them back (save == true). A failed read shows its box through the
// message service (the caption given, warning icon, OK), puts the focus back in the control and
// fails the exchange: every later call of the same exchange does nothing.
class QLPC_EXPORT DataExchange {
public:
    DataExchange(ControlPort& controls, MessageService& messages, std::string caption, bool save);

    bool saving() const { return m_save; }
    bool failed() const { return m_failed; }

    // Text with a length limit (0: none); a longer text read back is cut to the limit.
    void text(int id, std::string& member, int limit = 0);
    // Decimal integers within [low, high]: "Please enter an integer." for what is not one,
    // "Please enter an integer between %1 and %2." outside the range.
    void integer(int id, int64_t& member, int64_t low, int64_t high);
    void unsignedInteger(int id, uint32_t& member, uint32_t low, uint32_t high);
    void check(int id, bool& member);
    // Shows `text` as the exchange's failure at control `id` (a page's own rule).
    void fail(int id, const std::string& text);

private:
    ControlPort& m_controls;
    MessageService& m_messages;
    std::string m_caption;
    bool m_save;
    bool m_failed = false;
};

// One page as the sheet holds it: its tab caption and logic, and how its controls are made
// (called once, at the page's first activation).
struct QLPC_EXPORT SheetPage {
    std::string caption;
    PageLogic* logic = nullptr;
    std::function<ControlPort*()> makeControls;
};

class QLPC_EXPORT SheetRules : public PageSite {
public:
    explicit SheetRules(std::vector<SheetPage> pages);
    ~SheetRules() override;

    // Called after a good apply of every page (one registry write, say); false keeps the sheet.
    void setAfterApply(std::function<bool()> afterApply) { m_afterApply = std::move(afterApply); }
    // Told whenever the Apply state or the current page may have changed.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Makes the first page current.
    void start();
    size_t pageCount() const { return m_pages.size(); }
    const SheetPage& page(size_t index) const { return m_pages.at(index); }
    int current() const { return m_current; }
    bool initialised(size_t index) const { return m_initialised.at(index); }
    ControlPort* controls(size_t index) const { return m_controls.at(index); }

    // Moves to another page; false when the current page keeps the focus.
    bool select(size_t index);
    // OK: true when the sheet may close with result 1.
    bool ok();
    bool apply();
    // Cancel: every initialised page is reset; the result is 2.
    int cancel();
    bool applyEnabled() const;

    void modifiedChanged() override;
    void endDialog(int) override {}

private:
    bool leaveCurrent();
    bool applyAll();
    void activate(size_t index);
    void changed();

    std::vector<SheetPage> m_pages;
    std::vector<bool> m_initialised;
    std::vector<ControlPort*> m_controls;
    int m_current = -1;
    std::function<bool()> m_afterApply;
    std::function<void()> m_onChange;
};

// A dialog laid out in dialog units, as the system's templates give it: each row a control.
enum class ControlKind : uint8_t {
    Label,     // static text
    Edit,
    Button,    // push button
    Default,   // the default push button
    Check,
    Group,     // group box (caption on its frame)
    List,      // list box, one column
    ListView,  // report-style list view with columns
    Icon,      // an icon (caption: the icon's resource name)
};

namespace ControlFlag {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t Centre = 1 << 0;
inline constexpr uint32_t ReadOnly = 1 << 1;
inline constexpr uint32_t MultiSelect = 1 << 2;   // extended selection
inline constexpr uint32_t EditLabels = 1 << 3;    // list view labels editable
inline constexpr uint32_t Sunken = 1 << 4;
inline constexpr uint32_t AutoScroll = 1 << 5;    // an edit that scrolls horizontally
} // namespace ControlFlag

struct QLPC_EXPORT TemplateRow {
    int id = -1; // -1: a control nobody addresses (a label, a group)
    ControlKind kind = ControlKind::Label;
    std::string caption;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    uint32_t flags = ControlFlag::None;
};

struct QLPC_EXPORT DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0, height = 0; // dialog units
    std::vector<TemplateRow> rows;

    const TemplateRow* row(int controlId) const;
};

// Who owns the QApplication a library that shows windows uses, decided without Qt from what
// the host process has.
enum class HostInstance : uint8_t { None, Core, Gui, Widgets };

struct QLPC_EXPORT HostDecision {
    enum class Action : uint8_t { Make, Use, Refuse } action = Action::Refuse;
    std::string reason; // for Refuse: "not the GUI thread", "no widget application", "no display"
};

// instance: what QCoreApplication::instance() is; sameThread: the caller is that instance's
// thread; display: QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY is set (non-empty).
QLPC_EXPORT HostDecision decideHost(HostInstance instance, bool sameThread, bool display);

} // namespace platform::ui
