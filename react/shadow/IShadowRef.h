#pragma once
// What a node under which reference components may be placed offers them: compositions, view
// references and timeline references. A child reference reaches the loaded composition's root
// through it, the scene view its name is looked up in, and its parent's own name.
//
// Threads: main thread only.

#include "foundation/string/QxString.h"

class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowComposition;

class IShadowRef {
 public:
  virtual ~IShadowRef() = default;

  // Non-null once the composition above is loaded (callers only test it).
  virtual CQXSceneNode* GetRootNode() = 0;
  // The scene view that references placed under this node look their names up in.
  virtual CQXSceneView* GetSceneView() const = 0;
  virtual CQXSceneView* GetSceneView() = 0;
  // After a layout pass; a composition passes it on to its reference children.
  virtual void OnLayoutApplied() = 0;
  virtual const CQXString& GetRefName() = 0;
  // The composition above (or this node itself) has its content: bind now.
  virtual void OnCompositionLoaded(ShadowComposition* composition) = 0;
  // The parent reference went away: unbind.
  virtual void OnParentRefCleared() = 0;
};

}  // namespace qx::react
