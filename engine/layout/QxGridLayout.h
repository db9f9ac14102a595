#pragma once
// The grid layout places children in a table of rows and columns; a child may span several cells
// (its CQXGridLayoutConfig's cell width and height). Measuring first decides where every child goes:
// it searches for a table size in which all children fit under the pack mode and fill order (the
// arrangement, QxGridArrangement.h), then sizes rows and columns from the children. Arranging
// places each child inside its cells by gravity; moves keep the animating base's glides.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "layout/QxAnimatingLayout.h"
#include "layout/QxLayoutConfig.h"

// The config of a grid layout's children: how many cells the child spans.
class CQXGridLayoutConfig : public CQXAnimatingLayoutConfig {
  QX_RTTI_SCRIPTABLE_CLASS(CQXGridLayoutConfig, QX_RTTI_INSTANTIABLE, CQXAnimatingLayoutConfig)

 public:
  std::unique_ptr<CQXLayoutConfig> Clone() const override;
  // Also "cell-width" and "cell-height"; a span below 1 or one that does not parse is logged and
  // raised to 1.
  void Configure(const IQXPropertiesSource& properties) override;

  int32_t GetCellWidth() const { return m_cellWidth; }
  int32_t GetCellHeight() const { return m_cellHeight; }
  // A span below 1 stores 1: the packing cannot place a block of no cells.
  void SetCellWidth(int32_t cells) { m_cellWidth = cells < 1 ? 1 : cells; }
  void SetCellHeight(int32_t cells) { m_cellHeight = cells < 1 ? 1 : cells; }

 private:
  int32_t m_cellWidth = 1;
  int32_t m_cellHeight = 1;
};

class CQXGridLayout : public CQXAnimatingLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXGridLayout, QX_RTTI_INSTANTIABLE, CQXAnimatingLayout)

 public:
  // The order in which cells are filled: along rows or along columns, and which corner first.
  enum FillOrder : int32_t {
    Automatic = 0,  // along columns when only rows is set, else along rows
    TopLeftToRight = 1,
    LeftTopToBottom = 2,
    TopRightToLeft = 3,
    RightTopToBottom = 4,
    BottomLeftToRight = 5,
    LeftBottomToTop = 6,
    BottomRightToLeft = 7,
    RightBottomToTop = 8,
  };

  // How children are packed into the table.
  enum PackMode : int32_t {
    Wrap = 0,    // in order, a new line whenever the next child does not fit at the cursor
    Tetris = 1,  // onto the lowest point of the skyline
    First = 2,   // into the first free cell where the child fits
  };

  struct Item;
  class Arrangement;
  struct GridState;

  CQXGridLayout();
  ~CQXGridLayout() override;

  // CQXGridLayoutConfig.
  const CQXRuntimeTypeInfo& GetLayoutConfigType() const override;
  // Also forgets the child in the last measure's table.
  void OnChildRemoved(CQXSceneNode* child) override;

  // Setters store only; the caller requests the layout pass.
  float GetSpacing() const;
  void SetSpacing(float spacing);
  // 0: not set.
  uint32_t GetRows() const;
  void SetRows(uint32_t rows);
  uint32_t GetColumns() const;
  void SetColumns(uint32_t columns);
  bool GetUniformRows() const;
  void SetUniformRows(bool uniform);
  bool GetUniformColumns() const;
  void SetUniformColumns(bool uniform);
  // Every child is measured again to fill its cells exactly.
  bool GetTableCells() const;
  void SetTableCells(bool tableCells);
  FillOrder GetFillOrder() const;
  void SetFillOrder(FillOrder order);
  PackMode GetPackMode() const;
  void SetPackMode(PackMode mode);

 protected:
  // Also "spacing", "rows", "columns", "uniform-rows", "uniform-columns", "table-cells",
  // "fill-order" and "pack-mode".
  void Configure() override;
  void OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) override;
  // Nothing before the first measure.
  void OnArrange() override;

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};
