/*
 * Keeps a native surface aligned with a scene view and switches it between live display and a
 * texture. Once Init has registered the view with the framework clock, OnUpdate compares the
 * screen rectangle with the last one each frame; a change goes to the proxy and restarts the
 * rectangle timer. When that runs out, OnRectSettled sends the true rectangle and, in Automatic
 * mode, starts the timer that ends in ShowLive. The surface node is owned either by the child list
 * or by m_heldSurfaceNode, and m_surfaceNode points to it in both cases.
 */
#include "view/web/QxPlatformView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxMaterial.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/time/QxTimer.h"

QX_RTTI_REGISTER(CQXPlatformViewProxyEventTargetNode);
QX_RTTI_REGISTER(CQXPlatformView);

namespace {

constexpr const char* kPlatformViewTag = "CQXPlatformView";
// Colour: source alpha over one minus source alpha, subtracted from what is drawn; alpha: one and
// one. An opaque quad in this mode leaves transparent black where it covers.
constexpr int32_t kHolePunchBlendMode = 2;
// Each step of the way back to live presentation: rectangle settled, then live.
constexpr uint64_t kSettleMilliseconds = 250;
// At or below this composite opacity the native surface is hidden.
constexpr float kVisibleOpacity = 0.03f;

// The callers use Start without an interval, so the one set here applies; single shot makes each
// start fire once at most.
std::unique_ptr<CQXTimer> MakeSettleTimer() {
  auto timer = std::make_unique<CQXTimer>();
  timer->SetSingleShot(true);
  timer->SetInterval(kSettleMilliseconds);
  return timer;
}

}  // namespace

// ---- Proxy ----

std::unique_ptr<CQXPlatformViewProxy> CQXPlatformViewProxy::CreateForPlatform() {
  QX_LOG("CQXPlatformViewProxy", CQXLogSeverity::Warning, "CQXPlatformViewProxy is not supported on this platform.");
  return nullptr;
}

CQXPlatformViewProxy::~CQXPlatformViewProxy() {
  if (m_delegate == nullptr) return;
  // The pointer is cleared before the call because the view answers with SetProxy(nullptr), which
  // calls back into this proxy. The derived part is already destroyed here, so a delegate must not
  // call the pure virtual methods; SetDelegate is not virtual and still works.
  Delegate* delegate = std::exchange(m_delegate, nullptr);
  delegate->OnProxyDestroyed();
}

void CQXPlatformViewProxy::NotifyContentChanged() {
  if (m_delegate != nullptr) m_delegate->OnProxyContentChanged();
}

// ---- Surface node ----

CQXPlatformViewProxyEventTargetNode::CQXPlatformViewProxyEventTargetNode() = default;

CQXPlatformViewProxyEventTargetNode::~CQXPlatformViewProxyEventTargetNode() = default;

// ---- View ----

CQXPlatformView::CQXPlatformView()
    : m_goLiveTimer(MakeSettleTimer()), m_rectTimer(MakeSettleTimer()), m_sizeTimer(MakeSettleTimer()) {
  m_goLiveTimer->TimedOut.Connect(*this, &CQXPlatformView::ShowLive);
  m_rectTimer->TimedOut.Connect(*this, &CQXPlatformView::OnRectSettled);
  m_sizeTimer->TimedOut.Connect(*this, &CQXPlatformView::OnSizeSettled);
}

CQXPlatformView::~CQXPlatformView() {
  // Detaching first makes the proxy forget this view and takes the surface node out of the
  // children into m_heldSurfaceNode, which the next line frees.
  SetProxy(nullptr);
  m_heldSurfaceNode.reset();
  m_goLiveTimer.reset();
  m_rectTimer.reset();
  m_sizeTimer.reset();
  m_holePunchMaterial.reset();
  if (m_listening) QxGetFrameworkTime().RemoveUpdateListener(this);
}

bool CQXPlatformView::Init() {
  if (!CQXSceneView::Init()) {
    QX_LOG(kPlatformViewTag, CQXLogSeverity::Error, "Base class initialization failed.");
    return false;
  }

  m_holePunchMaterial = std::make_shared<CQXMaterial>();
  m_holePunchMaterial->SetTexture(0, CQXTextureFactory::CreateColorTexture(CQXColor(0.0f, 0.0f, 0.0f, 1.0f)));
  m_holePunchMaterial->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  m_holePunchMaterial->SetBlendMode(kHolePunchBlendMode);

  // A second Init starts from a new node; the old one leaves the tree too.
  if (m_surfaceNode != nullptr) {
    // An empty m_heldSurfaceNode means the tree owns the old node. RemoveChild hands over
    // ownership, and dropping its result destroys the node.
    if (m_heldSurfaceNode == nullptr) (void)RemoveChild(m_surfaceNode);
    m_heldSurfaceNode.reset();
    m_surfaceNode = nullptr;
  }
  auto surface = std::make_unique<CQXPlatformViewProxyEventTargetNode>();
  surface->SetSceneManager(GetSceneManager());
  surface->SetName(GetName() + "_PlatformSurfaceNode");
  surface->SetSize(GetSize());
  surface->SetQuadMeshFromSize();
  m_surfaceNode = surface.get();
  // With a proxy already attached the node shows at once; otherwise attaching one adds it.
  if (m_proxy != nullptr) {
    AddChild(std::move(surface));
  } else {
    m_heldSurfaceNode = std::move(surface);
  }

  if (m_mode == Texture) {
    ShowTexture();
  } else {
    ShowLive();
  }
  QxGetFrameworkTime().AddUpdateListener(this);
  m_listening = true;
  return true;
}

void CQXPlatformView::OnSizeChanged() {
  CQXSceneView::OnSizeChanged();
  if (m_surfaceNode == nullptr) return;
  m_surfaceNode->SetSize(GetSize());
  m_surfaceNode->SetQuadMeshFromSize();
}

void CQXPlatformView::SetPresentationMode(PresentationMode mode) {
  m_mode = mode;
  if (mode == Texture) {
    ShowTexture();
  } else if (mode == Live || mode == Automatic) {
    ShowLive();
  }
}

void CQXPlatformView::SetProxy(CQXPlatformViewProxy* proxy) {
  if (m_proxy != nullptr) m_proxy->SetDelegate(nullptr);
  m_proxy = proxy;
  if (proxy != nullptr) {
    if (m_live) {
      ShowLive();
    } else {
      ShowTexture();
    }
    // The view becomes the delegate after the mode is set, so a content change reported from
    // within SetLive does not reach it here.
    proxy->SetDelegate(this);
    if (m_heldSurfaceNode != nullptr) AddChild(std::move(m_heldSurfaceNode));
    // The next frame sends the rectangle even when the view stands still.
    std::fill(std::begin(m_lastRect), std::end(m_lastRect), 0);
    return;
  }
  if (m_surfaceNode == nullptr) return;
  m_surfaceNode->SetMaterial(nullptr, 0);
  if (m_heldSurfaceNode == nullptr && m_surfaceNode->GetParent() == this) {
    std::unique_ptr<CQXSceneNode> node = RemoveChild(m_surfaceNode);
    // The downcast holds because the node removed is m_surfaceNode, which Init made as this class.
    m_heldSurfaceNode.reset(static_cast<CQXPlatformViewProxyEventTargetNode*>(node.release()));
  }
}

void CQXPlatformView::ShowLive() {
  if (m_proxy == nullptr) return;
  m_live = true;
  LogPresentation("\"Live\"");
  if (m_surfaceNode != nullptr) m_surfaceNode->SetMaterial(m_holePunchMaterial, 0);
  m_proxy->SetLive(true);
}

// Stops a pending return to live even without a proxy. The hole stays on the surface node until
// the proxy reports content and OnProxyContentChanged swaps the material. That method ignores
// reports while m_live is set, so the flag is cleared before SetLive.
void CQXPlatformView::ShowTexture() {
  m_goLiveTimer->Stop();
  if (m_proxy == nullptr) return;
  m_live = false;
  LogPresentation("\"Texture\"");
  m_proxy->SetLive(false);
}

void CQXPlatformView::LogPresentation(const char* word) const {
  QX_LOG(kPlatformViewTag, CQXLogSeverity::Debug, "Platform view (%s) toggling presentation mode to: %s",
         GetName().GetCString(), word);
}

void CQXPlatformView::ScreenRect(int32_t* rect) {
  const glm::vec3& size = GetSize();
  const glm::vec3 a = CQXSceneNodeUtility::LocalToScreenSpace(this, glm::vec3(0.0f), false);
  const glm::vec3 b = CQXSceneNodeUtility::LocalToScreenSpace(this, glm::vec3(size.x, size.y, 0.0f), false);
  // The minimum and the absolute difference allow for corners that swap order on screen: y values
  // 300.2 and 100.1 give y = 100 and height 200.
  rect[0] = static_cast<int32_t>(std::lround(std::min(a.x, b.x)));
  rect[1] = static_cast<int32_t>(std::lround(std::min(a.y, b.y)));
  rect[2] = static_cast<int32_t>(std::lround(std::fabs(b.x - a.x)));
  rect[3] = static_cast<int32_t>(std::lround(std::fabs(b.y - a.y)));
}

bool CQXPlatformView::OnUpdate(uint64_t /*elapsedMicroseconds*/) {
  if (m_surfaceNode == nullptr) return true;
  int32_t rect[4];
  ScreenRect(rect);
  // Must be worked out before m_lastRect is overwritten below. A pure move leaves it false and
  // does not restart the size timer.
  const bool sizeChanged = rect[2] != m_lastRect[2] || rect[3] != m_lastRect[3];
  if (m_proxy != nullptr) {
    m_proxy->SetVisible(m_surfaceNode->IsCompositeVisible() && m_surfaceNode->GetCompositeOpacity() > kVisibleOpacity);
    if (sizeChanged) m_proxy->OnSizeChanging();
  }
  if (sizeChanged) m_sizeTimer->Start();
  if (!std::equal(std::begin(rect), std::end(rect), std::begin(m_lastRect))) {
    std::copy(std::begin(rect), std::end(rect), std::begin(m_lastRect));
    if (m_mode == Automatic && m_live) ShowTexture();
    if (m_proxy != nullptr) {
      int32_t sent[4] = {rect[0], rect[1], rect[2], rect[3]};
      if (m_surfaceNode->GetMaterial(0) == m_proxy->GetMaterial()) {
        // The texture shows the content; the native surface waits outside the screen.
        const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
        // The origin goes to the far corner of the viewport, (1920, 1080) on a 1920 by 1080
        // surface, while width and height stay true.
        sent[0] = surface.width;
        sent[1] = surface.height;
      }
      m_proxy->SetRect(sent);
    }
    // Each change begins the wait again. With changes at 0 and 400 ms, the rectangle settles at
    // 250, the go-live timer is stopped at 400, the rectangle settles again at 650 and live
    // follows at 900.
    m_rectTimer->Start();
    m_goLiveTimer->Stop();
  }
  return true;
}

void CQXPlatformView::OnRectSettled() {
  if (m_proxy != nullptr) m_proxy->SetRect(m_lastRect);
  if (m_mode == Automatic) m_goLiveTimer->Start();
}

void CQXPlatformView::OnSizeSettled() {
  if (m_proxy != nullptr) m_proxy->OnSizeSettled();
}

void CQXPlatformView::OnProxyContentChanged() {
  if (m_live || m_proxy == nullptr || m_surfaceNode == nullptr) return;
  const std::shared_ptr<CQXMaterial>& material = m_proxy->GetMaterial();
  if (m_surfaceNode->GetMaterial(0) != material) m_surfaceNode->SetMaterial(material, 0);
  // Needed even when the material is unchanged, since the content behind it is what changed.
  SetDirtyFlag(DirtyAppearance);
}

void CQXPlatformView::OnProxyDestroyed() { SetProxy(nullptr); }
