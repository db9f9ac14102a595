/*
 * Drives a whole view tree from its root. Draw first settles the scene's own size and position,
 * then lays out the tree and draws it, so changes made between frames show in the next one. Input
 * goes to the base view first, and the scene acts only on what that leaves unconsumed.
 */
#include "overlay/geo/QxGeoScene.h"

#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"

CQXGeoScene::CQXGeoScene(const glm::vec2& position, const glm::vec2& size_) : CQXGeoView(position, size_) {}

void CQXGeoScene::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  glm::vec2 position = GetPosition();
  if ((layoutFlags & (FillWidth | FillHeight)) != 0) {
    if (const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
      const float scale = GetWorldScale();
      if ((layoutFlags & FillWidth) != 0) {
        // The size is in scene units: a surface 1920 pixels wide at world scale 2 gives 960.
        // Without a surface the previous size stays.
        size.x = static_cast<float>(surface->GetWidth()) / scale;
        position.x = 0.0f;
      }
      if ((layoutFlags & FillHeight) != 0) {
        size.y = static_cast<float>(surface->GetHeight()) / scale;
        position.y = 0.0f;
      }
    }
  }
  // The position has to be set before Layout.
  SetPosition(position);
  Layout(batch);
  CQXGeoView::Draw(batch);
}

bool CQXGeoScene::HandleKeyEvent(const CQXKeyEvent& event) {
  if (CQXGeoView::HandleKeyEvent(event)) return true;
  if (event.GetType() != CQXEvent::KeyDown) return false;
  int32_t direction = 0;
  if (!CQXFocus::DirectionOfKey(event, direction)) return false;
  const std::shared_ptr<CQXGeoView> focused = FindFocusedView();
  const std::shared_ptr<CQXGeoView> target = FindNextFocus(shared_from_this(), focused, direction);
  if (target == nullptr) return false;
  MoveFocus(focused, target);
  return true;
}

bool CQXGeoScene::HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                                     uint8_t flag) {
  if (CQXGeoView::HandlePointerEvent(x, y, z, button, type, pointerId, flag)) return true;
  return inputBlocking && ContainsPoint(x, y);
}
