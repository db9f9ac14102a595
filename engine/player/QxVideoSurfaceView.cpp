#include "player/QxVideoSurfaceView.h"

#include <memory>

#include <glm/vec2.hpp>

#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "player/QxVideoSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"

QX_RTTI_REGISTER(CQXVideoSurfaceView);

namespace {

constexpr const char* kVideoSurfaceViewTag = "CQXVideoSurfaceView";
// Blend modes of the hole: a transparent one lets the video plane through unblended; an opaque
// backdrop is drawn as an ordinary opaque picture.
constexpr int32_t kHoleBlendMode = 0;
constexpr int32_t kBackdropBlendMode = 2;

}  // namespace

CQXVideoSurfaceView::CQXVideoSurfaceView() = default;

CQXVideoSurfaceView::~CQXVideoSurfaceView() { SetVideoSurface(nullptr); }

bool CQXVideoSurfaceView::Init() {
  if (!CQXSceneView::Init()) {
    QxLog("", "", 0, kVideoSurfaceViewTag, CQXLogSeverity::Error, "Base class initialization failed");
    return false;
  }
  auto videoNode = std::make_unique<CQXSceneNode>();
  videoNode->SetSceneManager(GetSceneManager());
  videoNode->SetName(GetName() + CQXString("_VideoNode"));
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  if (CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr) {
    videoNode->SetMesh(factory->CreateQuadMesh(true, glm::vec2(1.0f, 1.0f)));
  }
  videoNode->SetSize(GetSize());
  videoNode->Init();
  m_videoNode = AddChild(std::move(videoNode));
  return true;
}

void CQXVideoSurfaceView::SetVideoSurface(CQXVideoSurface* surface) {
  if (m_surface != nullptr) {
    CQXVideoSurface* old = m_surface;
    m_surface = nullptr;
    old->DetachView(this);
    QxLog("", "", 0, kVideoSurfaceViewTag, CQXLogSeverity::Debug, "Replacing video surface on view [%s]",
          GetName().GetCString());
  }
  m_surface = surface;
  if (surface == nullptr) {
    if (m_videoNode != nullptr) m_videoNode->SetMaterial(std::shared_ptr<CQXMaterial>(), 0);
    QxLog("", "", 0, kVideoSurfaceViewTag, CQXLogSeverity::Debug, "Setting video surface on view [%s] to null",
          GetName().GetCString());
    return;
  }
  // Only platform surfaces exist here: the node shows the hole the video plane is seen through.
  const bool opaque = (surface->GetCapabilities() & CQXVideoSurface::OpaqueBackdrop) != 0;
  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, CQXTextureFactory::CreateColorTexture(CQXColor(0.0f, 0.0f, 0.0f, opaque ? 1.0f : 0.0f)));
  material->SetBlendMode(opaque ? kBackdropBlendMode : kHoleBlendMode);
  if (m_videoNode != nullptr) m_videoNode->SetMaterial(material, 0);
  surface->AttachView(this);
}
