#pragma once

// FakeTsdi in a PBX mode: its channels are board 0's ports of the simulated PBX. Each channel has
// an emulated set of the family (every detection mask open) that the PBX drives as it drives a
// board's sets; what the set raises becomes event packets by hsk's own event rule, and what the
// provider asks of hsk reaches the PBX as the board's firmware would pass it on:
//   TSDI_PressButton       keyPressed(port, code & 0xFF, code >> 8)
//   TSDI_SetHookState      the set's hook, hookChanged, then HOOKSTATE
//   TSDI_Dial              dialed, then DIAL_COMPLETE or FAILURE 2
//   TSDI_PressSoftKeyButton softKeyPressed
//   TSDI_SetMessageWaiting messageWaiting, then MWI_COMPLETE or FAILURE 3
//   TSDI_Query / TSDI_GetDisplay  answered from the set
// One worker thread carries every reaction and packet in order, so nothing waits on the provider's
// threads. Its agenda runs on the process's clock (the test clock at level A): an item posted with
// a delay is due that much later on it, and the worker looks again when clockMoved() says the clock
// moved. timeLine() is that agenda as a board's time line for the PBX (its reactions' delays). Faults: a request refused, a request lost (accepted, never reaching the set, no
// completion), a lamp event or a DSP code withheld or delivered late.
//
// DSP cues (watchSignals): what the PBX sends toward each station (its Signal) becomes the DSP's
// packets, as the channel's DSP would report the tones it hears, only while the provider's last
// TSDI_DSPCpDetectEnable on that channel asks for them: dial tone (TSDI_DIALTONE), ringback
// (TSDI_TONE_RINGBACK), busy (TSDI_CALLP_BUSY), reorder (TSDI_CALLP_ERROR_TONE where the
// integration's DSP builds an error tone, else the analysis's busy), special information
// (TSDI_CALLP_SIT), and at the end of the call-progress analysis a far end that answers after
// ringback (TSDI_CALLP_CONNECT, TSDI_CALLP_FAX, TSDI_CALLP_ANSWERMACHINE). None on a 425 Hz plan.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/board/ApplicationFrame.h"
#include "sim/phone/EmulatedSet.h"
#include "sim/phone/PbxLink.h"
#include "sim/pbx/Pbx.h"
#include "tests/support/tsp/FakeTsdi.h"

namespace tests::support::scenario {

// What the channels of an integration report, and the PBX type its sets are.
struct FamilyInfo {
    const char* name;          // the integration short name ("Lucen74")
    uint16_t pbxType;          // the configuration's PBX type (sim::phone::PbxType)
    uint16_t integration;      // hsk's integration id
    const char16_t* phone;
    const char16_t* switchName;
    uint32_t rawMask;
    unsigned rows;             // the display hsk reads
    unsigned columns;
    const char* pbxText;       // the system record's "PBX Type" text
};
const FamilyInfo* findFamily(const std::string& name);

class PbxTsdi final : public sim::phone::SetControl {
public:
    // `rolmModel` 1-3: the Rolm model a ROLM board reports (switch 1-3; 0: none, the switch unknown).
    PbxTsdi(FakeTsdi& fake, std::shared_ptr<sim::phone::PbxLink> link, const FamilyInfo& family, unsigned ports,
            uint16_t rolmModel = 0);
    ~PbxTsdi() override;
    PbxTsdi(const PbxTsdi&) = delete;
    PbxTsdi& operator=(const PbxTsdi&) = delete;

    // Takes over the fake's calls and queries and attaches the sets to the PBX.
    void start();
    // Detaches the sets and lets go of the fake; the worker ends.
    void stop();

    // A request refused with `result`, or accepted and lost; `times` 0: until the run ends.
    void failRequest(const std::string& name, uint32_t result, unsigned times);
    void silenceRequest(const std::string& name, unsigned times);
    // A lamp event (lamp id, raw mode 1-7) withheld (delayMs none) or delivered delayMs late.
    void holdLamp(uint16_t lampId, uint8_t mode, std::optional<uint32_t> delayMs);

    // A DSP packet code (TSDI_DIALTONE, …) withheld (delayMs none) or delivered delayMs late.
    void holdDsp(uint8_t code, std::optional<uint32_t> delayMs);
    // Reports the stations' signals of board 0 as DSP cues from now on (polled every 10 ms).
    void watchSignals(std::weak_ptr<sim::pbx::Pbx> pbx);

    sim::phone::EmulatedSet set(unsigned port) const;

    // The agenda as the PBX's time line (Pbx::attachTimeLine): what it schedules runs on the worker.
    std::shared_ptr<sim::board::LocalBus> timeLine();
    // The clock moved on: items that came due run.
    void clockMoved();
    // Nothing runs and nothing is due on the agenda now.
    bool quiet() const;
    // Counts every item posted and run and every packet written: equal readings around a check
    // mean nothing happened in between.
    uint64_t activity() const;
    // Packets wait for their readers (a channel thread that sleeps while it holds one).
    bool undelivered() const;

    // SetControl
    uint16_t pbxType() const override { return m_family.pbxType; }
    uint16_t rolmModel() const override { return m_rolmModel; }
    void setLamp(unsigned port, uint16_t id, sim::phone::LampMode mode) override;
    void setDisplayRow(unsigned port, unsigned row, std::string_view text) override;
    void writeDisplay(unsigned port, unsigned row, unsigned column, std::string_view text) override;
    void clearDisplay(unsigned port) override;
    void setRinger(unsigned port, const sim::phone::Ringer& ringer) override;
    void ring(unsigned port, uint16_t appearance) override;
    void setVoice(unsigned port, const sim::phone::Voice& voice) override;
    void setCarrier(unsigned port, bool present) override;
    void setCallerId(unsigned port, const std::optional<sim::phone::CallerId>& id) override;
    void setSoftKey(unsigned port, unsigned key, std::optional<uint16_t> position) override;
    void callStatus(unsigned port, uint16_t status) override;

private:
    struct Fault {
        std::string name;
        bool silent = false;
        uint32_t result = 0;
        unsigned times = 0;
    };
    struct Hold {
        uint16_t lampId;
        uint8_t mode;
        std::optional<uint32_t> delayMs;
    };
    struct DspHold {
        uint8_t code;
        std::optional<uint32_t> delayMs;
    };
    // What a channel's DSP was asked to report, and the signal it hears.
    struct Listening {
        uint32_t progress = 0; // TSDI_DSPCpDetectEnable's masks
        uint32_t tones = 0;
        sim::pbx::Signal heard = sim::pbx::Signal::Silence;
        sim::pbx::Signal before = sim::pbx::Signal::Silence; // the signal before `heard`
        bool reported = false; // `heard` was reported (or needs no report)
    };
    struct Item {
        int64_t dueNs; // on the process's clock
        std::function<void()> work;
    };
    class Agenda;

    FakeTsdi::CallVerdict onCall(const TsdiCall& call);
    std::optional<std::vector<uint8_t>> onQuery(uint32_t channel, uint32_t event, uint32_t lamp);
    // Changes a set under the lock and sends what it raised.
    template <typename Change> void change(unsigned port, Change body);
    void send(unsigned port, const sim::phone::Events& events);
    void inject(unsigned port, std::vector<uint8_t> packet);
    void post(std::function<void()> work, uint32_t delayMs = 0);
    void postNs(std::function<void()> work, int64_t delayNs);
    void react(const TsdiCall& call);
    void runReaction(const std::function<void()>& action);
    // Queues a packet for its channel and writes what the readers have room for, in order.
    void deliver(unsigned port, std::vector<uint8_t> packet);
    // Writes what it can; true while a packet waits for its reader.
    bool flushOutgoing();
    void pollSignals();
    void sendDsp(unsigned port, uint8_t code, uint8_t data);
    void updateDisplayLocked(unsigned port);
    // A ROLM set tells its set type and switch variant once per start, at the first hook change
    // or lamp query of the host (as the board's firmware does). The line queries its lamps while it
    // opens: its channel keeps the answer for it until the open ends.
    void announceChannelInfoLocked(unsigned port);
    void run();

    FakeTsdi& m_fake;
    const std::shared_ptr<sim::phone::PbxLink> m_link;
    const FamilyInfo m_family;
    const unsigned m_ports;
    const uint16_t m_rolmModel;

    mutable std::mutex m_lock;
    std::vector<sim::phone::EmulatedSet> m_sets;
    std::vector<Fault> m_faults;
    std::vector<Hold> m_holds;
    std::vector<DspHold> m_dspHolds;
    std::vector<Listening> m_listening;
    std::weak_ptr<sim::pbx::Pbx> m_pbx;
    bool m_watching = false;
    bool m_attached = false;
    std::vector<bool> m_channelInfoSent;

    mutable std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Item> m_queue;
    bool m_stopping = false;
    bool m_running = false; // the worker runs an item
    uint64_t m_activity = 0;
    std::shared_ptr<Agenda> m_agenda;
    std::vector<std::deque<std::vector<uint8_t>>> m_outgoing; // per port, guarded by m_queueLock
    std::thread m_worker;
    std::thread::id m_workerId;
    // Packets the PBX raised while the worker runs one of its reactions: sent after the request's
    // own completion, as the firmware's completion reaches the host first.
    bool m_capturing = false;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> m_captured;
};

} // namespace tests::support::scenario
