#include <gtest/gtest.h>

#include "monitor/Grid.h"

namespace {

struct ChoiceCase {
    int cameras;
    int rows;
    int cols;
};

class GridChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(GridChoice, FollowsTheCameraCount) {
    const GridShape grid = ChooseGrid(GetParam().cameras);
    EXPECT_EQ(grid.rows, GetParam().rows);
    EXPECT_EQ(grid.cols, GetParam().cols);
    EXPECT_TRUE(GridHolds(grid, GetParam().cameras));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GridChoice,
    ::testing::Values(ChoiceCase{1, 1, 1}, ChoiceCase{2, 1, 2}, ChoiceCase{3, 2, 2},
                      ChoiceCase{4, 2, 2}, ChoiceCase{5, 2, 3}, ChoiceCase{6, 2, 3},
                      ChoiceCase{7, 3, 3}, ChoiceCase{9, 3, 3}, ChoiceCase{10, 3, 4},
                      ChoiceCase{12, 3, 4}, ChoiceCase{13, 4, 4}, ChoiceCase{16, 4, 4},
                      ChoiceCase{17, 5, 5}, ChoiceCase{25, 5, 5}, ChoiceCase{26, 6, 6}));

struct HoldCase {
    int rows;
    int cols;
    int cameras;
    bool holds;
};

class ConfiguredGrid : public ::testing::TestWithParam<HoldCase> {};

TEST_P(ConfiguredGrid, IsKeptOnlyWhenItHoldsEveryCamera) {
    const HoldCase& c = GetParam();
    EXPECT_EQ(GridHolds({c.rows, c.cols}, c.cameras), c.holds);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, ConfiguredGrid,
    ::testing::Values(HoldCase{2, 2, 5, false},  // too small: replaced by 2 x 3
                      HoldCase{1, 4, 3, true},   // larger than needed stays
                      HoldCase{0, 3, 1, false},  // unset
                      HoldCase{3, 0, 1, false},
                      HoldCase{-2, -2, 3, false},        // a positive product of negatives
                      HoldCase{65536, 65536, 1, false},  // the product would overflow
                      HoldCase{1000, 1, 1, false}, HoldCase{64, 64, 4096, true}));

TEST(GridPlacement, CellsRunRowByRowTwoPixelsApartAndSpanTheHost) {
    const GridShape grid{3, 3};
    int w = 0;
    int h = 0;
    CellSizeFor(600, 450, grid, w, h);
    EXPECT_EQ(w, 198);  // (600 + 2) / 3 - 2
    EXPECT_EQ(h, 148);  // (450 + 2) / 3 - 2
    EXPECT_EQ(CellRect(0, grid, w, h), (platform::Rect{0, 0, 198, 148}));
    EXPECT_EQ(CellRect(4, grid, w, h), (platform::Rect{200, 150, 398, 298}));
    // The third row starts at the left edge below the second.
    EXPECT_EQ(CellRect(6, grid, w, h), (platform::Rect{0, 300, 198, 448}));
    EXPECT_EQ(CellRect(8, grid, w, h).right, 598);
    // One camera fills the host.
    CellSizeFor(600, 450, {1, 1}, w, h);
    EXPECT_EQ(CellRect(0, {1, 1}, w, h), (platform::Rect{0, 0, 600, 450}));
}

}  // namespace
