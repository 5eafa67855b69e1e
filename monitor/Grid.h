#pragma once

#include <atomic>

#include "platform/Geometry.h"

// Rows and columns of the preview grid.
struct GridShape {
    int rows = 0;
    int cols = 0;
};

// The grid for n cameras: 1x1, 1x2, 2x2, 2x3, 3x3, 3x4, then k x k with k the square root of n
// rounded up.
GridShape ChooseGrid(int n);

// Whether a configured grid can hold n cameras. Grids with a side below 1 or beyond what a screen
// could show are not usable.
bool GridHolds(GridShape grid, int n);

// Size of one cell when the grid spans a client area of width x height, cells 2 pixels apart.
void CellSizeFor(int width, int height, GridShape grid, int& cellWidth, int& cellHeight);

// The rectangle of position i: row by row, from the top left.
platform::Rect CellRect(int i, GridShape grid, int cellWidth, int cellHeight);

// The grid in use and the cell size while monitoring. The capture thread reads the cell size for
// every frame while the user interface may change it.
extern std::atomic<int> g_nGridRows;
extern std::atomic<int> g_nGridCols;
extern std::atomic<int> g_nCellWidth;
extern std::atomic<int> g_nCellHeight;
