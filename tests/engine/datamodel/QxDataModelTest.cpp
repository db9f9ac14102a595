// Data models: the table operations of items with their refusals (each leaving the table as it
// was), items that already belong somewhere, indexes and their parents at every depth, and the
// model's signals with their indexes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datamodel/QxAbstractDataModel.h"
#include "datamodel/QxDataModelItem.h"
#include "support/QxLogCapture.h"

namespace qxdatamodeltest {

using Items = CQXDataModelItem::Items;

// The shape of an item's table and what each cell holds.
struct Shape {
  uint32_t rows;
  uint32_t columns;
  // Cells run row by row, so cell (r, c) is entry r × columns + c: in the 3 × 2 root, (2, 1) is
  // entry 5. An empty cell is kept as null.
  std::vector<const CQXDataModelItem*> cells;
  // Cells compare by address, so swapping an item for an equal new one counts as a change, while
  // new data inside the same item does not.
  bool operator==(const Shape&) const = default;
};

// Reads the cells through the item, which leaves an empty cell empty. The model's GetItemData
// would put an item there and alter the very table being measured.
Shape ShapeOf(const CQXDataModelItem& item) {
  Shape shape{item.GetRowCount(), item.GetColumnCount(), {}};
  for (size_t r = 0; r < item.GetRowCount(); ++r) {
    for (size_t c = 0; c < item.GetColumnCount(); ++c) shape.cells.push_back(item.GetItem(r, c));
  }
  return shape;
}

// Writes every signal of a model down as "<signal> <row>,<column> <first>-<end>".
class SignalLog {
 public:
  // The connected handlers hold this object's address, so a log must stay where it is and be alive
  // for every signal the model still sends. Changes made before it is constructed are not
  // recorded, which lets a test set up its tables first.
  explicit SignalLog(CQXAbstractDataModel& model) {
    // The inner handler copies the name pointer and this, so nothing refers to the local lambda
    // once the constructor has returned. The names are literals and stay valid.
    auto follow = [this](CQXSignal<const CQXDataModelIndex&, uint32_t, uint32_t>& signal, const char* name) {
      signal.Connect([this, name](const CQXDataModelIndex& index, uint32_t first, uint32_t end) {
        lines.push_back(std::string(name) + " " + Where(index) + " " + std::to_string(first) + "-" +
                        std::to_string(end));
        // Every handler adds to both vectors, so indexes[i] is the index that came with lines[i].
        indexes.push_back(index);
      });
    };
    follow(model.RowsInserted, "rows inserted");
    follow(model.RowsRemoved, "rows removed");
    follow(model.ColumnsInserted, "columns inserted");
    follow(model.ColumnsRemoved, "columns removed");
    // DataChanged passes one index and no range, so its line ends after the cell.
    model.DataChanged.Connect([this](const CQXDataModelIndex& index) {
      lines.push_back("data changed " + Where(index));
      indexes.push_back(index);
    });
  }

  // Gives the position within the index's own table only. Cells of different tables can yield the
  // same text, so a test that must tell them apart looks at the stored indexes.
  static std::string Where(const CQXDataModelIndex& index) {
    return std::to_string(index.GetRow()) + "," + std::to_string(index.GetColumn());
  }

  std::vector<std::string> lines;
  std::vector<CQXDataModelIndex> indexes;
};

class DataModelTest : public ::testing::Test {
 protected:
  // A root of three rows and two columns; cell (r, c) holds an item valued 10 × r + c.
  DataModelTest() : model(3, 2) {
    // Every cell is filled, with 0, 1, 10, 11, 20 and 21, so a value still tells where an item
    // started after rows or columns have gone.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 2; ++c) {
        auto* item = new CQXDataModelItem();
        item->SetData(CQXAny(10 * r + c));
        root()->SetItem(r, c, item);
      }
    }
  }

  CQXDataModelItem* root() { return model.GetRootItem(); }
  // Returns -1 for a missing item and for data that is not an int. The fixture's values start at
  // 0, so the two cannot be confused.
  static int ValueOf(const CQXDataModelItem* item) {
    const int* value = item != nullptr ? item->GetData().Get<int>() : nullptr;
    return value != nullptr ? *value : -1;
  }

  CQXAbstractDataModel model;
};

// All cases share one model, which works only as long as no call changes it. The snapshots taken
// around each call check exactly that, so a case that breaks the rule is reported under its own
// name.
TEST_F(DataModelTest, RefusedCallsAreLoggedAndLeaveTheModelAsItWas) {
  CQXDataModelItem* attached = root()->GetItem(1, 1);
  // A small tree outside the model: detached is an ancestor of inner but has no holder itself, so
  // offering it to inner reaches the cycle check instead of the one for an existing parent.
  auto* detached = new CQXDataModelItem(1, 1);
  auto* inner = new CQXDataModelItem();
  ASSERT_TRUE(detached->SetItem(0, 0, inner));
  // Built by hand with row 7 of a three-row root, because model.GetIndex answers a row past the
  // end with an invalid index.
  const CQXDataModelIndex stale(7, 0, &model, root());
  struct Case {
    const char* call;
    // The closures capture the test's locals by reference, so they may run only while detached and
    // inner exist. The delete therefore follows the loop.
    std::function<bool()> run;
    const char* logged;
  };
  // An insert position may equal the count, which appends, so row 4 of 3 is refused where 3 would
  // pass. A removal must end inside the table: row 2 plus 2 rows makes 4, past 3. The existing
  // parent is checked before the cycle, so putting attached into itself reports its parent.
  const std::vector<Case> cases = {
      {"InsertRows (0, 0)", [&] { return root()->InsertRows(0, 0); },
       "Specified number of rows [0] is invalid. It must be >= 1."},
      {"InsertRows past the end", [&] { return root()->InsertRows(4, 1); },
       "Specified row number [4] is invalid. It must be >= 0 and <= the current row count [3]"},
      {"InsertColumns past the end", [&] { return root()->InsertColumns(3, 1); },
       "Specified column number [3] is invalid. It must be >= 0 and <= the current column count [2]"},
      {"InsertColumns (0, 0)", [&] { return root()->InsertColumns(0, 0); },
       "Specified number of columns [0] is invalid. It must be >= 1."},
      {"RemoveRows (2, 2) of 3", [&] { return root()->RemoveRows(2, 2); },
       "Specified row number [2] plus row count [2] exceeds current row count [3]."},
      {"RemoveRows (0, 0)", [&] { return root()->RemoveRows(0, 0); },
       "Specified row count [0] is invalid. It should be >= 1."},
      {"RemoveColumns (1, 2) of 2", [&] { return root()->RemoveColumns(1, 2); },
       "Specified column number [1] plus column count [2] exceeds current column count [2]."},
      {"RemoveColumns (0, 0)", [&] { return root()->RemoveColumns(0, 0); },
       "Specified column count [0] is invalid. It should be >= 1."},
      {"model RemoveColumn past the end", [&] { return model.RemoveColumn(5, CQXDataModelIndex()); },
       "Specified column number [5] plus column count [1] exceeds current column count [2]."},
      {"model RemoveRow under a stale index", [&] { return model.RemoveRow(0, stale); },
       "Could not retrieve item from parent"},
      {"model InsertRows under a stale index", [&] { return model.InsertRows(0, 1, stale); }, "No parent item found"},
      {"SetItemData at a stale index", [&] { return model.SetItemData(stale, CQXAny(1)); },
       "Could not retrieve item from index"},
      // Inserting rows of items past the end wrote past the table.
      {"InsertRowsOfItems past the end", [&] { return root()->InsertRowsOfItems(9, Items{nullptr}); },
       "Specified row number [9] is invalid. It must be >= 0 and <= the current row count [3]"},
      {"InsertRowsOfItems without items", [&] { return root()->InsertRowsOfItems(0, Items{}); },
       "Specified number of rows [0] is invalid. It must be >= 1."},
      // A cell of the root sitting in two cells would be deleted twice.
      {"SetItem of a root cell", [&] { return root()->SetItem(0, 0, attached); },
       "Not setting item with existing parent at row: [0], column: [0]."},
      {"SetItem of a root cell past the end", [&] { return root()->SetItem(5, 4, attached); },
       "Not setting item with existing parent at row: [5], column: [4]."},
      {"SetItem of the model's root", [&] { return attached->SetItem(0, 0, root()); },
       "Not setting item with existing parent at row: [0], column: [0]."},
      {"SetItem of the item itself", [&] { return attached->SetItem(0, 0, attached); },
       "Not setting item with existing parent at row: [0], column: [0]."},
      // An ancestor in its own descendant makes a cycle.
      {"SetItem of an ancestor", [&] { return inner->SetItem(0, 0, detached); },
       "Not setting an item into itself or its descendant at row: [0], column: [0]."},
      {"InsertRowWithItem of a root cell", [&] { return root()->InsertRowWithItem(1, attached); },
       "Not setting item with existing parent at row: [1], column: [0]."},
      {"AppendRowWithItem of an ancestor", [&] { return inner->AppendRowWithItem(detached); },
       "Not setting an item into itself or its descendant at row: [0], column: [0]."},
  };
  SignalLog signals(model);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Root, attached and inner are the items whose tables the cases try to change.
    const Shape rootBefore = ShapeOf(*root());
    const Shape attachedBefore = ShapeOf(*attached);
    const Shape innerBefore = ShapeOf(*inner);
    // Each case gets its own capture because texts repeat: three cases expect the existing parent
    // message for row 0, column 0, and a line left by one would satisfy the next.
    qxtest::LogCapture log;
    EXPECT_FALSE(c.run());
    EXPECT_TRUE(log.Contains(c.logged)) << (log.Lines().empty() ? "nothing logged" : log.Lines().front().message);
    EXPECT_EQ(ShapeOf(*root()), rootBefore);
    EXPECT_EQ(ShapeOf(*attached), attachedBefore);
    EXPECT_EQ(ShapeOf(*inner), innerBefore);
  }
  // A refusal must be silent towards listeners too, or they would follow a change that never
  // happened.
  EXPECT_EQ(signals.lines, std::vector<std::string>{});
  EXPECT_EQ(attached->GetHolder(), root());
  EXPECT_EQ(detached->GetHolder(), nullptr);
  // No case gave detached a holder, so it still belongs to the test.
  delete detached;
}

// Unlike SetItem, an insert does not fail over one unusable item: it adds its rows or columns,
// logs a line and leaves that cell null. The table of holder grows from 1 × 1 to 1 × 2, 2 × 2, 4 ×
// 2 and 5 × 2.
TEST_F(DataModelTest, InsertsLeaveCellsOfItemsThatBelongElsewhereEmpty) {
  CQXDataModelItem* attached = root()->GetItem(0, 1);
  auto* fresh = new CQXDataModelItem();
  auto* holder = new CQXDataModelItem(1, 1);
  ASSERT_TRUE(root()->SetItem(2, 1, holder));
  qxtest::LogCapture log;
  // Every insert takes the fresh item but neither a root cell nor the model's root.
  EXPECT_TRUE(holder->InsertColumns(1, 1, Items{attached}));
  // Both kinds in one list: attached leaves (1, 0) empty while fresh still lands in (1, 1).
  EXPECT_TRUE(holder->InsertRows(1, 1, Items{attached, fresh}));
  // Each entry becomes a row of its own, so two entries push fresh from row 1 to row 3. A null
  // entry asks for an empty cell and logs nothing.
  EXPECT_TRUE(holder->InsertRowsOfItems(0, Items{nullptr, root()}));
  EXPECT_TRUE(holder->InsertRow(0, Items{attached}));
  // Three refusals of attached and one of the root.
  EXPECT_EQ(log.Count("Not inserting item with existing parent. A null item will be inserted in its place"), 4u);
  EXPECT_TRUE(log.Contains(
      "Not inserting item with existing parent. A null item will be inserted in its place at " "row: [0], column: [1]."));
  // A detached item cannot go into itself or below itself.
  auto* top = new CQXDataModelItem(1, 1);
  auto* below = new CQXDataModelItem();
  ASSERT_TRUE(top->SetItem(0, 0, below));
  // top has no holder, so the check for an existing parent lets it pass and the check against
  // itself and its descendants has to catch it.
  EXPECT_TRUE(below->InsertRowsOfItems(0, Items{top}));
  EXPECT_TRUE(top->InsertRow(1, Items{top}));
  EXPECT_EQ(
      log.Count(
          "Not inserting an item into itself or its descendant. A null item will be inserted in its " "place at row: ["),
      2u);
  EXPECT_EQ(top->GetHolder(), nullptr);
  delete top;
  EXPECT_EQ(attached->GetHolder(), root());
  EXPECT_EQ(root()->GetItem(0, 1), attached);
  EXPECT_EQ(fresh->GetHolder(), holder);
  // An item taken by an insert also receives the model of the table it enters.
  EXPECT_EQ(fresh->GetModel(), &model);
  size_t freshRow = 0;
  size_t freshColumn = 0;
  ASSERT_TRUE(holder->GetCellOf(fresh, freshRow, freshColumn));
  // The two rows of items moved fresh from row 1 to 3, and the last InsertRow moved it to 4.
  EXPECT_EQ(freshRow, 4u);
  EXPECT_EQ(freshColumn, 1u);
  EXPECT_EQ(holder->GetRowCount(), 5u);
  for (size_t r = 0; r < holder->GetRowCount(); ++r) {
    for (size_t c = 0; c < holder->GetColumnCount(); ++c) {
      const CQXDataModelItem* cell = holder->GetItem(r, c);
      EXPECT_TRUE(cell == nullptr || cell == fresh) << r << "," << c;
    }
  }
}

TEST_F(DataModelTest, InsertsGrowTheTableAndAnnounceTheirRows) {
  auto* list = new CQXDataModelItem(0, 1);
  ASSERT_TRUE(root()->SetItem(0, 0, list));
  // Connected after list is in place, so the first line comes from the insert below.
  SignalLog signals(model);
  // Three items in a one-column table widen it to three columns.
  auto* a = new CQXDataModelItem();
  auto* b = new CQXDataModelItem();
  auto* c = new CQXDataModelItem();
  EXPECT_TRUE(list->InsertRow(0, Items{a, b, c}));
  EXPECT_EQ(list->GetColumnCount(), 3u);
  // The extra parentheses keep the preprocessor from splitting the braced lists at their commas.
  EXPECT_EQ((Items{list->GetItem(0, 0), list->GetItem(0, 1), list->GetItem(0, 2)}), (Items{a, b, c}));
  auto* d = new CQXDataModelItem();
  EXPECT_TRUE(list->AppendRowWithItem(d));
  EXPECT_EQ(list->GetRowCount(), 2u);
  EXPECT_EQ(list->GetItem(1, 0), d);
  // Through the model a row past the end fills the gap with empty rows: (5, 2) on 3 rows is (3, 4).
  EXPECT_TRUE(model.InsertRows(5, 2, CQXDataModelIndex()));
  // Rows 3 and 4 fill the gap and rows 5 and 6 are the ones asked for.
  EXPECT_EQ(root()->GetRowCount(), 7u);
  // A table without columns gets one for rows of items.
  auto* column = new CQXDataModelItem(2, 0);
  auto* e = new CQXDataModelItem();
  ASSERT_TRUE(root()->SetItem(6, 1, column));
  // The two entries become rows 1 and 2, between the two rows that were there.
  EXPECT_TRUE(column->InsertRowsOfItems(1, Items{e, nullptr}));
  EXPECT_EQ(column->GetRowCount(), 4u);
  EXPECT_EQ(column->GetColumnCount(), 1u);
  EXPECT_EQ(column->GetItem(1, 0), e);
  // Ranges are half open: 1-3 means the new columns 1 and 2. The widening is announced before the
  // row that needs it. AppendRowWithItem gives two lines, the new row and then the change of its
  // cell. The gap and the requested rows share one signal, 3-7, and the step from no columns to
  // one adds no line.
  EXPECT_EQ(signals.lines,
            (std::vector<std::string>{"columns inserted 0,1 1-3", "rows inserted 0,0 0-1", "rows inserted 1,0 1-2",
                                      "data changed 1,0", "rows inserted 3,0 3-7", "data changed 6,1",
                                      "rows inserted 1,0 1-3"}));
  // The text alone does not say whose table changed, so the containing item is checked as well.
  EXPECT_EQ(signals.indexes[4].GetContainingItem(), root());
  EXPECT_EQ(signals.indexes[1].GetContainingItem(), list);
}

TEST_F(DataModelTest, IndexesAndParentsWorkAtEveryDepth) {
  // root (1, 0) → a; a (1, 1) → b; b (0, 0) → c.
  auto* a = new CQXDataModelItem(2, 2);
  auto* b = new CQXDataModelItem(1, 1);
  auto* c = new CQXDataModelItem();
  // Built from the bottom up, so b and c reach the model only through a.
  ASSERT_TRUE(b->SetItem(0, 0, c));
  ASSERT_TRUE(a->SetItem(1, 1, b));
  ASSERT_TRUE(root()->SetItem(1, 0, a));
  // Attaching a built subtree makes all of it the model's.
  EXPECT_EQ(c->GetModel(), &model);

  const CQXDataModelIndex indexA = model.GetIndexOfItem(a);
  EXPECT_EQ(indexA, CQXDataModelIndex(1, 0, &model, root()));
  // The root has no index of its own, so the parent of an index directly under it is invalid.
  EXPECT_FALSE(indexA.GetParent().IsValid());
  const CQXDataModelIndex indexB = indexA.GetChild(1, 1);
  EXPECT_EQ(indexB, CQXDataModelIndex(1, 1, &model, a));
  // Looking an item up and walking down from its parent must end in equal indexes.
  EXPECT_EQ(model.GetIndexOfItem(b), indexB);
  EXPECT_EQ(indexB.GetParent(), indexA);
  const CQXDataModelIndex indexC = indexB.GetChild(0, 0);
  EXPECT_EQ(model.GetItemFromIndex(indexC), c);
  EXPECT_EQ(indexC.GetParent(), indexB);
  EXPECT_EQ(indexC.GetParent().GetParent(), indexA);
  // b has a single cell, so row 1 lies outside its table.
  EXPECT_FALSE(indexB.GetChild(1, 0).IsValid());
  EXPECT_EQ(model.GetRowCount(indexA), 2u);
  EXPECT_TRUE(model.HasChildren(indexB));
  EXPECT_FALSE(model.HasChildren(indexC));
  // An item's parent is null at the top level only.
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(c->GetParent(), b);

  // A signal's index leads back to the item whose table changed.
  SignalLog signals(model);
  EXPECT_TRUE(c->AppendRowWithItem(new CQXDataModelItem()));
  // Stops the test on any other count, because the checks below read entries 0 and 2.
  ASSERT_EQ(signals.indexes.size(), 3u);
  EXPECT_EQ(signals.lines[0], "rows inserted 0,0 0-1");
  // The signal names a cell in c's table, so its parent is c, and one step further up is b.
  EXPECT_EQ(signals.indexes[0].GetParent(), indexC);
  EXPECT_EQ(signals.indexes[2].GetParent().GetParent(), indexB);
  EXPECT_FALSE(CQXDataModelIndex().GetChild(0, 0).IsValid());
}

TEST_F(DataModelTest, ReadingAnEmptyCellMakesAnItemThere) {
  ASSERT_TRUE(root()->SetItem(2, 0, nullptr));
  const CQXDataModelIndex index = model.GetIndex(2, 0, CQXDataModelIndex());
  // Connected after the cell was emptied, so the only change recorded is the one caused by
  // reading.
  SignalLog signals(model);
  EXPECT_TRUE(model.GetItemData(index).IsEmpty());
  // The item's own GetItem only looks, so a non-null result shows that the read above filled the
  // cell.
  ASSERT_NE(root()->GetItem(2, 0), nullptr);
  EXPECT_EQ(signals.lines, std::vector<std::string>{"data changed 2,0"});
  EXPECT_TRUE(model.SetItemData(index, CQXAny(CQXString("two"))));
  // Asserted because the next line dereferences it; Get gives null when the data has another type.
  ASSERT_NE(model.GetItemData(index).Get<CQXString>(), nullptr);
  EXPECT_EQ(*model.GetItemData(index).Get<CQXString>(), CQXString("two"));
  EXPECT_EQ(ValueOf(model.GetItemFromIndex(model.GetIndex(1, 1, CQXDataModelIndex()))), 11);
  EXPECT_FALSE(model.GetIndex(3, 0, CQXDataModelIndex()).IsValid());
}

TEST_F(DataModelTest, RemovalsDeleteTheirItemsAndMoveTheRestUp) {
  CQXDataModelItem* last = root()->GetItem(2, 1);
  // Looked up once, so that a stale position would be remembered.
  EXPECT_EQ(model.GetIndexOfItem(last), CQXDataModelIndex(2, 1, &model, root()));
  SignalLog signals(model);
  // Rows 0 and 1 go, so last moves from (2, 1) to (0, 1); removing column 0 then takes it to (0,
  // 0).
  EXPECT_TRUE(root()->RemoveRows(0, 2));
  EXPECT_EQ(model.GetIndexOfItem(last), CQXDataModelIndex(0, 1, &model, root()));
  EXPECT_TRUE(model.RemoveColumn(0, CQXDataModelIndex()));
  EXPECT_EQ(model.GetIndexOfItem(last), CQXDataModelIndex(0, 0, &model, root()));
  EXPECT_EQ(ShapeOf(*root()), (Shape{1, 1, {last}}));
  EXPECT_EQ(ValueOf(last), 21);
  // SetRowCount announces its work like the explicit calls: growing from 1 to 3 inserts 1-3,
  // shrinking back removes 1-3.
  EXPECT_TRUE(root()->SetRowCount(3));
  EXPECT_TRUE(root()->SetRowCount(1));
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"rows removed 0,0 0-2", "columns removed 0,0 0-1",
                                                     "rows inserted 1,0 1-3", "rows removed 1,0 1-3"}));
  // Replacing a cell deletes its item; the new one is announced.
  auto* next = new CQXDataModelItem();
  // This deletes last, so that pointer must not be used from here on.
  EXPECT_TRUE(root()->SetItem(0, 0, next));
  EXPECT_EQ(root()->GetItem(0, 0), next);
  EXPECT_EQ(signals.lines.back(), "data changed 0,0");
}

}  // namespace qxdatamodeltest
