/*
 * Builds a scene of fixed nodes, stages it at order 0 and lets the arrow keys move its square.
 * Stage puts the nodes under one root and gives that to the scene manager, keeping plain pointers
 * to the square and the manager. The square's pointer is cleared again when a later step fails,
 * and the manager's is set only after staging succeeded, together with the key handler. The
 * destructor reads the latter to know whether there is a handler to remove.
 */
#include "BuiltInScene.h"

#include <glm/vec3.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/nodes/QxImageSceneNode.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"

namespace {

constexpr const char* kSceneName = "BuiltIn";
// The colours are hexadecimal bytes scaled to the range 0 to 1: 0x20 is 32, and 32 / 255 is about
// 0.125.
const CQXColor kBackdrop(0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f);
const CQXColor kSquare(1.0f, 0x80 / 255.0f, 0.0f, 1.0f);
const CQXColor kBadge(0.0f, 0x99 / 255.0f, 0x99 / 255.0f, 1.0f);
const CQXColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The badge's outline and hole as one path: the hole winds the other way, so the fill leaves it out.
std::unique_ptr<CQXVectorCanvasNode> MakeBadge(CQXSceneManager& manager) {
  auto badge = std::make_unique<CQXVectorCanvasNode>(CQXString("Badge"));
  badge->SetSceneManager(&manager);
  const glm::vec2 size(BuiltInScene::kBadgeWidth, BuiltInScene::kBadgeHeight);
  // The rectangle and the ellipse are both placed by their centre, here (160, 120). With a hole
  // radius of 60 the fill keeps 60 pixels above and below the hole and 100 on either side.
  const glm::vec2 centre = size * 0.5f;
  const glm::vec2 hole(BuiltInScene::kBadgeHoleRadius, BuiltInScene::kBadgeHoleRadius);
  badge->AddBeginPath();
  badge->AddRectangle(centre, size, true, BuiltInScene::kBadgeRadius, -1);
  badge->AddEllipse(centre, hole, -1);
  // Stands right after the ellipse and before the fill, so that it is the hole whose direction
  // changes.
  badge->AddSetWinding(1, -1);
  badge->AddFill(kBadge, -1);
  // A new path for the outline: the stroke then follows the rounded rectangle alone and not the
  // edge of the hole.
  badge->AddBeginPath();
  badge->AddRectangle(centre, size, true, BuiltInScene::kBadgeRadius, -1);
  badge->AddStroke(kWhite, 0, 0, BuiltInScene::kBadgeLine, 4.0f, -1);
  badge->SetSize(glm::vec3(size, 1.0f), false);
  badge->SetPosition(glm::vec3(BuiltInScene::kBadgeX, BuiltInScene::kBadgeY, 0.0f));
  return badge;
}

}  // namespace

BuiltInScene::~BuiltInScene() {
  // A null m_manager means that Stage never succeeded and no handler was added. Otherwise the
  // pointer is used here, so the manager must outlive this object.
  if (m_manager != nullptr && m_manager->GetLogicalRoot() != nullptr) {
    m_manager->RemoveGlobalEventHandler(CQXEvent::KeyDown, this, false);
  }
}

bool BuiltInScene::Stage(CQXSceneManager& manager, int32_t fontId) {
  auto scene = std::make_unique<CQXSceneNode>(CQXString(kSceneName));
  scene->SetSceneManager(&manager);
  scene->SetSize(glm::vec3(kWidth, kHeight, 1.0f), false);
  scene->SetRenderTarget(
      CQXScreenRenderTarget::Create(CQXViewport(0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight))));

  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(CQXString("Camera"));
  camera->SetSceneManager(&manager);
  camera->SetFieldOfViewForSize(1000.0f, kWidth, kHeight);
  scene->AddChild(std::move(camera));

  std::unique_ptr<CQXSceneNode> backdrop = CQXSceneNodeUtility::CreateColoredNode(&manager, kBackdrop, kWidth, kHeight);
  std::unique_ptr<CQXSceneNode> square =
      CQXSceneNodeUtility::CreateColoredNode(&manager, kSquare, kSquareSize, kSquareSize);
  // Both nodes are tested before any use. The half-built scene is still owned by the local pointer
  // and goes with it.
  if (backdrop == nullptr || square == nullptr) {
    QX_LOG("BuiltInScene", CQXLogSeverity::Error, "Could not make the built-in scene's nodes.");
    return false;
  }
  backdrop->SetName(CQXString("Backdrop"));
  square->SetName(CQXString("Square"));
  // Centres the square: (1280 - 160) / 2 = 560 across and (720 - 160) / 2 = 280 down.
  square->SetPosition(glm::vec3((kWidth - kSquareSize) * 0.5f, (kHeight - kSquareSize) * 0.5f, 0.0f));
  scene->AddChild(std::move(backdrop));
  // A missing picture leaves its place empty: the rest of the scene still shows.
  auto picture = std::make_unique<CQXImageSceneNode>(CQXString("Picture"));
  picture->SetSceneManager(&manager);
  // Init is tried only on a node that got its texture; if either fails, the node is never attached
  // and is destroyed at the end of its scope.
  if (CQXSceneNodeBuilder::MakeTexturedNode(*picture, CQXString(kPictureName)) && picture->Init()) {
    picture->SetSizeMode(CQXImageSceneNode::Fit);
    picture->SetSize(glm::vec3(kPictureWidth, kPictureHeight, 1.0f), false);
    picture->SetPosition(glm::vec3(kPictureX, kPictureY, 0.0f));
    scene->AddChild(std::move(picture));
  }
  if (fontId >= 0) {
    auto text = std::make_unique<CQXAtlasTextSceneNode>(CQXString("Text"));
    text->SetSceneManager(&manager);
    text->SetFont(fontId);
    text->SetFontSize(kFontSize);
    text->SetTextColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
    text->SetText(CQXString(kText));
    text->SetPosition(glm::vec3(kTextX, kTextY, 0.0f));
    scene->AddChild(std::move(text));
  }
  // A badge whose Init fails is destroyed with this statement, and the scene goes on without it.
  if (std::unique_ptr<CQXVectorCanvasNode> badge = MakeBadge(manager); badge->Init()) {
    scene->AddChild(std::move(badge));
  }
  // The tree owns the square from here on; the pointer kept is what HandleEvent moves it by.
  m_square = scene->AddChild(std::move(square));

  // Taken before the owning pointer is passed to AddScene, because UpdateScene still needs the
  // root afterwards.
  CQXSceneNode* node = scene.get();
  if (!scene->Init() || !manager.AddScene(CQXString(kSceneName), scene, 0, false, nullptr)) {
    // The square may go together with the scene that failed, so its pointer must not stay behind;
    // a null one also makes HandleEvent turn keys away.
    m_square = nullptr;
    return false;
  }
  manager.UpdateScene(node, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center);
  if (!manager.StageScene(CQXString(kSceneName))) {
    m_square = nullptr;
    return false;
  }
  // Set last, together with the handler, so that the destructor removes only a handler that was
  // really added.
  m_manager = &manager;
  manager.AddGlobalEventHandler(CQXEvent::KeyDown, this, false);
  return true;
}

bool BuiltInScene::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  auto* key = dynamic_cast<CQXKeyEvent*>(event);
  // False reports the event as not handled; so do keys other than the arrows and arrows that the
  // focus engine has a use for.
  if (key == nullptr || m_square == nullptr) return false;
  glm::vec3 step(0.0f);
  int32_t direction = CQXFocus::Up;
  switch (key->m_eKeyCode) {
    case CQXKeyEvent::ArrowLeft:
      step.x = -kStep;
      direction = CQXFocus::Left;
      break;
    case CQXKeyEvent::ArrowRight:
      step.x = kStep;
      direction = CQXFocus::Right;
      break;
    case CQXKeyEvent::ArrowUp:
      // Up means a smaller y, since the scene's y grows downwards from the top left corner.
      step.y = -kStep;
      direction = CQXFocus::Up;
      break;
    case CQXKeyEvent::ArrowDown:
      step.y = kStep;
      direction = CQXFocus::Down;
      break;
    default:
      return false;
  }
  // The arrows belong to the focus engine while a view of a staged composition holds the focus, or
  // could take it from this key.
  if (m_manager->GetFocusedView() != nullptr ||
      m_manager->FindNextFocus(nullptr, direction, CQXFocusCandidateFilter()) != nullptr)
    return false;
  // One press of the right arrow takes the square from its start at (560, 280) to (600, 280).
  m_square->SetPosition(m_square->GetPosition() + step);
  return true;
}
