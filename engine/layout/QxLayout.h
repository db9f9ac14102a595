#pragma once
// Layouts: an object attached to one scene node (normally a scene view) that sizes and places the
// node's children in the scene manager's layout passes. CQXLayout is the base of every layout
// class: it owns attaching and detaching, gives every child a per-child config of the class the
// layout asks for (CQXLayoutConfig, QxLayoutConfig.h), reads its own words from the node's
// properties, and runs the two passes: measure (sizes from measure constraints) and arrange (placing).
//
// The size-resolution and placement helpers every concrete layout uses are static members here,
// so all layouts read a child's config alike: how a node's measured size follows from its constraints,
// how the children's constraints follow from the parent's, how a fit-content node grows to its content,
// how children that fill the parent are measured again, and where a child's top-left goes.
//
// Concrete classes are created by class name through the runtime type registry
// (QxCreateByName<IQXLayout>); QxRegisterLayoutTypes (QxLayoutTypes.h) makes sure they are there.
//
// Layout arithmetic compares floats with FLT_EPSILON.
//
// Threads: the main thread only, inside the layout passes and the child events. Nothing locks.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/object/QxPropertiesSource.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "scene/node/QxNodeLayout.h"

class CQXLayoutConfig;
class CQXLayoutPriv;
class CQXSceneNode;

// One axis of a child's size wishes (CQXLayoutConfig::AxisSize). Minimum, size and maximum are
// unset when negative; an unset size means the node's current size.
struct CQXLayoutAxisSize {
  float minimum = -1.0f;
  float size = -1.0f;
  float maximum = -1.0f;
  bool fillParent = false;
  bool fitContent = false;

  bool HasMinimum() const { return minimum >= 0.0f; }
  bool HasSize() const { return size >= 0.0f; }
  bool HasMaximum() const { return maximum >= 0.0f; }
  bool operator==(const CQXLayoutAxisSize&) const = default;
};

class CQXLayout : public CQXScriptableRTTIObject, public IQXLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXLayout, QX_RTTI_NON_INSTANTIABLE, IQXLayout)

 public:
  using MeasureSpec = CQXMeasureSpec;

  // Space on the six sides of a box: the start sides of x, y, z (left, top, front), then the end
  // sides (right, bottom, back). Also the form of a child's margins.
  struct Edges {
    float left = 0.0f;
    float top = 0.0f;
    float front = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float back = 0.0f;

    // axis 0, 1, 2 for x, y, z.
    float Start(int axis) const { return axis == 0 ? left : axis == 1 ? top : front; }
    float End(int axis) const { return axis == 0 ? right : axis == 1 ? bottom : back; }
    float Sum(int axis) const { return Start(axis) + End(axis); }
    bool operator==(const Edges&) const = default;
  };

  // Named places of a child in its free space (GravityToFractions).
  enum Gravity : int32_t {
    Center = 1,
    Left = 2,
    Right = 3,
    Top = 4,
    Bottom = 5,
    Front = 6,
    Back = 7,
    TopLeft = 8,
    TopRight = 9,
    BottomLeft = 10,
    BottomRight = 11,
  };

  // Axis masks of RemeasureChildrenForFillParent.
  enum Dimension : uint32_t {
    DIMENSION_NONE = 0,
    DIMENSION_X = 1,
    DIMENSION_Y = 2,
    DIMENSION_Z = 4,
    DIMENSION_ALL = 7,
  };

  // A gravity fraction below this on an axis means no gravity there.
  static constexpr float kNoGravity = -0.5f;

  // Leaves the children's configs alone: the owner detaches first (the node may be gone already).
  ~CQXLayout() override;
  CQXLayout(const CQXLayout&) = delete;
  CQXLayout& operator=(const CQXLayout&) = delete;

  // ---- IQXLayout ----
  // Refused (logged) when a node is attached already; prepares every current child, then
  // OnAttached.
  void Attach(CQXSceneNode* node) override;
  // Removes every child's config and state; logged without a node.
  void Detach() override;
  CQXSceneNode* GetAttachedNode() const override;
  // Runs Configure against the attached node's properties (logged without a node, nothing when
  // the node has no properties).
  void ConfigureFromAttachedNode() override;
  // Prepares the child's config.
  void OnChildAdded(CQXSceneNode* child) override;
  void OnChildRemoved(CQXSceneNode* child) override;
  void OnChildVisibilityChanged(CQXSceneNode* child) override;
  // OnMeasure, then OnPostMeasure. Must leave the attached node's measured size set.
  void Measure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) override;
  // OnArrange, then OnPostArrange.
  void Arrange() override;
  // CQXLayoutConfig here.
  const CQXRuntimeTypeInfo& GetLayoutConfigType() const override;
  void SetAnimationsEnabled(bool enabled) override;
  bool GetAnimationsEnabled() const override;

  // ---- Settings ----
  void SetPadding(const Edges& padding);
  const Edges& GetPadding() const;
  // On (the default): children are visited from the last to the first.
  void SetReverseChildrenOrder(bool reverse);
  bool GetReverseChildrenOrder() const;
  // Fractions per axis: 0 start, 0.5 centre, 1 end, below kNoGravity none.
  void SetGravity(const glm::vec3& fractions);
  void SetGravity(Gravity gravity);
  const glm::vec3& GetGravity() const;

  // The child at i in layout order (reverse order: from the last child); null out of range or
  // without a node.
  CQXSceneNode* GetChildInOrder(int32_t i) const;
  int32_t GetChildCount() const;

  // (-1, -1, -1) for a code outside the table.
  static glm::vec3 GravityToFractions(int32_t gravity);
  // From defaults: the float of baseWord sets left, top, right and bottom; then baseWord + "-top",
  // "-bottom", "-left", "-right", "-front", "-back" each set one side.
  static Edges ParseEdges(const IQXPropertiesSource& properties, const char* baseWord, const Edges& defaults);
  // The word's gravity (lower-cased: "left", "center", "top-right", "nonex-bottom", …); the
  // defaults when absent, or (logged) when a part of it is not a gravity word.
  static glm::vec3 ParseGravity(const IQXPropertiesSource& properties, const char* word, const glm::vec3& defaults);

  // ---- Size resolution and placement ----
  // The size on one axis of a node with axis record `axis` and current size nodeSize under constraint.
  static float ResolveAxisSize(const MeasureSpec& spec, const CQXLayoutAxisSize& axis, float nodeSize);
  // The node's measured size under the constraints (null: Unspecified), with its minimum, maximum and
  // aspect ratio.
  static glm::vec3 GetMeasuredSize(CQXSceneNode& node, const MeasureSpec* x, const MeasureSpec* y,
                                   const MeasureSpec* z);
  // Makes the constraints of the node's fit-content axes Unspecified (null and Exactly constraints stay);
  // true when one was changed: the node then sizes itself by its content.
  static bool RelaxFitContentSpecs(CQXSceneNode& node, MeasureSpec* x, MeasureSpec* y, MeasureSpec* z);
  // Grows each fit-content axis of measured to content + padding (at least an Exactly constraint's
  // size), within the node's minimum and maximum and aspect ratio.
  static void ApplyConstraints(CQXSceneNode& node, glm::vec3& measured, const glm::vec3& content, const Edges& padding,
                               const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z);
  // Measures child under the parent's constraints less padding and the child's margins.
  static void MeasureChild(CQXSceneNode& child, const MeasureSpec& x, const MeasureSpec& y, const MeasureSpec& z,
                           const Edges& padding);
  // The constraint of a child on one axis: available = parent size - reserved (at least 0).
  static MeasureSpec MakeChildSpec(const MeasureSpec& parent, float reserved, float scaledConfiguredSize,
                                   const CQXLayoutAxisSize& axis);
  // Each size divided by the scale of its axis (0 where the scale is within FLT_EPSILON of 0).
  static void DivideSpecsByScale(const glm::vec3& scale, MeasureSpec& x, MeasureSpec& y, MeasureSpec& z);
  // Measures the visible, layoutable children that fill the parent on an axis of dimensions
  // again, now that the parent's size is known; the other axes keep their sizes.
  static void RemeasureChildrenForFillParent(CQXSceneNode& node, const glm::vec3& measured, const Edges& padding,
                                             uint32_t dimensions);
  // Measures the visible, layoutable background children exactly to size, without padding.
  static void MeasureBackgroundChildren(CQXSceneNode& node, const glm::vec3& size);
  // The top-left of a child of childSize in a parent of parentSize, by the item gravity or else
  // the layout gravity; an axis without either keeps current.
  static glm::vec3 ComputeChildPosition(const glm::vec3& layoutGravity, const glm::vec3& itemGravity,
                                        const glm::vec3& offset, const glm::vec3& parentSize, const Edges& padding,
                                        const glm::vec3& childSize, const Edges& margins, const glm::vec3& current);
  // The node position that puts the child's top-left at topLeft: topLeft + (pivot - local bounds
  // minimum) × scale. A list's placeholder (a streamable view) and a child whose config places it
  // by its frame count their origin as their top-left, whatever they draw outside it.
  static glm::vec3 ToNodePosition(const glm::vec3& topLeft, CQXSceneNode& child);

  // The child's CQXLayoutConfig: the node's default config is made when it has none; null when
  // the node's config is of another kind or cannot be made.
  static CQXLayoutConfig* GetChildConfig(CQXSceneNode& child);
  // The same for reading: a config with everything unset stands in for a missing one.
  static const CQXLayoutConfig& ReadChildConfig(CQXSceneNode& child);
  // Visible, and its config (made when missing) lets the layout size and place it.
  static bool IsVisibleAndLayoutable(CQXSceneNode& child);

 protected:
  CQXLayout();

  // Reads padding, reverse order and gravity from the attached node. Overrides call their base
  // first.
  virtual void Configure();
  virtual void OnAttached() {}
  virtual void OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) = 0;
  virtual void OnArrange() = 0;
  virtual void OnPostMeasure(const MeasureSpec* /*x*/, const MeasureSpec* /*y*/, const MeasureSpec* /*z*/) {}
  virtual void OnPostArrange() {}
  // A per-child state for each child; none here.
  virtual std::unique_ptr<IQXLayoutState> CreateLayoutState() { return nullptr; }
  virtual void ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position);
  // SetSize without a new layout request.
  virtual void ApplyChildSize(CQXSceneNode& child, const glm::vec3& size);

  // MeasureChild as if the child's scale were scale.
  static void MeasureChildAtScale(CQXSceneNode& child, const MeasureSpec& x, const MeasureSpec& y, const MeasureSpec& z,
                                  const Edges& padding, const glm::vec3& scale);

  // Gives child a config of GetLayoutConfigType's class (keeping one that is such a config
  // already) and a state when CreateLayoutState makes one.
  void PrepareChild(CQXSceneNode& child);

 private:
  std::unique_ptr<CQXLayoutPriv> m_priv;
};
