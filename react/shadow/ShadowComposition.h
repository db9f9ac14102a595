#pragma once
// The shadow node of "Composition": shows a composition exported from the motion-design tool (a
// view template named by the "source" prop) inside the React layout. The node builds a view from
// the template, hangs it under its counterpart (a CompositionView), scales it to the size flexbox
// gives the node (a composition inside another keeps its natural size), reports the markers of
// its timeline in "onTimelinesLoaded" and lets the reference nodes placed under it bind by name to
// layers of the loaded view. Its React children are references: they take no part in the yoga
// tree or in the counterpart.
//
// The template is loaded again only when "source" changes; the new view then replaces the old
// one and the references bind to it anew. A template of zero width or height measures (0, 0).
// A missing template is logged at ERROR under "ShadowComposition" and leaves the node as it was.
//
// Threads: main thread only.

#include <memory>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "layout/QxStackLayout.h"
#include "props/DecoratorMap.h"
#include "shadow/IShadowRef.h"
#include "shadow/ShadowView.h"
#include "signal/signal/QxSignal.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowComposition : public ShadowView, public IShadowRef {
  QX_RTTI_CLASS(ShadowComposition, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  // The counterpart's layout: a stack layout that emits PostArranged after each arrange pass.
  class AnimatingLayout : public CQXStackLayout {
   public:
    CQXSignal<> PostArranged;

   protected:
    void OnPostArrange() override;
  };

  ShadowComposition();
  ~ShadowComposition() override;

  static void SetupDecoratorMap(DecoratorMap<ShadowComposition>& map);
  // The marker names of the timeline of the template view was built from, in marker order; an
  // empty array when it has none.
  static qx::dyn::Value GetTimelineMarkerNames(CQXSceneView* view);

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  void OnChildAdded(ReactComponent* child, size_t index) override;
  void OnChildRemoved(ReactComponent* child, size_t index) override;
  void OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;

  // ShadowView's layout step, then each reference below (through IShadowRef nodes only).
  void OnLayoutApplied() override;

  // IShadowRef
  CQXSceneNode* GetRootNode() override;
  CQXSceneView* GetSceneView() const override;
  CQXSceneView* GetSceneView() override;
  const CQXString& GetRefName() override { return m_source; }
  // Moves a freshly built view in and tells the references; a composition whose view is already
  // in place (told again by a composition above it) does nothing.
  void OnCompositionLoaded(ShadowComposition* composition) override;
  void OnParentRefCleared() override;

  // Builds the view of the current source and moves it in; logged when there is no template.
  void LoadComposition();
  // The next arrange pass of the counterpart marks the yoga node dirty (the surface changed size).
  void RequestRelayout() { m_relayoutRequested = true; }

  // Yoga's measure function: see the class comment.
  CQXFlexSize Measure(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                      EQXFlexMeasureMode heightMode);

  const CQXString& GetSource() const { return m_source; }
  bool IsSizedByLayout() const { return m_sizedByLayout; }
  bool IsRelayoutRequested() const { return m_relayoutRequested; }

 private:
  void SetSource(CQXString source);
  void SetTestId(CQXString testId);
  void OnCounterpartArranged();
  // Tells child and the IShadowRef nodes below it that the composition is loaded or gone.
  void NotifyLoaded(ReactComponent* child);
  void NotifyUnloaded(ReactComponent* child);
  // For a new source: the references below child (not those of nested compositions) let go of
  // their parents, and find them again once the new view is in, parents first.
  static void UnbindForReload(ReactComponent* child);
  static void ReattachReferences(ReactComponent* child);

  std::unique_ptr<CQXSceneView> m_pendingView;
  CQXSceneView* m_loadedRoot = nullptr;
  CQXString m_source;
  // The source m_loadedRoot was built from.
  CQXString m_loadedSource;
  bool m_sizedByLayout = false;
  bool m_relayoutRequested = true;
  // The next "loaded" step reattaches the references (a new source replaced the view).
  bool m_reattachReferences = false;
};

}  // namespace qx::react
