/*
 * Places the list's items and answers questions about their cells. A layout pass walks the items
 * in index order, moves each one and returns the content's length. The grid first needs a cell
 * size, which depends on the list's size and orientation, so RecomputeCellSize has to run before
 * Layout whenever either has changed. Layout writes the chosen cells back into the items' records.
 * The page, hit and neighbour queries read those records, and the line count comes from the extent
 * the last pass left, so they all answer for the last pass and not for items added since.
 */
#include "view/legacy/QxDeprecatedListLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "view/legacy/QxDeprecatedListView.h"

QX_RTTI_REGISTER(qx::deprecated::CQXListLayout);
QX_RTTI_REGISTER(qx::deprecated::CQXListLayoutPack);
QX_RTTI_REGISTER(qx::deprecated::CQXListLayoutGrid);

namespace qx::deprecated {

// ---- Base ----

CQXListLayout::CQXListLayout(CQXListView* list) : m_list(list) {}

CQXListLayout::~CQXListLayout() = default;

// Each output is optional: a caller that wants only the position passes null for the sizes.
void CQXListLayout::GetItemRect(const LayoutRecord& /*record*/, float* width, float* height, float* x, float* y) {
  for (float* out : {width, height, x, y}) {
    if (out != nullptr) *out = 0.0f;
  }
}

// A layout without a list counts as vertical.
bool CQXListLayout::IsHorizontal() const {
  return m_list != nullptr && m_list->GetOrientation() == CQXListView::Horizontal;
}

// ---- Pack ----

CQXListLayoutPack::CQXListLayoutPack(CQXListView* list) : CQXListLayout(list) {}

CQXListLayoutPack::~CQXListLayoutPack() = default;

void CQXListLayoutPack::Layout(bool animated, float& start, float& length) {
  // The leading margin is where the first item starts. With a margin of 10 and items of 100 and
  // 50, the items land at 10 and 110 and p ends at 160.
  float p = GetLeadingMargin();
  CQXListView* list = GetList();
  const bool horizontal = IsHorizontal();
  const int32_t count = list != nullptr ? list->GetItemCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    CQXListItem* item = list->GetItem(i);
    if (horizontal) {
      item->MoveTo(animated, p, 0.0f);
      // Read after the move on purpose: an item's width and height come from its last move, so
      // asking earlier would give the size of the previous pass.
      p += item->GetWidth();
    } else {
      item->MoveTo(animated, 0.0f, p);
      p += item->GetHeight();
    }
  }
  start = 0.0f;
  // p already holds the leading margin, so an empty list is as long as its two margins together.
  length = GetTrailingMargin() + p;
}

// ---- Grid ----

CQXListLayoutGrid::CQXListLayoutGrid(CQXListView* list, uint32_t laneCount, uint32_t linesPerPage, float cellLength)
    : CQXListLayout(list), m_laneCount(laneCount), m_linesPerPage(linesPerPage), m_cellLength(cellLength) {
  // No lane would share the list's width out as an infinite cell and put every item at NaN.
  if (m_laneCount == 0) {
    QX_LOG("CQXListLayoutGrid", CQXLogSeverity::Warning,
           "A grid of 0 lanes cannot place items; it lays them out in one lane.");
    m_laneCount = 1;
  }
  // Divides by the lane count, so it has to follow the correction to one lane above.
  RecomputeCellSize();
  // Pages count lines but never snap.
  if (list != nullptr) list->SetPaging(false, false, static_cast<float>(linesPerPage) * cellLength);
}

CQXListLayoutGrid::~CQXListLayoutGrid() = default;

// A vertical list 300 wide with 3 lanes and a cell length of 80 gets cells of 100 by 80. The items
// are not moved here; they take the new size at the next Layout.
void CQXListLayoutGrid::RecomputeCellSize() {
  const CQXListView* list = GetList();
  const glm::vec3 size = list != nullptr ? list->GetSize() : glm::vec3(0.0f);
  const float lanes = static_cast<float>(m_laneCount);
  if (IsHorizontal()) {
    m_cellWidth = m_cellLength;
    m_cellHeight = size.y / lanes;
  } else {
    m_cellHeight = m_cellLength;
    m_cellWidth = size.x / lanes;
  }
}

void CQXListLayoutGrid::GetCellSize(float& width, float& height) const {
  width = m_cellWidth;
  height = m_cellHeight;
}

// The leading margin shifts cells along the axis only. In a vertical list with cells of 100 by 80
// and a margin of 10, column 1 and row 2 give x 100 and y 170. Lines may be negative, which the
// list uses when it moves items round the wrap.
void CQXListLayoutGrid::GetItemRect(const LayoutRecord& record, float* width, float* height, float* x, float* y) {
  const bool horizontal = IsHorizontal();
  const float leading = GetLeadingMargin();
  if (x != nullptr) *x = static_cast<float>(record.column) * m_cellWidth + (horizontal ? leading : 0.0f);
  if (y != nullptr) *y = static_cast<float>(record.row) * m_cellHeight + (horizontal ? 0.0f : leading);
  if (width != nullptr) *width = static_cast<float>(record.columnSpan) * m_cellWidth;
  if (height != nullptr) *height = static_cast<float>(record.rowSpan) * m_cellHeight;
}

void CQXListLayoutGrid::Layout(bool animated, float& start, float& length) {
  CQXListView* list = GetList();
  const bool horizontal = IsHorizontal();
  const int32_t lanes = static_cast<int32_t>(m_laneCount);
  // The next free line of each lane.
  std::vector<int32_t> heights(m_laneCount, 0);
  float extent = 0.0f;
  const int32_t count = list != nullptr ? list->GetItemCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    CQXListItem* item = list->GetItem(i);
    LayoutRecord record = item->GetLayoutRecord();
    // An item with a zero span takes no place: it keeps its record and position and adds nothing
    // to the length.
    if (record.columnSpan == 0 || record.rowSpan == 0) continue;
    // Across the lanes, and along the axis.
    const int32_t across = horizontal ? record.rowSpan : record.columnSpan;
    const int32_t along = horizontal ? record.columnSpan : record.rowSpan;
    if (m_autoPlacement) {
      const int32_t hi = heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
      // The lowest level at which the span fits from lane s is the highest of its lanes.
      int32_t bestLane = -1;
      int32_t bestLevel = 0;
      for (int32_t s = 0; s + across <= lanes && across > 0; ++s) {
        const int32_t level = *std::max_element(heights.begin() + s, heights.begin() + s + across);
        // Strictly lower, so the first of several equal lanes wins.
        if (bestLane < 0 || level < bestLevel) {
          bestLane = s;
          bestLevel = level;
        }
      }
      // Used when the span fits no lane, such as 4 in a grid of 3: the item goes one past the last
      // lane and one line beyond the highest level, and the lanes' heights stay as they are.
      int32_t line = hi + 1;
      int32_t lane = lanes;
      if (bestLane >= 0) {
        line = bestLevel;
        lane = bestLane;
        // All spanned lanes rise to the same level, so a gap left under a wide item is not filled
        // by later ones.
        std::fill(heights.begin() + bestLane, heights.begin() + bestLane + across, bestLevel + along);
      }
      record.column = horizontal ? line : lane;
      record.row = horizontal ? lane : line;
    }
    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    GetItemRect(record, &width, &height, &x, &y);
    // The record goes in before the move because the item takes its cell size from its record.
    item->SetLayoutRecord(record);
    item->MoveTo(animated, x, y);
    // The position includes the leading margin, so the extent does too.
    extent = std::max(extent, horizontal ? x + width : y + height);
  }
  m_extentStart = 0.0f;
  m_extentEnd = extent;
  start = 0.0f;
  length = GetTrailingMargin() + extent;
}

int32_t CQXListLayoutGrid::GetLineCount() {
  const float cell = IsHorizontal() ? m_cellWidth : m_cellHeight;
  // Written this way round so that NaN is turned away along with zero and negative sizes.
  if (!(cell > 0.0f)) return 0;
  return static_cast<int32_t>((m_extentEnd - m_extentStart) / cell);
}

int32_t CQXListLayoutGrid::GetItemPage(int32_t index) {
  const CQXListView* list = GetList();
  const CQXListItem* item = list != nullptr ? list->GetItem(index) : nullptr;
  if (item == nullptr || m_linesPerPage == 0) return -1;
  const LayoutRecord record = item->GetLayoutRecord();
  int32_t line = IsHorizontal() ? record.column : record.row;
  // An item moved back round the wrap has a negative line: with 6 lines, line -1 counts as 5,
  // which is page 1 at 3 lines per page.
  if (line < 0) line += GetLineCount();
  return static_cast<int32_t>(std::floor(static_cast<float>(line) / static_cast<float>(m_linesPerPage)));
}

int32_t CQXListLayoutGrid::FindItemAt(int32_t column, int32_t row) const {
  const CQXListView* list = GetList();
  const int32_t count = list != nullptr ? list->GetItemCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const LayoutRecord r = list->GetItem(i)->GetLayoutRecord();
    // The ranges are half open, so a record with a zero span covers no cell and is never found.
    if (column >= r.column && column < r.column + r.columnSpan && row >= r.row && row < r.row + r.rowSpan) return i;
  }
  return -1;
}

int32_t CQXListLayoutGrid::FindNeighbour(int32_t direction) {
  const CQXListView* list = GetList();
  const CQXListItem* selected = list != nullptr ? list->GetSelectedItem() : nullptr;
  if (selected == nullptr) return -1;
  const LayoutRecord r = selected->GetLayoutRecord();
  // The first item found in columns [c0, c1), row by row within each column, rows [r0, r1).
  const auto search = [this](int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    for (int32_t c = c0; c < c1; ++c) {
      for (int32_t row = r0; row < r1; ++row) {
        const int32_t found = FindItemAt(c, row);
        if (found >= 0) return found;
      }
    }
    return -1;
  };
  int32_t found = -1;
  // Each direction searches the strip one cell thick along that edge of the selected item. For an
  // item at column 1, row 2, two columns wide, Down looks at columns 1 and 2 of row 3. An empty
  // strip is not searched past.
  switch (direction) {
    case Up:
      found = search(r.column, r.column + r.columnSpan, r.row - 1, r.row);
      break;
    case Down:
      found = search(r.column, r.column + r.columnSpan, r.row + r.rowSpan, r.row + r.rowSpan + 1);
      break;
    case Right:
      found = search(r.column + r.columnSpan, r.column + r.columnSpan + 1, r.row, r.row + r.rowSpan);
      break;
    case Left:
      found = search(r.column - 1, r.column, r.row, r.row + r.rowSpan);
      break;
    default:
      return -1;
  }
  // Only a horizontal wrapping list goes on to look at the other end.
  if (found >= 0 || !list->IsWrapping() || !IsHorizontal()) return found;
  // Round the wrap: from the last column to the first, and back.
  if (direction == Right) return search(0, 1, r.row, r.row + r.rowSpan);
  if (direction == Left) {
    const int32_t lines = GetLineCount();
    // Looks in two columns, lines - 1 and then lines: with 6 lines, columns 5 and 6.
    return search(lines - 1, lines + 1, r.row, r.row + r.rowSpan);
  }
  return -1;
}

}  // namespace qx::deprecated
