#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debugout/Frame.h"

namespace platform::debugout {
namespace {

TEST(DebugOutFrame, GoldenBytesAndSize)
{
    EXPECT_EQ(encodeFrame(0x01020304u, "ab"), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 'a', 'b', 0x00}));
    EXPECT_EQ(encodeFrame(7, ""), (std::vector<uint8_t>{0x07, 0x00, 0x00, 0x00, 0x00}));

    // The whole 4096-byte buffer of the shared-memory original: 4091 characters and the zero.
    EXPECT_EQ(kMaxTextBytes, 4091u);
    EXPECT_EQ(encodeFrame(1, std::string(kMaxTextBytes, 'x')).size(), kMaxFrameSize);
    EXPECT_TRUE(encodeFrame(1, std::string(kMaxTextBytes + 1, 'x')).empty());
    EXPECT_TRUE(encodeFrame(1, std::string("a\0b", 3)).empty());
}

TEST(DebugOutFrame, DecodeTakesOnlyWholeMessages)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t pid;
        std::string text;
    };
    std::vector<uint8_t> longest = encodeFrame(9, std::string(kMaxTextBytes, 'y'));
    std::vector<uint8_t> tooLong = longest;
    tooLong.insert(tooLong.begin() + kFrameHeaderSize, 'y');
    const std::vector<Case> cases = {
        {"plain", encodeFrame(0x0A0B0C0Du, "hello"), true, 0x0A0B0C0Du, "hello"},
        {"empty text", {1, 0, 0, 0, 0}, true, 1, ""},
        {"longest", longest, true, 9, std::string(kMaxTextBytes, 'y')},
        {"text ends at its first zero", {2, 0, 0, 0, 'a', 0, 'b', 0}, true, 2, "a"},
        {"nothing", {}, false, 0, ""},
        {"header only", {1, 0, 0, 0}, false, 0, ""},
        {"short header", {1, 0, 0}, false, 0, ""},
        {"no terminating zero", {1, 0, 0, 0, 'a', 'b'}, false, 0, ""},
        {"one byte too long", tooLong, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto frame = decodeFrame(c.bytes);
        ASSERT_EQ(frame.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(frame->pid, c.pid);
            EXPECT_EQ(frame->text, c.text);
        }
    }
}

} // namespace
} // namespace platform::debugout
