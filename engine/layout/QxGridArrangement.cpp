#include "layout/QxGridArrangement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kGridArrangementTag = "CQXGridLayout";
constexpr uint32_t kMaxAttempts = 10000;
// Spans come from data: a table this large is refused rather than allocated. Making and reading
// one of two million cells takes a few milliseconds, the most a layout pass may spend on it.
constexpr uint64_t kMaxTableCells = uint64_t{1} << 21;
// The cells of all the tables one search may build, visit and write: a table that grows by a line
// per attempt, or items of large spans tried at every place of a wide table, would otherwise cost
// the main thread billions of cell visits before the attempt limit. About 3 ms of one core, so that
// a grid that cannot be satisfied leaves most of a frame to the rest of the pass; the attempts that
// certainly fail are not made at all (GridAttemptsToSkip), so the searches that do succeed rarely
// come near it.
constexpr uint64_t kMaxSearchCells = uint64_t{1} << 21;

bool AlongColumns(CQXGridLayout::FillOrder order) {
  return order == CQXGridLayout::LeftTopToBottom || order == CQXGridLayout::RightTopToBottom ||
         order == CQXGridLayout::LeftBottomToTop || order == CQXGridLayout::RightBottomToTop;
}

bool ReversesRows(CQXGridLayout::FillOrder order) {
  return order == CQXGridLayout::BottomLeftToRight || order == CQXGridLayout::LeftBottomToTop ||
         order == CQXGridLayout::BottomRightToLeft || order == CQXGridLayout::RightBottomToTop;
}

bool ReversesColumns(CQXGridLayout::FillOrder order) {
  return order == CQXGridLayout::TopRightToLeft || order == CQXGridLayout::RightTopToBottom ||
         order == CQXGridLayout::BottomRightToLeft || order == CQXGridLayout::RightBottomToTop;
}

uint32_t CeilDiv(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(std::min<uint64_t>((a + b - 1) / b, UINT32_MAX));
}

// What every table that can hold the items needs along the lines that grow between attempts
// (rows, columns, or both), where nothing cuts an item: each item's span, and, since every line
// of the other axis crosses at most (its length / the narrowest span) items, room for the sum of
// the spans. An attempt below that fails whatever the pack mode; the search starts past them.
struct GridNeeds {
  uint32_t widest = 1;
  uint32_t tallest = 1;
  uint32_t narrowest = UINT32_MAX;
  uint32_t lowest = UINT32_MAX;
  uint64_t widths = 0;
  uint64_t heights = 0;

  explicit GridNeeds(const std::vector<CQXGridLayout::Item>& items) {
    for (const CQXGridLayout::Item& item : items) {
      const auto w = static_cast<uint32_t>(std::max(1, item.cellWidth));
      const auto h = static_cast<uint32_t>(std::max(1, item.cellHeight));
      widest = std::max(widest, w);
      tallest = std::max(tallest, h);
      narrowest = std::min(narrowest, w);
      lowest = std::min(lowest, h);
      widths += w;
      heights += h;
    }
  }
  bool RowsHold(uint64_t rows, uint64_t columns) const {
    return rows >= tallest && rows * (columns / narrowest) >= heights;
  }
  bool ColumnsHold(uint64_t rows, uint64_t columns) const {
    return columns >= widest && columns * (rows / lowest) >= widths;
  }
};

// The attempts (at most limit) that certainly fail before one that may succeed, for a table of
// rows x columns growing as the search grows it. Only a table whose growing lines are neither cut
// nor grown while packing is judged; any other starts where it is.
uint32_t GridAttemptsToSkip(const GridNeeds& needs, const qxgrid::SearchInput& input, bool grow, uint32_t rows,
                            uint32_t columns, uint32_t limit) {
  if (grow || limit == 0) return 0;
  const bool growsRows = input.columns != 0 || input.rows == 0;
  const bool growsColumns = input.columns == 0;
  // Rows are cut only when the rows alone are set, columns when the columns are: neither grows then.
  const auto holds = [&](uint32_t k) {
    const uint64_t r = static_cast<uint64_t>(rows) + (growsRows ? k : 0);
    const uint64_t c = static_cast<uint64_t>(columns) + (growsColumns ? k : 0);
    if (growsRows && growsColumns) return needs.RowsHold(r, c) && needs.ColumnsHold(r, c);
    return growsRows ? r >= needs.tallest : c >= needs.widest;
  };
  if (holds(0)) return 0;
  // Both tests only turn true as the table grows: the first attempt that passes them, by halves.
  uint32_t low = 0;
  uint32_t high = limit;
  if (!holds(high)) return limit;
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    if (holds(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

}  // namespace

using Item = CQXGridLayout::Item;
using Arrangement = CQXGridLayout::Arrangement;

Arrangement::Arrangement(uint32_t rows, uint32_t columns, bool grow, bool clipRows, bool clipColumns, FillOrder order)
    : m_grow(grow),
      m_clipLines(clipRows),
      m_clipCells(clipColumns),
      m_reverseRows(ReversesRows(order)),
      m_reverseColumns(ReversesColumns(order)),
      m_transposed(AlongColumns(order)),
      m_lineCount(rows),
      m_cellsPerLine(columns) {
  if (m_transposed) {
    std::swap(m_clipLines, m_clipCells);
    std::swap(m_lineCount, m_cellsPerLine);
  }
  m_cellsPerLine = std::max(m_cellsPerLine, 1u);
  m_usedCellsPerLine = m_cellsPerLine;
  m_cells.assign(static_cast<size_t>(m_lineCount) * m_cellsPerLine, kFree);
}

int32_t Arrangement::At(uint32_t line, uint32_t cell) const {
  if (line >= m_lineCount || cell >= m_cellsPerLine) return kFree;
  return m_cells[static_cast<size_t>(line) * m_cellsPerLine + cell];
}

int32_t Arrangement::AtRowColumn(uint32_t row, uint32_t column) const {
  return m_transposed ? At(column, row) : At(row, column);
}

uint32_t Arrangement::SpanCells(const Item& item) const {
  return static_cast<uint32_t>(std::max(1, m_transposed ? item.cellHeight : item.cellWidth));
}

uint32_t Arrangement::SpanLines(const Item& item) const {
  return static_cast<uint32_t>(std::max(1, m_transposed ? item.cellWidth : item.cellHeight));
}

bool Arrangement::IsFree(uint32_t line, uint32_t cell) const {
  ++m_work;
  if (cell >= m_cellsPerLine) return false;
  if (line >= m_lineCount) return m_grow && static_cast<uint64_t>(line) * m_cellsPerLine < kMaxTableCells;
  return m_cells[static_cast<size_t>(line) * m_cellsPerLine + cell] == kFree;
}

void Arrangement::LastCorner(const Item& item, uint32_t line, uint32_t cell, uint32_t& lastLine,
                             uint32_t& lastCell) const {
  lastLine = line + SpanLines(item) - 1;
  lastCell = cell + SpanCells(item) - 1;
  if (line == 0 && m_clipLines && m_lineCount > 0) lastLine = std::min(lastLine, m_lineCount - 1);
  if (cell == 0 && m_clipCells) lastCell = std::min(lastCell, m_cellsPerLine - 1);
}

bool Arrangement::CanPlace(const Item& item, uint32_t line, uint32_t cell) const {
  if (SpanCells(item) == 1 && SpanLines(item) == 1) return true;
  uint32_t lastLine = 0;
  uint32_t lastCell = 0;
  LastCorner(item, line, cell, lastLine, lastCell);
  // The far corner is the likeliest to be taken or outside.
  if (!IsFree(lastLine, lastCell)) return false;
  for (uint32_t l = line; l <= lastLine; ++l) {
    for (uint32_t c = cell; c <= lastCell; ++c) {
      if (!IsFree(l, c)) return false;
    }
  }
  return true;
}

void Arrangement::EnsureLines(uint32_t lines) {
  if (lines <= m_lineCount) return;
  m_cells.resize(static_cast<size_t>(lines) * m_cellsPerLine, kFree);
  m_lineCount = lines;
}

void Arrangement::Place(const Item& item, int32_t index, uint32_t line, uint32_t cell, bool grow) {
  uint32_t lastLine = 0;
  uint32_t lastCell = 0;
  LastCorner(item, line, cell, lastLine, lastCell);
  lastCell = std::min(lastCell, m_cellsPerLine - 1);
  if (grow) {
    EnsureLines(lastLine + 1);
  } else if (m_lineCount == 0) {
    return;
  } else {
    lastLine = std::min(lastLine, m_lineCount - 1);
  }
  for (uint32_t l = line; l <= lastLine; ++l) {
    for (uint32_t c = cell; c <= lastCell; ++c) m_cells[static_cast<size_t>(l) * m_cellsPerLine + c] = index;
  }
  m_work += static_cast<uint64_t>(lastLine - line + 1) * (lastCell - cell + 1);
}

bool Arrangement::Pack(const std::vector<Item>& items, PackMode mode, uint64_t budget) {
  m_budget = m_work + budget;
  switch (mode) {
    case Wrap:
      return PackWrap(items);
    case First:
      return PackFirst(items);
    case Tetris:
    default:
      return PackTetris(items);
  }
}

bool Arrangement::PackTetris(const std::vector<Item>& items) {
  const uint32_t n = m_cellsPerLine;
  // The next free line of every cell position: the skyline.
  std::vector<uint32_t> heights(n, 0);
  uint32_t cursor = 0;
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    const uint32_t s = SpanCells(item);
    bool found = false;
    uint32_t bestLine = 0;
    uint32_t bestCell = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (OverBudget()) return false;
      const uint32_t p = (cursor + k) % n;
      const uint32_t height = heights[p];
      if (found && !(height < bestLine || (height == bestLine && p < bestCell))) continue;
      uint32_t start = s > n ? 0 : std::min(p, n - s);
      if (!IsFree(height, start) || !CanPlace(item, height, start)) continue;
      while (start > 0 && IsFree(height, start - 1) && CanPlace(item, height, start - 1)) --start;
      found = true;
      bestLine = height;
      bestCell = start;
    }
    if (!found) return false;
    Place(item, static_cast<int32_t>(index), bestLine, bestCell, m_grow);
    const uint32_t top = bestLine + SpanLines(item);
    for (uint32_t c = bestCell; c < bestCell + s && c < n; ++c) heights[c] = top;
    cursor = (bestCell + s) % n;
  }
  return true;
}

bool Arrangement::PackFirst(const std::vector<Item>& items) {
  const uint64_t n = m_cellsPerLine;
  uint64_t scanStart = 0;
  for (size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    bool placed = false;
    for (uint64_t i = scanStart;; ++i) {
      if (OverBudget()) return false;
      const uint64_t line = i / n;
      const uint32_t cell = static_cast<uint32_t>(i % n);
      // Without grow the table ends; with it, the first line past the table is empty, so an
      // item that does not fit at its first cell fits nowhere further on.
      if (line >= m_lineCount && (!m_grow || line > m_lineCount || line * n >= kMaxTableCells)) break;
      const uint32_t l = static_cast<uint32_t>(line);
      if (!IsFree(l, cell) || !CanPlace(item, l, cell)) continue;
      Place(item, static_cast<int32_t>(index), l, cell, m_grow);
      if (i == scanStart) {
        while (static_cast<uint64_t>(scanStart / n) < m_lineCount &&
               At(static_cast<uint32_t>(scanStart / n), static_cast<uint32_t>(scanStart % n)) != kFree)
          ++scanStart;
      }
      placed = true;
      break;
    }
    if (!placed) return false;
  }
  return true;
}

bool Arrangement::PackWrap(const std::vector<Item>& items) {
  uint32_t line = 0;
  uint32_t cell = 0;
  uint32_t lineHeight = 1;
  const auto fits = [this](const Item& item, uint32_t l, uint32_t c) { return IsFree(l, c) && CanPlace(item, l, c); };
  for (size_t index = 0; index < items.size(); ++index) {
    if (OverBudget()) return false;
    const Item& item = items[index];
    if (!fits(item, line, cell)) {
      line += lineHeight;
      cell = 0;
      lineHeight = 1;
      if (!fits(item, line, cell)) return false;
    }
    Place(item, static_cast<int32_t>(index), line, cell, m_grow);
    const uint32_t s = SpanCells(item);
    lineHeight = std::max(lineHeight, SpanLines(item));
    if (cell + s < m_cellsPerLine) {
      cell += s;
    } else {
      line += lineHeight;
      cell = 0;
      lineHeight = 1;
    }
  }
  return true;
}

void Arrangement::Trim(uint32_t minimumRows, uint32_t minimumColumns) {
  const uint32_t minimumLines = m_transposed ? minimumColumns : minimumRows;
  const uint32_t minimumCells = m_transposed ? minimumRows : minimumColumns;
  uint32_t lastLine = 0;
  uint32_t lastCell = 0;
  for (uint32_t l = 0; l < m_lineCount; ++l) {
    for (uint32_t c = 0; c < m_cellsPerLine; ++c) {
      if (At(l, c) == kFree) continue;
      lastLine = std::max(lastLine, l);
      lastCell = std::max(lastCell, c);
    }
  }
  if (m_lineCount > minimumLines) m_lineCount = std::max(lastLine, minimumLines) + 1;
  m_usedCellsPerLine = m_cellsPerLine > minimumCells ? std::max(lastCell, minimumCells) + 1 : m_cellsPerLine;
}

namespace qxgrid {

CQXGridLayout::Arrangement FindArrangement(const std::vector<Item>& items, const SearchInput& input) {
  CQXGridLayout::FillOrder order = input.fillOrder;
  const bool onlyRows = input.rows != 0 && input.columns == 0;
  // Only rows set: the table grows by columns, so it is filled along them.
  if (order == CQXGridLayout::Automatic && onlyRows) order = CQXGridLayout::LeftTopToBottom;
  if (items.empty()) {
    Arrangement empty(1, 1, false, false, false, order);
    empty.Trim(1, 1);
    return empty;
  }

  uint64_t cells = 0;
  bool unitItems = true;
  for (const Item& item : items) {
    cells += static_cast<uint64_t>(std::max(1, item.cellWidth)) * static_cast<uint64_t>(std::max(1, item.cellHeight));
    unitItems = unitItems && item.cellWidth <= 1 && item.cellHeight <= 1;
  }
  uint32_t rows = 0;
  uint32_t columns = 0;
  if (input.columns != 0) {
    columns = input.columns;
    rows = CeilDiv(cells, columns);
  } else if (input.rows != 0) {
    rows = input.rows;
    columns = CeilDiv(cells, rows);
  } else {
    const double root = std::sqrt(static_cast<double>(input.aspect) * static_cast<double>(cells));
    double c = std::round(root);
    double r = std::round(static_cast<double>(cells) / root);
    if (r * c < static_cast<double>(cells)) {
      c = std::ceil(root);
      r = std::ceil(static_cast<double>(cells) / root);
    }
    columns = static_cast<uint32_t>(std::clamp(c, 1.0, static_cast<double>(UINT32_MAX)));
    rows = static_cast<uint32_t>(std::clamp(r, 1.0, static_cast<double>(UINT32_MAX)));
  }

  // The table grows across its lines only where the configured count leaves room: along rows
  // when the columns are set, along columns when only the rows are; a grown line in the set
  // direction would lie outside the displayed table.
  const bool alongColumns = AlongColumns(order);
  const bool grow = (input.columns != 0 && !alongColumns) || (onlyRows && alongColumns);
  const bool clipRows = onlyRows;
  const bool clipColumns = input.columns != 0;

  if (unitItems) {
    const bool unitGrow = onlyRows;
    if (static_cast<uint64_t>(rows) * columns > kMaxTableCells) {
      QX_LOG(kGridArrangementTag, CQXLogSeverity::Error, "A grid of %u x %u cells is too large to arrange.", rows,
             columns);
      return Arrangement(1, 1, false, false, false, order);
    }
    Arrangement arrangement(rows, columns, unitGrow, clipRows, clipColumns, order);
    const uint32_t perLine = arrangement.GetCellsPerLine();
    for (size_t k = 0; k < items.size(); ++k) {
      arrangement.Place(items[k], static_cast<int32_t>(k), static_cast<uint32_t>(k / perLine),
                        static_cast<uint32_t>(k % perLine), true);
    }
    arrangement.Trim(0, 0);
    return arrangement;
  }

  // The attempts skipped here are not packed; the last one of the limit is, and fails as they would.
  const uint32_t skipped = GridAttemptsToSkip(GridNeeds(items), input, grow, rows, columns, kMaxAttempts - 1);
  if (input.columns != 0 || input.rows == 0) rows += skipped;
  if (input.columns == 0) columns += skipped;

  uint64_t searchedCells = 0;
  for (uint32_t attempt = 1 + skipped;; ++attempt) {
    const uint64_t tableCells = static_cast<uint64_t>(rows) * columns;
    if (tableCells > kMaxTableCells) {
      QX_LOG(kGridArrangementTag, CQXLogSeverity::Error, "A grid of %u x %u cells is too large to arrange.", rows,
             columns);
      return Arrangement(1, 1, false, false, false, order);
    }
    searchedCells += tableCells;
    Arrangement arrangement(rows, columns, grow, clipRows, clipColumns, order);
    const uint64_t budget = searchedCells < kMaxSearchCells ? kMaxSearchCells - searchedCells : 0;
    const bool packed = arrangement.Pack(items, input.packMode, budget);
    searchedCells += arrangement.GetWork();
    // A table that grows while packing offers every line an attempt with more lines would: the
    // items that found no place will not find one in a larger table either.
    if (packed || grow || attempt == kMaxAttempts || searchedCells >= kMaxSearchCells) {
      // Past either limit the last attempt stands, with whatever it placed.
      if (!packed) {
        QX_LOG(
            kGridArrangementTag, CQXLogSeverity::Fatal,
            "Exceeded %u iterations when attempting to find arrangement. The specified grid configuration may " "not be attainable.",
            attempt);
      }
      arrangement.Trim(input.rows, input.columns);
      return arrangement;
    }
    if (input.columns != 0) {
      ++rows;
    } else if (input.rows != 0) {
      ++columns;
    } else {
      ++rows;
      ++columns;
    }
  }
}

}  // namespace qxgrid
