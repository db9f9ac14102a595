#pragma once
// One item of a data model: a value and a table of child items (rows × columns, row-major), each
// cell holding an item or nothing. An item becomes a cell of another by being inserted or set; it
// then belongs to that item (which deletes it) and to its model, and cannot be put anywhere else
// until it is removed. The model's root item is the top of the tree.
//
// The table operations refuse bad positions and counts with a logged error and return false
// without changing the table. An item placed in a cell is owned from then on; an item a call
// refuses, or leaves over when the list is longer than the cells, stays its caller's.
//
// When the item belongs to a model, every insertion and removal of rows or columns and every
// replaced cell is announced by the model's signals.
//
// Threads: one thread per model (no locking).

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/value/QxAny.h"

class CQXAbstractDataModel;

class CQXDataModelItem {
 public:
  using Items = std::vector<CQXDataModelItem*>;

  // An empty value and a rows × columns table of empty cells.
  explicit CQXDataModelItem(uint32_t rows = 0, uint32_t columns = 0);
  // Deletes every child item with its descendants.
  ~CQXDataModelItem();
  CQXDataModelItem(const CQXDataModelItem&) = delete;
  CQXDataModelItem& operator=(const CQXDataModelItem&) = delete;

  // count rows before row (0 ≤ row ≤ row count), filled with the items in row-major order.
  bool InsertRows(size_t row, size_t count);
  bool InsertRows(size_t row, size_t count, const Items& items);
  // One row of the items; the table widens to hold them all.
  bool InsertRow(size_t row, const Items& items);
  bool AppendRow(const Items& items);
  // One row with the item in its first cell.
  bool InsertRowWithItem(size_t row, CQXDataModelItem* item);
  bool AppendRowWithItem(CQXDataModelItem* item);
  // One row per item, the item in its first cell (a table without columns gets one).
  bool InsertRowsOfItems(size_t row, const Items& items);
  // count columns before column; item n goes to row n / count, column column + n % count.
  bool InsertColumns(size_t column, size_t count);
  bool InsertColumns(size_t column, size_t count, const Items& items);
  bool InsertColumn(size_t column, const Items& items);
  bool AppendColumn(const Items& items);
  // Deletes the items of the rows (columns) with their descendants.
  bool RemoveRows(size_t row, size_t count);
  bool RemoveRow(size_t row);
  bool RemoveColumns(size_t column, size_t count);
  bool RemoveColumn(size_t column);
  // Appends empty rows (columns) or removes the last ones.
  bool SetRowCount(size_t rows);
  bool SetColumnCount(size_t columns);
  // Puts the item (or nothing) in the cell, growing the table to reach it, and deletes the item it
  // held. Refuses an item that is already a cell somewhere, and this item or one that contains it.
  bool SetItem(size_t row, size_t column, CQXDataModelItem* item);
  // The cell's item; null for an empty cell or a position outside the table.
  CQXDataModelItem* GetItem(size_t row, size_t column) const;

  // The item whose cell this is; null at the top of the model (below its root) and outside one.
  CQXDataModelItem* GetParent() const;
  // The item whose cell this is, the root included.
  CQXDataModelItem* GetHolder() const { return m_parent; }
  CQXAbstractDataModel* GetModel() const { return m_model; }
  uint32_t GetRowCount() const { return m_rowCount; }
  uint32_t GetColumnCount() const { return m_columnCount; }
  void SetData(const CQXAny& value) { m_value = value; }
  const CQXAny& GetData() const { return m_value; }

  // The cell position of a child (row-major), or -1 when it is not one of this item's cells.
  int64_t IndexOf(const CQXDataModelItem* child) const;
  // The row and column of a child's cell; false when it is not one.
  bool GetCellOf(const CQXDataModelItem* child, size_t& row, size_t& column) const;

 private:
  friend class CQXAbstractDataModel;
  friend class CQXAbstractDataModelPriv;

  // Why an item may not become a cell of this one, or null when it may.
  const char* RefusalFor(const CQXDataModelItem* item) const;
  void Attach(CQXDataModelItem* item);
  void SetModelOfTree(CQXAbstractDataModel* model);
  // Puts the item in the empty cell unless it is refused (logged; the cell stays empty).
  void PlaceItem(size_t row, size_t column, CQXDataModelItem* item);
  // Detaches and deletes the cell's item.
  void DeleteCell(size_t position);
  void ForgetPositions() { m_positions.clear(); }

  CQXAny m_value;
  CQXAbstractDataModel* m_model = nullptr;
  CQXDataModelItem* m_parent = nullptr;
  uint32_t m_rowCount = 0;
  uint32_t m_columnCount = 0;
  std::vector<CQXDataModelItem*> m_cells;
  mutable std::map<const CQXDataModelItem*, size_t> m_positions;
};
