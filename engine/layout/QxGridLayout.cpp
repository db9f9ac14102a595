/*
 * Measures and arranges a grid in two steps that share one GridState. OnMeasure collects the
 * visible children as items, asks qxgrid::FindArrangement for a packed table of item indexes, then
 * sizes columns and rows from the children in several passes and stores the result in Priv.
 * OnArrange reads that state, turns line sizes into start positions and places each shown child in
 * its cells, so it does nothing until a measure has finished. Both walk the displayed table row by
 * row through GridState::ItemAt, so an item that spans several cells is met first at its displayed
 * top-left cell. Lines are indexed by axis throughout: 0 means columns along x, 1 means rows along
 * y.
 */
#include "layout/QxGridLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxGridArrangement.h"
#include "scene/node/QxSceneNode.h"

namespace {

constexpr const char* kGridLayoutTag = "CQXGridLayout";

// Reads a cell span word into span; a value below 1 or one that does not parse is logged and
// raised to 1.
void ReadSpan(const IQXPropertiesSource& properties, const char* word, const char* message, int32_t& span) {
  // A missing word leaves span as it was, so configuring again without it keeps the earlier value.
  // The message is a format whose %s receives the text as written, before lowering. "3" stores 3,
  // while "0" and "-4" are logged and store 1.
  CQXString value;
  if (!properties.GetProperty(word, &value)) return;
  bool error = false;
  const int32_t parsed = value.ToLower().ToInt32(&error);
  if (error || parsed < 1) QX_LOG("CQXGridLayoutConfig", CQXLogSeverity::Error, message, value.GetCString());
  span = std::max(parsed, 1);
}

}  // namespace

// ---- Config ----

std::unique_ptr<CQXLayoutConfig> CQXGridLayoutConfig::Clone() const {
  return std::make_unique<CQXGridLayoutConfig>(*this);
}

void CQXGridLayoutConfig::Configure(const IQXPropertiesSource& properties) {
  CQXAnimatingLayoutConfig::Configure(properties);
  ReadSpan(properties, "cell-width", "Invalid cell width [%s] -- defaulting to 1.", m_cellWidth);
  ReadSpan(properties, "cell-height", "Invalid cell height [%s] -- defaulting to 1.", m_cellHeight);
}

// ---- State ----

// The result of a measure, read by the arrange that follows.
struct CQXGridLayout::GridState {
  // One column or one row. The measure writes fill and size; start is filled in by the arrange and
  // counts from the table's own corner, without padding or gravity.
  struct Record {
    bool fill = false;  // a child of the line fills the parent across it
    float size = 0.0f;
    float start = 0.0f;
  };

  bool hasBackground = false;
  // The arrangement's cells hold indexes into this vector, so its order and length must not change
  // once the table is packed. The child pointers do not own their nodes.
  std::vector<Item> items;
  // Optional because an Arrangement has no default constructor. OnMeasure emplaces it before the
  // first ItemAt, which dereferences it without a check.
  std::optional<Arrangement> arrangement;
  uint32_t visibleRows = 0;
  uint32_t visibleColumns = 0;
  std::vector<Record> rows;
  std::vector<Record> columns;

  // The item index shown at displayed (row, column), mirrored by the fill order; kFree when none.
  int32_t ItemAt(uint32_t row, uint32_t column) const {
    // Rejecting cells outside the displayed table first also keeps the unsigned mirroring below
    // from wrapping. With 3 visible rows and reversed rows, displayed row 0 reads table row 2.
    // Mirroring uses the visible counts, not the table's own size, so a configured count larger
    // than the packed table leaves its empty lines on the mirrored side.
    if (row >= visibleRows || column >= visibleColumns) return Arrangement::kFree;
    const uint32_t r = arrangement->GetReverseRows() ? visibleRows - 1 - row : row;
    const uint32_t c = arrangement->GetReverseColumns() ? visibleColumns - 1 - column : column;
    return arrangement->AtRowColumn(r, c);
  }

  // How many displayed lines of the axis (0 columns, 1 rows) the item at (row, column) covers
  // from there, at most its span: fewer where the table cut it.
  uint32_t Covered(int axis, uint32_t row, uint32_t column) const {
    // The cell must hold an item, as kFree would index outside items. It must also be the block's
    // displayed top-left cell, since only cells to the right or below are counted. An item of span
    // 3 starting at column 2 of 4 columns covers 2.
    const int32_t index = ItemAt(row, column);
    const Item& item = items[static_cast<size_t>(index)];
    const uint32_t span = static_cast<uint32_t>(std::max(1, axis == 0 ? item.cellWidth : item.cellHeight));
    uint32_t covered = 0;
    while (covered < span && ItemAt(axis == 1 ? row + covered : row, axis == 0 ? column + covered : column) == index)
      ++covered;
    return std::max(covered, 1u);
  }

  std::vector<Record>& Records(int axis) { return axis == 0 ? columns : rows; }
  const std::vector<Record>& Records(int axis) const { return axis == 0 ? columns : rows; }

  // The sizes of count lines of the axis from first, with the spacing between them.
  float Extent(int axis, uint32_t first, uint32_t count, float spacing) const {
    const std::vector<Record>& records = Records(axis);
    float sum = 0.0f;
    // Lines past the end of the records add nothing. Sizes 40 and 60 with a spacing of 10 give
    // 110; passing a spacing of 0 gives the bare sum of 100.
    for (uint32_t k = first; k < first + count && k < records.size(); ++k) sum += records[k].size;
    return sum + spacing * static_cast<float>(count - 1);
  }
};

class CQXGridLayout::Priv {
 public:
  float spacing = 10.0f;
  uint32_t rows = 0;
  uint32_t columns = 0;
  bool uniformRows = false;
  bool uniformColumns = false;
  bool tableCells = false;
  FillOrder fillOrder = Automatic;
  PackMode packMode = Tetris;
  std::unique_ptr<GridState> state;
};

CQXGridLayout::CQXGridLayout() : m_priv(std::make_unique<Priv>()) {}

// Defined here, where Priv is complete, because the unique_ptr in the header cannot delete a type
// that is only declared.
CQXGridLayout::~CQXGridLayout() = default;

const CQXRuntimeTypeInfo& CQXGridLayout::GetLayoutConfigType() const { return CQXGridLayoutConfig::GetClassTypeInfo(); }

void CQXGridLayout::OnChildRemoved(CQXSceneNode* child) {
  CQXAnimatingLayout::OnChildRemoved(child);
  if (child == nullptr || m_priv->state == nullptr) return;
  // An arrange before the next measure must not reach the removed child.
  for (Item& item : m_priv->state->items) {
    // The item is emptied rather than erased: erasing it would shift the indexes that the table
    // stores for later items. Its cells stay reserved, and the arrange skips them until the next
    // measure builds a new table.
    if (item.child == child) item.child = nullptr;
  }
}

float CQXGridLayout::GetSpacing() const { return m_priv->spacing; }
void CQXGridLayout::SetSpacing(float spacing) { m_priv->spacing = spacing; }
uint32_t CQXGridLayout::GetRows() const { return m_priv->rows; }
void CQXGridLayout::SetRows(uint32_t rows) { m_priv->rows = rows; }
uint32_t CQXGridLayout::GetColumns() const { return m_priv->columns; }
void CQXGridLayout::SetColumns(uint32_t columns) { m_priv->columns = columns; }
bool CQXGridLayout::GetUniformRows() const { return m_priv->uniformRows; }
void CQXGridLayout::SetUniformRows(bool uniform) { m_priv->uniformRows = uniform; }
bool CQXGridLayout::GetUniformColumns() const { return m_priv->uniformColumns; }
void CQXGridLayout::SetUniformColumns(bool uniform) { m_priv->uniformColumns = uniform; }
bool CQXGridLayout::GetTableCells() const { return m_priv->tableCells; }
void CQXGridLayout::SetTableCells(bool tableCells) { m_priv->tableCells = tableCells; }
CQXGridLayout::FillOrder CQXGridLayout::GetFillOrder() const { return m_priv->fillOrder; }
void CQXGridLayout::SetFillOrder(FillOrder order) { m_priv->fillOrder = order; }
CQXGridLayout::PackMode CQXGridLayout::GetPackMode() const { return m_priv->packMode; }
void CQXGridLayout::SetPackMode(PackMode mode) { m_priv->packMode = mode; }

// ---- Configure ----

void CQXGridLayout::Configure() {
  CQXAnimatingLayout::Configure();
  const CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  // One string serves all the reads below; it is used only after GetProperty succeeded. Properties
  // that are absent leave the current setting alone.
  CQXString value;
  if (node->GetProperty("spacing", &value)) m_priv->spacing = CQXStringParsing::ParseFloat(value.ToLower());
  const struct {
    const char* word;
    uint32_t Priv::* field;
  } counts[] = {{"rows", &Priv::rows}, {"columns", &Priv::columns}};
  // Negative counts become 0, which means not set, instead of wrapping to a huge unsigned number.
  for (const auto& count : counts) {
    if (!node->GetProperty(count.word, &value)) continue;
    const int32_t parsed = value.ToLower().ToInt32();
    (*m_priv).*count.field = parsed < 0 ? 0u : static_cast<uint32_t>(parsed);
  }
  const struct {
    const char* word;
    bool Priv::* field;
  } flags[] = {{"uniform-rows", &Priv::uniformRows},
               {"uniform-columns", &Priv::uniformColumns},
               {"table-cells", &Priv::tableCells}};
  for (const auto& flag : flags) {
    if (node->GetProperty(flag.word, &value)) (*m_priv).*flag.field = CQXStringParsing::ParseBool(value);
  }

  // An absent word keeps the current order, but an unknown one resets it to Automatic, even if
  // another order was set before. The pack mode below does the same with Tetris.
  if (node->GetProperty("fill-order", &value)) {
    const struct {
      const char* word;
      FillOrder order;
    } orders[] = {{"auto", Automatic},
                  {"automatic", Automatic},
                  {"top-left-to-right", TopLeftToRight},
                  {"left-top-to-bottom", LeftTopToBottom},
                  {"top-right-to-left", TopRightToLeft},
                  {"right-top-to-bottom", RightTopToBottom},
                  {"bottom-left-to-right", BottomLeftToRight},
                  {"left-bottom-to-top", LeftBottomToTop},
                  {"bottom-right-to-left", BottomRightToLeft},
                  {"right-bottom-to-top", RightBottomToTop}};
    const CQXString lower = value.ToLower();
    const auto* found =
        std::find_if(std::begin(orders), std::end(orders), [&](const auto& o) { return lower == o.word; });
    if (found != std::end(orders)) {
      m_priv->fillOrder = found->order;
    } else {
      QX_LOG(kGridLayoutTag, CQXLogSeverity::Error, "Unsupported fill order [%s] -- defaulting to 'automatic'.",
             value.GetCString());
      m_priv->fillOrder = Automatic;
    }
  }

  if (node->GetProperty("pack-mode", &value)) {
    const CQXString lower = value.ToLower();
    if (lower == "tetris" || lower == "masonry") {
      m_priv->packMode = Tetris;
    } else if (lower == "first" || lower == "packery") {
      m_priv->packMode = First;
    } else if (lower == "wrap") {
      m_priv->packMode = Wrap;
    } else {
      QX_LOG(kGridLayoutTag, CQXLogSeverity::Error, "Unsupported pack mode [%s] -- defaulting to 'tetris'.",
             value.GetCString());
      m_priv->packMode = Tetris;
    }
  }
}

// ---- Measure ----

namespace {

// The values index the kinds counters in OnMeasure, so they must run from 0 to 3 without gaps.
enum ItemKind { FillsNeither, FillsOnlyX, FillsOnlyY, FillsBoth };

// Filling both axes is tested first; otherwise such an item would count as filling only x.
ItemKind KindOf(const CQXGridLayout::Item& item) {
  if (item.fillsX && item.fillsY) return FillsBoth;
  if (item.fillsX) return FillsOnlyX;
  if (item.fillsY) return FillsOnlyY;
  return FillsNeither;
}

// The kind of item each sizing pass measures, and the axes it sizes as filling.
struct SizingPass {
  ItemKind kind;
  bool fillX;
  bool fillY;
};

// The order matters. Children that fill nothing fix the base sizes first. Children filling only x
// are then measured mainly for the row heights they need, which the only-y pass reads when it
// shares out the height. That pass can widen columns, so the only-x children are measured again,
// and those filling both come last, when the other sizes are known.
constexpr SizingPass kPasses[] = {
    {FillsNeither, false, false}, {FillsOnlyX, true, false}, {FillsOnlyY, false, true},
    {FillsOnlyX, true, false},    {FillsBoth, true, true},
};

}  // namespace

// Works on a local state and hands it to m_priv only at the end, so the previous table stays in
// place until the new one is complete. Without an attached node the old state is kept.
void CQXGridLayout::OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  const Edges& padding = GetPadding();
  const float spacing = m_priv->spacing;
  auto state = std::make_unique<GridState>();

  for (int32_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChildInOrder(i);
    // Hidden children take no cell, so the table closes up around them. Background children are
    // also left out of the packing and are measured at the end against the final size.
    if (child == nullptr || !IsVisibleAndLayoutable(*child)) continue;
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    if (config.IsBackground()) {
      state->hasBackground = true;
      continue;
    }
    Item item;
    item.child = child;
    // A child whose config is of another type keeps the default span of one cell by one.
    if (const auto* grid = dynamic_cast<const CQXGridLayoutConfig*>(&config)) {
      item.cellWidth = grid->GetCellWidth();
      item.cellHeight = grid->GetCellHeight();
    }
    item.fillsX = config.IsFillParent(0);
    item.fillsY = config.IsFillParent(1);
    state->items.push_back(item);
  }

  glm::vec3 measured = GetMeasuredSize(*node, x, y, z);
  MeasureSpec specs[3] = {
      {MeasureSpec::AtMost, measured.x}, {MeasureSpec::AtMost, measured.y}, {MeasureSpec::AtMost, measured.z}};
  RelaxFitContentSpecs(*node, &specs[0], &specs[1], &specs[2]);

  qxgrid::SearchInput input;
  input.rows = m_priv->rows;
  input.columns = m_priv->columns;
  input.fillOrder = m_priv->fillOrder;
  input.packMode = m_priv->packMode;
  // The aspect stays 1 unless both sizes are known and above zero, which also prevents a division
  // by zero. An area of 800 by 400 gives 2.
  if (specs[0].mode != MeasureSpec::Unspecified && specs[1].mode != MeasureSpec::Unspecified &&
      specs[0].size > FLT_EPSILON && specs[1].size > FLT_EPSILON)
    input.aspect = specs[0].size / specs[1].size;
  state->arrangement.emplace(qxgrid::FindArrangement(state->items, input));

  // The displayed table.
  state->visibleColumns = m_priv->columns != 0 ? m_priv->columns : state->arrangement->GetWidth();
  // A configured count wins over the packed size. With 2 rows configured and a packing that needed
  // 3, the third is not displayed and a child lying only there gets no cell; with 4 configured and
  // 3 used, the last stays empty.
  state->visibleRows = m_priv->rows != 0 ? m_priv->rows : state->arrangement->GetHeight();
  state->columns.resize(state->visibleColumns);
  state->rows.resize(state->visibleRows);
  for (uint32_t r = 0; r < state->visibleRows; ++r) {
    for (uint32_t c = 0; c < state->visibleColumns; ++c) {
      const int32_t index = state->ItemAt(r, c);
      if (index == Arrangement::kFree) continue;
      const Item& item = state->items[static_cast<size_t>(index)];
      // A spanning item marks each line it is displayed on. Fill on y belongs to rows and fill on
      // x to columns.
      state->rows[r].fill = state->rows[r].fill || item.fillsY;
      state->columns[c].fill = state->columns[c].fill || item.fillsX;
    }
  }

  // Per axis (0 columns on x, 1 rows on y): what the sizing passes read and raise.
  struct Axis {
    uint32_t count = 0;
    float available = 0.0f;
    bool fitContent = false;
    bool uniform = false;
    uint32_t fillCount = 0;
    float largest = 0.0f;
    std::vector<float> fillCopy;
  } axes[2];
  const bool uniform[2] = {m_priv->uniformColumns, m_priv->uniformRows};
  for (int a = 0; a < 2; ++a) {
    Axis& axis = axes[a];
    axis.count = a == 0 ? state->visibleColumns : state->visibleRows;
    // Padding and the gaps between lines are taken off once here, so line sizes can be compared
    // with it directly. A width of 320 without padding, 3 columns and a spacing of 10 leave 300.
    axis.available = measured[a] - padding.Sum(a) - spacing * (static_cast<float>(axis.count) - 1.0f);
    axis.fitContent = specs[a].mode == MeasureSpec::Unspecified;
    axis.uniform = uniform[a];
    for (const GridState::Record& record : state->Records(a)) axis.fillCount += record.fill ? 1 : 0;
  }

  // Sums bare sizes without spacing, to match available, which already has the gaps removed.
  const auto sumOf = [&](int a, uint32_t end) {
    float sum = 0.0f;
    const std::vector<GridState::Record>& records = state->Records(a);
    for (uint32_t k = 0; k < end && k < records.size(); ++k) sum += records[k].size;
    return sum;
  };
  // The sizes of the item's own lines, scaled up to its whole span where the table cut it.
  const auto ownSizes = [&](int a, uint32_t first, uint32_t covered, uint32_t span) {
    // A span of 3 cut to 2 lines of 40 and 50 sums to 90 and is scaled to 135.
    const float sum = state->Extent(a, first, covered, 0.0f);
    return covered < span ? sum * static_cast<float>(span) / static_cast<float>(covered) : sum;
  };
  // Chooses the limit for one axis of one item; the gaps inside the span are added back because
  // the item also covers them. With 300 available over 3 uniform columns and a spacing of 10, a
  // span of 2 gets 100 * 2 + 10 = 210. With columns of 60, 0 and 0, the last two filling, each
  // share is (300 - 60) / 2 = 120.
  const auto specFor = [&](int a, uint32_t first, uint32_t covered, uint32_t span, bool fillPass) -> MeasureSpec {
    const Axis& axis = axes[a];
    const float gaps = spacing * (static_cast<float>(span) - 1.0f);
    if (!axis.fitContent) {
      float size = 0.0f;
      if (axis.uniform) {
        size = axis.available / static_cast<float>(axis.count) * static_cast<float>(span) + gaps;
      } else if (fillPass) {
        const float share = (axis.available - sumOf(a, axis.count)) / static_cast<float>(std::max(axis.fillCount, 1u));
        size = share * static_cast<float>(span) + ownSizes(a, first, covered, span) + gaps;
      } else {
        // A child that does not fill may use what the lines before it leave over. Those after it
        // are ignored, so they may end up squeezed when the difference is spread later.
        size = axis.available - sumOf(a, first);
      }
      return {MeasureSpec::AtMost, size};
    }
    // On a fit-content axis such a child is asked for its natural size. A filling one is instead
    // held to the size the lines have reached so far, since there is no outer size to share.
    if (!fillPass) return {MeasureSpec::Unspecified, 0.0f};
    const float own = axis.uniform ? axis.largest * static_cast<float>(span) : ownSizes(a, first, covered, span);
    return {MeasureSpec::AtMost, own + gaps};
  };

  size_t kinds[4] = {0, 0, 0, 0};
  for (const Item& item : state->items) ++kinds[KindOf(item)];
  const MeasureSpec depthSpec{MeasureSpec::AtMost, measured.z - padding.Sum(2)};
  float depth = 0.0f;
  bool copied = false;
  for (size_t p = 0; p < std::size(kPasses); ++p) {
    const SizingPass& pass = kPasses[p];
    if (kinds[pass.kind] == 0) continue;
    // The second only-x pass matters only if only-y children could have changed the columns since
    // the first.
    if (p == 3 && kinds[FillsOnlyY] == 0) continue;
    // Taken once, before the first filling pass that has items. Filling children raise this copy
    // instead of the records, so the shares computed from the records do not shrink with each
    // filling child measured in turn.
    if (p >= 1 && !copied) {
      for (int a = 0; a < 2; ++a) {
        for (const GridState::Record& record : state->Records(a)) axes[a].fillCopy.push_back(record.size);
      }
      copied = true;
    }
    // Cleared for each pass so that an item is measured once per pass, at its first displayed
    // cell, however many cells it spans.
    for (Item& item : state->items) item.measured = false;
    for (uint32_t r = 0; r < state->visibleRows; ++r) {
      for (uint32_t c = 0; c < state->visibleColumns; ++c) {
        const int32_t index = state->ItemAt(r, c);
        if (index == Arrangement::kFree) continue;
        Item& item = state->items[static_cast<size_t>(index)];
        if (item.measured || KindOf(item) != pass.kind || item.child == nullptr) continue;
        item.measured = true;
        const uint32_t first[2] = {c, r};
        const uint32_t span[2] = {static_cast<uint32_t>(std::max(1, item.cellWidth)),
                                  static_cast<uint32_t>(std::max(1, item.cellHeight))};
        const uint32_t covered[2] = {state->Covered(0, r, c), state->Covered(1, r, c)};
        const bool fillPass[2] = {pass.fillX, pass.fillY};
        const MeasureSpec sx = specFor(0, first[0], covered[0], span[0], fillPass[0]);
        const MeasureSpec sy = specFor(1, first[1], covered[1], span[1], fillPass[1]);
        CQXSceneNode& child = *item.child;
        MeasureChild(child, sx, sy, depthSpec, Edges());
        const Edges& margins = ReadChildConfig(child).GetMargins();
        // Margins and scale count towards the cells, so a child of 50 at scale 2 with margins of 5
        // on both sides asks for 110.
        const glm::vec3 extent =
            child.GetMeasuredSize() * child.GetScale() + glm::vec3(margins.Sum(0), margins.Sum(1), margins.Sum(2));
        depth = std::max(depth, extent.z);
        const bool fills[2] = {item.fillsX, item.fillsY};
        for (int a = 0; a < 2; ++a) {
          // While children filling only y wait for their pass, the first x pass leaves the
          // columns to them.
          if (a == 0 && p == 1 && kinds[FillsOnlyY] != 0) continue;
          // The size each spanned line must have: 110 over a span of 2 with a spacing of 10 asks
          // for (110 - 10) / 2 = 50. It is divided by the full span even where the table cut the
          // item, so the lines shown do not take over the part that is missing.
          const float demand =
              (extent[a] - spacing * (static_cast<float>(span[a]) - 1.0f)) / static_cast<float>(span[a]);
          std::vector<GridState::Record>& records = state->Records(a);
          for (uint32_t k = first[a]; k < first[a] + covered[a] && k < records.size(); ++k) {
            float& target = fills[a] ? axes[a].fillCopy[k] : records[k].size;
            // Sizes only grow during the passes, so a repeated measure that comes out smaller does
            // not take back an earlier demand.
            target = std::max(target, demand);
          }
          axes[a].largest = std::max(axes[a].largest, demand);
        }
      }
    }
  }

  const bool anyFills[2] = {kinds[FillsOnlyX] + kinds[FillsBoth] != 0, kinds[FillsOnlyY] + kinds[FillsBoth] != 0};
  glm::vec3 content(0.0f, 0.0f, depth);
  for (int a = 0; a < 2; ++a) {
    std::vector<GridState::Record>& records = state->Records(a);
    if (anyFills[a] && copied) {
      // Joins the two sets of sizes. Lines may have grown in the records after the copy was taken,
      // through children that fill only the other axis, so the larger value is kept.
      for (size_t k = 0; k < records.size(); ++k) records[k].size = std::max(records[k].size, axes[a].fillCopy[k]);
    }
    // Must follow the merge, or a filling child's demand would be missing from the widest line.
    // The equal shares added below keep the lines uniform.
    if (axes[a].uniform) {
      float widest = 0.0f;
      for (const GridState::Record& record : records) widest = std::max(widest, record.size);
      for (GridState::Record& record : records) record.size = widest;
    }
    if (!axes[a].fitContent && !records.empty()) {
      // A measured axis spreads what is left (or missing) over all its lines.
      const float difference = axes[a].available - sumOf(a, axes[a].count);
      if (std::fabs(difference) >= FLT_EPSILON) {
        // With 300 available and columns of 50, 100 and 90, the 60 left over adds 20 to each,
        // giving 70, 120 and 110. A negative difference shrinks them in the same way, so that the
        // table ends up filling the space inside the padding.
        const float share = difference / static_cast<float>(records.size());
        for (GridState::Record& record : records) record.size += share;
      }
    }
    content[a] = state->Extent(a, 0, axes[a].count, spacing);
  }

  // Runs after the line sizes are final, since the exact cell sizes come from them. The results do
  // not feed back into the lines.
  if (m_priv->tableCells) {
    for (Item& item : state->items) item.measured = false;
    for (uint32_t r = 0; r < state->visibleRows; ++r) {
      for (uint32_t c = 0; c < state->visibleColumns; ++c) {
        const int32_t index = state->ItemAt(r, c);
        if (index == Arrangement::kFree) continue;
        Item& item = state->items[static_cast<size_t>(index)];
        if (item.measured || item.child == nullptr) continue;
        item.measured = true;
        const MeasureSpec sx{MeasureSpec::Exactly, state->Extent(0, c, state->Covered(0, r, c), spacing)};
        const MeasureSpec sy{MeasureSpec::Exactly, state->Extent(1, r, state->Covered(1, r, c), spacing)};
        MeasureChild(*item.child, sx, sy, depthSpec, Edges());
      }
    }
  }

  ApplyConstraints(*node, measured, content, padding, x, y, z);
  node->SetMeasuredSize(measured);
  // Needs the size after constraints, so it comes after the node's own size is set.
  if (state->hasBackground) MeasureBackgroundChildren(*node, measured);
  m_priv->state = std::move(state);
}

// ---- Arrange ----

void CQXGridLayout::OnArrange() {
  CQXSceneNode* node = GetAttachedNode();
  GridState* state = m_priv->state.get();
  if (node == nullptr || state == nullptr) return;
  const float spacing = m_priv->spacing;
  const Edges& padding = GetPadding();
  const glm::vec3& gravity = GetGravity();
  const glm::vec3 measured = node->GetMeasuredSize();

  for (Item& item : state->items) item.placed = false;
  glm::vec2 table(0.0f);
  for (int a = 0; a < 2; ++a) {
    std::vector<GridState::Record>& records = state->Records(a);
    float start = 0.0f;
    for (GridState::Record& record : records) {
      record.start = start;
      // Columns of 40 and 60 with a spacing of 10 start at 0 and 50.
      start += record.size + spacing;
    }
    table[a] = state->Extent(a, 0, static_cast<uint32_t>(records.size()), spacing);
  }

  // Remembers which children the table has handled, so the last loop does not arrange them a
  // second time.
  std::unordered_set<CQXSceneNode*> arranged;
  for (uint32_t r = 0; r < state->visibleRows; ++r) {
    for (uint32_t c = 0; c < state->visibleColumns; ++c) {
      const int32_t index = state->ItemAt(r, c);
      if (index == Arrangement::kFree) continue;
      Item& item = state->items[static_cast<size_t>(index)];
      if (item.placed || item.child == nullptr) continue;
      item.placed = true;
      CQXSceneNode& child = *item.child;
      arranged.insert(&child);
      // Visibility can change between measure and arrange. A child hidden since then is still
      // arranged, but its size and position are left alone.
      const bool place = IsVisibleAndLayoutable(child);
      if (place) ApplyChildSize(child, child.GetMeasuredSize());
      child.Arrange();
      if (!place) continue;
      // The box spans the cells the item really covers, including the gaps between them, so a cut
      // item is aligned within its visible part only.
      const glm::vec3 box(state->Extent(0, c, state->Covered(0, r, c), spacing),
                          state->Extent(1, r, state->Covered(1, r, c), spacing), measured.z);
      // Gravity shifts the table as a whole: a table 300 wide in 400 without padding moves right
      // by 50 at a gravity of 0.5. The item's own gravity then acts inside its box.
      const glm::vec3 origin(
          state->columns[c].start + padding.left + (measured.x - padding.Sum(0) - table.x) * gravity.x,
          state->rows[r].start + padding.top + (measured.y - padding.Sum(1) - table.y) * gravity.y,
          padding.front + (measured.z - padding.Sum(2)) * gravity.z);
      const CQXLayoutConfig& config = ReadChildConfig(child);
      const glm::vec3 current = child.GetPosition() - child.GetPivot();
      const glm::vec3 topLeft =
          ComputeChildPosition(gravity, config.GetItemGravity(), origin, box, Edges(),
                               child.GetMeasuredSize() * child.GetScale(), config.GetMargins(), current);
      ApplyChildPosition(child, ToNodePosition(topLeft, child));
    }
  }

  // Background children fill the whole box; every other child the table did not show is still
  // arranged, as every layout arranges all its children.
  const int32_t count = static_cast<int32_t>(node->GetChildCount());
  // Walks the node's current children rather than the measured items, so children that were
  // hidden, cut off the table or added since the measure are reached too.
  for (int32_t i = 0; i < count; ++i) {
    CQXSceneNode* child = node->GetChild(i);
    if (child == nullptr || arranged.count(child) != 0) continue;
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    const bool background = config.IsBackground() && IsVisibleAndLayoutable(*child);
    if (background) ApplyChildSize(*child, child->GetMeasuredSize());
    child->Arrange();
    if (!background) continue;
    const glm::vec3 current = child->GetPosition() - child->GetPivot();
    // Starts at zero with the full measured size, so a background child ignores the padding that
    // insets the table.
    const glm::vec3 topLeft =
        ComputeChildPosition(gravity, config.GetItemGravity(), glm::vec3(0.0f), measured, Edges(),
                             child->GetMeasuredSize() * child->GetScale(), config.GetMargins(), current);
    ApplyChildPosition(*child, ToNodePosition(topLeft, *child));
  }
}
