// The configuration UI end to end: the configured two-board system with the voice software,
// tapisrv with the test provider first and the provider's test variant second (added with
// tapicfg, which runs this library's providerInstall), and this process as TAPI's client: the
// configuration functions, the line's sheet and the copy-ports dialog through the real relay,
// and tapicfg's line dialog as a child run with a script. Offscreen; every step leaves its
// screenshots.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/DynamicLibrary.h"
#include "platform/debugout/Reader.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Constants.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/ui/testing/Harness.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/Process.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"

using platform::registry::Hive;
using platform::registry::Key;
using platform::ui::testing::GuiHarness;
using platform::ui::testing::WindowDriver;

namespace tests::e2e {
namespace {

// The fixture hands this text to DaemonHarness as the system to start. The voice lines the tests
// use are TAPI devices 2 to 25, and their registry records are indexed from 0, so device 5 is
// record 3 and "Port 3".
constexpr const char* kSystem =
    "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\nboard slot=1 serial=QL000200 kind=kwmr\n";

// The client's messages, for the rows that ring a station.
struct Seen {
    // device is the callback's first argument. For LINE_CALLSTATE that is the call handle rather
    // than a line, and the ring test casts it back to HCALL.
    DWORD device, message;
    DWORD_PTR p1, p2;
};
// Guards g_seen, which record appends to while the other helpers search it. The list grows for the
// length of a test and is emptied only in SetUp, so a search also finds messages from earlier
// steps.
std::mutex g_lock;
std::vector<Seen> g_seen;

// The TAPI callback given to lineInitialize. It keeps the first two message parameters and drops
// the callback instance and the third parameter, which no test looks at.
void record(DWORD device, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back({device, message, p1, p2});
}

// Returns copies, oldest first, so the lock is released before the caller looks at them and
// front() is the earliest match.
std::vector<Seen> seen(DWORD message, DWORD_PTR p1)
{
    std::lock_guard guard(g_lock);
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == message && s.p1 == p1)
            out.push_back(s);
    return out;
}

// Dispatches the client's messages until `done` holds (real time, generous bounds).
bool until(HLINEAPP app, const std::function<bool()>& done, int seconds = 20)
{
    // The steady clock keeps the deadline right if the system time changes while waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        (void)tapiDispatchCallbacks(app);
        // The condition is asked after a dispatch, so messages already queued count at once. It
        // runs outside the dispatch call, so it may take g_lock itself.
        if (done())
            return true;
        // Sleeps until the client has a message, but for 20 ms at most. The cap matters for
        // conditions that change without a message reaching the client, such as a query that is
        // simply repeated.
        pollfd fd{tapiCallbackFd(app), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    return false;
}

// The trace monitor's switch block through an open line: the general lines and diagnostic traces
// of the channels given, and the system word; the request's LINE_REPLY result.
std::optional<LONG> switchTrace(HLINEAPP app, HLINE line, std::initializer_list<uint32_t> channels)
{
    // The command goes in the block's first word. The switch of channel n is the word at 4 + 4 *
    // n, so channel 3 is at offset 16. Channel 96 would land on 388, the system switch, so channel
    // numbers must stay below that.
    constexpr DWORD kDebugExCommand = 0x00080101;
    constexpr size_t kBlock = 2060, kSystemSwitch = 388;
    std::vector<uint8_t> block(kBlock, 0);
    platform::tapi::setFieldAt(block, 0, kDebugExCommand);
    for (uint32_t channel : channels)
        platform::tapi::setFieldAt(block, 4 + 4 * channel, 0x3F);
    platform::tapi::setFieldAt(block, kSystemSwitch, 1);
    // lineDevSpecific is asynchronous: a positive answer is a request id whose outcome arrives
    // later as LINE_REPLY, with the id in p1 and the result in p2. Anything else is already final
    // and is returned as it is.
    const LONG request = lineDevSpecific(line, 0, 0, block.data(), static_cast<DWORD>(block.size()));
    if (request <= 0)
        return request;
    // Stays empty when no reply arrives in time, which lets callers tell a missing reply from a
    // result of 0.
    std::optional<LONG> result;
    (void)until(app, [&] {
        std::lock_guard guard(g_lock);
        for (const Seen& s : g_seen)
            if (s.message == LINE_REPLY && s.p1 == static_cast<DWORD_PTR>(request))
                result = static_cast<LONG>(s.p2);
        return result.has_value();
    });
    return result;
}

// The trace monitor's capture: a thread that reads the debug output while the test makes the
// provider write it (the channel keeps only a few datagrams for a reader that does not read; the
// rest are dropped, as for any slow monitor).
class TraceCapture {
public:
    // The thread starts in the constructor's body, after the members it uses have been
    // initialised. It holds this, so the object must stay where it is; the mutex member already
    // rules out copying and moving.
    explicit TraceCapture(platform::debugout::Reader reader) : m_reader(std::move(reader))
    {
        m_thread = std::thread([this] {
            // The stop flag is looked at between reads, so read has to be given a bound. A read
            // that brings no message just starts the next round.
            while (!m_stop.load()) {
                platform::debugout::Message message;
                if (!m_reader.read(message, 50).ok())
                    continue;
                // Taken only after read has returned, so clear and missing are not held up while
                // the thread waits for a message.
                std::lock_guard guard(m_mutex);
                m_lines.push_back(std::move(message.text));
                m_changed.notify_all();
            }
        });
    }
    ~TraceCapture()
    {
        // The flag must be set before the join, or the loop would never end. The members are
        // destroyed after this body, so the thread has finished with them by then.
        m_stop.store(true);
        m_thread.join();
    }
    // Forgets the lines read so far.
    void clear()
    {
        // Only lines already read are dropped. A message still waiting in the channel is added
        // after the clear.
        std::lock_guard guard(m_mutex);
        m_lines.clear();
    }
    // Waits until each text is in some line read since the last clear (real time, a generous
    // bound); the texts never seen.
    std::vector<std::string> missing(std::vector<std::string> texts,
                                     std::chrono::seconds bound = std::chrono::seconds(20))
    {
        // The lock is held while the lines are searched and released while waiting, so the reading
        // thread can add more.
        std::unique_lock guard(m_mutex);
        // Strikes out each text that some line contains and is true once none is left. Matching is
        // by substring, so a text without the "V03T05 ..." prefix still matches, and one line can
        // satisfy several texts. Texts already struck out stay out on later wake-ups.
        auto unseen = [&] {
            std::erase_if(texts, [&](const std::string& text) {
                return std::any_of(m_lines.begin(), m_lines.end(),
                                   [&](const std::string& line) { return line.find(text) != std::string::npos; });
            });
            return texts.empty();
        };
        (void)m_changed.wait_for(guard, bound, unseen);
        // wait_for tests the condition before it sleeps, so lines that are already there, or an
        // empty list of texts, return without a wait. After a timeout this holds what was not
        // found.
        return texts;
    }

private:
    // Used only by the thread once it runs, so it needs no lock. m_mutex guards m_lines, and
    // m_stop is atomic because it is read without the mutex.
    platform::debugout::Reader m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Opens the (closed) device until the trace has shown every text, at most three times: a line
// the capture missed is dropped by the channel, and the next open writes it again. The line is
// left open; the texts never seen, or the open's failure.
std::vector<std::string> openTraced(TraceCapture& trace, HLINEAPP app, DWORD device, HLINE& line,
                                    std::vector<std::string> texts)
{
    // The first two attempts wait up to 5 seconds and the last up to 20, so a text that never
    // comes costs about 30 seconds. An empty list of texts skips the loop and leaves the line
    // unopened.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts && !texts.empty(); ++attempt) {
        // The previous attempt left the line open, and the wanted lines are written by an open, so
        // it has to be closed first.
        if (attempt > 0)
            (void)lineClose(line);
        // Cleared before the open, so that only what this open writes can match.
        trace.clear();
        const LONG opened = lineOpen(app, device, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
        // A failed open is returned as a text of its own. Callers compare the result with an empty
        // list, so the device and error code show up in the failure output.
        if (opened != 0)
            return {"lineOpen " + std::to_string(device) + " answered " + std::to_string(opened)};
        // The list shrinks from attempt to attempt: a text seen once is not asked for again, so
        // the texts may come from different opens.
        texts = trace.missing(std::move(texts), std::chrono::seconds(attempt + 1 < kAttempts ? 5 : 20));
    }
    return texts;
}

// The called number of a call, or an empty string if the query fails or no number is there yet, so
// it can be polled until the number appears.
std::string calledOf(HCALL call)
{
    std::vector<uint8_t> info(4096, 0);
    // The structure's first field is its total size, which TAPI requires the caller to fill in
    // before the query.
    platform::tapi::setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    if (lineGetCallInfo(call, reinterpret_cast<LPLINECALLINFO>(info.data())) != 0)
        return {};
    const uint32_t size = platform::tapi::fieldAt(info, offsetof(LINECALLINFO, dwCalledIDSize));
    const uint32_t offset = platform::tapi::fieldAt(info, offsetof(LINECALLINFO, dwCalledIDOffset));
    // The sum is made in 64 bits because offset plus size could wrap in 32 and pass the bounds
    // check.
    if (size == 0 || uint64_t{offset} + size > info.size())
        return {};
    // The size may include the terminator, so strnlen stops at the first NUL and never reads past
    // the field.
    return std::string(reinterpret_cast<const char*>(info.data() + offset),
                       strnlen(reinterpret_cast<const char*>(info.data() + offset), size));
}

// The index counts the provider's own lines from 0, so it is the TAPI device id less 2: device 5
// is LineDevice3.
std::string lineKey(uint32_t index)
{
    return "Software\\Tessaro Labs, Inc.\\Telephony\\Provider2\\LineDevice" + std::to_string(index);
}

// A missing key or value gives an empty record, which then shows up as a size mismatch in
// expectRecord.
std::vector<uint8_t> stored(uint32_t index)
{
    auto key = Key::open(Hive::LocalMachine, lineKey(index));
    if (!key)
        return {};
    return key->readBinary("DeviceConfiguration").valueOr({});
}

// Writes UTF-16 little-endian and fills the rest of the field with zeros, so no earlier text
// remains. u"4003" in a field of 10 becomes 34 00 30 00 30 00 33 00 and twelve zero bytes. Longer
// text is cut, and text of exactly chars characters gets no terminator. An offset outside the
// record throws.
void putText(std::vector<uint8_t>& bytes, size_t offset, size_t chars, const std::u16string& text)
{
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = i < text.size() ? text[i] : u'\0';
        bytes.at(offset + 2 * i) = static_cast<uint8_t>(c);
        bytes.at(offset + 2 * i + 1) = static_cast<uint8_t>(c >> 8);
    }
}

// Little-endian: 5000 is 0x1388 and is stored as 88 13 00 00.
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Equal but for offset 0, the writer's allocation.
void expectRecord(std::vector<uint8_t> actual, std::vector<uint8_t> expected)
{
    // Checked before the first word is blanked, because putWord throws on a record too short to
    // hold it. A mismatch leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    putWord(actual, 0, 0);
    putWord(expected, 0, 0);
    EXPECT_EQ(actual, expected);
}

// The library's box, answered with its OK button.
void pressOk(WindowDriver& d)
{
    // Has the shape of an onNextModal handler and is passed as one where only the button matters.
    // A window that is not a message box is left alone.
    if (auto* box = qobject_cast<QMessageBox*>(d.window()))
        box->button(QMessageBox::Ok)->click();
}

// The control of this id on the page shown (the pages reuse some ids).
QWidget* shown(WindowDriver& d, int id)
{
    // Controls carry their id as object name, and an id can occur on several pages: 1002 is an
    // edit on Board and a list on Tones. Only the current page's controls are visible, which
    // settles which one is meant. Null therefore also means "exists but hidden", and the Tones
    // checks rely on that.
    for (QWidget* w : d.window()->findChildren<QWidget*>(QString::number(id)))
        if (w->isVisible())
            return w;
    return nullptr;
}

// Empty both for an empty list and when the id is not a visible list.
QStringList itemsOf(WindowDriver& d, int id)
{
    QStringList items;
    if (auto* list = qobject_cast<QListWidget*>(shown(d, id)))
        for (int r = 0; r < list->count(); ++r)
            items << list->item(r)->text();
    return items;
}

// The row of this text in a list on the page shown, clicked.
void pick(WindowDriver& d, int id, const QString& text)
{
    // The text must match a row exactly. indexOf gives -1 for none, and the assertion then returns
    // before a row is selected.
    const int row = static_cast<int>(itemsOf(d, id).indexOf(text));
    ASSERT_GE(row, 0) << text.toStdString();
    d.selectRows(shown(d, id), {row});
}

void retype(WindowDriver& d, int id, const QString& text)
{
    QWidget* edit = shown(d, id);
    d.clear(edit);
    d.type(edit, text);
}

// A record as packing writes it: the header given, then the tones, then the buttons.
struct ButtonEntry {
    // key counts from 0. The codes used here go with these button captions: 30 is "Call App", 28
    // "Bridged App", 8 "MWI/On" and 9 "MWI/Off".
    uint32_t key, code;
    std::u16string text;
};
// Builds a record of 196 header bytes, 40 for each tone and 32 for each button. The default with
// two tones and four buttons is 196 + 80 + 128 = 404 bytes.
std::vector<uint8_t> packed(std::vector<uint8_t> header, const std::vector<std::array<uint32_t, 10>>& tones,
                            const std::vector<ButtonEntry>& buttons)
{
    // Callers may pass a whole record: the sections after the header are cut off here and built
    // anew, while the other header fields are kept.
    header.resize(196);
    const uint32_t toneBytes = static_cast<uint32_t>(40 * tones.size());
    const uint32_t buttonBytes = static_cast<uint32_t>(32 * buttons.size());
    const uint32_t total = 196 + toneBytes + buttonBytes;
    // The total goes into the first three words. The one at offset 0 has no effect on comparisons,
    // since expectRecord blanks it.
    for (size_t at : {0, 4, 8})
        putWord(header, at, total);
    // Each section is described by its count, its size in bytes and its offset from the start of
    // the record: tones at 172 to 180, buttons at 184 to 192. With three tones the buttons start
    // at 196 + 120 = 316.
    putWord(header, 172, static_cast<uint32_t>(tones.size()));
    putWord(header, 176, toneBytes);
    putWord(header, 180, 196);
    putWord(header, 184, static_cast<uint32_t>(buttons.size()));
    putWord(header, 188, buttonBytes);
    putWord(header, 192, 196 + toneBytes);
    std::vector<uint8_t> out = header;
    out.resize(total, 0);
    size_t at = 196;
    for (const auto& tone : tones)
        for (uint32_t word : tone) {
            putWord(out, at, word);
            at += 4;
        }
    for (const ButtonEntry& b : buttons) {
        // An entry is three words and a text of 10 characters: 12 + 20 bytes fill the 32 exactly.
        putWord(out, at, 5);
        putWord(out, at + 4, b.key);
        putWord(out, at + 8, b.code);
        putText(out, at + 12, 10, b.text);
        at += 32;
    }
    return out;
}

// Ten words make one tone entry of 40 bytes. The Tones page also lists "Beep", which has no entry
// in the expected records.
const std::array<uint32_t, 10> kDisconnect1{16, 1600, 0, 20000, 0, 0, 0, 0, 0, 0};
const std::array<uint32_t, 10> kDisconnect2{17, 1600, 0, 20000, 0, 0, 0, 0, 0, 0};
const std::array<uint32_t, 10> kCng{18, 1100, 0, 250, 0, 0, 50, 0, 250, 0};
const std::array<uint32_t, 10> kCed{19, 2150, 0, 250, 0, 0, 150, 0, 250, 0};
// The button entries of the default record, in stored order. Keys without a function have no
// entry, and keys set later are appended rather than sorted in.
const std::vector<ButtonEntry> kLucentKeys{{0, 30, u"100"}, {1, 30, u"100"}, {8, 8, u""}, {9, 9, u""}};

class TspUiE2e : public ::testing::Test {
protected:
    // The order matters: the daemon runs before the system is installed and configured, and the
    // providers are added once the server is up. A failed assertion here skips the test's body,
    // but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(system.installImages());
        const auto configured = system.configure();
        ASSERT_EQ(configured.code, 0) << configured.output;
        const auto voice = system.installVoice();
        ASSERT_EQ(voice.code, 0) << voice.output;
        ASSERT_TRUE(server.start());
        // Adding the test provider first gives it the lower ids. That is why the library's
        // provider has permanent id 2 and its lines start at device 2.
        const auto test = server.tapicfg({"add", "TESTTSP.TSP"});
        ASSERT_EQ(test.code, 0) << test.output;
        const auto ours = server.tapicfg({"add", "QLTSP32Generic.TSP"});
        ASSERT_EQ(ours.code, 0) << ours.output;
        std::ifstream file(std::string(QLPC_SOURCE_DIR) + "/tsp/provider/config/tests/golden/default-1-kind1.bin",
                           std::ios::binary);
        // The reference record for a line's first open. The tests compare record 3 with it in full
        // and derive the expected records from it, so a missing or damaged file must stop here.
        golden.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        ASSERT_EQ(golden.size(), 404u);
        {
            // The list is a global that outlives each fixture. Without this, a call state left by
            // an earlier test could satisfy a wait at once.
            std::lock_guard guard(g_lock);
            g_seen.clear();
        }
        ASSERT_EQ(lineInitialize(&app, nullptr, record, "UI test", &count), 0);
        // The first open of each line writes its default record.
        for (DWORD device = 2; device < 26; ++device) {
            // Devices 2 to 25 are the provider's 24 lines. Each is closed again, because the
            // traces the tests look for are written when a closed line is opened.
            HLINE line = 0;
            ASSERT_EQ(lineOpen(app, device, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                               LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
                      0)
                << device;
            ASSERT_EQ(lineClose(line), 0);
        }
        // Loaded into this process so that the library's exported functions can be called
        // directly, without going through TAPI.
        auto library = platform::base::DynamicLibrary::load("QLTSPUI.dll");
        ASSERT_TRUE(library.ok()) << platform::base::DynamicLibrary::lastLoadError();
        ui = std::move(*library);
    }
    void TearDown() override
    {
        // app is still 0 when SetUp stopped before lineInitialize, and then there is nothing to
        // shut down.
        if (app)
            (void)lineShutdown(app);
    }
    // Looks up an export of the loaded library by name and gives null if it is absent, so callers
    // assert the pointer before using it. F must match the export's real signature, which nothing
    // here can check.
    template<typename F>
    F* function(const char* name)
    {
        auto f = ui.function<F>(name);
        return f ? *f : nullptr;
    }

    // Declared before system and server, which are built from its roots. Members are destroyed in
    // reverse order, so it also outlives them.
    DaemonHarness harness{kSystem};
    support::KwxSystem system{harness.roots()};
    support::TapiServer server{harness.roots()};
    GuiHarness gui;
    HLINEAPP app = 0;
    DWORD count = 0;
    std::vector<uint8_t> golden;
    platform::base::DynamicLibrary ui;
};

// The steps build on one another: the record applied in the sheet is what the provider reads at
// the next open, and what the reset and wrong-thread steps must leave alone.
TEST_F(TspUiE2e, TheLinesSheetThroughTheRelayAndTheConfigurationFunctions)
{
    // 1. The install recorded the provider; the configuration functions find its lines.
    auto telephony = Key::open(Hive::LocalMachine, "Software\\Tessaro Labs, Inc.\\Telephony");
    ASSERT_TRUE(telephony.ok());
    EXPECT_EQ(telephony->readDword("PermanentProviderID").valueOr(0), 2u);
    // These functions count the provider's own lines, so they take record index 3 where TAPI calls
    // take device 5.
    auto* numLines = function<DWORD()>("TSP_GetNumLineDevices");
    auto* getLine = function<LONG(DWORD, void*, DWORD*)>("TSP_GetLineConfig");
    ASSERT_TRUE(numLines && getLine);
    EXPECT_EQ(numLines(), 24u);
    std::vector<uint8_t> buffer(404);
    DWORD length = 404;
    EXPECT_EQ(getLine(3, buffer.data(), &length), 0);
    EXPECT_EQ(buffer, golden);
    // The length passed in is the buffer's size, and one byte less than the 404-byte record needs
    // is refused with -2.
    length = 403;
    EXPECT_EQ(getLine(3, buffer.data(), &length), -2);

    // 2, 3, 5. The sheet of device 5 (port 3): texts, a refused entry, Apply, OK.
    std::vector<uint8_t> expected = golden;
    // The station takes 10 characters at 64, so it ends at 84, where the ringback word follows.
    // The two 16-character texts are at 88 and 120. This time is stored as typed, 5000 for 5000
    // ms, unlike the Board and Call times, which are stored in units of 10 ms.
    putText(expected, 64, 10, u"4003");
    putWord(expected, 84, 5000);
    putText(expected, 88, 16, u"#41");
    putText(expected, 120, 16, u"#42");
    // The handler has to be in place before lineConfigDialog is called, since that call returns
    // only after the sheet has closed.
    gui.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        EXPECT_EQ(d.tabs(), (QStringList{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        EXPECT_EQ(d.text(1015), "100");
        EXPECT_EQ(d.text(1016), "4000");
        EXPECT_EQ(d.text(1017), "");
        EXPECT_EQ(d.text(1018), "");
        EXPECT_EQ(d.text(1057), "Status");
        // 5. Refused ringback times: Apply and a move to another page each get the box, and the
        // focus stays in the field on the Station page.
        const std::pair<QString, QString> refused[] = {
            {"15", "Please enter a multiple of 10"},
            {"abc", "Please enter an integer."},
            {"-10", "Please enter an integer between 0 and 4294967290."},
        };
        // "15" fails on the step of 10 alone. "-10" is a multiple of 10 but out of range. The
        // upper limit 4294967290 is the largest multiple of 10 that fits in 32 bits.
        for (const auto& [entry, message] : refused) {
            retype(d, 1016, entry);
            for (const bool apply : {true, false}) {
                QString shownText;
                // Registered before the click that raises the box, because the box runs nested
                // inside that click. If no box came, shownText would stay empty and the comparison
                // after it would fail.
                gui.onNextModal("KWX Configuration", [&](WindowDriver& box) {
                    shownText = qobject_cast<QMessageBox*>(box.window())->text();
                    pressOk(box);
                });
                if (apply)
                    d.click("Apply");
                else
                    d.selectTab("About KWX");
                EXPECT_EQ(shownText, message) << entry.toStdString() << (apply ? " Apply" : " About KWX");
                EXPECT_EQ(d.currentTab(), "Station") << entry.toStdString();
                EXPECT_EQ(d.window()->focusWidget(), shown(d, 1016)) << entry.toStdString();
            }
        }
        // A full comparison, offset 0 included: none of the refused entries caused a write.
        EXPECT_EQ(stored(3), golden);
        // Ten characters typed, nine kept; the station field in the record has room for ten.
        retype(d, 1015, "1234567890");
        EXPECT_EQ(d.text(1015), "123456789");
        d.clear(1016);
        d.type(1016, "5000");
        d.clear(1015);
        d.type(1015, "4003");
        d.type(1017, "#41");
        d.type(1018, "#42");
        // Apply writes the record while the sheet is still open and leaves nothing pending, so the
        // button goes grey. OK then closes the sheet without changing the stored value further.
        d.click("Apply");
        EXPECT_FALSE(d.enabled("Apply"));
        expectRecord(stored(3), expected);
        d.click(1);
    });
    // The device class is in upper case here and in lower case in the later calls; both spellings
    // open the sheet.
    EXPECT_EQ(lineConfigDialog(5, nullptr, "TAPI/LINE"), 0);
    EXPECT_TRUE(gui.waitForModals());
    expectRecord(stored(3), expected);

    // 4. The provider takes the record at the next open: with the trace of channels 1-3 on, the
    // reopened line verifies it and reads its station and ringback time.
    auto reader = platform::debugout::Reader::open();
    ASSERT_TRUE(reader.ok());
    TraceCapture trace(std::move(*reader));
    HLINE line = 0;
    // This open only carries the switch request, which needs an open line. The switch stays in
    // force after the close, so the open inside openTraced is the one that writes the wanted
    // lines.
    ASSERT_EQ(lineOpen(app, 5, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                       nullptr),
              0);
    EXPECT_EQ(switchTrace(app, line, {1, 2, 3}), std::optional<LONG>(0));
    EXPECT_EQ(lineClose(line), 0);
    EXPECT_EQ(openTraced(trace, app, 5, line,
                         {"CLineDevice::Verify() OK", "CLineDevice::GetConfiguration() Station=[4003]",
                          "CLineDevice::GetConfiguration() Ringback=[5000]"}),
              std::vector<std::string>{});
    EXPECT_EQ(lineClose(line), 0);
    expectRecord(stored(3), expected);

    // 6. Reset Defaults then Cancel: the value unchanged byte for byte.
    const std::vector<uint8_t> before = stored(3);
    gui.onNextModal("Port 3 KWX Configuration", [](WindowDriver& d) {
        // Reset changes only the fields on the page, which is why Apply becomes available. Nothing
        // is stored until Apply or OK.
        d.click(1000);
        EXPECT_EQ(d.text(1015), "100");
        EXPECT_EQ(d.text(1016), "4000");
        EXPECT_TRUE(d.enabled("Apply"));
        d.click(2);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "tapi/line"), 0);
    EXPECT_TRUE(gui.waitForModals());
    EXPECT_EQ(stored(3), before);

    // 7. From another thread of this process: no window, and the reason on the debug output.
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    // Drops the lines of the earlier steps, so the message has to come from the call below.
    trace.clear();
    LONG other = 0;
    std::thread thread([&] { other = lineConfigDialog(5, nullptr, "tapi/line"); });
    // The GUI thread is blocked here until the call returns, so the library must refuse at once;
    // waiting for the GUI thread would hang. The join also makes reading other afterwards well
    // defined.
    thread.join();
    EXPECT_EQ(other, LINEERR_OPERATIONFAILED);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(trace.missing({"QLTSPUI: no window can be shown: not the GUI thread"}), std::vector<std::string>{});
}

TEST_F(TspUiE2e, TheBoardCallTonesAndKeyPagesOfALine)
{
    // 1. What the pages show of the line's default record.
    const QString bell = "Note: Time is input in milliseconds with a resolution of 10 ms.";
    gui.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        EXPECT_EQ(d.tabs(), (QStringList{"Station", "Board", "Call", "Tones", "Lucent", "About KWX"}));
        ASSERT_TRUE(d.selectTab("Board"));
        EXPECT_EQ(d.text(shown(d, 1002)), "2000");
        EXPECT_EQ(d.text(shown(d, 1005)), "100");
        EXPECT_EQ(d.text(shown(d, 1007)), "50");
        EXPECT_EQ(d.text(shown(d, 1062)), bell);
        gui.screenshot(d.window(), "board");
        ASSERT_TRUE(d.selectTab("Call"));
        EXPECT_EQ((QStringList{d.text(shown(d, 1044)), d.text(shown(d, 1045)), d.text(shown(d, 1046)),
                               d.text(shown(d, 1047))}),
                  (QStringList{"4", "0", "50", "0"}));
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(shown(d, 1055))->isChecked());
        EXPECT_EQ(d.text(shown(d, 1056)), bell);
        gui.screenshot(d.window(), "call");
        ASSERT_TRUE(d.selectTab("Board"));
        // Typing an empty string is enough to replace the page's general note in 1062 with the one
        // for this field.
        d.type(shown(d, 1002), "");
        EXPECT_EQ(d.text(shown(d, 1062)), "The time in ms which elapses when a comma appears in the dial string.");
        ASSERT_TRUE(d.selectTab("Tones"));
        EXPECT_EQ(itemsOf(d, 1002), (QStringList{"Beep", "Disconnect 1", "Disconnect 2"}));
        EXPECT_EQ(itemsOf(d, 1001), (QStringList{"CNG Tone", "CED Tone"}));
        // With no tone picked, the value fields stay hidden, and shown gives null for hidden
        // controls.
        for (int id : {1061, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015})
            EXPECT_EQ(shown(d, id), nullptr) << id;
        gui.screenshot(d.window(), "tones");
        pick(d, 1002, "Beep");
        EXPECT_EQ((QStringList{d.text(shown(d, 1016)), d.text(shown(d, 1017)), d.text(shown(d, 1020)),
                               d.text(shown(d, 1021))}),
                  (QStringList{"Frequency 1", "Frequency 2", "Amplitude 1", "Amplitude 2"}));
        EXPECT_EQ((QStringList{d.text(shown(d, 1061)), d.text(shown(d, 1008)), d.text(shown(d, 1011)),
                               d.text(shown(d, 1012))}),
                  (QStringList{"500", "0", "-10", "0"}));
        for (int id : {1009, 1010, 1013, 1014, 1015})
            EXPECT_EQ(shown(d, id), nullptr) << id;
        gui.screenshot(d.window(), "tones-beep");
        ASSERT_TRUE(d.selectTab("Lucent"));
        // Keyed by button id, with the caption and number expected. Buttons not listed must have
        // both empty.
        const std::map<int, std::pair<QString, QString>> keys{
            {1165, {"Call App", "100"}}, {1167, {"Call App", "100"}}, {1179, {"MWI/On", ""}}, {1180, {"MWI/Off", ""}}};
        // Button ids in key order, which is not numeric order: key 2 is 1166 and key 3 is 1168.
        // The number edits do run in order, from 1061 for key 0 to 1070 for key 9.
        const int buttons[] = {1165, 1167, 1166, 1168, 1170, 1176, 1178, 1177, 1179, 1180};
        for (int key = 0; key < 10; ++key) {
            const int edit = 1061 + key;
            const auto it = keys.find(buttons[key]);
            EXPECT_EQ(d.text(shown(d, buttons[key])), it == keys.end() ? "" : it->second.first) << key;
            EXPECT_EQ(d.text(shown(d, edit)), it == keys.end() ? "" : it->second.second) << key;
            // In the default record only the "Call App" keys accept a number; the MWI keys and the
            // empty ones have their edit disabled.
            EXPECT_EQ(shown(d, edit)->isEnabled(), it != keys.end() && it->second.first == "Call App") << key;
        }
        gui.screenshot(d.window(), "lucent");

        // 2. Edits on every page, ended with Enter in a key's edit.
        ASSERT_TRUE(d.selectTab("Board"));
        retype(d, 1002, "3000");
        ASSERT_TRUE(d.selectTab("Call"));
        retype(d, 1044, "5");
        retype(d, 1046, "60");
        d.click(shown(d, 1055));
        ASSERT_TRUE(d.selectTab("Tones"));
        pick(d, 1001, "CNG Tone");
        // Adds the picked tone to the line's tones, so it appears as the third tone of the stored
        // record.
        d.click(shown(d, 1003));
        ASSERT_TRUE(d.selectTab("Lucent"));
        retype(d, 1061, "4003");
        retype(d, 1062, "4003");
        // Each click moves the key to its next function: from empty, one click gives "Call App",
        // two "Bridged App" and three "MWI/On".
        d.click(shown(d, 1166));
        d.click(shown(d, 1166));
        EXPECT_EQ(d.text(shown(d, 1166)), "Bridged App");
        d.type(shown(d, 1063), "4010");
        // Enter acts as OK here: the sheet closes and the edits of all four pages are stored
        // together.
        d.key(shown(d, 1063), Qt::Key_Return);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "tapi/line"), 0);
    EXPECT_TRUE(gui.waitForModals());
    std::vector<uint8_t> header = golden;
    // Times are stored in units of 10 ms, so 3000 becomes 300 and 60 becomes 6. The 5 typed in
    // 1044 is stored as it is, and the cleared check box makes the word at 56 zero.
    putWord(header, 20, 300);
    putWord(header, 40, 5);
    putWord(header, 48, 6);
    putWord(header, 56, 0);
    // Key 2 comes last although its number is lower than 8 and 9, because new entries are
    // appended.
    std::vector<ButtonEntry> keys{{0, 30, u"4003"}, {1, 30, u"4003"}, {8, 8, u""}, {9, 9, u""}, {2, 28, u"4010"}};
    const std::vector<uint8_t> row2 = packed(header, {kDisconnect1, kDisconnect2, kCng}, keys);
    // 196 + 3 * 40 + 5 * 32 = 476.
    ASSERT_EQ(row2.size(), 476u);
    expectRecord(stored(3), row2);

    // 3. The provider takes it: with channel 3's trace on, the reopened line verifies the record
    // and sends its call section; a ring is a call to the appearance's number.
    auto reader = platform::debugout::Reader::open();
    ASSERT_TRUE(reader.ok());
    TraceCapture trace(std::move(*reader));
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 5, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                       nullptr),
              0);
    EXPECT_EQ(switchTrace(app, line, {3}), std::optional<LONG>(0));
    EXPECT_EQ(lineClose(line), 0);
    // An assertion rather than an expectation, because the ring below needs the line that
    // openTraced leaves open.
    ASSERT_EQ(openTraced(trace, app, 5, line,
                         {"V03T05 Quillan 2000 TSP: ENG CLineDevice::Verify() OK",
                             "V03T05 Quillan 2000 TSP: ENG CLineDevice::SendConfiguration()  :  "
                             "uNumRingsForIncoming = 0, uNumRingsForAnswer = 5"}),
              std::vector<std::string>{});
    ASSERT_EQ(harness.qlpcsim({"ring", "0", "3", "--from", "5551234"}), 0);
    ASSERT_TRUE(until(app, [] { return !seen(LINE_CALLSTATE, LINECALLSTATE_OFFERING).empty(); }));
    // LINE_CALLSTATE carries the state in its first parameter and the call handle in the device
    // argument.
    const HCALL call = static_cast<HCALL>(seen(LINE_CALLSTATE, LINECALLSTATE_OFFERING).front().device);
    // The number may be filled in after the call is offered, so it is polled. 4003 comes from the
    // keys' numbers; the station in this record is still 100.
    EXPECT_TRUE(until(app, [&] { return calledOf(call) == "4003"; })) << calledOf(call);
    ASSERT_EQ(harness.qlpcsim({"far", "0", "3", "hangup"}), 0);
    // TAPI does not let a call's only owner deallocate it before it is idle, so the hang-up has to
    // be seen first.
    EXPECT_TRUE(until(app, [] { return !seen(LINE_CALLSTATE, LINECALLSTATE_IDLE).empty(); }));
    (void)lineDeallocateCall(call);
    EXPECT_EQ(lineClose(line), 0);
    expectRecord(stored(3), row2);

    // 4. A time that is no multiple of 10, and one out of range, keep the Call page.
    gui.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        ASSERT_TRUE(d.selectTab("Call"));
        retype(d, 1046, "55");
        gui.onNextModal("KWX Configuration", [&](WindowDriver& box) {
            EXPECT_EQ(qobject_cast<QMessageBox*>(box.window())->text(), "Please enter a multiple of 10");
            gui.screenshot(box.window(), "multiple");
            pressOk(box);
        });
        // The result is not checked because the move is meant to be refused; the page and focus
        // checks below show that it was.
        d.selectTab("Tones");
        EXPECT_EQ(d.currentTab(), "Call");
        // The window's focus (a closed box leaves the offscreen window inactive).
        EXPECT_EQ(d.window()->focusWidget(), shown(d, 1046));
        // The limit is ten times that of a plain 32-bit word, because the value is stored divided
        // by 10. 42949672950 gives 4294967295, the largest word; the value typed here would give
        // 4294967296, one too many.
        retype(d, 1046, "42949672960");
        gui.onNextModal("KWX Configuration", [&](WindowDriver& box) {
            EXPECT_EQ(qobject_cast<QMessageBox*>(box.window())->text(),
                      "Please enter an integer between 0 and 42949672950.");
            gui.screenshot(box.window(), "range");
            pressOk(box);
        });
        d.selectTab("Tones");
        EXPECT_EQ(d.currentTab(), "Call");
        d.click(2);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "tapi/line"), 0);
    EXPECT_TRUE(gui.waitForModals());
    expectRecord(stored(3), row2);

    // 5. Across pages: each reset keeps the other page's edits.
    std::vector<uint8_t> applied;
    gui.onNextModal("Port 3 KWX Configuration", [&](WindowDriver& d) {
        ASSERT_TRUE(d.selectTab("Tones"));
        pick(d, 1001, "CED Tone");
        d.click(shown(d, 1003));
        ASSERT_TRUE(d.selectTab("Lucent"));
        // Resets the keys only. The tone added on the other page is still pending, and the Apply
        // below stores it.
        d.click(shown(d, 1000));
        EXPECT_EQ(d.text(shown(d, 1061)), "100");
        EXPECT_EQ(d.text(shown(d, 1166)), "");
        d.click("Apply");
        expectRecord(stored(3), packed(header, {kDisconnect1, kDisconnect2, kCng, kCed}, kLucentKeys));
        d.click(shown(d, 1168)); // key 3: "Call App"
        ASSERT_TRUE(d.selectTab("Tones"));
        // The reverse case: the tones return to their defaults while the click on key 3 is kept.
        d.click(shown(d, 1000));
        EXPECT_EQ(itemsOf(d, 1002), (QStringList{"Beep", "Disconnect 1", "Disconnect 2"}));
        ASSERT_TRUE(d.selectTab("Lucent"));
        for (int i = 0; i < 3; ++i)
            d.click(shown(d, 1170)); // key 4 to "MWI/On"
        EXPECT_EQ(d.text(shown(d, 1170)), "MWI/On");
        d.click("Apply");
        std::vector<ButtonEntry> defaults = kLucentKeys;
        // Appended in the order the keys were clicked, with empty texts since no number was typed.
        // The record is then 196 + 80 + 6 * 32 = 468 bytes.
        defaults.push_back({3, 30, u""});
        defaults.push_back({4, 8, u""});
        applied = packed(header, {kDisconnect1, kDisconnect2}, defaults);
        expectRecord(stored(3), applied);
        ASSERT_TRUE(d.selectTab("Board"));
        // This reset is dropped by Cancel, so the stored record keeps 300 at offset 20 although
        // the page showed 2000.
        d.click(shown(d, 1000));
        EXPECT_EQ((QStringList{d.text(shown(d, 1002)), d.text(shown(d, 1005)), d.text(shown(d, 1007))}),
                  (QStringList{"2000", "100", "50"}));
        EXPECT_TRUE(d.enabled("Apply"));
        d.click(2);
    });
    EXPECT_EQ(lineConfigDialog(5, nullptr, "tapi/line"), 0);
    EXPECT_TRUE(gui.waitForModals());
    expectRecord(stored(3), applied);
}

TEST_F(TspUiE2e, CopyPortsThroughTheProviderConfiguration)
{
    // Writes stations 4001 to 4003 straight to the registry, so that each target port has a value
    // of its own which the copy must preserve.
    for (uint32_t port = 1; port <= 3; ++port) {
        std::vector<uint8_t> own = stored(port);
        ASSERT_EQ(own.size(), 404u);
        const std::u16string station = u"400" + std::u16string(1, static_cast<char16_t>(u'0' + port));
        putText(own, 64, 10, station);
        auto key = Key::create(Hive::LocalMachine, lineKey(port));
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->setBinary("DeviceConfiguration", own).ok());
    }
    const std::vector<uint8_t> source = stored(0);
    gui.onNextModal("Provider Configuration", [&](WindowDriver& d) {
        // The rows are port numbers. The expected records below are built from port 0's, so that
        // is the port being copied.
        d.selectRows(1275, {1, 2, 3});
        // The handlers are lined up in the order the dialogs appear and registered before the
        // click on 1277 that starts the copying. In port 1's dialog only the second number is
        // changed, to 4011.
        gui.onNextModal("Station Number", [](WindowDriver& s) {
            EXPECT_EQ(s.text(1279), "Enter the correct information for KWX port 1");
            EXPECT_EQ(s.text(1280), "4001");
            EXPECT_EQ(s.rows(1287), (std::vector<QStringList>{{"4001"}, {"4001"}}));
            s.editItem(1287, 1, "4011");
            s.click(1);
        });
        // One click on 1289 covers ports 2 and 3: no third station dialog is expected, and both
        // keep their own numbers.
        gui.onNextModal("Station Number", [](WindowDriver& s) { s.click(1289); });
        gui.onNextModal("Copy Complete", pressOk);
        d.click(1277);
    });
    EXPECT_EQ(lineConfigProvider(nullptr, 2), 0);
    EXPECT_TRUE(gui.waitForModals());
    // The low two bytes of the buttons' offset. With two tones it is 196 + 80 = 276, stored as 14
    // 01, and 0x14 | 0x01 << 8 gives 276 again.
    const size_t buttons = source[192] | source[193] << 8;
    for (uint32_t port = 1; port <= 3; ++port) {
        const std::u16string station = u"400" + std::u16string(1, static_cast<char16_t>(u'0' + port));
        std::vector<uint8_t> want = source;
        // The copy is the source record except for the port's own station, which also goes into
        // the first two button entries. Entries are 32 bytes apart with their text 12 bytes in.
        // Port 1's second entry is the one edited in the dialog.
        putText(want, 64, 10, station);
        putText(want, buttons + 12, 10, station);
        putText(want, buttons + 32 + 12, 10, port == 1 ? u"4011" : station);
        expectRecord(stored(port), want);
    }
    // Opened again, the lines take their records: with the trace of channels 1-3 on, each
    // verifies its own and reads its station.
    auto reader = platform::debugout::Reader::open();
    ASSERT_TRUE(reader.ok());
    TraceCapture trace(std::move(*reader));
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 3, &line, TSPI_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                       nullptr),
              0);
    // A request through one line sets the switches of all three channels, so devices 4 and 5 need
    // no request of their own.
    EXPECT_EQ(switchTrace(app, line, {1, 2, 3}), std::optional<LONG>(0));
    EXPECT_EQ(lineClose(line), 0);
    for (DWORD device = 3; device <= 5; ++device) {
        // The prefix holds the channel and the device id: device 3 gives "V01T03". The fixed "0"
        // works for single digits only.
        const std::string prefix = "V0" + std::to_string(device - 2) + "T0" + std::to_string(device) +
                                   " Quillan 2000 TSP: ENG CLineDevice::";
        EXPECT_EQ(openTraced(trace, app, device, line,
                             {prefix + "Verify() OK",
                              prefix + "GetConfiguration() Station=[400" + std::to_string(device - 2) + "]"}),
                  std::vector<std::string>{})
            << device;
        EXPECT_EQ(lineClose(line), 0);
    }

    // 9. A double-click opens that port's sheet; Cancel leaves it; Exit answers 0.
    const std::vector<uint8_t> port2 = stored(2);
    gui.onNextModal("Provider Configuration", [&](WindowDriver& d) {
        // Registered before the double-click, since the port's sheet opens from inside the
        // provider dialog and must close before Exit can be clicked.
        gui.onNextModal("Port 2 KWX Configuration", [](WindowDriver& s) {
            EXPECT_EQ(s.text(1015), "4002");
            s.click(2);
        });
        d.doubleClickRow(1276, 2);
        d.click(1278);
    });
    EXPECT_EQ(lineConfigProvider(nullptr, 2), 0);
    EXPECT_TRUE(gui.waitForModals());
    EXPECT_EQ(stored(2), port2);
}

// The dialog runs in another process, so no handler of this one can reach it. The child takes its
// actions from the script file and writes down what it showed, and the test checks that record
// afterwards.
TEST_F(TspUiE2e, TapicfgsLineDialogAsAScriptedChild)
{
    const std::string record = harness.roots().base() + "/ui-record.txt";
    const std::string script = harness.roots().base() + "/ui-script.txt";
    {
        // The inner scope closes the file, so its text is on disk before the child starts.
        std::ofstream out(script);
        out << "Cancel\n";
    }
    support::SpawnOptions options;
    // Set explicitly so that the child needs no display either.
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["QLPC_UI_RECORD"] = record;
    options.environment["QLPC_UI_SCRIPT"] = script;
    const std::vector<uint8_t> before = stored(3);
    const auto run = server.tapicfg({"line-config", "5"}, options);
    EXPECT_EQ(run.code, 0) << run.output;
    std::ifstream in(record);
    std::string line;
    // Only the first line is checked: the kind of window, its title and its page names, separated
    // by tabs, with the names joined by bars.
    std::getline(in, line);
    EXPECT_EQ(line, "dialog\tPort 3 KWX Configuration\tStation|Board|Call|Tones|Lucent|About KWX");
    EXPECT_EQ(stored(3), before);
}

} // namespace
} // namespace tests::e2e
