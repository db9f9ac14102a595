/*
 * Keeps a tree of tables: the model's private part owns a root item, items hold cells in rows and
 * columns, and a cell's item can carry a table of its own. An index names a cell by row, column
 * and containing item, while an invalid index stands for the root. The public model forwards its
 * structural calls to the private part, which resolves the parent index to an item and lets that
 * item make the change. Resolving can fill an empty cell with a new item, so even a query may add
 * to the tree. Nothing here updates an index after an insertion or removal, so fetch indexes again
 * afterwards.
 */
#include "datamodel/QxAbstractDataModel.h"

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kAbstractDataModelTag = "CQXAbstractDataModel";

// The three messages tell the failing step apart: insertions log this one, removals the next, and
// access to item data the last.
void LogNoParentItem() { QX_LOG(kAbstractDataModelTag, CQXLogSeverity::Error, "No parent item found"); }

void LogNoItemFromParent() {
  QX_LOG(kAbstractDataModelTag, CQXLogSeverity::Error, "Could not retrieve item from parent");
}

void LogNoItemFromIndex() {
  QX_LOG(kAbstractDataModelTag, CQXLogSeverity::Error, "Could not retrieve item from index");
}

// A position past the end becomes the end, and the gap joins the insertion.
void ClampInsertion(uint32_t current, uint32_t& position, uint32_t& count) {
  // A count of 0 must leave first, or an empty insertion past the end would turn into one that
  // fills the gap. A position equal to the current size is a plain append.
  if (count == 0 || position <= current) return;
  // The gap is added before the position is overwritten, since it is computed from the old
  // position. With 3 rows, inserting 2 at 5 becomes inserting 4 at 3, so rows 5 and 6 exist as
  // asked.
  count += position - current;
  position = current;
}

}  // namespace

// ---- CQXDataModelIndex ----

bool CQXDataModelIndex::operator==(const CQXDataModelIndex& other) const {
  // The containing item is part of the identity: cell (0, 0) under one parent differs from cell
  // (0, 0) under another.
  return m_row == other.m_row && m_column == other.m_column && m_model == other.m_model &&
         m_containingItem == other.m_containingItem;
}

CQXDataModelIndex CQXDataModelIndex::GetChild(int32_t row, int32_t column) const {
  return m_model != nullptr ? m_model->GetIndex(row, column, *this) : CQXDataModelIndex();
}

CQXDataModelIndex CQXDataModelIndex::GetParent() const {
  return m_model != nullptr ? m_model->GetParent(*this) : CQXDataModelIndex();
}

// ---- CQXAbstractDataModelPriv ----

CQXAbstractDataModelPriv::CQXAbstractDataModelPriv(CQXAbstractDataModel* model, uint32_t rows, uint32_t columns)
    : m_root(new CQXDataModelItem(rows, columns)), m_model(model) {
  // Items carry their model because GetIndexOfItem refuses an item whose model is not the one
  // asked.
  m_root->SetModelOfTree(model);
}

CQXAbstractDataModelPriv::~CQXAbstractDataModelPriv() { delete m_root; }

CQXDataModelItem* CQXAbstractDataModelPriv::GetItemFromIndex(const CQXDataModelIndex& index) {
  // This is what makes a default index work as the parent of the top level in the calls below.
  if (!index.IsValid()) return m_root;
  CQXDataModelItem* holder = index.GetContainingItem();
  // A position outside the table (an index kept across a removal) is no cell: reading it must not
  // grow the table.
  if (holder == nullptr || static_cast<uint32_t>(index.GetRow()) >= holder->GetRowCount() ||
      static_cast<uint32_t>(index.GetColumn()) >= holder->GetColumnCount()) {
    return nullptr;
  }
  const auto row = static_cast<size_t>(index.GetRow());
  const auto column = static_cast<size_t>(index.GetColumn());
  if (CQXDataModelItem* item = holder->GetItem(row, column)) return item;
  // An empty cell inside the table gets its item on first access, so that data or a child table
  // can be put there. It is stored in the holder, and the next lookup returns the same item.
  auto* item = new CQXDataModelItem();
  holder->SetItem(row, column, item);
  return item;
}

CQXDataModelIndex CQXAbstractDataModelPriv::CreateIndex(int32_t row, int32_t column, CQXDataModelItem* containingItem) {
  return CQXDataModelIndex(row, column, m_model, containingItem);
}

CQXDataModelIndex CQXAbstractDataModelPriv::GetIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent) {
  if (!m_model->HasIndex(row, column, parent)) return CQXDataModelIndex();
  // The parent's item becomes the containing item of the new index. The cell itself is not touched
  // and may still be empty.
  return CreateIndex(row, column, GetItemFromIndex(parent));
}

bool CQXAbstractDataModelPriv::InsertColumn(uint32_t column, const CQXDataModelIndex& parent) {
  return InsertColumns(column, 1, parent);
}

bool CQXAbstractDataModelPriv::InsertColumns(uint32_t column, uint32_t count, const CQXDataModelIndex& parent) {
  CQXDataModelItem* item = GetItemFromIndex(parent);
  if (item == nullptr) {
    LogNoParentItem();
    return false;
  }
  ClampInsertion(item->GetColumnCount(), column, count);
  return item->InsertColumns(column, count);
}

bool CQXAbstractDataModelPriv::InsertRow(uint32_t row, const CQXDataModelIndex& parent) {
  return InsertRows(row, 1, parent);
}

bool CQXAbstractDataModelPriv::InsertRows(uint32_t row, uint32_t count, const CQXDataModelIndex& parent) {
  CQXDataModelItem* item = GetItemFromIndex(parent);
  if (item == nullptr) {
    LogNoParentItem();
    return false;
  }
  // With 2 rows, inserting 1 at row 4 becomes 3 rows at row 2, which makes 5 rows in all and
  // leaves the requested row 4 in place.
  ClampInsertion(item->GetRowCount(), row, count);
  return item->InsertRows(row, count);
}

bool CQXAbstractDataModelPriv::RemoveColumn(uint32_t column, const CQXDataModelIndex& parent) {
  CQXDataModelItem* item = GetItemFromIndex(parent);
  if (item == nullptr) {
    LogNoItemFromParent();
    return false;
  }
  // Unlike an insertion, the position is not clamped: it goes to the item as given, and the item's
  // answer is returned.
  return item->RemoveColumns(column, 1);
}

bool CQXAbstractDataModelPriv::RemoveRow(uint32_t row, const CQXDataModelIndex& parent) {
  CQXDataModelItem* item = GetItemFromIndex(parent);
  if (item == nullptr) {
    LogNoItemFromParent();
    return false;
  }
  return item->RemoveRows(row, 1);
}

// ---- CQXAbstractDataModel ----

CQXAbstractDataModel::CQXAbstractDataModel(uint32_t rows, uint32_t columns)
    : m_priv(new CQXAbstractDataModelPriv(this, rows, columns)) {}

// Takes ownership: the destructor deletes priv, so it must come from new and belong to no other
// model.
CQXAbstractDataModel::CQXAbstractDataModel(CQXAbstractDataModelPriv* priv) : m_priv(priv) {}

CQXAbstractDataModel::~CQXAbstractDataModel() { delete m_priv; }

CQXDataModelIndex CQXAbstractDataModel::CreateIndex(int32_t row, int32_t column, CQXDataModelItem* containingItem) {
  return m_priv->CreateIndex(row, column, containingItem);
}

CQXDataModelIndex CQXAbstractDataModel::GetIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent) {
  return m_priv->GetIndex(row, column, parent);
}

bool CQXAbstractDataModel::InsertColumn(uint32_t column, const CQXDataModelIndex& parent) {
  return m_priv->InsertColumn(column, parent);
}

bool CQXAbstractDataModel::InsertColumns(uint32_t column, uint32_t count, const CQXDataModelIndex& parent) {
  return m_priv->InsertColumns(column, count, parent);
}

bool CQXAbstractDataModel::InsertRow(uint32_t row, const CQXDataModelIndex& parent) {
  return m_priv->InsertRow(row, parent);
}

bool CQXAbstractDataModel::InsertRows(uint32_t row, uint32_t count, const CQXDataModelIndex& parent) {
  return m_priv->InsertRows(row, count, parent);
}

bool CQXAbstractDataModel::RemoveColumn(uint32_t column, const CQXDataModelIndex& parent) {
  return m_priv->RemoveColumn(column, parent);
}

bool CQXAbstractDataModel::RemoveRow(uint32_t row, const CQXDataModelIndex& parent) {
  return m_priv->RemoveRow(row, parent);
}

CQXDataModelItem* CQXAbstractDataModel::GetItemFromIndex(const CQXDataModelIndex& index) {
  return m_priv->GetItemFromIndex(index);
}

CQXDataModelItem* CQXAbstractDataModel::GetRootItem() const { return m_priv->GetRoot(); }

uint32_t CQXAbstractDataModel::GetRowCount(const CQXDataModelIndex& parent) {
  // An index whose position has left its table resolves to null and counts as 0 rows, without a
  // log entry. The lookup may create an item, which is why this query is not const.
  const CQXDataModelItem* item = GetItemFromIndex(parent);
  return item != nullptr ? item->GetRowCount() : 0;
}

uint32_t CQXAbstractDataModel::GetColumnCount(const CQXDataModelIndex& parent) {
  const CQXDataModelItem* item = GetItemFromIndex(parent);
  return item != nullptr ? item->GetColumnCount() : 0;
}

bool CQXAbstractDataModel::HasIndex(int32_t row, int32_t column, const CQXDataModelIndex& parent) {
  const CQXDataModelItem* item = GetItemFromIndex(parent);
  // Only the range is tested, so an empty cell has an index too. The signs are checked before the
  // casts, which would turn -1 into 4294967295.
  return item != nullptr && row >= 0 && column >= 0 && static_cast<uint32_t>(row) < item->GetRowCount() &&
         static_cast<uint32_t>(column) < item->GetColumnCount();
}

bool CQXAbstractDataModel::HasChildren(const CQXDataModelIndex& index) {
  const CQXDataModelItem* item = GetItemFromIndex(index);
  // Both counts must be positive: a table of 3 rows and 0 columns has no cells and so no children.
  return item != nullptr && item->GetRowCount() > 0 && item->GetColumnCount() > 0;
}

CQXDataModelIndex CQXAbstractDataModel::GetIndexOfItem(const CQXDataModelItem* item) {
  if (item == nullptr || item->GetModel() != this) return CQXDataModelIndex();
  CQXDataModelItem* holder = item->GetHolder();
  size_t row = 0;
  size_t column = 0;
  // An item that no cell holds, such as the root, gives the invalid index, which GetItemFromIndex
  // maps back to the root.
  if (holder == nullptr || !holder->GetCellOf(item, row, column)) return CQXDataModelIndex();
  return CreateIndex(static_cast<int32_t>(row), static_cast<int32_t>(column), holder);
}

CQXDataModelIndex CQXAbstractDataModel::GetParent(const CQXDataModelIndex& index) {
  if (!index.IsValid()) return CQXDataModelIndex();
  // The containing item of a cell is its parent, so the parent's index is that item's own
  // position. For a cell inside the item at (2, 0) of the root this gives (2, 0); for a top-level
  // cell it gives the invalid index.
  return GetIndexOfItem(index.GetContainingItem());
}

bool CQXAbstractDataModel::SetItemData(const CQXDataModelIndex& index, const CQXAny& value) {
  // An invalid index is no failure here: it sets the data of the root item.
  CQXDataModelItem* item = GetItemFromIndex(index);
  if (item == nullptr) {
    LogNoItemFromIndex();
    return false;
  }
  item->SetData(value);
  return true;
}

CQXAny CQXAbstractDataModel::GetItemData(const CQXDataModelIndex& index) {
  const CQXDataModelItem* item = GetItemFromIndex(index);
  if (item == nullptr) {
    LogNoItemFromIndex();
    // The empty value is returned for a position outside the table; the log entry is what marks it
    // as a failure.
    return CQXAny();
  }
  return item->GetData();
}
