#pragma once
// The scene view that places a native platform surface (a web page, a native video) inside the
// scene. The surface itself is reached through a CQXPlatformViewProxy that a platform layer
// implements; the view only knows its operations. Live, the view's surface node punches a
// transparent hole into the graphics layer so that the native surface below shows through; as a
// texture, the proxy's material is drawn like any other content.
//
// The surface node ("<view name>_PlatformSurfaceNode", a CQXPlatformViewProxyEventTargetNode) is
// made by Init and kept out of the view's children until a proxy is attached; detaching the proxy
// takes it out again. Each frame the view sends the proxy its visibility and, when its rounded
// screen rectangle changed, the rectangle; in Automatic mode a change switches to the texture at
// once, the true rectangle follows 250 ms after the last change and live presentation 250 ms
// later. This port has no proxy of its own; a platform layer (or a test) brings one.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "scene/node/QxSceneNode.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"

class CQXMaterial;
class CQXTimer;

// The platform's handle on one native surface. The platform calls NotifyContentChanged whenever
// the texture content changed; the destructor tells the delegate that the proxy is gone.
class CQXPlatformViewProxy {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnProxyContentChanged() = 0;
    virtual void OnProxyDestroyed() = 0;
  };

  // The platform's proxy for a new native surface. This port has none: null, with a warning.
  static std::unique_ptr<CQXPlatformViewProxy> CreateForPlatform();

  CQXPlatformViewProxy() = default;
  CQXPlatformViewProxy(const CQXPlatformViewProxy&) = delete;
  CQXPlatformViewProxy& operator=(const CQXPlatformViewProxy&) = delete;
  virtual ~CQXPlatformViewProxy();

  virtual void SetLive(bool live) = 0;
  virtual void OnSizeChanging() {}
  virtual void OnSizeSettled() {}
  // x, y, width, height in screen pixels.
  virtual void SetRect(const int32_t* rect) = 0;
  virtual void SetVisible(bool visible) = 0;
  // The material that shows the content as a texture.
  virtual const std::shared_ptr<CQXMaterial>& GetMaterial() = 0;

  void SetDelegate(Delegate* delegate) { m_delegate = delegate; }
  Delegate* GetDelegate() const { return m_delegate; }
  void NotifyContentChanged();

 private:
  Delegate* m_delegate = nullptr;
};

// The node that draws the platform surface (its hole or its texture); its class lets event and
// picking code tell it from other nodes.
class CQXPlatformViewProxyEventTargetNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPlatformViewProxyEventTargetNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  CQXPlatformViewProxyEventTargetNode();
  ~CQXPlatformViewProxyEventTargetNode() override;
};

class CQXPlatformView : public CQXSceneView, public CQXTime::UpdateListener, public CQXPlatformViewProxy::Delegate {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPlatformView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  enum PresentationMode : int32_t {
    Texture = 0,
    Live = 1,
    Automatic = 2,
  };

  CQXPlatformView();
  ~CQXPlatformView() override;

  // The scene view's Init, then the hole-punch material and the surface node (held, not a child),
  // and the view follows the framework clock; false, logged under "CQXPlatformView", when the base
  // fails.
  bool Init() override;

  // Texture shows the texture, Live and Automatic present live; other values are only stored.
  void SetPresentationMode(PresentationMode mode);
  PresentationMode GetPresentationMode() const { return m_mode; }
  bool IsLive() const { return m_live; }

  // Attaches the proxy (null detaches): the view becomes its delegate and the surface node one of
  // the view's children; detaching empties the node's material and holds it outside the tree.
  // The proxy is not owned.
  void SetProxy(CQXPlatformViewProxy* proxy);
  CQXPlatformViewProxy* GetProxy() const { return m_proxy; }

  // Null before Init.
  CQXPlatformViewProxyEventTargetNode* GetSurfaceNode() const { return m_surfaceNode; }
  const std::shared_ptr<CQXMaterial>& GetHolePunchMaterial() const { return m_holePunchMaterial; }

  // The rectangle last sent or to be settled: x, y, width, height in screen pixels.
  const int32_t* GetLastRect() const { return m_lastRect; }

  // Each frame: visibility to the proxy, and the rectangle when it changed (see the class comment).
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

  // The native surface's node (hole or texture) takes the view's new size.
  void OnSizeChanged() override;

  // Delegate of the proxy.
  void OnProxyContentChanged() override;
  void OnProxyDestroyed() override;

 private:
  void ShowLive();
  void ShowTexture();
  void OnRectSettled();
  void OnSizeSettled();
  // The view's rectangle on the screen, rounded to whole pixels.
  void ScreenRect(int32_t* rect);
  void LogPresentation(const char* word) const;

  CQXPlatformViewProxy* m_proxy = nullptr;
  std::unique_ptr<CQXPlatformViewProxyEventTargetNode> m_heldSurfaceNode;
  CQXPlatformViewProxyEventTargetNode* m_surfaceNode = nullptr;
  PresentationMode m_mode = Automatic;
  bool m_live = true;
  std::shared_ptr<CQXMaterial> m_holePunchMaterial;
  int32_t m_lastRect[4] = {0, 0, 0, 0};
  bool m_listening = false;
  std::unique_ptr<CQXTimer> m_goLiveTimer;
  std::unique_ptr<CQXTimer> m_rectTimer;
  std::unique_ptr<CQXTimer> m_sizeTimer;
};
