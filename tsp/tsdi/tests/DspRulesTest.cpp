// The rules of the DSP layer that need no device: the voice library's events to packets (kind 1)
// and the signal-detection messages (kind 2).

#include <gtest/gtest.h>

#include <string>

#include "tsp/tsdi/DspEvents.h"
#include "tsp/tsdi/SignalDetect.h"
#include "tsp/tsdi/tsdi.h"

namespace tsp::tsdi {
namespace {

using P = std::optional<DspPacket>;

// The first flag picks the packet type, tone complete instead of dial complete, and the second
// picks the detail, 23 instead of 24. tonePlayedPacket reports the same two details from a
// termination value: 0 gives 24 and 0x40 gives 23.
TEST(DspEvents, PlayedDigitsAndTones)
{
    EXPECT_EQ(digitsPlayedPacket(false, false), (DspPacket{TSDI_DTMF_DIAL_COMPLETE, 24}));
    EXPECT_EQ(digitsPlayedPacket(false, true), (DspPacket{TSDI_DTMF_DIAL_COMPLETE, 23}));
    EXPECT_EQ(digitsPlayedPacket(true, false), (DspPacket{TSDI_TONE_COMPLETE, 24}));
    EXPECT_EQ(tonePlayedPacket(0), (DspPacket{TSDI_TONE_COMPLETE, 24}));
    EXPECT_EQ(tonePlayedPacket(0x40), (DspPacket{TSDI_TONE_COMPLETE, 23}));
}

// The integration matters as well as the tone id: 101 yields detail 11 under integration 1 but 12
// under integration 2. An id with no meaning here, such as 100 or 253, yields no packet and leaves
// the analysis running.
TEST(DspEvents, ToneOnByIdAndIntegration)
{
    struct Case {
        int id;
        uint16_t integration;
        P packet;
        // Checked apart from the packet because the type does not decide it: 108 and 109 both send
        // type 4, yet 109 alone of the two stops the analysis.
        bool stops;
    };
    const Case cases[] = {
        {101, 1, DspPacket{13, 11}, false}, {101, 2, DspPacket{13, 12}, false}, {102, 2, DspPacket{13, 13}, false},
        {103, 2, DspPacket{13, 14}, false}, {104, 3, DspPacket{11, 0}, false},  {105, 1, DspPacket{8, 0}, true},
        {110, 2, DspPacket{8, 0}, true},    {106, 4, DspPacket{14, 0}, false},  {107, 4, DspPacket{15, 0}, false},
        {108, 4, DspPacket{4, 26}, false},  {109, 4, DspPacket{4, 25}, true},   {111, 5, DspPacket{20, 0}, false},
        {112, 6, DspPacket{1, 0}, false},   {253, 1, std::nullopt, false},      {100, 1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ToneOnOutcome o = toneOnPacket(c.id, c.integration);
        EXPECT_EQ(o.packet, c.packet);
        EXPECT_EQ(o.stopsAnalysis, c.stops);
    }
}

TEST(DspEvents, CallProgressResults)
{
    // CpResult is filled by position, so the rows depend on its member order: termination, connect
    // type, tone id, error, then two SIT frequencies. Trailing members left out take their
    // defaults.
    struct Case {
        CpResult r;
        bool sorvex, noAnswerSuppressed, stopSuppressed;
        P packet;
    };
    // Tone id 253 turns busy into {9, 0} when sorvex is set; without the flag the same result
    // stays a plain busy, {1, 0}. Each suppression flag removes the packet altogether rather than
    // changing it. A termination value outside the known set, 99 here, falls back to {6, 7}, the
    // same packet as error 9.
    const Case cases[] = {
        {{cpterm::Busy}, false, false, false, DspPacket{1, 0}},
        {{cpterm::Busy, 0, 253}, true, false, false, DspPacket{9, 0}},
        {{cpterm::Busy, 0, 253}, false, false, false, DspPacket{1, 0}},
        {{cpterm::NoAnswer}, false, false, false, DspPacket{7, 2}},
        {{cpterm::NoAnswer}, false, true, false, std::nullopt},
        {{cpterm::NoRingback}, false, false, false, DspPacket{7, 4}},
        {{cpterm::NoDialTone}, false, false, false, DspPacket{7, 3}},
        {{cpterm::Connect, 1}, false, false, false, DspPacket{10, 0}},
        {{cpterm::Connect, 3}, false, false, false, DspPacket{2, 0}},
        {{cpterm::Connect, 4}, false, false, false, DspPacket{3, 0}},
        {{cpterm::Connect, 2}, false, false, false, std::nullopt},
        {{cpterm::Sit, 0, 0, 0, 985, 1429}, false, false, false, DspPacket{19, 27}},
        {{cpterm::Sit, 0, 0, 0, 1200, 1600}, false, false, false, DspPacket{19, 31}},
        {{cpterm::Sit, 0, 0, 0, 1035, 1375}, false, false, false, DspPacket{19, 28}},
        {{cpterm::Stopped}, false, false, false, DspPacket{7, 5}},
        {{cpterm::Stopped}, false, false, true, std::nullopt},
        {{cpterm::Fax, 0, 258}, false, false, false, DspPacket{4, 25}},
        {{cpterm::Fax, 0, 259}, false, false, false, std::nullopt},
        {{cpterm::Error, 0, 0, 1}, false, false, false, DspPacket{6, 16}},
        {{cpterm::Error, 0, 0, 4}, false, false, false, DspPacket{6, 21}},
        {{cpterm::Error, 0, 0, 8}, false, false, false, DspPacket{6, 18}},
        {{cpterm::Error, 0, 0, 9}, false, false, false, DspPacket{6, 7}},
        {{cpterm::Failure}, false, false, false, DspPacket{6, 6}},
        {{99}, false, false, false, DspPacket{6, 7}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The row index identifies a failure, since several rows share a termination value.
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(callProgressPacket(c.r, c.sorvex, c.noAnswerSuppressed, c.stopSuppressed).packet, c.packet);
    }
}

TEST(SignalDetect, RequestEncoding)
{
    struct Case {
        uint16_t freq, tone, rings;
        uint32_t cpTime;
        uint16_t mask, timeout;
        PendingTimeout reason;
    };
    // Bits 0x0003 encode as 0x8000 only when nothing else is requested. In the last row ringback
    // and connect join them, so they become 0x04 and 0x08 next to 0x10 and 0x02, giving 0x1E. Zero
    // or one ring leaves connect alone without a time-out and without a reason; zero must not wrap
    // around in rings - 1. Twelve rings would need 66000 ms, more than 16 bits hold.
    const Case cases[] = {
        {0x0003, 0, 4, 4000, 0x8000, 0, PendingTimeout::None},         // dial tone + busy alone
        {0x0101, 0, 4, 4000, 0x04, 0, PendingTimeout::None},
        {0x0022, 0, 4, 4000, 0x08, 0, PendingTimeout::None},
        {0x0040, 0, 4, 4000, 0x20, 0, PendingTimeout::None},
        {0x0200, 0, 4, 4000, 0x40, 0, PendingTimeout::None},
        {0x8000, 0, 4, 4000, 0x80, 0, PendingTimeout::None},
        {0x0004, 0x2, 4, 4000, 0x12, 40000, PendingTimeout::Connect},  // ringback + connect: time x 10
        {0x0004, 0x8, 4, 60000, 0x12, 65535, PendingTimeout::Connect}, // clamped
        {0x4000, 0, 4, 4000, 0x02, 18000, PendingTimeout::NoAnswer},   // connect alone: (rings - 1) x 6 s
        {0x4000, 0, 12, 4000, 0x02, 65535, PendingTimeout::NoAnswer},  // 66 s clamped
        {0x4000, 0, 1, 4000, 0x02, 0, PendingTimeout::None},
        {0x4000, 0, 0, 4000, 0x02, 0, PendingTimeout::None},
        {0x0007, 0x2, 4, 100, 0x1E, 1000, PendingTimeout::Connect},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const DetectRequest r = buildDetectRequest(c.freq, c.tone, c.rings, c.cpTime);
        EXPECT_EQ(r.bytes[0], 1);
        // The second byte equals the length of the whole message, header included; the four-byte
        // events below carry 4 in the same place.
        EXPECT_EQ(r.bytes[1], 6);
        EXPECT_EQ(r.mask(), c.mask);
        EXPECT_EQ(r.timeout(), c.timeout);
        // The reason is not part of the six bytes. It has to be kept beside the request, because a
        // later time-out event does not say what was being waited for.
        EXPECT_EQ(r.reason, c.reason);
    }
    // Bytes in order: mask low, high, time-out low, high.
    EXPECT_EQ(buildDetectRequest(0x4004, 0, 4, 300).bytes, (std::array<uint8_t, 6>{1, 6, 0x12, 0, 0xB8, 0x0B}));
}

TEST(SignalDetect, EventTable)
{
    struct Case {
        uint8_t mode, id;
        P packet;
    };
    // For ids 2 to 7 the modes start at id x 8, for instance 32 for id 4 and 56 for id 7. The SIT
    // details do not follow mode order: 56 to 60 give 31, 28, 27, 30, 29.
    const Case cases[] = {
        {16, 2, DspPacket{2, 0}},   {17, 2, DspPacket{2, 0}},   {18, 2, DspPacket{3, 0}},  {19, 2, DspPacket{10, 0}},
        {20, 2, DspPacket{4, 25}},  {21, 2, DspPacket{21, 0}},  {22, 2, std::nullopt},     {24, 3, DspPacket{13, 11}},
        {27, 3, DspPacket{13, 11}}, {28, 3, std::nullopt},      {32, 4, DspPacket{1, 0}},  {33, 4, DspPacket{1, 0}},
        {34, 4, DspPacket{9, 0}},   {40, 5, std::nullopt},      {41, 5, DspPacket{11, 0}}, {42, 5, std::nullopt},
        {48, 6, DspPacket{8, 0}},   {50, 6, DspPacket{8, 0}},   {51, 6, std::nullopt},     {56, 7, DspPacket{19, 31}},
        {57, 7, DspPacket{19, 28}}, {58, 7, DspPacket{19, 27}}, {59, 7, DspPacket{19, 30}}, {60, 7, DspPacket{19, 29}},
        {61, 7, std::nullopt},      {3, 8, DspPacket{20, 0}},   {5, 1, std::nullopt},      {255, 255, std::nullopt},
        {0, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        // to_string keeps the uint8_t values from being printed as characters.
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.id));
        PendingTimeout reason = PendingTimeout::None;
        const uint8_t message[4] = {2, 4, c.mode, c.id};
        const SignalOutcome o = processSDEvent(0, message, reason);
        EXPECT_EQ(o.packet, c.packet);
        // Ringback's start and end are ignored silently; everything else not sent is traced.
        EXPECT_EQ(o.trace.empty(), o.packet.has_value() || (c.id == 5 && c.mode != 41));
    }

    PendingTimeout reason = PendingTimeout::None;
    // The pair 255, 255 has a trace text of its own, unlike id 9 below, which gets the general
    // text with the id in hex.
    const uint8_t unknown[4] = {2, 4, 255, 255};
    EXPECT_EQ(processSDEvent(3, unknown, reason).trace,
              "NortelDSP::processSDEvent () channel: 3 LINECPTDMODE_SIGNAL_UNKNOWN");
    const uint8_t unrecognized[4] = {2, 4, 0, 9};
    EXPECT_EQ(processSDEvent(3, unrecognized, reason).trace,
              "NortelDSP::processSDEvent () channel: 3 Unrecognized signal 0x9");
    // Mode 0x30 is 48, which is valid for id 6 in the table above but not for id 2, so a mode is
    // judged together with its id.
    const uint8_t badConnect[4] = {2, 4, 0x30, 2};
    EXPECT_EQ(processSDEvent(3, badConnect, reason).trace,
              "NortelDSP::processSDEvent () channel: 3 Unsupported Connect type: 0x30");
    // Mode 16 with id 2 gives {2, 0} under the header 2, 4. Just the first byte differs here, so
    // the missing packet is due to the header.
    const uint8_t wrongHeader[4] = {1, 4, 16, 2};
    EXPECT_FALSE(processSDEvent(3, wrongHeader, reason).packet);
}

TEST(SignalDetect, TimeoutEventsByPendingReason)
{
    const uint8_t timeout[4] = {2, 4, 0, 0};
    struct Case {
        PendingTimeout reason;
        P packet;
    };
    const Case cases[] = {
        {PendingTimeout::Connect, DspPacket{7, 4}},
        {PendingTimeout::NoAnswer, DspPacket{7, 2}},
        {PendingTimeout::None, std::nullopt},
    };
    for (const Case& c : cases) {
        // processSDEvent takes the reason by reference and resets it, so it needs a copy that can
        // be changed. The packets match the call progress ones: Connect gives {7, 4} like
        // NoRingback, and NoAnswer gives {7, 2}.
        PendingTimeout reason = c.reason;
        const SignalOutcome o = processSDEvent(0, timeout, reason);
        EXPECT_EQ(o.packet, c.packet);
        EXPECT_EQ(reason, PendingTimeout::None);
        // A time-out with nothing pending sends no packet but still leaves a trace.
        EXPECT_EQ(o.trace.empty(), c.packet.has_value());
    }
    // The reason is reported once.
    PendingTimeout reason = PendingTimeout::Connect;
    // This call uses up the reason and sets it to None, so the identical message that follows has
    // nothing left to report.
    processSDEvent(0, timeout, reason);
    EXPECT_FALSE(processSDEvent(0, timeout, reason).packet);
}

} // namespace
} // namespace tsp::tsdi
