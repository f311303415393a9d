#include "sim/pbx/tests/PbxFixture.h"

// The Mitel Superset 430 as CMitelSX reads it: every screen starts with the connected party's
// digits (the line's bail decisions compare them), each soft-key function shows on its own soft
// key, and a consultation shares the held call's appearance.

using namespace sim::pbx::testing;

namespace {

using PbxMitel = PbxFixture;
using sim::phone::LampMode;

constexpr uint16_t kAppearance = 0x01;

std::string trimmedRow(const std::string& row)
{
    const size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

IncomingCall call(const char* calling, const char* name, bool trunk, Redirect reason = Redirect::None)
{
    IncomingCall c{calling, name, "", trunk};
    if (reason != Redirect::None) {
        c.redirect = "4567";
        c.reason = reason;
    }
    return c;
}

using Keys = std::map<unsigned, uint16_t>;

} // namespace

TEST_F(PbxMitel, ScreensStartWithTheConnectedPartysDigits)
{
    IncomingCall withheld = call("", "", true);
    withheld.withheld = true;
    const struct {
        const char* name;
        IncomingCall call;
        std::vector<std::string> rows; // trimmed, four rows
    } cases[] = {
        {"internal", call("3201", "JOHN SMITH", false), {"3201", "INT", "JOHN SMITH", ""}},
        {"internal without name", call("3201", "", false), {"3201", "INT", "", ""}},
        {"trunk", call("5551234", "", true), {"5551234", "EXT", "", ""}},
        {"internal busy", call("3201", "JOHN SMITH", false, Redirect::Busy), {"3201", "INT BUSY 4567", "JOHN SMITH", ""}},
        {"trunk no answer", call("5551234", "", true, Redirect::NoAnswer), {"5551234", "EXT NOANSWER 4567", "", ""}},
        {"trunk always", call("5551234", "", true, Redirect::Unconditional), {"5551234", "EXT ALWAYS 4567", "", ""}},
        {"trunk without number", withheld, {"", "EXT", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        records.clear();
        make(kMitel);
        ASSERT_TRUE(pbx->ringStation({0, 0}, c.call).ok());
        events(0);
        std::vector<std::string> rows;
        for (unsigned r = 0; r < 4; ++r)
            rows.push_back(trimmedRow(set(0).displayText(r)));
        EXPECT_EQ(rows, c.rows);
    }
    // An outgoing call shows the number dialled, answered or not.
    records.clear();
    make(kMitel);
    hook(0, true);
    dial(0, "4002");
    events(0);
    EXPECT_EQ(trimmedRow(set(0).displayText(0)), "4002");
    hook(1, true);
    events(0);
    EXPECT_EQ(trimmedRow(set(0).displayText(0)), "4002");
    EXPECT_EQ(trimmedRow(set(0).displayText(1)), "");
}

class PbxMitelCall : public PbxFixture {
protected:
    void SetUp() override
    {
        make(kMitel);
        ASSERT_TRUE(pbx->ringStation({0, 0}, call("5551234", "", true)).ok());
        hook(0, true);
        events(0);
    }
    Keys shown()
    {
        Keys keys;
        for (unsigned f : {softKey::kBackToHeld, softKey::kConference, softKey::kHangUp, softKey::kRelease,
                           softKey::kTransConf})
            if (const auto at = set(0).softKey(f))
                keys[f] = *at;
        return keys;
    }
    void soft(unsigned function, uint16_t position)
    {
        ask(0, cmd::kRawSoftKey, {uint8_t(position), 0, uint8_t(function), 0});
        events(0);
    }
    std::string row(unsigned r) { return trimmedRow(set(0).displayText(r)); }
};

constexpr uint16_t kTransConfAt = softKey::kTransConfPosition, kBackAt = softKey::kBackToHeldPosition,
                   kReleaseAt = softKey::kReleasePosition, kConferenceAt = softKey::kConferencePosition,
                   kHangUpAt = softKey::kHangUpPosition;

// TRANS/CONF at 0x25, BACK TO HELD 0x26, RELEASE 0x27 once dialled through, CONFERENCE 0x28 once
// answered, HANG UP 0x2A; the consultation stays on the held call's appearance.
TEST_F(PbxMitelCall, AConsultationOffersItsSoftKeysAsItGoes)
{
    EXPECT_EQ(shown(), (Keys{{softKey::kTransConf, kTransConfAt}, {softKey::kHangUp, kHangUpAt}}));
    soft(softKey::kTransConf, kTransConfAt);
    EXPECT_EQ(shown(), (Keys{{softKey::kBackToHeld, kBackAt}, {softKey::kHangUp, kHangUpAt}}));
    EXPECT_EQ(int(set(0).lamp(kAppearance)), int(LampMode::On));
    ASSERT_EQ(view(0).legs.size(), 2u);
    for (const LegView& leg : view(0).legs)
        EXPECT_EQ(leg.appearance, 0u);
    dial(0, "4002");
    events(0);
    EXPECT_EQ(shown(), (Keys{{softKey::kBackToHeld, kBackAt}, {softKey::kRelease, kReleaseAt},
                             {softKey::kHangUp, kHangUpAt}}));
    EXPECT_EQ(row(0), "4002");
    hook(1, true);
    events(0);
    EXPECT_EQ(shown(), (Keys{{softKey::kBackToHeld, kBackAt}, {softKey::kRelease, kReleaseAt},
                             {softKey::kConference, kConferenceAt}, {softKey::kHangUp, kHangUpAt}}));
    // Back to Held: the consultation is dropped and the held call's screen is back.
    soft(softKey::kBackToHeld, kBackAt);
    EXPECT_EQ(shown(), (Keys{{softKey::kTransConf, kTransConfAt}, {softKey::kHangUp, kHangUpAt}}));
    EXPECT_EQ(row(0), "5551234");
    EXPECT_EQ(row(1), "EXT");
}

// Toward a busy or unobtainable number there is no RELEASE; the unobtainable one says so.
TEST_F(PbxMitelCall, NoReleaseTowardABusyOrUnobtainableNumber)
{
    for (const char* number : {"5550000", "7777"}) {
        SCOPED_TRACE(number);
        soft(softKey::kTransConf, kTransConfAt);
        dial(0, number);
        events(0);
        EXPECT_EQ(shown(), (Keys{{softKey::kBackToHeld, kBackAt}, {softKey::kHangUp, kHangUpAt}}));
        if (std::string(number) == "7777") {
            EXPECT_EQ(row(0), "INVALID NUMBER");
        }
        soft(softKey::kBackToHeld, kBackAt);
        EXPECT_EQ(row(0), "5551234");
    }
}

// The consulted party hangs up: the held call is reconnected, its screen comes before the soft
// keys of the consultation go. The held party hangs up: Back to Held goes, the screen stays.
TEST_F(PbxMitelCall, EitherPartyOfAConsultationHangsUp)
{
    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "4002");
    hook(1, true);
    events(0);
    hook(1, false);
    const auto seen = events(0);
    EXPECT_EQ(row(0), "5551234");
    EXPECT_EQ(shown(), (Keys{{softKey::kTransConf, kTransConfAt}, {softKey::kHangUp, kHangUpAt}}));
    const size_t screen = indexOf(seen, evt::kDisplayChanged);
    const size_t gone = indexOf(seen, uint16_t(evt::kRawSoftKeyBase + softKey::kBackToHeld));
    ASSERT_LT(gone, seen.size());
    EXPECT_LT(screen, gone);
    ASSERT_EQ(view(0).legs.size(), 1u);
    EXPECT_EQ(view(0).legs[0].state, LegState::Active);

    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "5551111");
    events(0);
    ASSERT_TRUE(pbx->farHangUp({0, 0}, "5551234").ok());
    events(0);
    EXPECT_EQ(row(0), "5551111");
    EXPECT_FALSE(shown().count(softKey::kBackToHeld));
    ASSERT_EQ(view(0).legs.size(), 1u);
    EXPECT_EQ(view(0).legs[0].farNumber, "5551111");
    // No such party.
    EXPECT_FALSE(pbx->farHangUp({0, 0}, "5559876").ok());
}

// CONFERENCE joins the held call and the consultation; TRANS/CONF on the conference calls the
// next party while the conference waits, and CONFERENCE takes that party in too.
TEST_F(PbxMitelCall, AConferenceGrowsByTransConf)
{
    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "5551111");
    events(0);
    soft(softKey::kConference, kConferenceAt);
    EXPECT_EQ(shown(), (Keys{{softKey::kTransConf, kTransConfAt}, {softKey::kHangUp, kHangUpAt}}));
    soft(softKey::kTransConf, kTransConfAt);
    EXPECT_EQ(shown(), (Keys{{softKey::kBackToHeld, kBackAt}, {softKey::kHangUp, kHangUpAt}}));
    dial(0, "4002");
    hook(1, true);
    events(0);
    soft(softKey::kConference, kConferenceAt);
    const StationView station = view(0);
    ASSERT_EQ(station.legs.size(), 3u);
    for (const LegView& leg : station.legs)
        EXPECT_EQ(leg.state, LegState::Conference);
    // Back to Held during an add gives the conference back.
    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "5551111");
    events(0);
    soft(softKey::kBackToHeld, kBackAt);
    ASSERT_EQ(view(0).legs.size(), 3u);
    for (const LegView& leg : view(0).legs)
        EXPECT_EQ(leg.state, LegState::Conference);
    // On hook releases every party.
    hook(0, false);
    events(0);
    EXPECT_TRUE(view(0).legs.empty());
}

// RELEASE between two far parties frees the set and the PBX keeps the two talking: the join is
// listed until the list has no room for it. A consultation still ringing is not kept.
TEST_F(PbxMitelCall, ReleaseKeepsTwoFarPartiesJoined)
{
    ASSERT_EQ(view(0).legs.size(), 1u);
    const uint64_t held = view(0).legs[0].id;
    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "5551111");
    events(0);
    ASSERT_TRUE(shown().count(softKey::kConference)); // answered
    soft(softKey::kRelease, kReleaseAt);
    EXPECT_TRUE(view(0).legs.empty());
    const std::vector<FarJoinView> joined{{held, "5551234", "", "5551111", "Answering"}};
    EXPECT_EQ(pbx->farJoins(), joined);

    hook(0, false);
    events(0);
    ASSERT_TRUE(pbx->ringStation({0, 0}, call("5557000", "", true)).ok());
    hook(0, true);
    events(0);
    soft(softKey::kTransConf, kTransConfAt);
    dial(0, "5559999");
    events(0);
    ASSERT_TRUE(shown().count(softKey::kRelease)); // ringing back
    soft(softKey::kRelease, kReleaseAt);
    EXPECT_TRUE(view(0).legs.empty());
    EXPECT_EQ(pbx->farJoins(), joined);
}
