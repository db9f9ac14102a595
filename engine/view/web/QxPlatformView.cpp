#include "view/web/QxPlatformView.h"

#include <utility>

#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "renderer/QxMaterial.h"

QX_RTTI_REGISTER(CQXPlatformViewProxyEventTargetNode);
QX_RTTI_REGISTER(CQXPlatformView);

namespace {

constexpr const char* kPlatformViewTag = "CQXPlatformView";
// Colour: source alpha over one minus source alpha, subtracted from what is drawn; alpha: one and
// one. An opaque quad in this mode leaves transparent black where it covers.
constexpr int32_t kHolePunchBlendMode = 2;

}  // namespace

// ---- Proxy ----

CQXPlatformViewProxy::~CQXPlatformViewProxy() {
  if (m_delegate == nullptr) return;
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

CQXPlatformView::CQXPlatformView() = default;

CQXPlatformView::~CQXPlatformView() {
  SetProxy(nullptr);
  m_heldSurfaceNode.reset();
}

bool CQXPlatformView::Init() {
  if (!CQXSceneView::Init()) {
    QxLog("", "", 0, kPlatformViewTag, CQXLogSeverity::Error, "Base class initialization failed.");
    return false;
  }

  m_holePunchMaterial = std::make_shared<CQXMaterial>();
  m_holePunchMaterial->SetTexture(0, CQXTextureFactory::CreateColorTexture(CQXColor(0.0f, 0.0f, 0.0f, 1.0f)));
  m_holePunchMaterial->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  m_holePunchMaterial->SetBlendMode(kHolePunchBlendMode);

  // A second Init starts from a new node; the old one leaves the tree too.
  if (m_surfaceNode != nullptr) {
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
  m_heldSurfaceNode = std::move(surface);

  if (m_mode == Texture) {
    ShowTexture();
  } else {
    ShowLive();
  }
  return true;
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
    proxy->SetDelegate(this);
    if (m_heldSurfaceNode != nullptr) AddChild(std::move(m_heldSurfaceNode));
    return;
  }
  if (m_surfaceNode == nullptr) return;
  m_surfaceNode->SetMaterial(nullptr, 0);
  if (m_heldSurfaceNode == nullptr && m_surfaceNode->GetParent() == this) {
    std::unique_ptr<CQXSceneNode> node = RemoveChild(m_surfaceNode);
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

void CQXPlatformView::ShowTexture() {
  if (m_proxy == nullptr) return;
  m_live = false;
  LogPresentation("\"Texture\"");
  m_proxy->SetLive(false);
}

void CQXPlatformView::LogPresentation(const char* word) const {
  QxLog("", "", 0, kPlatformViewTag, CQXLogSeverity::Debug, "Platform view (%s) toggling presentation mode to: %s",
        GetName().GetCString(), word);
}

void CQXPlatformView::OnProxyContentChanged() {
  if (m_live || m_proxy == nullptr || m_surfaceNode == nullptr) return;
  const std::shared_ptr<CQXMaterial>& material = m_proxy->GetMaterial();
  if (m_surfaceNode->GetMaterial(0) != material) m_surfaceNode->SetMaterial(material, 0);
  SetDirtyFlag(DirtyAppearance);
}

void CQXPlatformView::OnProxyDestroyed() { SetProxy(nullptr); }
