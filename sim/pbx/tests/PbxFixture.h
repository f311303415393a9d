#pragma once

// The stepped PBX fixture: one board of a family's sets behind the PBX, its firmware started,
// the host's view of each port's events, and the host's moves on a set.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "sim/board/tests/FrameHost.h"
#include "sim/pbx/Pbx.h"
#include "sim/phone/PhoneApplication.h"

namespace sim::pbx::testing {

using namespace sim::pbx;
using sim::board::Board;
using sim::board::BoardConfig;
using sim::board::FrameRecord;
using sim::phone::FirmwareSettings;
using sim::phone::PhoneApplication;
using sim::phone::SetEvent;
namespace cmd = sim::phone::cmd;
namespace evt = sim::phone::evt;
namespace frame = sim::board::frame;
namespace bridge = sim::board::bridge;

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kAtt = 1, kNortel = 2, kRolm = 4, kOptiset = 5, kLucent8400 = 6, kMitel = 7, kNec = 8;
constexpr uint16_t kAllEvents = 0xFFFF;
constexpr uint32_t kAllRaw = 0xFFFFFFFF;

inline Bytes le16(std::initializer_list<uint16_t> values)
{
    Bytes bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

inline Bytes text(const std::string& s, size_t field)
{
    Bytes bytes(field, 0);
    std::copy(s.begin(), s.end(), bytes.begin());
    return bytes;
}

inline bool has(const std::vector<SetEvent>& events, uint16_t code, std::optional<uint16_t> datum = std::nullopt)
{
    for (const SetEvent& e : events)
        if (e.code == code && (!datum || e.datum == *datum))
            return true;
    return false;
}

inline size_t indexOf(const std::vector<SetEvent>& events, uint16_t code)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].code == code)
            return i;
    return events.size();
}

// Energy of one frequency in a block of mu-law samples (Goertzel), relative to the block's power.
inline double toneShare(std::span<const uint8_t> samples, double hz)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kSampleRate);
    double s1 = 0, s2 = 0, power = 0;
    for (uint8_t code : samples) {
        const double x = muLawToLinear(code);
        power += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (power <= 0)
        return 0;
    const double magnitude = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return magnitude / (power * double(samples.size()) / 2.0);
}

inline double rms(std::span<const uint8_t> samples)
{
    double power = 0;
    for (uint8_t code : samples)
        power += double(muLawToLinear(code)) * muLawToLinear(code);
    return std::sqrt(power / double(samples.size()));
}

class PbxFixture : public ::testing::Test, public sim::board::testing::FrameHost {
protected:
    static Programming defaultProgramming()
    {
        Programming programming;
        programming.stations[{0, 0}] = {"4001", "Alice", {}, false};
        programming.stations[{0, 1}] = {"4002", "Bob", {}, false};
        programming.directory = {{"5550000", "Busy Line", true, FarBehaviour::Busy},
                                 {"5559999", "Nobody Home", true, FarBehaviour::NoAnswer},
                                 {"5551111", "Answering", true, FarBehaviour::Answer},
                                 {"5552222", "Not In Service", true, FarBehaviour::Sit},
                                 {"5553333", "Fax", true, FarBehaviour::Fax},
                                 {"5554444", "Machine", true, FarBehaviour::Machine}};
        return programming;
    }
    // `arm`: the host arms every detection on ports 0 and 1 (else both masks stay clear, as at a
    // channel's start).
    void make(uint16_t pbxType, uint16_t model = 0, bool arm = true, Programming programming = defaultProgramming())
    {
        m_pbxType = pbxType;
        pbx = Pbx::create(programming);
        FirmwareSettings settings;
        settings.pbx = pbx->link(0);
        app = PhoneApplication::create(settings);
        attach(Board::create(BoardConfig{}, app));
        pbx->attachTimeLine(0, board);
        const auto image = sim::images::writeApplicationFile({});
        const auto file = sim::images::readApplicationFile(image);
        ASSERT_TRUE(file.ok());
        for (const auto& record : file.records)
            for (size_t i = 0; i < record.data.size(); ++i)
                memory->write8(record.address + i, record.data[i]);
        regs->write32(bridge::kMailbox1, file.entryPoint);
        regs->write32(bridge::kMailbox2, uint32_t(pbxType) | uint32_t(model) << 16);
        regs->write32(bridge::kMailbox0, static_cast<uint32_t>(sim::board::BootCommand::StartApplication));
        settle();
        ASSERT_TRUE(app->firmware().running());
        eventsOn();
        settle();
        for (unsigned port : {0u, 1u}) {
            if (arm)
                armAll(port);
            events(port);
        }
    }
    // Every detection: the set's mask, and the mask of each appearance the family's keys name
    // (by lamp and by board id, as its lamp and ringing events do).
    void armAll(unsigned port)
    {
        ask(port, cmd::kDetectMask, le16({kAllEvents, 0xFFFF}));
        std::set<uint16_t> appearances;
        if (const FamilyModel* family = familyModel(m_pbxType)) {
            for (const Key& key : family->keys)
                for (uint16_t id : {key.lamp, key.secondLamp, key.boardId})
                    if (id != kNoLamp && id != kNoBoardId)
                        appearances.insert(id & 0xFF);
            for (uint16_t id : {family->messageLamp, family->conferenceLamp, family->consultHeldLamp})
                if (id != kNoLamp)
                    appearances.insert(id & 0xFF);
            appearances.insert(0);
        }
        for (uint16_t appearance : appearances)
            ask(port, cmd::kDetectMask, le16({kAllEvents, appearance}));
        ask(port, cmd::kRawDetectMask, le16({0xFFFF, 0xFFFF}));
    }
    void settle()
    {
        do
            takeHostDoorbell();
        while (board->runUntilIdle() != 0);
    }
    void drain()
    {
        for (int round = 0; round < 1000; ++round) {
            board->runUntilIdle();
            const uint32_t bell = takeHostDoorbell();
            const uint32_t lines = newEvents();
            for (unsigned p = 0; p < frame::kLineChannels; ++p)
                if (lines & (1u << p))
                    records[p].push_back(posted(p).record);
            if (lines)
                acknowledge(lines);
            if (bell & bridge::kL2pBoardEvent)
                acknowledgeBoard();
            if (!lines && !(bell & bridge::kL2pBoardEvent) && board->pendingActions() == 0)
                return;
        }
    }
    FrameRecord ask(unsigned port, uint16_t code, const Bytes& data)
    {
        sendCommand(port, 1, code, ++sequence, data);
        drain();
        auto& list = records[port];
        for (auto it = list.begin(); it != list.end(); ++it)
            if (!it->unsolicited() && it->sequence == sequence) {
                FrameRecord response = *it;
                list.erase(it);
                return response;
            }
        return {};
    }
    std::vector<SetEvent> events(unsigned port)
    {
        drain();
        std::vector<SetEvent> out;
        std::vector<FrameRecord> kept;
        for (const FrameRecord& r : records[port]) {
            if (r.type == static_cast<uint16_t>(frame::RecordType::Event))
                out.push_back({r.code, static_cast<uint16_t>(r.data.size() >= 2 ? r.data[0] | r.data[1] << 8 : 0)});
            else
                kept.push_back(r);
        }
        records[port] = kept;
        return out;
    }
    // The host's moves on a set.
    void hook(unsigned port, bool off) { ask(port, cmd::kLineState, {0, 0, uint8_t(off ? 0 : 1), 0}); }
    void dial(unsigned port, const std::string& digits) { ask(port, cmd::kDial, text(digits, 40)); }
    void press(unsigned port, uint16_t key) { ask(port, cmd::kRawKey, {uint8_t(key), uint8_t(key >> 8), 0, 0}); }
    sim::phone::EmulatedSet set(unsigned port) { return app->firmware().set(port); }
    StationView view(unsigned port) { return *pbx->station({0, port}); }
    std::vector<uint8_t> voice(unsigned port, size_t samples)
    {
        std::vector<uint8_t> out(samples);
        pbx->fillVoice(0, port, out);
        return out;
    }

    uint16_t m_pbxType = 0;
    std::shared_ptr<Pbx> pbx;
    std::shared_ptr<PhoneApplication> app;
    std::map<unsigned, std::vector<FrameRecord>> records;
    uint32_t sequence = 0;
};

} // namespace sim::pbx::testing
