#pragma once
// The root of every shadow tree and the place where it is shown.
//
// ShadowRootView owns the engine view under which everything the JavaScript application renders
// hangs; flexbox layout is computed from it once per bridge update, in its counterpart's size, and
// only while that counterpart has a parent scene node. Its own counterpart is placed and sized by
// whoever shows it, never by the layout.
//
// ShadowRootAttachmentPoint stands for that place (the React root view, the red error screen):
// attaching a root hands the point the root's counterpart through OnRootViewAttached, detaching
// takes it back through OnRootViewDetached. Root and point only point at each other; destroying
// either side detaches. A point whose detached hook must run when it goes detaches in its own
// destructor: by the time the base's runs, the subclass's hook is gone.
//
// Threads: main thread only.

#include "shadow/ShadowView.h"

namespace qx::react {

class ShadowRootAttachmentPoint;

class ShadowRootView : public ShadowView {
  QX_RTTI_CLASS(ShadowRootView, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowRootView();
  ~ShadowRootView() override;

  // Detaches from the current point, then attaches to point (which must not be null).
  void AttachToAttachmentPoint(ShadowRootAttachmentPoint* point);
  void DetachFromAttachmentPoint();
  ShadowRootAttachmentPoint* GetAttachmentPoint() const { return m_attachmentPoint; }
  // Lays the tree out when it is dirty and the counterpart is shown somewhere.
  void CalculateLayout();

  bool AcceptsEvent(const Event& event) override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  void OnLayoutApplied() override;
  CQXTypedObject GetRuntimeTypePair() override;

 private:
  ShadowRootAttachmentPoint* m_attachmentPoint = nullptr;
};

class ShadowRootAttachmentPoint {
 public:
  ShadowRootAttachmentPoint() = default;
  ShadowRootAttachmentPoint(const ShadowRootAttachmentPoint&) = delete;
  ShadowRootAttachmentPoint& operator=(const ShadowRootAttachmentPoint&) = delete;
  virtual ~ShadowRootAttachmentPoint();

  // Detaches the root held here, records root and tells the subclass.
  void AttachRootView(ShadowRootView* root, CQXSceneNode* counterpart);
  void DetachRootView();
  ShadowRootView* GetRootView() const { return m_rootView; }

 protected:
  virtual void OnRootViewAttached(ShadowRootView* /*root*/, CQXSceneNode* /*counterpart*/) {}
  virtual void OnRootViewDetached(ShadowRootView* /*root*/, CQXSceneNode* /*counterpart*/) {}

 private:
  ShadowRootView* m_rootView = nullptr;
};

}  // namespace qx::react
