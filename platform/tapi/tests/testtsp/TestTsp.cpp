/*
 * Simulates telephone lines and calls behind the TSPI entry points, so that a test can drive TAPI
 * and watch what reaches the provider. Requests from TAPI change the Instance, Line and Call
 * records under g_lock; the asynchronous ones end in finish(), which walks the call through its
 * states and reports completion, normally on the worker thread. The test works from the other side
 * through control(), reached over a Unix socket or TestTsp_control: it reads the request log, sets
 * delay and result, and raises events such as an inbound call. Callbacks into TAPI run with g_lock
 * released, since they may re-enter the provider. TSPI_providerInit must come before any line is
 * used, as it creates the lines and starts the worker; the last shutdown stops it.
 */
#include "platform/tapi/tests/testtsp/TestTsp.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/registry/Key.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tapi.h"
#include "platform/tapi/Tspi.h"

using namespace platform;
using namespace platform::tapi;

namespace {

// Used when the provider has no registry key or the key has no "Lines" value.
constexpr uint32_t kDefaultLines = 2;
// Serves twice: reported as the line's capabilities, and as the mask of modes that
// lineSetDefaultMediaDetection accepts. Changing it changes both.
constexpr uint32_t kMediaModes = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
// Added to the device id to form the "wave/out" id, so device 3 answers 43.
constexpr uint32_t kWaveOutBase = 40;
constexpr const char16_t* kUiLibrary = u"TESTTSPUI.DLL";
constexpr uint32_t kRequestCodeOffset = 88;
// The highest field written to a dialog block is the 32-bit one at offset 96, so a block needs 96
// + 4 = 100 bytes.
constexpr uint32_t kDialogBlockMinimum = 100;

struct Instance;
struct Line;

// A call's address doubles as the HDRVCALL given to TAPI. The owning line therefore keeps calls by
// unique_ptr: growing the vector moves the pointers but not the calls, and handles stay good until
// the call is erased.
struct Call {
    Line* line = nullptr;
    // TAPI's own handle, passed back with each event of the call. For an inbound call it is null
    // until LINE_NEWCALL has returned it.
    HTAPICALL htCall = nullptr;
    uint32_t state = LINECALLSTATE_IDLE;
    uint32_t mode = 0;
    uint32_t origin = LINECALLORIGIN_OUTBOUND;
    std::u16string number;
    // Buffer of the requester, not owned here; null means that no digit gathering is pending. It
    // is filled by the "gathered" command, long after the request itself has returned.
    LPWSTR gather = nullptr;
    // Number of digits asked for, without the terminator; the copy is given one more unit for
    // that.
    uint32_t gatherSize = 0;
    // The requester's id, returned unchanged in LINE_GATHERDIGITS so that it can match the event
    // to its request.
    uint32_t gatherId = 0;
};

// As with Call, the address is the handle, here HDRVLINE. It lasts until the provider id is
// initialized again or shut down; closing a line does not destroy it.
struct Line {
    uint32_t device = 0;
    Instance* instance = nullptr;
    HTAPILINE htLine = nullptr;
    // Set by lineOpen and null again after lineClose. Senders test it for null, which is how a
    // closed line stays silent.
    LINEEVENT event = nullptr;
    bool open = false;
    uint32_t detection = 0;
    // In order of creation. Control commands that act on a call take the last one, the newest.
    std::vector<std::unique_ptr<Call>> calls;
    // Opaque bytes that lineGetDevConfig returns until lineSetDevConfig replaces them.
    std::vector<uint8_t> devConfig{1, 2, 3, 4};
};

// One per permanent provider id. Its lines cover consecutive device ids from lineBase: with
// lineBase 4 and two lines, ids 4 and 5.
struct Instance {
    uint32_t id = 0;
    uint32_t lineBase = 0, phoneBase = 0, numLines = 0;
    ASYNC_COMPLETION completion = nullptr;
    bool initialized = false;
    std::vector<std::unique_ptr<Line>> lines;
};

// Work runs strictly in queue order. An item's due time also holds back those behind it: after one
// queued with 500 ms, another with 0 ms still runs second.
struct Work {
    std::chrono::steady_clock::time_point due;
    std::function<void()> run;
};

// Guards the instances with their lines and calls, the log, the test settings and the held
// completions. It is not recursive, so code that holds it must neither call seen() nor call back
// into TAPI.
std::mutex g_lock;
std::map<uint32_t, std::unique_ptr<Instance>> g_instances;
std::vector<std::string> g_seen;
// Delay, result, hold and early are set by control commands and read once per request in finish().
uint32_t g_delayMs = 0;
LONG g_result = 0;
bool g_hold = false;
bool g_early = false;
// Completions kept back while "hold" is on; they run on "release" and are dropped at the last
// shutdown.
std::vector<std::function<void()>> g_held;
// Copy of the parameters of the latest lineDevSpecific, kept for the "devspecific" command.
std::vector<uint8_t> g_lastBlock;
// Stays -1 until the first generic dialog request, so a test can tell "not asked yet" from an
// answer.
int g_privileged = -1;

// Completions and state walks run here, outside every lock of the provider.
std::mutex g_workLock;
// Signalled for new work and for stopping; the worker checks both again after each wake-up.
std::condition_variable g_workReady;
std::deque<Work> g_work;
std::thread g_worker;
bool g_workerStop = false;
std::thread g_control;
// Negative while no control socket is up; start and stop both test it, so repeating either does
// nothing.
int g_controlFd = -1;
std::string g_controlPath;

// Takes g_lock itself. Functions that already hold it push to g_seen directly, as calling this
// would deadlock.
void seen(const std::string& text)
{
    std::lock_guard guard(g_lock);
    g_seen.push_back(text);
}

std::string deviceText(uint32_t device)
{
    return std::to_string(device);
}

// The caller must hold g_lock, and the result may be used only as long as it does. With lineBase 4
// and two lines, device 5 gives index 1, while device 6 is left to the other instances or gives
// null.
Line* lineOf(uint32_t device)
{
    for (auto& [id, instance] : g_instances)
        if (device >= instance->lineBase && device < instance->lineBase + instance->lines.size())
            return instance->lines[device - instance->lineBase].get();
    return nullptr;
}

// Finds the handle by comparing addresses and does not dereference it, so a handle to a line that
// is gone gives null instead of touching freed memory. The caller must hold g_lock.
Line* lineOf(HDRVLINE hdLine)
{
    for (auto& [id, instance] : g_instances)
        for (auto& line : instance->lines)
            if (reinterpret_cast<HDRVLINE>(line.get()) == hdLine)
                return line.get();
    return nullptr;
}

// Same search over all calls. postState also uses it to ask whether a call pointer it was given
// earlier still exists.
Call* callOf(HDRVCALL hdCall)
{
    for (auto& [id, instance] : g_instances)
        for (auto& line : instance->lines)
            for (auto& call : line->calls)
                if (reinterpret_cast<HDRVCALL>(call.get()) == hdCall)
                    return call.get();
    return nullptr;
}

// Takes g_workLock, and callers come here without g_lock, so the two locks are not nested. The
// worker is woken even for delayed work, because it may be sleeping without a deadline on an empty
// queue.
void schedule(std::function<void()> run, uint32_t delayMs)
{
    std::lock_guard guard(g_workLock);
    g_work.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(run)});
    g_workReady.notify_all();
}

void startWorker()
{
    std::lock_guard guard(g_workLock);
    // A second provider id finds the thread running and shares it.
    if (g_worker.joinable())
        return;
    // Needed after an earlier stopWorker(), which leaves the flag set; a new thread would
    // otherwise end at once.
    g_workerStop = false;
    g_worker = std::thread([] {
        std::unique_lock lock(g_workLock);
        for (;;) {
            if (g_workerStop)
                return;
            // Each wait is followed by a fresh pass through the loop, since a wake-up may be
            // spurious, may mean stop, or may have found a different front item.
            if (g_work.empty()) {
                g_workReady.wait(lock);
                continue;
            }
            if (g_work.front().due > std::chrono::steady_clock::now()) {
                g_workReady.wait_until(lock, g_work.front().due);
                continue;
            }
            // Taken out of the queue before unlocking, because the queue can change as soon as the
            // lock is released.
            auto run = std::move(g_work.front().run);
            g_work.pop_front();
            // The work calls TAPI and takes g_lock, and TAPI may answer with a request that
            // schedules more work. Holding g_workLock here would deadlock on that.
            lock.unlock();
            run();
            lock.lock();
        }
    });
}

// Pending work is discarded without running, so requests still waiting get no completion. The join
// comes after the lock is released, because the worker needs g_workLock to see the flag.
void stopWorker()
{
    {
        std::lock_guard guard(g_workLock);
        g_workerStop = true;
        g_work.clear();
        g_workReady.notify_all();
    }
    if (g_worker.joinable())
        g_worker.join();
}

Call* callOf(HDRVCALL hdCall);

// Records the state first and reports it afterwards, so that lineGetCallStatus called from within
// the event already returns the new state. The event runs after g_lock is released, on copies of
// the handles. A null call does nothing; a closed line still records the state but sends no event.
void postState(Call* call, uint32_t state, uint32_t mode, uint32_t media)
{
    if (!call)
        return;
    LINEEVENT event = nullptr;
    HTAPILINE htLine = nullptr;
    HTAPICALL htCall = nullptr;
    {
        std::lock_guard guard(g_lock);
        // A state walk that outlived its call (closed meanwhile) ends here.
        if (!callOf(reinterpret_cast<HDRVCALL>(call)))
            return;
        call->state = state;
        call->mode = mode;
        event = call->line->event;
        htLine = call->line->htLine;
        htCall = call->htCall;
    }
    if (event)
        event(htLine, htCall, LINE_CALLSTATE, state, mode, media);
}

// The end of an asynchronous request: after the set delay, unless completions are held or
// early; `states` walk the call first.
LONG finish(Instance* instance, DRV_REQUESTID id, Call* call, std::vector<uint32_t> states)
{
    ASYNC_COMPLETION completion = nullptr;
    LONG result = 0;
    bool hold = false, early = false;
    uint32_t delay = 0;
    {
        std::lock_guard guard(g_lock);
        completion = instance->completion;
        // Taken when the request arrives: a later "result" or "delay" command affects only later
        // requests, not one already queued.
        result = g_result;
        hold = g_hold;
        early = g_early;
        delay = g_delayMs;
    }
    auto complete = [completion, id, result] {
        if (completion)
            completion(id, result);
    };
    // The states and the completion reach TAPI on the requesting thread, before it has received
    // the request id as return value. Early wins when hold is on as well.
    if (early) {
        for (uint32_t state : states)
            postState(call, state, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
        complete();
        return static_cast<LONG>(id);
    }
    // Hold keeps back only the completion; the state walk below still goes to the worker.
    if (hold) {
        // Held at once, so that a test's "release" finds it whatever the worker did so far.
        std::lock_guard guard(g_lock);
        g_held.push_back(complete);
    }
    // The delay applies once to the whole walk, not to each state. With a delay of 200,
    // lineMakeCall reports its four states back to back after about 200 ms, followed by the
    // completion.
    schedule(
        [call, states, complete, hold] {
            for (uint32_t state : states)
                postState(call, state, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
            if (!hold)
                complete();
        },
        delay);
    // A positive request id is TAPI's sign that the request is under way and that the completion
    // will carry the result.
    return static_cast<LONG>(id);
}

// Resets the record to its bare header and then appends the data as its single item. Only a total
// size below the fixed header is refused here.
LONG fillVarString(LPVARSTRING vs, uint32_t format, const void* data, size_t size)
{
    if (!vs || vs->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    std::span<uint8_t> record(reinterpret_cast<uint8_t*>(vs), vs->dwTotalSize);
    vs->dwNeededSize = sizeof(VARSTRING);
    vs->dwUsedSize = sizeof(VARSTRING);
    vs->dwStringFormat = format;
    appendVarItem(record, offsetof(VARSTRING, dwStringSize),
                  std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
    return 0;
}

// The key is named after the provider id: provider 7 reads "Lines" under Software\TestTsp\7.
uint32_t configuredLines(uint32_t providerId)
{
    auto key = registry::Key::open(registry::Hive::LocalMachine, "Software\\TestTsp\\" + std::to_string(providerId));
    if (!key)
        return kDefaultLines;
    return key->readDword("Lines").valueOr(kDefaultLines);
}

// Upper case, without prefix or padding: 255 gives "FF". Eight digits and the terminator fit well
// within the buffer.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string control(const std::string& command);

// Optional by design of its exits: without QLPC_RUNDIR, with a path that is too long, or when the
// socket cannot be set up, it returns quietly and the provider works without it. TestTsp_control
// still reaches the same commands.
void startControlSocket()
{
    if (g_controlFd >= 0)
        return;
    const char* runDir = std::getenv("QLPC_RUNDIR");
    if (!runDir || !*runDir)
        return;
    g_controlPath = std::string(runDir) + "/testtsp.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminator, which the copy below includes. With the 108 bytes of
    // Linux, 107 characters fit and 108 are refused.
    if (g_controlPath.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, g_controlPath.c_str(), g_controlPath.size() + 1);
    ::unlink(g_controlPath.c_str());
    // Sequenced packets keep message boundaries, so one recv is one command and one send is one
    // reply, with no framing needed.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    // The test that runs the server (its own user, or root) steers it; nobody else.
    ::chmod(g_controlPath.c_str(), 0600);
    g_controlFd = fd;
    // The descriptor is captured by value, because stopControlSocket() resets g_controlFd while
    // this thread may still be running.
    g_control = std::thread([fd] {
        for (;;) {
            // Clients are served one after another: the next is accepted once the current one has
            // disconnected. An error other than EINTR, as after the shutdown in
            // stopControlSocket(), ends the thread.
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Limits the length of a command; the rest of a longer packet is discarded by the
            // socket.
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                // Zero means that the client has disconnected, a negative value an error; either
                // way the thread goes back to accepting.
                if (n <= 0)
                    break;
                const std::string reply = control(std::string(buffer, static_cast<size_t>(n)));
                (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    });
}

// Shutting the socket down makes a waiting accept4 return with an error, which lets the thread
// finish before it is joined. The socket's file is removed last.
void stopControlSocket()
{
    if (g_controlFd < 0)
        return;
    ::shutdown(g_controlFd, SHUT_RDWR);
    ::close(g_controlFd);
    g_controlFd = -1;
    if (g_control.joinable())
        g_control.join();
    ::unlink(g_controlPath.c_str());
}

// Runs one command and returns its reply as text. The verbs handled first concern the whole
// provider; the later ones take a device id as their second word, and most of those need an open
// line. It takes g_lock in short sections, so callers must not hold it.
std::string control(const std::string& command)
{
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    if (verb == "seen") {
        std::lock_guard guard(g_lock);
        std::string out;
        for (const std::string& line : g_seen)
            out += line + "\n";
        return out;
    }
    if (verb == "clear") {
        std::lock_guard guard(g_lock);
        g_seen.clear();
        return "ok";
    }
    if (verb == "delay") {
        std::lock_guard guard(g_lock);
        in >> g_delayMs;
        return "ok";
    }
    if (verb == "result") {
        std::string value;
        in >> value;
        std::lock_guard guard(g_lock);
        // Read as hexadecimal, so "result 10" makes later requests complete with 16.
        g_result = static_cast<LONG>(std::stoul(value, nullptr, 16));
        return "ok";
    }
    // Any word other than "on" switches the setting off. Switching hold off does not run what is
    // already held; that takes a "release".
    if (verb == "hold" || verb == "early") {
        std::string on;
        in >> on;
        std::lock_guard guard(g_lock);
        (verb == "hold" ? g_hold : g_early) = on == "on";
        return "ok";
    }
    // The list is swapped out under the lock and run without it, since the completions call TAPI.
    // One that is held meanwhile waits for the next release. The reply is the number that ran.
    if (verb == "release") {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard guard(g_lock);
            held.swap(g_held);
        }
        for (auto& complete : held)
            complete();
        return std::to_string(held.size());
    }
    if (verb == "devspecific") {
        std::lock_guard guard(g_lock);
        // A 32-bit FNV-1a hash lets a test compare a large block by a short reply. An empty block
        // answers "0 811C9DC5".
        uint32_t hash = 2166136261u;
        for (uint8_t byte : g_lastBlock)
            hash = (hash ^ byte) * 16777619u;
        return std::to_string(g_lastBlock.size()) + " " + hex(hash);
    }
    if (verb == "privileged") {
        std::lock_guard guard(g_lock);
        return std::to_string(g_privileged);
    }
    // Remains 0 when no number follows the verb, so the command then addresses device 0.
    uint32_t device = 0;
    in >> device;
    LINEEVENT event = nullptr;
    HTAPILINE htLine = nullptr;
    Call* call = nullptr;
    {
        std::lock_guard guard(g_lock);
        Line* line = lineOf(device);
        if (!line)
            return "no line";
        // Answered before the check for an open line, so it also works on a closed one.
        if (verb == "detection")
            return hex(line->detection);
        event = line->event;
        htLine = line->htLine;
        if (!line->open || !event)
            return "not open";
        if (verb == "inbound") {
            // The call is complete and in the list before TAPI hears of it, because TAPI may ask
            // for its status or info from within LINE_NEWCALL. Without a number the call carries
            // no caller id.
            auto made = std::make_unique<Call>();
            made->line = line;
            made->origin = LINECALLORIGIN_INBOUND;
            std::string number;
            in >> number;
            made->number = base::utf8ToUtf16(number);
            made->state = LINECALLSTATE_OFFERING;
            call = made.get();
            line->calls.push_back(std::move(made));
        } else if (!line->calls.empty()) {
            // Every verb other than "inbound" works on the newest call of the line, if there is
            // one.
            call = line->calls.back().get();
        }
    }
    if (verb == "inbound") {
        HTAPICALL htCall = nullptr;
        // LINE_NEWCALL hands over our call as the driver's handle and a place where TAPI writes
        // its own. It must precede the offering state, since postState() sends that state with the
        // handle obtained here.
        event(htLine, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(call), reinterpret_cast<DWORD_PTR>(&htCall),
              0);
        {
            std::lock_guard guard(g_lock);
            call->htCall = htCall;
        }
        postState(call, LINECALLSTATE_OFFERING, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
        return "ok";
    }
    if (verb == "linedevstate") {
        std::string state;
        in >> state;
        event(htLine, nullptr, LINE_LINEDEVSTATE, std::stoul(state, nullptr, 16), 0, 0);
        return "ok";
    }
    if (verb == "close") {
        event(htLine, nullptr, LINE_CLOSE, 0, 0, 0);
        return "ok";
    }
    if (!call)
        return "no call";
    // State and mode are both hexadecimal, and a missing mode stays "0": "state 0 100" posts state
    // 0x100 with mode 0 to the newest call of device 0.
    if (verb == "state") {
        std::string state, mode = "0";
        in >> state >> mode;
        postState(call, static_cast<uint32_t>(std::stoul(state, nullptr, 16)),
                  static_cast<uint32_t>(std::stoul(mode, nullptr, 16)), LINEMEDIAMODE_INTERACTIVEVOICE);
        return "ok";
    }
    if (verb == "gathered") {
        std::string digits;
        in >> digits;
        uint32_t id = 0;
        {
            std::lock_guard guard(g_lock);
            if (!call->gather)
                return "no gathering";
            const std::u16string wide = base::utf8ToUtf16(digits);
            // Room for the requested digits plus the terminator: for four digits, five units.
            base::copyTerminated(call->gather, call->gatherSize + 1, wide);
            id = call->gatherId;
            // Each gathering is answered once; a second "gathered" without a new request replies
            // "no gathering".
            call->gather = nullptr;
        }
        event(htLine, call->htCall, LINE_GATHERDIGITS, LINEGATHERTERM_BUFFERFULL, id, 0);
        return "ok";
    }
    return "unknown";
}

} // namespace

extern "C" {

// Entry for a test in the same process. It returns the full length of the reply even when the
// answer is cut: "unknown" with a size of 4 stores "unk" and returns 7, so the caller can detect
// the cut.
int TestTsp_control(const char* command, char* answer, size_t answerSize)
{
    const std::string reply = control(command ? command : "");
    if (answer && answerSize) {
        const size_t n = std::min(reply.size(), answerSize - 1);
        std::memcpy(answer, reply.data(), n);
        answer[n] = '\0';
    }
    return static_cast<int>(reply.size());
}

LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion, LPDWORD lpdwTSPIVersion)
{
    // The offered range must include TSPI_VERSION, the one version this provider speaks.
    if (dwLowVersion > TSPI_VERSION || dwHighVersion < TSPI_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *lpdwTSPIVersion = TSPI_VERSION;
    return 0;
}

LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones, HPROVIDER,
                              LINEEVENT, PHONEEVENT)
{
    // The line count comes from the registry here, whereas TSPI_providerInit creates as many lines
    // as its caller names.
    seen("TSPI_providerEnumDevices " + std::to_string(dwPermanentProviderID));
    *lpdwNumLines = configuredLines(dwPermanentProviderID);
    *lpdwNumPhones = 0;
    return 0;
}

LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                       DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR, ASYNC_COMPLETION lpfnCompletionProc,
                       LPDWORD lpdwTSPIOptions)
{
    // Logged before the version check, so a refused initialization shows up in the log too.
    seen("TSPI_providerInit " + std::to_string(dwPermanentProviderID) + " " + std::to_string(dwLineDeviceIDBase));
    if (dwTSPIVersion != TSPI_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    {
        std::lock_guard guard(g_lock);
        // Initializing a known id again keeps the Instance object, to which requests in progress
        // may point, but replaces its lines; line and call handles given out before are then no
        // longer found.
        auto& instance = g_instances[dwPermanentProviderID];
        if (!instance)
            instance = std::make_unique<Instance>();
        instance->id = dwPermanentProviderID;
        instance->lineBase = dwLineDeviceIDBase;
        instance->phoneBase = dwPhoneDeviceIDBase;
        instance->numLines = static_cast<uint32_t>(dwNumLines);
        instance->completion = lpfnCompletionProc;
        instance->initialized = true;
        instance->lines.clear();
        for (uint32_t i = 0; i < dwNumLines; ++i) {
            auto line = std::make_unique<Line>();
            line->device = dwLineDeviceIDBase + i;
            line->instance = instance.get();
            instance->lines.push_back(std::move(line));
        }
    }
    if (lpdwTSPIOptions)
        *lpdwTSPIOptions = 0;
    // Both return at once when already running, so several provider ids share one worker and one
    // socket.
    startWorker();
    startControlSocket();
    return 0;
}

LONG TSPI_providerShutdown(DWORD, DWORD dwPermanentProviderID)
{
    seen("TSPI_providerShutdown " + std::to_string(dwPermanentProviderID));
    bool last = false;
    {
        std::lock_guard guard(g_lock);
        g_instances.erase(dwPermanentProviderID);
        last = g_instances.empty();
    }
    // Done without g_lock: both functions join a thread that may itself be waiting for that lock.
    // Held completions are dropped only after the threads have ended, so neither can add or run
    // one in between.
    if (last) {
        stopWorker();
        stopControlSocket();
        std::lock_guard guard(g_lock);
        g_held.clear();
    }
    return 0;
}

LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName)
{
    base::copyTerminated(lpszUIDLLName, kUiLibraryNameChars, kUiLibrary);
    return 0;
}

// Answers the dialog code of the UI library. Request 1 fills the block with the ids and line count
// of the addressed instance, 3 and 4 succeed without touching it, and others are refused.
LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize)
{
    seen("TSPI_providerGenericDialogData " + std::to_string(dwObjectID) + " " + std::to_string(dwObjectType) + " "
         + std::to_string(dwSize));
    {
        // Recorded before the parameters are checked, so the "privileged" command reports on a
        // refused request as well.
        std::lock_guard guard(g_lock);
        g_privileged = tapiCallerPrivileged();
    }
    if (!lpParams || dwSize < kDialogBlockMinimum)
        return LINEERR_INVALPARAM;
    std::span<uint8_t> block(static_cast<uint8_t*>(lpParams), dwSize);
    const uint32_t request = fieldAt(block, kRequestCodeOffset);
    if (request == 3 || request == 4)
        return 0;
    if (request != 1)
        return LINEERR_OPERATIONUNAVAIL;
    std::lock_guard guard(g_lock);
    Instance* instance = nullptr;
    // The object id is a provider id or a line device id, depending on the type. Any other type
    // leaves the instance null and is refused below.
    if (dwObjectType == TUISPIDLL_OBJECT_PROVIDERID) {
        auto it = g_instances.find(static_cast<uint32_t>(dwObjectID));
        instance = it == g_instances.end() ? nullptr : it->second.get();
    } else if (dwObjectType == TUISPIDLL_OBJECT_LINEID) {
        Line* line = lineOf(static_cast<uint32_t>(dwObjectID));
        instance = line ? line->instance : nullptr;
    }
    if (!instance)
        return LINEERR_INVALDEVICEHANDLE;
    setFieldAt(block, 8, instance->id);
    setFieldAt(block, 12, instance->lineBase);
    setFieldAt(block, 16, instance->phoneBase);
    setFieldAt(block, 92, instance->numLines);
    setFieldAt(block, 96, 0);
    return 0;
}

LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD, DWORD, LPLINEDEVCAPS lpLineDevCaps)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(dwDeviceID);
    if (!line)
        return LINEERR_BADDEVICEID;
    if (lpLineDevCaps->dwTotalSize < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    std::span<uint8_t> record(reinterpret_cast<uint8_t*>(lpLineDevCaps), lpLineDevCaps->dwTotalSize);
    // Clears from offset 4 on, to keep the caller's dwTotalSize, which is the first field.
    std::memset(record.data() + 4, 0, sizeof(LINEDEVCAPS) - 4);
    lpLineDevCaps->dwNeededSize = sizeof(LINEDEVCAPS);
    lpLineDevCaps->dwUsedSize = sizeof(LINEDEVCAPS);
    // Derived from the device id: device 3 gets 0x1003.
    lpLineDevCaps->dwPermanentLineID = 0x1000 + dwDeviceID;
    lpLineDevCaps->dwStringFormat = STRINGFORMAT_UNICODE;
    lpLineDevCaps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    lpLineDevCaps->dwNumAddresses = 1;
    lpLineDevCaps->dwBearerModes = LINEBEARERMODE_VOICE;
    lpLineDevCaps->dwMediaModes = kMediaModes;
    lpLineDevCaps->dwMaxNumActiveCalls = 1;
    lpLineDevCaps->dwLineFeatures = LINEFEATURE_MAKECALL | LINEFEATURE_DEVSPECIFIC;
    const std::u16string name = base::utf8ToUtf16("Test Line " + std::to_string(dwDeviceID - line->instance->lineBase));
    appendVarItem(record, offsetof(LINEDEVCAPS, dwProviderInfoSize), utf16Bytes(u"Test Provider"));
    appendVarItem(record, offsetof(LINEDEVCAPS, dwLineNameSize), utf16Bytes(name));
    // A list of names that ends with an empty one. The written final \0 and the literal's own
    // terminator supply the two zeros, and sizeof includes both: 20 units, 40 bytes.
    static const char16_t classes[] = u"tapi/line\0wave/out\0";
    appendVarItem(record, offsetof(LINEDEVCAPS, dwDeviceClassesSize),
                  std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(classes), sizeof classes));
    return 0;
}

LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD, LPLINEEXTENSIONID lpExtensionID)
{
    *lpExtensionID = LINEEXTENSIONID{0x7E57, dwDeviceID, 0, 1};
    return 0;
}

LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD, LINEEVENT lpfnEventProc)
{
    // Logged before the lookup, so an attempt to open an unknown device is recorded too.
    seen("TSPI_lineOpen " + deviceText(dwDeviceID));
    std::lock_guard guard(g_lock);
    Line* line = lineOf(dwDeviceID);
    if (!line)
        return LINEERR_BADDEVICEID;
    // From here on events for this line carry TAPI's handle. Opening it again simply replaces
    // handle and callback.
    line->htLine = htLine;
    line->event = lpfnEventProc;
    line->open = true;
    *lphdLine = reinterpret_cast<HDRVLINE>(line);
    return 0;
}

LONG TSPI_lineClose(HDRVLINE hdLine)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(hdLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    // Pushed directly because g_lock is already held.
    g_seen.push_back("TSPI_lineClose " + deviceText(line->device));
    line->open = false;
    // Silences the line: later state changes are recorded but not sent. Its calls stay in the list
    // until TSPI_lineCloseCall removes them.
    line->event = nullptr;
    return 0;
}

LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(hdLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    // One unsupported bit refuses the whole request; the earlier setting stays and nothing is
    // logged.
    if (dwMediaModes & ~kMediaModes)
        return LINEERR_INVALMEDIAMODE;
    line->detection = dwMediaModes;
    g_seen.push_back("TSPI_lineSetDefaultMediaDetection " + deviceText(line->device) + " " + hex(dwMediaModes));
    return 0;
}

// Creates the call and returns its handle at once; the progress from dial tone to connected comes
// from finish(). The handle is stored before finish() is called, because in early mode the events
// arrive before this function returns.
LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                       LPCWSTR lpszDestAddress, DWORD, LPLINECALLPARAMS const)
{
    Instance* instance = nullptr;
    Call* call = nullptr;
    {
        std::lock_guard guard(g_lock);
        Line* line = lineOf(hdLine);
        if (!line)
            return LINEERR_INVALLINEHANDLE;
        g_seen.push_back("TSPI_lineMakeCall " + deviceText(line->device));
        auto made = std::make_unique<Call>();
        made->line = line;
        made->htCall = htCall;
        made->origin = LINECALLORIGIN_OUTBOUND;
        if (lpszDestAddress)
            made->number = lpszDestAddress;
        // The raw pointer stays good after the move below, which transfers ownership without
        // moving the call.
        call = made.get();
        line->calls.push_back(std::move(made));
        *lphdCall = reinterpret_cast<HDRVCALL>(call);
        instance = line->instance;
    }
    return finish(instance, dwRequestID, call,
                  {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED});
}

// The other call requests: each walks its call to the state it leads to, then completes.
#define TESTTSP_CALL_REQUEST(name, states)                                                                           \
    {                                                                                                                \
        Instance* instance = nullptr;                                                                                \
        Call* call = nullptr;                                                                                        \
        {                                                                                                            \
            std::lock_guard guard(g_lock);                                                                           \
            call = callOf(hdCall);                                                                                   \
            if (!call)                                                                                               \
                return LINEERR_INVALCALLHANDLE;                                                                      \
            g_seen.push_back(std::string(name) + " " + deviceText(call->line->device));                              \
            instance = call->line->instance;                                                                         \
        }                                                                                                            \
        return finish(instance, dwRequestID, call, states);                                                          \
    }

// The macro's body uses hdCall and dwRequestID, so each function using it must give its parameters
// these names. Parameters left unnamed have no effect: lineSwapHold puts hdCall on hold and leaves
// the other call as it is. An empty list, as in lineSetCallParams, completes the request without
// changing the call's state.
LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineDial", (std::vector<uint32_t>{LINECALLSTATE_DIALING}))
LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineAnswer", (std::vector<uint32_t>{LINECALLSTATE_CONNECTED}))
LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineAccept", (std::vector<uint32_t>{LINECALLSTATE_ACCEPTED}))
LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineDrop", (std::vector<uint32_t>{LINECALLSTATE_IDLE}))
LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
    TESTTSP_CALL_REQUEST("TSPI_lineHold", (std::vector<uint32_t>{LINECALLSTATE_ONHOLD}))
LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
    TESTTSP_CALL_REQUEST("TSPI_lineUnhold", (std::vector<uint32_t>{LINECALLSTATE_CONNECTED}))
LONG TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineBlindTransfer", (std::vector<uint32_t>{LINECALLSTATE_IDLE}))
LONG TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD, DWORD, DWORD, LPLINEDIALPARAMS const)
    TESTTSP_CALL_REQUEST("TSPI_lineSetCallParams", (std::vector<uint32_t>{}))
LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL)
    TESTTSP_CALL_REQUEST("TSPI_lineSwapHold", (std::vector<uint32_t>{LINECALLSTATE_ONHOLD}))
LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL)
    TESTTSP_CALL_REQUEST("TSPI_lineAddToConference", (std::vector<uint32_t>{}))

LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                            LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const)
{
    // The consultation call is added to the line of the original, whose own state does not change.
    // Being the newest, it is the one that later control commands for this line address.
    Instance* instance = nullptr;
    Call* consult = nullptr;
    {
        std::lock_guard guard(g_lock);
        Call* call = callOf(hdCall);
        if (!call)
            return LINEERR_INVALCALLHANDLE;
        g_seen.push_back("TSPI_lineSetupTransfer " + deviceText(call->line->device));
        auto made = std::make_unique<Call>();
        made->line = call->line;
        made->htCall = htConsultCall;
        consult = made.get();
        call->line->calls.push_back(std::move(made));
        *lphdConsultCall = reinterpret_cast<HDRVCALL>(consult);
        instance = call->line->instance;
    }
    return finish(instance, dwRequestID, consult, {LINECALLSTATE_DIALTONE});
}

// Moves only hdCall to idle; the consultation call keeps its state.
LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL, HTAPICALL, LPHDRVCALL, DWORD)
    TESTTSP_CALL_REQUEST("TSPI_lineCompleteTransfer", (std::vector<uint32_t>{LINECALLSTATE_IDLE}))

LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // Saved across the memset, which clears the whole structure including the size the caller had
    // filled in.
    const DWORD total = lpCallStatus->dwTotalSize;
    std::memset(lpCallStatus, 0, sizeof *lpCallStatus);
    lpCallStatus->dwTotalSize = total;
    lpCallStatus->dwNeededSize = sizeof *lpCallStatus;
    lpCallStatus->dwUsedSize = sizeof *lpCallStatus;
    lpCallStatus->dwCallState = call->state;
    lpCallStatus->dwCallStateMode = call->mode;
    // An offered call can be answered or dropped; in every other state, idle included, drop, hold
    // and blind transfer are reported.
    lpCallStatus->dwCallFeatures = call->state == LINECALLSTATE_OFFERING
                                       ? LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP
                                       : LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER;
    return 0;
}

LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    std::span<uint8_t> record(reinterpret_cast<uint8_t*>(lpCallInfo), lpCallInfo->dwTotalSize);
    std::memset(record.data() + 4, 0, sizeof(LINECALLINFO) - 4);
    lpCallInfo->dwNeededSize = sizeof(LINECALLINFO);
    lpCallInfo->dwUsedSize = sizeof(LINECALLINFO);
    lpCallInfo->dwLineDeviceID = call->line->device;
    lpCallInfo->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    lpCallInfo->dwOrigin = call->origin;
    lpCallInfo->dwCallerIDFlags = LINECALLPARTYID_UNKNOWN;
    lpCallInfo->dwCalledIDFlags = LINECALLPARTYID_UNKNOWN;
    // The same field holds the number dialled or the number calling, so the origin decides where
    // it goes. After "inbound 0 555" it is reported as caller id; after lineMakeCall to 555, as
    // called id. The flags of the other party remain unknown.
    if (!call->number.empty()) {
        const bool outbound = call->origin == LINECALLORIGIN_OUTBOUND;
        (outbound ? lpCallInfo->dwCalledIDFlags : lpCallInfo->dwCallerIDFlags) = LINECALLPARTYID_ADDRESS;
        appendVarItem(record, outbound ? offsetof(LINECALLINFO, dwCalledIDSize) : offsetof(LINECALLINFO, dwCallerIDSize),
                      utf16Bytes(call->number));
    }
    return 0;
}

LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD, HDRVCALL, DWORD, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(hdLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    const std::u16string deviceClass = lpszDeviceClass ? lpszDeviceClass : u"";
    if (deviceClass == u"wave/out") {
        const uint32_t number = kWaveOutBase + line->device;
        uint8_t bytes[4];
        setFieldAt(bytes, 0, number);
        return fillVarString(lpDeviceID, STRINGFORMAT_BINARY, bytes, sizeof bytes);
    }
    if (deviceClass == u"tapi/line") {
        const std::vector<uint8_t> name = utf16Bytes(u"line " + base::utf8ToUtf16(std::to_string(line->device)));
        return fillVarString(lpDeviceID, STRINGFORMAT_UNICODE, name.data(), name.size());
    }
    return LINEERR_INVALDEVICECLASS;
}

LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(hdLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    const DWORD total = lpLineDevStatus->dwTotalSize;
    std::memset(lpLineDevStatus, 0, sizeof *lpLineDevStatus);
    lpLineDevStatus->dwTotalSize = total;
    lpLineDevStatus->dwNeededSize = sizeof *lpLineDevStatus;
    lpLineDevStatus->dwUsedSize = sizeof *lpLineDevStatus;
    // The line is reported as connected and in service regardless of its calls.
    lpLineDevStatus->dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    lpLineDevStatus->dwRoamMode = LINEROAMMODE_UNAVAIL;
    return 0;
}

LONG TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD, HDRVCALL, LPVOID lpParams, DWORD dwSize)
{
    Instance* instance = nullptr;
    {
        std::lock_guard guard(g_lock);
        Line* line = lineOf(hdLine);
        if (!line)
            return LINEERR_INVALLINEHANDLE;
        g_seen.push_back("TSPI_lineDevSpecific " + deviceText(line->device) + " " + std::to_string(dwSize));
        const auto* bytes = static_cast<const uint8_t*>(lpParams);
        // Copied, since the "devspecific" command reads it after this request has returned. A null
        // pointer gives an empty block whatever dwSize says.
        g_lastBlock.assign(bytes, bytes + (bytes ? dwSize : 0));
        instance = line->instance;
    }
    // No call and no states, so finish() has just the completion to deliver.
    return finish(instance, dwRequestID, nullptr, {});
}

LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(dwDeviceID);
    if (!line)
        return LINEERR_BADDEVICEID;
    return fillVarString(lpDeviceConfig, STRINGFORMAT_BINARY, line->devConfig.data(), line->devConfig.size());
}

// Replaces the whole configuration, length included; a null pointer leaves it empty. The line is
// addressed by device id and need not be open.
LONG TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize, LPCWSTR)
{
    std::lock_guard guard(g_lock);
    Line* line = lineOf(dwDeviceID);
    if (!line)
        return LINEERR_BADDEVICEID;
    const auto* bytes = static_cast<const uint8_t*>(lpDeviceConfig);
    line->devConfig.assign(bytes, bytes + (bytes ? dwSize : 0));
    return 0;
}

// Only notes where the digits should go and returns; the "gathered" command supplies them and
// raises the event. The buffer must therefore stay valid until then. A new request replaces a
// pending one without an event, and a null buffer cancels it.
LONG TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD, LPWSTR lpsDigits, DWORD dwNumDigits, LPCWSTR,
                           DWORD, DWORD)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    g_seen.push_back("TSPI_lineGatherDigits " + deviceText(call->line->device) + " " + std::to_string(dwNumDigits));
    call->gather = lpsDigits;
    call->gatherSize = dwNumDigits;
    call->gatherId = dwEndToEndID;
    return 0;
}

LONG TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD, LPCWSTR lpszDigits, DWORD)
{
    LINEEVENT event = nullptr;
    HTAPILINE htLine = nullptr;
    HTAPICALL htCall = nullptr;
    {
        std::lock_guard guard(g_lock);
        Call* call = callOf(hdCall);
        if (!call)
            return LINEERR_INVALCALLHANDLE;
        g_seen.push_back("TSPI_lineGenerateDigits " + deviceText(call->line->device) + " "
                         + base::utf16ToUtf8(lpszDigits ? lpszDigits : u""));
        // Copied while the lock is held, because the call may have been closed by the time the
        // worker sends the event.
        event = call->line->event;
        htLine = call->line->htLine;
        htCall = call->htCall;
    }
    // Sent from the worker so that the event does not arrive inside the request. The delay, hold
    // and early settings play no part, but work queued before it still runs first.
    schedule([=] { if (event) event(htLine, htCall, LINE_GENERATE, LINEGENERATETERM_DONE, dwEndToEndID, 0); }, 0);
    return 0;
}

// Just records the request; unlike lineGenerateDigits it raises no LINE_GENERATE event.
LONG TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD, DWORD, DWORD, DWORD dwNumTones, LPLINEGENERATETONE const)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    g_seen.push_back("TSPI_lineGenerateTone " + deviceText(call->line->device) + " " + std::to_string(dwNumTones));
    return 0;
}

LONG TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    g_seen.push_back("TSPI_lineMonitorDigits " + deviceText(call->line->device) + " " + hex(dwDigitModes));
    return 0;
}

LONG TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD, LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // The first frequency is added when there is a list: two entries starting with 440 on device 0
    // log "TSPI_lineMonitorTones 0 2 440".
    g_seen.push_back("TSPI_lineMonitorTones " + deviceText(call->line->device) + " " + std::to_string(dwNumEntries)
                     + (lpToneList && dwNumEntries ? " " + std::to_string(lpToneList[0].dwFrequency1) : ""));
    return 0;
}

// Ends the life of the handle. A state walk still queued for the call finds it gone and sends
// nothing more, while the completion of that request is still delivered.
LONG TSPI_lineCloseCall(HDRVCALL hdCall)
{
    std::lock_guard guard(g_lock);
    Call* call = callOf(hdCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    g_seen.push_back("TSPI_lineCloseCall " + deviceText(call->line->device));
    // The call goes; later events of the line name it no more.
    auto& calls = call->line->calls;
    for (auto it = calls.begin(); it != calls.end(); ++it)
        if (it->get() == call) {
            // Destroys the call and invalidates the iterator, so the loop must end here.
            calls.erase(it);
            break;
        }
    return 0;
}

} // extern "C"
