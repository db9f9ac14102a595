#pragma once
// A data model: a tree of tables whose cells hold items with a value each (CQXDataModelItem), for
// lists and grids. Clients address a cell through a CQXDataModelIndex (row, column, model and the
// item whose table holds the cell) and follow the model's signals for inserted and removed rows
// and columns and for replaced cells. The invalid index stands for the hidden root item, whose
// table is the model's top level.
//
// An index holds a plain pointer to its containing item: it is valid until that item is removed.
//
// Threads: one thread per model (no locking); the signals may reach other threads through queued
// connections.

#include <cstddef>
#include <cstdint>

#include "datamodel/QxDataModelItem.h"
#include "foundation/value/QxAny.h"
#include "signal/signal/QxSignal.h"

class CQXAbstractDataModel;
class CQXAbstractDataModelPriv;

class CQXDataModelIndex {
 public:
  CQXDataModelIndex() = default;
  CQXDataModelIndex(int32_t row, int32_t column, CQXAbstractDataModel* model, CQXDataModelItem* containingItem)
      : m_row(row), m_column(column), m_model(model), m_containingItem(containingItem) {}
  virtual ~CQXDataModelIndex() = default;
  CQXDataModelIndex(const CQXDataModelIndex&) = default;
  CQXDataModelIndex& operator=(const CQXDataModelIndex&) = default;

  virtual bool operator==(const CQXDataModelIndex& other) const;
  bool operator!=(const CQXDataModelIndex& other) const { return !(*this == other); }

  bool IsValid() const { return m_row != -1 && m_column != -1 && m_model != nullptr; }
  int32_t GetRow() const { return m_row; }
  int32_t GetColumn() const { return m_column; }
  CQXAbstractDataModel* GetModel() const { return m_model; }
  CQXDataModelItem* GetContainingItem() const { return m_containingItem; }
  // The model's index of the cell (row, column) of this index's item; invalid without a model.
  CQXDataModelIndex GetChild(int32_t row, int32_t column) const;
  // The index of the cell that holds this index's containing item; invalid at the top level.
  CQXDataModelIndex GetParent() const;

 private:
  int32_t m_row = -1;
  int32_t m_column = -1;
  CQXAbstractDataModel* m_model = nullptr;
  CQXDataModelItem* m_containingItem = nullptr;
};

class CQXAbstractDataModel {
 public:
  // A root item of rows × columns empty cells.
  CQXAbstractDataModel(uint32_t rows, uint32_t columns);
  virtual ~CQXAbstractDataModel();
  CQXAbstractDataModel(const CQXAbstractDataModel&) = delete;
  CQXAbstractDataModel& operator=(const CQXAbstractDataModel&) = delete;

  // A cell's item was replaced (or made by reading an empty cell through an index).
  CQXSignal<const CQXDataModelIndex&> DataChanged;
  // (index of the first new or removed cell, first, end): rows (columns) [first, end) of the table
  // that holds the index's cell.
  CQXSignal<const CQXDataModelIndex&, uint32_t, uint32_t> ColumnsInserted;
  CQXSignal<const CQXDataModelIndex&, uint32_t, uint32_t> RowsInserted;
  CQXSignal<const CQXDataModelIndex&, uint32_t, uint32_t> ColumnsRemoved;
  CQXSignal<const CQXDataModelIndex&, uint32_t, uint32_t> RowsRemoved;

  // The index of the cell under the parent's item, or the invalid index outside its table.
  virtual CQXDataModelIndex GetIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent);
  // Insert before the position in the parent's item's table; a position past the end is moved to
  // the end and the gap filled with empty rows (columns).
  virtual bool InsertColumn(uint32_t column, const CQXDataModelIndex& parent);
  virtual bool InsertColumns(uint32_t column, uint32_t count, const CQXDataModelIndex& parent);
  virtual bool InsertRow(uint32_t row, const CQXDataModelIndex& parent);
  virtual bool InsertRows(uint32_t row, uint32_t count, const CQXDataModelIndex& parent);
  virtual bool RemoveColumn(uint32_t column, const CQXDataModelIndex& parent);
  virtual bool RemoveRow(uint32_t row, const CQXDataModelIndex& parent);

  // Of the parent's item; 0 when it has none.
  uint32_t GetRowCount(const CQXDataModelIndex& parent);
  uint32_t GetColumnCount(const CQXDataModelIndex& parent);
  bool HasIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent);
  // The index's item has at least one row and one column.
  bool HasChildren(const CQXDataModelIndex& index);
  CQXDataModelIndex GetParent(const CQXDataModelIndex& index);
  // The index of the cell that holds the item; invalid for the root and an item outside the model.
  CQXDataModelIndex GetIndexOfItem(const CQXDataModelItem* item);
  bool SetItemData(const CQXDataModelIndex& index, const CQXAny& value);
  // The value of the index's item, or an empty value.
  CQXAny GetItemData(const CQXDataModelIndex& index);
  // The invalid index's item is the root; an empty cell gets an empty item on first access.
  CQXDataModelItem* GetItemFromIndex(const CQXDataModelIndex& index);
  CQXDataModelItem* GetRootItem() const;

 protected:
  // For a subclass with its own private part (its own index type).
  explicit CQXAbstractDataModel(CQXAbstractDataModelPriv* priv);

 private:
  friend class CQXDataModelItem;
  CQXDataModelIndex CreateIndex(int32_t row, int32_t column, CQXDataModelItem* containingItem);

  CQXAbstractDataModelPriv* m_priv;
};

// The model's working part; a subclass may make its own indexes by overriding CreateIndex.
class CQXAbstractDataModelPriv {
 public:
  CQXAbstractDataModelPriv(CQXAbstractDataModel* model, uint32_t rows, uint32_t columns);
  virtual ~CQXAbstractDataModelPriv();
  CQXAbstractDataModelPriv(const CQXAbstractDataModelPriv&) = delete;
  CQXAbstractDataModelPriv& operator=(const CQXAbstractDataModelPriv&) = delete;

  virtual CQXDataModelIndex GetIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent);
  virtual bool InsertColumn(uint32_t column, const CQXDataModelIndex& parent);
  virtual bool InsertColumns(uint32_t column, uint32_t count, const CQXDataModelIndex& parent);
  virtual bool InsertRow(uint32_t row, const CQXDataModelIndex& parent);
  virtual bool InsertRows(uint32_t row, uint32_t count, const CQXDataModelIndex& parent);
  virtual bool RemoveColumn(uint32_t column, const CQXDataModelIndex& parent);
  virtual bool RemoveRow(uint32_t row, const CQXDataModelIndex& parent);
  virtual CQXDataModelIndex CreateIndex(int32_t row, int32_t column, CQXDataModelItem* containingItem);

  CQXDataModelItem* GetItemFromIndex(const CQXDataModelIndex& index);
  CQXDataModelItem* GetRoot() const { return m_root; }
  CQXAbstractDataModel* GetModel() const { return m_model; }

 private:
  CQXDataModelItem* m_root;
  CQXAbstractDataModel* m_model;
};
