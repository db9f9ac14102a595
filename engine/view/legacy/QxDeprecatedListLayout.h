#pragma once
// The layouts of the older list view (qx::deprecated::CQXListView): they give each item its cell
// (a layout record, a position in "ListRoot" space and a cell size), the content length, pages and
// the neighbours of the selected item. The pack layout puts the items one after another along the
// list's axis, each as long as its view template; the grid layout puts them into equal cells of a
// fixed number of lanes (at least one), by default packing each into the lowest free place (a
// masonry).
//
// A layout belongs to one list, which owns it.
//
// Threads: the main thread only, like the list.

#include <cstdint>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "view/legacy/QxDeprecatedListItem.h"

namespace qx::deprecated {

class CQXListView;

class CQXListLayout : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(qx::deprecated::CQXListLayout, QX_RTTI_NON_INSTANTIABLE)

 public:
  using LayoutRecord = CQXListItem::LayoutRecord;

  enum Neighbour : int32_t { Up = 1, Right = 2, Down = 3, Left = 4 };

  explicit CQXListLayout(CQXListView* list);
  ~CQXListLayout() override;
  CQXListLayout(const CQXListLayout&) = delete;
  CQXListLayout& operator=(const CQXListLayout&) = delete;

  // Places every item (gliding when animated) and reports the content's start and length.
  virtual void Layout(bool animated, float& start, float& length) = 0;
  // The page of the item at index; -1 for none.
  virtual int32_t GetItemPage(int32_t /*index*/) { return -1; }
  // The index of the selected item's neighbour in a direction (Neighbour); -1 for none.
  virtual int32_t FindNeighbour(int32_t /*direction*/) { return -1; }
  // The cell of a record: its size and position, each only when asked for. Zero here.
  virtual void GetItemRect(const LayoutRecord& record, float* width, float* height, float* x, float* y);
  // The number of lines (cells along the list's axis) the items use; 0 for a layout without cells.
  virtual int32_t GetLineCount() { return 0; }
  // The list's orientation changed.
  virtual void OnOrientationChanged() {}
  virtual void RefreshLayoutMetrics() {}

  CQXListView* GetList() const { return m_list; }
  void SetLeadingMargin(float margin) { m_leadingMargin = margin; }
  void SetTrailingMargin(float margin) { m_trailingMargin = margin; }
  float GetLeadingMargin() const { return m_leadingMargin; }
  float GetTrailingMargin() const { return m_trailingMargin; }

 protected:
  bool IsHorizontal() const;

 private:
  CQXListView* m_list;
  float m_leadingMargin = 0.0f;
  float m_trailingMargin = 0.0f;
};

// One item after another along the axis, each as long as the item says (its template's length when
// it has none of its own); no cells, pages or neighbours.
class CQXListLayoutPack : public CQXListLayout {
  QX_RTTI_SCRIPTABLE_CLASS(qx::deprecated::CQXListLayoutPack, QX_RTTI_NON_INSTANTIABLE, qx::deprecated::CQXListLayout)

 public:
  explicit CQXListLayoutPack(CQXListView* list);
  ~CQXListLayoutPack() override;

  void Layout(bool animated, float& start, float& length) override;
};

// Equal cells in a fixed number of lanes across the axis (rows of a horizontal list, columns of a
// vertical one), items spanning whole cells.
class CQXListLayoutGrid : public CQXListLayout {
  QX_RTTI_SCRIPTABLE_CLASS(qx::deprecated::CQXListLayoutGrid, QX_RTTI_NON_INSTANTIABLE, qx::deprecated::CQXListLayout)

 public:
  // cellLength: a cell's length along the axis; across it the list's size is shared by the lanes.
  // Sets the list's paging to pages of linesPerPage lines that count but do not snap.
  CQXListLayoutGrid(CQXListView* list, uint32_t laneCount, uint32_t linesPerPage, float cellLength);
  ~CQXListLayoutGrid() override;

  // With auto placement (the default) each item takes the lowest place where its span fits, the
  // first lane of equals; without it the records stay as the items have them.
  void Layout(bool animated, float& start, float& length) override;
  int32_t GetItemPage(int32_t index) override;
  int32_t FindNeighbour(int32_t direction) override;
  void GetItemRect(const LayoutRecord& record, float* width, float* height, float* x, float* y) override;
  int32_t GetLineCount() override;
  void OnOrientationChanged() override { RecomputeCellSize(); }
  void RefreshLayoutMetrics() override { RecomputeCellSize(); }

  void RecomputeCellSize();
  void SetAutoPlacement(bool autoPlacement) { m_autoPlacement = autoPlacement; }
  bool GetAutoPlacement() const { return m_autoPlacement; }
  uint32_t GetLaneCount() const { return m_laneCount; }
  uint32_t GetLinesPerPage() const { return m_linesPerPage; }
  void GetCellSize(float& width, float& height) const;
  // The first item (in index order) whose record covers the cell; -1 when none.
  int32_t FindItemAt(int32_t column, int32_t row) const;

 private:
  uint32_t m_laneCount;
  uint32_t m_linesPerPage;
  float m_cellWidth = 0.0f;
  float m_cellHeight = 0.0f;
  float m_cellLength;
  float m_extentStart = 0.0f;
  float m_extentEnd = 0.0f;
  bool m_autoPlacement = true;
};

}  // namespace qx::deprecated
