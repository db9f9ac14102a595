/*
 * Keeps named root scenes, staged under the LogicalRoot or set aside, and passes their ownership
 * between that root and the unstaged map; the staged map holds only raw pointers. One list sorted
 * by layer covers both kinds and decides the order of the root's children. Each frame, Update
 * settles transforms, tree, layout and camera, fills the draw list if something changed and then
 * runs the focus engine; Draw hands the list to the renderer. UpdateScene fits a scene's camera
 * and render target to an area and remembers the mode and anchors for later refits.
 */
#include "scene/manager/QxSceneManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "asset/gpu/QxAssetFramebuffer.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"

namespace {

constexpr const char* kSceneManagerTag = "CQXSceneManager";
constexpr const char* kStageTag = "CQXSceneManager::StageScene";
constexpr const char* kRemoveTag = "CQXSceneManager::RemoveScene";
constexpr const char* kPrivTag = "CQXSceneManagerPriv";
constexpr uint32_t kLayoutPasses = 2;
constexpr uint32_t kBothClearFlags = CQXRenderTarget::ClearColor | CQXRenderTarget::ClearDepthStencil;

// Not owned. LoadScene builds its views through this pointer, so it fails with a logged error
// until a builder has been set.
IQXRootViewBuilder* g_rootViewBuilder = nullptr;

// A programming error of the caller that leaves the scene set inconsistent: the process ends.
[[noreturn]] void Fatal(const char* format, const char* argument) {
  QX_LOG(kSceneManagerTag, CQXLogSeverity::Fatal, format, argument);
  std::abort();
}

CQXPerspectiveCameraSceneNode* AsPerspectiveCamera(CQXSceneNode* node) {
  return node != nullptr ? QxRuntimeCast<CQXPerspectiveCameraSceneNode>(node) : nullptr;
}

CQXPerspectiveCameraSceneNode* FirstCameraAmongChildren(const CQXSceneNode& node) {
  for (int32_t i = 0; i < static_cast<int32_t>(node.GetChildCount()); ++i)
    if (CQXPerspectiveCameraSceneNode* camera = AsPerspectiveCamera(node.GetChild(i))) return camera;
  return nullptr;
}

// The camera that shows a scene: the scene itself, one of its children, or, child by child, one
// of that child's children or somewhere below them.
CQXPerspectiveCameraSceneNode* FindSceneCamera(CQXSceneNode& scene) {
  if (CQXPerspectiveCameraSceneNode* camera = AsPerspectiveCamera(&scene)) return camera;
  if (CQXPerspectiveCameraSceneNode* camera = FirstCameraAmongChildren(scene)) return camera;
  // Each child is searched to the bottom before the next one is looked at. If the first child has
  // a camera deep below it and the second has one directly beneath it, the deep one is chosen.
  for (int32_t i = 0; i < static_cast<int32_t>(scene.GetChildCount()); ++i) {
    CQXSceneNode* child = scene.GetChild(i);
    if (CQXPerspectiveCameraSceneNode* camera = FirstCameraAmongChildren(*child)) return camera;
    for (int32_t j = 0; j < static_cast<int32_t>(child->GetChildCount()); ++j) {
      CQXSceneNode* grandchild = child->GetChild(j);
      if (CQXPerspectiveCameraSceneNode* camera = AsPerspectiveCamera(grandchild)) return camera;
      if (auto* camera = grandchild->FindNthNode<CQXPerspectiveCameraSceneNode>(1)) return camera;
    }
  }
  return nullptr;
}

// The camera coordinate an anchor asks for on one axis: extent is what the camera shows, design
// the scene's size; an unknown anchor keeps the current coordinate.
float AnchoredCoordinate(int32_t anchor, float extent, float design, float current) {
  // With extent 1440 and design 1920, Start gives 720 (the view spans 0 to 1440), Center gives 960
  // (240 to 1680) and End gives 1200 (480 to 1920).
  switch (anchor) {
    case CQXSceneManager::Start:
      return extent / 2.0f;
    case CQXSceneManager::Center:
      return design / 2.0f;
    case CQXSceneManager::End:
      return design - extent / 2.0f;
    default:
      return current;
  }
}

bool IsSceneView(const CQXSceneNode& node) {
  // The masked flags are compared with the whole constant rather than with zero, so the test stays
  // right if KindSceneView has more than one bit.
  return (node.GetKindFlags() & CQXSceneNode::KindSceneView) == CQXSceneNode::KindSceneView;
}

}  // namespace

// ---- Construction and teardown ----

CQXSceneManager::CQXSceneManager(const CQXRuntimeTypeInfo* focusEngineType)
    : m_drawList(std::make_unique<CQXDrawList>()) {
  m_logicalRoot = std::make_unique<CQXSceneNode>();
  m_transformSystem = std::make_unique<CQXTransformSystem>(&m_transformSystem);
  m_logicalRoot->SetSceneManager(this);
  m_logicalRoot->SetName("LogicalRoot");
  m_logicalRoot->SetFocusRoot(true);
  m_logicalRoot->Init();

  std::shared_ptr<CQXRenderTarget> screen = CQXScreenRenderTarget::Create(CQXSceneNodeUtility::GetSurfaceViewport());
  if (const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = screen->GetFramebuffer()) {
    framebuffer->SetName(CQXString("FrameBufferAsset[") + m_logicalRoot->GetName() + CQXString("-") +
                         CQXString(std::to_string(m_logicalRoot->GetUniqueNumber())) + CQXString("]"));
  }
  screen->SetClearColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  m_logicalRoot->SetRenderTarget(screen);
  m_logicalRoot->SetDirtyFlag(CQXSceneNode::DirtySubtree);

  for (int i = 0; i < kPointerCount; ++i) {
    const auto pointerId = static_cast<uint8_t>(i);
    m_longPressHandlers[i] = std::make_unique<LongPressHandler>(this, pointerId, kLongPressMilliseconds);
    m_delayedDownHandlers[i] = std::make_unique<DelayedDownHandler>(this, pointerId, kDelayedDownMilliseconds);
  }
  // No platform of this system offers a signal that resets the pointers, so nothing connects to
  // ClearAllHovers here.
  TimelineStartRequested.Connect(*this, &CQXSceneManager::OnTimelineStartRequested, CQXSignalBase::Queued);

  if (focusEngineType != nullptr) m_focusEngine = QxCreateFromRecord<CQXFocusEngine>(*focusEngineType);
  // The engine keeps raw pointers to this manager and to the LogicalRoot, so the root has to exist
  // by now and has to outlive the engine. A null type, a type that yields no engine and a failed
  // Init all end the process.
  if (m_focusEngine == nullptr || !m_focusEngine->Init(this, m_logicalRoot.get())) {
    Fatal("Failed to initialize focus engine of type '%s'.",
          focusEngineType != nullptr ? focusEngineType->GetName().GetCString() : "");
  }

  m_priv = std::make_unique<CQXSceneManagerPriv>(this);
}

CQXSceneManager::~CQXSceneManager() {
  Shutdown();
  // Scenes added after the teardown still hold transforms of the system that goes next.
  m_unstagedScenes.clear();
  m_transformSystem.reset();
  m_priv.reset();
  m_drawList.reset();
}

void CQXSceneManager::Shutdown() {
  if (m_shutDown) return;
  // Set before the scenes go, because removing them emits SceneUnstaged: a handler that calls
  // Update, RequestRedraw or OnWindowChanged from there returns at once instead of working on a
  // half-dismantled tree.
  m_shutDown = true;
  RemoveAllScenes();
  // The engine goes before the LogicalRoot because it holds a raw pointer to it. From here on the
  // focus methods answer as if nothing had focus.
  m_focusEngine.reset();
  m_logicalRoot.reset();
  for (auto& handler : m_longPressHandlers) handler.reset();
  for (auto& handler : m_delayedDownHandlers) handler.reset();
}

CQXSceneManagerPriv* CQXSceneManager::GetPriv(const CQXSceneManager* manager) {
  return manager != nullptr ? manager->m_priv.get() : nullptr;
}

// ---- Timelines ----

void CQXSceneManager::RequestTimelineStart(const std::shared_ptr<CQXTimelineProxy>& timeline) {
  if (timeline != nullptr) TimelineStartRequested.Emit(timeline);
}

void CQXSceneManager::OnTimelineStartRequested(const std::shared_ptr<CQXTimelineProxy>& timeline) {
  if (timeline != nullptr) timeline->StartForward();
}

// ---- Scenes ----

bool CQXSceneManager::AddScene(const CQXString& name, std::unique_ptr<CQXSceneNode>& scene, uint32_t layer,
                               bool noClear, const CQXViewport* viewport) {
  // The two logged failures, a null scene and a missing render target, leave the scene with the
  // caller, since the pointer is moved from only after the checks have passed. A scene that
  // already has a parent, or a name already in use, staged or not, ends the process.
  if (scene == nullptr) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error, "Invalid Scene Node");
    return false;
  }
  if (scene->GetParent() != nullptr) Fatal("Scene Node with name [%s] already has a parent", name.GetCString());
  const std::shared_ptr<CQXRenderTarget> target = scene->GetRenderTarget();
  if (target == nullptr) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error, "Scene Node with name [%s] does not have a render target",
           name.GetCString());
    return false;
  }
  if (GetScene(name) != nullptr) Fatal("Scene Node with name [%s] already in SceneManager", name.GetCString());

  // The raw pointer is taken first because scene is empty once it has been moved into the map,
  // while the layer entry still needs the node.
  CQXSceneNode* node = scene.get();
  node->SetName(name);
  m_unstagedScenes.emplace(name, std::move(scene));
  InsertLayerEntry(node, layer);
  // noClear switches off colour and depth-stencil clearing together. Without a viewport argument
  // the target keeps the one it has.
  target->SetClearFlag(kBothClearFlags, !noClear);
  if (viewport != nullptr) target->SetViewport(*viewport);
  return true;
}

void CQXSceneManager::InsertLayerEntry(CQXSceneNode* scene, uint32_t layer) {
  // Inserting before the first higher layer keeps the list ascending, with equal layers in order
  // of insertion. A new entry of layer 2 in a list of layers 0, 2, 2, 5 goes between the second 2
  // and the 5.
  const auto after =
      std::find_if(m_layers.begin(), m_layers.end(), [layer](const LayerEntry& entry) { return entry.layer > layer; });
  m_layers.insert(after, LayerEntry{scene, layer});
}

void CQXSceneManager::EraseLayerEntry(const CQXSceneNode* scene) {
  const auto found =
      std::find_if(m_layers.begin(), m_layers.end(), [scene](const LayerEntry& entry) { return entry.scene == scene; });
  if (found != m_layers.end()) m_layers.erase(found);
}

void CQXSceneManager::AttachToLogicalRoot(std::unique_ptr<CQXSceneNode> scene) {
  // The staged scenes before this one in the layer list stand in that order at the front of the
  // LogicalRoot's children: the scene goes right after the last of them.
  int32_t cursor = 0;
  // The scene needs its layer entry before this call, because the walk stops there. With layers A,
  // B, C, D and children A, C, attaching B stops after A and inserts at 1. Attaching D counts A,
  // passes over the unstaged B, counts C and inserts at 2.
  for (const LayerEntry& entry : m_layers) {
    if (entry.scene == scene.get()) break;
    const CQXSceneNode* child = m_logicalRoot->GetChild(cursor);
    if (child == nullptr) break;
    if (entry.scene == child) ++cursor;
  }
  m_logicalRoot->AddChild(std::move(scene), cursor);
}

bool CQXSceneManager::StageScene(const CQXString& name) {
  const auto found = m_unstagedScenes.find(name);
  if (found == m_unstagedScenes.end()) {
    QX_LOG(kStageTag, CQXLogSeverity::Error, "'%s' does not name an unstaged scene node", name.GetCString());
    return false;
  }
  // name may be the key that the erase below destroys.
  const CQXString key = found->first;
  CQXSceneNode* node = found->second.get();
  // Ownership goes to the LogicalRoot here, leaving an empty pointer in the unstaged entry until
  // it is erased. The signal comes last, so its handlers find the scene staged in every lookup.
  AttachToLogicalRoot(std::move(found->second));
  m_stagedScenes.emplace(key, node);
  m_unstagedScenes.erase(found);
  SceneStaged.Emit(key, node);
  return true;
}

bool CQXSceneManager::UnstageScene(const CQXString& name) {
  const auto found = m_stagedScenes.find(name);
  if (found == m_stagedScenes.end()) return false;
  // name may be a reference to this entry's own key, as GetSceneName returns one, and the erase
  // below would destroy it before the signal is emitted.
  const CQXString key = found->first;
  CQXSceneNode* node = found->second;
  ForgetNode(node);
  std::unique_ptr<CQXSceneNode> detached = m_logicalRoot->RemoveChild(node);
  const bool gaveBack = detached != nullptr;
  if (gaveBack) {
    // The layer entry and the remembered fit are kept, so staging the scene again puts it back at
    // its place among the layers.
    m_unstagedScenes.emplace(key, std::move(detached));
  } else {
    // Someone else took the node off the LogicalRoot and owns it now: an unstaged entry would
    // hold nothing, so the scene is no longer the manager's.
    m_sceneFits.erase(node);
    EraseLayerEntry(node);
  }
  m_stagedScenes.erase(found);
  SceneUnstaged.Emit(key, node);
  return gaveBack;
}

std::unique_ptr<CQXSceneNode> CQXSceneManager::RemoveScene(CQXSceneNode* scene) {
  std::unique_ptr<CQXSceneNode> detached;
  if (scene != nullptr) {
    ForgetNode(scene);
    // A scene that hangs elsewhere, or an unstaged one without a parent, is not detached here. An
    // unstaged scene is handed over from its map entry further down. The root itself may already
    // be gone after Shutdown.
    if (m_logicalRoot != nullptr && scene->GetParent() == m_logicalRoot.get())
      detached = m_logicalRoot->RemoveChild(scene);
    m_sceneFits.erase(scene);
    EraseLayerEntry(scene);
  }
  const auto staged = std::find_if(m_stagedScenes.begin(), m_stagedScenes.end(),
                                   [scene](const auto& entry) { return entry.second == scene; });
  if (staged != m_stagedScenes.end()) {
    // Copied because the erase destroys the key while the signal still needs it.
    const CQXString name = staged->first;
    m_stagedScenes.erase(staged);
    SceneUnstaged.Emit(name, scene);
    // Empty when the node had already been taken off the LogicalRoot by someone else, who then
    // owns it; the manager's own records of the scene are dropped either way.
    return detached;
  }
  const auto unstaged = std::find_if(m_unstagedScenes.begin(), m_unstagedScenes.end(),
                                     [scene](const auto& entry) { return entry.second.get() == scene; });
  if (unstaged != m_unstagedScenes.end()) {
    std::unique_ptr<CQXSceneNode> node = std::move(unstaged->second);
    m_unstagedScenes.erase(unstaged);
    return node;
  }
  QX_LOG(kRemoveTag, CQXLogSeverity::Error, "pSceneNode is not a root scene node");
  return nullptr;
}

std::unique_ptr<CQXSceneNode> CQXSceneManager::RemoveScene(const CQXString& name) {
  CQXSceneNode* scene = GetScene(name);
  if (scene == nullptr) {
    QX_LOG(kRemoveTag, CQXLogSeverity::Error, "'%s' does not name a root scene node", name.GetCString());
    return nullptr;
  }
  return RemoveScene(scene);
}

void CQXSceneManager::RemoveAllScenes() {
  while (!m_stagedScenes.empty()) {
    // UnstageScene erases the entry even when it returns false, so the loop makes progress each
    // time. Starting again from begin() also tolerates signal handlers that change the map. The
    // scenes collect in the unstaged map and are destroyed when it is cleared, after SceneUnstaged
    // has been emitted for them.
    const CQXString name = m_stagedScenes.begin()->first;
    UnstageScene(name);
  }
  m_unstagedScenes.clear();
  m_layers.clear();
  m_sceneFits.clear();
}

CQXSceneNode* CQXSceneManager::GetScene(const CQXString& name) const {
  if (CQXSceneNode* staged = GetStagedScene(name)) return staged;
  return GetUnstagedScene(name);
}

CQXSceneNode* CQXSceneManager::GetStagedScene(const CQXString& name) const {
  const auto found = m_stagedScenes.find(name);
  return found != m_stagedScenes.end() ? found->second : nullptr;
}

CQXSceneNode* CQXSceneManager::GetUnstagedScene(const CQXString& name) const {
  const auto found = m_unstagedScenes.find(name);
  return found != m_unstagedScenes.end() ? found->second.get() : nullptr;
}

bool CQXSceneManager::IsSceneStaged(const CQXString& name) const { return m_stagedScenes.count(name) != 0; }

// The result refers to the key inside the map, so it is good only until the scene is staged,
// unstaged or removed. A node that is no scene of this manager gives the empty string.
const CQXString& CQXSceneManager::GetSceneName(const CQXSceneNode* scene) const {
  for (const auto& [name, node] : m_stagedScenes)
    if (node == scene) return name;
  for (const auto& [name, node] : m_unstagedScenes)
    if (node.get() == scene) return name;
  return CQXString::Empty();
}

std::vector<CQXSceneNode*> CQXSceneManager::GetStagedScenes() const {
  std::vector<CQXSceneNode*> scenes;
  // The list is read from the LogicalRoot's children rather than from the name map, so it follows
  // the layer order. After Shutdown it is empty.
  if (m_logicalRoot == nullptr) return scenes;
  for (int32_t i = 0; i < static_cast<int32_t>(m_logicalRoot->GetChildCount()); ++i)
    scenes.push_back(m_logicalRoot->GetChild(i));
  return scenes;
}

std::vector<CQXSceneNode*> CQXSceneManager::GetUnstagedScenes() const {
  std::vector<CQXSceneNode*> scenes;
  for (const auto& entry : m_unstagedScenes) scenes.push_back(entry.second.get());
  return scenes;
}

std::vector<CQXSceneNode*> CQXSceneManager::GetAllScenes() const {
  std::vector<CQXSceneNode*> scenes = GetStagedScenes();
  const std::vector<CQXSceneNode*> unstaged = GetUnstagedScenes();
  scenes.insert(scenes.end(), unstaged.begin(), unstaged.end());
  return scenes;
}

bool CQXSceneManager::GetSceneLayer(const CQXString& name, uint32_t& layer) const {
  const CQXSceneNode* scene = GetScene(name);
  // layer is written only on success; a caller's default survives an unknown name.
  if (scene == nullptr) return false;
  for (const LayerEntry& entry : m_layers) {
    if (entry.scene == scene) {
      layer = entry.layer;
      return true;
    }
  }
  return false;
}

bool CQXSceneManager::SetSceneLayer(const CQXString& name, uint32_t layer) {
  CQXSceneNode* scene = GetScene(name);
  if (scene == nullptr) return false;
  // The scene goes behind the others of its layer even when the number does not change: with A and
  // B both in layer 1, setting A to 1 again gives B, A. A staged scene is detached and attached
  // again at the matching child index without any staging signal.
  EraseLayerEntry(scene);
  InsertLayerEntry(scene, layer);
  if (IsSceneStaged(name)) AttachToLogicalRoot(m_logicalRoot->RemoveChild(scene));
  return true;
}

void CQXSceneManager::ShowScene(const CQXString& name) {
  if (CQXSceneNode* scene = GetScene(name)) scene->Show();
}

void CQXSceneManager::HideScene(const CQXString& name) {
  if (CQXSceneNode* scene = GetScene(name)) scene->Hide();
}

bool CQXSceneManager::SetSceneRenderOptions(const CQXString& name, bool noClear, const CQXViewport* viewport) {
  const CQXSceneNode* scene = GetScene(name);
  const std::shared_ptr<CQXRenderTarget> target = scene != nullptr ? scene->GetRenderTarget() : nullptr;
  if (target == nullptr) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error, "'%s' does not name a root scene node", name.GetCString());
    return false;
  }
  target->SetClearFlag(kBothClearFlags, !noClear);
  if (viewport != nullptr) target->SetViewport(*viewport);
  return true;
}

bool CQXSceneManager::GetSceneRenderOptions(const CQXString& name, bool& noClear, CQXViewport& viewport) const {
  const CQXSceneNode* scene = GetScene(name);
  const std::shared_ptr<CQXRenderTarget> target = scene != nullptr ? scene->GetRenderTarget() : nullptr;
  if (target == nullptr) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error, "'%s' does not name a root scene node", name.GetCString());
    return false;
  }
  noClear = !target->IsClearFlagSet(kBothClearFlags);
  viewport = target->GetViewport();
  return true;
}

// ---- Fitting scenes to the screen ----

void CQXSceneManager::UpdateScene(CQXSceneNode* scene, const Rect& area, int32_t mode, int32_t verticalAnchor,
                                  int32_t horizontalAnchor) {
  if (scene == nullptr) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error, "Attempted to update a scene using a null pointer.");
    return;
  }
  CQXPerspectiveCameraSceneNode* camera = FindSceneCamera(*scene);
  // A scene without a camera is left untouched, and no fit is remembered for it.
  if (camera == nullptr) return;
  // Stored before the switch, because StretchToAspect overwrites both anchors, and a later refit
  // should start from those the caller gave. The area is not stored: refits take the whole
  // surface.
  m_sceneFits[scene] = SceneFit{mode, horizontalAnchor, verticalAnchor};

  const float w = static_cast<float>(area.width);
  const float h = static_cast<float>(area.height);
  const float designWidth = scene->GetSize().x;
  const float designHeight = scene->GetSize().y;
  const float screenDiagonal = std::sqrt(w * w + h * h);
  const float designDiagonal = std::sqrt(designWidth * designWidth + designHeight * designHeight);
  // The area's height and the design's width and height are divisors here and below, so none of
  // them may be zero.
  const float screenAspect = w / h;
  const float designAspect = designWidth / designHeight;

  // What the camera shows of the design, so that the screen is filled (one side may be cut) or
  // the design fits (one side shows more than the design).
  auto filling = [&] {
    // For a 1920x1080 design on a 1440x1080 screen the aspects are 1.333 and 1.778. Filling shows
    // 1440x1080 units and cuts 480 of the width; fitting shows 1920x1440 units, 360 more than the
    // design is high.
    if (screenAspect < designAspect) return glm::vec2(designHeight * screenAspect, designHeight);
    if (screenAspect > designAspect) return glm::vec2(designWidth, designWidth / screenAspect);
    return glm::vec2(designWidth, designHeight);
  };
  auto fitting = [&] {
    if (screenAspect < designAspect) return glm::vec2(designWidth, designWidth / screenAspect);
    if (screenAspect > designAspect) return glm::vec2(designHeight * screenAspect, designHeight);
    return glm::vec2(designWidth, designHeight);
  };
  glm::vec2 extent;
  glm::vec3 scale;
  // Filling and fitting give an extent with the screen's aspect, so the ratio of the diagonals
  // equals the ratio of the widths. For 1440x1080 pixels over 1920x1440 units it is 1800 / 2400 =
  // 0.75, the same as 1440 / 1920.
  auto uniformScale = [&] { scale = glm::vec3(screenDiagonal / std::sqrt(extent.x * extent.x + extent.y * extent.y)); };
  switch (mode) {
    case Fill:
      extent = filling();
      uniformScale();
      break;
    case Fit:
      // The margins around the design show nothing of the scene.
      if (std::fabs(screenAspect - designAspect) >= FLT_EPSILON) {
        // The box is the design rectangle at z 0. When the aspects agree there are no margins, so
        // no clip box is set.
        scene->SetClipBox(CQXAABB(glm::vec3(0.0f), glm::vec3(designWidth, designHeight, 0.0f)));
        scene->EnableClipping();
      }
      extent = fitting();
      uniformScale();
      break;
    case None:
      // One unit per pixel: a larger design is cut and a smaller one leaves a margin, with the
      // anchors choosing which part shows.
      extent = glm::vec2(w, h);
      scale = glm::vec3(1.0f);
      break;
    case StretchToAspect:
      extent = fitting();
      uniformScale();
      // The scene is stretched until the design covers the whole extent, and a camera below it
      // gets the inverse scale so that it does not inherit the stretch. For 1920x1080 shown in
      // 1920x1440, the scene's y scale is 1.333 and the camera's is 0.75.
      scene->SetScale(glm::vec3(extent.x / designWidth, extent.y / designHeight, 1.0f));
      camera->SetScale(glm::vec3(designWidth / extent.x, designHeight / extent.y, 1.0f));
      // The stretched design and the extent now coincide, so Start is also the centre: y is 1440 /
      // 2 = 720, and dividing by the scale of 1.333 below gives 540, the middle of the design.
      horizontalAnchor = Start;
      verticalAnchor = Start;
      break;
    default:
      // Exactly the design is shown and each axis is scaled by itself, which distorts the picture
      // when the aspects differ. A 1920x1080 design on 1440x1080 gets x 0.75, y 1 and z 1800 /
      // 2203, about 0.82.
      extent = glm::vec2(designWidth, designHeight);
      scale = glm::vec3(w / designWidth, h / designHeight, screenDiagonal / designDiagonal);
      break;
  }

  const glm::vec3 current = camera->GetPosition();
  const glm::vec3 sceneScale = scene->GetScale();
  const float x = AnchoredCoordinate(horizontalAnchor, extent.x, designWidth, current.x);
  const float y = AnchoredCoordinate(verticalAnchor, extent.y, designHeight, current.y);
  // The anchored coordinates are in scaled units, whereas the camera's position is set in the
  // scene's own units, so the scene's scale is divided out.
  const glm::vec3 position(x / sceneScale.x, y / sceneScale.y, current.z / sceneScale.z);
  camera->SetPosition(position);

  camera->SetAspectRatio(extent.x / extent.y);
  // Chosen so that the plane z = 0 shows extent.y units of height at the camera's distance. A
  // height of 1080 seen from z 540 gives 2 * atan(540 / 540) = 90 degrees. The sign of z does not
  // matter.
  camera->SetFieldOfView(2.0f * std::atan2(extent.y / 2.0f, std::fabs(current.z)) * kQxRadiansToDegrees);
  camera->SetNearPlane(camera->GetNearPlane());
  camera->SetFarPlane(camera->GetFarPlane());

  const std::shared_ptr<CQXRenderTarget> target = scene->GetRenderTarget();
  if (target != nullptr) {
    target->SetScaleX(scale.x);
    target->SetScaleY(scale.y);
    target->SetScaleZ(scale.z);
  }
  scene->SetDirtyFlag(CQXSceneNode::DirtyWorldSurfaceScale);
  if (target != nullptr) target->SetViewport(CQXViewport(area.x, area.y, area.width, area.height));

  // The view has to stay perpendicular to the scene plane after the camera has moved. A look-at
  // node is therefore placed straight in front of it at z 0; without one, the camera's rotation is
  // reset.
  if (CQXSceneNode* lookAt = camera->GetTarget()) {
    lookAt->SetPosition(glm::vec3(position.x, position.y, 0.0f));
  } else {
    camera->SetOrientation(0.0f, 0.0f, 0.0f);
    camera->SetRotation(glm::vec3(0.0f));
  }
}

void CQXSceneManager::UpdateScene(CQXSceneNode* scene, int32_t mode, int32_t verticalAnchor, int32_t horizontalAnchor) {
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  UpdateScene(scene, Rect{0, 0, surface.width, surface.height}, mode, verticalAnchor, horizontalAnchor);
}

void CQXSceneManager::UpdateScene(CQXSceneNode* scene) {
  const auto found = m_sceneFits.find(scene);
  // A scene that was never fitted gets the default SceneFit.
  const SceneFit fit = found != m_sceneFits.end() ? found->second : SceneFit{};
  UpdateScene(scene, fit.mode, fit.verticalAnchor, fit.horizontalAnchor);
}

void CQXSceneManager::UpdateAllScenes() {
  for (const auto& entry : m_stagedScenes)
    if (IsSceneView(*entry.second)) UpdateScene(entry.second);
  // Unstaged views are refitted too, so that a scene set aside during a window change has the
  // right size when it is staged again.
  for (const auto& entry : m_unstagedScenes)
    if (IsSceneView(*entry.second)) UpdateScene(entry.second.get());
}

std::unique_ptr<CQXSceneNode> CQXSceneManager::LoadScene(const CQXString& templateName, const Rect& area, int32_t mode,
                                                         int32_t verticalAnchor, int32_t horizontalAnchor,
                                                         int32_t buildMode) {
  IQXRootViewBuilder* builder = g_rootViewBuilder;
  if (builder == nullptr) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Unable to build view template '%s': no view library is linked.",
           templateName.GetCString());
    return nullptr;
  }
  std::unique_ptr<CQXSceneNode> view = builder->BuildRootView(this, templateName, buildMode, false);
  if (view == nullptr) return nullptr;
  // The fit comes before Init, so a view's initialization already finds its camera and target set
  // up. The view is only returned, not registered: the caller owns it and has to pass it to
  // AddScene to have it staged.
  UpdateScene(view.get(), area, mode, verticalAnchor, horizontalAnchor);
  if (!view->Init()) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Failed to initialize scene. Class Name: %s, Template Name: %s.",
           view->GetTypedObject().typeInfo->GetName().GetCString(), builder->GetTemplateName(view.get()).GetCString());
    return nullptr;
  }
  return view;
}

std::unique_ptr<CQXSceneNode> CQXSceneManager::LoadScene(const CQXString& templateName, int32_t mode,
                                                         int32_t verticalAnchor, int32_t horizontalAnchor,
                                                         int32_t buildMode) {
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  return LoadScene(templateName, Rect{0, 0, surface.width, surface.height}, mode, verticalAnchor, horizontalAnchor,
                   buildMode);
}

void CQXSceneManager::SetClearColor(const CQXColor& color) {
  if (m_logicalRoot == nullptr) return;
  m_logicalRoot->GetRenderTarget()->SetClearColor(color);
  // The colour belongs to the render target, so the root is marked dirty by hand; otherwise Update
  // could find nothing changed and leave the draw list empty.
  m_logicalRoot->SetDirtyFlag(CQXSceneNode::DirtySubtree);
}

CQXColor CQXSceneManager::GetClearColor() const {
  return m_logicalRoot != nullptr ? m_logicalRoot->GetRenderTarget()->GetClearColor() : CQXColor();
}

// ---- Frame ----

bool CQXSceneManager::Update(bool forceDirty, bool forceRedraw) {
  if (m_shutDown) return false;
  // UpdateAll stands on the left of the operator so that it runs even when forceDirty alone would
  // settle the result.
  bool changed = m_transformSystem->UpdateAll() || forceDirty;
  if (forceDirty) {
    m_logicalRoot->MarkAllDirty();
  } else if (!changed) {
    // Only needed when nothing else has forced a redraw. The flags are read before the root's
    // Update gets to work on them.
    changed = (m_logicalRoot->GetDirtyFlags() | m_logicalRoot->GetChangedFlags()) != 0;
  }
  m_logicalRoot->Update();
  const bool laidOut = Layout(m_logicalRoot.get());

  m_drawList->Reset();
  // The controller runs in a statement of its own; inside the condition below, an earlier true
  // operand could keep the camera from advancing.
  const bool cameraMoved = m_cameraController.GetDynamicCamera() != nullptr && m_cameraController.Update();
  // With draw skipping enabled and nothing changed, the list stays empty after the reset. Update
  // then returns false and Draw does nothing for this frame.
  if (cameraMoved || forceRedraw || changed || laidOut || !m_drawSkipEnabled) m_logicalRoot->BuildDrawList(*m_drawList);
  m_focusEngine->Update();
  return !m_drawList->IsEmpty();
}

bool CQXSceneManager::Layout(CQXSceneNode* node) {
  QX_PROFILER_BLOCK("Layout");
  // A Measure or Arrange that calls back into Layout ends here with false instead of starting a
  // nested pass over the same tree.
  if (m_layoutInProgress) {
    QX_LOG(kSceneManagerTag, CQXLogSeverity::Error,
           "CQXSceneManager::Layout() cannot be called while layout is in progress.");
    return false;
  }
  if (node == nullptr) return false;
  m_layoutInProgress = true;
  // Layout covers the whole tree that node belongs to, whichever node is passed.
  CQXSceneNode* top = node;
  while (top->GetParent() != nullptr) top = top->GetParent();

  bool changed = false;
  const CQXMeasureSpec unspecified;
  // The second pass picks up requests raised during the first, and a tree that has settled leaves
  // the loop early. If Arrange left the top node dirty, the tree is updated before the next pass
  // measures it.
  for (uint32_t pass = 0; pass < kLayoutPasses && top->GetLayoutStateLevel() != CQXSceneNode::LayoutNone; ++pass) {
    top->BeginLayoutPass();
    top->Measure(unspecified, unspecified, unspecified);
    top->Arrange();
    if ((top->GetDirtyFlags() | top->GetChangedFlags()) != 0) {
      top->Update();
      changed = true;
    }
  }
  if (top->GetLayoutStateLevel() != CQXSceneNode::LayoutNone) {
    QX_LOG(
        kSceneManagerTag, CQXLogSeverity::Warning,
        "The layout is still dirty after performing %u layout passes. This may indicate a layout dependencies " "problem, which would result in visual glitches on this rendered frame.",
        kLayoutPasses);
  }
  // Each return added after the flag is set must reset it as well, or later Layout calls would be
  // refused.
  m_layoutInProgress = false;
  return changed;
}

void CQXSceneManager::Draw() {
  if (m_drawList->IsEmpty()) return;
  CQXRenderSystem* system = CQXRenderSystem::GetInstance();
  // Without a render system or a renderer the frame is simply not drawn.
  IQXRenderer* renderer = system != nullptr ? system->GetRenderer() : nullptr;
  if (renderer != nullptr) renderer->Render(*m_drawList);
}

void CQXSceneManager::OnWindowChanged() {
  QX_PROFILER_BLOCK("Responding To Window Change");
  if (m_shutDown) return;
  ClearAllHovers();
  UpdateAllScenes();
  // The LogicalRoot is in neither scene map, so UpdateAllScenes does not reach it and its viewport
  // is set here.
  m_logicalRoot->GetRenderTarget()->SetViewport(CQXSceneNodeUtility::GetSurfaceViewport());
  m_logicalRoot->SetDirtyFlag(CQXSceneNode::DirtySubtree);
}

void CQXSceneManager::RequestRedraw() {
  if (m_shutDown) return;
  m_logicalRoot->SetDirtyFlag(CQXSceneNode::DirtySubtree);
}

// ---- Focus ----

CQXSceneNode* CQXSceneManager::GetFocusedView() const {
  // The engine is the first thing Shutdown releases after the scenes, so this and the other focus
  // methods test for it.
  return m_focusEngine != nullptr ? m_focusEngine->GetFocusedView() : nullptr;
}

CQXSceneNode* CQXSceneManager::GetFocusedViewWithin(const CQXSceneNode* node) const {
  return m_focusEngine != nullptr ? m_focusEngine->GetFocusedViewWithin(node) : nullptr;
}

void CQXSceneManager::ClearFocus() {
  if (m_focusEngine != nullptr) m_focusEngine->ClearFocus();
}

bool CQXSceneManager::RequestFocus(CQXSceneNode* view, int32_t rule) {
  return m_focusEngine != nullptr && m_focusEngine->RequestFocus(view, rule);
}

CQXSceneNode* CQXSceneManager::ResolveFocusTarget(CQXSceneNode* view, int32_t rule) {
  // On success this gives back the view that was asked for, which need not be what GetFocusedView
  // reports.
  return RequestFocus(view, rule) ? view : nullptr;
}

bool CQXSceneManager::MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter) {
  return m_focusEngine != nullptr && m_focusEngine->MoveFocus(direction, filter);
}

CQXSceneNode* CQXSceneManager::FindNextFocus(CQXSceneNode* view, int32_t direction,
                                             const CQXFocusCandidateFilter& filter) {
  return m_focusEngine != nullptr ? m_focusEngine->FindNextFocus(view, direction, filter) : nullptr;
}

bool CQXSceneManager::CanBeFocused(const CQXSceneNode* node) const {
  return m_focusEngine != nullptr && m_focusEngine->CanBeFocused(node);
}

namespace {
// Not owned: whoever sets it has to keep the manager alive for as long as it is set.
CQXSceneManager* g_applicationManager = nullptr;
}  // namespace

CQXSceneManager* CQXSceneManager::GetApplicationManager() { return g_applicationManager; }

void CQXSceneManager::SetRootViewBuilder(IQXRootViewBuilder* builder) { g_rootViewBuilder = builder; }

IQXRootViewBuilder* CQXSceneManager::GetRootViewBuilder() { return g_rootViewBuilder; }

void CQXSceneManager::SetApplicationManager(CQXSceneManager* manager) { g_applicationManager = manager; }
