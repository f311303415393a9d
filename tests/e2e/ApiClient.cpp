// e2e_api_client: the native API's end-to-end client. Each run is one process with its own
// library instance against the roots of its environment, so every scenario starts from a fresh
// system start. It writes one line per step ("STEP RESULT ..."), and "ready" once the channel
// waits for what the test makes the simulated PBX do. Commands:
//   call CHANNEL DIGITS        start the system and the channel with every detection on, then
//                              (after "ready") wait for a ring, read the caller id and the
//                              display, answer, dial DIGITS, and close the channel under a
//                              blocked event wait
//   bus                        every channel's transmit slot(s), read back; a listen/unlisten
//                              pair; a listen to a slot nobody transmits on
//   raw CHANNEL WRONG RIGHT    the raw calls before the unlock, the unlock with a wrong and the
//                              right access code, then (after "ready") the raw lamp events of a
//                              ring
//   outage CHANNELS            every channel open, each with a thread in ql_get_event without a
//                              time-out, again after each failure; "ready" once all wait,
//                              "lost" once every channel's wait has failed (the test stops the
//                              driver service), "masked" once channel 1's detections could be set
//                              again (the test started the service and loaded the boards), then
//                              "recovered CODE" when channel 1 takes an event (the test rings),
//                              and "failures N" (calls that failed) after closing every channel
//   cpid CHANNEL TEXT          (after "ready") wait for a ring, print the three caller-id readings
//                              field by field and "identified", then read the display until a
//                              row shows TEXT (the test forces it) and print that row

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/qlpcapi.h"
#include "driver/service/ServiceVerbs.h"
#include "platform/base/ByteReader.h"
#include "sim/control/ControlClient.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Every event that a scenario waits for comes within this; a missing one ends the wait.
constexpr auto kEventDeadline = std::chrono::seconds(10);
constexpr LONG_T kEventPollMs = 500;
constexpr auto kHeldPoll = std::chrono::milliseconds(5);
constexpr auto kDisplayPoll = std::chrono::milliseconds(200);
// The appearance value of ql_set_detect_mask that addresses the whole set's mask.
constexpr UINT_T kWholeSet = 0xFFFF;
constexpr UINT_T kEveryDetection = 0xFFFF;
constexpr UINT_T kFirstAppearance = 0;
// The Lucent set's first call appearance, as its events name it: board id 0 when it rings, 0x0E
// and 0x0F for its two lamps. Each has a detection mask of its own.
constexpr UINT_T kFirstAppearanceIds[] = {0x00, 0x0E, 0x0F};

constexpr unsigned char kOffHook = 0;
// The raw detection bit of the lamp events 400-406.
constexpr ULONG_T kRawLampEvents = 0x0001;
constexpr unsigned kLampLowMask = 0xFF;
constexpr unsigned kLampHighShift = 8;

constexpr USHORT_T kVoiceBearer = 0;
constexpr USHORT_T kSetBearer = 3; // a KWMR port's bearer toward its phone set
// A slot far above every slot the scenario hands out, on a bus of at least 2048 slots.
constexpr uint32_t kSilentSlot = 1500;

// Every detection of the set and of its first appearance; the first failure, else QL_OK.
QL_RETURN_STATUS_T armEverything(UINT_T channel)
{
    QL_RETURN_STATUS_T result = ql_set_detect_mask(channel, kEveryDetection, kWholeSet);
    for (UINT_T appearance : kFirstAppearanceIds)
        if (result == QL_OK)
            result = ql_set_detect_mask(channel, kEveryDetection, appearance);
    return result;
}

// The requests the driver service holds for its clients, from the service's own inspection verb;
// -1 when it cannot be asked.
int64_t serviceHeldRequests()
{
    auto control = sim::control::ControlClient::connect();
    if (!control.ok())
        return -1;
    auto answer = control.value().call(static_cast<uint16_t>(driver::service::ServiceVerb::PendingRequests));
    if (!answer.ok() || answer.value().size() < sizeof(uint32_t))
        return -1;
    platform::base::ByteReader in(answer.value());
    return in.u32();
}

// Until the service holds at least `count` requests (a wait that reached the driver is one).
bool untilServiceHolds(int64_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    while (serviceHeldRequests() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kHeldPoll);
    }
    return true;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string step(const char* name, QL_RETURN_STATUS_T result) { return std::string(name) + " " + std::to_string(result); }

std::string trimmed(const char* text, size_t size)
{
    std::string value(text, strnlen(text, size));
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

bool startSystem()
{
    UINT_T unused = 0, channels = 0;
    const QL_RETURN_STATUS_T result = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels);
    say(step("reset", result) + " channels " + std::to_string(channels));
    return result == QL_OK;
}

// Prints each event of the channel until `done` holds for the one just taken; false (and
// "missing NAME") when the deadline passes first.
bool eventsUntil(UINT_T channel, const char* name, const std::function<bool(USHORT_T, USHORT_T)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        USHORT_T code = 0, data = 0;
        const QL_RETURN_STATUS_T result = ql_get_event(channel, &code, &data, kEventPollMs);
        if (result == QL_QUEUE_EMPTY)
            continue;
        if (result != QL_OK) {
            say(step("event-wait", result));
            return false;
        }
        say("event " + std::to_string(code) + " " + std::to_string(data));
        if (done(code, data))
            return true;
    }
    say(std::string("missing ") + name);
    return false;
}

bool eventUntil(UINT_T channel, USHORT_T wanted, const char* name)
{
    return eventsUntil(channel, name, [wanted](USHORT_T code, USHORT_T) { return code == wanted; });
}

int call(UINT_T channel, std::string digits)
{
    if (!startSystem())
        return kExitFailed;
    say(step("init", ql_init_chan(channel)));
    say(step("mask", armEverything(channel)));
    say("ready");

    bool rang = false, lit = false;
    if (!eventsUntil(channel, "ring and lamp", [&](USHORT_T code, USHORT_T) {
            rang = rang || code == QL_RING_DETECTED;
            lit = lit || code == QL_LIGHT_CHANGE;
            return rang && lit;
        }))
        return kExitFailed;

    QL_CPID cpid{};
    const QL_RETURN_STATUS_T identified = ql_get_cpid(channel, kFirstAppearance, &cpid);
    say(step("cpid", identified) + " calling " + trimmed(cpid.calling_number, sizeof cpid.calling_number) + "|");

    QL_DISPLAY_EX display{};
    const QL_RETURN_STATUS_T shown = ql_get_display_ex(channel, 0, &display);
    std::string rows;
    for (const auto& row : display.row)
        rows += trimmed(row, sizeof row) + "|";
    say(step("display", shown) + " " + rows);

    say(step("answer", ql_set_line_state(channel, kFirstAppearance, kOffHook)));
    if (!eventUntil(channel, QL_OFF_HK_STATE, "off hook"))
        return kExitFailed;
    say(step("dial", ql_dial(channel, digits.data())));
    if (!eventUntil(channel, QL_DIAL_OK, "dialled"))
        return kExitFailed;

    // The close must end a wait that nothing else would end. The close comes only once the
    // service holds the wait: one that comes before the wait is out is the not-open case instead.
    const int64_t heldBefore = serviceHeldRequests();
    if (heldBefore < 0) {
        say("held unknown");
        return kExitFailed;
    }
    std::promise<QL_RETURN_STATUS_T> waited;
    auto result = waited.get_future();
    std::thread waiter([&] {
        USHORT_T code = 0, data = 0;
        waited.set_value(ql_get_event(channel, &code, &data, QL_WAIT_FOREVER));
    });
    if (!untilServiceHolds(heldBefore + 1)) {
        say("held none");
        std::_Exit(kExitFailed); // the waiter may still block: nothing can join it
    }
    const QL_RETURN_STATUS_T closed = ql_close_chan(channel);
    if (result.wait_for(kEventDeadline) != std::future_status::ready) {
        say(step("close", closed) + " wait none");
        std::_Exit(kExitFailed); // the waiter still blocks: nothing can join it
    }
    waiter.join();
    say(step("close", closed) + " wait " + std::to_string(result.get()));
    say(step("release", ql_sys_release()));
    return kExitGood;
}

std::string field(const char* name, const char* text, size_t size)
{
    return std::string(" ") + name + " " + trimmed(text, size) + "|";
}

int cpid(UINT_T channel, const std::string& forced)
{
    if (!startSystem())
        return kExitFailed;
    say(step("init", ql_init_chan(channel)));
    say(step("mask", armEverything(channel)));
    say("ready");
    if (!eventUntil(channel, QL_RING_DETECTED, "ring"))
        return kExitFailed;

    QL_CPID plain{};
    const QL_RETURN_STATUS_T read = ql_get_cpid(channel, kFirstAppearance, &plain);
    say(step("cpid", read) + field("calling", plain.calling_number, sizeof plain.calling_number)
        + field("called", plain.called_number, sizeof plain.called_number) + " reason " + plain.reason);
    QL_CPID_EX spread{};
    const QL_RETURN_STATUS_T extended = ql_get_Xtended_cpid(channel, kFirstAppearance, &spread);
    say(step("xcpid", extended) + " type " + spread.call_type
        + field("int-called", spread.int_called, sizeof spread.int_called)
        + field("int-calling", spread.int_calling, sizeof spread.int_calling)
        + field("ext-called", spread.ext_called, sizeof spread.ext_called)
        + field("ext-calling", spread.ext_calling, sizeof spread.ext_calling) + " reason " + spread.reason);
    QL_CPID_EX board{};
    const QL_RETURN_STATUS_T whole = ql_get_cpid_ex(channel, kFirstAppearance, &board);
    say(step("cpidex", whole) + " type " + board.call_type + field("ext-called", board.ext_called, sizeof board.ext_called)
        + field("ext-calling", board.ext_calling, sizeof board.ext_calling)
        + field("group", board.trunk_group, sizeof board.trunk_group)
        + field("member", board.trunk_member, sizeof board.trunk_member) + " reason " + board.reason);
    say("identified");

    const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        QL_DISPLAY_EX display{};
        const QL_RETURN_STATUS_T shown = ql_get_display_ex(channel, 0, &display);
        for (const auto& row : display.row) {
            const std::string text = trimmed(row, sizeof row);
            if (shown == QL_OK && text.find(forced) != std::string::npos) {
                say(step("display", shown) + " " + text + "|");
                say(step("release", ql_sys_release()));
                return kExitGood;
            }
        }
        std::this_thread::sleep_for(kDisplayPoll);
    }
    say("missing forced display");
    return kExitFailed;
}

int bus()
{
    UINT_T unused = 0, channels = 0;
    const QL_RETURN_STATUS_T reset = ql_sys_reset(QL_SYSTEM_MODE, &unused, &channels);
    say(step("reset", reset) + " channels " + std::to_string(channels));
    if (reset != QL_OK)
        return kExitFailed;

    // Each channel's voice on the slot below its number, the KWMR set sides after all of them.
    uint32_t setSideSlot = channels;
    for (UINT_T channel = 1; channel <= channels; ++channel) {
        std::string line = "channel " + std::to_string(channel) + " init " + std::to_string(ql_init_chan(channel));
        KWX_CHANNEL_INFO info{};
        (void)kwx_get_channel_info(channel, &info);
        std::vector<std::pair<USHORT_T, uint32_t>> bearers{{kVoiceBearer, channel - 1}};
        if (info.product_id == KWX_PRODUCT_KWMR)
            bearers.push_back({kSetBearer, setSideSlot++});
        for (const auto& [bearer, slot] : bearers) {
            uint32_t wanted = slot;
            QL_SC_TSINFO set{1, &wanted};
            const QL_RETURN_STATUS_T sent = ql_setxmitslot(channel, &set, bearer);
            uint32_t read = 0;
            QL_SC_TSINFO got{0, &read};
            const QL_RETURN_STATUS_T readBack = ql_getxmitslot(channel, &got, bearer);
            line += " bearer " + std::to_string(bearer) + " set " + std::to_string(sent) + " get "
                    + std::to_string(readBack) + " count " + std::to_string(got.sc_numts) + " slot "
                    + std::to_string(read);
        }
        say(line);
    }

    // Channel 1 and channel 3 listen to channel 2's slot; channel 1 then stops.
    uint32_t talker = 1;
    QL_SC_TSINFO slot{1, &talker};
    say(step("listen", ql_listen(1, &slot, kVoiceBearer)));
    say(step("listen-other", ql_listen(3, &slot, kVoiceBearer)));
    say(step("unlisten", ql_unlisten(1, kVoiceBearer)));
    uint32_t silent = kSilentSlot;
    QL_SC_TSINFO nobody{1, &silent};
    say(step("listen-silent", ql_listen(1, &nobody, kVoiceBearer)));
    uint32_t two[2] = {1, 2};
    QL_SC_TSINFO pair{2, two};
    say(step("listen-two", ql_listen(1, &pair, kVoiceBearer)));
    say(step("release", ql_sys_release()));
    return kExitGood;
}

int raw(UINT_T channel, uint32_t wrongCode, uint32_t rightCode)
{
    if (!startSystem())
        return kExitFailed;
    say(step("init", ql_init_chan(channel)));
    say(step("locked-key", ql_press_key_raw(channel, 1, 0)));
    say(step("locked-mask", ql_set_detect_mask_raw(channel, kRawLampEvents)));
    USHORT_T state = 0;
    say(step("locked-light", ql_get_light_raw(channel, 1, 0, &state)));
    say(std::string("locked-name ") + ql_get_raw_evt_str(OSTREL_LAMP_FLASH));
    say(step("unlock-wrong", ql_set_parm(channel, QL_PARM_RAW_UNLOCK, &wrongCode)));
    say(step("still-locked", ql_set_detect_mask_raw(channel, kRawLampEvents)));
    say(step("unlock", ql_set_parm(channel, QL_PARM_RAW_UNLOCK, &rightCode)));
    say(step("mask", ql_set_detect_mask_raw(channel, kRawLampEvents)));
    say(std::string("name ") + ql_get_raw_evt_str(OSTREL_LAMP_FLASH));
    say("ready");

    USHORT_T lamp = 0;
    if (!eventsUntil(channel, "raw lamp", [&](USHORT_T code, USHORT_T data) {
            lamp = data;
            return code >= OSTREL_LAMP_OFF && code <= OSTREL_LAMP_MISC1;
        }))
        return kExitFailed;
    // The lamp the event names reads back in the raw numbering.
    const QL_RETURN_STATUS_T read = ql_get_light_raw(channel, static_cast<unsigned char>(lamp & kLampLowMask),
                                                     static_cast<unsigned char>(lamp >> kLampHighShift), &state);
    say(step("light", read) + " state " + std::to_string(state));
    say(step("release", ql_sys_release()));
    return kExitGood;
}

UINT_T number(const char* text) { return static_cast<UINT_T>(std::strtoul(text, nullptr, 0)); }

} // namespace

int outage(UINT_T count)
{
    constexpr auto kPhaseDeadline = std::chrono::seconds(60);
    if (!startSystem())
        return kExitFailed;
    for (UINT_T channel = 1; channel <= count; ++channel) {
        if (ql_init_chan(channel) != QL_OK) {
            say("init failed " + std::to_string(channel));
            return kExitFailed;
        }
    }
    std::vector<std::atomic<int>> failures(count + 1);
    const int64_t heldBefore = serviceHeldRequests();
    std::atomic<int> started{0};
    std::atomic<int> recoveredCode{-1};
    std::vector<std::thread> waiters;
    for (UINT_T channel = 1; channel <= count; ++channel) {
        waiters.emplace_back([&, channel] {
            ++started;
            for (;;) {
                USHORT_T code = 0, data = 0;
                const QL_RETURN_STATUS_T result = ql_get_event(channel, &code, &data, QL_WAIT_FOREVER);
                if (result == QL_STOP)
                    return;
                if (result != QL_OK) {
                    ++failures[channel];
                    continue;
                }
                if (channel == 1 && failures[channel] > 0 && recoveredCode < 0)
                    recoveredCode = code;
            }
        });
    }
    const auto waitFor = [&](const std::function<bool()>& condition,
                             std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + kPhaseDeadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(pause);
        }
        return true;
    };
    // Ready once the service holds every channel's wait.
    bool good = heldBefore >= 0 && waitFor([&] { return started == static_cast<int>(count); }) &&
                untilServiceHolds(heldBefore + count);
    if (good) {
        say("ready");
        good = waitFor([&] {
            for (UINT_T channel = 1; channel <= count; ++channel)
                if (failures[channel] == 0)
                    return false;
            return true;
        });
    }
    if (good) {
        say("lost");
        // The boards' firmware starts afresh with the service: the detections are set again as
        // soon as the board takes them (the test rings only then).
        // Tried every 50 ms: this thread's own calls count in the CPU time the test measures
        // over the outage, which is about the waiting threads.
        good = waitFor([&] { return ql_set_detect_mask(1, kEveryDetection, kWholeSet) == QL_OK; },
                       std::chrono::milliseconds(50));
        if (good)
            say("masked");
        good = good && waitFor([&] { return recoveredCode >= 0; });
        if (good)
            say("recovered " + std::to_string(recoveredCode.load()));
    }
    for (UINT_T channel = 1; channel <= count; ++channel)
        (void)ql_close_chan(channel);
    for (std::thread& waiter : waiters)
        waiter.join();
    int total = 0;
    for (UINT_T channel = 1; channel <= count; ++channel)
        total += failures[channel];
    say("failures " + std::to_string(total));
    ql_sys_release();
    return good ? kExitGood : kExitFailed;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "call")
        return call(number(argv[2]), arguments[2]);
    if (arguments.size() == 3 && arguments[0] == "cpid")
        return cpid(number(argv[2]), arguments[2]);
    if (arguments.size() == 2 && arguments[0] == "outage")
        return outage(number(argv[2]));
    if (arguments.size() == 1 && arguments[0] == "bus")
        return bus();
    if (arguments.size() == 4 && arguments[0] == "raw")
        return raw(number(argv[2]), number(argv[3]), number(argv[4]));
    std::fprintf(stderr, "usage: e2e_api_client call CHANNEL DIGITS | bus | raw CHANNEL WRONG RIGHT\n");
    return kExitUsage;
}
