#include "admin/trace/MaskGrid.h"

#include <gtest/gtest.h>

#include "admin/trace/TraceMasks.h"

using namespace admin::trace;

namespace {

// The provider grid over a mask table, as the monitor holds it.
struct Grid {
    MaskConfig masks = filledMaskConfig(0);
    MaskGrid grid{MaskGrid::providerColumns(), [this](int row) -> uint32_t& {
                      return row < static_cast<int>(grid.lineCount()) ? masks[static_cast<size_t>(row)]
                                                                       : masks[kEngineeringWord];
                  }};
    explicit Grid(size_t lines) { grid.setLineCount(lines); }
};

constexpr int kLamp = 1, kEng = 8;

} // namespace

TEST(MaskGridTest, RowsAndCells)
{
    Grid g(0);
    g.masks[kEngineeringWord] = kTspMaskUnloaded;
    ASSERT_EQ(g.grid.rowCount(), 1);
    EXPECT_EQ(g.grid.text(0, 0), "Unk");
    for (int column = 1; column < 9; ++column)
        EXPECT_EQ(g.grid.text(0, column), "*") << column;

    Grid h(3);
    h.masks[1] = TspBit::Disp | TspBit::Eng;
    EXPECT_EQ(h.grid.text(1, 0), "1");
    EXPECT_EQ(h.grid.text(1, 2), "*");
    EXPECT_EQ(h.grid.text(1, kEng), "*");
    EXPECT_EQ(h.grid.text(1, kLamp), " ");
    EXPECT_EQ(h.grid.text(3, 0), "Unk");

    // With every line there is, "Unk" is still the last row and still the engineering mask.
    Grid full(kMaxProviderLines);
    EXPECT_EQ(full.grid.rowCount(), 513);
    EXPECT_EQ(full.grid.text(512, 0), "Unk");
    ASSERT_TRUE(full.grid.toggle({512, kLamp}));
    EXPECT_EQ(full.masks[kEngineeringWord], TspBit::Lamp);
    EXPECT_EQ(full.masks[511], 0u);
    EXPECT_FALSE(full.grid.toggle({513, kLamp}));
}

TEST(MaskGridTest, ToggleFlipsTheColumnsBits)
{
    Grid g(2);
    g.masks[0] = 1024 | TspBit::Lamp;
    ASSERT_TRUE(g.grid.toggle({0, kLamp}));
    EXPECT_EQ(g.masks[0], 1024u);
    ASSERT_TRUE(g.grid.toggle({0, kLamp}));
    EXPECT_EQ(g.masks[0], 1024u | TspBit::Lamp);
    // Port with one of its bits clears all eight; again sets all eight, Eng included; 256-1024 stay.
    g.masks[1] = 256 | 512 | TspBit::Disp;
    ASSERT_TRUE(g.grid.toggle({1, 0}));
    EXPECT_EQ(g.masks[1], 256u | 512u);
    ASSERT_TRUE(g.grid.toggle({1, 0}));
    EXPECT_EQ(g.masks[1], 256u | 512u | 255u);
    // Unk's cells change the engineering mask.
    ASSERT_TRUE(g.grid.toggle({2, kEng}));
    EXPECT_EQ(g.masks[kEngineeringWord], TspBit::Eng);
}

TEST(MaskGridTest, DebugOnAndOffOverTheSelection)
{
    Grid g(3);
    // Nothing selected, or only the first column: nothing changes.
    EXPECT_FALSE(g.grid.apply({}, true));
    EXPECT_FALSE(g.grid.apply({{0, 0}, {1, 0}}, true));
    EXPECT_EQ(g.masks, filledMaskConfig(0));

    ASSERT_TRUE(g.grid.apply({{0, kLamp}, {2, kLamp}, {2, kEng}, {3, 3}}, true));
    EXPECT_EQ(g.masks[0], TspBit::Lamp);
    EXPECT_EQ(g.masks[1], 0u);
    EXPECT_EQ(g.masks[2], TspBit::Lamp | TspBit::Eng);
    EXPECT_EQ(g.masks[kEngineeringWord], TspBit::Parse);
    ASSERT_TRUE(g.grid.apply({{2, kLamp}, {3, 3}, {3, 0}}, false));
    EXPECT_EQ(g.masks[2], TspBit::Eng);
    EXPECT_EQ(g.masks[kEngineeringWord], 0u);

    // No line: Unk alone changes.
    Grid none(0);
    ASSERT_TRUE(none.grid.apply({{0, 2}}, true));
    EXPECT_EQ(none.masks[kEngineeringWord], TspBit::Disp);
    EXPECT_EQ(none.masks[0], 0u);
}

TEST(MaskGridTest, TheFirstColumnCarriesItsRowsSelection)
{
    Grid g(3);
    // Row 1's Port selected: its row follows; another row's own selection is kept.
    const CellSet before{{2, kLamp}};
    CellSet after = g.grid.followFirstColumn(before, {{2, kLamp}, {1, 0}});
    EXPECT_EQ(after.size(), 10u);
    EXPECT_TRUE(after.count({1, kEng}));
    EXPECT_TRUE(after.count({2, kLamp}));
    CellSet cleared = g.grid.followFirstColumn(after, {{2, kLamp}, {1, kLamp}, {1, kEng}});
    EXPECT_EQ(cleared, (CellSet{{2, kLamp}}));

    // "S" on a mask cell flips it alone; on Port, its row too.
    CellSet s = g.grid.toggleSelection({}, {0, 3});
    EXPECT_EQ(s, (CellSet{{0, 3}}));
    s = g.grid.toggleSelection(s, {0, 3});
    EXPECT_TRUE(s.empty());
    s = g.grid.toggleSelection({{3, 2}}, {3, 0});
    EXPECT_EQ(s.size(), 9u);
    s = g.grid.toggleSelection(s, {3, 0});
    EXPECT_TRUE(s.empty());
}
