// The rendering set-up of a composition's adjustment layers: what is drawn beneath a layer goes
// into an offscreen target seen through a camera of its own, the layer's effect works on that
// picture, and an output node after the layer shows the result where the parent draws.

#include <cmath>
#include <deque>
#include <memory>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxSystemAssets.h"
#include "composition/QxAELayerUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/effect/QxEffect.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"

namespace CQXAEFilterUtilities {

namespace {

constexpr const char* kAEAdjustmentLayersTag = "QxAEFilterUtilities";
constexpr const char* kOutputSuffix = "_AL Output";
constexpr const char* kCameraSuffix = "_AL Camera";
constexpr int32_t kTargetType = CQXRenderTarget::ColorDepthStencil;
constexpr int32_t kBlendModeReplaceByOpacity = 7;
constexpr uint8_t kNotInteractive = 0x20;

// A size in whole pixels, toward zero; nothing below zero.
int32_t WholePixels(float size) { return size > 0.0f ? static_cast<int32_t>(size) : 0; }

// A null target counts as not offscreen, since dynamic_cast of a null pointer gives null.
bool IsOffscreen(const std::shared_ptr<CQXRenderTarget>& target) {
  return dynamic_cast<const CQXOffscreenRenderTarget*>(target.get()) != nullptr;
}

// The first camera in node itself, else among its children, else among theirs, level by level.
CQXAbstractCameraSceneNode* FindFirstCamera(CQXSceneNode* node) {
  // Children join the back of the queue, so a camera directly below node is found before a deeper
  // one in an earlier branch. The node passed in must not be null.
  std::deque<CQXSceneNode*> queue{node};
  while (!queue.empty()) {
    CQXSceneNode* next = queue.front();
    queue.pop_front();
    if (auto* camera = dynamic_cast<CQXAbstractCameraSceneNode*>(next)) return camera;
    for (size_t i = 0; i < next->GetChildCount(); ++i) queue.push_back(next->GetChild(static_cast<int32_t>(i)));
  }
  return nullptr;
}

// The target must not be null, but it may lack a framebuffer. The result is then null, and the
// callers pass it on as the texture.
std::shared_ptr<CQXAssetTextureBase> ColourOf(const std::shared_ptr<CQXRenderTarget>& target) {
  const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer();
  return framebuffer ? framebuffer->GetAttachment(CQXAssetFramebuffer::kColorAttachment) : nullptr;
}

// True means that the caller must give up, for example at 0 x 720. MakeSurfaceTarget divides by
// these numbers, so the check has to come before it.
bool WarnBelowOnePixel(const CQXSceneNode& layer, int64_t width, int64_t height) {
  if (width >= 1 && height >= 1) return false;
  QX_LOG(kAEAdjustmentLayersTag, CQXLogSeverity::Warning,
         "Adjustment layer [%s] gets no target: its size %lld x %lld is below one pixel.", layer.GetName().GetCString(),
         static_cast<long long>(width), static_cast<long long>(height));
  return true;
}

// A target of the effect's second size, scaled onto the surface; with no surface the target is
// the surface.
std::shared_ptr<CQXRenderTarget> MakeSurfaceTarget(uint32_t width, uint32_t height) {
  std::shared_ptr<CQXRenderTarget> target =
      CQXOffscreenRenderTarget::Create(kTargetType, static_cast<int32_t>(width), static_cast<int32_t>(height));
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  const bool hasSurface = surface.width >= 1 && surface.height >= 1;
  // A 960 x 540 target on a 1920 x 1080 surface gets the scales 2 and 2, and a z scale of sqrt(4 +
  // 4), about 2.83. Without a surface x and y are 1 and z is about 1.41.
  const float scaleX = hasSurface ? static_cast<float>(surface.width) / static_cast<float>(width) : 1.0f;
  const float scaleY = hasSurface ? static_cast<float>(surface.height) / static_cast<float>(height) : 1.0f;
  target->SetScaleX(scaleX);
  target->SetScaleY(scaleY);
  target->SetScaleZ(std::sqrt(scaleX * scaleX + scaleY * scaleY));
  target->SetClearColor(CQXColor::Named()[CQXColor::Transparent]);
  return target;
}

// A target like another one, offscreen.
std::shared_ptr<CQXRenderTarget> MakeTargetLike(const CQXRenderTarget& model) {
  // Size, scales and clear colour are taken over, but neither the model's type nor the origin of
  // its viewport. Clearing of colour and depth-stencil is switched on here whatever the model's
  // own flags are.
  const CQXViewport& viewport = model.GetViewport();
  std::shared_ptr<CQXRenderTarget> target =
      CQXOffscreenRenderTarget::Create(kTargetType, viewport.width, viewport.height);
  target->SetScaleX(model.GetScaleX());
  target->SetScaleY(model.GetScaleY());
  target->SetScaleZ(model.GetScaleZ());
  target->SetClearColor(model.GetClearColor());
  target->SetClearFlag(CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil, true);
  return target;
}

std::unique_ptr<CQXPerspectiveCameraSceneNode> MakeCamera(const CQXString& name, CQXSceneManager* manager,
                                                          const CQXPerspectiveCameraSceneNode* reference) {
  std::unique_ptr<CQXPerspectiveCameraSceneNode> camera = CQXPerspectiveCameraSceneNode::Create(name);
  camera->SetSceneManager(manager);
  // The values are copied once, so later changes to the reference camera do not reach this one.
  // Without a reference the camera keeps the settings it was created with.
  if (reference != nullptr) {
    camera->SetAspectRatio(reference->GetAspectRatio());
    camera->SetFarPlane(reference->GetFarPlane());
    camera->SetFieldOfView(reference->GetFieldOfView());
    camera->SetNearPlane(reference->GetNearPlane());
    camera->SetPosition(reference->GetPosition());
    camera->SetTarget(reference->GetTarget());
    camera->SetUpVector(reference->GetUpVector());
  }
  return camera;
}

// Builds a quad as large as the target's viewport, textured with the target's colour attachment.
// The caller receives it unattached and owns it until it is put under the parent.
std::unique_ptr<CQXSceneNode> MakeOutputNode(const CQXString& name, CQXSceneManager* manager,
                                             const std::shared_ptr<CQXRenderTarget>& target) {
  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, ColourOf(target));
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_EFFECT_FLIP_COPY.GetSystemAsset());
  auto output = std::make_unique<CQXSceneNode>(name);
  output->SetSceneManager(manager);
  const CQXViewport& viewport = target->GetViewport();
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  // Without a running render system the node is still returned, but it has no mesh.
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  if (factory != nullptr) {
    output->SetMesh(factory->CreateQuadMesh(
        true, glm::vec2(static_cast<float>(viewport.width), static_cast<float>(viewport.height))));
  }
  output->SetMaterial(material, 0);
  output->SetPivot(glm::vec3(0.0f));
  output->SetPosition(glm::vec3(0.0f));
  output->SetRotation(glm::vec3(0.0f));
  output->SetOrientation(0.0f, 0.0f, 0.0f);
  output->SetEventFlags(kNotInteractive);
  return output;
}

// Puts every output node among the parent's children (but the first) right after the layer, when
// the layer stands after it; an output the layer does not follow is dropped. False when none was
// put back.
bool MoveOutputsAfter(CQXSceneNode& parent, const CQXString& outputName, CQXSceneNode* layer) {
  bool moved = false;
  // Walking backwards keeps the indices still to be visited valid, because removing a child shifts
  // those behind it alone. Stopping at 1 spares the first child.
  for (int32_t i = static_cast<int32_t>(parent.GetChildCount()) - 1; i >= 1; --i) {
    CQXSceneNode* child = parent.GetChild(i);
    if (child == nullptr || child->GetName() != outputName) continue;
    std::unique_ptr<CQXSceneNode> output = parent.RemoveChild(child);
    bool layerFollows = false;
    // After the removal the next sibling stands at index i, so the search starts there. In
    // [camera, A, output, layer] the output at 2 is removed, the layer is found at 2, and the
    // result is [camera, A, layer, output]. In [camera, layer, output, B] nothing matches and the
    // output is destroyed with its unique_ptr.
    for (size_t j = static_cast<size_t>(i); j < parent.GetChildCount() && !layerFollows; ++j)
      layerFollows = parent.GetChild(static_cast<int32_t>(j)) == layer;
    if (layerFollows && parent.InsertChildAfter(layer, std::move(output))) moved = true;
  }
  return moved;
}

// Finds or makes the offscreen target, puts the camera and the nodes up to the layer onto it,
// places the output node behind the layer, and connects the effect and the layer to the target.
// The early returns come before the first change to the scene, so a layer turned away leaves its
// parent as it was.
void SetUpLayer(CQXAdjustmentLayerSceneNode& layer, CQXEffect& effect, CQXPerspectiveCameraSceneNode* referenceCamera) {
  CQXSceneNode* parent = layer.GetParent();
  if (parent == nullptr) return;
  CQXSceneManager* manager = parent->GetSceneManager();
  // The names tie a set-up to its parent: under "Scene" they are "Scene_AL Output" and "Scene_AL
  // Camera". Later layers recognise the set-up by them, so a renamed parent would not be matched
  // with its earlier camera.
  const CQXString outputName = parent->GetName() + CQXString(kOutputSuffix);
  const CQXString cameraName = parent->GetName() + CQXString(kCameraSuffix);

  // A set-up already made for an earlier layer under this parent is shared.
  std::shared_ptr<CQXRenderTarget> target;
  bool shared = false;
  for (size_t i = 0; i < parent->GetChildCount() && !shared; ++i) {
    CQXSceneNode* child = parent->GetChild(static_cast<int32_t>(i));
    if (child->GetRenderTarget() == nullptr) continue;
    const CQXAbstractCameraSceneNode* camera = FindFirstCamera(child);
    if (camera == nullptr || camera->GetName() != cameraName) continue;
    shared = true;
    // A camera of that name over anything but an offscreen target leaves nothing to draw into.
    if (!IsOffscreen(child->GetRenderTarget())) return;
    target = child->GetRenderTarget();
  }

  std::unique_ptr<CQXPerspectiveCameraSceneNode> camera;
  std::unique_ptr<CQXSceneNode> output;
  if (!shared) {
    // The layer is itself a child of parent, so there is at least one child and the index is
    // valid. The last child's target decides the case: none takes the effect's content size, an
    // offscreen colour target is used as it is, and another type is copied into a new offscreen
    // target.
    const std::shared_ptr<CQXRenderTarget> last =
        parent->GetChild(static_cast<int32_t>(parent->GetChildCount()) - 1)->GetRenderTarget();
    if (last == nullptr) {
      const CQXEffect::State& state = effect.GetState();
      if (WarnBelowOnePixel(layer, state.contentWidth, state.contentHeight)) return;
      target = MakeSurfaceTarget(state.contentWidth, state.contentHeight);
    } else if (last->GetType() == CQXRenderTarget::ColorOnly || last->GetType() == CQXRenderTarget::ColorDepthStencil) {
      // What is beneath already draws offscreen: the layer works on that picture where it is.
      if (!IsOffscreen(last)) return;
      target = last;
    } else {
      if (WarnBelowOnePixel(layer, last->GetViewport().width, last->GetViewport().height)) return;
      target = MakeTargetLike(*last);
    }
    // Equal just when the existing picture is reused. It already has its own way to the screen, so
    // neither camera nor output node is made.
    if (target != last) {
      camera = MakeCamera(cameraName, manager, referenceCamera);
      output = MakeOutputNode(outputName, manager, target);
    }
  }

  if (camera != nullptr) {
    // The parent takes ownership, and the returned pointer is used for the viewport. Index 0 puts
    // the camera ahead of the nodes it is to show, and the loop below then includes it.
    auto* added = static_cast<CQXAbstractCameraSceneNode*>(parent->AddChild(std::move(camera), 0));
    const glm::vec3& size = parent->GetSize();
    // A parent size of 640.7 x 360.2 gives a viewport of 640 x 360.
    added->SetViewport(CQXViewport(0, 0, WholePixels(size.x), WholePixels(size.y)));
    // Goes from the camera up to and including the layer. With [camera, background, layer, title]
    // the first three draw into the target and title keeps its own. The target on the camera is
    // also what lets the search above find this set-up for a later layer.
    for (size_t i = 0; i < parent->GetChildCount(); ++i) {
      CQXSceneNode* child = parent->GetChild(static_cast<int32_t>(i));
      child->SetRenderTarget(target);
      child->SetIndependentTransform(true);
      if (child == &layer) break;
    }
  }

  // For a shared set-up this moves the existing output behind the present layer, so the picture is
  // shown after that layer has worked on it. A freshly made output goes in when none was moved;
  // otherwise it is discarded on return.
  const bool moved = MoveOutputsAfter(*parent, outputName, &layer);
  if (!moved && output != nullptr) parent->InsertChildAfter(&layer, std::move(output));

  const std::shared_ptr<CQXAssetTextureBase> colour = ColourOf(target);
  // The effect reads the picture gathered in the target, while the layer below is given the same
  // target to draw into. An effect without this material merely goes without the texture.
  if (const std::shared_ptr<CQXMaterial> firstPass = effect.GetPassMaterial(1)) firstPass->SetTexture(0, colour);
  effect.SetPassRenderTarget(target, 0);
  layer.SetRenderTarget(target);
  if (const std::shared_ptr<CQXMaterial> material = layer.GetMaterial(0))
    material->SetBlendMode(kBlendModeReplaceByOpacity);
  // The layer is configured with the viewport of the target finally chosen, which may be one made
  // for an earlier layer or for other nodes.
  layer.Configure(target->GetViewport());
  layer.SetEventFlags(kNotInteractive);
}

}  // namespace

void SetUpAdjustmentLayers(const NodeList& nodes, CQXPerspectiveCameraSceneNode* referenceCamera) {
  // Records are taken in list order: the first fitting layer under a parent makes the set-up and
  // later ones find it by name.
  for (const NodeRecord& record : nodes) {
    CQXSceneNode* node = record.nodePtr;
    // The masked value is compared with the whole constant, so the test also holds if the kind
    // consists of several bits. Of a node's effects the first is used, and a node without one is
    // passed over.
    if (node == nullptr ||
        (node->GetKindFlags() & CQXSceneNode::KindAdjustmentLayer) != CQXSceneNode::KindAdjustmentLayer ||
        node->GetEffectCount() == 0) {
      continue;
    }
    // The flags alone do not prove the class, so both casts are checked, and a node or effect of
    // another class is skipped silently.
    auto* layer = dynamic_cast<CQXAdjustmentLayerSceneNode*>(node);
    const std::shared_ptr<CQXEffect> effect = std::dynamic_pointer_cast<CQXEffect>(node->GetEffect(0));
    if (layer != nullptr && effect != nullptr) SetUpLayer(*layer, *effect, referenceCamera);
  }
}

}  // namespace CQXAEFilterUtilities
