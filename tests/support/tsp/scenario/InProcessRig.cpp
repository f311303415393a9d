/*
 * Runs a scenario with the provider, a simulated PBX and a fake TSDI layer in one process, on a
 * test clock that moves only when the rig moves it. start() builds the parts and stop() takes them
 * down, the provider first. Starting, stopping and requests go through onWorker(), which runs them
 * on one worker thread and steps the clock until they return; pump() moves time in between. Both
 * rely on settle(), which waits until the threads have come to rest. Call handles are translated
 * through one map, filled by tapiEvents() and by requests that make calls.
 */
#include "tests/support/tsp/scenario/InProcessRig.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "platform/debugout/CapturedOutput.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Constants.h"
#include "platform/tapi/Records.h"
#include "sim/control/ControlClient.h"
#include "sim/control/ControlServer.h"
#include "sim/control/PhoneFrames.h"
#include "sim/control/Machine.h"
#include "sim/control/qlpcsim/Run.h"
#include "tests/support/TempRoots.h"
#include "tests/support/TestClockScope.h"
#include "tests/support/tsp/FakeTsdi.h"
#include "tests/support/tsp/ProviderHarness.h"
#include "tests/support/tsp/TapiRecorder.h"
#include "tests/support/tsp/scenario/ConfigButtons.h"
#include "tests/support/tsp/scenario/PbxTsdi.h"
#include "tsp/common/CDebugChannels.h"
#include "tsp/provider/config/DevConfig.h"
#include "tsp/provider/trace/Trace.h"
#include "tsp/tsdi/tsdi.h"
#include "tsp/vorka/Vorka.h"

namespace tests::support::scenario {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kPorts = 16;
constexpr size_t kDebugChannels = 96;
constexpr uint32_t kAllTraces = 0xFFFFFFFF;
constexpr size_t kInfoBytes = 8192;
constexpr uintptr_t kFirstTapiLine = 0x7A000;
// Handles for calls made by a request. The recorder numbers incoming calls from 0x5C000 in the
// same step, and both are keys of one map; the distance of 0x11000 leaves room for 4352 incoming
// calls.
constexpr uintptr_t kFirstOwnCall = 0x6D000;
constexpr uintptr_t kCallStep = 0x10;
// Settling: the provider's global thread waits on the clock once it started; the rig gives its
// threads this much real time to come to rest before it moves the clock on anyway.
constexpr size_t kGlobalThreads = 1;
constexpr uint32_t kSettleRealMs = 2000;
constexpr uint32_t kSettlePollMs = 1;
// In real time: how long an unread packet must lie there before it counts as rest, and below it
// the gap between the two looks that settle() takes.
constexpr uint32_t kPendingRestMs = 20;
constexpr uint32_t kRestSpanUs = 1500;

// Gives every debug channel the same value; 0 turns the output off again in stop().
void traceSwitches(uint32_t value)
{
    tsp::provider::DebugChannels().ModifyOutput(std::vector<uint32_t>(kDebugChannels, value), value);
    tsp::provider::DebugChannels().ModifyTSPOutput(value ? 1 : 0);
}

// Whether no thread of the process but the caller can run: each is blocked (in a wait, on a
// lock, on a descriptor), none runnable. A thread woken by another's notify or write is runnable
// at once, so this does not hold while one thread hands work to another.
bool othersBlocked()
{
    // The kernel's thread number, since that is what the entries of /proc/self/task are named by.
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    // Without the list nothing can be shown, so the answer is the cautious one: not blocked.
    if (!tasks)
        return false;
    bool blocked = true;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::strtol(entry->d_name, nullptr, 10) == self)
            continue;
        // Sized for the fixed parts plus the longest possible entry name, so the path is not cut.
        char path[sizeof("/proc/self/task//stat") + sizeof(entry->d_name)];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        std::FILE* file = std::fopen(path, "r");
        if (!file)
            continue; // the thread has ended
        char text[512];
        // Reads one byte less than the buffer holds, to leave room for the terminator.
        const size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[got] = 0;
        // "tid (name) S …": the state follows the name's last parenthesis.
        const char* close = std::strrchr(text, ')');
        // Text that cannot be parsed counts as a running thread, so a doubt delays the clock
        // rather than moving it early.
        if (!close || close[1] != ' ' || close[2] == 'R') {
            blocked = false;
            break;
        }
    }
    closedir(tasks);
    return blocked;
}

// Copies at most N - 1 units and zeroes the rest, so the field stays terminated: "ABCDE" into four
// units gives "ABC" and a NUL. A null text leaves the field empty.
template <size_t N>
void copyWide(char16_t (&field)[N], const char16_t* text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    for (size_t i = 0; text && text[i] && i + 1 < N; ++i)
        field[i] = text[i];
}

// Widens byte by byte without decoding, so the text is expected to be ASCII.
std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string hexText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A text of a variable part: UTF-16 as the provider writes its texts, or bytes.
std::string textOf(const std::vector<uint8_t>& buffer, DWORD size, DWORD offset)
{
    // The sum is made in 64 bits: in 32, offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 and
    // pass the test. A part that is absent or out of bounds gives an empty text.
    if (size == 0 || uint64_t{offset} + size > buffer.size())
        return {};
    const uint8_t* at = buffer.data() + offset;
    std::string out;
    // A zero second byte is taken as the high half of an ASCII character: 35 00 is "5" in UTF-16.
    // A text of one byte is read as bytes.
    const bool utf16 = size >= 2 && at[1] == 0;
    if (utf16) {
        for (DWORD i = 0; i + 1 < size; i += 2) {
            const char16_t c = static_cast<char16_t>(at[i] | (at[i + 1] << 8));
            if (c == 0)
                break;
            // Characters beyond ASCII are shown as '?', to keep the result plain text.
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
    } else {
        for (DWORD i = 0; i < size && at[i]; ++i)
            out += static_cast<char>(at[i]);
    }
    return out;
}

} // namespace

// Two 32-bit words, the request and then 1 or 0, followed by the extension at its own offset. The
// record starts as zeros, so a short extension is zero-padded; one longer than kMwiNarrowChars is
// cut here, which is why request() refuses it beforehand.
std::vector<uint8_t> mwiRecord(const std::string& extension, bool on)
{
    std::vector<uint8_t> record(kMwiNarrowSize, 0);
    const uint32_t words[2] = {kMwiRequest, on ? 1u : 0u};
    std::memcpy(record.data(), words, sizeof words);
    std::memcpy(record.data() + kMwiExtensionOffset, extension.data(), std::min(extension.size(), kMwiNarrowChars));
    return record;
}

// Null for any variant outside 0 to 2; start() then uses the family's own switch name.
const char16_t* rolmSwitchName(int variant)
{
    static constexpr const char16_t* kNames[] = {u"Rolm 8000 Series", u"Rolm 9751 Series (9005 and earlier)",
                                                 u"Rolm 9751 Series (9006 and later)"};
    return variant >= 0 && variant <= 2 ? kNames[variant] : nullptr;
}

// The path below the install root where the family's rules belong, or empty for a family that
// reads none. The model has no influence; the variant matters only for RLM8000, where 2 gives
// rolm9006.cfg.
std::string rulesPathFor(const std::string& family, const std::string&, int variant)
{
    if (family == "MitelSX")
        return "pbx/mitel/mitel.cfg";
    if (family == "RLM8000") {
        static constexpr const char* kFiles[] = {"pbx/rolm/rolm8004.cfg", "pbx/rolm/rolm9005.cfg",
                                                 "pbx/rolm/rolm9006.cfg"};
        return kFiles[variant >= 1 && variant <= 2 ? variant : 0]; // no variant: the 8000 series' file
    }
    if (family == "Lucen74" || family == "Lucen84")
        return "pbx/generic/rules.cfg";
    return {};
}

std::string shippedRulesFor(const std::string& scenarioFolder, const std::string& family, const std::string& model,
                            int variant)
{
    const std::string target = rulesPathFor(family, model, variant);
    if (target.empty())
        return {};
    // The family's folder (the scenario folder's grandparent), or its rules/ folder (ROLM's).
    const fs::path folder = fs::path(scenarioFolder).parent_path().parent_path();
    for (const fs::path& shipped : {folder / fs::path(target).filename(), folder / "rules" / fs::path(target).filename()}) {
        // With an error code, a path that does not exist is simply not a regular file and throws
        // nothing.
        std::error_code ec;
        if (fs::is_regular_file(shipped, ec))
            return shipped.string();
    }
    return {};
}

// Everything that belongs to one run. workerLock guards the job, the worker's flags and
// providerStarted; lock guards the call map and the two counters. No code here holds both at once.
struct InProcessRig::State {
    // First made, last gone: everything of the run waits on it.
    std::unique_ptr<TestClockScope> clock;
    std::unique_ptr<TempRoots> roots;
    std::unique_ptr<platform::debugout::CapturedOutput> capture;
    std::unique_ptr<sim::control::Machine> machine;
    std::unique_ptr<sim::control::ControlServer> server;
    std::unique_ptr<PbxTsdi> pbxTsdi;
    std::unique_ptr<TapiRecorder> tapi;
    std::unique_ptr<ProviderHarness> harness;
    const FamilyInfo* family = nullptr;

    // The worker: tapisrv's pool thread for the provider's entry points.
    std::mutex workerLock;
    std::condition_variable workerChanged;
    // Emptied as soon as the worker takes it, whereas workerBusy stays set until the job has
    // returned; onWorker() waits for the latter.
    std::function<void()> job;
    bool workerBusy = false;
    bool workerStopping = false;
    std::thread worker;
    bool providerStarted = false; // its global thread waits on the clock

    std::mutex lock;
    std::map<uint64_t, HDRVCALL> drvCalls; // TAPI's call handle -> the provider's
    uintptr_t nextOwnCall = kFirstOwnCall;
    DRV_REQUESTID nextRequest = 1;
};

InProcessRig::InProcessRig() = default;
InProcessRig::~InProcessRig()
{
    stop();
}

bool InProcessRig::start(const Run& run, const std::string& scenarioFolder, std::string& error)
{
    // An earlier run has to end first: the fake TSDI layer and the rule engine exist once in the
    // process.
    stop();
    const FamilyInfo* family = findFamily(run.family);
    if (!family) {
        error = "unknown family " + run.family;
        return false;
    }
    // A negative variant means none was given. These checks come before the state is made, so they
    // have nothing to undo.
    if (run.variant >= 0 && run.family != "RLM8000") {
        error = "the family " + run.family + " has no switch variant";
        return false;
    }
    m_state = std::make_unique<State>();
    State& st = *m_state;
    // From here on a failure must leave through this, which also joins the worker. The reason is
    // taken by value, so the caller may pass `error` itself.
    auto failed = [&](std::string reason) {
        error = std::move(reason);
        stop();
        return false;
    };
    st.family = family;
    st.clock = std::make_unique<TestClockScope>();
    st.roots = std::make_unique<TempRoots>();
    // The thread holds a reference to the state, so stop() joins it before the state goes.
    st.worker = std::thread([&st] {
        std::unique_lock lock(st.workerLock);
        for (;;) {
            st.workerChanged.wait(lock, [&] { return st.workerStopping || st.job; });
            // Woken with no job means the run is stopping; a job posted before that is still
            // carried out.
            if (!st.job)
                return;
            std::function<void()> job = std::move(st.job);
            // A moved-from function has no defined content, so it is emptied explicitly, or the
            // wait above might take it for a new job.
            st.job = nullptr;
            // The job runs without the lock, because onWorker() and settle() read the flags while
            // it runs.
            lock.unlock();
            job();
            lock.lock();
            st.workerBusy = false;
            st.workerChanged.notify_all();
        }
    });
    if (!writeConfigButtons(run, ProviderHarness::kProviderID, error))
        return failed(error);
    // "none" installs nothing, "shipped" takes the family's own file, and anything else is a path
    // relative to the scenario's folder.
    if (run.rules != "none") {
        const std::string target = rulesPathFor(run.family, run.model, run.variant);
        if (target.empty())
            return failed("the family " + run.family + " reads no rule file");
        const fs::path source = run.rules == "shipped"
                                    ? fs::path(shippedRulesFor(scenarioFolder, run.family, run.model, run.variant))
                                    : fs::path(scenarioFolder) / run.rules;
        // Empty when shippedRulesFor() found no file. A file named by the scenario but absent
        // fails in the copy below.
        if (source.empty())
            return failed("the family " + run.family + " ships no rule file");
        const fs::path to = fs::path(st.roots->installRoot()) / target;
        std::error_code ec;
        // The result is not looked at here: if the folder could not be made, copy_file() fails and
        // gives the reason.
        fs::create_directories(to.parent_path(), ec);
        if (!fs::copy_file(source, to, fs::copy_options::overwrite_existing, ec))
            return failed("cannot copy the rule file " + source.string() + ": " + ec.message());
    }
    // One rule engine per process: a run starts with none loaded (the provider reads its file).
    vorka::resetForTests();
    st.capture = std::make_unique<platform::debugout::CapturedOutput>();
    st.machine = std::make_unique<sim::control::Machine>(sim::board::RunMode::Stepped);
    if (!run.setup.empty()) {
        std::string text;
        for (const std::string& line : run.setup)
            text += line + "\n";
        if (!st.machine->loadProgramming(text))
            return failed("the setup lines do not parse as the PBX's programming");
    }
    // The machine's control verbs, served in this process only; the sets of the lines are the
    // rig's, not boards of the machine.
    st.server = std::make_unique<sim::control::ControlServer>(*st.machine);
    // The answer to verbs about events and sets, whatever the request holds.
    const auto notReady = [](std::span<const uint8_t>, platform::base::ByteWriter&) {
        return platform::base::ErrorCode::NotReady;
    };
    using sim::control::PhoneVerb;
    st.server->registerVerb(static_cast<uint16_t>(sim::control::Verb::Event), sim::control::VerbClass::Administration,
                            notReady);
    for (PhoneVerb verb : {PhoneVerb::SetState, PhoneVerb::PhoneSide, PhoneVerb::CommandFault})
        st.server->registerVerb(static_cast<uint16_t>(verb), sim::control::phoneVerbClass(verb), notReady);

    FakeTsdi& fake = FakeTsdi::instance();
    // The fake gets its ports and channel records before the harness starts the provider on top of
    // it.
    fake.reset(kPorts, run.dsp);
    for (uint32_t i = 0; i < kPorts; ++i) {
        tsdi_channel_info_tag record{};
        record.dwChannelIndex = i;
        record.dwChannelID = i;
        // A variant's name goes before the family's switch name, and the run's model before the
        // family's usual phone.
        const char16_t* switchName = rolmSwitchName(run.variant);
        copyWide(record.szSwitchName, switchName ? switchName : family->switchName);
        const std::u16string model = wide(run.model);
        copyWide(record.szPhoneName, run.model.empty() ? family->phone : model.c_str());
        const std::u16string name = wide(run.family);
        copyWide(record.szIntegration, name.c_str());
        fake.setChannelRecord(i, record);
    }
    // All ports hang on link 0 of the PBX, which is why stationText() takes slot 0 only.
    st.pbxTsdi = std::make_unique<PbxTsdi>(fake, st.machine->pbx()->link(0), *family, kPorts,
                                           rolmModelOf(run.variant));
    // The PBX's reactions come after their delays on the rig's agenda, as on a board's time line.
    st.machine->pbx()->attachTimeLine(0, st.pbxTsdi->timeLine());
    st.pbxTsdi->start();
    st.pbxTsdi->watchSignals(st.machine->pbx());

    traceSwitches(kAllTraces);
    st.tapi = std::make_unique<TapiRecorder>();
    st.harness = std::make_unique<ProviderHarness>(linkedTspi(), *st.tapi);
    LONG started = 0;
    onWorker([&] {
        started = st.harness->start();
        // Set only after a successful start: from then on settle() expects one more sleeping
        // thread, the provider's global one. Set too early, it would make settle() wait for a
        // thread that does not run yet.
        std::lock_guard lock(st.workerLock);
        st.providerStarted = started == 0;
    });
    if (started)
        return failed("the provider did not start: " + hexText(static_cast<uint32_t>(started)));
    // Indexes count from 0: with 16 lines, 15 is the last that passes.
    for (uint32_t line : run.lines) {
        if (line >= st.harness->numLines())
            return failed("no line " + std::to_string(line) + " (the provider has " +
                          std::to_string(st.harness->numLines()) + ")");
        LONG opened = 0;
        onWorker([&] {
            opened = st.harness->open(line);
            // The lineOpen request makes the same call after opening, so a line opened again
            // behaves as one opened here.
            if (!opened)
                (void)st.harness->fn().TSPI_lineSetDefaultMediaDetection(st.harness->handle(line),
                                                                         LINEMEDIAMODE_INTERACTIVEVOICE);
        });
        if (opened)
            return failed("lineOpen of line " + std::to_string(line) + ": " + hexText(static_cast<uint32_t>(opened)));
    }
    (void)settle();
    return true;
}

// Also ends a run that start() gave up half-way: each part is checked for, or its pointer may be
// null. A second call finds no state and returns.
void InProcessRig::stop()
{
    if (!m_state)
        return;
    State& st = *m_state;
    // The provider first (its channels call into the fake), then the sets and the machine.
    if (st.harness && st.worker.joinable())
        onWorker([&] { st.harness.reset(); });
    // Covers a state without a running worker; after the job above the pointer is already null.
    st.harness.reset();
    {
        std::lock_guard lock(st.workerLock);
        st.workerStopping = true;
        st.providerStarted = false;
    }
    st.workerChanged.notify_all();
    // Joined before the remaining parts go, as a job may use them.
    if (st.worker.joinable())
        st.worker.join();
    traceSwitches(0);
    if (m_state->pbxTsdi)
        m_state->pbxTsdi->stop();
    m_state->pbxTsdi.reset();
    // Leaves the shared fake without ports for whatever uses it next.
    FakeTsdi::instance().reset(0, TSDI_DSP_CORVANE);
    m_state->server.reset();
    m_state->machine.reset();
    m_state->tapi.reset();
    m_state->capture.reset();
    m_state->roots.reset();
    m_state->clock.reset();
    m_state.reset();
    vorka::resetForTests();
}

// Runs one command of the control tool against the rig's machine without a socket: the client
// hands each request straight to the server. It moves no time, so reactions that come after a
// delay show up at the next pump().
int InProcessRig::pbx(const std::vector<std::string>& arguments, std::string& output, std::string& errors)
{
    sim::control::tool::ToolOutput out;
    if (!m_state || !m_state->server) {
        errors = "qlpcsim: no run started\n";
        return sim::control::tool::kExitFailed;
    }
    sim::control::ControlServer& server = *m_state->server;
    auto client = sim::control::ControlClient::inProcess(
        [&server](const sim::control::ControlRequest& request) { return server.handle(request); });
    const int code = sim::control::tool::runArguments(arguments, client, out, "the rig's machine");
    output = out.output();
    errors = out.errors();
    return code;
}

void InProcessRig::pump(uint32_t ms)
{
    // Without a run there is no test clock, so real time passes instead.
    if (!m_state || !m_state->clock) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    (void)settle();
    // Advances in steps of kStepMs, the last one shortened: with a step of 10, pump(25) would go
    // 10, 10, 5. After each step the agenda is told and the threads settle, so what falls due in
    // one step is worked off before the next.
    for (uint32_t done = 0; done < ms; done += kStepMs) {
        m_state->clock->clock().advanceMs(std::min(kStepMs, ms - done));
        if (m_state->pbxTsdi)
            m_state->pbxTsdi->clockMoved();
        (void)settle();
    }
}

// Milliseconds on the run's own clock, which stands still between steps; without a run, the base
// class's time.
int64_t InProcessRig::nowMs()
{
    if (!m_state || !m_state->clock)
        return Rig::nowMs();
    return m_state->clock->clock().steadyNs() / platform::base::kNsPerMs;
}

// One step without settling, for onWorker(), which settles before each step. It needs a started
// run.
void InProcessRig::step()
{
    m_state->clock->clock().advanceMs(kStepMs);
    if (m_state->pbxTsdi)
        m_state->pbxTsdi->clockMoved();
}

// Waits until nothing can go on without the clock moving, and tells whether that was reached. The
// limit is real time, because the test clock stands still in the meantime.
bool InProcessRig::settle()
{
    State& st = *m_state;
    FakeTsdi& fake = FakeTsdi::instance();
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto deadline = now() + std::chrono::milliseconds(kSettleRealMs);
    // What shows that something moved: the agenda's items and packets, and hsk's calls.
    auto signature = [&] {
        return std::make_pair(st.pbxTsdi ? st.pbxTsdi->activity() : 0, fake.callsMade());
    };
    // At rest: every waiting thread in its timed wait, nothing due on the agenda. A thread just
    // woken still counts as waiting until it runs, so rest is taken only when it holds, with
    // nothing moving, over a short span.
    auto resting = [&](bool& pending) {
        // Counts the threads that should be asleep on the clock: the global one, a busy worker and
        // one for each started channel. With 16 channels and a request under way that makes 18.
        size_t sleepers = 0;
        {
            std::lock_guard lock(st.workerLock);
            sleepers = (st.providerStarted ? kGlobalThreads : 0) + (st.workerBusy ? 1 : 0);
        }
        for (uint32_t i = 0; i < kPorts; ++i)
            sleepers += fake.started(i) ? 1 : 0;
        bool workerBusy = false;
        {
            std::lock_guard lock(st.workerLock);
            workerBusy = st.workerBusy;
        }
        // Waits up to kSettlePollMs of real time for that many sleepers.
        if (!st.clock->clock().waitForSleepers(sleepers, kSettlePollMs)) {
            // A request that waits for a lock which a thread in its timed wait holds (a channel
            // thread pausing under the device mutex) is at rest too: the clock must move for it.
            if (!workerBusy || st.clock->clock().sleeperCount() + 1 < sleepers || !othersBlocked())
                return false;
        }
        // Items due on the agenda will still cause work, so this is not rest.
        if (st.pbxTsdi && !st.pbxTsdi->quiet())
            return false;
        // A packet not read yet: its reader is about to take it, or sleeps with one in hand (a
        // line that pauses on its channel thread); the latter is rest once it lasts.
        pending = (st.pbxTsdi && st.pbxTsdi->undelivered()) || !fake.allRead();
        return true;
    };
    // When the rest with an unread packet began (a plain time and a flag: GCC cannot follow an
    // optional here and warns of an uninitialised read).
    std::chrono::steady_clock::time_point pendingSince{};
    bool pendingSeen = false;
    for (;;) {
        // Taken before the first look and compared after the second, so movement during either
        // look or in the gap between them shows.
        const auto before = signature();
        bool pending = false;
        if (resting(pending)) {
            std::this_thread::sleep_for(std::chrono::microseconds(kRestSpanUs));
            bool stillPending = false;
            if (resting(stillPending) && signature() == before) {
                // With no unread packet in one of the two looks, the rest is complete.
                if (!pending || !stillPending)
                    return true;
                if (!pendingSeen) {
                    pendingSince = now();
                    pendingSeen = true;
                } else if (now() - pendingSince >= std::chrono::milliseconds(kPendingRestMs)) {
                    return true;
                }
                // Goes round again without the reset below, so the time the packet has been lying
                // there keeps counting.
                continue;
            }
        }
        // Something moved, so an unread packet has to last the full kPendingRestMs again.
        pendingSeen = false;
        if (now() > deadline) {
            // Setting this variable prints what was still awake, which helps to find the thread
            // that keeps a scenario from settling.
            if (std::getenv("QLPC_SETTLE_DEBUG"))
                std::fprintf(stderr, "settle: not at rest after %u ms (sleepers %zu, agenda quiet %d)\n",
                             kSettleRealMs, st.clock->clock().sleeperCount(),
                             st.pbxTsdi ? int(st.pbxTsdi->quiet()) : -1);
            return false;
        }
        std::this_thread::yield();
    }
}

// Runs the job on the worker and returns once it has finished, moving the clock as long as the job
// waits on it. There is room for one job, so calls must not overlap, and a job must not call this
// itself: it would wait for its own end.
void InProcessRig::onWorker(const std::function<void()>& job)
{
    State& st = *m_state;
    {
        std::lock_guard lock(st.workerLock);
        st.job = job;
        st.workerBusy = true;
    }
    st.workerChanged.notify_all();
    for (;;) {
        {
            std::unique_lock lock(st.workerLock);
            // A short wait first: a job that ends quickly costs no simulated time.
            if (st.workerChanged.wait_for(lock, std::chrono::milliseconds(kSettlePollMs),
                                          [&] { return !st.workerBusy; }))
                return;
        }
        // The job waits: on the clock (a sleep, a timed wait) or on the rig's threads.
        (void)settle();
        std::unique_lock lock(st.workerLock);
        // Looked at again because the job may have ended while settling; stepping then would move
        // the time for nothing.
        if (st.workerBusy) {
            // Unlocked before the step, since the worker needs this lock to report its end.
            lock.unlock();
            step();
        }
    }
}

// Builds the whole list anew from the recorder's log at each call, so an event keeps its position
// from one call to the next. On the way it learns the provider's handle for each new call, and the
// request methods call it for that alone.
std::vector<TapiEvent> InProcessRig::tapiEvents()
{
    std::vector<TapiEvent> out;
    if (!m_state || !m_state->tapi)
        return out;
    const auto log = m_state->tapi->log();
    std::lock_guard lock(m_state->lock);
    for (const RecordedEntry& entry : log) {
        TapiEvent e;
        if (entry.completion) {
            // A completion becomes an event of its own kind, with the request's number in p1 and
            // the result in p2 as 32 unsigned bits: -1 appears as 0xFFFFFFFF.
            e.message = kCompletion;
            e.p1 = entry.done.id;
            e.p2 = static_cast<uint32_t>(entry.done.result);
            out.push_back(e);
            continue;
        }
        if (!entry.event.htLine)
            continue; // a phone event
        e.message = entry.event.message;
        e.line = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.event.htLine) - kFirstTapiLine);
        e.call = reinterpret_cast<uintptr_t>(entry.event.htCall);
        e.p1 = entry.event.p1;
        e.p2 = entry.event.p2;
        e.p3 = entry.event.p3;
        if (e.message == LINE_NEWCALL) {
            // For a new call p1 carries the provider's handle, while the event's call is the
            // handle the recorder wrote back.
            m_state->drvCalls[e.call] = reinterpret_cast<HDRVCALL>(e.p1);
            e.p2 = 0; // a pointer into the provider
        }
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> InProcessRig::traces()
{
    if (!m_state || !m_state->capture)
        return {};
    return m_state->capture->texts();
}

std::vector<TsdiRequest> InProcessRig::tsdiRequests()
{
    std::vector<TsdiRequest> out;
    for (const TsdiCall& call : FakeTsdi::instance().calls()) {
        TsdiRequest r;
        // Drops only a leading "TSDI_"; other names stay whole.
        r.name = call.name.rfind("TSDI_", 0) == 0 ? call.name.substr(5) : call.name;
        r.channel = call.channel;
        r.args = call.args;
        r.text = call.text;
        out.push_back(std::move(r));
    }
    return out;
}

// Reads a call's record and returns its texts and numbers by name, or nothing for an unknown call
// or a refused query. It calls the provider on the caller's own thread, so nobody steps the clock
// during the query.
std::optional<std::map<std::string, std::string>> InProcessRig::callInfo(uint64_t call)
{
    if (!m_state || !m_state->harness)
        return std::nullopt;
    (void)tapiEvents(); // learns the provider's handles of new calls
    HDRVCALL handle = nullptr;
    {
        std::lock_guard lock(m_state->lock);
        const auto found = m_state->drvCalls.find(call);
        if (found == m_state->drvCalls.end())
            return std::nullopt;
        handle = found->second;
    }
    std::vector<uint8_t> buffer(kInfoBytes, 0);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    // The provider learns from this field how much room it has for the texts behind the fixed
    // part.
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (m_state->harness->fn().TSPI_lineGetCallInfo(handle, info) != 0)
        return std::nullopt;
    const LINECALLINFO fixed = *info;
    std::map<std::string, std::string> out;
    // Offsets count from the start of the buffer, and a text that the provider left out has size 0
    // and comes back empty.
    out["caller"] = textOf(buffer, fixed.dwCallerIDSize, fixed.dwCallerIDOffset);
    out["name"] = textOf(buffer, fixed.dwCallerIDNameSize, fixed.dwCallerIDNameOffset);
    out["called"] = textOf(buffer, fixed.dwCalledIDSize, fixed.dwCalledIDOffset);
    out["redirecting"] = textOf(buffer, fixed.dwRedirectingIDSize, fixed.dwRedirectingIDOffset);
    out["display"] = textOf(buffer, fixed.dwDisplaySize, fixed.dwDisplayOffset);
    out["reason"] = hexText(fixed.dwReason);
    out["origin"] = hexText(fixed.dwOrigin);
    out["address"] = std::to_string(fixed.dwAddressID);
    return out;
}

std::optional<std::map<std::string, std::string>> InProcessRig::lineStatus(uint32_t line)
{
    // A line that is closed or out of range has no handle, and so no status.
    if (!m_state || !m_state->harness || !m_state->harness->handle(line))
        return std::nullopt;
    std::vector<uint8_t> buffer(1024, 0);
    auto* status = reinterpret_cast<LINEDEVSTATUS*>(buffer.data());
    status->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (m_state->harness->fn().TSPI_lineGetLineDevStatus(m_state->harness->handle(line), status) != 0)
        return std::nullopt;
    std::map<std::string, std::string> out{{"flags", hexText(status->dwDevStatusFlags)},
                                           {"activecalls", std::to_string(status->dwNumActiveCalls)}};
    // From the line's capabilities: its switch information and address 0's conference size.
    const DWORD id = m_state->harness->lineID(line);
    std::vector<uint8_t> caps(4096, 0);
    auto* devCaps = reinterpret_cast<LINEDEVCAPS*>(caps.data());
    devCaps->dwTotalSize = static_cast<DWORD>(caps.size());
    // Optional: if the capabilities are refused, "switchinfo" is missing from the result; likewise
    // "parties" below.
    if (m_state->harness->fn().TSPI_lineGetDevCaps(id, TSPI_VERSION, 0, devCaps) == 0) {
        const LINEDEVCAPS fixed = *devCaps;
        out["switchinfo"] = textOf(caps, fixed.dwSwitchInfoSize, fixed.dwSwitchInfoOffset);
    }
    // The buffer is used a second time, so the first answer is wiped before it.
    std::fill(caps.begin(), caps.end(), uint8_t{0});
    auto* addressCaps = reinterpret_cast<LINEADDRESSCAPS*>(caps.data());
    addressCaps->dwTotalSize = static_cast<DWORD>(caps.size());
    if (m_state->harness->fn().TSPI_lineGetAddressCaps(id, 0, TSPI_VERSION, 0, addressCaps) == 0)
        out["parties"] = std::to_string(addressCaps->dwMaxNumConference);
    return out;
}

// Carries out one request by name on the worker. Nothing, with a reason in `error`, means it was
// malformed, unknown or named an unknown call and did not reach the provider; a refusal by the
// provider comes back in the answer's result.
std::optional<TapiAnswer> InProcessRig::request(const std::string& function, const std::vector<std::string>& arguments,
                                                const std::vector<uint64_t>& calls, uint32_t, std::string& error)
{
    if (!m_state || !m_state->harness) {
        error = "the rig is not running";
        return std::nullopt;
    }
    (void)tapiEvents();
    std::optional<TapiAnswer> answer;
    onWorker([&] { answer = requestNow(function, arguments, calls, error); });
    return answer;
}

// The part of request() that runs on the worker: it checks the words, picks the entry point and
// keeps the handles of calls the request makes.
std::optional<TapiAnswer> InProcessRig::requestNow(const std::string& function,
                                                   const std::vector<std::string>& arguments,
                                                   const std::vector<uint64_t>& calls, std::string& error)
{
    (void)tapiEvents();
    const TspiFunctions& fn = m_state->harness->fn();
    // The provider's handle for the i-th call named, or null if fewer were named or it is not
    // known.
    auto drv = [&](size_t i) -> HDRVCALL {
        if (i >= calls.size())
            return nullptr;
        std::lock_guard lock(m_state->lock);
        const auto found = m_state->drvCalls.find(calls[i]);
        return found == m_state->drvCalls.end() ? nullptr : found->second;
    };
    DRV_REQUESTID id = 0;
    {
        std::lock_guard lock(m_state->lock);
        // Taken before the words are checked, so a malformed request leaves a gap in the numbers;
        // they only have to be unique within the run.
        id = m_state->nextRequest++;
    }
    TapiAnswer answer;
    // Holds for most requests, whose outcome arrives later as a completion with this number; those
    // that finish at once set it to false.
    answer.asynchronous = true;
    if (function == "lineAnswer" || function == "lineDrop" || function == "lineHold" || function == "lineUnhold") {
        HDRVCALL call = drv(0);
        if (!call) {
            error = "the call is not known";
            return std::nullopt;
        }
        if (function == "lineAnswer")
            answer.result = fn.TSPI_lineAnswer(id, call, nullptr, 0);
        else if (function == "lineDrop")
            answer.result = fn.TSPI_lineDrop(id, call, nullptr, 0);
        else if (function == "lineHold")
            answer.result = fn.TSPI_lineHold(id, call);
        else
            answer.result = fn.TSPI_lineUnhold(id, call);
        return answer;
    }
    if (function == "lineDial" || function == "lineBlindTransfer") {
        HDRVCALL call = drv(0);
        // The first word is the call as written, already resolved through `calls`; the second is
        // the number.
        if (!call || arguments.size() != 2) {
            error = function + " CALL NUMBER";
            return std::nullopt;
        }
        // Kept in a variable so that the pointer passed below stays valid during the call.
        const std::u16string number = wide(arguments[1]);
        answer.result = function == "lineDial" ? fn.TSPI_lineDial(id, call, number.c_str(), 0)
                                               : fn.TSPI_lineBlindTransfer(id, call, number.c_str(), 0);
        return answer;
    }
    // A handle of the rig's for a call the request makes (as tapisrv gives the provider its own).
    auto ownCall = [&]() -> uintptr_t {
        std::lock_guard lock(m_state->lock);
        const uintptr_t own = m_state->nextOwnCall;
        m_state->nextOwnCall += kCallStep;
        return own;
    };
    // The calls an accepted request made; a refused one may have written a handle it deleted.
    auto made = [&](std::initializer_list<std::pair<uintptr_t, HDRVCALL>> calls) {
        // An accepted request returns its positive number; zero or less means no call was made
        // that may be kept.
        if (answer.result <= 0)
            return;
        std::lock_guard lock(m_state->lock);
        for (const auto& [own, handle] : calls)
            if (handle) {
                m_state->drvCalls[own] = handle;
                answer.newCalls.push_back(own);
            }
    };
    if (function == "lineSetupTransfer" || function == "linePrepareAddToConference") {
        HDRVCALL call = drv(0);
        if (!call || arguments.size() != 1) {
            error = function + (function == "lineSetupTransfer" ? " CALL" : " CONF") + " of a known call";
            return std::nullopt;
        }
        // Chosen before the request, because the provider is handed TAPI's handle together with
        // the place for its own.
        const uintptr_t own = ownCall();
        HDRVCALL consult = nullptr;
        answer.result = function == "lineSetupTransfer"
                            ? fn.TSPI_lineSetupTransfer(id, call, reinterpret_cast<HTAPICALL>(own), &consult, nullptr)
                            : fn.TSPI_linePrepareAddToConference(id, call, reinterpret_cast<HTAPICALL>(own), &consult,
                                                                 nullptr);
        made({{own, consult}});
        return answer;
    }
    if (function == "lineCompleteTransfer") {
        HDRVCALL call = drv(0), consult = drv(1);
        const auto mode = transferModeOf(arguments);
        if (!call || !consult || !mode) {
            error = "lineCompleteTransfer CALL CONSULT [transfer|conference] of known calls";
            return std::nullopt;
        }
        const uintptr_t own = ownCall();
        HDRVCALL conference = nullptr;
        answer.result = fn.TSPI_lineCompleteTransfer(id, call, consult, reinterpret_cast<HTAPICALL>(own),
                                                     &conference, *mode);
        // Only the conference mode makes a new call; in the transfer mode the handle taken above
        // goes unused.
        if (*mode == LINETRANSFERMODE_CONFERENCE)
            made({{own, conference}});
        return answer;
    }
    if (function == "lineSetupConference") {
        HDRVCALL call = drv(0);
        // A conference starts either from a known call or from an open line, so exactly one of the
        // two is passed on and the other is null.
        const auto setup = conferenceSetupOf(arguments, call != nullptr);
        HDRVLINE line = setup && setup->line ? m_state->harness->handle(*setup->line) : nullptr;
        if (!setup || (setup->line && !line)) {
            error = "lineSetupConference CALL|line N [PARTIES] of a known call or an open line";
            return std::nullopt;
        }
        // Two calls come of it, the conference and the consultation call, each with its own
        // handle: 0x6D000 and 0x6D010 if they are the first.
        const uintptr_t conf = ownCall(), own = ownCall();
        HDRVCALL conference = nullptr, consult = nullptr;
        answer.result = fn.TSPI_lineSetupConference(id, setup->line ? nullptr : call, line,
                                                    reinterpret_cast<HTAPICALL>(conf), &conference,
                                                    reinterpret_cast<HTAPICALL>(own), &consult, setup->parties,
                                                    nullptr);
        made({{conf, conference}, {own, consult}});
        return answer;
    }
    if (function == "lineAddToConference" || function == "lineSwapHold") {
        HDRVCALL first = drv(0), second = drv(1);
        if (!first || !second || arguments.size() != 2) {
            error = function + (function == "lineSwapHold" ? " ACTIVE HELD" : " CONF CONSULT") + " of known calls";
            return std::nullopt;
        }
        answer.result = function == "lineAddToConference" ? fn.TSPI_lineAddToConference(id, first, second)
                                                          : fn.TSPI_lineSwapHold(id, first, second);
        return answer;
    }
    if (function == "lineRemoveFromConference") {
        HDRVCALL call = drv(0);
        if (!call || arguments.size() != 1) {
            error = "lineRemoveFromConference CALL of a known call";
            return std::nullopt;
        }
        answer.result = fn.TSPI_lineRemoveFromConference(id, call);
        return answer;
    }
    if (function == "lineMakeCall") {
        uint64_t line = 0;
        // handle() is null both for a closed line and for an index out of range, so one test
        // covers both.
        if (arguments.empty() || arguments.size() > 2 || !parseNumber(arguments[0], line)
            || !m_state->harness->handle(line)) {
            error = "lineMakeCall LINE [NUMBER] on an open line";
            return std::nullopt;
        }
        const uintptr_t own = ownCall();
        HDRVCALL madeCall = nullptr;
        // Without a number the provider gets a null pointer, not an empty text.
        const std::u16string number = arguments.size() == 2 ? wide(arguments[1]) : u"";
        answer.result = fn.TSPI_lineMakeCall(id, m_state->harness->handle(line), reinterpret_cast<HTAPICALL>(own),
                                             &madeCall, arguments.size() == 2 ? number.c_str() : nullptr, 0,
                                             nullptr);
        if (madeCall) {
            std::lock_guard lock(m_state->lock);
            m_state->drvCalls[own] = madeCall;
            answer.newCalls.push_back(own);
        }
        return answer;
    }
    if (function == "lineDevSpecific") {
        // lineDevSpecific LINE mwi EXTENSION on|off: the 8-bit message-waiting record.
        uint64_t line = 0;
        // The length is checked here so that mwiRecord() cuts nothing off the extension.
        if (arguments.size() != 4 || !parseNumber(arguments[0], line) || !m_state->harness->handle(line)
            || arguments[1] != "mwi" || (arguments[3] != "on" && arguments[3] != "off")
            || arguments[2].size() > kMwiNarrowChars) {
            error = "lineDevSpecific LINE mwi EXTENSION on|off on an open line";
            return std::nullopt;
        }
        std::vector<uint8_t> record = mwiRecord(arguments[2], arguments[3] == "on");
        answer.result = fn.TSPI_lineDevSpecific(id, m_state->harness->handle(line), 0, nullptr, record.data(),
                                                static_cast<DWORD>(record.size()));
        return answer;
    }
    if (function == "lineClose" || function == "lineOpen") {
        // lineClose LINE | lineOpen LINE: the line closed under its calls and requests, or opened
        // again (as at the run's start).
        ProviderHarness& harness = *m_state->harness;
        const bool closing = function == "lineClose";
        uint64_t line = 0;
        // lineClose needs an open line and lineOpen a closed one: the two sides differ exactly
        // when that is not so.
        if (arguments.size() != 1 || !parseNumber(arguments[0], line) || line >= harness.numLines()
            || closing != (harness.handle(line) != nullptr)) {
            error = function + " LINE of a line " + (closing ? "open" : "closed");
            return std::nullopt;
        }
        // The result is final when the call returns, and no completion is awaited.
        answer.asynchronous = false;
        answer.result = closing ? harness.close(line) : harness.open(line);
        if (!closing && answer.result == 0)
            (void)fn.TSPI_lineSetDefaultMediaDetection(harness.handle(line), LINEMEDIAMODE_INTERACTIVEVOICE);
        return answer;
    }
    if (function == "lineDeallocateCall") {
        HDRVCALL call = drv(0);
        if (!call) {
            error = "the call is not known";
            return std::nullopt;
        }
        answer.asynchronous = false;
        // Deallocating a call on TAPI's side means closing it at the provider, which is answered
        // at once.
        answer.result = fn.TSPI_lineCloseCall(call);
        std::lock_guard lock(m_state->lock);
        m_state->drvCalls.erase(calls[0]);
        return answer;
    }
    error = "the rig does not carry " + function;
    return std::nullopt;
}

// Parses one fault line and hands it to the simulated PBX side. Each form checks its word count
// and ranges before it acts, so a line that is refused changes nothing.
bool InProcessRig::tsdiFault(const std::vector<std::string>& words, std::string& error)
{
    if (!m_state || !m_state->pbxTsdi) {
        error = "the rig is not running";
        return false;
    }
    // fail REQUEST [RESULT] [times N] | silent REQUEST [times N] | hold lamp ID MODE [MS] | lamp LINE ID MODE
    std::vector<std::string> w = words;
    // Stays 0 when no count was given; a written count of 0 is refused, so the two cannot be
    // confused.
    unsigned times = 0;
    // Stops one word early, so a final "times" without a number is left for the forms below to
    // refuse.
    for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == "times") {
            uint64_t n = 0;
            if (!parseNumber(w[i + 1], n) || n == 0 || n > 1000) {
                error = "times N: a count from 1";
                return false;
            }
            times = static_cast<unsigned>(n);
            // Both words are taken out, so the forms can go by the plain word count: "fail X 5
            // times 2" becomes "fail X 5" with a count of 2.
            w.erase(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i) + 2);
            break;
        }
    if (w.size() >= 2 && w[0] == "fail" && w.size() <= 3) {
        // The result used when the line names none.
        uint64_t result = TSDI_FAILURE;
        if (w.size() == 3 && !parseNumber(w[2], result)) {
            error = "tsdi fail REQUEST [RESULT]: not a result " + w[2];
            return false;
        }
        m_state->pbxTsdi->failRequest(w[1], static_cast<uint32_t>(result), times);
        return true;
    }
    if (w.size() == 2 && w[0] == "silent") {
        m_state->pbxTsdi->silenceRequest(w[1], times);
        return true;
    }
    if (w.size() == 4 && w[0] == "lamp") {
        // A lamp of a line's set forced to a mode, as if the PBX had lit it (`pbx lamp` at B).
        uint64_t port = 0, id = 0, mode = 0;
        // The checks keep the casts below exact: the port is one of the rig's, the ID fits 16 bits
        // and the mode lies between 1 and 7.
        if (!parseNumber(w[1], port) || port >= kPorts || !parseNumber(w[2], id) || id > 0xFFFF
            || !parseNumber(w[3], mode) || mode < 1 || mode > 7) {
            error = "tsdi lamp LINE ID MODE";
            return false;
        }
        m_state->pbxTsdi->setLamp(static_cast<unsigned>(port), static_cast<uint16_t>(id),
                                  static_cast<sim::phone::LampMode>(mode));
        return true;
    }
    if (w.size() >= 4 && w.size() <= 5 && w[0] == "hold" && w[1] == "lamp") {
        uint64_t id = 0, mode = 0, ms = 0;
        if (!parseNumber(w[2], id) || id > 0xFFFF || !parseNumber(w[3], mode) || mode < 1 || mode > 7
            || (w.size() == 5 && !parseNumber(w[4], ms))) {
            error = "tsdi hold lamp ID MODE [MS]";
            return false;
        }
        // Without a time the hold is passed as having none, which is not the same as a written 0.
        m_state->pbxTsdi->holdLamp(static_cast<uint16_t>(id), static_cast<uint8_t>(mode),
                                   w.size() == 5 ? std::optional<uint32_t>(static_cast<uint32_t>(ms)) : std::nullopt);
        return true;
    }
    if (w.size() >= 3 && w.size() <= 4 && w[0] == "hold" && w[1] == "dsp") {
        // A DSP code by its number or its name.
        static const std::map<std::string, uint8_t> kCodes = {
            {"DIALTONE", TSDI_DIALTONE},   {"RINGBACK", TSDI_TONE_RINGBACK}, {"BUSY", TSDI_CALLP_BUSY},
            {"CONNECT", TSDI_CALLP_CONNECT}, {"ERRORTONE", TSDI_CALLP_ERROR_TONE}, {"SIT", TSDI_CALLP_SIT},
            {"FAX", TSDI_CALLP_FAX},       {"ANSWERMACHINE", TSDI_CALLP_ANSWERMACHINE}};
        uint64_t code = 0, ms = 0;
        const auto named = kCodes.find(w[2]);
        // A known name wins; only other words are read as a number, and that has to fit the 8 bits
        // passed on.
        if ((named == kCodes.end() && (!parseNumber(w[2], code) || code > 0xFF))
            || (w.size() == 4 && !parseNumber(w[3], ms))) {
            error = "tsdi hold dsp CODE [MS]: a DSP code (DIALTONE, RINGBACK, BUSY, CONNECT, ERRORTONE, SIT, FAX, "
                    "ANSWERMACHINE or a number)";
            return false;
        }
        if (named != kCodes.end())
            code = named->second;
        m_state->pbxTsdi->holdDsp(static_cast<uint8_t>(code),
                                  w.size() == 4 ? std::optional<uint32_t>(static_cast<uint32_t>(ms)) : std::nullopt);
        return true;
    }
    // Reached when no form fits by its first words and word count; the text lists what is
    // accepted.
    error = "tsdi fail REQUEST [RESULT] [times N] | silent REQUEST [times N] | hold lamp ID MODE [MS] | hold dsp CODE "
            "[MS] | lamp LINE ID MODE";
    return false;
}

// Describes a line's simulated set as text. It fills the state record the control tool prints and
// uses the tool's own printing, so the layout matches that of a real query.
bool InProcessRig::stationText(const std::vector<std::string>& station, std::string& text, std::string& error)
{
    uint64_t slot = 0, port = 0;
    if (station.size() != 2 || !parseNumber(station[0], slot) || !parseNumber(station[1], port)) {
        error = "a station as SLOT PORT";
        return false;
    }
    if (!m_state || !m_state->pbxTsdi || slot != 0 || port >= kPorts) {
        error = "the rig has board 0's ports 0-15 only";
        return false;
    }
    // A copy of the set, so the fields read below belong to one moment even if the PBX side goes
    // on.
    const sim::phone::EmulatedSet set = m_state->pbxTsdi->set(static_cast<unsigned>(port));
    sim::control::SetState state;
    state.flags = sim::control::setFlag::kRunning;
    if (set.offHook())
        state.flags |= sim::control::setFlag::kOffHook;
    if (set.carrier())
        state.flags |= sim::control::setFlag::kCarrier;
    if (set.ringer().on)
        state.flags |= sim::control::setFlag::kRinging;
    // The message-waiting mark comes from the PBX's station, not from the set; without such a
    // station the flag stays off.
    if (const auto view = m_state->machine->pbx()->station({0, static_cast<unsigned>(port)});
        view && view->messageWaiting)
        state.flags |= sim::control::setFlag::kMessageWaiting;
    state.ringerMode = set.ringer().mode;
    state.ringerVolume = set.ringer().volume;
    state.voiceDevices = set.voice().devices;
    state.voiceVolume = set.voice().volume;
    state.rows = set.display().rows;
    state.cursorRow = set.display().cursorRow;
    state.cursorColumn = set.display().cursorColumn;
    // Without a caller ID both texts keep their initial value.
    if (const auto id = set.callerId()) {
        state.calling = id->calling;
        state.called = id->called;
    }
    for (const auto& [id, mode] : set.lamps())
        state.lamps.push_back({id, static_cast<uint8_t>(mode)});
    sim::control::tool::ToolOutput out;
    sim::control::tool::printSet(out, static_cast<unsigned>(slot), static_cast<unsigned>(port), state);
    text = out.output();
    return true;
}

} // namespace tests::support::scenario
