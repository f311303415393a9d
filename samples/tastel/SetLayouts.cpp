/*
 * Builds the table of set windows once and looks entries up by phone type. One function per set
 * fills a SetLayout through Builder, which appends frames and buttons in the order of the calls. A
 * button refers to its frame by position in the frame list, so a frame has to be added before its
 * buttons, and the dial pad comes first to be frame 0. The group and index given here later decide
 * which key a click raises, whatever the caption says.
 */
#include "samples/tastel/SetLayouts.h"

namespace tastel {

namespace {

// Standard sizes.
constexpr int kButtonWidth = 615;
constexpr int kButtonHeight = 255;
constexpr int kShortHeight = 225;  // soft keys and a few fixed keys
constexpr int kNecKeyWidth = 495;  // the NEC set's fixed keys
constexpr int kColumnStep = 360;   // buttons in a column stand this far apart
constexpr int kDialKeySize = 255;
constexpr int kDialPadWidth = 1215;
constexpr int kDialPadHeight = 1695;
constexpr int kModuleWidth = 1695; // the Nortel set's add-on modules
constexpr int kModuleHeight = 4215;

// Appends to a layout it does not own, which must outlive it. Each set function therefore declares
// the layout first and returns it when the builder's work is done.
class Builder {
public:
    explicit Builder(SetLayout& layout) : m_layout(layout) {}

    // The dial pad's frame at left, top with its twelve keys: "1" "2" "3" / "4" "5" "6" /
    // "7" "8" "9" / "*" "0" "#", "*" being index 10 and "#" index 11.
    void dialPad(int left, int top)
    {
        // Key positions below are relative to this frame, so moving the pad moves its twelve keys
        // along.
        const int frame = addFrame("", {left, top, kDialPadWidth, kDialPadHeight});
        constexpr int kColumns[] = {120, 480, 840};
        constexpr int kRows[] = {240, 600, 960, 1320};
        constexpr int kIndexes[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 0, 11}};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column) {
                // The index is also the number the key raises, so "*" sends 10 and "#" sends 11,
                // while the caption is made separately. Row 3, column 1 gives index 0 and the
                // caption "0".
                const int index = kIndexes[row][column];
                const std::string caption = index == 10 ? "*" : index == 11 ? "#" : std::to_string(index);
                m_layout.buttons.push_back({ButtonGroup::Keypad, index, frame,
                                            {kColumns[column], kRows[row], kDialKeySize, kDialKeySize}, caption});
            }
    }

    int addFrame(const std::string& caption, TwipRect rect)
    {
        m_layout.frames.push_back({caption, rect});
        // The position of the frame just added, which stays right because frames are only ever
        // appended.
        return static_cast<int>(m_layout.frames.size()) - 1;
    }

    // Appearances first to last in a column at `left` from top `from` to top `to`, 360 apart;
    // with from > to the column counts upwards (the lowest index at the bottom).
    void appearanceColumn(int left, int from, int to, int first, int last, int frame = kClientArea)
    {
        // The end position only sets the direction; the number of buttons comes from first and
        // last. Callers keep the two in step: 120 to 1560 is four steps of 360, which fits the
        // five indexes 0 to 4.
        const int step = from <= to ? kColumnStep : -kColumnStep;
        int top = from;
        for (int index = first; index <= last; ++index, top += step)
            appkey(index, left, top, frame);
    }

    void appkey(int index, int left, int top, int frame = kClientArea)
    {
        // The caption stays empty here because the window writes "app" and the index on it when it
        // loads.
        m_layout.buttons.push_back({ButtonGroup::Appkey, index, frame, {left, top, kButtonWidth, kButtonHeight}, ""});
    }

    void fixed(const char* caption, int index, int left, int top, int width = kButtonWidth,
               int height = kButtonHeight)
    {
        m_layout.buttons.push_back({ButtonGroup::FixedKey, index, kClientArea, {left, top, width, height}, caption});
    }

    // The height has no default because the sets differ: two use the short height and the NEC set
    // the full one. The caption is left empty, and the window does not fill it in later.
    void soft(int index, int left, int top, int height)
    {
        m_layout.buttons.push_back({ButtonGroup::SoftKey, index, kClientArea, {left, top, kButtonWidth, height}, ""});
    }

private:
    SetLayout& m_layout;
};

// The two left columns stop after five buttons to leave room for the fixed keys and the dial pad,
// while the right ones run down twelve, from 120 to 4080.
SetLayout lucent7434()
{
    SetLayout l{1, "frmLucent7434", "Lucent 7434", 3390, 4935, ScreenPosition{3105, 795}, {}, {}};
    Builder b(l);
    b.dialPad(240, 2760);
    b.appearanceColumn(120, 120, 1560, 0, 4);
    b.appearanceColumn(960, 120, 1560, 5, 9);
    b.appearanceColumn(1800, 120, 4080, 10, 21);
    b.appearanceColumn(2640, 120, 4080, 22, 33);
    b.fixed("Conf", 0, 120, 2040);
    b.fixed("Drop", 1, 120, 2400);
    b.fixed("Tran", 2, 960, 2040);
    b.fixed("Hold", 3, 960, 2400);
    b.fixed("Mess", 4, 120, 4560);
    return l;
}

// Soft keys are numbered along the rows: row 2, column 1 is index 9, at left 120 + 240 + 1200 =
// 1560 and top 120 + 480 = 600. With this set's base of 100 it raises key 109.
SetLayout lucent8434()
{
    SetLayout l{2, "frmLucent8434", "Lucent 8434", 4815, 5790, std::nullopt, {}, {}};
    Builder b(l);
    b.dialPad(1800, 3480);
    // Three rows of soft keys, each row 120 further right than the one above.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            b.soft(row * 4 + column, 120 + 120 * row + 1200 * column, 120 + 240 * row, kShortHeight);
    b.fixed("Exit", 6, 1560, 960, kButtonWidth, kShortHeight);
    b.appearanceColumn(1320, 1440, 2880, 0, 4);
    b.appearanceColumn(2160, 1440, 2880, 5, 9);
    b.appearanceColumn(3240, 1440, 5400, 10, 21);
    b.appearanceColumn(4080, 1440, 5400, 22, 33);
    b.fixed("Mess", 4, 2400, 3240);
    b.fixed("Tran", 2, 960, 4080);
    b.fixed("Conf", 0, 960, 4440);
    b.fixed("Drop", 1, 960, 4800);
    b.fixed("Hold", 3, 960, 5160);
    b.fixed("Spkr", 5, 120, 5160);
    return l;
}

SetLayout rolmRP400()
{
    SetLayout l{3, "frmRolmRP400", "Rolm RP400", 4215, 4710, std::nullopt, {}, {}};
    Builder b(l);
    b.dialPad(960, 2880);
    b.appearanceColumn(120, 120, 1560, 8, 12);
    b.appearanceColumn(960, 120, 1560, 13, 17);
    b.appearanceColumn(1800, 120, 1560, 18, 22);
    b.appearanceColumn(2640, 120, 1560, 23, 27);
    b.appearanceColumn(3480, 120, 1560, 28, 32);
    // The two lower columns count upwards: index 0 stands at 3840 and index 3 at 2760. The upper
    // block takes 8 to 32, so no index occurs twice.
    b.appearanceColumn(120, 3840, 2760, 0, 3);
    b.appearanceColumn(2640, 3840, 2760, 4, 7);
    b.fixed("Cwait", 16, 2640, 2160);
    b.fixed("Mwctr", 14, 3480, 3840);
    b.fixed("Hold", 3, 120, 4320);
    b.fixed("Cnct", 15, 2640, 4320);
    b.fixed("Tran", 2, 3480, 4320);
    return l;
}

SetLayout rolmOptiset()
{
    SetLayout l{4, "frmRolmOptiset", "Rolm Optiset EAdvance", 2790, 3510, std::nullopt, {}, {}};
    Builder b(l);
    b.dialPad(0, 1320);
    b.fixed("Mwi", 19, 2040, 0);
    // Seven appearances from the bottom up, index 0 at 2520 and index 6 at 360, just below the Mwi
    // key.
    b.appearanceColumn(2040, 2520, 360, 0, 6);
    b.fixed("Tran", 2, 600, 360);
    b.fixed("Cnct", 15, 600, 720);
    b.fixed("Hold", 3, 600, 1080);
    b.fixed("Chk", 20, 600, 3120);
    b.fixed("<", 18, 1320, 3120);
    b.fixed(">", 17, 2040, 3120);
    return l;
}

SetLayout mitel430()
{
    SetLayout l{5, "frmMitel430", "Mitel Superset 430", 3285, 5070, std::nullopt, {}, {}};
    Builder b(l);
    b.dialPad(1920, 3240);
    // Pairs from the top: 11 and 10, 9 and 8, ... 1 and 0, the odd one on the left.
    for (int row = 0; row < 6; ++row) {
        // Row 0 puts 11 and 10 at top 120, and row 5 puts 1 and 0 at 1920.
        const int top = 120 + kColumnStep * row;
        b.appkey(11 - 2 * row, 120, top);
        b.appkey(10 - 2 * row, 2520, top);
    }
    // Two rows of three: index 4 takes the middle column at 1320 and the lower row at 2880.
    constexpr int kSoftLefts[] = {120, 1320, 2520};
    for (int index = 0; index < 6; ++index)
        b.soft(index, kSoftLefts[index % 3], index < 3 ? 2520 : 2880, kShortHeight);
    b.fixed("Mess", 4, 120, 3360);
    b.fixed("Hold", 3, 1080, 3360);
    b.fixed("Spkr", 5, 120, 3720);
    b.fixed("Appl", 7, 120, 4080, kButtonWidth, kShortHeight);
    b.fixed("Supr", 8, 120, 4440, kButtonWidth, kShortHeight);
    return l;
}

SetLayout nortelM1()
{
    SetLayout l{6, "frmNortelM1", "Nortel Meridian 2616", 6855, 4485, ScreenPosition{720, 795}, {}, {}};
    Builder b(l);
    b.dialPad(120, 1440);
    b.fixed("Rel", 9, 720, 600);
    b.fixed("Tran", 2, 1560, 720);
    b.fixed("Prog", 11, 2400, 720);
    b.fixed("Hold", 3, 120, 960);
    b.fixed("Mck", 13, 1560, 1080);
    b.fixed("Mik", 12, 1560, 1440);
    b.appearanceColumn(2400, 3240, 1080, 0, 6);
    b.appearanceColumn(1560, 3240, 1800, 7, 11);
    // Module columns use positions inside their frame: left 120 in a frame at 3240 lands at 3360
    // in the window. Their indexes run on from the main set's 0 to 11, up to 55 in the second
    // module.
    const int module1 = b.addFrame("Addon Module 1", {3240, 120, kModuleWidth, kModuleHeight});
    b.appearanceColumn(120, 3840, 240, 12, 22, module1);
    b.appearanceColumn(960, 3840, 240, 23, 33, module1);
    const int module2 = b.addFrame("Addon Module 2", {5040, 120, kModuleWidth, kModuleHeight});
    b.appearanceColumn(120, 3840, 240, 34, 44, module2);
    b.appearanceColumn(960, 3840, 240, 45, 55, module2);
    return l;
}

SetLayout necDterm()
{
    SetLayout l{7, "frmNecDterm", "NEC Dterm Series III", 4440, 4440, std::nullopt, {}, {}};
    Builder b(l);
    b.dialPad(240, 2280);
    b.fixed("Mess", 4, 3720, 120);
    constexpr int kLefts[] = {120, 840, 1560, 2280, 3000, 3720};
    constexpr int kTops[] = {480, 840, 1200, 1560};
    // Four rows of six, filled along the row: index 13 is column 1, row 2, so left 840 and top
    // 1200.
    for (int index = 0; index < 24; ++index)
        b.appkey(index, kLefts[index % 6], kTops[index / 6]);
    b.fixed("MIC", 10, 840, 2040, kNecKeyWidth);
    b.fixed("ICM", 23, 1920, 2040, kNecKeyWidth);
    b.fixed("Recl", 21, 1680, 2520, kNecKeyWidth);
    b.fixed("Fnc", 24, 1680, 2880, kNecKeyWidth, kShortHeight);
    b.fixed("Conf", 0, 1680, 3240, kNecKeyWidth);
    b.fixed("Lsnr", 25, 1680, 3600, kNecKeyWidth);
    b.fixed("Hold", 3, 240, 4080, kNecKeyWidth);
    b.fixed("Tran", 2, 720, 4080, kNecKeyWidth);
    b.fixed("Ans", 22, 1200, 4080, kNecKeyWidth);
    b.fixed("Spkr", 5, 1680, 4080, kNecKeyWidth);
    // Unlike the appearances, soft keys fill downwards, six to a column: index 8 goes to left 3720
    // and top 2280 + 2 * 360 = 3000.
    for (int index = 0; index < 12; ++index)
        b.soft(index, index < 6 ? 3000 : 3720, 2280 + kColumnStep * (index % 6), kButtonHeight);
    return l;
}

} // namespace

// The window builds object names from these strings and searches by them when it loads.
const char* groupName(ButtonGroup group)
{
    switch (group) {
    case ButtonGroup::Keypad: return "cmdKeypad";
    case ButtonGroup::Appkey: return "cmdAppkey";
    case ButtonGroup::FixedKey: return "cmdFixedKey";
    case ButtonGroup::SoftKey: return "cmdSoftKey";
    }
    return "";
}

const std::vector<SetLayout>& setLayouts()
{
    // Built on the first call and constant from then on, so pointers handed out by setLayout stay
    // valid until static objects are destroyed at exit.
    static const std::vector<SetLayout> layouts = {lucent7434(), lucent8434(), rolmRP400(), rolmOptiset(),
                                                   mitel430(),   nortelM1(),   necDterm()};
    return layouts;
}

const SetLayout* setLayout(int phoneType)
{
    for (const SetLayout& layout : setLayouts())
        if (layout.phoneType == phoneType)
            return &layout;
    return nullptr;
}

} // namespace tastel
