/*
 * Fits a video and its captions into a view and connects them to the surface being shown. Init
 * builds the two child nodes and joins the engine clock; SetVideoSurface then gives the video node
 * either the surface's own material or a hole for a platform plane, and links captions and size
 * changes. From there OnUpdate repeats the fitting each frame and reports the hole's place to
 * surfaces that follow it. Init has to come before SetVideoSurface, because it does not apply a
 * surface that was set earlier.
 */
#include "player/QxVideoSurfaceView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glm/vec3.hpp>

#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxAABB.h"
#include "player/QxClosedCaptions.h"
#include "player/QxVideoSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "scene/utility/QxSceneNodeUtility.h"

QX_RTTI_REGISTER(CQXVideoSurfaceView);

namespace {

constexpr const char* kVideoSurfaceViewTag = "CQXVideoSurfaceView";
// A texture surface's picture is premultiplied.
constexpr int32_t kTextureBlendMode = 1;
// Blend modes of the hole: the transparent one replaces what is drawn below; the opaque backdrop's
// black subtracts it, which leaves transparent black too.
constexpr int32_t kHoleBlendMode = 0;
constexpr int32_t kBackdropBlendMode = 2;
// The depth the video and captions nodes are given with the video size.
constexpr float kVideoNodeDepth = 0.1f;
// At or below this composite opacity the scene draws nothing of a node.
constexpr float kHiddenVideoOpacity = 0.03f;

}  // namespace

CQXVideoSurfaceView::CQXVideoSurfaceView() = default;

// The clock listener's own destructor takes the view off the engine clock.
CQXVideoSurfaceView::~CQXVideoSurfaceView() { SetVideoSurface(nullptr); }

bool CQXVideoSurfaceView::Init() {
  const bool initialised = CQXSceneView::Init();
  if (!initialised) {
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Error, "Base class initialization failed");
    return false;
  }
  auto videoNode = std::make_unique<CQXSceneNode>();
  videoNode->SetSceneManager(GetSceneManager());
  videoNode->SetName(GetName() + CQXString("_VideoNode"));
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  // Without a render system the node simply has no mesh; sizes, captions and fitting still work.
  if (CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr) {
    videoNode->SetMesh(factory->CreateQuadMesh(true, glm::vec2(1.0f, 1.0f)));
  }
  videoNode->SetSize(GetSize());
  videoNode->Init();
  // The child list takes ownership, so the raw pointers kept here are valid only as long as the
  // children are.
  m_videoNode = AddChild(std::move(videoNode));

  auto captionsNode = std::make_unique<CQXClosedCaptionsSceneNode>();
  captionsNode->SetSceneManager(GetSceneManager());
  captionsNode->SetName(GetName() + CQXString("_ClosedCaptionsRootNode"));
  captionsNode->SetSize(GetSize());
  captionsNode->Init();
  m_captionsNode = static_cast<CQXClosedCaptionsSceneNode*>(AddChild(std::move(captionsNode)));

  // Reached only when the base succeeded, so a view whose Init failed gets no frame updates.
  QxGetFrameworkTime().AddUpdateListener(this);
  return initialised;
}

// Setting the surface that is already shown is not a shortcut: it is let go completely and
// attached again. The destructor passes null to run just the release half, while the child nodes
// still exist.
void CQXVideoSurfaceView::SetVideoSurface(CQXVideoSurface* surface) {
  if (m_surface != nullptr) {
    CQXVideoSurface* old = m_surface;
    // Cleared first: the surface may call back into this view while it lets go.
    m_surface = nullptr;
    old->DetachView(this);
    old->VideoSizeChanged.Disconnect(*this, &CQXVideoSurfaceView::OnVideoSurfaceSizeChanged);
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Debug, "Replacing video surface on view [%s]", GetName().GetCString());
    if (m_captionsNode != nullptr) {
      m_captionsNode->ClearCaptions();
      if (CQXClosedCaptionsDispatcher* dispatcher = old->GetClosedCaptionsDispatcher())
        dispatcher->UnregisterRenderer(m_captionsNode);
    }
  }
  m_surface = surface;
  // The release above has already dropped captions and signal, so only the material and the redraw
  // flag remain to be cleared.
  if (surface == nullptr) {
    if (m_videoNode != nullptr) m_videoNode->SetMaterial(std::shared_ptr<CQXMaterial>(), 0);
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Debug, "Setting video surface on view [%s] to null",
           GetName().GetCString());
    m_texture = false;
    return;
  }
  if (surface->HasCapability(CQXVideoSurface::RenderToTexture)) {
    if (!ApplySurfaceMaterial(m_videoNode, surface)) {
      QX_LOG(
          kVideoSurfaceViewTag, CQXLogSeverity::Error,
          "[%s] could not apply texture from given surface even though surface reports that it can render to " "texture.",
          GetName().GetCString());
    }
    // This is the surface's own material, not a copy, so the blend mode set here stays on it after
    // the view lets go.
    if (m_videoNode != nullptr) {
      if (std::shared_ptr<CQXMaterial> material = m_videoNode->GetMaterial(0))
        material->SetBlendMode(kTextureBlendMode);
    }
    m_texture = true;
  } else {
    const bool opaque = surface->HasCapability(CQXVideoSurface::OpaqueBackdrop);
    auto material = std::make_shared<CQXMaterial>();
    material->SetTexture(0, CQXTextureFactory::CreateColorTexture(CQXColor(0.0f, 0.0f, 0.0f, opaque ? 1.0f : 0.0f)));
    material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
    material->SetBlendMode(opaque ? kBackdropBlendMode : kHoleBlendMode);
    if (m_videoNode != nullptr) m_videoNode->SetMaterial(material, 0);
    m_texture = false;
  }
  if (m_captionsNode != nullptr) {
    if (CQXClosedCaptionsDispatcher* dispatcher = surface->GetClosedCaptionsDispatcher())
      dispatcher->RegisterRenderer(m_captionsNode);
  }
  // If another view shows this surface, AttachView makes that view run SetVideoSurface(nullptr)
  // first. If this view showed it before, DetachView above has already emptied the handle, so the
  // call does not come back here.
  surface->AttachView(this);
  surface->VideoSizeChanged.Connect(*this, &CQXVideoSurfaceView::OnVideoSurfaceSizeChanged);
  // The signal fires only on a change, so a size the surface already knows has to be applied by
  // hand. A size still at 0 x 0 is ignored by the handler.
  OnVideoSurfaceSizeChanged(surface->GetVideoSize());
  // A platform surface without either follow bit gets its rectangle only from this call; the
  // others get it again in OnUpdate.
  UpdatePlatformSurfaceRectangle();
}

bool CQXVideoSurfaceView::ApplySurfaceMaterial(CQXSceneNode* node, CQXVideoSurface* surface) {
  if (node == nullptr || surface == nullptr) {
    const char* what = node != nullptr      ? "Video surface is null"
                       : surface != nullptr ? "Video node is null"
                                            : "Video node and surface are null.";
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Error, "Nothing to do. %s", what);
    return false;
  }
  auto* texture = dynamic_cast<CQXVideoSurfaceTexture*>(surface);
  // Both tests are needed: the bit is whatever the constructor was given, so it does not prove
  // that the object is a CQXVideoSurfaceTexture with a material to ask for.
  if (!surface->HasCapability(CQXVideoSurface::RenderToTexture) || texture == nullptr) {
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Error,
           "Material extraction failed. Video surface capabilities do not support render to texture");
    return false;
  }
  if (const std::shared_ptr<CQXMaterial>& material = texture->GetMaterial()) {
    node->SetMaterial(material, 0);
  } else {
    QX_LOG(kVideoSurfaceViewTag, CQXLogSeverity::Error,
           "Material extraction failed. Video surface returned a null material.");
  }
  return true;
}

void CQXVideoSurfaceView::OnVideoSurfaceSizeChanged(const glm::ivec2& size) {
  // Without a height there is no aspect ratio, so the nodes keep their last size and fit.
  if (size.y < 1) return;
  if (m_captionsNode != nullptr) m_captionsNode->SetVideoSize(size);
  // The nodes are sized in video pixels, for example 1920 x 1080, and FitVideo scales them down or
  // up to the view. It divides by this size, so the size must be set before the fit.
  const glm::vec3 nodeSize(static_cast<float>(size.x), static_cast<float>(size.y), kVideoNodeDepth);
  if (m_videoNode != nullptr) m_videoNode->SetSize(nodeSize);
  if (m_captionsNode != nullptr) m_captionsNode->SetSize(nodeSize);
  FitVideo(GetVideoAspectRatio(), GetViewAspectRatio());
}

float CQXVideoSurfaceView::GetVideoAspectRatio() const {
  if (m_surface == nullptr) return 0.0f;
  const glm::ivec2& size = m_surface->GetVideoSize();
  // A height of 0 gives infinity or NaN here instead of trapping, and FitVideo rejects both.
  return static_cast<float>(size.x) / static_cast<float>(size.y);
}

float CQXVideoSurfaceView::GetViewAspectRatio() {
  const glm::vec3 scale = GetWorldScale();
  const glm::vec3& size = GetSize();
  // The world scale is included so that the ratio is that of the shape on screen: a 1600 x 900
  // view scaled by (1, 0.5) counts as 1600 / 450, about 3.56.
  return (size.x * scale.x) / (size.y * scale.y);
}

void CQXVideoSurfaceView::FitVideo(float videoAspect, float viewAspect) {
  // A video or a view without area has no aspect to fit; dividing by it would put NaN into the
  // nodes' transforms.
  const auto usable = [](float aspect) { return std::isfinite(aspect) && aspect > 0.0f; };
  if (!usable(videoAspect) || !usable(viewAspect)) return;
  const glm::vec3& viewSize = GetSize();
  // Below 1 the video is narrower than the view and gets bars at the sides; otherwise the bars are
  // above and below, with zero height when the ratios match. A 1440 x 1080 video in a 1920 x 1080
  // view has r = 0.75, width 1440, bar 0.25 and offset.x = 0.25 * 0.5 * 1920 = 240. A 3840 x 1600
  // video has r = 1.35, height 800 and offset.y = 140.
  const float r = videoAspect / viewAspect;
  const float bar = 1.0f - std::min(videoAspect / viewAspect, viewAspect / videoAspect);
  float width = viewSize.x;
  float height = viewSize.y;
  glm::vec3 offset(0.0f);
  if (r < 1.0f) {
    width = r * viewSize.x;
    offset.x = bar * 0.5f * viewSize.x;
  } else {
    height = viewSize.y / r;
    offset.y = bar * 0.5f * viewSize.y;
  }
  // Both nodes get the same scale and position, which keeps the captions on the picture. For the
  // 3840 x 1600 video that scale is 1920 / 3840 = 800 / 1600 = 0.5.
  for (CQXSceneNode* node : {m_videoNode, static_cast<CQXSceneNode*>(m_captionsNode)}) {
    if (node == nullptr) continue;
    const glm::vec3& nodeSize = node->GetSize();
    node->SetScale(glm::vec3(width / nodeSize.x, height / nodeSize.y, 1.0f));
    node->SetPosition(offset);
  }
}

bool CQXVideoSurfaceView::OnUpdate(uint64_t /*elapsedMicroseconds*/) {
  // Marked before the null check, but m_texture is false whenever no surface is set.
  if (m_texture) SetDirtyFlag(DirtySubtree);
  if (m_surface == nullptr) return true;
  // Refitted each frame because the view's size or world scale can change without a
  // VideoSizeChanged signal. It runs before the rectangle is reported, so the platform gets the
  // place of this frame's fit.
  if (m_surface->GetVideoSize().y > 0) FitVideo(GetVideoAspectRatio(), GetViewAspectRatio());
  // HasCapability is true if either bit is set. Texture surfaces carry both bits too, and
  // UpdatePlatformSurfaceRectangle returns early for them.
  if (m_surface->HasCapability(CQXVideoSurface::FollowsRectangle | CQXVideoSurface::FollowsRectangleAlso))
    UpdatePlatformSurfaceRectangle();
  return true;
}

void CQXVideoSurfaceView::UpdatePlatformSurfaceRectangle() {
  if (m_surface == nullptr || m_videoNode == nullptr || m_surface->HasCapability(CQXVideoSurface::RenderToTexture))
    return;
  auto* platform = dynamic_cast<CQXVideoSurfacePlatform*>(m_surface);
  if (platform == nullptr) return;
  // A hidden view shows no video: the platform is told a rectangle without area, since its plane
  // would otherwise show through wherever the interface is transparent.
  if (!m_videoNode->IsCompositeVisible() || m_videoNode->GetCompositeOpacity() <= kHiddenVideoOpacity) {
    platform->SetVideoRectangle(0, 0, 0, 0);
    return;
  }
  const CQXAABB box = CQXSceneNodeUtility::GetScreenBoundingBox(m_videoNode);
  // Rounded to the nearest pixel, not cut off: a left edge at 239.6 is reported as 240.
  platform->SetVideoRectangle(
      static_cast<int32_t>(std::lround(box.GetMin().x)), static_cast<int32_t>(std::lround(box.GetMin().y)),
      static_cast<int32_t>(std::lround(box.GetWidth())), static_cast<int32_t>(std::lround(box.GetHeight())));
}
