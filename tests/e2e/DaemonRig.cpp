/*
 * Plays a scenario run against the whole system: the driver service, the voice software and a TAPI
 * server with real client calls. Starting builds these layers from the bottom up in one State
 * object, and stopping takes them down from the client side. TAPI messages reach the callback
 * during a dispatch and are appended to the running rig's event list, while a separate thread
 * collects debug traces. Requests name the run's own line numbers, which the rig maps to open line
 * handles; call handles pass through unchanged. The event list, shared through a global pointer,
 * is guarded by one lock and the traces by another.
 */
#include "tests/e2e/DaemonRig.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>

#include "platform/debugout/Reader.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "sim/control/qlpcsim/Run.h"
#include "tests/e2e/DaemonHarness.h"
#include "tests/support/boot/KwxSystem.h"
#include "tests/support/tapi/TapiServer.h"
#include "tests/support/tsp/scenario/ConfigButtons.h"
#include "tests/support/tsp/scenario/InProcessRig.h"
#include "tests/support/tsp/scenario/PbxTsdi.h"

using namespace platform::tapi;

namespace tests::e2e {

namespace {

namespace fs = std::filesystem;
using support::scenario::kCompletion;
using support::scenario::TapiEvent;

constexpr DWORD kLineBase = 2; // after the test provider's two lines
constexpr uint32_t kProviderID = 2; // the provider's place in tapisrv's list
constexpr size_t kInfoBytes = 8192;
// Also bounds how long the trace thread can take to notice that it should end, since it checks its
// flag between reads.
constexpr uint32_t kTraceWaitMs = 50;
// The provider's debug configuration request: its command, then 96 channel words and the system
// word, every switch on.
constexpr DWORD kDebugConfigEx = 0x00080101;
constexpr size_t kDebugRecordSize = 396;
constexpr uint32_t kDebugReplyMs = 5000;
constexpr uint32_t kDebugPollMs = 10;

std::string hexText(uint64_t value)
{
    // The longest result is 0x with 16 digits and the terminator, 19 bytes, so nothing is cut off.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Reads a variable-length string of a TAPI record. The offset field sits four bytes after the size
// field, as in the pairs dwCallerIDSize and dwCallerIDOffset. An empty or out-of-range string
// gives an empty result.
std::string textOf(const std::vector<uint8_t>& record, size_t sizeField)
{
    const uint32_t size = fieldAt(record, sizeField);
    const uint32_t offset = fieldAt(record, sizeField + 4);
    // The sum is made in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
    // 0x100000010 and is rejected, where 32 bits would give 0x10 and pass.
    if (size == 0 || uint64_t{offset} + size > record.size())
        return {};
    // The size may count a terminator or padding; strnlen ends the text at the first zero byte, or
    // at the size when there is none.
    return std::string(reinterpret_cast<const char*>(record.data() + offset),
                       strnlen(reinterpret_cast<const char*>(record.data() + offset), size));
}

// The client's messages carry no context of ours: the one running rig takes them.
std::mutex g_lock;
// Points into the running rig's State, or is null while no rig listens. It is read and changed
// under g_lock.
std::vector<TapiEvent>* g_events = nullptr;

// Turns one TAPI message into an event. It takes g_lock itself, and a std::mutex is not recursive,
// so the rig dispatches messages without holding that lock.
void callback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_lock);
    if (!g_events)
        return;
    TapiEvent e;
    // The instance is the value given to lineOpen, which is the run's line number and not the
    // device number or the handle.
    e.line = static_cast<uint32_t>(instance);
    if (message == LINE_REPLY) {
        e.message = kCompletion;
        e.p1 = p1;
        // The result of a request is a signed 32-bit value. Cutting to 32 bits drops any sign
        // extension, so 0xFFFFFFFF80000048 is stored as 0x80000048.
        e.p2 = static_cast<uint32_t>(p2);
    } else {
        e.message = message;
        // For these messages the device argument is a call handle. For others, such as
        // LINE_LINEDEVSTATE, it is a line handle, so the event's call stays 0.
        const bool callMessage = message == LINE_CALLSTATE || message == LINE_CALLINFO
                                 || message == LINE_CALLDEVSPECIFIC || message == LINE_MONITORDIGITS
                                 || message == LINE_MONITORMEDIA || message == LINE_GENERATE
                                 || message == LINE_GATHERDIGITS || message == LINE_MONITORTONE;
        e.call = callMessage ? device : 0;
        e.p1 = p1;
        e.p2 = p2;
        e.p3 = p3;
    }
    g_events->push_back(e);
}

// Builds the simulator's configuration. The pbx section appears just when the run has setup lines,
// which are copied in order, one per line.
std::string simulatorFile(const support::scenario::Run& run)
{
    std::string text = "voice boards=6\nboard slot=0 serial=QL000100 kind=kwx\n";
    if (!run.setup.empty()) {
        text += "[pbx]\n";
        for (const std::string& line : run.setup)
            text += line + "\n";
    }
    return text;
}

} // namespace

// Everything that lives for one run. The harness is declared first and so destroyed last, because
// the system and the server are built on its roots. The trace thread must be joined before this
// object goes, since it uses the object by reference and destroying a joinable std::thread ends
// the process.
struct DaemonRig::State {
    std::unique_ptr<DaemonHarness> harness;
    std::unique_ptr<support::KwxSystem> system;
    std::unique_ptr<support::TapiServer> server;
    HLINEAPP app = 0;
    // Open handles by the run's line number, without kLineBase added.
    std::map<uint32_t, HLINE> lines;
    std::vector<TapiEvent> events; // guarded by g_lock

    std::mutex traceLock;
    std::vector<std::string> traces;
    std::atomic<bool> tracing{false};
    std::thread traceThread;
};

DaemonRig::DaemonRig() = default;
DaemonRig::~DaemonRig()
{
    stop();
}

// Failures before m_state is set clean up through the local object. Later ones leave the
// half-built state in m_state, so that the destructor or the next start takes it down through
// stop.
bool DaemonRig::start(const support::scenario::Run& run, const std::string& scenarioFolder, std::string& error)
{
    stop();
    const support::scenario::FamilyInfo* family = support::scenario::findFamily(run.family);
    if (!family) {
        error = "unknown family " + run.family;
        return false;
    }
    // A negative variant means that none was chosen, which suits each family; zero and above are
    // accepted for RLM8000 alone.
    if (run.variant >= 0 && run.family != "RLM8000") {
        error = "the family " + run.family + " has no switch variant";
        return false;
    }
    auto state = std::make_unique<State>();
    state->harness = std::make_unique<DaemonHarness>(simulatorFile(run));
    state->system = std::make_unique<support::KwxSystem>(state->harness->roots());
    // With none, no file is copied. With shipped, the source is the family's own file; a relative
    // name is looked up below the scenario folder. In both cases the copy lands at the path that
    // rulesPathFor gives below the install root.
    if (run.rules != "none") {
        const std::string target = support::scenario::rulesPathFor(run.family, run.model, run.variant);
        const fs::path source = run.rules == "shipped"
                                    ? fs::path(support::scenario::shippedRulesFor(scenarioFolder, run.family, run.model, run.variant))
                                    : fs::path(scenarioFolder) / run.rules;
        if (target.empty() || source.empty()) {
            error = "the family " + run.family + (target.empty() ? " reads no rule file" : " ships no rule file");
            return false;
        }
        const fs::path to = fs::path(state->harness->roots().installRoot()) / target;
        std::error_code ec;
        // The error code is not tested here: if the folder could not be made, the copy below fails
        // and reports its own error.
        fs::create_directories(to.parent_path(), ec);
        if (!fs::copy_file(source, to, fs::copy_options::overwrite_existing, ec)) {
            error = "cannot copy the rule file " + run.rules + ": " + ec.message();
            return false;
        }
    }
    // The state moves into the member before anything is started, so stop can undo each step that
    // follows. The object itself stays where it is on the heap, which keeps the reference s and
    // the thread's use of it valid.
    m_state = std::move(state);
    State& s = *m_state;
    if (!s.harness->start()) {
        error = "qlpc did not start";
        return false;
    }
    if (!s.system->installImages(family->pbxText)) {
        error = "the images were not written";
        return false;
    }
    const auto configured = s.system->configure(family->pbxText, support::KwxSystem::kBusSpeed,
                                                support::scenario::rolmModelOf(run.variant));
    if (configured.code != 0) {
        error = "configure: " + configured.output;
        return false;
    }
    const auto voice = s.system->installVoice();
    if (voice.code != 0) {
        error = "the voice software: " + voice.output;
        return false;
    }
    // The traces of every process of the system, from the start of tapisrv on.
    auto reader = platform::debugout::Reader::open();
    // Traces are optional at this point: without a reader the run goes on and the trace list stays
    // empty.
    if (reader.ok()) {
        s.tracing = true;
        s.traceThread = std::thread([&s, r = std::make_shared<platform::debugout::Reader>(std::move(*reader))] {
            while (s.tracing.load()) {
                platform::debugout::Message message;
                // A timeout is an ordinary result here and leads back to the flag test, as does
                // any other failed read.
                if (!r->read(message, kTraceWaitMs).ok())
                    continue;
                std::lock_guard guard(s.traceLock);
                s.traces.push_back(message.text);
            }
        });
    }
    // The lines' records with the run's buttons, where the provider (tapisrv's provider 2) reads them.
    if (!support::scenario::writeConfigButtons(run, kProviderID, error))
        return false;
    // DSP kind 2: the outside signal-detection process's name, which hsk looks for when it starts.
    if (run.dsp == 2) {
        const fs::path links = fs::path(s.harness->roots().runDir()) / "dosdevices";
        std::error_code ec;
        fs::create_directories(links, ec);
        // Creating a symbolic link does not need its target to exist, so the device name can be
        // stored as plain text. A link that is already there is reported as an error.
        fs::create_symlink("\\Device\\Scbus1", links / "SCBUS1", ec);
        if (ec) {
            error = "SCBUS1 could not be defined: " + ec.message();
            return false;
        }
    }
    s.server = std::make_unique<support::TapiServer>(s.harness->roots());
    s.server->addProviderToList(1, "TESTTSP.TSP");
    // The provider's test variant (the generic set), or the product with the families' classes.
    s.server->addProviderToList(kProviderID, run.provider == "product" ? "QLTSP32.TSP" : "QLTSP32Generic.TSP");
    if (!s.server->start()) {
        error = "tapisrv did not start";
        return false;
    }
    {
        // The event list is connected before lineInitialize, so that messages from the first
        // dispatch on are kept.
        std::lock_guard guard(g_lock);
        g_events = &s.events;
    }
    DWORD count = 0;
    if (const LONG result = lineInitialize(&s.app, nullptr, callback, "Scenario", &count)) {
        error = "lineInitialize: " + hexText(static_cast<uint32_t>(result));
        return false;
    }
    for (uint32_t line : run.lines) {
        DWORD version = 0;
        LINEEXTENSIONID extension{};
        if (kLineBase + line >= count
            || lineNegotiateAPIVersion(s.app, kLineBase + line, 0x10000, 0x20000, &version, &extension) != 0) {
            error = "no line " + std::to_string(line) + " (tapisrv has " + std::to_string(count) + " devices)";
            return false;
        }
        HLINE handle = 0;
        // Owner privilege lets the rig control the calls that arrive on the line, and the line
        // number passed as instance comes back in each event.
        if (const LONG result = lineOpen(s.app, kLineBase + line, &handle, TSPI_VERSION, 0, line,
                                         LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr)) {
            error = "lineOpen of line " + std::to_string(line) + ": " + hexText(static_cast<uint32_t>(result));
            return false;
        }
        s.lines[line] = handle;
    }
    // A run that reads the traces here has the provider's trace switches turned on first (its
    // debug configuration request, as the trace monitor sends it); other runs keep them off.
    const bool readsTraces = std::any_of(run.steps.begin(), run.steps.end(), [](const support::scenario::Step& step) {
        return step.level != support::scenario::Level::A && step.words.size() >= 2 && step.words[0] == "expect"
               && (step.words[1] == "trace" || (step.words[1] == "none" && step.words.size() >= 3
                                                && step.words[2] == "trace"));
    });
    if (readsTraces && !s.lines.empty()) {
        // The 0xFF fill sets every switch bit, and the command then overwrites the first four
        // bytes.
        std::vector<uint8_t> record(kDebugRecordSize, 0xFF);
        const uint32_t command = kDebugConfigEx;
        std::memcpy(record.data(), &command, sizeof command);
        // A positive value is the id of a request still under way; zero or below skips the wait
        // loop and ends in the error.
        const LONG id = lineDevSpecific(s.lines.begin()->second, 0, 0, record.data(), static_cast<DWORD>(record.size()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDebugReplyMs);
        bool replied = false;
        while (id > 0 && !replied && std::chrono::steady_clock::now() < deadline) {
            // Pumping delivers the reply into the events, so it has to come before the lock is
            // taken. The guard is released at the end of each round.
            pump(kDebugPollMs);
            std::lock_guard guard(g_lock);
            for (const TapiEvent& e : s.events)
                replied = replied || (e.message == kCompletion && e.p1 == static_cast<uint64_t>(id) && e.p2 == 0);
        }
        if (!replied) {
            // The number is what lineDevSpecific returned: an error code if the request was
            // refused, or the request id if no successful reply came.
            error = "the provider's trace switches could not be turned on: " + hexText(static_cast<uint32_t>(id));
            return false;
        }
        std::lock_guard guard(g_lock);
        s.events.clear(); // the run's own events start here
    }
    return true;
}

// Takes the run down, client first and driver service last. It copes with a state that start left
// half built, and a second call does nothing.
void DaemonRig::stop()
{
    if (!m_state)
        return;
    State& s = *m_state;
    for (const auto& [line, handle] : s.lines)
        (void)lineClose(handle);
    s.lines.clear();
    if (s.app)
        (void)lineShutdown(s.app);
    s.app = 0;
    {
        // Under the lock a callback either finishes its append first or finds null afterwards, so
        // none can write to the list once the state is freed.
        std::lock_guard guard(g_lock);
        g_events = nullptr;
    }
    if (s.server)
        (void)s.server->stop();
    s.server.reset();
    s.tracing = false;
    // The thread ends after its current read, which waits at most about 50 ms when no trace
    // arrives. It is not joinable if the reader could not be opened.
    if (s.traceThread.joinable())
        s.traceThread.join();
    s.system.reset();
    if (s.harness)
        (void)s.harness->stop();
    s.harness.reset();
    m_state.reset();
}

// Runs one simulator command in this process. Both texts are replaced whatever the exit code is,
// and zero means success to the callers here.
int DaemonRig::pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors)
{
    sim::control::tool::ToolOutput out;
    const int code = sim::control::tool::connectAndRun(arguments, out);
    output = out.output();
    errors = out.errors();
    return code;
}

// Lets up to the given time pass while delivering TAPI messages. Without a client it just sleeps,
// so that loops which wait by pumping still advance.
void DaemonRig::pump(uint32_t ms)
{
    if (!m_state || !m_state->app) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    (void)tapiDispatchCallbacks(m_state->app);
    // The first dispatch empties what is already queued; the poll then returns early if something
    // new arrives, and the second dispatch delivers it. A poll that times out or is interrupted
    // does no harm, as its result is not needed.
    pollfd fd{tapiCallbackFd(m_state->app), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(ms));
    (void)tapiDispatchCallbacks(m_state->app);
}

std::vector<TapiEvent> DaemonRig::tapiEvents()
{
    // Dispatching comes before the lock, which the callback needs for itself.
    if (m_state && m_state->app)
        (void)tapiDispatchCallbacks(m_state->app);
    std::lock_guard guard(g_lock);
    // This is a copy of the whole list since the start of the run. Nothing is removed, so events
    // seen in an earlier call are returned again.
    return m_state ? m_state->events : std::vector<TapiEvent>{};
}

std::vector<std::string> DaemonRig::traces()
{
    if (!m_state)
        return {};
    std::lock_guard guard(m_state->traceLock);
    return m_state->traces;
}

std::optional<std::map<std::string, std::string>> DaemonRig::callInfo(uint64_t call)
{
    std::vector<uint8_t> info(kInfoBytes, 0);
    // The first field is dwTotalSize, which TAPI requires the caller to fill in; it tells how much
    // room there is for the strings behind the fixed part.
    setFieldAt(info, 0, static_cast<uint32_t>(info.size()));
    if (lineGetCallInfo(static_cast<HCALL>(call), reinterpret_cast<LPLINECALLINFO>(info.data())) != 0)
        return std::nullopt;
    std::map<std::string, std::string> out;
    out["caller"] = textOf(info, offsetof(LINECALLINFO, dwCallerIDSize));
    out["name"] = textOf(info, offsetof(LINECALLINFO, dwCallerIDNameSize));
    out["called"] = textOf(info, offsetof(LINECALLINFO, dwCalledIDSize));
    out["redirecting"] = textOf(info, offsetof(LINECALLINFO, dwRedirectingIDSize));
    out["display"] = textOf(info, offsetof(LINECALLINFO, dwDisplaySize));
    out["reason"] = hexText(fieldAt(info, offsetof(LINECALLINFO, dwReason)));
    out["origin"] = hexText(fieldAt(info, offsetof(LINECALLINFO, dwOrigin)));
    out["address"] = std::to_string(fieldAt(info, offsetof(LINECALLINFO, dwAddressID)));
    return out;
}

std::optional<std::map<std::string, std::string>> DaemonRig::lineStatus(uint32_t line)
{
    // The test also protects the subscript below, which would otherwise insert a zero handle for
    // an unknown line.
    if (!m_state || !m_state->lines.count(line))
        return std::nullopt;
    std::vector<uint8_t> status(1024, 0);
    setFieldAt(status, 0, static_cast<uint32_t>(status.size()));
    if (lineGetLineDevStatus(m_state->lines[line], reinterpret_cast<LPLINEDEVSTATUS>(status.data())) != 0)
        return std::nullopt;
    return std::map<std::string, std::string>{
        {"flags", hexText(fieldAt(status, offsetof(LINEDEVSTATUS, dwDevStatusFlags)))}};
}

// Sends one TAPI request by name. Wrong arguments, an unknown call or an unsupported function give
// no answer and a text in error. A refusal by TAPI itself is an answer, with the code in its
// result.
std::optional<support::scenario::TapiAnswer> DaemonRig::request(const std::string& function,
                                                                const std::vector<std::string>& arguments,
                                                                const std::vector<uint64_t>& calls, uint32_t,
                                                                std::string& error)
{
    using support::scenario::parseNumber;
    if (!m_state || !m_state->app) {
        error = "the rig is not running";
        return std::nullopt;
    }
    support::scenario::TapiAnswer answer;
    answer.asynchronous = true;
    // The handles come already resolved, in the order the request names its calls, while the
    // arguments still hold the words as written. For "lineDial CALL NUMBER" the number is
    // therefore arguments[1].
    const HCALL call = calls.empty() ? 0 : static_cast<HCALL>(calls[0]);
    if (function == "lineAnswer" || function == "lineDrop" || function == "lineHold" || function == "lineUnhold") {
        if (!call) {
            error = "the call is not known";
            return std::nullopt;
        }
        answer.result = function == "lineAnswer" ? lineAnswer(call, nullptr, 0)
                        : function == "lineDrop" ? lineDrop(call, nullptr, 0)
                        : function == "lineHold" ? lineHold(call)
                                                 : lineUnhold(call);
        return answer;
    }
    if (function == "lineDial" || function == "lineBlindTransfer") {
        if (!call || arguments.size() != 2) {
            error = function + " CALL NUMBER";
            return std::nullopt;
        }
        answer.result = function == "lineDial" ? lineDial(call, arguments[1].c_str(), 0)
                                               : lineBlindTransfer(call, arguments[1].c_str(), 0);
        return answer;
    }
    const HCALL second = calls.size() < 2 ? 0 : static_cast<HCALL>(calls[1]);
    // The calls an accepted request made (the client writes them only then).
    auto made = [&](std::initializer_list<HCALL> handles) {
        // The result must be set before this is called: a positive value is a request id, and for
        // zero or an error no call is recorded.
        if (answer.result <= 0)
            return;
        for (HCALL handle : handles)
            if (handle)
                answer.newCalls.push_back(handle);
    };
    if (function == "lineSetupTransfer" || function == "linePrepareAddToConference") {
        if (!call || arguments.size() != 1) {
            error = function + (function == "lineSetupTransfer" ? " CALL" : " CONF") + " of a known call";
            return std::nullopt;
        }
        HCALL consult = 0;
        answer.result = function == "lineSetupTransfer" ? lineSetupTransfer(call, &consult, nullptr)
                                                        : linePrepareAddToConference(call, &consult, nullptr);
        made({consult});
        return answer;
    }
    if (function == "lineCompleteTransfer") {
        const auto mode = support::scenario::transferModeOf(arguments);
        if (!call || !second || !mode) {
            error = "lineCompleteTransfer CALL CONSULT [transfer|conference] of known calls";
            return std::nullopt;
        }
        HCALL conference = 0;
        answer.result = lineCompleteTransfer(call, second, &conference, *mode);
        // A plain transfer joins the two calls and creates none, so a new call is expected for the
        // conference mode alone.
        if (*mode == LINETRANSFERMODE_CONFERENCE)
            made({conference});
        return answer;
    }
    if (function == "lineSetupConference") {
        const auto setup = support::scenario::conferenceSetupOf(arguments, call != 0);
        if (!setup || (setup->line && !m_state->lines.count(*setup->line))) {
            error = "lineSetupConference CALL|line N [PARTIES] of a known call or an open line";
            return std::nullopt;
        }
        HCALL conference = 0, consult = 0;
        // A conference starts either from an existing call or from a line without one. When a line
        // is given, the call is passed as 0 so that TAPI goes by the line handle.
        answer.result = lineSetupConference(setup->line ? 0 : call, setup->line ? m_state->lines[*setup->line] : 0,
                                            &conference, &consult, setup->parties, nullptr);
        // The order is kept in newCalls: the conference first, then the consultation call.
        made({conference, consult});
        return answer;
    }
    if (function == "lineAddToConference" || function == "lineSwapHold") {
        if (!call || !second || arguments.size() != 2) {
            error = function + (function == "lineSwapHold" ? " ACTIVE HELD" : " CONF CONSULT") + " of known calls";
            return std::nullopt;
        }
        answer.result = function == "lineAddToConference" ? lineAddToConference(call, second)
                                                          : lineSwapHold(call, second);
        return answer;
    }
    if (function == "lineRemoveFromConference") {
        error = "lineRemoveFromConference is not in the TAPI client (level A only)";
        return std::nullopt;
    }
    uint64_t line = 0;
    if (function == "lineMakeCall") {
        if (arguments.empty() || arguments.size() > 2 || !parseNumber(arguments[0], line) || !m_state->lines.count(line)) {
            error = "lineMakeCall LINE [NUMBER] on an open line";
            return std::nullopt;
        }
        HCALL madeCall = 0;
        // Without a number TAPI gets a null address, which makes the call without dialling; the
        // digits can follow with lineDial.
        answer.result = lineMakeCall(m_state->lines[line], &madeCall,
                                     arguments.size() == 2 ? arguments[1].c_str() : nullptr, 0, nullptr);
        if (madeCall)
            answer.newCalls.push_back(madeCall);
        return answer;
    }
    if (function == "lineDevSpecific") {
        // The accepted form is, for example, "0 mwi 201 on". The length of the extension is
        // checked before the record is built from it.
        if (arguments.size() != 4 || !parseNumber(arguments[0], line) || !m_state->lines.count(line)
            || arguments[1] != "mwi" || (arguments[3] != "on" && arguments[3] != "off")
            || arguments[2].size() > support::scenario::kMwiNarrowChars) {
            error = "lineDevSpecific LINE mwi EXTENSION on|off on an open line";
            return std::nullopt;
        }
        std::vector<uint8_t> record = support::scenario::mwiRecord(arguments[2], arguments[3] == "on");
        answer.result = lineDevSpecific(m_state->lines[line], 0, 0, record.data(), static_cast<DWORD>(record.size()));
        return answer;
    }
    if (function == "lineDeallocateCall") {
        if (!call) {
            error = "the call is not known";
            return std::nullopt;
        }
        // This one finishes before it returns, so the result is 0 or an error and no LINE_REPLY
        // follows.
        answer.asynchronous = false;
        answer.result = lineDeallocateCall(call);
        return answer;
    }
    error = "the rig does not carry " + function;
    return std::nullopt;
}

// Runs the simulator's set command with the station's words appended, so {"201"} becomes "set
// 201". On success text holds the command's output; on failure its error text goes to error.
bool DaemonRig::stationText(const std::vector<std::string>& station, std::string& text, std::string& error)
{
    std::vector<std::string> arguments{"set"};
    arguments.insert(arguments.end(), station.begin(), station.end());
    std::string errors;
    if (pbx(arguments, text, errors) != 0) {
        error = errors;
        return false;
    }
    return true;
}

} // namespace tests::e2e
