#include <gtest/gtest.h>

#include "sim/pbx/Programming.h"

using namespace sim::pbx;

TEST(PbxProgramming, ParsesEveryStatementAndFormatsBack)
{
    const char* text = "# the lab PBX\n"
                       "timing reaction 3\n"
                       "timing answer 50\n"
                       "station 0.0 4001 Alice Adams\n"
                       "key 0.0 appearance 0x800E 0x800F 0x800E 0\n"
                       "key 0.0 hold 0x800A\n"
                       "key 0.0 bridged 4002 0x8014 0x8015 0x8014 0\n"
                       "key 0.0 busy 4002 0x801C 0x801D\n"
                       "station 1.15 4002\n"
                       "mwi 1.15 on\n"
                       "far 5551234 noanswer trunk Outside Caller\n"
                       "far 4999 busy internal\n"
                       "tones north-american\n";
    ProgrammingError error;
    auto parsed = parseProgramming(text, &error);
    ASSERT_TRUE(parsed.ok()) << error.line << ": " << error.message;
    EXPECT_EQ(parsed->timing.reactionNs, 3'000'000);
    EXPECT_EQ(parsed->timing.answerNs, 50'000'000);
    const StationProgram& alice = parsed->stations.at({0, 0});
    EXPECT_EQ(alice.extension, "4001");
    EXPECT_EQ(alice.name, "Alice Adams");
    ASSERT_EQ(alice.keys.size(), 4u);
    EXPECT_EQ(alice.keys[0], (Key{KeyFunction::Appearance, 0x800E, 0x800F, 0x800E, 0}));
    EXPECT_EQ(alice.keys[1], (Key{KeyFunction::Hold, 0x800A}));
    EXPECT_EQ(alice.keys[2], (Key{KeyFunction::Bridged, 0x8014, 0x8015, 0x8014, 0, "4002"}));
    EXPECT_EQ(alice.keys[3], (Key{KeyFunction::BusyIndicator, 0x801C, 0x801D, kNoLamp, kNoBoardId, "4002"}));
    EXPECT_TRUE(parsed->stations.at({1, 15}).messageWaiting);
    ASSERT_EQ(parsed->directory.size(), 2u);
    EXPECT_EQ(parsed->directory[0], (FarParty{"5551234", "Outside Caller", true, FarBehaviour::NoAnswer}));
    EXPECT_EQ(parsed->directory[1], (FarParty{"4999", "", false, FarBehaviour::Busy}));
    EXPECT_EQ(parsed->tones, ToneChoice::NorthAmerican);
    EXPECT_EQ(tonePlanOf(parsed->tones, &europeanTones()), &northAmericanTones());
    EXPECT_EQ(tonePlanOf(ToneChoice::Family, &europeanTones()), &europeanTones());

    auto again = parseProgramming(formatProgramming(*parsed));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *parsed);
}

TEST(PbxProgramming, RefusesWhatIsWrongWithItsLine)
{
    struct Case {
        const char* text;
        unsigned line;
    } cases[] = {
        {"station 0.0 4001\nbogus 1\n", 2},
        {"station 0 4001\n", 1},
        {"station 0.16 4001\n", 1},
        {"station 16.0 4001\n", 1},
        {"station 0.0 40x1\n", 1},
        {"station 0.0 1234567890123456789012345\n", 1},
        {"key 0.0 hold 0x10\n", 1},
        {"station 0.0 4001\nkey 0.0 jump 0x10\n", 2},
        {"station 0.0 4001\nkey 0.0 hold 0x10000\n", 2},
        {"station 0.0 4001\nkey 0.0 hold 1 2 3 4 5\n", 2},
        {"station 0.0 4001\nkey 0.0 hold\n", 2},
        {"station 0.0 4001\nkey 0.0 bridged 0x8014 0x8015\n", 2}, // no owner
        {"station 0.0 4001\nkey 0.0 busy 4002\n", 2},             // no key code
        {"far 555 maybe trunk\n", 1},
        {"far 555 busy sometimes\n", 1},
        {"timing reaction 600001\n", 1},
        {"timing later 5\n", 1},
        {"mwi 0.0 on\n", 1},
        {"station 0.0 4001\nmwi 0.0 blink\n", 2},
        {"station 0.0 40\x01\n", 1},
        {"tones 425hz\n", 1},
        {"tones european now\n", 1},
        {"station 0.0 4001\nstation 0.1 4001\n", 0}, // extensions are distinct
    };
    for (const Case& c : cases) {
        ProgrammingError error;
        EXPECT_FALSE(parseProgramming(c.text, &error).ok()) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.message.empty());
    }
    EXPECT_FALSE(parseProgramming(std::string(kMaxProgrammingLine + 1, '#')).ok());
    EXPECT_TRUE(parseProgramming("").ok());
}
