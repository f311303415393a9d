/*
 * Keeps the telephony state of one application handle, at most one open line and one current call,
 * and derives from it the view a window shows. User requests go to TapiCalls; a refusal shows a
 * box at once, while later results and call states arrive in message(). Each path updates the
 * handles first, then recomputes the view with the refresh methods, then calls changed(). That
 * order matters because the refresh methods read m_line and m_call. start() must come first, and
 * shutDown() ends the session.
 */
#include "samples/brovic/LineClient.h"

#include <cstdio>
#include <vector>

#include "samples/brovic/Records.h"
#include "samples/brovic/wave/CWave.h"
#include "samples/brovic/wave/CWavePlayer.h"

namespace brovic {

namespace {

// Both ends of the version range offered for each device; the version agreed on is then passed to
// the capability and open calls.
constexpr DWORD kLowVersion = 0x00010000;
constexpr DWORD kHighVersion = 0x10000000;
constexpr DWORD kCapsBytes = 1276;
constexpr DWORD kInfoBytes = 1348;
constexpr DWORD kWaveIdBytes = 44;
// The largest record the client library hands over; a larger need is not grown to.
constexpr DWORD kMaxRecordBytes = 1u << 20;
constexpr DWORD kMediaModes = LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
constexpr const char* kTapiErrorCaption = "TAPI Error";

// A record buffer of `bytes` bytes, aligned for the record, its total size set.
std::vector<uint32_t> recordBuffer(DWORD bytes)
{
    // Rounds up to whole 32-bit words: 1276 bytes take 319 words, 1277 would take 320. The first
    // word is the record's total size, which tells the provider how much it may fill.
    std::vector<uint32_t> buffer((bytes + 3) / 4, 0);
    buffer[0] = bytes;
    return buffer;
}

// Calls `get` into a buffer of `bytes`, growing it to the needed size once the record says it
// needs more (up to kMaxRecordBytes). The bytes of the record, or empty on failure.
template<typename Get>
std::vector<uint8_t> readRecord(DWORD bytes, Get get)
{
    auto buffer = recordBuffer(bytes);
    // A record can grow between two calls, so one retry may not be enough; the round limit keeps
    // this from looping without end. With 1276 bytes offered and 3000 needed, the first round ends
    // in a 3000-byte buffer and the second normally returns it.
    for (int round = 0; round < 4; ++round) {
        if (get(buffer.data()) != 0)
            return {};
        const DWORD total = buffer[0];
        const DWORD needed = buffer[1];
        if (needed <= total || needed > kMaxRecordBytes) {
            if (needed > kMaxRecordBytes)
                return {};
            const auto* bytesOf = reinterpret_cast<const uint8_t*>(buffer.data());
            return std::vector<uint8_t>(bytesOf, bytesOf + total);
        }
        buffer = recordBuffer(needed);
    }
    return {};
}

} // namespace

// Returns string literals, so the pointer stays valid and is never null, also for a state without
// a case here.
const char* callStateText(DWORD state)
{
    switch (state) {
    case LINECALLSTATE_IDLE: return "Idle";
    case LINECALLSTATE_OFFERING: return "Offering";
    case LINECALLSTATE_ACCEPTED: return "Accepted";
    case LINECALLSTATE_DIALTONE: return "Dialtone";
    case LINECALLSTATE_DIALING: return "Dialing";
    case LINECALLSTATE_RINGBACK: return "Ringback";
    case LINECALLSTATE_BUSY: return "Busy";
    case LINECALLSTATE_SPECIALINFO: return "SpecialInfo";
    case LINECALLSTATE_CONNECTED: return "Connected";
    case LINECALLSTATE_PROCEEDING: return "Proceeding";
    case LINECALLSTATE_ONHOLD: return "On-Hold";
    case LINECALLSTATE_CONFERENCED: return "Conferenced";
    case LINECALLSTATE_ONHOLDPENDCONF: return "On-Hold Pending Conf.";
    case LINECALLSTATE_ONHOLDPENDTRANSFER: return "On-Hold Pending Transfer";
    case LINECALLSTATE_DISCONNECTED: return "Disconnected";
    default: return "Unknown";
    }
}

LineClient::LineClient(TapiCalls& tapi, platform::ui::MessageService& messages, platform::ui::Owner owner)
    : m_tapi(tapi), m_messages(messages), m_owner(owner)
{
}

LineClient::~LineClient()
{
    shutDown();
}

bool LineClient::start()
{
    DWORD devices = 0;
    const LONG result = m_tapi.lineInitialize(
        &m_app,
        [this](DWORD device, DWORD msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
            message(device, msg, p1, p2, p3);
        },
        "Brovic Application", &devices);
    if (result != 0) {
        // Leaves no handle behind. m_started is still false, so a later shutDown() does nothing.
        m_app = 0;
        m_messages.show(m_owner, "TAPI Initialization Failed, Closing!", kTapiErrorCaption,
                        platform::ui::Icon::Warning, platform::ui::Buttons::Ok);
        return false;
    }
    // Set before the device count is checked: with no lines, start() fails, yet TAPI is running
    // and shutDown() must still end it.
    m_started = true;
    m_devices = devices;
    if (devices == 0) {
        m_messages.show(m_owner, "No TAPI Lines Found, Closing!", kTapiErrorCaption, platform::ui::Icon::Warning,
                        platform::ui::Buttons::Ok);
        return false;
    }
    // Devices without a readable name are left out, so list positions and device numbers can
    // differ. If device 1 of 0 to 2 has no name, m_positions is {0, 2} and position 1 stands for
    // device 2. Both vectors grow together to keep the same index.
    for (DWORD device = 0; device < devices; ++device) {
        DWORD version = 0;
        std::string name = deviceName(device, version);
        if (name.empty())
            continue;
        m_positions.push_back(device);
        m_lineNames.push_back(name);
    }
    m_view.names = m_lineNames;
    m_view.selected = m_positions.empty() ? -1 : 0;
    m_view.playWave = false;
    m_view.mwiShown = false;
    refreshButtons();
    changed();
    return true;
}

void LineClient::shutDown()
{
    // The dialog's done(), its destructor and this class's destructor can all come here; the flag
    // lets only the first call after a start act. The line is closed before the application handle
    // it was opened under is shut down.
    if (!m_started)
        return;
    if (m_line != 0) {
        m_tapi.lineClose(m_line);
        m_line = 0;
    }
    m_tapi.lineShutdown(m_app);
    m_started = false;
    m_app = 0;
}

bool LineClient::negotiate(DWORD device, DWORD& version)
{
    LINEEXTENSIONID extension{};
    return m_tapi.lineNegotiateAPIVersion(m_app, device, kLowVersion, kHighVersion, &version, &extension) == 0;
}

// An empty name stands for any failure: no common version, a failed capability call or a bad name
// pair. A failed read gives zero bytes, which lineNameOf turns into an empty string.
std::string LineClient::deviceName(DWORD device, DWORD& version)
{
    if (!negotiate(device, version))
        return {};
    auto caps = readRecord(kCapsBytes, [&](uint32_t* buffer) {
        return m_tapi.lineGetDevCaps(m_app, device, version, 0, reinterpret_cast<LINEDEVCAPS*>(buffer));
    });
    return lineNameOf(caps.data(), caps.size());
}

long LineClient::deviceAt(int position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_positions.size())
        return -1;
    return m_positions[position];
}

void LineClient::select(int position)
{
    // Ignored while a line is open, so m_view.selected keeps naming the device that was opened.
    if (m_line == 0 && position >= 0 && static_cast<std::size_t>(position) < m_positions.size())
        m_view.selected = position;
}

void LineClient::openOrClose()
{
    if (m_line != 0) {
        m_tapi.lineClose(m_line);
        // Cleared before refreshButtons(), which derives the Dial button from m_line.
        m_line = 0;
        m_view.lineOpen = false;
        refreshButtons();
        m_waveOut = -1;
        m_view.playWave = false;
        changed();
        return;
    }
    const long device = deviceAt(m_view.selected);
    if (device < 0)
        return;
    DWORD version = 0;
    HLINE line = 0;
    const bool negotiated = negotiate(static_cast<DWORD>(device), version);
    if (!negotiated
        || m_tapi.lineOpen(m_app, static_cast<DWORD>(device), &line, version, 0, reinterpret_cast<DWORD_PTR>(this),
                           LINECALLPRIVILEGE_OWNER, kMediaModes)
               != 0) {
        m_messages.show(m_owner, "Attempt to open line device failed!", "", platform::ui::Icon::Warning,
                        platform::ui::Buttons::Ok);
        return;
    }
    // The handle is stored only after a successful open, and before readWaveOut() and
    // refreshButtons(), which both use it. A failed attempt leaves the view as it was.
    m_line = line;
    refreshButtons();
    m_view.mwiShown = m_lineNames[m_view.selected].find("QL-2000") != std::string::npos;
    readWaveOut();
    m_view.lineOpen = true;
    refreshButtons();
    m_view.playWave = m_waveOut >= 0;
    changed();
}

void LineClient::readWaveOut()
{
    // Starts from "none", so a failed query or a malformed record can't leave the device of an
    // earlier line in place.
    m_waveOut = -1;
    auto id = recordBuffer(kWaveIdBytes);
    if (m_tapi.lineGetID(m_line, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<VARSTRING*>(id.data()), "wave/out") != 0)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
    if (auto device = waveOutOf(bytes, kWaveIdBytes))
        m_waveOut = static_cast<long>(*device);
}

// Asynchronous TAPI requests return a negative error at once or a positive request id. Only the
// first is reported here; the outcome of an accepted request comes later as LINE_REPLY.
void LineClient::refused(LONG result, const char* text)
{
    if (result < 0)
        m_messages.show(m_owner, text, "", platform::ui::Icon::Warning, platform::ui::Buttons::Ok);
}

void LineClient::dial(const std::string& number)
{
    if (number.empty() || m_line == 0)
        return;
    // With a call present, the digits are dialled on it; without one, a new call is made.
    if (m_call != 0) {
        refused(m_tapi.lineDial(m_call, number.c_str(), 0), "Dialing failed!");
        return;
    }
    HCALL call = 0;
    const LONG result = m_tapi.lineMakeCall(m_line, &call, number.c_str(), 0);
    if (result < 0) {
        refused(result, "Call origination failed!");
        return;
    }
    // Checked again because a call state message handled during lineMakeCall may already have set
    // m_call; that handle is kept.
    if (m_call == 0 && call != 0)
        m_call = call;
}

void LineClient::answer()
{
    if (m_call != 0)
        refused(m_tapi.lineAnswer(m_call), "Call answer failed!");
}

void LineClient::drop()
{
    if (m_call != 0)
        refused(m_tapi.lineDrop(m_call), "Call drop failed!");
}

void LineClient::holdOrUnhold()
{
    if (m_call == 0)
        return;
    if (m_lastState == LINECALLSTATE_ONHOLD)
        refused(m_tapi.lineUnhold(m_call), "Call unhold failed!");
    else
        refused(m_tapi.lineHold(m_call), "Call hold failed!");
}

void LineClient::transfer(const std::string& number)
{
    if (!number.empty() && m_call != 0)
        refused(m_tapi.lineBlindTransfer(m_call, number.c_str(), 0), "Call transfer failed!");
}

void LineClient::playWave()
{
    // Without a known wave-out device, or before setWave(), the request is dropped without a box.
    if (m_waveOut < 0 || !m_waveOwner || !m_files)
        return;
    // The wave deletes itself after its last block; until play has started it is this
    // handler's, so a cancelled dialog or a failed load leaves nothing behind.
    auto wave = std::make_unique<CWave>(*m_waveOwner, true);
    auto player = std::make_unique<CWavePlayer>(*m_waveOwner, static_cast<int>(m_waveOut));
    if (!wave->load("", WaveUi{&m_messages, m_files, m_owner}))
        return;
    wave.release()->play(std::move(player), nullptr);
}

void LineClient::refreshButtons()
{
    // Everything that depends on a call starts as off, so without a call, or when its status can't
    // be read, only Dial can remain enabled, and that needs just an open line.
    m_view.hold = m_view.answer = m_view.drop = m_view.transfer = false;
    m_view.dial = m_line != 0;
    if (m_call != 0) {
        auto status = recordBuffer(sizeof(LINECALLSTATUS));
        if (m_tapi.lineGetCallStatus(m_call, reinterpret_cast<LINECALLSTATUS*>(status.data())) == 0) {
            const DWORD features = reinterpret_cast<const LINECALLSTATUS*>(status.data())->dwCallFeatures;
            m_view.drop = features & LINECALLFEATURE_DROP;
            m_view.answer = features & LINECALLFEATURE_ANSWER;
            // The caption changes only when one of the two features is offered; otherwise it keeps
            // its last text on a disabled button. If both are offered, the later test wins and the
            // button reads Unhold.
            if (features & LINECALLFEATURE_HOLD) {
                m_view.unholdCaption = false;
                m_view.hold = true;
            }
            if (features & LINECALLFEATURE_UNHOLD) {
                m_view.unholdCaption = true;
                m_view.hold = true;
            }
            m_view.transfer = features & LINECALLFEATURE_BLINDTRANSFER;
        }
    }
    m_view.mwiEnabled = m_call == 0;
}

void LineClient::refreshState()
{
    // This default also stands when the status query fails.
    m_view.state = "Idle";
    if (m_call == 0)
        return;
    auto status = recordBuffer(sizeof(LINECALLSTATUS));
    if (m_tapi.lineGetCallStatus(m_call, reinterpret_cast<LINECALLSTATUS*>(status.data())) == 0)
        m_view.state = callStateText(reinterpret_cast<const LINECALLSTATUS*>(status.data())->dwCallState);
}

void LineClient::refreshNumber()
{
    m_view.number = "Unknown";
    if (m_call == 0)
        return;
    auto info = readRecord(kInfoBytes, [&](uint32_t* buffer) {
        return m_tapi.lineGetCallInfo(m_call, reinterpret_cast<LINECALLINFO*>(buffer));
    });
    if (!info.empty())
        m_view.number = callNumberOf(info.data(), info.size());
}

void LineClient::message(DWORD device, DWORD msg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR)
{
    switch (msg) {
    case LINE_CALLSTATE: {
        // For this message the device parameter carries the call handle. If there is no current
        // call, the first one reported is adopted, which is how an incoming call becomes the one
        // to answer.
        const HCALL call = device;
        if (m_call == 0)
            m_call = call;
        m_lastState = static_cast<DWORD>(p1);
        refreshState();
        refreshButtons();
        // An idle call is finished, so its handle is given back whether or not it is the current
        // one. If it is, m_call is cleared and the buttons are computed a second time, because the
        // first pass still used the old call's features. refreshNumber() comes after that and so
        // falls back to "Unknown".
        if (m_lastState == LINECALLSTATE_IDLE) {
            m_tapi.lineDeallocateCall(call);
            if (call == m_call) {
                m_call = 0;
                m_view.state = "Idle";
                refreshButtons();
            }
            refreshNumber();
        }
        changed();
        break;
    }
    case LINE_CALLINFO:
        if (p1 & (LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID)) {
            refreshNumber();
            changed();
        }
        break;
    case LINE_REPLY: {
        refreshButtons();
        const auto result = static_cast<DWORD>(p2);
        if (result != 0) {
            char caption[32];
            std::snprintf(caption, sizeof caption, "Error Code 0x%lX", static_cast<unsigned long>(result));
            // The view is passed on before the box appears, so the window behind it already shows
            // the refreshed buttons.
            changed();
            m_messages.show(m_owner, "TAPI Function Failed!", caption, platform::ui::Icon::Warning,
                            platform::ui::Buttons::Ok);
        } else if (m_mwiPending) {
            m_mwiPending = false;
            m_view.mwiEnabled = true;
        }
        changed();
        break;
    }
    default:
        break;
    }
}

void LineClient::changed()
{
    if (m_onChanged)
        m_onChanged();
}

} // namespace brovic
