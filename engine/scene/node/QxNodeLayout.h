#pragma once
// What a scene node asks of the layouts subsystem, which sits above the scene graph: the
// constraint it is measured under on each axis, the per-child settings it owns, and the per-child
// results it owns. The layouts subsystem derives CQXLayoutConfig from IQXLayoutConfig and
// CQXLayoutState from IQXLayoutState, registers CQXLayoutConfig with the runtime type registry
// (the node creates its default config by that name), and takes CQXMeasureSpec as
// CQXLayout::MeasureSpec.
//
// Threads: the main thread only, inside the layout passes.

#include <cstdint>
#include <map>

#include <glm/vec3.hpp>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxString.h"

class CQXAbstractTimeline;
class CQXSceneNode;

// The constraint on one axis of a measure pass.
struct CQXMeasureSpec {
  enum Mode : int32_t {
    Unspecified = 0,  // no limit; the size is ignored
    AtMost = 1,       // the size is the space available
    Exactly = 2,      // the node takes the size
  };

  int32_t mode = Unspecified;
  float size = 0.0f;
};

// A node's per-child layout settings.
class IQXLayoutConfig {
  QX_RTTI_CLASS(IQXLayoutConfig, QX_RTTI_NON_INSTANTIABLE)

 public:
  // The class the node creates as its default config.
  static constexpr const char* kDefaultClassName = "CQXLayoutConfig";

  virtual ~IQXLayoutConfig() = default;

  // False: the layout neither sizes nor places the node.
  virtual bool IsLayoutable() const = 0;
  // Reads the node's property words (the node is the properties source).
  virtual void ConfigureFromNode(const CQXSceneNode& node) = 0;
  // The node's measured size under the constraints of the three axes (CQXLayout::GetMeasuredSize).
  virtual glm::vec3 GetMeasuredSize(CQXSceneNode& node, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                                    const CQXMeasureSpec& z) = 0;
};

// A layout as the scene graph drives it: a scene view owns one, attaches it, tells it about its
// children and runs its two passes. The layouts subsystem's CQXLayout implements it; a view creates
// its layout by class name through the runtime type registry and reaches it through this interface.
// The layouts register their classes with IQXLayout among their record's bases, so that a view can
// create one by the name a template gives.
class IQXLayout {
  QX_RTTI_CLASS(IQXLayout, QX_RTTI_NON_INSTANTIABLE)

 public:
  virtual ~IQXLayout() = default;

  virtual void Attach(CQXSceneNode* node) = 0;
  virtual void Detach() = 0;
  virtual CQXSceneNode* GetAttachedNode() const = 0;
  // Re-reads the layout's property words from the attached node.
  virtual void ConfigureFromAttachedNode() = 0;
  virtual void OnChildAdded(CQXSceneNode* child) = 0;
  virtual void OnChildRemoved(CQXSceneNode* child) = 0;
  virtual void OnChildVisibilityChanged(CQXSceneNode* child) = 0;
  // The measure pass under the constraints of the three axes, then the arrange pass.
  virtual void Measure(const CQXMeasureSpec* x, const CQXMeasureSpec* y, const CQXMeasureSpec* z) = 0;
  virtual void Arrange() = 0;
  // The type record of the per-child config class the layout gives each child.
  virtual const CQXRuntimeTypeInfo& GetLayoutConfigType() const = 0;
  // Off while the owning view's in- or out-timeline plays: the layout then moves the children
  // those timelines move as well.
  virtual void SetAnimationsEnabled(bool enabled) = 0;
  virtual bool GetAnimationsEnabled() const = 0;
};

// What a layout asks of its node beyond the scene node: the node's in-, out- and named timelines
// that move its children, and the size of the composition it was built from (a scene view). A
// layout finds it by casting its attached node to this interface; it offers each of the timelines
// the positions it computes, so that they start from or end at them.
class IQXLayoutHost {
 public:
  using TimelineMap = std::map<CQXString, CQXAbstractTimeline*>;

  virtual ~IQXLayoutHost() = default;

  // Null when there is none.
  virtual CQXAbstractTimeline* GetInTimeline() const = 0;
  virtual CQXAbstractTimeline* GetOutTimeline() const = 0;
  // A copy of the named timelines (not owned), in key order.
  virtual void GetTimelines(TimelineMap& timelines) const = 0;
  // The width and height of the view template the node was built from (loaded on demand); false
  // when it has none or it cannot be had.
  virtual bool GetTemplateSize(float& width, float& height) const = 0;
};

// A node's per-child layout results.
class IQXLayoutState {
 public:
  virtual ~IQXLayoutState() = default;
};
