#pragma once

// Korvath's window (dialog 102): the from and to device lists, the four route types, Do It and
// the status line. The Router holds the logic; the window gives it the selections and shows the
// status it answers.

#include <memory>

#include "platform/ui/Services.h"
#include "samples/common/DialogProgram.h"
#include "samples/korvath/Router.h"

class QLabel;
class QListWidget;
class QRadioButton;

namespace korvath {

samples::ShellSettings korvathShell();

class KorvathDialog final : public samples::SampleDialog {
    Q_OBJECT
public:
    static constexpr int kDoIt = 1004;
    static constexpr int kRouteFull = 1005;   // route types 0..3 from here on
    static constexpr int kRouteHalf = 1006;
    static constexpr int kUnrouteFull = 1007;
    static constexpr int kUnrouteHalf = 1008;
    static constexpr int kFrom = 1010;
    static constexpr int kTo = 1011;
    static constexpr int kStatus = 1013;

    // `makeCalls` gives the router's calls; the box function it is handed shows boxes over this
    // window.
    using CallsFactory = std::function<RouterCalls(std::function<void(const std::string&)> message)>;

    KorvathDialog(platform::ui::Services services, const CallsFactory& makeCalls, QWidget* parent = nullptr);
    ~KorvathDialog() override;

    // Fills the from list, then the to list (each starts the system); the status "Ready".
    void start();
    void command(int id) override;

    const Router& router() const { return *m_router; }

private:
    void fill(QListWidget* list);
    void doIt();

    platform::ui::Services m_services;
    std::unique_ptr<Router> m_router;
    QListWidget* m_from = nullptr;
    QListWidget* m_to = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace korvath
