#pragma once
// The shadow nodes of the video components, both driven by a VideoController that owns the
// player:
// - ShadowVideo ("Video") makes its own CQXVideoSurfaceView (through the view builder) and keeps
//   the view's video node "_VideoNode" as large as the laid-out view. Its props reach the video
//   controller first, then the common view props.
// - ShadowVideoRef ("VideoRef") binds by name to a CQXVideoSurfaceView inside a loaded
//   composition; its props reach the reference's view controller and the video controller.
// Both name "VideoModule" as their manager; the video module reaches the player through
// GetVideoPlayer (made on first use), and must ask again for every command.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "component/ReactComponent.h"
#include "controllers/VideoController.h"
#include "player/QxVideoSurfaceView.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"

class CQXAbstractVideoPlayer;
class CQXSceneManager;
class CQXSceneNode;

namespace qx::react {

// The eighteen video events of a node, registered in VideoEventIndex order.
class VideoEvents {
 public:
  explicit VideoEvents(ReactComponent* owner);
  VideoDirectEvents GetPointers();

 private:
  std::array<std::unique_ptr<ReactComponent::EventBase<0u>>, kVideoEventCount> m_events;
};

class ShadowVideo : public ShadowView {
  QX_RTTI_CLASS(ShadowVideo, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowVideo();
  ~ShadowVideo() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  qx::dyn::Value GetConstants() override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  bool OnInitialized() override;
  void OnLayoutApplied() override;

  // The counterpart as the video surface view it is built as.
  CQXVideoSurfaceView* GetCounterpart() const override;
  CQXVideoSurfaceView* GetCounterpart() override;
  CQXAbstractVideoPlayer* GetVideoPlayer() { return m_videoController.GetVideoPlayer(); }
  VideoController& GetVideoController() { return m_videoController; }

 private:
  VideoController m_videoController;
  VideoEvents m_events;
};

class ShadowVideoRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowVideoRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowVideoRef();
  ~ShadowVideoRef() override;

  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXTypedObject GetRuntimeTypePair() override;

  // The named layer, when it is a CQXVideoSurfaceView; null, logged, otherwise.
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;
  // The bound video surface view; null while unbound.
  CQXVideoSurfaceView* GetCounterpart() const override;
  CQXVideoSurfaceView* GetCounterpart() override;

  CQXAbstractVideoPlayer* GetVideoPlayer() { return m_videoController.GetVideoPlayer(); }
  VideoController& GetVideoController() { return m_videoController; }

 private:
  VideoController m_videoController;
  VideoEvents m_events;
};

}  // namespace qx::react
