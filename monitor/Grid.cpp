#include "monitor/Grid.h"

#include <cmath>

std::atomic<int> g_nGridRows{0};
std::atomic<int> g_nGridCols{0};
std::atomic<int> g_nCellWidth{0};
std::atomic<int> g_nCellHeight{0};

namespace {

// More cells per side than any screen could show a picture in.
constexpr int kMaxGridSide = 64;

}  // namespace

GridShape ChooseGrid(int n) {
    if (n <= 1) {
        return {1, 1};
    }
    if (n == 2) {
        return {1, 2};
    }
    if (n <= 4) {
        return {2, 2};
    }
    if (n <= 6) {
        return {2, 3};
    }
    if (n <= 9) {
        return {3, 3};
    }
    if (n <= 12) {
        return {3, 4};
    }
    const int k = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    return {k, k};
}

bool GridHolds(GridShape grid, int n) {
    if (grid.rows < 1 || grid.cols < 1 || grid.rows > kMaxGridSide || grid.cols > kMaxGridSide) {
        return false;
    }
    return static_cast<long long>(grid.rows) * grid.cols >= n;
}

void CellSizeFor(int width, int height, GridShape grid, int& cellWidth, int& cellHeight) {
    cellWidth = (width + 2) / grid.cols - 2;
    cellHeight = (height + 2) / grid.rows - 2;
}

platform::Rect CellRect(int i, GridShape grid, int cellWidth, int cellHeight) {
    const int c = i % grid.cols;
    const int r = i / grid.cols;
    platform::Rect rect;
    rect.left = c * (cellWidth + 2);
    rect.top = r * (cellHeight + 2);
    rect.right = rect.left + cellWidth;
    rect.bottom = rect.top + cellHeight;
    return rect;
}
