// The keypad control as a host sees it: made by its ProgID after regsvr registered the built
// library, its face, its members by dispatch identifier, the seven set windows and a click on
// every button, and what is left when the host goes while a set window is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/DynamicLibrary.h"
#include "platform/registry/Key.h"
#include "platform/ui/ControlSite.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/com/Registration.h"
#include "platform/ui/testing/Harness.h"
#include "samples/tastel/SetLayouts.h"
#include "samples/tastel/TastelIds.h"
#include "tests/support/Exports.h"
#include "tests/support/Process.h"
#include "tests/support/TempRoots.h"

namespace tastel::tests {
namespace {

namespace com = platform::ui::com;
namespace support = ::tests::support;
using platform::ui::ControlSite;
using platform::ui::InvokeKind;
using platform::ui::InvokeStatus;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

// Each test goes the whole way a host goes: regsvr writes a registration into a temporary root,
// HostDialog makes the keypad from its ProgID through ControlSite, and the test then invokes
// members by dispatch identifier or clicks buttons in the set windows. Whatever the control raises
// lands in the fixture's events vector, which is compared in order with the expected list. Set
// windows have no owner, so they are looked up by object name among the application's top-level
// widgets and have to be closed separately from the host. ShowPhone answers ok even when it opens
// nothing, so tests judge it by the windows found.
struct Event {
    int32_t dispid;
    QString text;
    bool operator==(const Event&) const = default;
};
using Events = std::vector<Event>;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Event.
// A failed comparison then prints Keypress(" 46") instead of raw bytes. Any identifier other than
// kKeypress prints as Apppress.
void PrintTo(const Event& e, std::ostream* out)
{
    *out << (e.dispid == ids::dispid::kKeypress ? "Keypress" : "Apppress") << "(\"" << e.text.toStdString() << "\")";
}

// Vector equality is ordered, so a comparison with this pair also checks that Keypress comes
// before Apppress.
Events pair(const QString& key, const QString& app)
{
    return {{ids::dispid::kKeypress, key}, {ids::dispid::kApppress, app}};
}

// The Part's key numbers of the fixed-key buttons, by caption.
const std::map<QString, int>& fixedKeyNumbers()
{
    // The lookup runs from caption to number because numbers repeat: Supr and Prog are both 37,
    // and Mik, Cnct and Ans are all 44. A caption missing here makes at() throw, which fails the
    // test.
    static const std::map<QString, int> numbers = {
        {"Conf", 21}, {"Drop", 22}, {"Tran", 18}, {"Hold", 16},  {"Mess", 19}, {"Spkr", 40}, {"Exit", 24},
        {"Appl", 39}, {"Supr", 37}, {"Rel", 32},  {"MIC", 35},   {"Prog", 37}, {"Mik", 44},  {"Mck", 45},
        {"Mwctr", 79}, {"Cnct", 44}, {"Cwait", 45}, {">", 26},   {"<", 25},    {"Mwi", 19},  {"Chk", 24},
        {"Recl", 23}, {"Ans", 44},  {"ICM", 45},  {"Fnc", 39},   {"Lsnr", 43},
    };
    return numbers;
}

// A number that is not negative gets a blank where the minus sign would stand: 46 gives " 46" and
// -3 gives "-3".
QString text(int number)
{
    return number < 0 ? QString::number(number) : QStringLiteral(" %1").arg(number);
}

// The small host: a dialog with one keypad on it, recording the events it hears.
class HostDialog : public platform::ui::Dialog {
public:
    // A constructor cannot use the ASSERT macros, so a failed creation is kept in error with site
    // left null, and SetUp turns that into a failure. The event handler holds a reference to
    // events, so the vector must outlive this dialog.
    HostDialog(platform::ui::Services services, Events& events) : Dialog(QStringLiteral("Keypad host"))
    {
        resize(200, 120);
        auto made = ControlSite::create(QString::fromLatin1(ids::kProgId), this, services);
        if (!made) {
            error = QString::fromStdString(made.text());
            return;
        }
        site = made.value();
        site->face()->move(20, 20);
        site->setEventHandler([&events](int32_t dispid, QVariantList args) {
            // The text is copied out before the argument is overwritten, so the record holds what
            // the control raised.
            events.push_back({dispid, args.value(0).toString()});
            // What a handler writes into the argument has no effect.
            args[0] = QStringLiteral("changed");
        });
    }

    // The cast makes every value a 16-bit argument, so a value beyond that range would wrap here
    // and never reach the control's own check. Tests of such values call site->invoke directly.
    InvokeStatus put(int32_t dispid, int value)
    {
        return site->invoke(dispid, InvokeKind::PropertyPut, {QVariant::fromValue<qint16>(static_cast<qint16>(value))});
    }
    InvokeStatus showPhone(int phoneType)
    {
        return site->invoke(ids::dispid::kShowPhone, InvokeKind::Method,
                            {QVariant::fromValue<qint16>(static_cast<qint16>(phoneType))});
    }
    // The state comes back as a 16-bit Boolean, -1 for True and 0 for False. If the read fails,
    // the expectation records it and the caller gets an invalid QVariant.
    QVariant keypadState()
    {
        QVariant state;
        EXPECT_TRUE(site->invoke(ids::dispid::kKeypadState, InvokeKind::PropertyGet, {}, &state).ok());
        return state;
    }

    // Stays null when creation failed. SetUp stops the test in that case, so the test bodies use
    // it unchecked.
    ControlSite* site = nullptr;
    QString error;
};

// Only visible windows count, so one that is closed but not yet deleted is already left out. The
// result is a separate list, which lets a caller close windows while walking through it.
std::vector<QWidget*> setWindows(const std::string& name)
{
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QString::fromStdString(name))
            found.push_back(w);
    return found;
}

void closeAllSetWindows()
{
    for (const SetLayout& layout : setLayouts())
        for (QWidget* w : setWindows(layout.windowName))
            w->close();
    // Deferred deletions normally wait for a running event loop, and there is none here.
    // Delivering them by hand destroys the closed windows now instead of during a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Asks through the export that a COM host would use. kFalse means that objects of the library are
// still alive, kOk that it could be unloaded.
com::HResult canUnloadNow()
{
    auto library = platform::base::DynamicLibrary::load(support::libraryPath("libTastel.so"));
    EXPECT_TRUE(library.ok());
    return library->function<com::CanUnloadNowFunction>("DllCanUnloadNow").value()();
}

// Gives each test its own registration and a visible host with one keypad. A fatal failure in
// SetUp skips the test body but still runs TearDown, which therefore has to cope with a null host.
class KeypadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // regsvr is a separate process, so the temporary root reaches it only through the
        // environment passed here.
        support::SpawnOptions options;
        options.environment = roots.environment();
        const auto done = support::run(support::program("regsvr"), {support::libraryPath("libTastel.so")}, options);
        ASSERT_EQ(done.code, 0) << done.output;
        host = std::make_unique<HostDialog>(harness.services(), events);
        ASSERT_NE(host->site, nullptr) << host->error.toStdString();
        host->show();
    }
    void TearDown() override
    {
        // The windows outlive the host, so they are closed explicitly. One left open would be
        // counted by setWindows in the next test.
        closeAllSetWindows();
        host.reset();
    }

    // Opens the set window of a phone type by ShowPhone and gives it.
    QWidget* open(int phoneType)
    {
        // Works for the types 1 to 7 only: for other numbers setLayout gives null, which the next
        // line would dereference.
        const SetLayout* layout = setLayout(phoneType);
        // The count is taken first because the call's ok does not prove that a window opened. If
        // KeypadState is True, ShowPhone succeeds and the count stays the same.
        const size_t before = setWindows(layout->windowName).size();
        EXPECT_TRUE(host->showPhone(phoneType).ok());
        const auto windows = setWindows(layout->windowName);
        if (windows.size() != before + 1) {
            // A function that returns a value cannot use ASSERT, so the failure is recorded and
            // null returned. Callers assert on the pointer before they use it.
            ADD_FAILURE() << "no new window " << layout->windowName;
            return nullptr;
        }
        return windows.back();
    }

    // Members are destroyed in reverse order, so the host goes before the events vector its
    // handler writes to and before the harness whose services it was given.
    support::TempRoots roots;
    GuiHarness harness;
    Events events;
    std::unique_ptr<HostDialog> host;
};

TEST_F(KeypadTest, TheToolboxPictureIsTheLibrarysResource30000)
{
    // An image that cannot be loaded is null and has size 0 by 0, so the size check also proves
    // that the resource is there.
    const QImage toolbox(QStringLiteral(":/bitmap/30000"));
    EXPECT_EQ(toolbox.size(), QSize(16, 15));
}

TEST_F(KeypadTest, TheFaceIsA500TwipSquareWithItsPicture)
{
    QWidget* face = host->site->face();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->parentWidget(), host.get());
    // At 15 twips to the pixel, 500 twips are 33.3 pixels, cut to 33.
    EXPECT_EQ(face->size(), QSize(33, 33));
    harness.screenshot(host.get(), "host");
    const QImage image = face->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));          // the raised edge
    EXPECT_EQ(image.pixelColor(6, 5), QColor(Qt::blue));           // the first key
    EXPECT_EQ(image.pixelColor(16, 16), QColor(0xC0, 0xC0, 0xC0)); // the grey between the keys
    // Compared as 8-bit rgb values, because QColor equality also looks at how the colour is
    // stored, not just at the shade.
    EXPECT_EQ(image.pixelColor(32, 32).rgb(), face->palette().color(QPalette::Mid).rgb());
    face->resize(100, 100);
    // The resize is asked for but must have no effect, as the face keeps its size whatever the
    // host does.
    EXPECT_EQ(face->size(), QSize(33, 33));
}

TEST_F(KeypadTest, AClassThatCannotBeMadeLeavesTheHostAsItWas)
{
    // A registration whose library is gone.
    using platform::registry::Access;
    using platform::registry::Hive;
    using platform::registry::Key;
    auto classes = Key::open(Hive::LocalMachine, com::kClassesKey, Access::All);
    ASSERT_TRUE(classes.ok());
    const std::string gone = "{7B61C2A4-3E08-4F5D-A1C9-2D84E6F0FFFF}";
    // The lookup goes from the ProgID to a class identifier and from there to a library path. Both
    // links are written, so creation gets as far as loading the file and fails there, not earlier
    // with "class not registered".
    ASSERT_TRUE(classes->createSubKey("Tastel.Gone\\CLSID")->setString("", gone).ok());
    ASSERT_TRUE(classes->createSubKey("CLSID\\" + gone + "\\InprocServer32")->setString("", roots.base() + "/libGone.so").ok());

    const struct {
        const char* progId;
        com::HResult code;
        const char* says;
    } cases[] = {
        {"Tastel.Nothing", com::kClassNotRegistered, "class not registered"},
        {"Tastel.Gone", com::kDllNotFound, "libGone.so: cannot open shared object file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progId);
        platform::ui::Dialog other(QStringLiteral("Other host"));
        auto made = ControlSite::create(QString::fromLatin1(c.progId), &other, harness.services());
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.code(), c.code);
        // Only a part of the message is compared, since the full text may carry the path of the
        // temporary root.
        EXPECT_NE(made.text().find(c.says), std::string::npos) << made.text();
        // A failed creation must not leave a half-made site or face behind as a child of the
        // dialog.
        EXPECT_TRUE(other.children().isEmpty());
    }
}

TEST_F(KeypadTest, EachPhoneTypeOpensItsSetWindow)
{
    // Client sizes are in pixels, the layouts' twips divided by 15: type 1 is 3390 by 4935 twips,
    // hence 226 by 329. clientAt is filled only for the types whose opening position is checked.
    const struct {
        int phoneType;
        const char* caption;
        QSize client;
        int appearances, softKeys;
        std::vector<QString> fixed;
        std::optional<QPoint> clientAt;
    } cases[] = {
        {1, "Lucent 7434", {226, 329}, 34, 0, {"Conf", "Drop", "Tran", "Hold", "Mess"}, QPoint(207, 53)},
        {2, "Lucent 8434", {321, 386}, 34, 12, {"Conf", "Drop", "Tran", "Hold", "Mess", "Spkr", "Exit"}, {}},
        {3, "Rolm RP400", {281, 314}, 33, 0, {"Tran", "Hold", "Mwctr", "Cnct", "Cwait"}, {}},
        {4, "Rolm Optiset EAdvance", {186, 234}, 7, 0, {"Tran", "Hold", "Cnct", ">", "<", "Mwi", "Chk"}, {}},
        {5, "Mitel Superset 430", {219, 338}, 12, 6, {"Hold", "Mess", "Spkr", "Appl", "Supr"}, {}},
        {6, "Nortel Meridian 2616", {457, 299}, 56, 0, {"Tran", "Hold", "Rel", "Prog", "Mik", "Mck"}, QPoint(48, 53)},
        {7, "NEC Dterm Series III", {296, 296}, 24, 12,
         {"Conf", "Tran", "Hold", "Mess", "Spkr", "MIC", "Recl", "Ans", "ICM", "Fnc", "Lsnr"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        QWidget* window = open(c.phoneType);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.caption);
        EXPECT_EQ(window->size(), c.client);
        EXPECT_EQ(window->minimumSize(), c.client); // not resizable
        EXPECT_EQ(window->maximumSize(), c.client);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(window->parentWidget(), nullptr);
        EXPECT_FALSE(window->isModal());
        if (c.clientAt) {
            // geometry() leaves out the window frame, unlike pos(), so this compares the position
            // of the client area.
            EXPECT_EQ(window->geometry().topLeft(), *c.clientAt);
        }
        std::map<QString, int> counts;
        std::vector<QString> fixed;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            // Object names have the form group(index). For "cmdAppkey(12)" the group is the 9
            // characters before the bracket, mid(10) leaves "12)", and dropping the last character
            // gives 12.
            const QString name = button->objectName();
            const QString group = name.left(name.indexOf('('));
            const int index = name.mid(group.size() + 1).chopped(1).toInt();
            ++counts[group];
            if (group == "cmdAppkey") {
                EXPECT_EQ(button->text(), QStringLiteral("app%1").arg(index));
            }
            if (group == "cmdFixedKey")
                fixed.push_back(button->text());
            if (group == "cmdSoftKey") {
                EXPECT_TRUE(button->text().isEmpty());
            }
        }
        // operator[] adds a missing group with the count 0, so a set without soft keys compares
        // equal to 0.
        EXPECT_EQ(counts["cmdKeypad"], 12);
        EXPECT_EQ(counts["cmdAppkey"], c.appearances);
        EXPECT_EQ(counts["cmdSoftKey"], c.softKeys);
        // Both lists are sorted because only the choice of fixed keys matters here, not the order
        // in which the window created them.
        std::sort(fixed.begin(), fixed.end());
        auto wanted = c.fixed;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(fixed, wanted);
        harness.screenshot(window, std::to_string(c.phoneType));
        // Opening must set the state to True and closing must set it back to False. Without the
        // second step ShowPhone would ignore the next phone type in the loop.
        EXPECT_EQ(host->keypadState(), QVariant::fromValue<qint16>(-1));
        window->close(); // the close box
        EXPECT_EQ(host->keypadState(), QVariant::fromValue<qint16>(0));
    }
    // Type 6 is opened once more to check the frames. A button inside a frame must be a child of
    // that group box, since its layout position is relative to the frame. This window is left for
    // TearDown to close.
    const SetLayout* nortel = setLayout(6);
    QWidget* window = open(6);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowDriver(window).text("cmdAppkey(55)"), "app55");
    auto* module2 = window->findChild<QGroupBox*>("F(2)");
    ASSERT_NE(module2, nullptr);
    EXPECT_EQ(module2->title(), QString::fromStdString(nortel->frames[2].caption));
    EXPECT_EQ(window->findChild<QWidget*>("cmdAppkey(55)")->parentWidget(), module2);
}

TEST_F(KeypadTest, EveryButtonOfEverySetRaisesItsKeyThenItsAppearance)
{
    for (const SetLayout& layout : setLayouts()) {
        SCOPED_TRACE(layout.caption);
        QWidget* window = open(layout.phoneType);
        ASSERT_NE(window, nullptr);
        WindowDriver driver(window);
        for (const ButtonLayout& b : layout.buttons) {
            const QString name = QStringLiteral("%1(%2)").arg(groupName(b.group)).arg(b.index);
            SCOPED_TRACE(name.toStdString());
            Events expected;
            switch (b.group) {
            case ButtonGroup::Keypad: expected = pair(text(b.index), ""); break;
            // An appearance button is the one kind that fills both events: index 55 gives the key
            // 46 + 55 = 101 and the appearance 55.
            case ButtonGroup::Appkey: expected = pair(text(46 + b.index), text(b.index)); break;
            case ButtonGroup::FixedKey:
                // The number is looked up by the caption on the button, not by its index, so a
                // button whose caption and index do not belong together fails here.
                expected = pair(text(fixedKeyNumbers().at(driver.text(name))), "");
                break;
            case ButtonGroup::SoftKey: {
                // The base depends on the phone type: 100 for type 2, 24 for type 5 and 70 for
                // type 7, the only other set with soft keys. Index 11 of type 7 therefore gives
                // 81.
                const int base = layout.phoneType == 2 ? 100 : layout.phoneType == 5 ? 24 : 70;
                expected = pair(text(base + b.index), "");
                break;
            }
            }
            events.clear();
            driver.click(name);
            // Both events were handled before the click returned.
            EXPECT_EQ(events, expected);
        }
        // The ones the Part names.
        const auto press = [&](const QString& name) {
            events.clear();
            driver.click(name);
            return events;
        };
        // These expectations are literals, so a mistake in text() or in the bases used above
        // cannot hide itself here.
        EXPECT_EQ(press("cmdKeypad(10)"), pair(" 10", ""));
        EXPECT_EQ(press("cmdKeypad(11)"), pair(" 11", ""));
        EXPECT_EQ(press("cmdFixedKey(3)"), pair(" 16", ""));
        EXPECT_EQ(driver.text("cmdFixedKey(3)"), "Hold");
        if (layout.phoneType == 2) {
            EXPECT_EQ(press("cmdSoftKey(0)"), pair(" 100", ""));
        }
        if (layout.phoneType == 5) {
            EXPECT_EQ(press("cmdSoftKey(5)"), pair(" 29", ""));
        }
        if (layout.phoneType == 7) {
            EXPECT_EQ(press("cmdSoftKey(11)"), pair(" 81", ""));
        }
        if (layout.phoneType == 6) {
            EXPECT_EQ(press("cmdAppkey(55)"), pair(" 101", " 55"));
        }
        // The window has to go before the next round, because ShowPhone opens nothing while
        // KeypadState is True.
        window->close();
    }
}

TEST_F(KeypadTest, ShowPhoneGuardsTheOpenWindowAndTheHostMayLetASecondOneOpen)
{
    QWidget* lucent = open(2);
    ASSERT_NE(lucent, nullptr);
    // While it is open ShowPhone does nothing and the soft keys keep type 2.
    EXPECT_TRUE(host->showPhone(5).ok());
    // The refused call still answered ok, so the missing window and the unchanged numbering are
    // the only signs that it did nothing.
    EXPECT_TRUE(setWindows("frmMitel430").empty());
    EXPECT_EQ(setWindows("frmLucent8434").size(), 1u);
    WindowDriver lucentDriver(lucent);
    // Soft key 3 of type 2 gives 100 + 3 = 103. Had the ignored call stored type 5, it would be
    // 27.
    lucentDriver.click("cmdSoftKey(3)");
    EXPECT_EQ(events, pair(" 103", ""));

    // The host writes KeypadState False: the next ShowPhone opens a second window.
    EXPECT_TRUE(host->put(ids::dispid::kKeypadState, 0).ok());
    QWidget* mitel = open(5);
    ASSERT_NE(mitel, nullptr);
    events.clear();
    // Both windows report to the same model, which keeps one phone type. Opening type 5 therefore
    // renumbers the older window too: its soft key 3 now gives 24 + 3 = 27 instead of 103.
    lucentDriver.click("cmdSoftKey(3)");
    WindowDriver(mitel).click("cmdSoftKey(3)");
    WindowDriver(mitel).click("cmdAppkey(11)");
    EXPECT_EQ(events, (Events{{1, " 27"}, {2, ""}, {1, " 27"}, {2, ""}, {1, " 57"}, {2, " 11"}}));

    // An unknown type: the box, no window, the state False.
    EXPECT_TRUE(host->put(ids::dispid::kKeypadState, 0).ok());
    // The expected box is announced before the call, because it is shown and answered while
    // ShowPhone runs. The two blanks before 9 are the one in the message and the one that stands
    // for the sign.
    harness.messages.expect("Tastel", platform::ui::Answer::Ok,
                            "An unknown keypad type has been requested.\r\nMethod:ShowPhone\r\nRequested type =  9");
    EXPECT_TRUE(host->showPhone(9).ok());
    harness.messages.verify();
    ASSERT_EQ(harness.messages.shown().size(), 1u);
    EXPECT_EQ(harness.messages.shown()[0].buttons, platform::ui::Buttons::Ok);
    EXPECT_EQ(setWindows("frmLucent8434").size(), 1u);
    EXPECT_EQ(setWindows("frmMitel430").size(), 1u);
    EXPECT_EQ(host->keypadState(), QVariant::fromValue<qint16>(0));

    // Type 0: nothing opens and a soft key raises only Apppress.
    harness.messages.expect("Tastel", platform::ui::Answer::Ok);
    // Type 0 is unknown as well, so it brings the same box, but it replaces the stored type 9. No
    // soft-key base belongs to it, so the soft key below has no Keypress to raise.
    EXPECT_TRUE(host->showPhone(0).ok());
    harness.messages.verify();
    events.clear();
    EXPECT_TRUE(host->put(ids::dispid::kSoftKey, 0).ok());
    EXPECT_EQ(events, (Events{{2, ""}}));

    events.clear();
    // Index 26 is one past the end of the fixed-key table. It is not an error: the key number
    // becomes 0 and both events are still raised.
    EXPECT_TRUE(host->put(ids::dispid::kFixedKey, 26).ok());
    EXPECT_EQ(events, pair(" 0", ""));
    events.clear();
    // 32767 + 46 does not fit in 16 bits. The call fails before either event, so the host never
    // hears half of a pair.
    EXPECT_EQ(host->put(ids::dispid::kAppkey, 32767).code, platform::ui::Dispatch::kOverflow);
    EXPECT_TRUE(events.empty());
}

TEST_F(KeypadTest, TheDispatchAnswersWrongMembersKindsAndArguments)
{
    using platform::ui::Dispatch::kBadParamCount;
    using platform::ui::Dispatch::kMemberNotFound;
    using platform::ui::Dispatch::kOverflow;
    using platform::ui::Dispatch::kTypeMismatch;
    // Each case is wrong in one respect only, so the code shows which check answered. A known
    // member used in the wrong way gets the same answer as an unknown one, and the text "1" is not
    // converted to a number.
    const struct {
        const char* what;
        int32_t dispid;
        InvokeKind kind;
        QVariantList args;
        com::HResult code;
    } cases[] = {
        {"no such member", 0x68030009, InvokeKind::PropertyPut, {QVariant::fromValue<qint16>(1)}, kMemberNotFound},
        {"write-only read", ids::dispid::kFixedKey, InvokeKind::PropertyGet, {}, kMemberNotFound},
        {"method as property", ids::dispid::kShowPhone, InvokeKind::PropertyPut, {QVariant::fromValue<qint16>(1)},
         kMemberNotFound},
        {"text argument", ids::dispid::kKeypad, InvokeKind::PropertyPut, {QStringLiteral("1")}, kTypeMismatch},
        {"no argument", ids::dispid::kKeypad, InvokeKind::PropertyPut, {}, kBadParamCount},
        {"beyond 16 bits", ids::dispid::kKeypad, InvokeKind::PropertyPut, {QVariant(40000)}, kOverflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host->site->invoke(c.dispid, c.kind, c.args).code, c.code);
    }
    // None of the refused calls may have got as far as raising an event.
    EXPECT_TRUE(events.empty());
    // An int that fits is taken as the 16-bit index.
    EXPECT_TRUE(host->site->invoke(ids::dispid::kKeypad, InvokeKind::PropertyPut, {QVariant(7)}).ok());
    EXPECT_EQ(events, pair(" 7", ""));
}

TEST_F(KeypadTest, AHostThatGoesLeavesItsSetWindowReportingToNobody)
{
    QWidget* window = open(1);
    ASSERT_NE(window, nullptr);
    // QPointer turns null when its widget is destroyed, which shows that the face went together
    // with the host.
    QPointer<QWidget> face = host->site->face();
    host.reset();
    EXPECT_TRUE(face.isNull());
    // The window stays and its clicks reach nobody.
    ASSERT_EQ(setWindows("frmLucent7434").size(), 1u);
    WindowDriver driver(window);
    // The events vector belongs to the fixture and is still there, so a click that reached the old
    // handler would show up in it.
    events.clear();
    driver.click("cmdKeypad(5)");
    driver.click("cmdAppkey(33)");
    driver.click("cmdFixedKey(3)");
    EXPECT_TRUE(events.empty());
    // The open window still runs code from the library, so the library must refuse to be unloaded
    // although the host and its control are gone.
    EXPECT_EQ(canUnloadNow(), com::kFalse);
    window->close();
    // Closing only hides the window at first. Its deletion is deferred and must be carried out
    // before the library can report that nothing is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(setWindows("frmLucent7434").empty());
    EXPECT_EQ(canUnloadNow(), com::kOk);
}

TEST_F(KeypadTest, AHandlerThatDestroysTheHostEndsTheEventsThere)
{
    QWidget* window = open(1);
    ASSERT_NE(window, nullptr);
    // The handler records the event first and then destroys the host, and with it the control that
    // is in the middle of raising a pair.
    host->site->setEventHandler([this](int32_t dispid, QVariantList args) {
        events.push_back({dispid, args.value(0).toString()});
        host.reset();
    });
    WindowDriver(window).click("cmdAppkey(0)");
    // An appearance click would normally go on with Apppress " 0". After the host has gone, that
    // second event must not be raised.
    EXPECT_EQ(events, (Events{{1, " 46"}}));
    EXPECT_EQ(host, nullptr);
}

} // namespace
} // namespace tastel::tests
