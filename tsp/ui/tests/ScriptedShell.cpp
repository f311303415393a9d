/*
 * Runs property sheets and dialogs without windows, by giving their page logic fake controls and
 * letting a handler queued beforehand play the user. Sheets and dialogs wait in separate queues,
 * each served from the front, and a dialog must also match its template id. The handler gets a
 * SheetRun or DialogRun that points at locals of the running call, so it must not keep those
 * pointers after it returns. Handlers still queued at destruction are reported as failures.
 */
#include "tsp/ui/tests/ScriptedShell.h"

namespace tsp::ui::testing {

using platform::ui::PageLogic;
using platform::ui::PageSite;
using platform::ui::SheetPage;
using platform::ui::SheetRules;

std::vector<std::string> SheetRun::tabs() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < rules->pageCount(); ++i)
        out.push_back(rules->page(i).caption);
    return out;
}

// False means either that the rules refused the change or that no tab has this caption; the second
// also fails the test.
bool SheetRun::select(const std::string& caption)
{
    for (size_t i = 0; i < rules->pageCount(); ++i)
        if (rules->page(i).caption == caption)
            return rules->select(i);
    ADD_FAILURE() << "no tab " << caption;
    return false;
}

ScriptedShell::ScriptedShell()
{
    boxes.setRender(false);
}

ScriptedShell::~ScriptedShell()
{
    for (size_t i = 0; i < m_sheets.size(); ++i)
        ADD_FAILURE() << "an expected sheet was not shown";
    for (const auto& dialog : m_dialogs)
        ADD_FAILURE() << "the expected dialog " << dialog.first << " was not shown";
}

int ScriptedShell::runSheet(SheetSpec& sheet)
{
    ++m_sheetsRun;
    sheetCaptions.push_back(sheet.caption);
    // A slot stays null until the rules first ask for that page. The factories below refer to this
    // vector, so it is declared before the rules and outlives them.
    std::vector<std::unique_ptr<FakeControls>> controls(sheet.pages.size());
    std::vector<SheetPage> pages;
    for (size_t i = 0; i < sheet.pages.size(); ++i) {
        SheetPageSpec& page = sheet.pages[i];
        pages.push_back({page.caption.empty() ? page.dialog->caption : page.caption, page.logic, [&controls, &sheet, i] {
                             controls[i] = std::make_unique<FakeControls>(*sheet.pages[i].dialog);
                             controls[i]->notifyTo(sheet.pages[i].logic);
                             return controls[i].get();
                         }});
    }
    SheetRules rules(std::move(pages));
    rules.setAfterApply(sheet.afterApply);
    rules.start();
    if (m_sheets.empty()) {
        ADD_FAILURE() << "unexpected sheet " << sheet.caption;
        return rules.cancel();
    }
    // Taken off the queue before it runs, so a sheet opened from inside the handler gets the next
    // one.
    auto handler = std::move(m_sheets.front());
    m_sheets.pop_front();
    SheetRun run{&sheet, &rules, &controls};
    return handler(run);
}

namespace {

// Records the end of a dialog in its DialogRun. The handler isn't interrupted and runs on to its
// own return.
class DialogSite : public PageSite {
public:
    explicit DialogSite(DialogRun& run) : m_run(run) {}
    void modifiedChanged() override {}
    void endDialog(int result) override
    {
        m_run.ended = true;
        m_run.result = result;
    }

private:
    DialogRun& m_run;
};

} // namespace

int ScriptedShell::runDialog(const platform::ui::DialogTemplate& dialog, PageLogic& logic)
{
    ++m_dialogsRun;
    FakeControls controls(dialog);
    DialogRun run{&dialog, &controls};
    DialogSite site(run);
    // Bound before onInitDialog, which may already use the controls. Both are locals, so each way
    // out unbinds the logic again.
    logic.bind(&controls, &site);
    controls.notifyTo(&logic);
    logic.onInitDialog();
    // On a wrong id the queued handler stays where it is, so the destructor reports it too.
    if (m_dialogs.empty() || m_dialogs.front().first != dialog.id) {
        ADD_FAILURE() << "unexpected dialog " << dialog.id << " \"" << dialog.caption << "\"";
        logic.bind(nullptr, nullptr);
        return 2;
    }
    auto handler = std::move(m_dialogs.front().second);
    m_dialogs.pop_front();
    handler(run);
    logic.bind(nullptr, nullptr);
    if (!run.ended) {
        ADD_FAILURE() << "dialog " << dialog.id << " was left open";
        return 2;
    }
    return run.result;
}

} // namespace tsp::ui::testing
