/*
 * Keeps a view clear of fixed strips along the screen's edges by turning overlap into margins. The
 * constructor settles whether there are insets and which set applies. After each layout pass
 * OnLayoutApplied measures the parent's screen rectangle against them and hands any overlap to
 * ApplyMargins, which feeds it back as margin props. The insets are the only state this class
 * carries between passes.
 */
#include "shadow/ShadowSafeAreaView.h"

#include <cmath>

#include <glm/vec3.hpp>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "gpu/QxScreen.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowSafeAreaView);

namespace {

// The models with a notch and a home indicator.
const char* const kInsetModel = "iPhone10";
// Field order is top, bottom, left, right: 44 on top and 34 below here, 28 below and 48 at either
// side in the landscape set.
constexpr ShadowSafeAreaView::Insets kPortraitInsets{44.0f, 34.0f, 0.0f, 0.0f};
constexpr ShadowSafeAreaView::Insets kLandscapeInsets{0.0f, 28.0f, 48.0f, 48.0f};

const CQXScreen* SafeAreaScreen() { return CQXAppContext::GetInstance()->GetScreen(); }

}  // namespace

ShadowSafeAreaView::ShadowSafeAreaView() {
  CQXDeviceInformationBridge* device = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  if (device == nullptr) return;
  if (device->GetDeviceModelID().GetStdString().find(kInsetModel) == std::string::npos) return;
  const CQXScreen* screen = SafeAreaScreen();
  if (screen == nullptr) return;
  // A square screen takes the landscape set, since height must exceed width; OnLayoutApplied picks
  // its branch by the same test.
  m_insets = screen->GetHeight() > screen->GetWidth() ? kPortraitInsets : kLandscapeInsets;
}

ShadowSafeAreaView::~ShadowSafeAreaView() = default;

std::string ShadowSafeAreaView::GetName() { return "RCTSafeAreaView"; }

void ShadowSafeAreaView::OnLayoutApplied() {
  ShadowView::OnLayoutApplied();
  if (!m_insets.has_value()) return;
  const CQXScreen* screen = SafeAreaScreen();
  CQXSceneNode* counterpart = GetCounterpart();
  CQXSceneNode* parent = counterpart != nullptr ? counterpart->GetParent() : nullptr;
  if (screen == nullptr || parent == nullptr) return;
  const float width = static_cast<float>(screen->GetWidth());
  const float height = static_cast<float>(screen->GetHeight());

  // The parent's rectangle on the screen, rounded half away from zero.
  const glm::vec3 origin = parent->GetPosition();
  const glm::vec3 topLeft = CQXSceneNodeUtility::LocalToScreenSpace(parent, origin, true);
  const glm::vec3 bottomRight = CQXSceneNodeUtility::LocalToScreenSpace(parent, origin + parent->GetSize(), true);
  const float left = std::round(topLeft.x);
  const float top = std::round(topLeft.y);
  const float right = std::round(bottomRight.x);
  const float bottom = std::round(bottomRight.y);

  const Insets& insets = *m_insets;
  const float safeBottom = height - insets.bottom;
  if (height > width) {
    // With the portrait set on a screen 800 high, a parent spanning 0 to 800 gets 44 on top and
    // 800 - 766 = 34 below; one starting at 20 needs only 24 on top.
    const float topMargin = insets.top > top ? insets.top - top : 0.0f;
    if (bottom > safeBottom) {
      ApplyMargins(topMargin, bottom - safeBottom, 0.0f, 0.0f);
    } else if (insets.top > top) {
      ApplyMargins(topMargin, 0.0f, 0.0f, 0.0f);
    }
    return;
  }
  const float safeRight = width - insets.right;
  const float leftMargin = insets.left > left ? insets.left - left : 0.0f;
  const float rightMargin = right > safeRight ? right - safeRight : 0.0f;
  if (bottom > safeBottom) {
    ApplyMargins(0.0f, bottom - safeBottom, leftMargin, rightMargin);
  } else if (insets.left > left || right > safeRight) {
    ApplyMargins(0.0f, 0.0f, leftMargin, rightMargin);
  }
}

// Writes all four sides, zeros included, so a side that no longer overlaps loses its earlier
// margin when another side still causes a call.
void ShadowSafeAreaView::ApplyMargins(float top, float bottom, float left, float right) {
  qx::dyn::Value margins = qx::dyn::Value::makeObject();
  margins.insert("marginTop", static_cast<double>(top));
  margins.insert("marginBottom", static_cast<double>(bottom));
  margins.insert("marginLeft", static_cast<double>(left));
  margins.insert("marginRight", static_cast<double>(right));
  ApplyProps(std::move(margins));
}

}  // namespace qx::react
