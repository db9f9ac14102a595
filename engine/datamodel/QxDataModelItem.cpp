/*
 * Keeps the tree under a data model: each item holds its children in one flat row-major vector,
 * which the insert, remove and set calls reshape while the counts, parent links and model links
 * stay in step. A change checks its arguments, moves the cells, attaches or deletes items, drops
 * the cached positions and then emits the model's signal, so a listener meets a finished table.
 * Items outside a model go through the same steps without signals. RefusalFor guards the shape of
 * the tree, and the single-row and single-column calls are built on the general ones.
 */
#include "datamodel/QxDataModelItem.h"

#include <algorithm>

#include "datamodel/QxAbstractDataModel.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kDataModelItemTag = "CQXDataModelItem";

// Compared by address, not by text: RefusalFor returns one of these two pointers and its callers
// test against the same constants.
constexpr const char* kAttachedRefusal = "existing parent";
constexpr const char* kAncestorRefusal = "ancestor";

}  // namespace

// Uses the normal insert calls while m_model is still null, so nothing is emitted. The rows come
// first and add no cells, as there are no columns yet: with 2 rows and 3 columns the column insert
// then makes all 6 cells.
CQXDataModelItem::CQXDataModelItem(uint32_t rows, uint32_t columns) {
  if (rows > 0) InsertRows(0, rows);
  if (columns > 0) InsertColumns(0, columns);
}

// Each child's own destructor repeats this for its cells, so the whole subtree goes, without
// signals. DeleteCell leaves the size of m_cells alone, so the loop bound holds.
CQXDataModelItem::~CQXDataModelItem() {
  m_value.Reset();
  for (size_t position = 0; position < m_cells.size(); ++position) DeleteCell(position);
}

// A null item is accepted, as it stands for an empty cell. The ancestor walk matters for a
// detached item that is the top of the tree this one sits in: it has no parent and no model, yet
// placing it here would close a cycle.
const char* CQXDataModelItem::RefusalFor(const CQXDataModelItem* item) const {
  if (item == nullptr) return nullptr;
  // A model's root has no parent but belongs to its model all the same.
  if (item->m_parent != nullptr || item->m_model != nullptr) return kAttachedRefusal;
  // Starting at this item also refuses putting an item into itself.
  for (const CQXDataModelItem* holder = this; holder != nullptr; holder = holder->m_parent) {
    if (holder == item) return kAncestorRefusal;
  }
  return nullptr;
}

// Sets the links only; the caller stores the pointer in m_cells. The item may bring a subtree with
// it, hence the model is set for all of it.
void CQXDataModelItem::Attach(CQXDataModelItem* item) {
  item->m_parent = this;
  item->SetModelOfTree(m_model);
}

void CQXDataModelItem::SetModelOfTree(CQXAbstractDataModel* model) {
  m_model = model;
  for (CQXDataModelItem* cell : m_cells) {
    if (cell != nullptr) cell->SetModelOfTree(model);
  }
}

// Expects the cell to exist, to be empty and m_columnCount to be the new width. The caller forgets
// the positions and emits once for the whole batch. A pointer listed twice is placed the first
// time and refused the second, since it has a parent by then.
void CQXDataModelItem::PlaceItem(size_t row, size_t column, CQXDataModelItem* item) {
  const char* refusal = RefusalFor(item);
  if (refusal == kAttachedRefusal) {
    QX_LOG(
        kDataModelItemTag, CQXLogSeverity::Error,
        "Not inserting item with existing parent. A null item will be inserted in its place at row: [%zu], column: " "[%zu].",
        row, column);
    return;
  }
  if (refusal == kAncestorRefusal) {
    QX_LOG(
        kDataModelItemTag, CQXLogSeverity::Error,
        "Not inserting an item into itself or its descendant. A null item will be inserted in its place at row: " "[%zu], column: [%zu].",
        row, column);
    return;
  }
  if (item == nullptr) return;
  Attach(item);
  m_cells[row * m_columnCount + column] = item;
}

// Empties the cell and cuts the links before the delete, so the table holds no pointer to a
// deleted item. The vector keeps its length: callers erase the cells themselves and must then
// forget the cached positions.
void CQXDataModelItem::DeleteCell(size_t position) {
  CQXDataModelItem* item = m_cells[position];
  if (item == nullptr) return;
  m_cells[position] = nullptr;
  item->m_parent = nullptr;
  item->m_model = nullptr;
  delete item;
}

bool CQXDataModelItem::InsertRows(size_t row, size_t count) { return InsertRows(row, count, Items()); }

// A refused item leaves its cell empty, but the rows stay and the call still returns true.
bool CQXDataModelItem::InsertRows(size_t row, size_t count, const Items& items) {
  if (row > m_rowCount) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Specified row number [%zu] is invalid. It must be >= 0 and <= the current row count [%zu]", row,
           static_cast<size_t>(m_rowCount));
    return false;
  }
  if (count == 0) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error, "Specified number of rows [%zu] is invalid. It must be >= 1.",
           count);
    return false;
  }
  // With 3 columns, 2 rows before row 1 put 6 empty cells at position 3. Without columns no cell
  // is added and just the row count grows.
  m_cells.insert(m_cells.begin() + static_cast<std::ptrdiff_t>(row * m_columnCount), count * m_columnCount, nullptr);
  m_rowCount += static_cast<uint32_t>(count);
  // Surplus items are left out. Without columns this is 0, so the loop below does not divide by
  // m_columnCount. With 3 columns and row 1, item 4 goes to row 2, column 1.
  const size_t placed = std::min(items.size(), count * m_columnCount);
  for (size_t k = 0; k < placed; ++k) PlaceItem(row + k / m_columnCount, k % m_columnCount, items[k]);
  // Before the signal, as a listener may ask for positions and must not get those from before the
  // shift.
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->RowsInserted.Emit(m_model->CreateIndex(static_cast<int32_t>(row), 0, this), static_cast<uint32_t>(row),
                               static_cast<uint32_t>(row + count));
  }
  return true;
}

// When the items outnumber the columns, the table is widened first and the listeners get
// ColumnsInserted before RowsInserted. A row of 3 items in a 2-column table thus adds an empty
// third column to the old rows. Fewer items leave the row's last cells empty.
bool CQXDataModelItem::InsertRow(size_t row, const Items& items) {
  // Checked before the table widens, so that a refused call changes nothing.
  if (row > m_rowCount) return InsertRows(row, 1, items);
  if (m_columnCount < items.size() && !SetColumnCount(items.size())) return false;
  return InsertRows(row, 1, items);
}

bool CQXDataModelItem::AppendRow(const Items& items) { return InsertRow(m_rowCount, items); }

// Bad positions go to InsertRows and refused items to SetItem, which log the reason and return
// false. Otherwise the listeners get RowsInserted and then DataChanged, with ColumnsInserted
// between them if the table had no column for the item.
bool CQXDataModelItem::InsertRowWithItem(size_t row, CQXDataModelItem* item) {
  if (row > m_rowCount) return InsertRows(row, 1);
  // Refused before the row is made: a refused call leaves the table as it was.
  if (RefusalFor(item) != nullptr) return SetItem(row, 0, item);
  return InsertRows(row, 1) && SetItem(row, 0, item);
}

bool CQXDataModelItem::AppendRowWithItem(CQXDataModelItem* item) { return InsertRowWithItem(m_rowCount, item); }

// Unlike InsertRows with a list, which fills cells in row-major order, this puts item n in the
// first cell of row + n, with one RowsInserted for all of them. A null or refused item still gets
// its row, with an empty first cell.
bool CQXDataModelItem::InsertRowsOfItems(size_t row, const Items& items) {
  if (row > m_rowCount) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Specified row number [%zu] is invalid. It must be >= 0 and <= the current row count [%zu]", row,
           static_cast<size_t>(m_rowCount));
    return false;
  }
  if (items.empty()) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error, "Specified number of rows [%zu] is invalid. It must be >= 1.",
           items.size());
    return false;
  }
  const size_t count = items.size();
  if (m_columnCount == 0) {
    // The items go to the first column, which a table without columns gets (its rows stay empty).
    m_columnCount = 1;
    // The existing rows had no cells; each needs one now, or row * m_columnCount would point past
    // the end of the vector.
    m_cells.resize(m_rowCount);
  }
  m_cells.insert(m_cells.begin() + static_cast<std::ptrdiff_t>(row * m_columnCount), count * m_columnCount, nullptr);
  m_rowCount += static_cast<uint32_t>(count);
  for (size_t n = 0; n < count; ++n) PlaceItem(row + n, 0, items[n]);
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->RowsInserted.Emit(m_model->CreateIndex(static_cast<int32_t>(row), 0, this), static_cast<uint32_t>(row),
                               static_cast<uint32_t>(row + count));
  }
  return true;
}

bool CQXDataModelItem::InsertColumns(size_t column, size_t count) { return InsertColumns(column, count, Items()); }

bool CQXDataModelItem::InsertColumns(size_t column, size_t count, const Items& items) {
  if (column > m_columnCount) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Specified column number [%zu] is invalid. It must be >= 0 and <= the current column count [%zu]", column,
           static_cast<size_t>(m_columnCount));
    return false;
  }
  if (count == 0) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error, "Specified number of columns [%zu] is invalid. It must be >= 1.",
           count);
    return false;
  }
  // Rows are widened from the top, so the rows above have the new width already and the offset is
  // counted with it. In a 2 × 3 table, 2 columns before column 1 give width 5 and go in at
  // positions 1 and 6.
  const size_t width = m_columnCount + count;
  for (size_t r = 0; r < m_rowCount; ++r) {
    m_cells.insert(m_cells.begin() + static_cast<std::ptrdiff_t>(r * width + column), count, nullptr);
  }
  m_columnCount = static_cast<uint32_t>(width);
  // Caps the list at the new cells; without rows none is placed. With count 2, item 3 goes to row
  // 1, second new column.
  const size_t placed = std::min(items.size(), count * m_rowCount);
  for (size_t n = 0; n < placed; ++n) PlaceItem(n / count, column + n % count, items[n]);
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->ColumnsInserted.Emit(m_model->CreateIndex(0, static_cast<int32_t>(column), this),
                                  static_cast<uint32_t>(column), static_cast<uint32_t>(column + count));
  }
  return true;
}

// The counterpart of InsertRow: a longer list first appends rows, so RowsInserted comes before
// ColumnsInserted. A bad column is handed on before that growth, leaving the table unchanged.
bool CQXDataModelItem::InsertColumn(size_t column, const Items& items) {
  if (column > m_columnCount) return InsertColumns(column, 1, items);
  if (m_rowCount < items.size() && !SetRowCount(items.size())) return false;
  return InsertColumns(column, 1, items);
}

bool CQXDataModelItem::AppendColumn(const Items& items) { return InsertColumn(m_columnCount, items); }

// The items are deleted while their positions still hold, then the cells are closed up. The signal
// follows the removal: its index names where the first row was, which can now lie past the end, so
// it comes from CreateIndex.
bool CQXDataModelItem::RemoveRows(size_t row, size_t count) {
  if (count == 0) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error, "Specified row count [%zu] is invalid. It should be >= 1.", count);
    return false;
  }
  if (row + count > m_rowCount) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Specified row number [%zu] plus row count [%zu] exceeds current row count [%zu].", row, count,
           static_cast<size_t>(m_rowCount));
    return false;
  }
  const size_t first = row * m_columnCount;
  const size_t end = (row + count) * m_columnCount;
  for (size_t position = first; position < end; ++position) DeleteCell(position);
  m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(first),
                m_cells.begin() + static_cast<std::ptrdiff_t>(end));
  m_rowCount -= static_cast<uint32_t>(count);
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->RowsRemoved.Emit(m_model->CreateIndex(static_cast<int32_t>(row), 0, this), static_cast<uint32_t>(row),
                              static_cast<uint32_t>(row + count));
  }
  return true;
}

bool CQXDataModelItem::RemoveRow(size_t row) { return RemoveRows(row, 1); }

bool CQXDataModelItem::RemoveColumns(size_t column, size_t count) {
  if (count == 0) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error, "Specified column count [%zu] is invalid. It should be >= 1.",
           count);
    return false;
  }
  if (column + count > m_columnCount) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Specified column number [%zu] plus column count [%zu] exceeds current column count [%zu].", column, count,
           static_cast<size_t>(m_columnCount));
    return false;
  }
  // From the last row up, so that erasing does not shift the rows still to be done. In a 2 × 3
  // table, removing column 1 erases position 4 and then 1. m_columnCount must keep the old width
  // until the loop ends.
  for (size_t r = m_rowCount; r-- > 0;) {
    const size_t first = r * m_columnCount + column;
    for (size_t position = first; position < first + count; ++position) DeleteCell(position);
    m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(first),
                  m_cells.begin() + static_cast<std::ptrdiff_t>(first + count));
  }
  m_columnCount -= static_cast<uint32_t>(count);
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->ColumnsRemoved.Emit(m_model->CreateIndex(0, static_cast<int32_t>(column), this),
                                 static_cast<uint32_t>(column), static_cast<uint32_t>(column + count));
  }
  return true;
}

bool CQXDataModelItem::RemoveColumn(size_t column) { return RemoveColumns(column, 1); }

// An equal count does nothing and emits nothing; a smaller one deletes the items in the last rows
// with their descendants.
bool CQXDataModelItem::SetRowCount(size_t rows) {
  if (rows == m_rowCount) return true;
  if (rows > m_rowCount) return InsertRows(m_rowCount, rows - m_rowCount);
  return RemoveRows(rows, m_rowCount - rows);
}

bool CQXDataModelItem::SetColumnCount(size_t columns) {
  if (columns == m_columnCount) return true;
  if (columns > m_columnCount) return InsertColumns(m_columnCount, columns - m_columnCount);
  return RemoveColumns(columns, m_columnCount - columns);
}

bool CQXDataModelItem::SetItem(size_t row, size_t column, CQXDataModelItem* item) {
  // Refused before the table grows: a refused call leaves the table as it was.
  const char* refusal = RefusalFor(item);
  if (refusal == kAttachedRefusal) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Not setting item with existing parent at row: [%zu], column: [%zu].", row, column);
    return false;
  }
  if (refusal == kAncestorRefusal) {
    QX_LOG(kDataModelItemTag, CQXLogSeverity::Error,
           "Not setting an item into itself or its descendant at row: [%zu], column: [%zu].", row, column);
    return false;
  }
  // Rows grow before columns, each with its own signal. Setting (2, 1) in a 1 × 1 table makes it 3
  // × 1, then 3 × 2.
  if (row >= m_rowCount && !SetRowCount(row + 1)) return false;
  if (column >= m_columnCount && !SetColumnCount(column + 1)) return false;
  // Taken after the growth, since the width may have changed: (2, 1) in a 3 × 2 table is position
  // 5.
  const size_t position = row * m_columnCount + column;
  CQXDataModelItem* previous = m_cells[position];
  if (item != nullptr) Attach(item);
  m_cells[position] = item;
  // The new item is in the cell before the old one is deleted. The two cannot be the same item, as
  // one already in a cell was refused above.
  if (previous != nullptr) {
    previous->m_parent = nullptr;
    previous->m_model = nullptr;
    delete previous;
  }
  ForgetPositions();
  if (m_model != nullptr) {
    m_model->DataChanged.Emit(m_model->CreateIndex(static_cast<int32_t>(row), static_cast<int32_t>(column), this));
  }
  return true;
}

CQXDataModelItem* CQXDataModelItem::GetItem(size_t row, size_t column) const {
  // The column needs its own check: column 3 of a 3-column table would otherwise reach the first
  // cell of the next row.
  if (row >= m_rowCount || column >= m_columnCount) return nullptr;
  return m_cells[row * m_columnCount + column];
}

// Hides the root: a top-level item reports null here, while GetHolder returns the root.
CQXDataModelItem* CQXDataModelItem::GetParent() const {
  if (m_model == nullptr || m_parent == m_model->GetRootItem()) return nullptr;
  return m_parent;
}

// The first lookup searches the cells and caches the position; later ones use the map until
// ForgetPositions. A failed search is not cached. The child is compared by address and not read.
int64_t CQXDataModelItem::IndexOf(const CQXDataModelItem* child) const {
  if (child == nullptr) return -1;
  const auto cached = m_positions.find(child);
  if (cached != m_positions.end()) return static_cast<int64_t>(cached->second);
  const auto found = std::find(m_cells.begin(), m_cells.end(), child);
  if (found == m_cells.end()) return -1;
  const size_t position = static_cast<size_t>(found - m_cells.begin());
  m_positions.emplace(child, position);
  return static_cast<int64_t>(position);
}

// Position 7 in a 3-column table is row 2, column 1. On false, row and column are left as they
// were.
bool CQXDataModelItem::GetCellOf(const CQXDataModelItem* child, size_t& row, size_t& column) const {
  const int64_t position = IndexOf(child);
  if (position < 0) return false;
  if (m_columnCount == 0) {
    row = 0;
    column = static_cast<size_t>(position);
    return true;
  }
  row = static_cast<size_t>(position) / m_columnCount;
  column = static_cast<size_t>(position) % m_columnCount;
  return true;
}
