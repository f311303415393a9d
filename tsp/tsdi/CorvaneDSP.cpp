#include "tsp/tsdi/CorvaneDSP.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/base/Error.h"
#include "platform/base/Wait.h"
#include "tsp/tsdi/DspEvents.h"
#include "tsp/tsdi/route/Route.h"

namespace tsp::tsdi {

namespace base = platform::base;

namespace {

// Integrations whose templates differ.
constexpr uint16_t kLucent = 1;
constexpr uint16_t kRolm = 2;
constexpr uint16_t kLucent8400 = 5;

// Event masks of the voice device: at rest, with silence reporting, without, and at the end.
constexpr unsigned long kMaskAtStart = 128;
constexpr unsigned long kMaskSilence = PV_EM_SILENCEON | PV_EM_SILENCEOFF;
constexpr unsigned long kMaskNone = 0;
constexpr unsigned long kMaskAtEnd = 256;

// Template events: a template reports its tone-on; a built one is disabled for both.
constexpr int kToneOnEvent = PV_TE_ON;
constexpr int kToneOnOffEvents = PV_TE_ON | PV_TE_OFF;

// The detection request's words.
constexpr uint32_t kMaxFreqEnable = 0x20000;
constexpr uint32_t kMaxToneEnable = 16;
constexpr uint32_t kToneDtmf = 0x1;
constexpr uint32_t kToneVoice = 0x2;
constexpr uint32_t kToneSilence = 0x4;
constexpr uint32_t kToneMachine = 0x8;
constexpr uint32_t kToneAnalysisBits = kToneVoice | kToneMachine; // not part of the kept tone word
constexpr uint32_t kFreqTemplates = 0x1D94F;
constexpr uint32_t kFreqWithoutAnalysis = 0x1BDCF;
constexpr uint32_t kFreqFax = 0x200;

// The call-progress block's values.
constexpr uint16_t kUnused = 0xFFFF;
constexpr uint16_t kModeBasicFax = 1, kModeBasic = 2, kModeVoice = 4, kModeVoiceFax = 5, kModeMachine = 7,
                   kModeMachineFax = 8;
constexpr uint16_t kMachineSpeechMs = 1000;
constexpr uint32_t kNoAnswerPerRingLucent = 600;
constexpr uint32_t kNoAnswerPerRing = 400;
constexpr uint16_t kMinSorvexRings = 2;
constexpr uint32_t kField = 0xFFFF;

// DSP parameters.
constexpr uint32_t kParmSilence = 1;
constexpr uint32_t kParmSilenceDuration = 3;
constexpr uint32_t kParmRingCount = 8;
constexpr uint32_t kParmSorvex = 9;
constexpr uint32_t kParmCpTime = 11;
constexpr uint32_t kCpTimeWithoutValue = 60000;
constexpr unsigned long kChannelParms[] = {PVCH_DIGITLEN, PVCH_DIGITGAP, PVCH_MINDIGIT, PVCH_MINGAP}; // 4-7

// Configurable tones (SetTone types 1-4) and the ids built from them.
constexpr size_t kTones = 4;
constexpr int kEndless = -1;
constexpr uint32_t kBeepWithoutEnd = 0xFFFFFFFFu;
constexpr uint32_t kTenMs = 10;
constexpr uint32_t kRetryWaitMs = 100;
constexpr int kStopCheckMs = 1000;

constexpr int kLineChannel = route::LineChannel;
constexpr int kVoiceDevice = route::VoiceDevice;
constexpr uint16_t kFullDuplex = 0;

uint32_t word(long value) { return static_cast<uint32_t>(value); }
uint32_t pointerWord(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

bool integrationIn(uint16_t integration, std::initializer_list<uint16_t> set)
{
    return std::find(set.begin(), set.end(), integration) != set.end();
}

uint16_t clampField(uint64_t value) { return static_cast<uint16_t>(std::min<uint64_t>(value, kField)); }

} // namespace

void keepToProcessEnd(std::shared_ptr<void> object)
{
    static std::mutex lock;
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    std::lock_guard guard(lock);
    kept->push_back(std::move(object));
}

std::string voiceDeviceName(uint16_t channel)
{
    return "pvxxB" + std::to_string(channel / CorvaneBoards::kChannelsPerBoard + 1) + "C"
           + std::to_string(channel % CorvaneBoards::kChannelsPerBoard + 1);
}

std::string voiceBoardName(uint32_t board) { return "pvxxB" + std::to_string(board + 1); }

// ---- the voice boards --------------------------------------------------------------------------

CorvaneBoards::Hold::Hold(Board& board) : m_board(board)
{
    if (!board.lock) {
        m_code = base::kWaitFailed;
        return;
    }
    const base::WaitResult waited = base::waitOne(board.lock, kBoardWaitMs);
    m_code = waited.code();
    m_held = waited.signalled();
}

CorvaneBoards::Hold::~Hold()
{
    if (m_held)
        (void)m_board.lock->release();
}

bool CorvaneBoards::Initialize(uint16_t channels, const TraceLine& trace)
{
    auto line = [&](const std::string& text) {
        if (trace)
            trace(text);
    };
    line("DSP::Initialize()");
    std::unique_lock lock(m_lock);
    m_boards.clear();
    // A board for every four channels and one for the rest: channel c uses board c / 4.
    const uint32_t count = (uint32_t(channels) + kChannelsPerBoard - 1) / kChannelsPerBoard;
    for (uint32_t b = 0; b < count; ++b) {
        auto board = std::make_unique<Board>();
        auto mutex = base::Mutex::create(false);
        if (!mutex.ok()) {
            line(base::formatText("DSP::Initialize() CreateMutex() %d failure: 0x%lx", b,
                                  static_cast<uint32_t>(mutex.error())));
            return false;
        }
        board->lock = *mutex;
        m_boards.push_back(std::move(board));
    }
    for (uint32_t b = 0; b < count; ++b) {
        Board& board = *m_boards[b];
        const Hold held(board);
        if (!held) {
            line(base::formatText("DSP::Initialize() WaitForSingleObject() board: %d failure rc: 0x%lx 0x%lx", b,
                                  held.waitCode(), base::lastError()));
            return false;
        }
        const std::string name = voiceBoardName(b);
        line(base::formatText("DSP::Initialize() using board: %s", name));
        board.device = m_voice->pv_open(name.c_str(), 0);
        if (board.device == -1) {
            line(base::formatText("DSP::Initialize() pv_open() board: %d failure: 0x%lx", b,
                                  word(m_voice->lastError(-1))));
            continue;
        }
        const int32_t sound = kMinSoundAtStart;
        line(base::formatText("DSP::Initialize() Setting silence on board: %s to %ld", name, sound));
        if (m_voice->pv_setparm(board.device, PVBD_MINSOUND, &sound) == -1) {
            const long error = m_voice->lastError(board.device);
            (void)m_voice->pv_close(board.device);
            board.device = -1;
            line(base::formatText("DSP::Initialize() pv_setparm() board: %d failure: 0x%lx", b, word(error)));
            return false;
        }
    }
    return true;
}

bool CorvaneBoards::Shutdown(const TraceLine& trace)
{
    auto line = [&](const std::string& text) {
        if (trace)
            trace(text);
    };
    std::unique_lock lock(m_lock);
    bool ok = true;
    for (uint32_t b = 0; b < m_boards.size(); ++b) {
        Board& board = *m_boards[b];
        if (board.device == -1)
            continue;
        const Hold held(board);
        if (!held)
            line(base::formatText("DSP::Shutdown() WaitForSingleObject() board: %d failure rc: 0x%lx", b,
                                  held.waitCode()));
        const int device = board.device;
        if (m_voice->pv_close(device) == 0) {
            line(base::formatText("DSP::Shutdown() pv_close() board: %d m_pvBoard=%d success", b, device));
            board.device = -1;
        } else {
            line(base::formatText("DSP::Shutdown() pv_close() board: %d m_pvBoard=%d failure: 0x%lx", b, device,
                                  word(m_voice->lastError(device))));
            ok = false;
        }
    }
    m_boards.clear();
    return ok;
}

size_t CorvaneBoards::boardCount() const
{
    std::shared_lock lock(m_lock);
    return m_boards.size();
}

uint32_t CorvaneBoards::setSilence(uint16_t channel, uint32_t value, const TraceLine& traceLine)
{
    auto trace = [&](const std::string& text) {
        if (traceLine)
            traceLine(text);
    };
    std::shared_lock lock(m_lock);
    const uint32_t b = channel / kChannelsPerBoard;
    if (b >= m_boards.size()) {
        trace(base::formatText("CorvaneDSP::setParm() channel: %d no voice board %d", channel, b));
        return 1;
    }
    Board& board = *m_boards[b];
    const Hold held(board);
    if (!held) {
        trace(base::formatText("CorvaneDSP::setParm() WaitForSingleObject() board: %d failure rc: 0x%lx", b,
                               held.waitCode()));
        return 1;
    }
    if (board.silenceSet)
        return 0;
    const std::string name = voiceBoardName(b);
    const int device = m_voice->pv_open(name.c_str(), 0);
    if (device == -1) {
        trace(base::formatText("CorvaneDSP::setParm() pv_open() board: %d failure: 0x%lx", b,
                               word(m_voice->lastError(-1))));
        return 1;
    }
    const int32_t silence = static_cast<int32_t>(value);
    trace(base::formatText("CorvaneDSP::setParm() Setting silence on board: %s to %ld", name, silence));
    const bool set = m_voice->pv_setparm(device, PVBD_MINSILENCE, &silence) != -1;
    if (!set)
        trace(base::formatText("CorvaneDSP::setParm() pv_setparm() board: %d failure: 0x%lx", b,
                               word(m_voice->lastError(device))));
    (void)m_voice->pv_close(device);
    if (!set)
        return 1;
    board.silenceSet = true;
    return 0;
}

// ---- construction and destruction --------------------------------------------------------------

CorvaneDSP::CorvaneDSP(Context context, SendPipe sendPipe)
    : DSP(std::move(sendPipe)), m_context(std::move(context)), m_voice(*m_context.voice)
{
    const uint16_t c = m_context.channel;
    trace("DSP::DSP() channel: %d created: 0x%lx", c, pointerWord(this));
    const std::string name = voiceDeviceName(c);
    m_device = m_voice.pv_open(name.c_str(), 0);
    if (m_device == -1) {
        trace("CorvaneDSP::CorvaneDSP() pv_open() channel: %d failure: 0x%lx", c, word(m_voice.lastError(-1)));
        return;
    }
    auto started = base::Event::create(base::ResetMode::Manual, false);
    if (!started.ok()) {
        trace("CorvaneDSP::CorvaneDSP() CreateSemaphore() channel: %d failure: 0x%lx", c,
              static_cast<uint32_t>(started.error()));
        return;
    }
    m_started = *started;
    auto stopping = base::Event::create(base::ResetMode::Manual, false);
    if (!stopping.ok())
        return;
    m_stopping = *stopping;
    auto thread = base::Thread::start([this](base::Thread&) { return eventThread(); });
    if (!thread.ok()) {
        trace("CorvaneDSP::CorvaneDSP() _beginthread() channel: %d failure: 0x%lx", c,
              static_cast<uint32_t>(thread.error()));
        return;
    }
    m_thread = *thread;
    const base::WaitResult ready = base::waitOne(*m_started, kThreadWaitMs);
    if (!ready.signalled())
        trace("CorvaneDSP::CorvaneDSP() WaitForSingleObject() channel: %d failure rc: 0x%lx", c, ready.code());
    {
        std::lock_guard lock(m_requestLock);
        if (m_voice.pv_deltones(m_device) == -1) {
            trace("CorvaneDSP::CorvaneDSP() pv_deltones() channel: %d failure: 0x%lx", c, word(lastError()));
            return;
        }
        if (!buildTones())
            return;
    }
    if (m_voice.pv_setevtmsk(m_device, kMaskAtStart) == -1) {
        trace("CorvaneDSP::CorvaneDSP() pv_setevtmsk() channel: %d failure: 0x%lx", c, word(lastError()));
        return;
    }
    m_failed = false;
    trace("CorvaneDSP::CorvaneDSP() channel: %d created: 0x%lx", c, pointerWord(this));
}

CorvaneDSP::~CorvaneDSP()
{
    const uint16_t c = m_context.channel;
    if (m_thread) {
        m_stopping->set();
        // The thread ends on this user event, which comes after every event already queued.
        const uint16_t stop[2] = {callstatus::StopThread, 0};
        if (m_voice.kq_putevt(m_device, voiceevent::CallStatus, sizeof stop, stop, 0) == -1)
            trace("CorvaneDSP::~CorvaneDSP() kq_putevt() channel: %d failure: 0x%lx", c, word(lastError()));
        const base::WaitResult ended = base::waitOne(m_thread, kThreadWaitMs);
        if (!ended.signalled())
            trace("CorvaneDSP::~CorvaneDSP() WaitForSingleObject() channel: %d failure rc: 0x%lx", c, ended.code());
        (void)m_thread->join();
        m_thread.reset();
    }
    if (m_device != -1) {
        (void)m_voice.pv_setevtmsk(m_device, kMaskAtEnd);
        (void)m_voice.pv_clrdigbuf(m_device);
        if (m_voice.pv_close(m_device) == -1)
            trace("CorvaneDSP::~CorvaneDSP() pv_close() channel: %d failure: 0x%lx", c, word(lastError()));
        m_device = -1;
    }
    trace("CorvaneDSP::~CorvaneDSP() channel: %d deleted: 0x%lx", c, pointerWord(this));
}

// ---- the route to the line channel -------------------------------------------------------------

namespace {

route::RouteCalls routeCalls(VoiceApi& voice, NativeApi& native)
{
    route::RouteCalls calls;
    calls.pv_getxmitslot = [&voice](int dev, PV_TSINFO* slots) { return voice.pv_getxmitslot(dev, slots); };
    calls.pv_listen = [&voice](int dev, const PV_TSINFO* slots) { return voice.pv_listen(dev, slots); };
    calls.pv_unlisten = [&voice](int dev) { return voice.pv_unlisten(dev); };
    calls.ux_getxmitslot = [&voice](int dev, PV_TSINFO* slots) { return voice.ux_getxmitslot(dev, slots); };
    calls.ux_listen = [&voice](int dev, const PV_TSINFO* slots) { return voice.ux_listen(dev, slots); };
    calls.ux_unlisten = [&voice](int dev) { return voice.ux_unlisten(dev); };
    calls.ATKQ_NAMEP = [&voice](int dev) { return voice.ATKQ_NAMEP(dev); };
    calls.lastErrorText = [&voice](int dev) { return voice.lastErrorText(dev); };
    calls.ql_getxmitslot = [&native](uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) {
        return native.ql_getxmitslot(channel, slots, bearer);
    };
    calls.ql_listen = [&native](uint32_t channel, QL_SC_TSINFO* slots, uint16_t bearer) {
        return native.ql_listen(channel, slots, bearer);
    };
    calls.ql_unlisten = [&native](uint32_t channel, uint16_t bearer) { return native.ql_unlisten(channel, bearer); };
    calls.ql_get_err_str = [&native](uint16_t result) { return native.ql_get_err_str(result); };
    return calls;
}

} // namespace

int CorvaneDSP::routeChannel()
{
    if (!m_context.native)
        return -1;
    const route::RouteCalls calls = routeCalls(m_voice, *m_context.native);
    return route::nr_korvath(
        calls, [this](const char* text) { trace("%s", text); }, m_context.channel + 1, kLineChannel, m_device,
        kVoiceDevice, kFullDuplex);
}

int CorvaneDSP::unrouteChannel()
{
    if (!m_context.native)
        return -1;
    const route::RouteCalls calls = routeCalls(m_voice, *m_context.native);
    return route::nr_scunroute(
        calls, [this](const char* text) { trace("%s", text); }, m_context.channel + 1, kLineChannel, m_device,
        kVoiceDevice, kFullDuplex);
}

// ---- tone building ------------------------------------------------------------------------------

bool CorvaneDSP::buildDual(int id, int f1, int f1d, int f2, int f2d, int on, int ond, int off, int offd, int rep)
{
    // The library builds in one shared place: the build and the add that takes it are one hold.
    std::lock_guard lock(m_voice.libraryMutex());
    if (m_voice.pv_blddtcad(id, f1, f1d, f2, f2d, on, ond, off, offd, rep) == -1) {
        trace("CorvaneDSP::buildTones() pv_blddtcad() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    if (m_voice.pv_addtone(m_device, nullptr, 0) == -1) {
        trace("CorvaneDSP::buildTones() pv_addtone() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    if (m_voice.pv_distone(m_device, id, kToneOnOffEvents) == -1) {
        trace("CorvaneDSP::buildTones() pv_distone() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    return true;
}

bool CorvaneDSP::buildSingle(int id, int f, int fd, int on, int ond, int off, int offd, int rep)
{
    std::lock_guard lock(m_voice.libraryMutex());
    if (m_voice.pv_bldstcad(id, f, fd, on, ond, off, offd, rep) == -1) {
        trace("CorvaneDSP::buildTones() pv_bldstcad() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    if (m_voice.pv_addtone(m_device, nullptr, 0) == -1) {
        trace("CorvaneDSP::buildTones() pv_addtone() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    if (m_voice.pv_distone(m_device, id, kToneOnOffEvents) == -1) {
        trace("CorvaneDSP::buildTones() pv_distone() channel: %d TID: %ld failure: 0x%lx", m_context.channel, id,
              word(lastError()));
        return false;
    }
    return true;
}

bool CorvaneDSP::buildSpecialTone(int id, const tsdi_tone_info_tag& t)
{
    auto v = [](uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, INT32_MAX)); };
    if (t.f2 != 0)
        return buildDual(id, v(t.f1), v(t.f1d), v(t.f2), v(t.f2d), v(t.on), v(t.ond), v(t.off), v(t.offd), v(t.rep));
    return buildSingle(id, v(t.f1), v(t.f1d), v(t.on), v(t.ond), v(t.off), v(t.offd), v(t.rep));
}

void CorvaneDSP::changeSorvexTones()
{
    const uint16_t c = m_context.channel;
    auto check = [&](int result, const char* call, int tid) {
        if (result == -1)
            trace("CorvaneDSP::changeSorvexTone() %s channel: %d TID: %ld failure: %ld", call, c, tid, lastError());
    };
    auto v = [](uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, INT32_MAX)); };
    if (m_toneDefined[3]) {
        const tsdi_tone_info_tag& t = m_tones[3];
        check(m_voice.pv_chgdur(toneid::LibraryFax, v(t.on), v(t.ond), v(t.off), v(t.offd)), "pv_chgdur()",
              toneid::LibraryFax);
        check(m_voice.pv_chgfreq(toneid::LibraryFax, v(t.f1), v(t.f1d), v(t.f2), v(t.f2d)), "pv_chgfreq()",
              toneid::LibraryFax);
        check(m_voice.pv_chgrepcnt(toneid::LibraryFax, v(t.rep)), "pv_chgrepcnt()", toneid::LibraryFax);
    }
    check(m_voice.pv_chgdur(toneid::LibraryBusy, 25, 10, 25, 10), "pv_chgdur()", toneid::LibraryBusy);
    check(m_voice.pv_chgfreq(toneid::LibraryBusy, 500, 200, 525, 175), "pv_chgfreq()", toneid::LibraryBusy);
    check(m_voice.pv_chgrepcnt(toneid::LibraryBusy, 4), "pv_chgrepcnt()", toneid::LibraryBusy);
    check(m_voice.pv_chgdur(toneid::LibraryAnswerTone, 100, 0, 0, 0), "pv_chgdur()", toneid::LibraryAnswerTone);
    check(m_voice.pv_chgfreq(toneid::LibraryAnswerTone, 3000, 0, 0, 0), "pv_chgfreq()", toneid::LibraryAnswerTone);
    check(m_voice.pv_chgrepcnt(toneid::LibraryAnswerTone, 0), "pv_chgrepcnt()", toneid::LibraryAnswerTone);
    if (m_voice.pv_initcallp(m_device) == -1)
        trace("CorvaneDSP::changeSorvexTone() pv_initcallp() channel: %d failure: %ld", c, lastError());
}

bool CorvaneDSP::buildTones()
{
    const uint16_t i = m_context.integration;
    if (m_sorvex.load())
        changeSorvexTones();
    bool ok = true;
    if (i == kRolm) {
        ok = ok && buildDual(toneid::DialTone, 525, 45, 660, 45, 50, 0, 0, 0, 0);
        ok = ok && buildDual(toneid::DialTone2, 327, 29, 441, 26, 50, 0, 0, 0, 0);
        ok = ok && buildSingle(toneid::DialTone3, 480, 45, 100, 0, 0, 0, 0);
        ok = ok && buildSingle(toneid::ErrorTone2, 300, 45, 25, 10, 25, 10, 1);
    } else {
        ok = ok && buildDual(toneid::DialTone, 327, 29, 441, 26, 50, 0, 0, 0, 0);
    }
    // Tone 108 is the configurable tone 3, built like the others only once it is defined.
    if (m_toneDefined[2])
        ok = ok && buildSpecialTone(toneid::Configurable3, m_tones[2]);
    ok = ok && buildDual(toneid::Busy, 480, 50, 620, 50, 50, 25, 50, 25, 2);
    ok = ok && buildDual(toneid::Ringback, 438, 138, 438, 138, 130, 105, 580, 415, 0);
    if (integrationIn(i, {kLucent, kLucent8400}))
        ok = ok && buildDual(toneid::Confirmation, 350, 45, 440, 45, 10, 5, 10, 5, 2);
    if (integrationIn(i, {kLucent, kRolm, kLucent8400}))
        ok = ok && buildSingle(toneid::ErrorTone, 620, 45, 50, 25, 50, 25, 1);
    if (m_toneDefined[0])
        ok = ok && buildSpecialTone(toneid::Configurable1, m_tones[0]);
    if (m_toneDefined[1])
        ok = ok && buildSpecialTone(toneid::Configurable2, m_tones[1]);
    if (m_toneDefined[3] && !m_sorvex.load())
        ok = ok && buildSpecialTone(toneid::Configurable4, m_tones[3]);
    return ok;
}

bool CorvaneDSP::rebuildTones(bool reenable)
{
    if (m_voice.pv_deltones(m_device) == -1) {
        trace("CorvaneDSP::rebuildTones() pv_deltones() channel: %d failure: 0x%lx", m_context.channel,
              word(lastError()));
        return false;
    }
    bool ok = buildTones();
    if (reenable) {
        for (int id : toneIds(m_freqWord.load())) {
            if (m_voice.pv_enbtone(m_device, id, kToneOnEvent) == -1) {
                trace("CorvaneDSP::rebuildTones() pv_enbtone() channel: %d TID: %ld failure: 0x%lx",
                      m_context.channel, id, word(lastError()));
                ok = false;
            }
        }
    }
    return ok;
}

std::vector<int> CorvaneDSP::toneIds(uint32_t w) const
{
    const uint16_t i = m_context.integration;
    struct Row {
        uint32_t bit;
        int id;
        bool when;
    };
    const Row rows[] = {
        {0x1, toneid::DialTone, true},
        {0x100, toneid::DialTone2, i == kRolm},
        {0x10000, toneid::DialTone3, i == kRolm},
        {0x2, toneid::Busy, true},
        {0x4, toneid::Ringback, true},
        {0x40, toneid::ErrorTone, integrationIn(i, {kLucent, kRolm, kLucent8400})},
        {0x40, toneid::ErrorTone2, i == kRolm},
        {0x800, toneid::Configurable1, m_toneDefined[0]},
        {0x1000, toneid::Configurable2, m_toneDefined[1]},
        {0x8, toneid::Configurable3, m_toneDefined[2]},
        {0x4000, toneid::Configurable4, m_toneDefined[3] && !m_sorvex.load()},
        {0x8000, toneid::Confirmation, integrationIn(i, {kLucent, kLucent8400})},
    };
    std::vector<int> ids;
    for (const Row& row : rows)
        if ((w & row.bit) && row.when)
            ids.push_back(row.id);
    return ids;
}

// ---- requests -----------------------------------------------------------------------------------

uint32_t CorvaneDSP::dial(const char* digits)
{
    std::lock_guard lock(m_requestLock);
    const uint16_t c = m_context.channel;
    if (digits == nullptr) {
        trace("DTMFDBG CorvaneDSP::dial cancel generate digits pDialStr %lx", 0u);
        if (m_dialsPlaying.load() > m_cancelsPending.load()) {
            // The digits still playing are stopped, so that new ones can follow at once; their
            // completion then reports the cancel.
            m_cancelsPending.fetch_add(1);
            if (m_voice.pv_stopch(m_device, PV_ASYNC) == -1)
                trace("CorvaneDSP::dial() pv_stopch() channel: %d failure: 0x%lx", c, word(lastError()));
        }
        return 0;
    }
    std::string lower(digits);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Counted, not flagged: a new dial may start before the completion of a cancelled one came.
    m_dialsPlaying.fetch_add(1);
    if (m_voice.pv_dial(m_device, lower.c_str(), nullptr, PV_ASYNC) == -1) {
        m_dialsPlaying.fetch_sub(1);
        trace("CorvaneDSP::dial() pv_dial() channel: %d failure: 0x%lx", c, word(lastError()));
        return 1;
    }
    return 0;
}

uint32_t CorvaneDSP::setParm(uint32_t parm, void* value)
{
    std::lock_guard lock(m_requestLock);
    const uint16_t c = m_context.channel;
    uint32_t v = 0;
    if (value)
        std::memcpy(&v, value, sizeof v);
    switch (parm) {
    case kParmSilence:
        if (!m_context.boards)
            return 1;
        return m_context.boards->setSilence(c, v, m_context.trace);
    case kParmSilenceDuration:
        trace("CorvaneDSP::setParm() channel: %d error TSDI_SILENCE_DURATION is no longer supported", c);
        return 1;
    case 4:
    case 5:
    case 6:
    case 7: {
        const unsigned long channelParm = kChannelParms[parm - 4];
        trace("DTMFDBG CorvaneDSP::setParm() 1 pv_setparm() channel: %d channelParm %x, value %lx", c,
              word(long(channelParm)), v);
        const int32_t setting = static_cast<int32_t>(v);
        if (m_voice.pv_setparm(m_device, channelParm, &setting) == -1) {
            trace("CorvaneDSP::setParm() pv_setparm() channel: %d failure: 0x%lx", c, word(lastError()));
            return 1;
        }
        return 0;
    }
    case kParmRingCount: m_ringCount.store(static_cast<uint16_t>(v)); return 0;
    case kParmSorvex: {
        const bool on = v != 0;
        if (m_sorvex.exchange(on) != on)
            return rebuildTones(true) ? 0 : 1;
        return 0;
    }
    case kParmCpTime: m_cpTime.store(value ? v : kCpTimeWithoutValue); return 0;
    default: trace("CorvaneDSP::setParm() channel: %d invalid parm: %lx", c, parm); return 1;
    }
}

uint32_t CorvaneDSP::SetTone(uint32_t type, const tsdi_tone_info_tag* tone)
{
    std::lock_guard lock(m_requestLock);
    const uint16_t c = m_context.channel;
    if (tone == nullptr || type < 1 || type > kTones) {
        trace("CorvaneDSP::SetTone() channel: %d invalid tone type: %lx", c, type);
        return 1;
    }
    const tsdi_tone_info_tag& t = *tone;
    trace("CorvaneDSP::SetTone() f1:%ld f2:%ld on:%ld off:%ld rep:%ld f1d:%ld f2d:%ld ond:%ld offd:%ld", t.f1, t.f2,
          t.on, t.off, t.rep, t.f1d, t.f2d, t.ond, t.offd);
    m_tones[type - 1] = t;
    m_toneDefined[type - 1] = true;
    // The new template takes the old one's place; whatever was enabled is enabled again.
    return rebuildTones(true) ? 0 : 1;
}

uint32_t CorvaneDSP::SetBeep(const tsdi_beep_info_tag* beep)
{
    std::lock_guard lock(m_requestLock);
    if (beep == nullptr)
        return 1;
    m_beep = *beep;
    trace("CorvaneDSP::SetBeep() fq1: %ld fq2: %ld am1: %ld am2: %ld", m_beep.fq1, m_beep.fq2, m_beep.am1, m_beep.am2);
    return 0;
}

uint32_t CorvaneDSP::GenerateTone(uint32_t type, uint32_t data)
{
    std::lock_guard lock(m_requestLock);
    const uint16_t c = m_context.channel;
    if (type == TSDI_TONE_TYPE) {
        trace("CorvaneDSP::GenerateTone() channel: %d TSDI_TONE_TYPE unsupported", c);
        return 1;
    }
    if (type != TSDI_DTMF_TYPE) {
        trace("CorvaneDSP::GenerateTone() channel: %d invalid tone type: %lx", c, type);
        return 1;
    }
    static const char kDigits[] = "0123456789abcd#*";
    if (data > 15) {
        trace("CorvaneDSP::GenerateTone() channel: %d invalid digit: %lx", c, data);
        return 1;
    }
    const char digit[2] = {kDigits[data], 0};
    m_dtmfPlaying.store(true);
    if (m_voice.pv_dial(m_device, digit, nullptr, PV_ASYNC) == -1) {
        m_dtmfPlaying.store(false);
        trace("CorvaneDSP::GenerateTone() pv_dial() channel: %d failure: 0x%lx", c, word(lastError()));
        return 1;
    }
    return 0;
}

uint32_t CorvaneDSP::GenerateBeep(uint32_t duration)
{
    std::lock_guard lock(m_requestLock);
    const uint16_t c = m_context.channel;
    if (duration == 0) {
        if (m_beepPlaying.load() && m_voice.pv_stopch(m_device, PV_ASYNC) == -1) {
            trace("CorvaneDSP::GenerateBeep() pv_stopch() channel: %d failure: 0x%lx", c, word(lastError()));
            return 1;
        }
        return 0;
    }
    // In 10 ms units; a beep shorter than that still plays one unit.
    const int units = duration == kBeepWithoutEnd ? kEndless : static_cast<int>(std::max<uint32_t>(1, duration / kTenMs));
    PV_TONEGEN tone{};
    if (m_voice.pv_bldtngen(&tone, static_cast<int>(m_beep.fq1), static_cast<int>(m_beep.fq2), m_beep.am1, m_beep.am2,
                            units)
        == -1) {
        trace("CorvaneDSP::GenerateBeep() pv_bldtngen() channel: %d failure: 0x%lx", c, word(lastError()));
        return 1;
    }
    m_beepPlaying.store(true);
    if (m_voice.pv_playtone(m_device, &tone, nullptr, PV_ASYNC) == -1) {
        m_beepPlaying.store(false);
        trace("CorvaneDSP::GenerateBeep() pv_playtone() channel: %d failure: 0x%lx", c, word(lastError()));
        return 1;
    }
    return 0;
}

bool CorvaneDSP::analysisWanted(uint32_t f, uint32_t t) const
{
    return (t & kToneVoice) || ((t & kToneMachine) && m_sorvex.load()) || (f & ~kFreqWithoutAnalysis) != 0;
}

PV_CPBLOCK CorvaneDSP::analysisBlock(uint32_t f, uint32_t t, bool& noAnswerSuppressed) const
{
    PV_CPBLOCK block{};
    (void)m_voice.pv_clrcap(&block);
    const bool sorvex = m_sorvex.load();
    const uint16_t rings = m_ringCount.load();
    noAnswerSuppressed = rings == 0;
    if (!noAnswerSuppressed) {
        if (sorvex) {
            const uint16_t counted = std::max(rings, kMinSorvexRings);
            block.rings = counted;
            const uint32_t perRing = m_context.integration == kLucent ? kNoAnswerPerRingLucent : kNoAnswerPerRing;
            block.noanswer = clampField(uint64_t(perRing) * (counted - 1u));
        } else {
            block.rings = rings;
        }
    }
    block.noringback = clampField(m_cpTime.load());
    block.reserved6 = kUnused;
    const bool fax = (f & kFreqFax) != 0;
    const bool machine = (t & kToneMachine) && sorvex;
    if (machine)
        block.mode = fax ? kModeMachineFax : kModeMachine;
    else if (t & kToneVoice)
        block.mode = fax ? kModeVoiceFax : kModeVoice;
    else
        block.mode = fax ? kModeBasicFax : kModeBasic;
    block.reserved2 = 0;
    if (machine)
        block.machine_ms = kMachineSpeechMs;
    if (fax) {
        block.fax1_low = 900, block.fax1_high = 1100, block.fax1_min = 5, block.fax1_max = 50;
        block.fax2_low = 1300, block.fax2_high = 1500, block.fax2_min = 5, block.fax2_max = 50;
        block.fax3_low = 1700, block.fax3_high = 1900, block.fax3_min = 5, block.fax3_max = 50;
    }
    return block;
}

uint32_t CorvaneDSP::CpDetectEnable(uint32_t f, uint32_t t)
{
    const uint16_t c = m_context.channel;
    if (f >= kMaxFreqEnable) {
        trace("DSP::CpDetectEnable() channel: %d invalid dwFreqEnable: 0x%lx", c, f);
        return 1;
    }
    if (t >= kMaxToneEnable) {
        trace("DSP::CpDetectEnable() channel: %d invalid dwToneEnable: 0x%lx", c, t);
        return 1;
    }
    std::lock_guard lock(m_requestLock);
    uint32_t result = 0;
    const uint32_t tones = t & ~kToneAnalysisBits;
    if (tones != m_toneWord) {
        if ((tones & kToneSilence) && !(m_toneWord & kToneSilence)) {
            // Report the line as it is now, so that a first silence event always comes.
            const bool silent = (m_voice.ATPV_LINEST(m_device) & PV_LS_SILENCE) != 0;
            trace(silent ? "CorvaneDSP::CpDetectEnable() channel: %d Sending initial silence"
                         : "CorvaneDSP::CpDetectEnable() channel: %d Sending initial non-silence",
                  c);
            const uint16_t status[2] = {silent ? callstatus::SilenceOn : callstatus::SilenceOff, 0};
            if (m_voice.kq_putevt(m_device, voiceevent::CallStatus, sizeof status, status, 0) == -1)
                trace("CorvaneDSP::CpDetectEnable() kq_putevt() channel: %d failure: 0x%lx", c, word(lastError()));
        }
        if (m_voice.pv_setevtmsk(m_device, (tones & kToneSilence) ? kMaskSilence : kMaskNone) == -1) {
            trace("CorvaneDSP::CpDetectEnable() pv_setevtmsk() channel: %d failure: 0x%lx", c, word(lastError()));
            result = 1;
        }
        const bool dtmf = (tones & kToneDtmf) != 0;
        trace(dtmf ? "DTMFDBG CorvaneDSP::CpDetectEnable() enable DTMF detection channel %d"
                   : "DTMFDBG CorvaneDSP::CpDetectEnable() disable DTMF detection channel %d",
              c);
        m_dtmfDetection.store(dtmf);
        if (!dtmf)
            (void)m_voice.pv_clrdigbuf(m_device);
        m_toneWord = tones;
    }

    const uint32_t e = f & kFreqTemplates;
    const uint32_t old = m_freqWord.load();
    if (e != old) {
        const std::vector<int> after = toneIds(e);
        const std::vector<int> newlyOn = toneIds(e & ~old);
        const std::vector<int> newlyOff = toneIds(old & ~e);
        for (int id : newlyOn) {
            if (m_voice.pv_enbtone(m_device, id, kToneOnEvent) == -1) {
                trace("CorvaneDSP::CpDetectEnable() pv_enbtone() channel: %d TID: %ld failure: 0x%lx", c, id,
                      word(lastError()));
                result = 1;
            }
        }
        for (int id : newlyOff) {
            // A template that shares its bit with one that stays on (none today) keeps running.
            if (std::find(after.begin(), after.end(), id) != after.end())
                continue;
            if (m_voice.pv_distone(m_device, id, kToneOnEvent) == -1) {
                trace("CorvaneDSP::CpDetectEnable() pv_distone() channel: %d TID: %ld failure: 0x%lx", c, id,
                      word(lastError()));
                result = 1;
            }
        }
        m_freqWord.store(e);
    }

    const bool wanted = analysisWanted(f, t);
    if (wanted && !m_analysisRunning.load()) {
        bool suppressed = false;
        PV_CPBLOCK block = analysisBlock(f, t, suppressed);
        m_noAnswerSuppressed.store(suppressed);
        m_stopSuppressed.store(false);
        m_analysisRunning.store(true);
        if (m_voice.pv_dial(m_device, "", &block, PV_ASYNC | PV_ANALYSE) == -1) {
            m_analysisRunning.store(false);
            trace("CorvaneDSP::CpDetectEnable() pv_dial() channel: %d failure: 0x%lx", c, word(lastError()));
            result = 1;
        } else {
            trace("CorvaneDSP::CpDetectEnable() channel: %d CPA started", c);
        }
    } else if (wanted) {
        trace("CorvaneDSP::CpDetectEnable() channel: %d CPA already started", c);
    } else if (m_analysisRunning.load()) {
        if (m_voice.pv_stopch(m_device, PV_ASYNC) == -1) {
            trace("CorvaneDSP::CpDetectEnable() pv_stopch() channel: %d failure: 0x%lx", c, word(lastError()));
            result = 1;
        } else {
            trace("CorvaneDSP::CpDetectEnable() channel: %d CPA stopped", c);
        }
    }
    return result;
}

// ---- the event thread --------------------------------------------------------------------------

void CorvaneDSP::send(uint8_t code, uint8_t data)
{
    if (sendDspEvent(code, data) != 0)
        trace("CorvaneDSP::sendDspEvent channel: %d error", m_context.channel);
}

void CorvaneDSP::stopAnalysisQuietly()
{
    if (!m_analysisRunning.load())
        return;
    m_stopSuppressed.store(true);
    if (m_voice.pv_stopch(m_device, PV_ASYNC) == -1) {
        m_stopSuppressed.store(false);
        trace("CorvaneDSP::processCallStatus() pv_stopch() channel: %d failure: 0x%lx", m_context.channel,
              word(lastError()));
    }
}

uint32_t CorvaneDSP::eventThread()
{
    const uint16_t c = m_context.channel;
    trace("CorvaneDSPEventThread() started on channel %d", c);
    m_started->set();
    const int devices[1] = {m_device};
    for (;;) {
        long event = 0;
        // The wait is bounded so that the stop event ends the thread also when the stop's user
        // event could not be posted (a device the voice library lost with its connection gets no
        // event again). Events queued before the stop still come first.
        if (m_voice.kq_waitevtEx(devices, 1, kStopCheckMs, &event) == -1) {
            if (m_stopping->isSet())
                break;
            // A wait's time-out is the library's error, not the device's.
            if (m_voice.lastError(-1) == PVERR_TIMEOUT)
                continue;
            trace("CorvaneDSPEventThread() kq_waitevtEx() channel: %d failure: 0x%lx", c, word(lastError()));
            if (base::waitOne(*m_stopping, kRetryWaitMs).signalled())
                break;
            continue;
        }
        const int device = m_voice.kq_getevtdev(event);
        if (device != m_device) {
            trace("CorvaneDSPEventThread() kq_getevtdev() failure on channel: %d invalid device: 0x%lx on handle: "
                  "0x%lx",
                  c, word(device), word(m_device));
            continue;
        }
        if (!processEvent(m_voice.kq_getevttype(event), m_voice.kq_getevtdatap(event)))
            break;
    }
    trace("CorvaneDSPEventThread() stopped on channel %d", c);
    return 0;
}

bool CorvaneDSP::processEvent(long type, const void* data)
{
    const uint16_t c = m_context.channel;
    uint16_t status[2] = {0, 0};
    if (type == voiceevent::CallStatus && data) {
        std::memcpy(status, data, sizeof status);
        if (status[0] == callstatus::StopThread)
            return false;
    }
    if (channelBlocked())
        return true;
    switch (type) {
    case voiceevent::DigitsPlayed: {
        const bool digit = m_dtmfPlaying.exchange(false);
        bool cancelled = false;
        if (!digit) {
            // The dials complete in the order they were made: this is the oldest one's.
            if (m_dialsPlaying.load() > 0)
                m_dialsPlaying.fetch_sub(1);
            int pending = m_cancelsPending.load();
            while (pending > 0 && !m_cancelsPending.compare_exchange_weak(pending, pending - 1)) {
            }
            cancelled = pending > 0;
        }
        if (cancelled)
            trace("CorvaneDSPEventThread() cancel digit generation channel %d", c);
        const DspPacket p = digitsPlayedPacket(digit, cancelled);
        send(p[0], p[1]);
        break;
    }
    case voiceevent::CallProgress: processCallProgress(); break;
    case voiceevent::CallStatus:
        if (!data) {
            trace("CorvaneDSP::processCallStatus() channel: %d no data", c);
            break;
        }
        processCallStatus(status[0], status[1]);
        break;
    case voiceevent::Error:
        if (m_beepPlaying.exchange(false))
            send(TSDI_TONE_COMPLETE, kPlayedStopped);
        else
            trace("CorvaneDSPEventThread() channel: %d error event", c);
        break;
    case voiceevent::TonePlayed: {
        m_beepPlaying.store(false);
        const DspPacket p = tonePlayedPacket(m_voice.ATPV_TERMMSK(m_device));
        send(p[0], p[1]);
        break;
    }
    default: trace("CorvaneDSPEventThread() channel: %d unexpected event: 0x%lx", c, word(type)); break;
    }
    return true;
}

void CorvaneDSP::processCallStatus(uint16_t kind, uint16_t value)
{
    switch (kind) {
    case callstatus::SilenceOn: send(TSDI_SILENCE, kSilenceOnData); break;
    case callstatus::SilenceOff: send(TSDI_SILENCE, kSilenceOffData); break;
    case callstatus::Digit:
        if (m_dtmfDetection.load())
            send(TSDI_DTMF, static_cast<uint8_t>(value));
        break;
    case callstatus::ToneOn: processToneOn(value); break;
    default:
        trace("CorvaneDSP::processCallStatus() channel: %d unexpected CSE: 0x%lx", m_context.channel, uint32_t(kind));
        break;
    }
}

void CorvaneDSP::processToneOn(int toneId)
{
    const ToneOnOutcome outcome = toneOnPacket(toneId, m_context.integration);
    if (!outcome.packet) {
        trace("CorvaneDSP::processToneOn() channel: %d unexpected tone id: %ld", m_context.channel, toneId);
        return;
    }
    if (outcome.stopsAnalysis)
        stopAnalysisQuietly();
    send((*outcome.packet)[0], (*outcome.packet)[1]);
}

void CorvaneDSP::processCallProgress()
{
    m_analysisRunning.store(false);
    CpResult r;
    r.termination = m_voice.ATPV_CPTERM(m_device);
    r.connectType = m_voice.ATPV_CONNTYPE(m_device);
    r.toneId = m_voice.ATPV_CRTNID(m_device);
    r.error = m_voice.ATPV_CPERROR(m_device);
    r.frequency1 = m_voice.ATPV_FRQHZ(m_device);
    r.frequency2 = m_voice.ATPV_FRQHZ2(m_device);
    if (r.termination == cpterm::Sit)
        trace("CorvaneDSP::processCallProgress() channel: %d SIT %ld/%ld %ld/%ld %ld/%ld", m_context.channel,
              r.frequency1, m_voice.ATPV_FRQDUR(m_device), r.frequency2, m_voice.ATPV_FRQDUR2(m_device),
              m_voice.ATPV_FRQHZ3(m_device), m_voice.ATPV_FRQDUR3(m_device));
    const bool stopSuppressed = r.termination == cpterm::Stopped && m_stopSuppressed.exchange(false);
    const CpOutcome outcome =
        callProgressPacket(r, m_sorvex.load(), m_noAnswerSuppressed.load(), stopSuppressed);
    if (!outcome.trace.empty())
        trace("CorvaneDSP::processCallProgress() channel: %d %s", m_context.channel, outcome.trace);
    if (outcome.packet)
        send((*outcome.packet)[0], (*outcome.packet)[1]);
}

} // namespace tsp::tsdi
