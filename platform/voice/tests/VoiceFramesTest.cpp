/*
 * Pins the wire format of the voice frames byte by byte and checks that the decoders refuse what
 * breaks it. The first test compares a request, an answer, an event and a wave frame with
 * hand-written bytes, then decodes those bytes again. The second starts from one valid request and
 * spoils it in one place at a time. Numbers are little-endian, and a frame opens with its 16-bit
 * kind, 1 to 4 in the order above.
 */
#include <gtest/gtest.h>

#include "platform/voice/VoiceFrames.h"

using namespace platform::voice;

TEST(VoiceFrames, GoldenBytesAndRoundTrips)
{
    Request q;
    q.id = 0x01020304;
    q.op = Op::Listen;
    q.handle = 2;
    q.a = 1;
    // 993 is 0x03E1 and must travel as E1 03 00 00, so a swapped byte order shows at once.
    q.b = 993;
    q.values = {1};
    const std::vector<uint8_t> golden = {
        0x01, 0x00,             // request
        0x04, 0x03, 0x02, 0x01, // id
        0x0F, 0x00,             // op
        0x02, 0, 0, 0, 0x01, 0, 0, 0, 0xE1, 0x03, 0, 0,
        0x00, 0x00,             // no text
        0x01, 0x00, 0x01, 0, 0, 0,
        0x00, 0x00,             // no block
    };
    EXPECT_EQ(encode(q), golden);
    auto back = decodeRequest(golden);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->b, 993);
    EXPECT_EQ(back->values, std::vector<int32_t>{1});

    Answer a{7, -1, 6, {992}};
    const std::vector<uint8_t> answer = {0x02, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 1, 0, 0xE0, 0x03, 0, 0};
    EXPECT_EQ(encode(a), answer);
    ASSERT_TRUE(decodeAnswer(answer));
    EXPECT_EQ(decodeAnswer(answer)->values[0], 992);

    Event e{3, 134, {8, 0, '5', 0}, {}};
    const std::vector<uint8_t> event = {0x03, 0, 3, 0, 0, 0, 134, 0, 0, 0, 4, 0, 8, 0, '5', 0, 0, 0};
    EXPECT_EQ(encode(e), event);
    ASSERT_TRUE(decodeEvent(event));
    EXPECT_EQ(decodeEvent(event)->data, e.data);

    WaveFrame w{9, 1, {0x10, 0x20, 0x30}};
    const std::vector<uint8_t> wave = {0x04, 0, 9, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0x10, 0x20, 0x30};
    EXPECT_EQ(encode(w), wave);
    ASSERT_TRUE(decodeWave(wave));
    EXPECT_EQ(decodeWave(wave)->samples, w.samples);
    EXPECT_EQ(kindOf(wave), FrameKind::Wave);
}

TEST(VoiceFrames, MalformedFramesAreRefused)
{
    Request q;
    q.id = 1;
    q.op = Op::Dial;
    q.text = "123";
    q.block.assign(kBlockSize, 0);
    const auto good = encode(q);
    ASSERT_TRUE(decodeRequest(good));
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({});
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1)); // short
    auto extra = good;
    extra.push_back(0);
    bad.push_back(extra); // trailing
    auto zeroId = good;
    // The id 1 lies in bytes 2 to 5 as 01 00 00 00, so clearing byte 2 makes the whole id zero,
    // which the decoder refuses.
    zeroId[2] = 0;
    bad.push_back(zeroId);
    auto op = good;
    op[6] = 0x7F;
    bad.push_back(op);
    Request shortBlock = q;
    shortBlock.block.resize(10);
    bad.push_back(encode(shortBlock));
    Request longText = q;
    longText.text.assign(kMaxText + 1, '1');
    bad.push_back(encode(longText));
    for (const auto& frame : bad)
        EXPECT_FALSE(decodeRequest(frame)) << frame.size();
    // A request starts with kind 1, so the decoders of the other kinds refuse it although it is
    // well formed.
    EXPECT_FALSE(decodeAnswer(good));
    EXPECT_FALSE(decodeEvent(good));
    Event big{0, 1, std::vector<uint8_t>(kMaxEventData + 1), {}};
    EXPECT_FALSE(decodeEvent(encode(big)));
    WaveFrame long_{1, 0, std::vector<uint8_t>(kMaxWaveSamples + 1)};
    EXPECT_FALSE(decodeWave(encode(long_)));
    auto cut = encode(WaveFrame{1, 0, {1, 2, 3}});
    cut.pop_back();
    EXPECT_FALSE(decodeWave(cut));
    EXPECT_FALSE(decodeWave(good));
}
