// The keypad's rules without a window: key numbers, their text, the soft-key numbering by phone
// type, the overflow bounds, ShowPhone's guard; and the seven set layouts checked against the
// key table and their own client areas.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "samples/tastel/KeypadModel.h"
#include "samples/tastel/SetLayouts.h"

namespace tastel::tests {
namespace {

// These tests call the model directly, with a recorder in the place of the control's event sink,
// and compare the raised events in order. The model carries two pieces of state between calls: the
// phone type stored by showPhone, which decides the soft-key numbers, and the keypad state, which
// makes showPhone ignore further calls while it is True. The layout test then walks through the
// seven sets as plain data and needs neither a model nor a window.
struct Recorder : KeypadEvents {
    std::vector<std::pair<char, std::string>> events; // 'k' Keypress, 'a' Apppress
    void keypress(const std::string& key) override { events.push_back({'k', key}); }
    void apppress(const std::string& app) override { events.push_back({'a', app}); }
};

using Events = std::vector<std::pair<char, std::string>>;

TEST(ModelTest, FixedKeyCodeIsOneTableWithZeroOutsideIt)
{
    // The position in this list is the button index, and fixedCaptions() below names the button
    // for each one: index 3 is Hold and gives 16. Codes repeat, for instance 37 at 8 and at 11, so
    // a code does not lead back to one button.
    const int expected[] = {21, 22, 18, 16, 19, 40, 24, 39, 37, 32, 35, 37, 44,
                            45, 79, 44, 45, 26, 25, 19, 24, 23, 44, 45, 39, 43};
    for (int index = 0; index < 26; ++index)
        EXPECT_EQ(FixedKeyCode(index), expected[index]) << index;
    // Tries the first index past the table, a negative one and both ends of the 16-bit range. All
    // give 0, not an error.
    for (int outside : {-1, 26, 32767, -32768})
        EXPECT_EQ(FixedKeyCode(outside), 0) << outside;
}

TEST(ModelTest, NumbersHaveABlankOrAMinusSign)
{
    // The blank stands in the place of the minus sign, and zero counts as not negative.
    EXPECT_EQ(numberText(46), " 46");
    EXPECT_EQ(numberText(0), " 0");
    EXPECT_EQ(numberText(-3), "-3");
    EXPECT_EQ(numberText(-32768), "-32768");
}

TEST(ModelTest, EachMemberRaisesItsKeyThenItsAppearance)
{
    KeypadModel model;
    Recorder recorder;
    model.setEvents(&recorder);
    EXPECT_EQ(model.keypad(10), KeyResult::Raised);
    EXPECT_EQ(model.appkey(0), KeyResult::Raised);
    EXPECT_EQ(model.fixedKey(3), KeyResult::Raised);
    // An index outside the table still counts as Raised and sends the key number 0, so the host
    // hears a full pair.
    EXPECT_EQ(model.fixedKey(26), KeyResult::Raised);
    EXPECT_EQ(recorder.events, (Events{{'k', " 10"}, {'a', ""}, {'k', " 46"}, {'a', " 0"}, {'k', " 16"}, {'a', ""},
                                       {'k', " 0"}, {'a', ""}}));
}

TEST(ModelTest, SoftKeysFollowTheStoredPhoneType)
{
    // Index 5 is added to the base of the type: 100 + 5, 24 + 5 or 70 + 5. Types without a base
    // raise Apppress alone, and that holds for type 1, which is a known set without soft keys, as
    // well as for the unknown 0 and 9.
    const struct {
        int16_t phoneType;
        Events events; // of SoftKey 5
    } cases[] = {
        {2, {{'k', " 105"}, {'a', ""}}},
        {5, {{'k', " 29"}, {'a', ""}}},
        {7, {{'k', " 75"}, {'a', ""}}},
        {0, {{'a', ""}}},
        {1, {{'a', ""}}},
        {9, {{'a', ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phoneType);
        KeypadModel model;
        Recorder recorder;
        model.setEvents(&recorder);
        (void)model.showPhone(c.phoneType);
        // The type is stored even when showPhone does not know it, and softKey goes by this stored
        // value.
        EXPECT_EQ(model.phoneType(), c.phoneType);
        EXPECT_EQ(model.softKey(5), KeyResult::Raised);
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST(ModelTest, ASumAbove32767OverflowsAndRaisesNothing)
{
    // The highest index is 32767 less the base. For an appearance key that is 32721, and 32721 +
    // 46 = 32767 still fits, while one more does not.
    const struct {
        int16_t phoneType;
        bool appkey;
        int16_t highest; // the highest index that still raises
    } cases[] = {
        {0, true, 32767 - 46},
        {2, false, 32767 - 100},
        {5, false, 32767 - 24},
        {7, false, 32767 - 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phoneType);
        KeypadModel model;
        Recorder recorder;
        model.setEvents(&recorder);
        (void)model.showPhone(c.phoneType);
        auto press = [&](int16_t index) { return c.appkey ? model.appkey(index) : model.softKey(index); };
        EXPECT_EQ(press(c.highest), KeyResult::Raised);
        ASSERT_FALSE(recorder.events.empty());
        // Only the first event is compared, because the second differs: an appearance key sends
        // its index there, a soft key an empty text.
        EXPECT_EQ(recorder.events.front(), std::make_pair('k', std::string(" 32767")));
        recorder.events.clear();
        EXPECT_EQ(press(static_cast<int16_t>(c.highest + 1)), KeyResult::Overflow);
        EXPECT_EQ(press(32767), KeyResult::Overflow);
        // On overflow not even Apppress goes out, so the sum is checked before anything is raised.
        EXPECT_TRUE(recorder.events.empty());
    }
    // Negative indexes sum without overflow.
    KeypadModel model;
    // There is no lower bound to hit, since the base is positive: -32768 + 46 = -32722.
    Recorder recorder;
    model.setEvents(&recorder);
    EXPECT_EQ(model.appkey(-32768), KeyResult::Raised);
    EXPECT_EQ(recorder.events, (Events{{'k', "-32722"}, {'a', "-32768"}}));
}

TEST(ModelTest, ShowPhoneIsIgnoredWhileOpenAndStoresAnUnknownType)
{
    KeypadModel model;
    EXPECT_EQ(model.keypadState(), kFalse);
    EXPECT_EQ(model.phoneType(), 0);
    EXPECT_EQ(model.showPhone(2), ShowPhoneStep::OpenWindow);
    // The test sets the state itself, because no window exists here to do it. From then on
    // showPhone must refuse and leave the stored type at 2.
    model.setKeypadState(kTrue);
    EXPECT_EQ(model.showPhone(5), ShowPhoneStep::AlreadyOpen);
    EXPECT_EQ(model.phoneType(), 2);
    model.setKeypadState(0);
    EXPECT_EQ(model.showPhone(9), ShowPhoneStep::UnknownType);
    // Unlike the refused call above, an unknown type does replace the stored one, while the state
    // stays False so that a later call can still open a window.
    EXPECT_EQ(model.phoneType(), 9);
    EXPECT_EQ(model.keypadState(), kFalse);
    model.setKeypadState(1); // any true value is True
    EXPECT_EQ(model.keypadState(), kTrue);
    EXPECT_EQ(KeypadModel::unknownTypeMessage(9),
              "An unknown keypad type has been requested.\r\nMethod:ShowPhone\r\nRequested type =  9");
    const std::string negative = KeypadModel::unknownTypeMessage(-2);
    // The last 19 characters are compared: the minus sign takes the place of the blank, so just
    // one blank follows the equals sign.
    EXPECT_EQ(negative.substr(negative.size() - 19), "Requested type = -2");
}

// The buttons of each fixed-key index, whatever the set.
const std::map<int, std::string>& fixedCaptions()
{
    // The same index means the same caption in every set, so this one table serves for all seven.
    // An index missing here makes at() throw and fails the test.
    static const std::map<int, std::string> captions = {
        {0, "Conf"},   {1, "Drop"}, {2, "Tran"}, {3, "Hold"},  {4, "Mess"},   {5, "Spkr"}, {6, "Exit"},
        {7, "Appl"},   {8, "Supr"}, {9, "Rel"},  {10, "MIC"},  {11, "Prog"},  {12, "Mik"}, {13, "Mck"},
        {14, "Mwctr"}, {15, "Cnct"}, {16, "Cwait"}, {17, ">"}, {18, "<"},     {19, "Mwi"}, {20, "Chk"},
        {21, "Recl"},  {22, "Ans"}, {23, "ICM"}, {24, "Fnc"},  {25, "Lsnr"},
    };
    return captions;
}

TEST(LayoutTest, EverySetHasItsButtonsInsideItsAreaWithUniqueIndexes)
{
    // Sizes are in twips, and the fixed keys are given as indexes into the caption table above.
    const struct {
        int phoneType;
        const char* caption;
        int width, height;
        size_t appearances, softKeys;
        std::set<int> fixed;
    } cases[] = {
        {1, "Lucent 7434", 3390, 4935, 34, 0, {0, 1, 2, 3, 4}},
        {2, "Lucent 8434", 4815, 5790, 34, 12, {0, 1, 2, 3, 4, 5, 6}},
        {3, "Rolm RP400", 4215, 4710, 33, 0, {2, 3, 14, 15, 16}},
        {4, "Rolm Optiset EAdvance", 2790, 3510, 7, 0, {2, 3, 15, 17, 18, 19, 20}},
        {5, "Mitel Superset 430", 3285, 5070, 12, 6, {3, 4, 5, 7, 8}},
        {6, "Nortel Meridian 2616", 6855, 4485, 56, 0, {2, 3, 9, 11, 12, 13}},
        {7, "NEC Dterm Series III", 4440, 4440, 24, 12, {0, 2, 3, 4, 5, 10, 21, 22, 23, 24, 25}},
    };
    ASSERT_EQ(setLayouts().size(), 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const SetLayout* layout = setLayout(c.phoneType);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->caption, c.caption);
        EXPECT_EQ(layout->width, c.width);
        EXPECT_EQ(layout->height, c.height);
        std::map<ButtonGroup, std::set<int>> indexes;
        for (const ButtonLayout& b : layout->buttons) {
            SCOPED_TRACE(std::string(groupName(b.group)) + "(" + std::to_string(b.index) + ")");
            // Indexes need to be unique only within their group: Keypad 0 and Appkey 0 stand side
            // by side in one set.
            EXPECT_TRUE(indexes[b.group].insert(b.index).second) << "index twice";
            int areaWidth = layout->width, areaHeight = layout->height;
            // A button in a frame is placed relative to that frame, so its bounds are checked
            // against the frame's size and not the window's. The assertion comes first because the
            // index is used on the vector right after it.
            if (b.frame != kClientArea) {
                ASSERT_LT(b.frame, static_cast<int>(layout->frames.size()));
                areaWidth = layout->frames[b.frame].rect.width;
                areaHeight = layout->frames[b.frame].rect.height;
            }
            EXPECT_GE(b.rect.left, 0);
            EXPECT_GE(b.rect.top, 0);
            EXPECT_LE(b.rect.left + b.rect.width, areaWidth);
            EXPECT_LE(b.rect.top + b.rect.height, areaHeight);
            if (b.group == ButtonGroup::FixedKey) {
                EXPECT_EQ(b.caption, fixedCaptions().at(b.index));
            }
            if (b.group == ButtonGroup::Keypad) {
                EXPECT_EQ(b.caption, b.index == 10 ? "*" : b.index == 11 ? "#" : std::to_string(b.index));
            }
        }
        for (const FrameLayout& frame : layout->frames) {
            EXPECT_LE(frame.rect.left + frame.rect.width, layout->width);
            EXPECT_LE(frame.rect.top + frame.rect.height, layout->height);
        }
        EXPECT_EQ(indexes[ButtonGroup::Keypad].size(), 12u);
        EXPECT_EQ(indexes[ButtonGroup::Appkey].size(), c.appearances);
        if (c.appearances) {
            // Together with the count and the uniqueness this shows that the appearances run from
            // 0 without a gap: 56 different indexes with 55 as the highest.
            EXPECT_EQ(*indexes[ButtonGroup::Appkey].rbegin(), static_cast<int>(c.appearances) - 1);
        }
        EXPECT_EQ(indexes[ButtonGroup::SoftKey].size(), c.softKeys);
        EXPECT_EQ(indexes[ButtonGroup::FixedKey], c.fixed);
    }
    // The types on either side of the range 1 to 7 have no layout, so callers have to be ready for
    // null.
    EXPECT_EQ(setLayout(0), nullptr);
    EXPECT_EQ(setLayout(8), nullptr);
}

} // namespace
} // namespace tastel::tests
