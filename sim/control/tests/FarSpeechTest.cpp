// The PBX's far party, heard by a voice channel through the bus on the test's own time: what
// one's speech sounds like to the other's detectors.

#include <gtest/gtest.h>

#include "platform/voice/VoiceLibrary.h"
#include "platform/voice/client/VoiceClient.h"
#include "sim/pbx/tests/PbxFixture.h"
#include "sim/voicebus/InProcessVoice.h"
#include "sim/voicebus/VoiceHost.h"

namespace {

using namespace sim::pbx::testing;
namespace voicebus = sim::voicebus;

class FarSpeech : public PbxFixture {};

// Thirty seconds of an answering far party's speech (with its pauses) on a routed voice
// channel: the channel hears the speech start and stop, and never a key.
TEST_F(FarSpeech, ThirtySecondsOfAFarPartysSpeechGiveTheVoiceChannelNoKey)
{
    make(kAtt);
    hook(0, true);
    dial(0, "5551111");
    events(0);
    ASSERT_EQ(view(0).signal, Signal::Voice);

    auto bus = std::make_shared<voicebus::VoiceBus>();
    voicebus::VoiceHost host(bus, 1);
    host.setForcedOnline(true);
    auto transport = voicebus::InProcessVoice::connect(host);
    platform::voice::VoiceClient::instance().installTransport(transport);
    // Port 0 of the PBX talks on slot 0, as the bus start-up gives it.
    const voicebus::Endpoint port{0, 0, voicebus::kBearerTowardPbx};
    host.withLock([&](voicebus::SampleFlow& flow) {
        flow.attach(port, [&](std::span<uint8_t, voicebus::kTickSamples> out) { pbx->fillVoice(0, 0, out); }, {});
    });
    ASSERT_EQ(bus->setTransmit(port, 0), voicebus::result::kOk);
    // Silence-on after 300 ms, so each of the speaker's pauses shows.
    const int board = pv_open("pvxxB1", 0);
    ASSERT_GE(board, 0);
    const int32_t pauseUnits = 30;
    ASSERT_EQ(pv_setparm(board, PVBD_MINSILENCE, &pauseUnits), 0);
    int dev = pv_open("pvxxB1C1", 0);
    ASSERT_GE(dev, 0);
    uint32_t slot = 0;
    PV_TSINFO info{1, &slot};
    ASSERT_EQ(pv_listen(dev, &info), 0);
    ASSERT_EQ(pv_setevtmsk(dev, PV_EM_SILENCEON | PV_EM_SILENCEOFF), 0);

    std::string keys;
    int speechStarts = 0;
    constexpr int kTicks = 30 * 100;
    for (int t = 0; t < kTicks; ++t) {
        host.tick();
        long ev = 0;
        while (kq_waitevtEx(&dev, 1, 0, &ev) == 0) {
            const auto* data = static_cast<const uint8_t*>(kq_getevtdatap(ev));
            if (kq_getevttype(ev) != PVEV_CALLSTATUS || !data || kq_getevtlen(ev) != 4)
                continue;
            if (data[0] == PV_CS_DIGIT)
                keys += char(data[2]);
            if (data[0] == PV_CS_SILENCEOFF)
                ++speechStarts;
        }
    }
    EXPECT_EQ(keys, "");
    // One second of speech and 0.6 s of pause: a start every 1.6 s.
    EXPECT_GE(speechStarts, 15);
    pv_close(dev);
    pv_close(board);
    platform::voice::VoiceClient::instance().installTransport(nullptr);
}

} // namespace
