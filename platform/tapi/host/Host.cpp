/*
 * Serves telephony clients: it loads the providers listed in the registry, turns request frames
 * into calls of their TSPI functions and sends results and events back as frames. A frame enters
 * through Host::handle, which locks the provider table and picks a handler; handlers check their
 * input under m_lock, release it for the provider call and take it again to answer. Asynchronous
 * functions return their request id and finish later through completionProc, which leads to a
 * LINE_REPLY message. Events arrive through lineEventProc and go to the clients whose opens or
 * call handles they concern. Host::start must have set g_active before a provider can call back.
 */
#include "platform/tapi/host/Host.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/base/DynamicLibrary.h"
#include "platform/base/Utf.h"
#include "platform/registry/Key.h"
#include "platform/tapi/Protocol.h"
#include "platform/tapi/RecordCodec.h"
#include "platform/tapi/Tspi.h"

namespace platform::tapi {

using protocol::FrameReader;
using protocol::FrameWriter;
using protocol::Function;
using protocol::Message;

namespace {

constexpr const char* kProvidersKey = "Software\\Telephony\\Providers";
// Providers return a pending request's id as a signed LONG, and error codes are negative. Ids up
// to this value stay positive and cannot be taken for an error.
constexpr uint32_t kMaxRequestId = 0x7FFFFFFF;
constexpr uint32_t kLowestApiVersion = TAPI_VERSION1_0;
constexpr uint32_t kHighestApiVersion = TAPI_CURRENT_VERSION;
// Used as a mask: a privilege with a bit outside these three is refused at open.
constexpr uint32_t kAllPrivileges = LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;
// A line's token is this base plus its device id, so device 3 has token 0x10003 and lineEvent
// subtracts the base to get 3 back. The base also keeps device 0's token from being null.
constexpr uintptr_t kLineTokenBase = 0x10000;

// Set only on the thread that runs a provider's generic dialog call, and only for its duration. A
// provider that asks from another thread gets false.
thread_local bool t_callerPrivileged = false;

// One pointer for every entry of TSPI_FUNCTIONS. A pointer stays null when the library does not
// export the function, so callers test it before the call.
struct Tspi {
#define TSPI_POINTER(name, parameters) LONG(*name) parameters = nullptr;
    TSPI_FUNCTIONS(TSPI_POINTER)
#undef TSPI_POINTER
};

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...)
{
    // The environment is read once, at the first trace; setting the variable later changes
    // nothing.
    static const bool enabled = std::getenv("TAPISRV_TRACE") != nullptr;
    if (!enabled)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::fputs("tapisrv: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

std::u16string wide(const std::string& text)
{
    return base::utf8ToUtf16(text);
}

// A UTF-16 argument for a provider, null when the client gave none.
const char16_t* wideOrNull(const std::u16string& text, bool given)
{
    return given ? text.c_str() : nullptr;
}

// Subtracting 1 flips the lowest set bit and those under it: 4 & 3 is 0, so 4 passes, while 6 & 5
// is 4, so 6 fails. Zero would pass that test and is excluded first.
bool exactlyOne(uint32_t bits)
{
    return bits != 0 && (bits & (bits - 1)) == 0;
}

// Puts back the earlier value rather than false, so a nested scope leaves the outer one as it was,
// also when the scope is left by an exception.
struct ScopedPrivilege {
    explicit ScopedPrivilege(bool on) : m_previous(t_callerPrivileged) { t_callerPrivileged = on; }
    ~ScopedPrivilege() { t_callerPrivileged = m_previous; }
    bool m_previous;
};

// Weak, so registering a host does not keep it alive; inProcess returns null once its last owner
// is gone.
std::weak_ptr<Host> g_inProcess;
std::mutex g_inProcessLock;

} // namespace

bool callerPrivileged()
{
    return t_callerPrivileged;
}

// Two ways to qualify: running under the server's own effective user, or being an administrator.
// The result decides nothing here; the handlers read the flag stored with the session's peer.
bool isPrivilegedPeer(const base::Identity& identity)
{
    return identity.uid == ::geteuid() || base::isAdministrator(identity);
}

// Accepts a bare file name only: either kind of slash is refused. At least one character must
// stand before the extension, so ".tsp" with its 4 characters fails the length test, while
// "Modem.TSP" passes because the extension is lowered before it is compared.
bool validProviderFile(const std::string& file)
{
    if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
        return false;
    if (file.size() < 5)
        return false;
    std::string extension = file.substr(file.size() - 4);
    // std::tolower is defined only for unsigned char values and EOF, so a char that may be
    // negative is converted first.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".tsp";
}

// Keeps the registry's order, which startProviders turns into device numbers. An index that lacks
// its id or file name is skipped, so the result can be shorter than NumProviders; a missing key
// gives an empty list.
std::vector<ProviderEntry> readProviderList()
{
    std::vector<ProviderEntry> list;
    auto key = registry::Key::open(registry::Hive::LocalMachine, kProvidersKey, registry::Access::Read);
    if (!key)
        return list;
    const uint32_t count = key->readDword("NumProviders").valueOr(0);
    for (uint32_t i = 0; i < count; ++i) {
        auto id = key->readDword("ProviderID" + std::to_string(i));
        auto file = key->readString("ProviderFilename" + std::to_string(i));
        if (id && file)
            list.push_back({*id, *file});
    }
    return list;
}

// Where the provider list is changed: an added provider goes at the end, a removed one leaves
// the list packed.
static base::Status writeProviderList(const std::vector<ProviderEntry>& list, uint32_t nextId)
{
    auto key = registry::Key::create(registry::Hive::LocalMachine, kProvidersKey);
    if (!key)
        return base::fail(key.error());
    // The former count is read before it is overwritten, as it tells which numbered values are
    // left over.
    const uint32_t old = key->readDword("NumProviders").valueOr(0);
    for (uint32_t i = 0; i < list.size(); ++i) {
        (void)key->setDword("ProviderID" + std::to_string(i), list[i].id);
        (void)key->setString("ProviderFilename" + std::to_string(i), list[i].file);
    }
    // With 3 providers before and 2 now, indexes 0 and 1 were rewritten above and the values of
    // index 2 are deleted here.
    for (uint32_t i = static_cast<uint32_t>(list.size()); i < old; ++i) {
        (void)key->deleteValue("ProviderID" + std::to_string(i));
        (void)key->deleteValue("ProviderFilename" + std::to_string(i));
    }
    (void)key->setDword("NumProviders", static_cast<uint32_t>(list.size()));
    return key->setDword("NextProviderID", nextId);
}

// Locks are taken in the order m_providerLock, a line's openLock, m_lock, m_laterLock. The
// callbacks take g_activeLock and then m_lock, possibly on the thread that is inside a provider
// call, so m_lock has to be free whenever a provider is called.
class Host::Impl {
public:
    // Lives in a unique_ptr because its address is handed out: lines point to it, and the provider
    // itself receives it as its HPROVIDER.
    struct Provider {
        uint32_t id = 0;
        std::string file;
        base::DynamicLibrary library;
        Tspi fn;
        // The device ids the provider owns run from the base for the given count; the phone range
        // is searched when a dialog names a phone.
        uint32_t lineBase = 0, numLines = 0, phoneBase = 0, numPhones = 0;
        // Set once TSPI_providerInit succeeded, and tested before TSPI_providerShutdown so that
        // the call is not made twice or without an init.
        bool initialized = false;
        // True between addProviderBegin and addProviderEnd. Such a provider is loaded and can
        // answer its install dialog, but it has no lines and cannot be removed yet.
        bool installing = false;
    };
    // Its index in m_lines equals its device id, so entries are not taken out while the server
    // runs; a line that goes away is only marked removed.
    struct Line {
        uint32_t id = 0;
        Provider* provider = nullptr;
        // Bounds the media an owner may open the line for. It stays 0 when the capabilities could
        // not be read, and then owner opens are refused.
        uint32_t mediaCaps = 0;
        // The provider's handle for the one open that all clients of the line share; null while
        // the line is closed.
        HDRVLINE hdLine = nullptr;
        bool open = false;
        bool removed = false;
        uintptr_t token = 0;
        uint32_t detection = 0;
        // Serialises the line's TSPI_lineOpen, lineClose and media detection.
        std::mutex openLock;
    };
    struct App {
        uint32_t handle = 0;
        uint64_t session = 0;
        std::string name;
    };
    // One client's open of a line. Several of them can stand on a single TSPI_lineOpen, which ends
    // with the last.
    struct Open {
        uint32_t handle = 0;
        uint32_t app = 0;
        uint64_t session = 0;
        uint32_t device = 0;
        uint32_t privilege = 0;
        uint32_t media = 0;
        // The client's own value, sent back in the messages for this open.
        uint64_t instance = 0;
    };
    // One open's hold on a call. It belongs to a session only through its open, so callHandleOf
    // has to look up both.
    struct CallHandle {
        uint32_t handle = 0;
        uint32_t open = 0;
        uint32_t privilege = 0;
        uintptr_t call = 0;
    };
    // A call as the host knows it. The provider names it by token, the clients by their handles,
    // and it ends when the last handle goes.
    struct Call {
        uintptr_t token = 0;
        HDRVCALL hdCall = nullptr;
        uint32_t device = 0;
        // False until the first LINE_CALLSTATE arrives, which is the moment when handles are given
        // to other opens of the line.
        bool stated = false;
        // True when a client's request made the call, false for one the provider announced. Other
        // owners are not offered a client's own call.
        bool hostMade = false;
        bool closing = false;
        uint32_t state = 0;
        // The handles that keep the call alive, in the order they were added.
        std::vector<uint32_t> handles;
        // UTF-8 texts from the client that placed the call, added to the provider's record by
        // getCallRecord.
        std::string displayable, calledParty, comment;
    };
    // An asynchronous request between the provider call and its LINE_REPLY. The provider may
    // complete it before its function has returned, hence two flags: the reply goes out once both
    // returned and completed are set.
    struct Request {
        uint32_t id = 0;
        uint64_t session = 0;
        uint32_t app = 0;
        uint32_t device = 0;
        bool returned = false;
        bool completed = false;
        int32_t result = 0;
        // Handles made for the request, dropped when it fails.
        std::vector<uint32_t> madeHandles;
        // Memory handed to the provider, kept here because it has to outlive the handler that
        // started the request.
        std::vector<uint8_t> block;
    };
    struct Gather {
        uint32_t id = 0;
        uintptr_t call = 0;
        // The call handle that asked for the digits; only its open is told when the gathering
        // ends.
        uint32_t holder = 0;
        // The provider writes straight into this buffer, so it must not be resized while the
        // gathering runs.
        std::vector<char16_t> digits;
    };
    struct Session {
        uint64_t id = 0;
        Peer peer;
        // Emptied at disconnect, after which frames for the session are dropped.
        FrameSink sink;
        // What LINEDEVSTATUS's AppInfo tells of the peer's opens.
        std::string userName;
        std::string moduleName;
    };

    Impl();
    ~Impl();

    void startProviders();
    void stopAll();

    // Callbacks (any thread).
    void complete(uint32_t id, int32_t result);
    void lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

    uint64_t connect(const Peer& peer, FrameSink sink);
    void handle(uint64_t session, std::span<const uint8_t> frame);
    void disconnect(uint64_t session);
    uint32_t lineCount() const;
    size_t pendingRequests() const;
    // The value is kept within 1 to kMaxRequestId; 0 or anything larger starts again at 1.
    void setNextRequestId(uint32_t id)
    {
        std::lock_guard guard(m_lock);
        m_nextRequest = id == 0 || id > kMaxRequestId ? 1 : id;
    }

private:
    using Lock = std::unique_lock<std::mutex>;

    // Provider start, stop.
    bool startProvider(Provider& provider);
    void shutdownProvider(Provider& provider);
    void loadFunctions(Provider& provider);

    // Tables (m_lock held).
    uint32_t newHandle();
    uint32_t newRequestId();
    // The pointers these lookups return lead into the tables and hold only while m_lock does.
    // After a provider call the entry has to be looked up again.
    Session* session(uint64_t id);
    App* appOf(uint64_t session, uint32_t handle);
    Open* openOf(uint64_t session, uint32_t handle);
    CallHandle* callHandleOf(uint64_t session, uint32_t handle);
    Call* callOf(uintptr_t token);
    Line* line(uint32_t device);
    void send(uint64_t session, std::vector<uint8_t> frame);
    void post(const Open& open, uint32_t device, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3,
              uint32_t cookie = 0, std::vector<uint8_t> data = {});
    void postToHolders(Call& call, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3);
    void postToOpeners(uint32_t device, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3);
    void deliverReply(Request& request);
    uint32_t addCallHandle(Call& call, const Open& open, uint32_t privilege);
    void removeCallHandle(uint32_t handle, std::vector<std::pair<Provider*, HDRVCALL>>& toClose);
    Call& newCall(uint32_t device, bool hostMade);

    // The asynchronous request pattern: the id is made, the provider called, the answer sent.
    struct AsyncStart {
        uint32_t id = 0;
    };
    uint32_t beginRequest(uint64_t session, uint32_t app, uint32_t device);
    void finishRequest(uint64_t session, uint32_t sequence, uint32_t id, LONG result, FrameWriter* answer = nullptr);

    // Requests.
    void initialize(uint64_t s, uint32_t seq, FrameReader& in);
    void shutdown(uint64_t s, uint32_t seq, FrameReader& in);
    void shutdownApp(uint64_t s, uint32_t app);
    void negotiate(uint64_t s, uint32_t seq, FrameReader& in);
    void getDevCaps(uint64_t s, uint32_t seq, FrameReader& in);
    void openLine(uint64_t s, uint32_t seq, FrameReader& in);
    void closeLine(uint64_t s, uint32_t seq, FrameReader& in);
    void closeOpen(uint32_t open, bool dying);
    void updateDetection(Line& line);
    void getId(uint64_t s, uint32_t seq, FrameReader& in);
    void getLineDevStatus(uint64_t s, uint32_t seq, FrameReader& in);
    void appendAppInfo(std::vector<uint8_t>& buffer, const std::vector<const Open*>& openers);
    void devSpecific(uint64_t s, uint32_t seq, FrameReader& in);
    void getDevConfig(uint64_t s, uint32_t seq, FrameReader& in);
    void setDevConfig(uint64_t s, uint32_t seq, FrameReader& in);
    void makeCall(uint64_t s, uint32_t seq, FrameReader& in);
    void callRequest(uint64_t s, uint32_t seq, Function function, FrameReader& in);
    void callCreatingRequest(uint64_t s, uint32_t seq, Function function, FrameReader& in);
    void callSync(uint64_t s, uint32_t seq, Function function, FrameReader& in);
    void getCallRecord(uint64_t s, uint32_t seq, Function function, FrameReader& in);
    void deallocateCall(uint64_t s, uint32_t seq, FrameReader& in);
    void uiLibrary(uint64_t s, uint32_t seq, Function function, FrameReader& in);
    void genericDialogData(uint64_t s, uint32_t seq, FrameReader& in);
    void addProviderBegin(uint64_t s, uint32_t seq, FrameReader& in);
    void addProviderEnd(uint64_t s, uint32_t seq, FrameReader& in);
    void removeProviderBegin(uint64_t s, uint32_t seq, FrameReader& in);
    void removeProviderEnd(uint64_t s, uint32_t seq, FrameReader& in);

    void answer(uint64_t s, uint32_t seq, LONG result);
    void closeCallsLater(std::vector<std::pair<Provider*, HDRVCALL>> calls);
    void closeCalls(const std::vector<std::pair<Provider*, HDRVCALL>>& calls);
    Provider* providerById(uint32_t id);

    // Guards the tables below and the order of outgoing frames. It is not recursive, and client
    // sinks run under it, so a sink must not call back into the host.
    mutable std::mutex m_lock;
    // Shared by device calls, exclusive for provider start, stop, add and remove.
    std::shared_mutex m_providerLock;

    std::vector<std::unique_ptr<Provider>> m_providers;
    // Grows only. Its size is the next free device id and the line count that clients are given.
    std::vector<std::unique_ptr<Line>> m_lines;
    // The next provider's first phone id.
    uint32_t m_phoneCount = 0;
    std::map<uint64_t, Session> m_sessions;
    std::map<uint32_t, App> m_apps;
    std::map<uint32_t, Open> m_opens;
    std::map<uint32_t, CallHandle> m_callHandles;
    std::map<uintptr_t, Call> m_calls;
    std::map<uint32_t, Request> m_requests;
    std::map<uint32_t, Gather> m_gathers;
    // Digit buffers of closed calls, keyed by the provider's call handle and freed by closeCalls.
    std::vector<std::pair<HDRVCALL, std::vector<char16_t>>> m_retiredGathers;
    uint64_t m_nextSession = 1;
    uint32_t m_nextHandle = 1;
    uint32_t m_nextRequest = 1;
    // Names a digit or tone operation towards client and provider; 0 is skipped when it wraps.
    uint32_t m_nextCookie = 1;
    // Starts above 0, so callOf(0) finds nothing; callCreatingRequest relies on that for a call it
    // did not make.
    uintptr_t m_nextCallToken = 0x1000;
    bool m_stopped = false;

    // Provider calls the callbacks may not make themselves (closing the call of a failed
    // request), run on a thread of the host's own.
    std::mutex m_laterLock;
    std::condition_variable m_laterReady;
    std::deque<std::vector<std::pair<Provider*, HDRVCALL>>> m_later;
    // Asks the thread to end, which it does only when m_later is empty.
    bool m_laterStop = false;
    std::thread m_laterThread;
};

namespace {

// The provider callbacks carry no pointer to a host, so they find it here. The lock is held for
// the whole callback, which keeps stop from clearing the pointer in the middle of one.
Host::Impl* g_active = nullptr;
std::mutex g_activeLock;

void completionProc(DRV_REQUESTID id, LONG result)
{
    std::lock_guard guard(g_activeLock);
    if (g_active)
        g_active->complete(id, result);
}

void lineEventProc(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(g_activeLock);
    if (g_active)
        g_active->lineEvent(htLine, htCall, msg, p1, p2, p3);
}

// Phones are numbered and can be reached by the dialog relay, but no client opens them, so their
// events end here.
void phoneEventProc(HTAPIPHONE, DWORD msg, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    trace("phone event %u ignored: no phone client", msg);
}

void lineCreateProc(HTAPILINE, HTAPICALL, DWORD msg, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    trace("line create %u ignored: devices are not added while running", msg);
}

} // namespace

Host::Impl::Impl()
{
    // Started in the constructor's body, when the mutexes and the queue it uses exist.
    m_laterThread = std::thread([this] {
        std::unique_lock lock(m_laterLock);
        for (;;) {
            m_laterReady.wait(lock, [this] { return m_laterStop || !m_later.empty(); });
            // Leaves only with an empty queue, so calls queued before the stop are still closed.
            if (m_later.empty() && m_laterStop)
                return;
            auto calls = std::move(m_later.front());
            m_later.pop_front();
            // Released during the provider's work: a callback that queues more calls needs this
            // lock while it holds m_lock.
            lock.unlock();
            {
                // Keeps a provider from being removed or shut down while its calls are being
                // closed.
                std::shared_lock providers(m_providerLock);
                closeCalls(calls);
            }
            lock.lock();
        }
    });
}

Host::Impl::~Impl()
{
    // Joins the thread, which uses this object; a second pass after Host::stop returns at once.
    stopAll();
}

void Host::Impl::loadFunctions(Provider& provider)
{
// Expands to one lookup per TSPI function. A name the library lacks leaves its pointer null, which
// is how the handlers later know that the operation is unavailable.
#define TSPI_LOOKUP(name, parameters)                                                                                \
    if (auto f = provider.library.function<LONG parameters>(#name))                                                  \
        provider.fn.name = f.value();
    TSPI_FUNCTIONS(TSPI_LOOKUP)
#undef TSPI_LOOKUP
}

// Goes from load through version negotiation, device count and init to the line entries. The
// entries are added only after init succeeded, so false leaves no lines behind and the caller just
// drops the provider.
bool Host::Impl::startProvider(Provider& provider)
{
    // addProviderBegin has already loaded the library of a provider being installed, and it is not
    // loaded a second time.
    if (!provider.library.isLoaded()) {
        auto library = base::DynamicLibrary::load(provider.file);
        if (!library) {
            trace("provider %s not loaded: %s", provider.file.c_str(), base::DynamicLibrary::lastLoadError().c_str());
            return false;
        }
        provider.library = std::move(library.value());
        loadFunctions(provider);
    }
    Tspi& fn = provider.fn;
    DWORD version = 0;
    // These three functions are the minimum a provider must export; the others may be missing.
    if (!fn.TSPI_lineNegotiateTSPIVersion || !fn.TSPI_providerEnumDevices || !fn.TSPI_providerInit
        || fn.TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, TSPI_VERSION, TSPI_VERSION, &version) != 0) {
        trace("provider %s refused the negotiation", provider.file.c_str());
        return false;
    }
    DWORD lines = 0, phones = 0;
    // Passes the Provider's address as its handle, so the object must already be where it will
    // stay.
    if (fn.TSPI_providerEnumDevices(provider.id, &lines, &phones, reinterpret_cast<HPROVIDER>(&provider),
                                    lineCreateProc, phoneEventProc)
        != 0)
        return false;
    uint32_t lineBase = 0;
    {
        std::lock_guard guard(m_lock);
        // New ids follow the existing ones. With 3 lines in the table, a provider of 2 lines gets
        // base 3 and owns devices 3 and 4. The provider lock, held exclusively by both callers,
        // keeps the count from moving before the lines are added.
        lineBase = static_cast<uint32_t>(m_lines.size());
    }
    DWORD options = 0;
    if (fn.TSPI_providerInit(TSPI_VERSION, provider.id, lineBase, m_phoneCount, lines, phones, completionProc,
                             &options)
        != 0) {
        trace("provider %s failed to initialise", provider.file.c_str());
        return false;
    }
    provider.lineBase = lineBase;
    provider.numLines = lines;
    provider.phoneBase = m_phoneCount;
    provider.numPhones = phones;
    provider.initialized = true;
    m_phoneCount += phones;
    for (uint32_t i = 0; i < lines; ++i) {
        const uint32_t device = lineBase + i;
        DWORD lineVersion = 0;
        (void)fn.TSPI_lineNegotiateTSPIVersion(device, TSPI_VERSION, TSPI_VERSION, &lineVersion);
        auto line = std::make_unique<Line>();
        line->id = device;
        line->provider = &provider;
        line->token = kLineTokenBase + device;
        if (fn.TSPI_lineGetDevCaps) {
            // Only the fixed part is offered, as dwMediaModes lies in it. A provider that returns
            // an error leaves mediaCaps at 0.
            LINEDEVCAPS caps{};
            caps.dwTotalSize = sizeof caps;
            if (fn.TSPI_lineGetDevCaps(device, TSPI_VERSION, 0, &caps) == 0)
                line->mediaCaps = caps.dwMediaModes;
        }
        // Taken for the insertion alone; the provider calls above had to run without it.
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    trace("provider %u %s: lines %u from %u", provider.id, provider.file.c_str(), lines, lineBase);
    return true;
}

// A provider that is refused or fails to start is skipped and the rest still load. Since it takes
// no device ids, the numbers of the providers after it depend on which ones started.
void Host::Impl::startProviders()
{
    std::unique_lock providers(m_providerLock);
    for (const ProviderEntry& entry : readProviderList()) {
        if (!validProviderFile(entry.file)) {
            trace("provider file %s refused", entry.file.c_str());
            continue;
        }
        auto provider = std::make_unique<Provider>();
        provider->id = entry.id;
        provider->file = entry.file;
        if (startProvider(*provider))
            m_providers.push_back(std::move(provider));
    }
}

void Host::Impl::shutdownProvider(Provider& provider)
{
    if (provider.initialized && provider.fn.TSPI_providerShutdown)
        (void)provider.fn.TSPI_providerShutdown(TSPI_VERSION, provider.id);
    provider.initialized = false;
}

// The order matters: sessions go first, which closes their calls and lines through the providers,
// then the helper thread finishes its queue, then the providers shut down, and their libraries are
// unloaded last.
void Host::Impl::stopAll()
{
    // The ids are copied because disconnect takes m_lock itself and erases from m_sessions.
    std::vector<uint64_t> sessions;
    {
        std::lock_guard guard(m_lock);
        if (m_stopped)
            return;
        for (const auto& [id, session] : m_sessions)
            sessions.push_back(id);
    }
    for (uint64_t id : sessions)
        disconnect(id);
    {
        std::lock_guard later(m_laterLock);
        m_laterStop = true;
        m_laterReady.notify_all();
    }
    if (m_laterThread.joinable())
        m_laterThread.join();
    // Waits for handlers still running. It cannot be taken earlier, as disconnect and the helper
    // thread need the same lock shared.
    std::unique_lock providers(m_providerLock);
    for (auto& provider : m_providers)
        shutdownProvider(*provider);
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        m_requests.clear();
    }
    // Destroying the providers gives up their libraries, so no provider code may be needed after
    // this.
    m_providers.clear();
}

// Apps, opens and call handles draw from one number space, so a handle of one kind is not found in
// another kind's table. After the wrap, 0 and the numbers still in use are passed over.
uint32_t Host::Impl::newHandle()
{
    for (;;) {
        const uint32_t handle = m_nextHandle++;
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        if (handle != 0 && !m_apps.count(handle) && !m_opens.count(handle) && !m_callHandles.count(handle))
            return handle;
    }
}

// Runs from 1 to kMaxRequestId and then starts at 1 again, passing over ids whose requests are
// still pending.
uint32_t Host::Impl::newRequestId()
{
    for (;;) {
        const uint32_t id = m_nextRequest;
        m_nextRequest = m_nextRequest >= kMaxRequestId ? 1 : m_nextRequest + 1;
        if (!m_requests.count(id))
            return id;
    }
}

Host::Impl::Session* Host::Impl::session(uint64_t id)
{
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : &it->second;
}

// A handle of another session is treated like one that does not exist, so a client cannot reach or
// tell apart what others hold. openOf and callHandleOf follow the same rule.
Host::Impl::App* Host::Impl::appOf(uint64_t session, uint32_t handle)
{
    auto it = m_apps.find(handle);
    return it == m_apps.end() || it->second.session != session ? nullptr : &it->second;
}

Host::Impl::Open* Host::Impl::openOf(uint64_t session, uint32_t handle)
{
    auto it = m_opens.find(handle);
    return it == m_opens.end() || it->second.session != session ? nullptr : &it->second;
}

Host::Impl::CallHandle* Host::Impl::callHandleOf(uint64_t session, uint32_t handle)
{
    auto it = m_callHandles.find(handle);
    if (it == m_callHandles.end())
        return nullptr;
    auto open = m_opens.find(it->second.open);
    if (open == m_opens.end() || open->second.session != session)
        return nullptr;
    return &it->second;
}

Host::Impl::Call* Host::Impl::callOf(uintptr_t token)
{
    auto it = m_calls.find(token);
    return it == m_calls.end() ? nullptr : &it->second;
}

// Null for an id past the table and for a removed line, whose provider pointer is null.
Host::Impl::Line* Host::Impl::line(uint32_t device)
{
    if (device >= m_lines.size() || m_lines[device]->removed)
        return nullptr;
    return m_lines[device].get();
}

Host::Impl::Provider* Host::Impl::providerById(uint32_t id)
{
    for (auto& provider : m_providers)
        if (provider->id == id)
            return provider.get();
    return nullptr;
}

// Runs with m_lock held, so a session's frames leave in the order in which the host decided on
// them. An unknown session or an empty sink drops the frame.
void Host::Impl::send(uint64_t id, std::vector<uint8_t> frame)
{
    if (Session* s = session(id); s && s->sink)
        s->sink(std::move(frame));
}

void Host::Impl::answer(uint64_t s, uint32_t seq, LONG result)
{
    send(s, FrameWriter::answer(seq, result).take());
}

// The device argument is what the client knows the object by: callers pass the line or call
// handle, not the device number.
void Host::Impl::post(const Open& open, uint32_t device, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3,
                      uint32_t cookie, std::vector<uint8_t> data)
{
    Message message;
    message.app = open.app;
    message.device = device;
    message.message = msg;
    message.instance = open.instance;
    message.param1 = p1;
    message.param2 = p2;
    message.param3 = p3;
    message.cookie = cookie;
    message.data = std::move(data);
    send(open.session, protocol::encodeMessage(message));
}

void Host::Impl::postToHolders(Call& call, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3)
{
    // Handles are followed to their opens, and one whose record or open is gone is passed over.
    for (uint32_t handle : call.handles) {
        auto held = m_callHandles.find(handle);
        if (held == m_callHandles.end())
            continue;
        auto open = m_opens.find(held->second.open);
        if (open != m_opens.end())
            post(open->second, handle, msg, p1, p2, p3);
    }
}

void Host::Impl::postToOpeners(uint32_t device, DWORD msg, uint64_t p1, uint64_t p2, uint64_t p3)
{
    for (const auto& [handle, open] : m_opens)
        if (open.device == device)
            post(open, handle, msg, p1, p2, p3);
}

// The token exists before the provider is asked, so events can name the call at once. The
// reference stays good while other calls come and go, as std::map does not move its elements.
Host::Impl::Call& Host::Impl::newCall(uint32_t device, bool hostMade)
{
    const uintptr_t token = m_nextCallToken++;
    Call& call = m_calls[token];
    call.token = token;
    call.device = device;
    call.hostMade = hostMade;
    return call;
}

// Links both ways: the handle names the call's token and the call lists the handle. Callers hold
// m_lock.
uint32_t Host::Impl::addCallHandle(Call& call, const Open& open, uint32_t privilege)
{
    const uint32_t handle = newHandle();
    m_callHandles[handle] = CallHandle{handle, open.handle, privilege, call.token};
    call.handles.push_back(handle);
    return handle;
}

// Forgets a handle; the call whose last handle it was is closed by the caller (outside the lock).
void Host::Impl::removeCallHandle(uint32_t handle, std::vector<std::pair<Provider*, HDRVCALL>>& toClose)
{
    auto it = m_callHandles.find(handle);
    if (it == m_callHandles.end())
        return;
    const uintptr_t token = it->second.call;
    m_callHandles.erase(it);
    Call* call = callOf(token);
    if (!call)
        return;
    std::erase(call->handles, handle);
    if (call->handles.empty()) {
        Line* l = line(call->device);
        // A call for which the provider returned no handle has nothing to close on its side.
        if (l && call->hdCall)
            toClose.emplace_back(l->provider, call->hdCall);
        // The provider may still write a gathering's digits until its lineCloseCall returned: the
        // buffer is retired, not freed, until then.
        for (auto g = m_gathers.begin(); g != m_gathers.end();) {
            if (g->second.call == token) {
                if (l && call->hdCall)
                    m_retiredGathers.emplace_back(call->hdCall, std::move(g->second.digits));
                // Erasing returns the next position, so the loop advances by hand only when
                // nothing was erased.
                g = m_gathers.erase(g);
            } else {
                ++g;
            }
        }
        m_calls.erase(token);
    }
}

// Must run without m_lock, as TSPI_lineCloseCall may call back. When it has returned, the provider
// no longer writes digits for that call and the retired buffers go.
void Host::Impl::closeCalls(const std::vector<std::pair<Provider*, HDRVCALL>>& calls)
{
    for (const auto& entry : calls) {
        const HDRVCALL hdCall = entry.second;
        if (entry.first->fn.TSPI_lineCloseCall)
            (void)entry.first->fn.TSPI_lineCloseCall(hdCall);
        std::lock_guard guard(m_lock);
        std::erase_if(m_retiredGathers, [hdCall](const auto& retired) { return retired.first == hdCall; });
    }
}

// For callers that hold m_lock or run in a provider callback, where closing a call directly is not
// possible.
void Host::Impl::closeCallsLater(std::vector<std::pair<Provider*, HDRVCALL>> calls)
{
    if (calls.empty())
        return;
    std::lock_guard later(m_laterLock);
    m_later.push_back(std::move(calls));
    m_laterReady.notify_one();
}

// ---- requests and completions

uint32_t Host::Impl::beginRequest(uint64_t session, uint32_t app, uint32_t device)
{
    // The record has to be in the table before the provider is called, as the completion can
    // arrive from another thread before the function returns.
    const uint32_t id = newRequestId();
    Request& request = m_requests[id];
    request.id = id;
    request.session = session;
    request.app = app;
    request.device = device;
    return id;
}

void Host::Impl::deliverReply(Request& request)
{
    // A failed request takes back the handles made for it.
    std::vector<std::pair<Provider*, HDRVCALL>> toClose;
    // Done before the message is built, so by the time the client reads of the failure its new
    // handles are already gone.
    if (request.result != 0)
        for (uint32_t handle : request.madeHandles)
            removeCallHandle(handle, toClose);
    Message message;
    message.app = request.app;
    message.message = LINE_REPLY;
    message.param1 = request.id;
    message.param2 = static_cast<uint32_t>(request.result);
    // The app may have ended since; its reply is then dropped, but the request is still erased.
    if (auto app = m_apps.find(request.app); app != m_apps.end() && app->second.session == request.session)
        send(request.session, protocol::encodeMessage(message));
    // Ends the life of the request the reference points to, so nothing after this line may use it.
    m_requests.erase(request.id);
    closeCallsLater(std::move(toClose));
}

void Host::Impl::finishRequest(uint64_t session, uint32_t sequence, uint32_t id, LONG result, FrameWriter* out)
{
    // The answer, then (when the provider completed already) the LINE_REPLY.
    std::vector<std::pair<Provider*, HDRVCALL>> toClose;
    auto it = m_requests.find(id);
    // A pending request is recognised by its own id coming back. For id 7, a return of 7 means a
    // completion will follow; any other value, 0 included, ends the request here without a
    // LINE_REPLY.
    const bool pending = result == static_cast<LONG>(id);
    if (it != m_requests.end() && !pending) {
        // Refused at once: no LINE_REPLY, and what was made for it goes.
        if (it->second.completed)
            trace("completion of request %u that failed at once dropped", id);
        for (uint32_t handle : it->second.madeHandles)
            removeCallHandle(handle, toClose);
        m_requests.erase(it);
        it = m_requests.end();
    }
    if (out) {
        std::vector<uint8_t> frame = out->take();
        // The result field follows kind and sequence.
        setFieldAt(frame, 8, static_cast<uint32_t>(result));
        send(session, std::move(frame));
    } else {
        answer(session, sequence, result);
    }
    if (it != m_requests.end()) {
        // Set only after the answer has gone out. A completion that came earlier found this false
        // and left the reply to the lines below, so the client does not get LINE_REPLY for an id
        // it has not yet received.
        it->second.returned = true;
        if (it->second.completed)
            deliverReply(it->second);
    }
    closeCallsLater(std::move(toClose));
}

// Sends the reply itself when the provider function has already returned, and otherwise only
// stores the result for finishRequest. A second completion, or one for a request that was dropped,
// is ignored.
void Host::Impl::complete(uint32_t id, int32_t result)
{
    std::lock_guard guard(m_lock);
    auto it = m_requests.find(id);
    if (it == m_requests.end() || it->second.completed) {
        trace("completion of unknown or finished request %u (result 0x%X) dropped", id, static_cast<unsigned>(result));
        return;
    }
    it->second.completed = true;
    it->second.result = result;
    if (it->second.returned)
        deliverReply(it->second);
}

// Sorts an event by what it belongs to: first a new call or a closed line, then events for all
// openers of the line, and last those for the holders of one call. It runs on the provider's
// thread and makes no provider call; closing is queued instead.
void Host::Impl::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3)
{
    std::lock_guard guard(m_lock);
    const uintptr_t lineToken = reinterpret_cast<uintptr_t>(htLine);
    // Tests the range before subtracting, so a token below the base cannot wrap into a valid
    // device id.
    if (lineToken < kLineTokenBase || lineToken - kLineTokenBase >= m_lines.size()) {
        trace("event %u for an unknown line ignored", msg);
        return;
    }
    const uint32_t device = static_cast<uint32_t>(lineToken - kLineTokenBase);
    Line* l = line(device);
    if (!l)
        return;
    // p1 is the provider's handle and p2 the address that receives the host's token. No client
    // learns of the call yet; that happens at its first state.
    if (msg == LINE_NEWCALL) {
        Call& call = newCall(device, false);
        call.hdCall = reinterpret_cast<HDRVCALL>(p1);
        if (p2)
            *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(call.token);
        return;
    }
    if (msg == LINE_CLOSE) {
        // Sent while the opens still exist, since the message is addressed through them.
        postToOpeners(device, LINE_CLOSE, 0, 0, 0);
        // The provider closed the line: its opens end, and with them their call handles.
        std::vector<std::pair<Provider*, HDRVCALL>> toClose;
        std::vector<uint32_t> handles;
        for (const auto& [handle, held] : m_callHandles)
            if (auto open = m_opens.find(held.open); open != m_opens.end() && open->second.device == device)
                handles.push_back(handle);
        for (uint32_t handle : handles)
            removeCallHandle(handle, toClose);
        for (auto it = m_opens.begin(); it != m_opens.end();)
            it = it->second.device == device ? m_opens.erase(it) : std::next(it);
        l->open = false;
        l->hdLine = nullptr;
        closeCallsLater(std::move(toClose));
        return;
    }
    // These concern the line as a whole and need no call.
    if (msg == LINE_LINEDEVSTATE || msg == LINE_ADDRESSSTATE || msg == LINE_DEVSPECIFIC
        || msg == LINE_DEVSPECIFICFEATURE) {
        postToOpeners(device, msg, p1, p2, p3);
        return;
    }
    Call* call = callOf(reinterpret_cast<uintptr_t>(htCall));
    // The call must also be on the line the event names, otherwise the event is dropped.
    if (!call || call->device != device) {
        trace("event %u for an unknown call ignored", msg);
        return;
    }
    switch (msg) {
    case LINE_CALLSTATE: {
        call->state = static_cast<uint32_t>(p1);
        std::vector<uint32_t> fresh;
        // The first state is when a call is handed out: each monitoring open of the line gets a
        // handle, and so do owners whose media match, unless a client placed the call.
        if (!call->stated) {
            call->stated = true;
            // A provider that gives no media mode has the call offered as unknown media, so only
            // owners that asked for that mode get it.
            const uint32_t media = p3 ? static_cast<uint32_t>(p3) : LINEMEDIAMODE_UNKNOWN;
            std::vector<uint32_t> holdingOpens;
            // Opens that already hold the call, such as the one that placed it, must not get a
            // second handle.
            for (uint32_t handle : call->handles)
                holdingOpens.push_back(m_callHandles[handle].open);
            // A single shared bit is enough: an owner open for modes 0x14 is offered a call of
            // mode 0x10, since 0x14 & 0x10 is not 0.
            for (const auto& [handle, open] : m_opens) {
                if (open.device != device || std::find(holdingOpens.begin(), holdingOpens.end(), handle) != holdingOpens.end())
                    continue;
                if (open.privilege == LINECALLPRIVILEGE_MONITOR)
                    fresh.push_back(addCallHandle(*call, open, LINECALLPRIVILEGE_MONITOR));
                else if (open.privilege == LINECALLPRIVILEGE_OWNER && !call->hostMade && (open.media & media))
                    fresh.push_back(addCallHandle(*call, open, LINECALLPRIVILEGE_OWNER));
            }
        }
        for (uint32_t handle : call->handles) {
            const CallHandle& held = m_callHandles[handle];
            auto open = m_opens.find(held.open);
            if (open == m_opens.end())
                continue;
            // A handle made just now is announced with its privilege in the third parameter;
            // clients that knew the call get 0 there.
            const bool isNew = std::find(fresh.begin(), fresh.end(), handle) != fresh.end();
            post(open->second, handle, LINE_CALLSTATE, p1, p2, isNew ? held.privilege : 0);
        }
        return;
    }
    case LINE_CALLINFO:
    case LINE_GENERATE:
    case LINE_MONITORDIGITS:
    case LINE_MONITORMEDIA:
        // The second parameter goes through only for call info and digit events; the other two
        // kinds send 0 in its place.
        postToHolders(*call, msg, p1, msg == LINE_CALLINFO || msg == LINE_MONITORDIGITS ? p2 : 0, p3);
        return;
    case LINE_MONITORTONE:
        postToHolders(*call, msg, p1, 0, p3);
        return;
    // Clients know one device-specific message for lines and calls alike, so the call variants are
    // renamed; the call handle in the message shows which is meant.
    case LINE_CALLDEVSPECIFIC:
    case LINE_CALLDEVSPECIFICFEATURE:
        postToHolders(*call, msg == LINE_CALLDEVSPECIFIC ? LINE_DEVSPECIFIC : LINE_DEVSPECIFICFEATURE, p1, p2, p3);
        return;
    case LINE_GATHERDIGITS: {
        // For this event p2 carries the cookie from callSync. The gathering must belong to the
        // same call, or the event is ignored.
        auto gather = m_gathers.find(static_cast<uint32_t>(p2));
        if (gather == m_gathers.end() || gather->second.call != call->token)
            return;
        const std::u16string digits(gather->second.digits.data(),
                                    base::boundedLength(gather->second.digits.data(), gather->second.digits.size()));
        const std::string text = base::utf16ToUtf8(digits);
        // The holder may have dropped its handle while others keep the call; then nobody is told,
        // but the gathering still ends.
        auto held = m_callHandles.find(gather->second.holder);
        if (held != m_callHandles.end())
            if (auto open = m_opens.find(held->second.open); open != m_opens.end())
                post(open->second, held->first, LINE_GATHERDIGITS, p1, 0, p3, gather->first,
                     std::vector<uint8_t>(text.begin(), text.end()));
        m_gathers.erase(gather);
        return;
    }
    default:
        trace("event %u ignored", msg);
    }
}

// ---- sessions

namespace {

// Uses the reentrant lookup, with the result in a local buffer. An unknown user or a failed lookup
// gives the number as text, so the name is not empty.
std::string userNameOf(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// The peer's program: its executable's path where this process may read it, else its name.
std::string moduleNameOf(pid_t pid)
{
    if (pid <= 0)
        return {};
    const std::string proc = "/proc/" + std::to_string(pid);
    char path[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), path, sizeof path - 1);
    // readlink does not end the text with a NUL, so the returned length sets its size.
    if (n > 0)
        return std::string(path, static_cast<size_t>(n));
    std::string name;
    if (FILE* comm = std::fopen((proc + "/comm").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, comm))
            name = line;
        std::fclose(comm);
    }
    // The kernel ends the name in comm with a newline, which is not part of it.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

} // namespace

uint64_t Host::Impl::connect(const Peer& peer, FrameSink sink)
{
    // The user and program names are looked up before m_lock is taken, as they read system files
    // and would hold up the other clients.
    Session made{0, peer, std::move(sink), userNameOf(peer.identity.uid), moduleNameOf(peer.pid)};
    std::lock_guard guard(m_lock);
    const uint64_t id = m_nextSession++;
    made.id = id;
    m_sessions[id] = std::move(made);
    return id;
}

// Works in three steps: silence the session under the lock, close its apps through the providers
// without it, then erase the session. Unknown or already erased ids do nothing.
void Host::Impl::disconnect(uint64_t s)
{
    std::vector<uint32_t> apps;
    {
        std::lock_guard guard(m_lock);
        if (!session(s))
            return;
        // Its pending completions go nowhere.
        for (auto it = m_requests.begin(); it != m_requests.end();)
            it = it->second.session == s ? m_requests.erase(it) : std::next(it);
        for (const auto& [handle, app] : m_apps)
            if (app.session == s)
                apps.push_back(handle);
        // From here on, events raised by the closing below find no sink and are dropped.
        m_sessions[s].sink = nullptr;
    }
    {
        std::shared_lock providers(m_providerLock);
        // Each app is closed like a normal shutdown, so lines and calls that only this client used
        // are closed at the provider too.
        for (uint32_t app : apps)
            shutdownApp(s, app);
    }
    std::lock_guard guard(m_lock);
    m_sessions.erase(s);
}

uint32_t Host::Impl::lineCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<uint32_t>(m_lines.size());
}

size_t Host::Impl::pendingRequests() const
{
    std::lock_guard guard(m_lock);
    return m_requests.size();
}

void Host::Impl::handle(uint64_t s, std::span<const uint8_t> frame)
{
    const auto head = protocol::requestHead(frame);
    // Without a readable head there is no sequence number to answer to, so the frame is dropped.
    if (!head)
        return;
    FrameReader in(head->body);
    const uint32_t seq = head->sequence;
    const Function function = head->function;
    // Adding and removing providers change the device tables; everything else shares them.
    const bool exclusive = function == Function::AddProviderEnd || function == Function::RemoveProviderEnd;
    // Only one of the two gets a lock, and it lasts until the handler returns. That is what keeps
    // Provider pointers good in the handlers after they release m_lock.
    std::shared_lock<std::shared_mutex> shared;
    std::unique_lock<std::shared_mutex> unique;
    if (exclusive)
        unique = std::unique_lock(m_providerLock);
    else
        shared = std::shared_lock(m_providerLock);
    switch (function) {
    case Function::Initialize: return initialize(s, seq, in);
    case Function::Shutdown: return shutdown(s, seq, in);
    case Function::NegotiateApiVersion: return negotiate(s, seq, in);
    case Function::GetDevCaps: return getDevCaps(s, seq, in);
    case Function::Open: return openLine(s, seq, in);
    case Function::Close: return closeLine(s, seq, in);
    case Function::GetId: return getId(s, seq, in);
    case Function::GetLineDevStatus: return getLineDevStatus(s, seq, in);
    case Function::DevSpecific: return devSpecific(s, seq, in);
    case Function::GetDevConfig: return getDevConfig(s, seq, in);
    case Function::SetDevConfig: return setDevConfig(s, seq, in);
    case Function::MakeCall: return makeCall(s, seq, in);
    case Function::Dial:
    case Function::Answer:
    case Function::Accept:
    case Function::Drop:
    case Function::Hold:
    case Function::Unhold:
    case Function::BlindTransfer:
    case Function::AddToConference:
    case Function::SwapHold:
    case Function::SetCallParams: return callRequest(s, seq, function, in);
    case Function::SetupTransfer:
    case Function::CompleteTransfer:
    case Function::SetupConference:
    case Function::PrepareAddToConference: return callCreatingRequest(s, seq, function, in);
    case Function::GenerateDigits:
    case Function::GenerateTone:
    case Function::GatherDigits:
    case Function::MonitorDigits:
    case Function::MonitorTones: return callSync(s, seq, function, in);
    case Function::GetCallStatus:
    case Function::GetCallInfo: return getCallRecord(s, seq, function, in);
    case Function::DeallocateCall: return deallocateCall(s, seq, in);
    case Function::UiLibraryOfLine:
    case Function::UiLibraryOfProvider: return uiLibrary(s, seq, function, in);
    case Function::GenericDialogData: return genericDialogData(s, seq, in);
    case Function::AddProviderBegin: return addProviderBegin(s, seq, in);
    case Function::AddProviderEnd: return addProviderEnd(s, seq, in);
    case Function::RemoveProviderBegin: return removeProviderBegin(s, seq, in);
    case Function::RemoveProviderEnd: return removeProviderEnd(s, seq, in);
    }
    // Reached only by a function number without a case above; the client still gets an answer to
    // its sequence.
    std::lock_guard guard(m_lock);
    answer(s, seq, LINEERR_OPERATIONUNAVAIL);
}

// ---- applications

void Host::Impl::initialize(uint64_t s, uint32_t seq, FrameReader& in)
{
    const std::string name = in.text();
    std::lock_guard guard(m_lock);
    if (!in.ok())
        return answer(s, seq, LINEERR_INVALPARAM);
    const uint32_t handle = newHandle();
    m_apps[handle] = App{handle, s, name};
    // The line count includes removed lines, because device ids index the whole table.
    send(s, FrameWriter::answer(seq, 0).u32(handle).u32(static_cast<uint32_t>(m_lines.size())).take());
}

void Host::Impl::shutdownApp(uint64_t s, uint32_t app)
{
    // Collected first, since closeOpen takes m_lock itself and erases from m_opens.
    std::vector<uint32_t> opens;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [handle, open] : m_opens)
            if (open.app == app && open.session == s)
                opens.push_back(handle);
    }
    for (uint32_t open : opens)
        closeOpen(open, true);
    std::lock_guard guard(m_lock);
    // Requests still pending go after the opens, so that replies raised by closing the lines can
    // still find the app, which is erased last.
    for (auto it = m_requests.begin(); it != m_requests.end();)
        it = it->second.app == app ? m_requests.erase(it) : std::next(it);
    m_apps.erase(app);
}

void Host::Impl::shutdown(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t app = in.u32();
    {
        std::lock_guard guard(m_lock);
        if (!appOf(s, app))
            return answer(s, seq, LINEERR_INVALAPPHANDLE);
    }
    // Everything is closed before the client is answered, so it can rely on its handles being
    // gone.
    shutdownApp(s, app);
    std::lock_guard guard(m_lock);
    answer(s, seq, 0);
}

// Settles the version between client and host only; the provider was negotiated with at
// TSPI_VERSION when it started.
void Host::Impl::negotiate(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t app = in.u32(), device = in.u32(), low = in.u32(), high = in.u32();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!appOf(s, app))
            return answer(s, seq, LINEERR_INVALAPPHANDLE);
        Line* l = line(device);
        if (!l)
            return answer(s, seq, LINEERR_BADDEVICEID);
        // Refuses a range that lies wholly below or above the host's own, and one given the wrong
        // way round.
        if (high < kLowestApiVersion || low > kHighestApiVersion || low > high)
            return answer(s, seq, LINEERR_INCOMPATIBLEAPIVERSION);
        provider = l->provider;
    }
    // The highest version both sides know. The range test made sure that it is not below what the
    // client asked for.
    const uint32_t version = std::min(high, kHighestApiVersion);
    // Stays all zero when the provider has no extensions to name.
    LINEEXTENSIONID extension{};
    if (provider->fn.TSPI_lineGetExtensionID)
        (void)provider->fn.TSPI_lineGetExtensionID(device, TSPI_VERSION, &extension);
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, 0).u32(version).blob(encodeRecord(extension)).take());
}

void Host::Impl::getDevCaps(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t app = in.u32(), device = in.u32(), version = in.u32(), ext = in.u32(), total = in.u32();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!appOf(s, app))
            return answer(s, seq, LINEERR_INVALAPPHANDLE);
        Line* l = line(device);
        if (!l)
            return answer(s, seq, LINEERR_BADDEVICEID);
        if (version < kLowestApiVersion || version > kHighestApiVersion)
            return answer(s, seq, LINEERR_INCOMPATIBLEAPIVERSION);
        if (total < sizeof(LINEDEVCAPS))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        provider = l->provider;
    }
    if (!provider->fn.TSPI_lineGetDevCaps) {
        std::lock_guard guard(m_lock);
        return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
    }
    // The client's size is capped, and the zeroed buffer tells the provider its real length in the
    // first field, dwTotalSize. The other record queries are built the same way.
    std::vector<uint8_t> buffer(std::min<size_t>(total, protocol::kMaxRecord), 0);
    setFieldAt(buffer, 0, static_cast<uint32_t>(buffer.size()));
    const LONG result =
        provider->fn.TSPI_lineGetDevCaps(device, TSPI_VERSION, ext, reinterpret_cast<LPLINEDEVCAPS>(buffer.data()));
    // Offset 8 holds dwUsedSize as the provider left it. In a buffer of 1000 bytes a claim of 5000
    // is cut to 1000, and a claim of 0 is raised to the fixed part, so the client can read the
    // fixed fields even after an error.
    const uint32_t used = std::clamp<uint32_t>(fieldAt(buffer, 8), sizeof(LINEDEVCAPS), buffer.size());
    buffer.resize(used);
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, result).blob(buffer).take());
}

// Callers hold the line's openLock, so two updates cannot reach the provider in the wrong order.
void Host::Impl::updateDetection(Line& l)
{
    uint32_t media = 0;
    HDRVLINE hdLine = nullptr;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [handle, open] : m_opens)
            if (open.device == l.id && open.privilege == LINECALLPRIVILEGE_OWNER)
                media |= open.media;
        // Joined over the owners, then cut to what the line can do: owners with 0x10 and 0x04 give
        // 0x14, and a line capable of 0x10 is set to 0x10. Monitoring opens add nothing.
        media &= l.mediaCaps;
        hdLine = l.hdLine;
    }
    if (hdLine && l.provider->fn.TSPI_lineSetDefaultMediaDetection)
        (void)l.provider->fn.TSPI_lineSetDefaultMediaDetection(hdLine, media);
    l.detection = media;
}

// The provider's line is opened for the first client only; later opens share it and differ in
// privilege, media and instance. All checks that need no provider come first, so a refused open
// leaves no trace.
void Host::Impl::openLine(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t app = in.u32(), device = in.u32(), version = in.u32();
    (void)in.u32(); // extension version: passes through the negotiation only
    const uint64_t instance = in.u64();
    const uint32_t privilege = in.u32(), media = in.u32();
    (void)in.blob(); // call parameters: no provider of this system takes them at open
    Line* l = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        if (!appOf(s, app))
            return answer(s, seq, LINEERR_INVALAPPHANDLE);
        l = line(device);
        if (!l)
            return answer(s, seq, LINEERR_BADDEVICEID);
        if (version < kLowestApiVersion || version > kHighestApiVersion)
            return answer(s, seq, LINEERR_INCOMPATIBLEAPIVERSION);
        // The second test refuses a single bit that is not a known privilege.
        if (!exactlyOne(privilege) || (privilege & ~kAllPrivileges))
            return answer(s, seq, LINEERR_INVALPRIVSELECT);
        // Only an owner has to name media, and only such as the line supports; for other
        // privileges the value is not checked.
        if (privilege == LINECALLPRIVILEGE_OWNER && (media == 0 || (media & ~l->mediaCaps)))
            return answer(s, seq, LINEERR_INVALMEDIAMODE);
    }
    // Held from the test of the open flag to the end, so two clients opening a closed line at once
    // cannot both call TSPI_lineOpen.
    std::lock_guard opening(l->openLock);
    bool open = false;
    {
        std::lock_guard guard(m_lock);
        open = l->open;
    }
    if (!open) {
        if (!l->provider->fn.TSPI_lineOpen) {
            std::lock_guard guard(m_lock);
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
        }
        HDRVLINE hdLine = nullptr;
        // The token passed here comes back as htLine in the line's events, and lineEvent turns it
        // into the device again.
        const LONG result = l->provider->fn.TSPI_lineOpen(device, reinterpret_cast<HTAPILINE>(l->token), &hdLine,
                                                          TSPI_VERSION, lineEventProc);
        if (result != 0) {
            std::lock_guard guard(m_lock);
            return answer(s, seq, result);
        }
        std::lock_guard guard(m_lock);
        l->hdLine = hdLine;
        l->open = true;
    }
    uint32_t handle = 0;
    {
        std::lock_guard guard(m_lock);
        if (!appOf(s, app))
            return answer(s, seq, LINEERR_INVALAPPHANDLE);
        handle = newHandle();
        m_opens[handle] = Open{handle, app, s, device, privilege, media, instance};
    }
    // Follows the insertion, so that the new owner's media are counted.
    updateDetection(*l);
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, 0).u32(handle).take());
}

// Ends one open, in this order: its call handles, the calls nobody else holds, and the provider's
// line if no other client has it open. It does not check who owns the handle; closeLine does that
// for its client.
void Host::Impl::closeOpen(uint32_t openHandle, bool dying)
{
    Line* l = nullptr;
    std::vector<std::pair<Provider*, HDRVCALL>> toClose;
    {
        std::lock_guard guard(m_lock);
        auto it = m_opens.find(openHandle);
        if (it == m_opens.end())
            return;
        l = line(it->second.device);
        std::vector<uint32_t> handles;
        for (const auto& [handle, held] : m_callHandles)
            if (held.open == openHandle)
                handles.push_back(handle);
        for (uint32_t handle : handles)
            removeCallHandle(handle, toClose);
        m_opens.erase(it);
    }
    (void)dying;
    if (!l)
        return;
    // No lock is held here, so the calls can be closed directly and are gone before the line
    // itself may be closed.
    closeCalls(toClose);
    std::lock_guard opening(l->openLock);
    bool last = false;
    HDRVLINE hdLine = nullptr;
    {
        std::lock_guard guard(m_lock);
        // False as well when the provider has already closed the line by LINE_CLOSE, which keeps
        // TSPI_lineClose from being called on it again.
        last = l->open
               && std::none_of(m_opens.begin(), m_opens.end(), [&](const auto& entry) { return entry.second.device == l->id; });
        hdLine = l->hdLine;
    }
    if (!last) {
        // The line stays open for others, but the media wanted by the remaining owners may be
        // fewer.
        updateDetection(*l);
        return;
    }
    if (l->provider->fn.TSPI_lineClose)
        (void)l->provider->fn.TSPI_lineClose(hdLine);
    std::lock_guard guard(m_lock);
    l->open = false;
    l->hdLine = nullptr;
    // The provider drops the line's queued requests silently: their requesters hear of them here.
    std::vector<uint32_t> open;
    // The ids are gathered first because deliverReply erases from the map that is being walked.
    for (auto& [id, request] : m_requests)
        if (request.device == l->id && !request.completed)
            open.push_back(id);
    for (uint32_t id : open) {
        Request& request = m_requests[id];
        request.completed = true;
        request.result = LINEERR_OPERATIONFAILED;
        // A request whose provider function is still running gets its reply from finishRequest,
        // which finds it completed.
        if (request.returned)
            deliverReply(request);
    }
}

void Host::Impl::closeLine(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t handle = in.u32();
    {
        std::lock_guard guard(m_lock);
        if (!openOf(s, handle))
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
    }
    closeOpen(handle, false);
    std::lock_guard guard(m_lock);
    answer(s, seq, 0);
}

void Host::Impl::getId(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t lineHandle = in.u32(), address = in.u32(), callHandle = in.u32(), select = in.u32(),
                   total = in.u32();
    const std::string deviceClass = in.text();
    Provider* provider = nullptr;
    HDRVLINE hdLine = nullptr;
    HDRVCALL hdCall = nullptr;
    pid_t pid = 0;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        if (total < sizeof(VARSTRING))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        uint32_t device = 0;
        // The line and address selections both start from the line handle. The call selection uses
        // the call handle, and the device follows from the call.
        if (select == LINECALLSELECT_LINE || select == LINECALLSELECT_ADDRESS) {
            Open* open = openOf(s, lineHandle);
            if (!open)
                return answer(s, seq, LINEERR_INVALLINEHANDLE);
            device = open->device;
        } else if (select == LINECALLSELECT_CALL) {
            CallHandle* held = callHandleOf(s, callHandle);
            Call* call = held ? callOf(held->call) : nullptr;
            if (!call)
                return answer(s, seq, LINEERR_INVALCALLHANDLE);
            device = call->device;
            hdCall = call->hdCall;
        } else {
            return answer(s, seq, LINEERR_INVALCALLSELECT);
        }
        // The line must be open in each of the three cases, since its provider handle is passed
        // along.
        Line* l = line(device);
        if (!l || !l->open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        provider = l->provider;
        hdLine = l->hdLine;
        pid = session(s)->peer.pid;
    }
    if (!provider->fn.TSPI_lineGetID) {
        std::lock_guard guard(m_lock);
        return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
    }
    std::vector<uint8_t> buffer(std::min<size_t>(total, protocol::kMaxRecord), 0);
    setFieldAt(buffer, 0, static_cast<uint32_t>(buffer.size()));
    const std::u16string wideClass = wide(deviceClass);
    // The argument typed as a process handle carries the client's process id.
    const LONG result = provider->fn.TSPI_lineGetID(hdLine, address, hdCall, select,
                                                    reinterpret_cast<LPVARSTRING>(buffer.data()), wideClass.c_str(),
                                                    reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid)));
    buffer.resize(std::clamp<uint32_t>(fieldAt(buffer, 8), sizeof(VARSTRING), buffer.size()));
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, result).blob(buffer).take());
}

void Host::Impl::appendAppInfo(std::vector<uint8_t>& buffer, const std::vector<const Open*>& openers)
{
    // One LINEAPPINFO per open, then their texts (8-bit, NUL-ended; the block is not repacked).
    // The texts' offsets count from the record's start, as every offset does: the block goes
    // where the record's used part ends, and the client moves them with the block.
    const uint32_t base = fieldAt(buffer, offsetof(LINEDEVSTATUS, dwUsedSize));
    // The entries lie in front and the texts grow behind them. With base 200 and two opens, two
    // 40-byte entries take 80 bytes, so the first text starts at 280; a machine name "pc" has size
    // 3 with its NUL, and the next text starts at 283.
    std::vector<uint8_t> block(openers.size() * sizeof(LINEAPPINFO), 0);
    for (size_t i = 0; i < openers.size(); ++i) {
        const Open& open = *openers[i];
        const Session* peer = session(open.session);
        auto app = m_apps.find(open.app);
        // Zeroed, with the last byte withheld from gethostname, so the name is ended even when it
        // fills the buffer.
        char machine[256] = {};
        (void)::gethostname(machine, sizeof machine - 1);
        const std::string texts[] = {
            machine,
            peer ? peer->userName : std::string(),
            peer ? peer->moduleName : std::string(),
            app != m_apps.end() ? app->second.name : std::string(),
        };
        const size_t entry = i * sizeof(LINEAPPINFO);
        // The four size and offset pairs lie 8 bytes apart at the start of LINEAPPINFO, in the
        // order of texts. Sizes count the NUL.
        for (size_t t = 0; t < 4; ++t) {
            setFieldAt(block, entry + t * 8, static_cast<uint32_t>(texts[t].size() + 1));
            // Written before the text is added, when the block's size is still the text's starting
            // point.
            setFieldAt(block, entry + t * 8 + 4, static_cast<uint32_t>(base + block.size()));
            block.insert(block.end(), texts[t].begin(), texts[t].end());
            block.push_back(0);
        }
        setFieldAt(block, entry + offsetof(LINEAPPINFO, dwMediaModes), open.media);
        setFieldAt(block, entry + offsetof(LINEAPPINFO, dwAddressID), 0);
    }
    if (!block.empty())
        appendVarItem(buffer, offsetof(LINEDEVSTATUS, dwAppInfoSize), block);
}

void Host::Impl::getLineDevStatus(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t handle = in.u32(), total = in.u32();
    Provider* provider = nullptr;
    HDRVLINE hdLine = nullptr;
    uint32_t device = 0;
    {
        std::lock_guard guard(m_lock);
        Open* open = openOf(s, handle);
        if (!open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        if (total < sizeof(LINEDEVSTATUS))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        Line* l = line(open->device);
        if (!l || !l->open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        provider = l->provider;
        hdLine = l->hdLine;
        device = l->id;
    }
    if (!provider->fn.TSPI_lineGetLineDevStatus) {
        std::lock_guard guard(m_lock);
        return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
    }
    std::vector<uint8_t> buffer(std::min<size_t>(total, protocol::kMaxRecord), 0);
    setFieldAt(buffer, 0, static_cast<uint32_t>(buffer.size()));
    const LONG result =
        provider->fn.TSPI_lineGetLineDevStatus(hdLine, reinterpret_cast<LPLINEDEVSTATUS>(buffer.data()));
    std::lock_guard guard(m_lock);
    // The provider sees one open whatever the number of clients, so the host counts the opens and
    // joins their media itself.
    uint32_t opens = 0, media = 0;
    std::vector<const Open*> openers;
    for (const auto& [h, open] : m_opens)
        if (open.device == device) {
            ++opens;
            media |= open.media;
            // Pointers into m_opens, good because m_lock is held until the answer is sent.
            openers.push_back(&open);
        }
    setFieldAt(buffer, offsetof(LINEDEVSTATUS, dwNumOpens), opens);
    setFieldAt(buffer, offsetof(LINEDEVSTATUS, dwOpenMediaModes), media);
    // After an error the record's used size means nothing, so nothing is added behind it.
    if (result == 0)
        appendAppInfo(buffer, openers);
    buffer.resize(std::clamp<uint32_t>(fieldAt(buffer, 8), sizeof(LINEDEVSTATUS), buffer.size()));
    send(s, FrameWriter::answer(seq, result).blob(buffer).take());
}

void Host::Impl::devSpecific(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t lineHandle = in.u32(), address = in.u32(), callHandle = in.u32();
    std::vector<uint8_t> block = in.blob();
    // Tells a null pointer from a block of no bytes, which look the same in the blob.
    const bool given = in.u32() != 0;
    Provider* provider = nullptr;
    HDRVLINE hdLine = nullptr;
    HDRVCALL hdCall = nullptr;
    uint32_t id = 0;
    uint8_t* data = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        Open* open = openOf(s, lineHandle);
        if (!open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        if (callHandle) {
            CallHandle* held = callHandleOf(s, callHandle);
            Call* call = held ? callOf(held->call) : nullptr;
            // The call handle is optional, but a given one must be for a call on the line that was
            // named.
            if (!call || call->device != open->device)
                return answer(s, seq, LINEERR_INVALCALLHANDLE);
            hdCall = call->hdCall;
        }
        Line* l = line(open->device);
        if (!l || !l->open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        // Tested before beginRequest, so a refusal leaves no request to take back.
        if (!l->provider->fn.TSPI_lineDevSpecific)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
        provider = l->provider;
        hdLine = l->hdLine;
        id = beginRequest(s, open->app, l->id);
        // The block lives with the request: the provider may read it until it completes.
        Request& request = m_requests[id];
        request.block = std::move(block);
        data = given ? request.block.data() : nullptr;
        if (given && request.block.empty())
            data = reinterpret_cast<uint8_t*>(&request.block); // a valid pointer to no bytes
    }
    std::vector<uint8_t> size;
    DWORD length = 0;
    {
        std::lock_guard guard(m_lock);
        auto it = m_requests.find(id);
        length = it == m_requests.end() ? 0 : static_cast<DWORD>(it->second.block.size());
    }
    const LONG result = provider->fn.TSPI_lineDevSpecific(id, hdLine, address, hdCall, data, length);
    std::lock_guard guard(m_lock);
    // Sends the answer and, if the provider has completed meanwhile, the LINE_REPLY right behind
    // it.
    finishRequest(s, seq, id, result);
}

void Host::Impl::getDevConfig(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t device = in.u32(), total = in.u32();
    const std::string deviceClass = in.text();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        // The configuration belongs to the device, so neither an app nor an open line is needed;
        // setDevConfig works the same way.
        Line* l = line(device);
        if (!l)
            return answer(s, seq, LINEERR_BADDEVICEID);
        if (total < sizeof(VARSTRING))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        if (!l->provider->fn.TSPI_lineGetDevConfig)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
        provider = l->provider;
    }
    std::vector<uint8_t> buffer(std::min<size_t>(total, protocol::kMaxRecord), 0);
    setFieldAt(buffer, 0, static_cast<uint32_t>(buffer.size()));
    const std::u16string wideClass = wide(deviceClass);
    const LONG result = provider->fn.TSPI_lineGetDevConfig(device, reinterpret_cast<LPVARSTRING>(buffer.data()),
                                                           wideClass.c_str());
    buffer.resize(std::clamp<uint32_t>(fieldAt(buffer, 8), sizeof(VARSTRING), buffer.size()));
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, result).blob(buffer).take());
}

void Host::Impl::setDevConfig(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t device = in.u32();
    std::vector<uint8_t> block = in.blob();
    const std::string deviceClass = in.text();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        Line* l = line(device);
        if (!l)
            return answer(s, seq, LINEERR_BADDEVICEID);
        if (!l->provider->fn.TSPI_lineSetDevConfig)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
        provider = l->provider;
    }
    const std::u16string wideClass = wide(deviceClass);
    // The provider answers on the spot. No request is recorded, and the block only has to last for
    // this call.
    const LONG result = provider->fn.TSPI_lineSetDevConfig(device, block.data(), static_cast<DWORD>(block.size()),
                                                           wideClass.c_str());
    std::lock_guard guard(m_lock);
    answer(s, seq, result);
}

// ---- calls

void Host::Impl::makeCall(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t lineHandle = in.u32();
    const std::string dest = in.text();
    // Separates a destination that was not given from an empty one; the provider gets null only
    // for the former.
    const bool destGiven = in.u32() != 0;
    const uint32_t country = in.u32();
    std::vector<uint8_t> params = in.blob();
    Provider* provider = nullptr;
    HDRVLINE hdLine = nullptr;
    uint32_t id = 0, callHandle = 0;
    uintptr_t token = 0;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        Open* open = openOf(s, lineHandle);
        if (!open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        Line* l = line(open->device);
        if (!l || !l->open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        // No parameters at all is fine, but a block shorter than the fixed structure is refused
        // before fields are read from it.
        if (!params.empty() && params.size() < sizeof(LINECALLPARAMS))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        if (!l->provider->fn.TSPI_lineMakeCall)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
        provider = l->provider;
        hdLine = l->hdLine;
        // Call, handle and request are made before the provider is asked: events for the call may
        // arrive while TSPI_lineMakeCall is still running, and they need the token.
        Call& call = newCall(l->id, true);
        call.stated = false;
        if (destGiven)
            call.displayable = dest;
        // The caller's texts of the call parameters (8-bit, as the client gave them).
        auto paramText = [&](size_t sizeField) {
            // Reads a size and the offset next to it. The text is empty if the offset points into
            // the fixed part or the range leaves the block: in 300 bytes, offset 290 with size 20
            // would end at 310.
            const uint32_t size = fieldAt(params, sizeField), offset = fieldAt(params, sizeField + 4);
            if (size == 0 || offset < sizeof(LINECALLPARAMS) || !base::rangeFits(offset, size, params.size()))
                return std::string();
            return std::string(base::boundedText(reinterpret_cast<const char*>(params.data() + offset), size));
        };
        if (!params.empty()) {
            // An address given for display takes the place of the dialled destination; without one
            // the destination stays.
            if (std::string text = paramText(offsetof(LINECALLPARAMS, dwDisplayableAddressSize)); !text.empty())
                call.displayable = text;
            call.calledParty = paramText(offsetof(LINECALLPARAMS, dwCalledPartySize));
            call.comment = paramText(offsetof(LINECALLPARAMS, dwCommentSize));
        }
        token = call.token;
        callHandle = addCallHandle(call, *open, LINECALLPRIVILEGE_OWNER);
        id = beginRequest(s, open->app, l->id);
        // Tied to the request, so a failure at once or later takes the handle and its call away
        // again.
        m_requests[id].madeHandles.push_back(callHandle);
        m_requests[id].block = params;
    }
    HDRVCALL hdCall = nullptr;
    const std::u16string wideDest = wide(dest);
    LINECALLPARAMS* callParams = params.empty() ? nullptr : reinterpret_cast<LINECALLPARAMS*>(params.data());
    // Replaces the client's own figure by the number of bytes that really arrived, which bounds
    // what the provider reads.
    if (callParams)
        callParams->dwTotalSize = static_cast<DWORD>(params.size());
    const LONG result = provider->fn.TSPI_lineMakeCall(id, hdLine, reinterpret_cast<HTAPICALL>(token), &hdCall,
                                                       wideOrNull(wideDest, destGiven), country, callParams);
    std::lock_guard guard(m_lock);
    // Looked up again, as the provider may have closed the line meanwhile and taken the call with
    // it.
    if (Call* call = callOf(token))
        call->hdCall = hdCall;
    FrameWriter out = FrameWriter::answer(seq, result);
    // The handle is given out only for a pending request; in the other case finishRequest removes
    // it, and the client gets 0.
    out.u32(result == static_cast<LONG>(id) ? callHandle : 0);
    finishRequest(s, seq, id, result, &out);
}

namespace {

struct CallTarget {
    Host::Impl::Provider* provider = nullptr;
    HDRVCALL hdCall = nullptr;
};

} // namespace

void Host::Impl::callRequest(uint64_t s, uint32_t seq, Function function, FrameReader& in)
{
    // Ten functions share one frame layout, and each uses only part of it: the text is for
    // dialling and blind transfer, the block for user data or dial parameters, the values for the
    // rest.
    const uint32_t handle = in.u32();
    const uint32_t other = in.u32(); // the second call (AddToConference, SwapHold) or 0
    const std::string text = in.text();
    const bool textGiven = in.u32() != 0;
    const uint32_t value1 = in.u32(), value2 = in.u32(), value3 = in.u32();
    std::vector<uint8_t> block = in.blob();
    Provider* provider = nullptr;
    HDRVCALL hdCall = nullptr, hdOther = nullptr;
    uint32_t id = 0;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        CallHandle* held = callHandleOf(s, handle);
        Call* call = held ? callOf(held->call) : nullptr;
        if (!call)
            return answer(s, seq, function == Function::AddToConference ? LINEERR_INVALCONFCALLHANDLE
                                                                         : LINEERR_INVALCALLHANDLE);
        // A monitoring handle may watch a call but not change it.
        if (held->privilege != LINECALLPRIVILEGE_OWNER)
            return answer(s, seq, LINEERR_NOTOWNER);
        if (function == Function::AddToConference || function == Function::SwapHold) {
            CallHandle* heldOther = callHandleOf(s, other);
            Call* second = heldOther ? callOf(heldOther->call) : nullptr;
            if (!second)
                return answer(s, seq, function == Function::AddToConference ? LINEERR_INVALCONSULTCALLHANDLE
                                                                             : LINEERR_INVALCALLHANDLE);
            if (heldOther->privilege != LINECALLPRIVILEGE_OWNER)
                return answer(s, seq, LINEERR_NOTOWNER);
            // The two-call functions need an owner handle on the second call as well.
            hdOther = second->hdCall;
        }
        Line* l = line(call->device);
        if (!l)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        provider = l->provider;
        hdCall = call->hdCall;
        // The reply goes to the app behind the open that holds the call. The entry exists, as
        // callHandleOf has just found it.
        id = beginRequest(s, m_opens[held->open].app, l->id);
    }
    const Tspi& fn = provider->fn;
    const std::u16string wideText = wide(text);
    const char* user = block.empty() ? nullptr : reinterpret_cast<const char*>(block.data());
    const DWORD userSize = static_cast<DWORD>(block.size());
    // Stays so if the provider lacks the function. It differs from the id, so finishRequest drops
    // the request at once.
    LONG result = LINEERR_OPERATIONUNAVAIL;
    switch (function) {
    case Function::Dial:
        if (fn.TSPI_lineDial)
            result = fn.TSPI_lineDial(id, hdCall, wideOrNull(wideText, textGiven), value1);
        break;
    case Function::Answer:
        if (fn.TSPI_lineAnswer)
            result = fn.TSPI_lineAnswer(id, hdCall, user, userSize);
        break;
    case Function::Accept:
        if (fn.TSPI_lineAccept)
            result = fn.TSPI_lineAccept(id, hdCall, user, userSize);
        break;
    case Function::Drop:
        if (fn.TSPI_lineDrop)
            result = fn.TSPI_lineDrop(id, hdCall, user, userSize);
        break;
    case Function::Hold:
        if (fn.TSPI_lineHold)
            result = fn.TSPI_lineHold(id, hdCall);
        break;
    case Function::Unhold:
        if (fn.TSPI_lineUnhold)
            result = fn.TSPI_lineUnhold(id, hdCall);
        break;
    case Function::BlindTransfer:
        if (fn.TSPI_lineBlindTransfer)
            result = fn.TSPI_lineBlindTransfer(id, hdCall, wideOrNull(wideText, textGiven), value1);
        break;
    case Function::AddToConference:
        if (fn.TSPI_lineAddToConference)
            result = fn.TSPI_lineAddToConference(id, hdCall, hdOther);
        break;
    case Function::SwapHold:
        if (fn.TSPI_lineSwapHold)
            result = fn.TSPI_lineSwapHold(id, hdCall, hdOther);
        break;
    case Function::SetCallParams: {
        LINEDIALPARAMS dial{};
        // A block too short for the structure counts as not given, and the provider gets null.
        const bool dialGiven = block.size() >= sizeof dial;
        if (dialGiven)
            dial = decodeRecord<LINEDIALPARAMS>(block);
        if (fn.TSPI_lineSetCallParams)
            result = fn.TSPI_lineSetCallParams(id, hdCall, value1, value2, value3, dialGiven ? &dial : nullptr);
        break;
    }
    default: break;
    }
    std::lock_guard guard(m_lock);
    finishRequest(s, seq, id, result);
}

void Host::Impl::callCreatingRequest(uint64_t s, uint32_t seq, Function function, FrameReader& in)
{
    // Serves the requests that bring new calls into being. Setting up a transfer or adding to a
    // conference makes one, setting up a conference makes two, and completing a transfer makes one
    // only when it turns into a conference.
    const uint32_t handle = in.u32();
    const uint32_t other = in.u32();  // CompleteTransfer: the consultation call; SetupConference: the line
    const uint32_t value = in.u32();  // transfer mode, number of parties
    std::vector<uint8_t> params = in.blob();
    Provider* provider = nullptr;
    HDRVCALL hdCall = nullptr, hdOther = nullptr;
    HDRVLINE hdLine = nullptr;
    uint32_t id = 0, first = 0, second = 0;
    uintptr_t firstToken = 0, secondToken = 0;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        if (!params.empty() && params.size() < sizeof(LINECALLPARAMS))
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        const Open* open = nullptr;
        uint32_t device = 0;
        CallHandle* held = handle ? callHandleOf(s, handle) : nullptr;
        Call* call = held ? callOf(held->call) : nullptr;
        // A conference can start from a line instead of a call; the second field then holds the
        // line handle, and hdCall stays null.
        if (function == Function::SetupConference && !handle) {
            open = openOf(s, other);
            if (!open)
                return answer(s, seq, LINEERR_INVALLINEHANDLE);
            device = open->device;
        } else {
            if (!call)
                return answer(s, seq, function == Function::PrepareAddToConference ? LINEERR_INVALCONFCALLHANDLE
                                                                                    : LINEERR_INVALCALLHANDLE);
            if (held->privilege != LINECALLPRIVILEGE_OWNER)
                return answer(s, seq, LINEERR_NOTOWNER);
            // The new calls are held through the same open as the call they come from, so they
            // belong to the same client.
            open = &m_opens[held->open];
            device = call->device;
            hdCall = call->hdCall;
        }
        if (function == Function::CompleteTransfer) {
            CallHandle* heldOther = callHandleOf(s, other);
            Call* consult = heldOther ? callOf(heldOther->call) : nullptr;
            if (!consult)
                return answer(s, seq, LINEERR_INVALCONSULTCALLHANDLE);
            hdOther = consult->hdCall;
        }
        Line* l = line(device);
        if (!l || !l->open)
            return answer(s, seq, LINEERR_INVALLINEHANDLE);
        provider = l->provider;
        hdLine = l->hdLine;
        id = beginRequest(s, open->app, device);
        Request& request = m_requests[id];
        request.block = params;
        // The token stays 0 when no call is made.
        const bool makesOne = function != Function::CompleteTransfer || value == LINETRANSFERMODE_CONFERENCE;
        if (makesOne) {
            Call& made = newCall(device, true);
            firstToken = made.token;
            first = addCallHandle(made, *open, LINECALLPRIVILEGE_OWNER);
            // Listed with the request, so that a failure removes the new calls and their handles.
            request.madeHandles.push_back(first);
        }
        if (function == Function::SetupConference) {
            Call& made = newCall(device, true);
            secondToken = made.token;
            second = addCallHandle(made, *open, LINECALLPRIVILEGE_OWNER);
            request.madeHandles.push_back(second);
        }
    }
    LINECALLPARAMS* callParams = nullptr;
    {
        // Points at the request's copy, which lasts until the completion, not at the local one,
        // which ends with this handler.
        std::lock_guard guard(m_lock);
        auto it = m_requests.find(id);
        if (it != m_requests.end() && !it->second.block.empty()) {
            callParams = reinterpret_cast<LINECALLPARAMS*>(it->second.block.data());
            callParams->dwTotalSize = static_cast<DWORD>(it->second.block.size());
        }
    }
    const Tspi& fn = provider->fn;
    HDRVCALL hdFirst = nullptr, hdSecond = nullptr;
    LONG result = LINEERR_OPERATIONUNAVAIL;
    switch (function) {
    case Function::SetupTransfer:
        if (fn.TSPI_lineSetupTransfer)
            result = fn.TSPI_lineSetupTransfer(id, hdCall, reinterpret_cast<HTAPICALL>(firstToken), &hdFirst, callParams);
        break;
    case Function::CompleteTransfer:
        // Without a new call the provider gets a null token and nowhere to write a handle.
        if (fn.TSPI_lineCompleteTransfer)
            result = fn.TSPI_lineCompleteTransfer(id, hdCall, hdOther, reinterpret_cast<HTAPICALL>(firstToken),
                                                  firstToken ? &hdFirst : nullptr, value);
        break;
    case Function::SetupConference:
        // Passes either the call or the line, not both: the line handle is given only if there is
        // no call.
        if (fn.TSPI_lineSetupConference)
            result = fn.TSPI_lineSetupConference(id, hdCall, hdCall ? nullptr : hdLine,
                                                 reinterpret_cast<HTAPICALL>(firstToken), &hdFirst,
                                                 reinterpret_cast<HTAPICALL>(secondToken), &hdSecond, value, callParams);
        break;
    case Function::PrepareAddToConference:
        if (fn.TSPI_linePrepareAddToConference)
            result = fn.TSPI_linePrepareAddToConference(id, hdCall, reinterpret_cast<HTAPICALL>(firstToken), &hdFirst,
                                                        callParams);
        break;
    default: break;
    }
    std::lock_guard guard(m_lock);
    // A token of 0 matches no call, so the cases that made fewer calls need no test of their own.
    if (Call* call = callOf(firstToken))
        call->hdCall = hdFirst;
    if (Call* call = callOf(secondToken))
        call->hdCall = hdSecond;
    const bool pending = result == static_cast<LONG>(id);
    FrameWriter out = FrameWriter::answer(seq, result);
    // Two handles are written whatever the function; 0 stands for a call that was not made or a
    // request that is not pending.
    out.u32(pending ? first : 0).u32(pending ? second : 0);
    finishRequest(s, seq, id, result, &out);
}

void Host::Impl::callSync(uint64_t s, uint32_t seq, Function function, FrameReader& in)
{
    // These functions finish within the provider call, so no request is recorded and no LINE_REPLY
    // follows. What happens later arrives as an event.
    const uint32_t handle = in.u32(), mode = in.u32(), value1 = in.u32(), value2 = in.u32(), value3 = in.u32();
    const std::string text = in.text();
    const bool textGiven = in.u32() != 0;
    const std::string text2 = in.text();
    std::vector<uint8_t> block = in.blob();
    Provider* provider = nullptr;
    HDRVCALL hdCall = nullptr;
    uint32_t cookie = 0;
    char16_t* digits = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok())
            return answer(s, seq, LINEERR_INVALPARAM);
        CallHandle* held = callHandleOf(s, handle);
        Call* call = held ? callOf(held->call) : nullptr;
        if (!call)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        // Watching for digits or tones is open to monitoring handles too; generating and gathering
        // need an owner.
        if (held->privilege != LINECALLPRIVILEGE_OWNER && function != Function::MonitorDigits
            && function != Function::MonitorTones)
            return answer(s, seq, LINEERR_NOTOWNER);
        Line* l = line(call->device);
        if (!l)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        provider = l->provider;
        hdCall = call->hdCall;
        // Taken for all five functions, as the answer carries it in each case; it ties later
        // events to this operation.
        cookie = m_nextCookie++;
        if (m_nextCookie == 0)
            m_nextCookie = 1;
        // The flag tells whether the client gave a place for the digits. If it did not, no
        // gathering is recorded and the provider gets a null buffer.
        if (function == Function::GatherDigits && textGiven) {
            // A digit takes 2 bytes in UTF-16, so half of the record limit is the most that can be
            // gathered.
            if (value1 == 0 || value1 > protocol::kMaxRecord / 2)
                return answer(s, seq, LINEERR_INVALPARAM);
            Gather& gather = m_gathers[cookie];
            gather.id = cookie;
            gather.call = call->token;
            gather.holder = handle;
            // One unit more than the digits asked for, all zero, so the text is ended even when
            // the provider fills every place.
            gather.digits.assign(value1 + 1, 0);
            digits = gather.digits.data();
        }
    }
    const Tspi& fn = provider->fn;
    const std::u16string wideText = wide(text), wideText2 = wide(text2);
    LONG result = LINEERR_OPERATIONUNAVAIL;
    switch (function) {
    case Function::GenerateDigits:
        if (fn.TSPI_lineGenerateDigits)
            result = fn.TSPI_lineGenerateDigits(hdCall, cookie, mode, wideOrNull(wideText, textGiven), value1);
        break;
    case Function::GenerateTone: {
        // The division drops a trailing part: a block of 40 bytes holds two 16-byte tones, and the
        // last 8 bytes are ignored.
        std::vector<LINEGENERATETONE> tones(block.size() / sizeof(LINEGENERATETONE));
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] = decodeRecord<LINEGENERATETONE>(std::span(block).subspan(i * sizeof(LINEGENERATETONE)));
        if (fn.TSPI_lineGenerateTone)
            result = fn.TSPI_lineGenerateTone(hdCall, cookie, mode, value1, static_cast<DWORD>(tones.size()),
                                              tones.empty() ? nullptr : tones.data());
        break;
    }
    case Function::GatherDigits:
        if (fn.TSPI_lineGatherDigits)
            result = fn.TSPI_lineGatherDigits(hdCall, cookie, mode, digits, value1, wideText2.c_str(), value2, value3);
        break;
    case Function::MonitorDigits:
        if (fn.TSPI_lineMonitorDigits)
            result = fn.TSPI_lineMonitorDigits(hdCall, mode);
        break;
    case Function::MonitorTones: {
        std::vector<LINEMONITORTONE> tones(block.size() / sizeof(LINEMONITORTONE));
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] = decodeRecord<LINEMONITORTONE>(std::span(block).subspan(i * sizeof(LINEMONITORTONE)));
        if (fn.TSPI_lineMonitorTones)
            result = fn.TSPI_lineMonitorTones(hdCall, cookie, tones.empty() ? nullptr : tones.data(),
                                              static_cast<DWORD>(tones.size()));
        break;
    }
    default: break;
    }
    std::lock_guard guard(m_lock);
    // After a failure no event will come for the cookie, so its buffer goes. For the other
    // functions there is no such entry, and the erase does nothing.
    if (result != 0)
        m_gathers.erase(cookie);
    send(s, FrameWriter::answer(seq, result).u32(cookie).take());
}

void Host::Impl::getCallRecord(uint64_t s, uint32_t seq, Function function, FrameReader& in)
{
    const uint32_t handle = in.u32(), total = in.u32();
    const bool info = function == Function::GetCallInfo;
    // Status and info differ in their fixed size, which is the least the client must have room for
    // and the least it gets back.
    const uint32_t fixed = info ? sizeof(LINECALLINFO) : sizeof(LINECALLSTATUS);
    Provider* provider = nullptr;
    HDRVCALL hdCall = nullptr;
    {
        std::lock_guard guard(m_lock);
        CallHandle* held = callHandleOf(s, handle);
        Call* call = held ? callOf(held->call) : nullptr;
        if (!call)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        if (total < fixed)
            return answer(s, seq, LINEERR_STRUCTURETOOSMALL);
        Line* l = line(call->device);
        if (!l)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        provider = l->provider;
        hdCall = call->hdCall;
    }
    std::vector<uint8_t> buffer(std::min<size_t>(total, protocol::kMaxRecord), 0);
    setFieldAt(buffer, 0, static_cast<uint32_t>(buffer.size()));
    LONG result = LINEERR_OPERATIONUNAVAIL;
    if (info && provider->fn.TSPI_lineGetCallInfo)
        result = provider->fn.TSPI_lineGetCallInfo(hdCall, reinterpret_cast<LPLINECALLINFO>(buffer.data()));
    else if (!info && provider->fn.TSPI_lineGetCallStatus)
        result = provider->fn.TSPI_lineGetCallStatus(hdCall, reinterpret_cast<LPLINECALLSTATUS>(buffer.data()));
    std::lock_guard guard(m_lock);
    // m_lock was free during the provider call, so the pointers from before may be stale and the
    // handle may be gone.
    CallHandle* held = callHandleOf(s, handle);
    Call* call = held ? callOf(held->call) : nullptr;
    if (!call)
        return answer(s, seq, LINEERR_INVALCALLHANDLE);
    if (result == 0 && !info) {
        // The privilege belongs to the handle, not the call, so the host fills it in for the
        // asking client.
        setFieldAt(buffer, offsetof(LINECALLSTATUS, dwCallPrivilege), held->privilege);
    } else if (result == 0) {
        // The provider does not know how many clients share the call. The application named is
        // that of the first owner in the order the handles were added.
        uint32_t owners = 0, monitors = 0;
        std::string appName;
        for (uint32_t h : call->handles) {
            const CallHandle& other = m_callHandles[h];
            if (other.privilege == LINECALLPRIVILEGE_OWNER) {
                ++owners;
                if (appName.empty())
                    if (auto app = m_apps.find(m_opens[other.open].app); app != m_apps.end())
                        appName = app->second.name;
            } else {
                ++monitors;
            }
        }
        // Replaced by the handle under which this client has the line open.
        setFieldAt(buffer, offsetof(LINECALLINFO, hLine), held->open);
        setFieldAt(buffer, offsetof(LINECALLINFO, dwNumOwners), owners);
        setFieldAt(buffer, offsetof(LINECALLINFO, dwNumMonitors), monitors);
        // The host's own texts, appended after the provider's by the same rule.
        const std::pair<uint32_t, const std::string*> texts[] = {
            {offsetof(LINECALLINFO, dwAppNameSize), &appName},
            {offsetof(LINECALLINFO, dwDisplayableAddressSize), &call->displayable},
            {offsetof(LINECALLINFO, dwCalledPartySize), &call->calledParty},
            {offsetof(LINECALLINFO, dwCommentSize), &call->comment},
        };
        // An empty text is skipped, which leaves whatever the provider put in that field.
        for (const auto& [field, text] : texts)
            if (!text->empty())
                appendVarItem(buffer, field, utf16Bytes(base::utf8ToUtf16(*text)));
    }
    buffer.resize(std::clamp<uint32_t>(fieldAt(buffer, 8), fixed, buffer.size()));
    send(s, FrameWriter::answer(seq, result).blob(buffer).take());
}

void Host::Impl::deallocateCall(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint32_t handle = in.u32();
    std::vector<std::pair<Provider*, HDRVCALL>> toClose;
    {
        std::lock_guard guard(m_lock);
        CallHandle* held = callHandleOf(s, handle);
        Call* call = held ? callOf(held->call) : nullptr;
        if (!call)
            return answer(s, seq, LINEERR_INVALCALLHANDLE);
        // The only owner may not leave a call that is still going on. With one owner and one
        // monitor in a connected call the owner is refused; with two owners either may go. A call
        // that is idle or has had no state yet can be let go.
        if (held->privilege == LINECALLPRIVILEGE_OWNER && call->state != LINECALLSTATE_IDLE && call->stated) {
            const auto owners = std::count_if(call->handles.begin(), call->handles.end(), [&](uint32_t h) {
                return m_callHandles[h].privilege == LINECALLPRIVILEGE_OWNER;
            });
            if (owners == 1)
                return answer(s, seq, LINEERR_INVALCALLSTATE);
        }
        removeCallHandle(handle, toClose);
    }
    // Only after m_lock is released, and before the answer, so the call is closed at the provider
    // when the client hears of it.
    closeCalls(toClose);
    std::lock_guard guard(m_lock);
    answer(s, seq, 0);
}

// ---- configuration: UI libraries and the relay

void Host::Impl::uiLibrary(uint64_t s, uint32_t seq, Function function, FrameReader& in)
{
    const uint32_t object = in.u32();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        // The same answer serves both questions; they differ only in whether the object is a
        // device or a permanent provider id.
        if (function == Function::UiLibraryOfLine) {
            Line* l = line(object);
            if (!l)
                return answer(s, seq, LINEERR_BADDEVICEID);
            provider = l->provider;
        } else {
            provider = providerById(object);
            if (!provider)
                return answer(s, seq, LINEERR_INVALPARAM);
        }
        if (!provider->fn.TSPI_providerUIIdentify)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
    }
    // The provider gets no length, so the buffer has the full agreed size; it is cut to the text
    // afterwards.
    std::u16string name(kUiLibraryNameChars, u'\0');
    const LONG result = provider->fn.TSPI_providerUIIdentify(name.data());
    name.resize(base::boundedLength(name.data(), name.size()));
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, result).text(base::utf16ToUtf8(name)).u32(provider->id).take());
}

// Finds the provider by the kind of object the dialog names and lets it work on the block in
// place. The block goes back with its size unchanged, which relayCallback requires before it
// copies.
void Host::Impl::genericDialogData(uint64_t s, uint32_t seq, FrameReader& in)
{
    const uint64_t object = in.u64();
    const uint32_t type = in.u32();
    std::vector<uint8_t> block = in.blob();
    Provider* provider = nullptr;
    bool privileged = false;
    {
        std::lock_guard guard(m_lock);
        if (!in.ok() || block.size() > protocol::kMaxDialogBlock)
            return answer(s, seq, LINEERR_INVALPARAM);
        privileged = session(s)->peer.privileged;
        if (type == TUISPIDLL_OBJECT_LINEID) {
            // Larger ids are refused instead of cut: 0x100000001 would otherwise turn into device
            // 1.
            if (Line* l = object <= UINT32_MAX ? line(static_cast<uint32_t>(object)) : nullptr)
                provider = l->provider;
        } else if (type == TUISPIDLL_OBJECT_PHONEID) {
            // With phoneBase 2 and 3 phones, ids 2, 3 and 4 match. The sum is made in 64 bits so
            // that it cannot wrap.
            for (auto& p : m_providers)
                if (object >= p->phoneBase && object < static_cast<uint64_t>(p->phoneBase) + p->numPhones)
                    provider = p.get();
        } else if (type == TUISPIDLL_OBJECT_PROVIDERID) {
            // Also finds a provider still being installed, so its install dialog can already use
            // the relay.
            provider = object <= UINT32_MAX ? providerById(static_cast<uint32_t>(object)) : nullptr;
        }
        if (!provider)
            return answer(s, seq, type == TUISPIDLL_OBJECT_PROVIDERID ? LINEERR_INVALPARAM : LINEERR_BADDEVICEID);
        if (!provider->fn.TSPI_providerGenericDialogData)
            return answer(s, seq, LINEERR_OPERATIONUNAVAIL);
    }
    LONG result = 0;
    {
        // Confined to the provider call, so callerPrivileged tells about this peer only while the
        // provider handles its data.
        ScopedPrivilege scope(privileged);
        result = provider->fn.TSPI_providerGenericDialogData(static_cast<DWORD_PTR>(object), type,
                                                             block.empty() ? nullptr : block.data(),
                                                             static_cast<DWORD>(block.size()));
    }
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, result).blob(block).take());
}

void Host::Impl::addProviderBegin(uint64_t s, uint32_t seq, FrameReader& in)
{
    // First half of an installation: loads the library, finds its UI library's name and reserves
    // an id. Registry and devices stay as they are until addProviderEnd.
    const std::string file = in.text();
    {
        std::lock_guard guard(m_lock);
        // Name and privilege are checked before the load, because loading a library already runs
        // code from it.
        if (!in.ok() || !validProviderFile(file))
            return answer(s, seq, LINEERR_INVALPARAM);
        if (!session(s)->peer.privileged)
            return answer(s, seq, LINEERR_OPERATIONFAILED);
    }
    auto library = base::DynamicLibrary::load(file);
    if (!library) {
        std::lock_guard guard(m_lock);
        trace("provider %s not loaded: %s", file.c_str(), base::DynamicLibrary::lastLoadError().c_str());
        return answer(s, seq, LINEERR_OPERATIONFAILED);
    }
    auto provider = std::make_unique<Provider>();
    provider->file = file;
    provider->library = std::move(library.value());
    loadFunctions(*provider);
    provider->installing = true;
    std::u16string ui(kUiLibraryNameChars, u'\0');
    // A provider without this function, or one that fails in it, yields an empty name, and the
    // client then goes on without an install dialog.
    if (!provider->fn.TSPI_providerUIIdentify || provider->fn.TSPI_providerUIIdentify(ui.data()) != 0)
        ui.clear();
    ui.resize(base::boundedLength(ui.data(), ui.size()));
    std::lock_guard guard(m_lock);
    // The next id: the registry's, above every id in the list or being installed.
    uint32_t next = 1;
    if (auto key = registry::Key::open(registry::Hive::LocalMachine, kProvidersKey))
        next = std::max<uint32_t>(1, key->readDword("NextProviderID").valueOr(1));
    // Takes the highest of three sources. If the registry says 4 and the highest id listed or
    // loaded is 6, the new one is 7.
    for (const auto& p : m_providers)
        next = std::max(next, p->id + 1);
    for (const ProviderEntry& entry : readProviderList())
        next = std::max(next, entry.id + 1);
    provider->id = next;
    // Entered before the client shows its dialog, since the relay looks the provider up by this
    // id.
    m_providers.push_back(std::move(provider));
    send(s, FrameWriter::answer(seq, 0).u32(next).text(base::utf16ToUtf8(ui)).take());
}

void Host::Impl::addProviderEnd(uint64_t s, uint32_t seq, FrameReader& in)
{
    // Second half of an installation, under the exclusive provider lock because it adds lines. The
    // provider is registered and started if the client's install step gave 0, and dropped
    // otherwise.
    const uint32_t id = in.u32();
    const LONG installResult = static_cast<LONG>(in.u32());
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!session(s)->peer.privileged)
            return answer(s, seq, LINEERR_OPERATIONFAILED);
        provider = providerById(id);
        // Only a provider waiting for this step qualifies, so the request cannot be repeated for
        // one that is already running.
        if (!provider || !provider->installing)
            return answer(s, seq, LINEERR_INVALPARAM);
    }
    LONG result = installResult;
    if (result == 0) {
        std::vector<ProviderEntry> list = readProviderList();
        list.push_back({id, provider->file});
        // The next id is stored past this one, and the rollback below stores it too, so a failed
        // installation does not free its id for reuse.
        if (!writeProviderList(list, id + 1).ok())
            result = LINEERR_OPERATIONFAILED;
        else if (!startProvider(*provider))
            result = LINEERR_OPERATIONFAILED;
        if (result != 0) {
            // The list is written before the provider starts, so a failed start has to take the
            // entry out again.
            std::erase_if(list, [&](const ProviderEntry& entry) { return entry.id == id; });
            (void)writeProviderList(list, id + 1);
        }
    }
    std::lock_guard guard(m_lock);
    if (result == 0) {
        provider->installing = false;
    } else {
        // Destroys the provider and with it the hold on its library.
        std::erase_if(m_providers, [&](const auto& p) { return p.get() == provider; });
    }
    answer(s, seq, result);
}

void Host::Impl::removeProviderBegin(uint64_t s, uint32_t seq, FrameReader& in)
{
    // Changes nothing: it checks the right to remove and returns the UI library's name, so a
    // client that stops here leaves the provider in service.
    const uint32_t id = in.u32();
    Provider* provider = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!session(s)->peer.privileged)
            return answer(s, seq, LINEERR_OPERATIONFAILED);
        provider = providerById(id);
        if (!provider || provider->installing)
            return answer(s, seq, LINEERR_INVALPARAM);
    }
    std::u16string ui(kUiLibraryNameChars, u'\0');
    if (!provider->fn.TSPI_providerUIIdentify || provider->fn.TSPI_providerUIIdentify(ui.data()) != 0)
        ui.clear();
    ui.resize(base::boundedLength(ui.data(), ui.size()));
    std::lock_guard guard(m_lock);
    send(s, FrameWriter::answer(seq, 0).u32(id).text(base::utf16ToUtf8(ui)).take());
}

void Host::Impl::removeProviderEnd(uint64_t s, uint32_t seq, FrameReader& in)
{
    // Ends the provider in a fixed order: tell the clients, close their opens, shut it down, take
    // it off the list, retire its lines and destroy it last.
    const uint32_t id = in.u32();
    const LONG removeResult = static_cast<LONG>(in.u32());
    Provider* provider = nullptr;
    std::vector<uint32_t> opens;
    {
        std::lock_guard guard(m_lock);
        if (!session(s)->peer.privileged)
            return answer(s, seq, LINEERR_OPERATIONFAILED);
        provider = providerById(id);
        if (!provider || provider->installing)
            return answer(s, seq, LINEERR_INVALPARAM);
        // The client's remove step failed, so the provider stays as it was and the client gets its
        // own result back.
        if (removeResult != 0)
            return answer(s, seq, removeResult);
        for (const auto& [handle, open] : m_opens)
            if (Line* l = line(open.device); l && l->provider == provider)
                opens.push_back(handle);
        // Goes out first, as the handles in these messages stop existing in the next step.
        for (uint32_t handle : opens)
            post(m_opens[handle], handle, LINE_CLOSE, 0, 0, 0);
    }
    // Has to come before the lines are marked removed: closeOpen finds no line for a removed
    // device and would then skip closing its calls and the line at the provider.
    for (uint32_t handle : opens)
        closeOpen(handle, true);
    shutdownProvider(*provider);
    std::vector<ProviderEntry> list = readProviderList();
    std::erase_if(list, [&](const ProviderEntry& entry) { return entry.id == id; });
    uint32_t next = 1;
    // Carried over unchanged, so the removed provider's id is not given to the next one.
    if (auto key = registry::Key::open(registry::Hive::LocalMachine, kProvidersKey))
        next = key->readDword("NextProviderID").valueOr(id + 1);
    (void)writeProviderList(list, next);
    std::lock_guard guard(m_lock);
    // The removed provider's device ids stay unused until the server starts again.
    for (auto& l : m_lines)
        if (l->provider == provider)
            l->removed = true;
    for (auto& l : m_lines)
        if (l->removed)
            l->provider = nullptr;
    // Comes after the lines let go of their pointers, because it frees the provider.
    std::erase_if(m_providers, [&](const auto& p) { return p.get() == provider; });
    answer(s, seq, 0);
}

// ---- Host

Host::Host() : m_impl(std::make_unique<Impl>()) {}

Host::~Host()
{
    // Stops first; the Impl's own destructor then finds the work done.
    stop();
}

std::shared_ptr<Host> Host::start()
{
    std::shared_ptr<Host> host(new Host());
    {
        std::lock_guard guard(g_activeLock);
        // Set before the providers start, as they may call back while they initialise. Callbacks
        // go to the host started last.
        g_active = host->m_impl.get();
    }
    host->m_impl->startProviders();
    return host;
}

void Host::stop()
{
    if (!m_impl)
        return;
    // Runs before the pointer is cleared, so completions and events raised by the closing still
    // arrive. g_activeLock is not held here, as those callbacks need it.
    m_impl->stopAll();
    std::lock_guard guard(g_activeLock);
    // Left alone if another host has taken the place since.
    if (g_active == m_impl.get())
        g_active = nullptr;
}

uint64_t Host::connect(const Peer& peer, FrameSink sink)
{
    return m_impl->connect(peer, std::move(sink));
}

void Host::handle(uint64_t session, std::span<const uint8_t> frame)
{
    m_impl->handle(session, frame);
}

void Host::disconnect(uint64_t session)
{
    m_impl->disconnect(session);
}

uint32_t Host::lineCount() const
{
    return m_impl->lineCount();
}

void Host::setNextRequestId(uint32_t id)
{
    m_impl->setNextRequestId(id);
}

size_t Host::pendingRequests() const
{
    return m_impl->pendingRequests();
}

void Host::setInProcess(std::shared_ptr<Host> host)
{
    std::lock_guard guard(g_inProcessLock);
    g_inProcess = host;
}

std::shared_ptr<Host> Host::inProcess()
{
    std::lock_guard guard(g_inProcessLock);
    return g_inProcess.lock();
}

} // namespace platform::tapi
