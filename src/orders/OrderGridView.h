#pragma once
// How a grid of work orders looks on screen, shared by the main window's order grid and the
// history window's grid so a day's orders look the same in both. Row 0 of the model is the grid's
// own header row (texts and style come from the store), so Qt's headers stay hidden.

#include "core/OrderStore.h"

#include <array>

class QTableView;

namespace lanjie {

// Widths of columns 序号 .. 单号; 80 is the grid's default width.
inline constexpr std::array<int, kOrderColumns> kOrderColumnWidths = {60, 250, 200, 80, 120, 243, 80, 250, 250, 120};
inline constexpr int kOrderDefaultColumnWidth = 80;
inline constexpr int kOrderRowHeight = 40;

// Hidden Qt headers, fixed rows of 40, default column width, no editing, one cell at a time, the
// grid's colours. Call after the model is set.
void SetUpOrderGridView(QTableView* view);
// The column widths of the order record.
void ApplyOrderColumnWidths(QTableView* view);

} // namespace lanjie
