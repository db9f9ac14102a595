#pragma once
// The Geo views: a small retained tree of rectangles in screen pixels (origin top left, y down)
// that the developer tools build their own user interface from, apart from the scene graph. A
// view has a local position and scale relative to its parent and derives its world position and
// scale eagerly whenever a transform changes. Each view draws into the geometry batch (background,
// children in list order, then its focus frame on top), routes key and pointer input to its
// children from the topmost down, lays out its children by its layout flags, and takes part in a
// focus model of its own (arrow keys, Tab) that reuses the engine's spatial and reading-order
// focus searches. Property animations run on the engine clock.
//
// Views are always owned by std::shared_ptr (a parent owns its children, a child knows its parent
// weakly); operations that need a shared pointer to the view itself take it from the weak
// self-reference, so a view that is not owned that way must not call them.
//
// Threads: the main thread only. Signals are emitted synchronously from the calls that cause them.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/value/QxAny.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTime.h"

class CQXGeometryBatch;
class CQXKeyEvent;
class CQXTimeInterpolator;

class CQXGeoView : public std::enable_shared_from_this<CQXGeoView> {
 public:
  // Bits of layoutFlags; the developer tools combine them by name.
  enum LayoutFlag : uint16_t {
    Vertical = 0x0001,            // stack the visible children top to bottom
    Horizontal = 0x0002,          // stack them left to right (wins over Vertical)
    FillHeight = 0x0004,          // the parent's height less its padding; in a Vertical parent, a share
    FitHeight = 0x0008,           // padding + lowest child bottom
    FillWidth = 0x0010,           // the parent's width less its padding; in a Horizontal parent, a share
    FitWidth = 0x0020,            // padding + rightmost child edge
    AlignTop = 0x0040,            // placed at the parent's padding
    AlignBottom = 0x0080,         // placed against the parent's bottom padding
    CenterVertically = 0x0100,    // centred in the parent's height (padding not used)
    AlignLeft = 0x0200,           // placed at the parent's padding
    AlignRight = 0x0400,          // placed against the parent's right padding
    CenterHorizontally = 0x0800,  // centred in the parent's width (padding not used)
    Wrap = 0x1000,                // stacking starts a new row (column) when a child does not fit
  };

  enum FocusState : int32_t {
    NotFocusable = 0,
    Focusable = 1,
    Focused = 2,
  };

  // The animatable properties, carried by AnimationCompleted.
  enum PropertyType : int32_t {
    Position = 0,   // local position, glm::vec2
    PositionX = 1,  // local x, float
    PositionY = 2,  // local y, float
    Scale = 3,      // local scale, float
    Size = 4,       // size, glm::vec2
    Width = 5,      // float
    Height = 6,     // float
  };

  // One property moving from its value at creation to an end value over a duration, advanced by
  // the engine clock, which it joins at creation and leaves when it completes or is destroyed.
  class PropertyAnimation : public CQXTime::UpdateListener {
   public:
    // A null interpolator stands for the shared quadratic ease-in-ease-out curve.
    PropertyAnimation(const std::shared_ptr<CQXGeoView>& target, PropertyType type, const CQXAny& endValue,
                      uint64_t durationMs, CQXTimeInterpolator* interpolator);
    ~PropertyAnimation() override;

    bool OnUpdate(uint64_t elapsedMicroseconds) override;
    // Applies the end value, leaves the clock and has the view emit AnimationCompleted; once.
    void Complete();
    bool IsCompleted() const { return m_completed; }

    PropertyType GetType() const { return m_type; }
    uint64_t GetElapsedMs() const { return m_elapsedMs; }
    uint64_t GetDurationMs() const { return m_durationMs; }
    const CQXAny& GetStartValue() const { return m_startValue; }
    const CQXAny& GetEndValue() const { return m_endValue; }

   private:
    std::weak_ptr<CQXGeoView> m_target;
    PropertyType m_type;
    uint64_t m_elapsedMs = 0;
    uint64_t m_durationMs;
    CQXAny m_startValue;
    CQXAny m_endValue;
    CQXTimeInterpolator* m_interpolator;  // shared, not owned
    bool m_completed = false;
  };

  static constexpr uint32_t kAppend = 0xFFFFFFFFu;

  CQXGeoView(const glm::vec2& position, const glm::vec2& size);
  virtual ~CQXGeoView();
  CQXGeoView(const CQXGeoView&) = delete;
  CQXGeoView& operator=(const CQXGeoView&) = delete;

  // ---- Tree ----
  // Inserts before index, or appends when index is at or past the end. A child that still has a
  // living parent, the view itself or one of its ancestors is refused with an error line.
  void AddChild(const std::shared_ptr<CQXGeoView>& child, uint32_t index = kAppend);
  // False when child is not a child of this view. The removed child keeps its world transform.
  bool RemoveChild(const std::shared_ptr<CQXGeoView>& child);
  void RemoveAllChildren();
  // Empty without a parent or when it no longer exists.
  std::shared_ptr<CQXGeoView> GetParent() const;
  const std::vector<std::shared_ptr<CQXGeoView>>& GetChildren() const;

  // ---- Transform ----
  // Without force, a move below FLT_EPSILON on both axes changes nothing.
  void SetPosition(const glm::vec2& position, bool force = false);
  // SetPosition with the parent given rather than looked up (the layout passes hold it already).
  void SetPositionWithParent(const glm::vec2& position, const std::shared_ptr<CQXGeoView>& parent, bool force);
  const glm::vec2& GetPosition() const;
  const glm::vec2& GetWorldPosition() const;
  void SetScale(float scale);
  float GetScale() const;
  float GetWorldScale() const;
  // Extent of the visible children plus padding, written by every layout pass.
  const glm::vec2& GetContentSize() const;
  // Recomputes the world values from the parent (scale, then position).
  void RefreshTransform();
  // The world rectangle, edges included.
  bool ContainsPoint(float x, float y) const;
  bool ContainsPoint(int32_t x, int32_t y) const;
  // The child is visible and its rectangle in this view's local frame touches this view's size.
  bool IsChildInBounds(const std::shared_ptr<CQXGeoView>& child) const;

  // ---- What each kind of view redefines ----
  virtual void Draw(CQXGeometryBatch& batch);
  // Offers the key to the children in bounds, last first, and to the one holding the focus even
  // when it is out of bounds.
  virtual bool HandleKeyEvent(const CQXKeyEvent& event);
  // type is a CQXEvent::Type; z carries the wheel amount of ActionWheel. pointerId and flag are
  // passed on unchanged.
  virtual bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                                  uint8_t flag);
  virtual void DrawFocusFrame(CQXGeometryBatch& batch);
  virtual void Layout(CQXGeometryBatch& batch);
  // Brings view (a descendant) into sight where this view can scroll, then asks the parent for
  // this view.
  virtual void EnsureChildVisible(const std::shared_ptr<CQXGeoView>& view);
  // Asks the parent to bring this view into sight.
  void EnsureVisible();

  // ---- Focus ----
  // Direction 0 up, 1 down, 2 right, 3 left; empty for any other or an expired link.
  std::shared_ptr<CQXGeoView> GetNeighbour(int32_t direction) const;
  // This view when focused, else the first focused descendant depth first; empty when none.
  std::shared_ptr<CQXGeoView> FindFocusedView();
  // The focusable (not focused) visible views of root's tree, depth first, root included.
  static std::vector<std::shared_ptr<CQXGeoView>> CollectFocusableViews(const std::shared_ptr<CQXGeoView>& root);
  // Where focus goes from current (may be empty) in direction 0-5 (4 next, 5 previous): an
  // explicit neighbour of current or of an ancestor first, else the geometric search in the
  // nearest ancestor that has a candidate, else in root.
  static std::shared_ptr<CQXGeoView> FindNextFocus(const std::shared_ptr<CQXGeoView>& root,
                                                   const std::shared_ptr<CQXGeoView>& current, int32_t direction);
  static std::shared_ptr<CQXGeoView> FindFocusTarget(const std::shared_ptr<CQXGeoView>& container,
                                                     const std::shared_ptr<CQXGeoView>& current, int32_t direction);
  // Called on the root of a tree: moves its focus to view when view is focusable.
  void FocusView(const std::shared_ptr<CQXGeoView>& view);

  // ---- Animation ----
  // endValue holds a float or a glm::vec2 as the type needs; a null interpolator takes the shared
  // quadratic ease-in-ease-out curve. Replaces a running animation of the same property without
  // completing it.
  void AnimateProperty(PropertyType type, const CQXAny& endValue, uint64_t durationMs,
                       CQXTimeInterpolator* interpolator);
  // Stops the animation of that property, completing it first when complete is true.
  void StopAnimation(PropertyType type, bool complete);

  // ---- Fields the code building a tree assigns directly ----
  CQXColor backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};  // filled behind the view when its alpha is above 0
  glm::vec2 size{0.0f, 0.0f};                        // local units; takes effect at the next layout
  bool visible = true;                               // invisible views are not drawn, laid out or offered input
  int32_t focusState = NotFocusable;                 // a FocusState
  CQXColor focusColor{1.0f, 1.0f, 0.0f, 1.0f};       // "yellow"
  uint16_t layoutFlags = 0;                          // LayoutFlag bits
  float spacing = 10.0f;                             // gap between stacked children
  float padding = 0.0f;                              // inset for fill, align, stack and fit
  // Explicit focus targets of the arrow keys, followed even to views that cannot take focus.
  std::weak_ptr<CQXGeoView> leftNeighbour;
  std::weak_ptr<CQXGeoView> rightNeighbour;
  std::weak_ptr<CQXGeoView> upNeighbour;
  std::weak_ptr<CQXGeoView> downNeighbour;

  CQXSignal<PropertyType> AnimationCompleted;
  CQXSignal<> FocusGained;
  CQXSignal<> FocusLost;

 protected:
  // Moves the focus of the tree from whatever holds it to target.
  static void MoveFocus(const std::shared_ptr<CQXGeoView>& from, const std::shared_ptr<CQXGeoView>& target);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// Stacks its children horizontally when at least as wide as high, vertically otherwise.
class CQXGeoViewAutoLayout : public CQXGeoView {
 public:
  CQXGeoViewAutoLayout(const glm::vec2& position, const glm::vec2& size);
  void Layout(CQXGeometryBatch& batch) override;
};
