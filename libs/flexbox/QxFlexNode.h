#pragma once
// One node of a flexbox layout tree: its style, its children and its computed layout.
//
// The engine behaves as React Native applications expect: column direction, align-items stretch,
// flex-shrink 0, border-box sizes and min sizes 0 by default, `flex` as React Native defines it
// (a positive flex grows from a basis of 0, a negative one shrinks), no rounding of results to a
// pixel grid, and the legacy stretch rule. That rule: a container offered only an upper bound
// along its main axis (a max size, or the room its owner has) lets its growing items fill the
// bound, and so takes the bound, where it would otherwise shrink to its content. A column with a
// max height of 200 and one growing item is 200 high, not the item's own height. Yoga 3 names
// this its StretchFlexBasis erratum; its "classic" errata leave it out. These are fixed: every
// node shares this one configuration.
//
// Where yoga generations differ, the engine follows yoga 3 with all its errata, except where that
// is a plain fault (a fixed width shrunk by a margin, text laid out wider than its container).
//
// Ownership: a node never owns its children or its owner. Destroying a node detaches it from its
// owner and detaches its children, which stay alive as roots of their own subtrees.
//
// Dirty marking: a style change that alters a value, a change of children and MarkDirty() mark
// the node and every ancestor dirty. CalculateLayout() recomputes only dirty nodes and nodes whose
// constraints changed; clean subtrees reuse their cached results and are not measured again.
//
// Not thread-safe: a tree is built, laid out and read on one thread.

#include "flexbox/QxFlexTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CQXFlexNode;

// Returns the content size of a leaf for the offered size. An undefined width or height in the
// answer counts as 0.
using QxFlexMeasureFunc = CQXFlexSize (*)(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                                          EQXFlexMeasureMode heightMode);

class CQXFlexNode {
 public:
  CQXFlexNode();
  ~CQXFlexNode();
  CQXFlexNode(const CQXFlexNode&) = delete;
  CQXFlexNode& operator=(const CQXFlexNode&) = delete;

  // --- Tree -------------------------------------------------------------------------------------

  // Inserts child at index (0..GetChildCount()). Refused with a log, returning false, when the
  // child already has an owner (remove it there first), is this node or one of its ancestors, or
  // the index is past the end.
  bool InsertChild(CQXFlexNode* child, size_t index);
  bool AppendChild(CQXFlexNode* child) { return InsertChild(child, m_children.size()); }
  // Detaches child; false when it is not a child of this node.
  bool RemoveChild(CQXFlexNode* child);
  // Detaches every child.
  void RemoveAllChildren();
  CQXFlexNode* GetChild(size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
  size_t GetChildCount() const { return m_children.size(); }
  CQXFlexNode* GetOwner() const { return m_owner; }

  void SetContext(void* context) { m_context = context; }
  void* GetContext() const { return m_context; }

  // --- Measuring and dirtiness ------------------------------------------------------------------

  // A leaf's size comes from its measure function. While the node has children the function is
  // kept but not called: the children determine the size.
  void SetMeasureFunc(QxFlexMeasureFunc measure);
  QxFlexMeasureFunc GetMeasureFunc() const { return m_measure; }
  bool HasMeasureFunc() const { return m_measure != nullptr; }

  // Marks the node and its ancestors as needing layout (content that the measure function sees
  // changed, for instance).
  void MarkDirty();
  bool IsDirty() const { return m_dirty; }

  // --- Style ------------------------------------------------------------------------------------

  void SetDirection(EQXFlexLayoutDirection direction);
  void SetFlexDirection(EQXFlexDirection direction);
  void SetJustifyContent(EQXFlexJustify justify);
  void SetAlignContent(EQXFlexAlign align);
  void SetAlignItems(EQXFlexAlign align);
  void SetAlignSelf(EQXFlexAlign align);
  void SetPositionType(EQXFlexPositionType type);
  void SetFlexWrap(EQXFlexWrap wrap);
  void SetOverflow(EQXFlexOverflow overflow);
  void SetDisplay(EQXFlexDisplay display);

  void SetFlex(float flex);
  void SetFlexGrow(float grow);
  void SetFlexShrink(float shrink);
  void SetFlexBasis(float points);
  void SetFlexBasisPercent(float percent);
  void SetFlexBasisAuto();

  void SetPosition(EQXFlexEdge edge, float points);
  void SetPositionPercent(EQXFlexEdge edge, float percent);
  void SetMargin(EQXFlexEdge edge, float points);
  void SetMarginPercent(EQXFlexEdge edge, float percent);
  void SetMarginAuto(EQXFlexEdge edge);
  void SetPadding(EQXFlexEdge edge, float points);
  void SetPaddingPercent(EQXFlexEdge edge, float percent);
  void SetBorder(EQXFlexEdge edge, float points);

  void SetWidth(float points);
  void SetWidthPercent(float percent);
  void SetWidthAuto();
  void SetHeight(float points);
  void SetHeightPercent(float percent);
  void SetHeightAuto();
  void SetMinWidth(float points);
  void SetMinWidthPercent(float percent);
  void SetMinHeight(float points);
  void SetMinHeightPercent(float percent);
  void SetMaxWidth(float points);
  void SetMaxWidthPercent(float percent);
  void SetMaxHeight(float points);
  void SetMaxHeightPercent(float percent);
  // Width divided by height; 0, negative or undefined means none.
  void SetAspectRatio(float ratio);

  EQXFlexLayoutDirection GetDirection() const { return m_style.direction; }
  EQXFlexDirection GetFlexDirection() const { return m_style.flexDirection; }
  EQXFlexJustify GetJustifyContent() const { return m_style.justifyContent; }
  EQXFlexAlign GetAlignContent() const { return m_style.alignContent; }
  EQXFlexAlign GetAlignItems() const { return m_style.alignItems; }
  EQXFlexAlign GetAlignSelf() const { return m_style.alignSelf; }
  EQXFlexPositionType GetPositionType() const { return m_style.positionType; }
  EQXFlexWrap GetFlexWrap() const { return m_style.flexWrap; }
  EQXFlexOverflow GetOverflow() const { return m_style.overflow; }
  EQXFlexDisplay GetDisplay() const { return m_style.display; }
  float GetFlex() const { return Public(m_style.flex); }
  float GetFlexGrow() const { return Public(m_style.flexGrow); }
  float GetFlexShrink() const { return Public(m_style.flexShrink); }
  float GetAspectRatio() const { return Public(m_style.aspectRatio); }
  CQXFlexValue GetFlexBasis() const { return Public(m_style.flexBasis); }
  CQXFlexValue GetPosition(EQXFlexEdge edge) const { return Public(m_style.position[Index(edge)]); }
  CQXFlexValue GetMargin(EQXFlexEdge edge) const { return Public(m_style.margin[Index(edge)]); }
  CQXFlexValue GetPadding(EQXFlexEdge edge) const { return Public(m_style.padding[Index(edge)]); }
  CQXFlexValue GetBorder(EQXFlexEdge edge) const { return Public(m_style.border[Index(edge)]); }
  CQXFlexValue GetWidth() const { return Public(m_style.size[0]); }
  CQXFlexValue GetHeight() const { return Public(m_style.size[1]); }
  CQXFlexValue GetMinWidth() const { return Public(m_style.minSize[0]); }
  CQXFlexValue GetMinHeight() const { return Public(m_style.minSize[1]); }
  CQXFlexValue GetMaxWidth() const { return Public(m_style.maxSize[0]); }
  CQXFlexValue GetMaxHeight() const { return Public(m_style.maxSize[1]); }

  // --- Layout -----------------------------------------------------------------------------------

  // Lays out the subtree of this node as if it were the root, in the given available size
  // (QxFlexUndefined for none) and with the given direction for an inherited one. A node with an
  // owner is treated as a root for this computation: its result is relative to itself.
  void CalculateLayout(float availableWidth, float availableHeight,
                       EQXFlexLayoutDirection direction = EQXFlexLayoutDirection::LTR);

  // Results of the last layout. A node never laid out reports left and top 0 and an undefined
  // width and height (QxFlexUndefined). Left and top are relative to the owner's border box.
  float GetLayoutLeft() const { return Public(m_layout.position[0]); }
  float GetLayoutTop() const { return Public(m_layout.position[1]); }
  float GetLayoutWidth() const { return Public(m_layout.size[0]); }
  float GetLayoutHeight() const { return Public(m_layout.size[1]); }
  EQXFlexLayoutDirection GetLayoutDirection() const { return m_layout.direction; }
  // True when content overflowed the node during the last layout.
  bool GetLayoutHadOverflow() const { return m_layout.hadOverflow; }
  // The margin and the padding on one physical edge (Left, Top, Right or Bottom; any other edge
  // gives 0) as the style gives them in the node's resolved direction: the edge's own value, or the
  // start or end, horizontal or vertical, or all value standing for it. A percentage is one of the
  // width inside the owner's padding and border, as layout takes it (0 without an owner); "auto",
  // no value and a negative padding give 0.
  float GetLayoutMargin(EQXFlexEdge edge) const;
  float GetLayoutPadding(EQXFlexEdge edge) const;

  // Set by a layout pass on each node it laid out; the reader clears it once it has applied the
  // new layout, so a later pass that leaves the node untouched shows up as "no new layout".
  bool HasNewLayout() const { return m_hasNewLayout; }
  void SetHasNewLayout(bool hasNewLayout) { m_hasNewLayout = hasNewLayout; }

 private:
  friend class CQXFlexLayoutPass;

  struct Style {
    EQXFlexLayoutDirection direction = EQXFlexLayoutDirection::Inherit;
    EQXFlexDirection flexDirection = EQXFlexDirection::Column;
    EQXFlexJustify justifyContent = EQXFlexJustify::FlexStart;
    EQXFlexAlign alignContent = EQXFlexAlign::FlexStart;
    EQXFlexAlign alignItems = EQXFlexAlign::Stretch;
    EQXFlexAlign alignSelf = EQXFlexAlign::Auto;
    EQXFlexPositionType positionType = EQXFlexPositionType::Relative;
    EQXFlexWrap flexWrap = EQXFlexWrap::NoWrap;
    EQXFlexOverflow overflow = EQXFlexOverflow::Visible;
    EQXFlexDisplay display = EQXFlexDisplay::Flex;
    // Undefined numbers and values hold NaN inside the engine.
    float flex;
    float flexGrow;
    float flexShrink;
    float aspectRatio;
    CQXFlexValue flexBasis;
    std::array<CQXFlexValue, 2> size;
    std::array<CQXFlexValue, 2> minSize;
    std::array<CQXFlexValue, 2> maxSize;
    // Last, as layout reads the edges as set mostly through Layout::edges.
    std::array<CQXFlexValue, 9> position;
    std::array<CQXFlexValue, 9> margin;
    std::array<CQXFlexValue, 9> padding;
    std::array<CQXFlexValue, 9> border;

    Style();
  };

  // One remembered answer of the layout algorithm for a given offer, within one layout pass.
  struct CacheEntry {
    float availableWidth;
    float availableHeight;
    EQXFlexMeasureMode widthMode;
    EQXFlexMeasureMode heightMode;
    bool valid = false;
    float computedWidth;
    float computedHeight;
  };

  // One call of the layout algorithm on a node in a pass, and its answer. A clean node whose
  // subtree is unchanged answers the same calls in the same order as it did before, so a relayout
  // replays those answers instead of computing them.
  struct Call {
    float availableWidth;
    float availableHeight;
    float ownerWidth;
    float ownerHeight;
    EQXFlexMeasureMode widthMode;
    EQXFlexMeasureMode heightMode;
    EQXFlexLayoutDirection ownerDirection;
    bool performLayout;
    bool hadOverflow;
    float computedWidth;
    float computedHeight;
  };

  // One answer of the measure function, for the offer as the function was given it (inside the
  // margins, padding and border; undefined sizes as QxFlexUndefined).
  struct MeasureAnswer {
    float width;
    float height;
    EQXFlexMeasureMode widthMode;
    EQXFlexMeasureMode heightMode;
    CQXFlexSize content;
  };

  // A measured leaf's latest answers, kept from pass to pass while it stays clean: its content,
  // and so the answer to the very same offer, is then what it was.
  struct MeasureMemo {
    static constexpr int kSize = 8;
    std::array<MeasureAnswer, kSize> answers;
    int count = 0;
    int next = 0;

    void Forget() {
      count = 0;
      next = 0;
    }
  };

  static constexpr int kMeasureCacheSize = 16;
  // A node asked more often in a pass keeps no record and is computed afresh in the next one.
  static constexpr int kRecordedCalls = 4;

  // A node's margin, padding and border on each physical edge (left, top, right, bottom) for one
  // direction, resolved from the edges as set; layout asks for them far more often than they change.
  // A pass resolves them whenever it sets a node's direction, before anything asks for them.
  struct ResolvedEdges {
    std::array<const CQXFlexValue*, 4> margin{};
    std::array<const CQXFlexValue*, 4> padding{};
    // The same in points, where no percentage makes them depend on the owner's size.
    std::array<float, 4> marginPoints{};
    std::array<float, 4> paddingPoints{};
    std::array<float, 4> borderPoints{};
    // Left plus right and top plus bottom: margins, and padding with border.
    std::array<float, 2> marginSum{};
    std::array<float, 2> paddingAndBorderSum{};
    bool marginPercent = false;
    bool paddingPercent = false;
    EQXFlexLayoutDirection direction = EQXFlexLayoutDirection::Inherit;
    bool valid = false;
  };

  struct Layout {
    // Left, top, right, bottom; right and bottom are intermediate values of the algorithm.
    std::array<float, 4> position{};
    std::array<float, 2> size;
    std::array<float, 2> measuredSize;
    EQXFlexLayoutDirection direction = EQXFlexLayoutDirection::Inherit;
    EQXFlexLayoutDirection lastOwnerDirection = EQXFlexLayoutDirection::Inherit;
    bool hadOverflow = false;
    uint32_t lineIndex = 0;
    uint32_t flexBasisGeneration = 0;
    float computedFlexBasis;
    CacheEntry cachedLayout;
    // What a stretched item of a wrapping container was measured with while its lines formed.
    struct {
      float width = 0;
      float height = 0;
      EQXFlexMeasureMode widthMode = EQXFlexMeasureMode::Undefined;
      EQXFlexMeasureMode heightMode = EQXFlexMeasureMode::Undefined;
    } lineOffer;
    uint32_t positionGeneration = 0;  // the pass that last placed the node
    // The calls of the pass `callsGeneration`, `callCount` of them (kRecordedCalls + 1: more than
    // are kept, and the node is computed afresh in the next pass). While `inStep`, a pass repeats
    // them: `replayed` of them so far.
    uint32_t callsGeneration = 0;
    uint8_t callCount = 0;
    uint8_t replayed = 0;
    bool inStep = false;
    // The measure answers looked up are the entries of cachedMeasures below this index, all of the
    // current pass: forgetting them resets the index alone.
    int nextMeasureIndex = 0;
    ResolvedEdges edges;
    std::array<Call, kRecordedCalls> calls;
    std::array<CacheEntry, kMeasureCacheSize> cachedMeasures;
    // Made on the first measure call.
    std::unique_ptr<MeasureMemo> measureMemo;

    Layout();
  };

  static size_t Index(EQXFlexEdge edge) { return static_cast<size_t>(edge); }
  // The laid-out width less the resolved padding and border on the left and right; NaN when not
  // laid out.
  float GetLayoutInnerWidth() const;
  // The laid-out padding on the edge, percentages resolved against the given owner's inner width.
  float LayoutPaddingFor(EQXFlexEdge edge, float ownerWidth) const;
  static float Public(float value);
  static CQXFlexValue Public(CQXFlexValue value);

  template <typename T>
  void Assign(T& field, const T& value);
  void AssignLength(CQXFlexValue& field, float value, EQXFlexUnit unit);
  void AssignNumber(float& field, float value);
  void MarkDirtyAndPropagate();
  bool IsAncestorOrSelf(const CQXFlexNode* node) const;

  // What every layout call looks at first, then the style and the layout; the rarely read parts
  // of both come last.
  std::vector<CQXFlexNode*> m_children;
  CQXFlexNode* m_owner = nullptr;
  void* m_context = nullptr;
  QxFlexMeasureFunc m_measure = nullptr;
  bool m_dirty = true;
  bool m_hasNewLayout = true;
  Style m_style;
  Layout m_layout;
};
