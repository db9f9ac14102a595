#pragma once
// Where a grid layout's children go: the packing table (which item occupies which cell) and the
// search for a table size in which every item fits under the pack mode and fill order. Only the
// grid layout and its tests include this.
//
// The table is kept in its own orientation of lines and cells per line: lines are rows when the
// fill order runs along rows, columns when it runs along columns (the table is then transposed).
// Mirroring by the fill order is left to whoever reads the finished table.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "layout/QxGridLayout.h"

// One child that takes part in the grid.
struct CQXGridLayout::Item {
  CQXSceneNode* child = nullptr;
  int32_t cellWidth = 1;
  int32_t cellHeight = 1;
  bool fillsX = false;
  bool fillsY = false;
  // Per pass: measured in this sizing pass; placed in this arrange.
  bool measured = false;
  bool placed = false;
};

class CQXGridLayout::Arrangement {
 public:
  static constexpr int32_t kFree = -1;

  // rows × columns in table orientation, exchanged (with the clip flags) when the fill order runs
  // along columns. grow: lines may be added while packing; clipRows / clipColumns: an item placed
  // on the first row / column may be cut to the table's height / width.
  Arrangement(uint32_t rows, uint32_t columns, bool grow, bool clipRows, bool clipColumns, FillOrder order);

  bool IsTransposed() const { return m_transposed; }
  bool GetReverseRows() const { return m_reverseRows; }
  bool GetReverseColumns() const { return m_reverseColumns; }
  uint32_t GetLineCount() const { return m_lineCount; }
  uint32_t GetCellsPerLine() const { return m_cellsPerLine; }
  uint32_t GetUsedCellsPerLine() const { return m_usedCellsPerLine; }
  // The table's size in rows and columns, transposition undone.
  uint32_t GetWidth() const { return m_transposed ? m_lineCount : m_usedCellsPerLine; }
  uint32_t GetHeight() const { return m_transposed ? m_usedCellsPerLine : m_lineCount; }

  // The item index at (line, cell), kFree when free or outside the table.
  int32_t At(uint32_t line, uint32_t cell) const;
  // The same at (row, column) of the table, transposition undone (no mirroring).
  int32_t AtRowColumn(uint32_t row, uint32_t column) const;

  // Whether the item's block fits with its first cell at (line, cell), which is free.
  bool CanPlace(const Item& item, uint32_t line, uint32_t cell) const;
  // Writes item index into the item's block, cut at the cells per line and, without grow, at the
  // line count; with grow the table gets the lines it needs.
  void Place(const Item& item, int32_t index, uint32_t line, uint32_t cell, bool grow);
  // Packs the items in order; false when one found no place, or when the cells visited reach the
  // budget first.
  bool Pack(const std::vector<Item>& items, PackMode mode, uint64_t budget);
  // The cells visited and written by Pack so far.
  uint64_t GetWork() const { return m_work; }
  // Drops the lines and cells past the last used ones, keeping at least the minimums (rows and
  // columns in table orientation).
  void Trim(uint32_t minimumRows, uint32_t minimumColumns);

 private:
  // Spans along a line (cells) and across lines, in the table's orientation.
  uint32_t SpanCells(const Item& item) const;
  uint32_t SpanLines(const Item& item) const;
  // Free and inside the cells per line; lines past the line count are free only with grow.
  bool IsFree(uint32_t line, uint32_t cell) const;
  // The last line and cell of the item's block at (line, cell), cut by the clip flags.
  void LastCorner(const Item& item, uint32_t line, uint32_t cell, uint32_t& lastLine, uint32_t& lastCell) const;
  void EnsureLines(uint32_t lines);

  bool PackTetris(const std::vector<Item>& items);
  bool PackFirst(const std::vector<Item>& items);
  bool PackWrap(const std::vector<Item>& items);
  bool OverBudget() const { return m_work >= m_budget; }

  bool m_grow;
  bool m_clipLines;
  bool m_clipCells;
  bool m_reverseRows;
  bool m_reverseColumns;
  bool m_transposed;
  uint32_t m_lineCount;
  uint32_t m_cellsPerLine;
  uint32_t m_usedCellsPerLine;
  // Row-major, m_cellsPerLine a line; may hold more lines than m_lineCount after growing.
  std::vector<int32_t> m_cells;
  // Counted by the cell tests and writes, so that packing large spans is bounded like the tables.
  mutable uint64_t m_work = 0;
  uint64_t m_budget = UINT64_MAX;
};

namespace qxgrid {

// The configured rows and columns (0 = not set), the width / height of the available area (1 when
// unknown) the table size is chosen from, and the layout's fill order and pack mode.
struct SearchInput {
  uint32_t rows = 0;
  uint32_t columns = 0;
  float aspect = 1.0f;
  CQXGridLayout::FillOrder fillOrder = CQXGridLayout::Automatic;
  CQXGridLayout::PackMode packMode = CQXGridLayout::Tetris;
};

// Chooses a table size, packs the items (growing the table until they fit) and trims the result.
// The whole search visits a bounded number of cells, so that a grid that cannot be satisfied
// costs a layout pass a few milliseconds at most; past the bound the last attempt stands.
CQXGridLayout::Arrangement FindArrangement(const std::vector<CQXGridLayout::Item>& items, const SearchInput& input);

}  // namespace qxgrid
