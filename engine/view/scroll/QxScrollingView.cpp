// The scrolling view: construction and initialisation, its properties and settings, magnets,
// paging, scrolling to fractions, its layout passes, the post-layout step and the reactions to its
// controllers. The camera rig, carousels, visibility and cascades live in QxScrollingViewRig.cpp;
// input and the reveal of children in QxScrollingViewInput.cpp; focus in QxScrollingViewFocus.cpp.

#include "view/scroll/QxScrollingView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayout.h"
#include "layout/QxLayoutConfig.h"
#include "scene/manager/QxSceneManager.h"
#include "view/scroll/QxScrollingViewPriv.h"

// Scrolls a view's content by moving a camera rig, with one magnet scroll controller and one slot
// of settings per axis; the loops that mix indices and axis names rely on Horizontal being 0 and
// Vertical being 1. Init reads the properties, measures what overflows, builds the rig and only
// then sets ranges and the starting position. The controllers report back through the OnScroll
// callbacks, which place the root, tell listeners and update paging. Work that can wait is
// recorded in the needsVisibilityRefresh and needsMagnetRefresh flags, which OnPostUpdateInternal
// acts on once per update. Measure and Arrange keep the content's size apart from the view's own,
// and the difference is what can be scrolled.
QX_RTTI_REGISTER(CQXScrollingView);

using QxScrollingViewDetail::Box;
using QxScrollingViewDetail::BoxInParent;
using QxScrollingViewDetail::kTag;

namespace {

const char* const kAxisNames[2] = {"Horizontal", "Vertical"};

// The format must hold exactly one %s, because value is the only argument passed on.
void Warn(const char* format, const CQXString& value) {
  QX_LOG(kTag, CQXLogSeverity::Warning, format, value.GetCString());
}

// value parsed as a float into out; false (out untouched) when it is no number.
bool ParseFloat(const CQXString& value, float& out) {
  bool error = false;
  const float parsed = value.ToFloat(&error);
  if (error) return false;
  out = parsed;
  return true;
}

bool ParseOverpullRule(const CQXString& value, int32_t& rule) {
  if (value == "always") {
    rule = CQXScrollingView::OverpullAlways;
  } else if (value == "if-overflowing") {
    rule = CQXScrollingView::OverpullIfOverflowing;
  } else {
    return false;
  }
  return true;
}

// Only the exact words are taken; anything else returns false and leaves flag as it was.
bool ParseFlag(const CQXString& value, bool& flag) {
  if (value != "true" && value != "false") return false;
  flag = value == "true";
  return true;
}

// An unknown word leaves mode untouched. ReadProperties passes the stored setting itself as mode,
// so a bad value keeps the setting already there.
bool ParseLayoutMode(const CQXString& value, int32_t& mode) {
  if (value == "fit-content") {
    mode = CQXScrollingView::FitContent;
  } else if (value == "fit-content-if-overflowing") {
    mode = CQXScrollingView::FitContentIfOverflowing;
  } else if (value == "fill-view") {
    mode = CQXScrollingView::FillView;
  } else {
    return false;
  }
  return true;
}

bool ParseCarouselMode(const CQXString& value, int32_t& mode) {
  if (value == "never") {
    mode = CQXScrollingView::CarouselNever;
  } else if (value == "always") {
    mode = CQXScrollingView::CarouselAlways;
  } else if (value == "if-overflowing") {
    mode = CQXScrollingView::CarouselIfOverflowing;
  } else {
    return false;
  }
  return true;
}

// A child takes part in magnets unless it says otherwise; the background never does.
bool IsMagnetic(CQXSceneNode& child) {
  CQXString value;
  const bool hasBackground = child.GetProperty("background", &value);
  // This test comes before the magnetic property is read, so a true background wins even over an
  // explicit magnetic value of true.
  if (hasBackground && value.ToBool()) return false;
  if (child.GetProperty("magnetic", &value)) return value.ToBool();
  return !hasBackground;
}

// A position counts as unset only when all three coordinates hold FLT_MAX. RebuildMagnetPoints
// skips such children, since their boxes would put magnet points at meaningless distances.
bool HasUnsetPosition(const CQXSceneNode& node) {
  const glm::vec3& position = node.GetPosition();
  return position.x == FLT_MAX && position.y == FLT_MAX && position.z == FLT_MAX;
}

}  // namespace

CQXScrollingView::CQXScrollingView() : m_priv(std::make_unique<Priv>()) {
  // Both controllers exist from construction on, so GetController has something to return before
  // Init has run.
  for (auto& controller : m_priv->controllers) {
    controller = std::make_unique<CQXMagnetScrollController>();
    controller->SetScrollListener(this);
  }
}

CQXScrollingView::~CQXScrollingView() {
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
  m_priv.reset();
}

// ---- Initialisation ----

bool CQXScrollingView::Init() {
  // The view takes pointer input: it is picked through a mesh of its own size.
  SetQuadMeshFromSize();
  if (!CQXSceneView::Init()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Failed base class init!");
    return false;
  }
  Priv& p = *m_priv;
  // The first resize scales centre magnet offsets against this size, so it has to be recorded
  // before any size change is handled.
  p.previousSize = GetSize();
  ReadProperties();
  // With a layout the bounds come from Arrange instead. Without one they must be computed before
  // the next line, because IsOverflowing compares them with the view's size.
  if (GetLayout() == nullptr) p.contentBounds = ComputeContentBounds();
  for (int32_t axis = 0; axis < 2; ++axis) p.overflowing[static_cast<size_t>(axis)] = IsOverflowing(axis);

  BuildCameraRig();
  PlaceCameras();
  UpdateScrollRanges();
  UpdateCarousels();
  UpdateRootPosition();
  if (GetLayout() == nullptr) {
    // Start at the view's own origin, whatever lies before it.
    for (int32_t axis = 0; axis < 2; ++axis) {
      // Travel is how far the view can move over the content. With content starting at -50, a
      // length of 300 and a view of 100, travel is 200 and the fraction 50 / 200 = 0.25. When
      // content and view are equally long there is nothing to divide by, so the fraction is 0.
      const float travel = GetController(axis)->GetLength() - GetSize()[axis];
      const float fraction = std::fabs(travel) < FLT_EPSILON ? 0.0f : -p.contentBounds.GetMin()[axis] / travel;
      ScrollToFraction(axis, 0, 0, nullptr, fraction);
    }
  }

  for (const CQXEvent::Type type :
       {CQXEvent::ActionDown, CQXEvent::ActionUp, CQXEvent::ActionMove, CQXEvent::ActionOut, CQXEvent::ActionLeave,
        CQXEvent::TrackpadDown, CQXEvent::TrackpadUp, CQXEvent::TrackpadMove})
    AddEventHandler(type, this, false);
  for (const CQXEvent::Type type :
       {CQXEvent::ActionWheel, CQXEvent::ActionWheelHorizontal, CQXEvent::ActionWheelVertical})
    AddEventHandler(type, this, true);
  ConnectCascades();
  p.needsVisibilityRefresh = true;
  return true;
}

void CQXScrollingView::ReadProperties() {
  Priv& p = *m_priv;
  CQXString value;
  const auto readOverpull = [&](const char* name, std::initializer_list<size_t> axes) {
    if (!GetProperty(name, &value)) return;
    float amount = 0.0f;
    // A value that fails to parse returns before anything is written, so the axes keep the amount
    // they already hold. The two lambdas below treat bad values the same way.
    if (!ParseFloat(value, amount)) {
      Warn("Non-numeric value for overpull (%s) - Defaulting to 0.0", value);
      return;
    }
    for (const size_t axis : axes) p.overpull[axis] = amount;
  };
  const auto readOverpullRule = [&](const char* name, std::initializer_list<size_t> axes) {
    if (!GetProperty(name, &value)) return;
    int32_t rule = OverpullIfOverflowing;
    if (!ParseOverpullRule(value, rule)) {
      Warn("Unrecognized setting for overpull rule (%s) - Defaulting to 'if-overflowing'", value);
      return;
    }
    for (const size_t axis : axes) p.overpullRule[axis] = rule;
  };
  const auto readScroll = [&](const char* name, std::initializer_list<size_t> axes) {
    if (!GetProperty(name, &value)) return;
    bool enabled = true;
    if (!ParseFlag(value, enabled)) {
      Warn("Unrecognized setting for scroll (%s) - Defaulting to 'true'", value);
      return;
    }
    for (const size_t axis : axes) p.scrollEnabled[axis] = enabled;
  };
  // The general names are read before the ones for a single axis so that the narrower setting
  // wins: an overpull of 20 with a vertical-overpull of 5 ends as 20 horizontally and 5
  // vertically.
  readOverpull("overpull", {0, 1});
  readOverpullRule("overpull-rule", {0, 1});
  readOverpull("horizontal-overpull", {0});
  readOverpull("vertical-overpull", {1});
  readOverpullRule("horizontal-overpull-rule", {0});
  readOverpullRule("vertical-overpull-rule", {1});
  readScroll("scroll", {0, 1});
  readScroll("horizontal-scroll", {0});
  readScroll("vertical-scroll", {1});

  if (GetProperty("horizontal-layout-mode", &value) && !ParseLayoutMode(value, p.layoutMode[0]))
    Warn("Unrecognized setting for horizontal layout mode (%s) - Defaulting to 'fit-content-if-overflowing'", value);
  if (GetProperty("vertical-layout-mode", &value) && !ParseLayoutMode(value, p.layoutMode[1]))
    Warn("Unrecognized setting for vertical layout mode (%s) - Defaulting to 'fit-content-if-overflowing'", value);
  if (GetProperty("horizontal-carousel", &value) && !ParseCarouselMode(value, p.carouselMode[0]))
    Warn("Unrecognized setting for horizontal carousel mode (%s) - Defaulting to 'never'", value);
  if (GetProperty("vertical-carousel", &value) && !ParseCarouselMode(value, p.carouselMode[1]))
    Warn("Unrecognized setting for vertical carousel mode (%s) - Defaulting to 'never'", value);
  if (GetProperty("cascade-delay", &value)) {
    bool error = false;
    const int32_t delay = value.ToInt32(&error);
    if (error) {
      Warn("Non-numeric value for cascade delay (%s) - Defaulting to 50", value);
    } else {
      p.cascadeDelay = delay;
    }
  }

  // The first form present wins; a pair of edge offsets overrides a single offset.
  struct MagnetNames {
    const char* begin;
    const char* end;
    const char* single;
    const char* overwritten;
    const char* center;
    const char* beginOnly;
    const char* endOnly;
  };
  static const MagnetNames kNames[2] = {
      {"left-magnet-offset", "right-magnet-offset", "horizontal-magnet-offset",
       "horizontal-magnet-alignment will be overwritten by left-magnet-offset and right-magnet-offset",
       "horizontal-center-magnet-offset", "horizontal-begin-magnet-offset", "horizontal-end-magnet-offset"},
      {"up-magnet-offset", "down-magnet-offset", "vertical-magnet-offset",
       "vertical-magnet-alignment will be overwritten by up-magnet-offset and down-magnet-offset",
       "vertical-center-magnet-offset", "vertical-begin-magnet-offset", "vertical-end-magnet-offset"}};
  // Inside a lambda __func__ would name the lambda's call operator, so the method's name is taken
  // here and handed to the log.
  const char* const function = __func__;
  const auto offsetOf = [&](const char* name, const CQXString& text) {
    float offset = 0.0f;
    if (!ParseFloat(text, offset)) {
      QX_LOG_FROM(function, kTag, CQXLogSeverity::Warning, "Non-numeric value for %s (%s) - Defaulting to 0.0", name,
                  text.GetCString());
      return 0.0f;
    }
    return offset;
  };
  for (size_t axis = 0; axis < 2; ++axis) {
    const MagnetNames& names = kNames[axis];
    CQXString begin;
    CQXString end;
    const bool hasBegin = GetProperty(names.begin, &begin);
    const bool hasEnd = GetProperty(names.end, &end);
    Magnets magnets;
    // Either edge property alone is enough to choose the two-edge form, and the single offset is
    // then ignored with a warning.
    if (hasBegin || hasEnd) {
      if (GetProperty(names.single, &value)) QX_LOG(kTag, CQXLogSeverity::Warning, "%s", names.overwritten);
      const float beginOffset = offsetOf(names.begin, begin);
      const float endOffset = offsetOf(names.end, end);
      magnets = Magnets::MakeBeginAndEnd(beginOffset, endOffset);
    } else if (GetProperty(names.single, &value)) {
      magnets = Magnets::MakeCenter(offsetOf(names.single, value));
    } else if (GetProperty(names.center, &value)) {
      magnets = Magnets::MakeCenter(offsetOf(names.center, value));
    } else if (GetProperty(names.beginOnly, &value)) {
      magnets = Magnets::MakeBegin(offsetOf(names.beginOnly, value));
    } else if (GetProperty(names.endOnly, &value)) {
      magnets = Magnets::MakeEnd(offsetOf(names.endOnly, value));
    } else {
      continue;
    }
    // Only the kind and offsets are stored here; the controller gets its lines when
    // ApplyMagnetLines runs. A centre offset goes in slot 0, while edge offsets use slot 0 for
    // begin and slot 1 for end. GetMagnet and ApplyMagnetLines read the slots by the same
    // convention.
    p.magnetKind[axis] = magnets.kind;
    p.magnetOffsets[axis] = magnets.kind == Magnets::Center
                                ? std::array<float, 2>{magnets.centerOffset, 0.0f}
                                : std::array<float, 2>{magnets.beginOffset, magnets.endOffset};
  }
}

// ---- Settings ----

void CQXScrollingView::SetScrollEnabled(int32_t axis, bool enabled) {
  NotifyNodeObserver(QxNodeScrollEnabledChanged);
  // As in the other accessors, any axis value other than Horizontal selects the vertical slot.
  m_priv->scrollEnabled[axis == Horizontal ? 0 : 1] = enabled;
}

bool CQXScrollingView::IsScrollEnabled(int32_t axis) const { return m_priv->scrollEnabled[axis == Horizontal ? 0 : 1]; }

void CQXScrollingView::SetOverpull(int32_t axis, float amount) {
  m_priv->overpull[axis == Horizontal ? 0 : 1] = amount;
  // The range is set again at once with the view's present length, so the new amount doesn't wait
  // for a resize.
  SetRangeForAxis(axis, GetSize()[axis == Horizontal ? 0 : 1]);
}

float CQXScrollingView::GetOverpull(int32_t axis) const { return m_priv->overpull[axis == Horizontal ? 0 : 1]; }

void CQXScrollingView::SetOverpullRule(int32_t axis, int32_t rule) {
  m_priv->overpullRule[axis == Horizontal ? 0 : 1] = rule;
  SetRangeForAxis(axis, GetSize()[axis == Horizontal ? 0 : 1]);
}

int32_t CQXScrollingView::GetOverpullRule(int32_t axis) const {
  return m_priv->overpullRule[axis == Horizontal ? 0 : 1];
}

void CQXScrollingView::SetLayoutMode(int32_t axis, int32_t mode) {
  // The mode is only stored. Measure reads it on its next pass, and no layout is requested here.
  m_priv->layoutMode[axis == Horizontal ? 0 : 1] = mode;
}

int32_t CQXScrollingView::GetLayoutMode(int32_t axis) const { return m_priv->layoutMode[axis == Horizontal ? 0 : 1]; }

void CQXScrollingView::SetCarouselMode(int32_t axis, int32_t mode) {
  m_priv->carouselMode[axis == Horizontal ? 0 : 1] = mode;
  // Whether the axis acts as a carousel depends on this mode, so that is decided again straight
  // away.
  UpdateCarousels();
}

int32_t CQXScrollingView::GetCarouselMode(int32_t axis) const {
  return m_priv->carouselMode[axis == Horizontal ? 0 : 1];
}

void CQXScrollingView::SetCascadeDelay(int32_t milliseconds) { m_priv->cascadeDelay = milliseconds; }

int32_t CQXScrollingView::GetCascadeDelay() const { return m_priv->cascadeDelay; }

void CQXScrollingView::SetTrackpadThreshold(int32_t axis, float threshold) {
  m_priv->trackpadThreshold[axis == Horizontal ? 0 : 1] = std::clamp(threshold, 0.0f, 1.0f);
}

float CQXScrollingView::GetTrackpadThreshold(int32_t axis) const {
  return m_priv->trackpadThreshold[axis == Horizontal ? 0 : 1];
}

void CQXScrollingView::SetRevealDuration(uint32_t milliseconds) { m_priv->revealDuration = milliseconds; }

void CQXScrollingView::MakeMagnetic(CQXSceneNode* child) {
  CQXString value;
  // A child with neither a background nor a magnetic property already counts as magnetic, so
  // nothing is written for it. Only an existing value, such as the false left by MakeNonMagnetic,
  // is turned to true.
  if (child != nullptr && child->GetProperty("magnetic", &value)) child->SetProperty("magnetic", "true");
}

void CQXScrollingView::MakeNonMagnetic(CQXSceneNode* child) {
  // The property takes effect when RebuildMagnetPoints next runs; the points already gathered are
  // not touched here.
  if (child != nullptr) child->SetProperty("magnetic", "false");
}

CQXMagnetScrollController* CQXScrollingView::GetController(int32_t axis) const {
  return m_priv->controllers[axis == Horizontal ? 0 : 1].get();
}

const CQXAABB& CQXScrollingView::GetContentBounds() const { return m_priv->contentBounds; }

bool CQXScrollingView::IsCarouselActive(int32_t axis) const {
  return m_priv->carouselActive[axis == Horizontal ? 0 : 1];
}

int32_t CQXScrollingView::AxisOf(const CQXScrollController* controller) const {
  // Anything that isn't the horizontal controller is reported as vertical, so callers must pass
  // one of this view's two controllers.
  return controller == m_priv->controllers[0].get() ? Horizontal : Vertical;
}

// ---- State ----

float CQXScrollingView::GetScrollFraction(int32_t axis) const {
  // A carousel's controller may stand several turns from zero, and the turns are dropped here:
  // 2.25 gives 0.25, and -2.25 gives -2.25 + 1 + 2 = 0.75. A whole negative turn such as -1 gives
  // 1 rather than 0, so callers must accept both ends. Without a carousel the raw position is
  // returned, which may lie outside 0 to 1.
  const float fraction = GetController(axis)->GetNormalizedPosition();
  if (!IsCarouselActive(axis)) return fraction;
  if (fraction < 0.0f) return fraction + 1.0f + std::trunc(-fraction);
  return fraction - std::trunc(fraction);
}

bool CQXScrollingView::IsOverflowing(int32_t axis) const {
  const int index = axis == Horizontal ? 0 : 1;
  const float length = index == 0 ? m_priv->contentBounds.GetWidth() : m_priv->contentBounds.GetHeight();
  // Content exactly as long as the view doesn't overflow.
  return length > GetSize()[index];
}

std::vector<CQXSceneNode*> CQXScrollingView::GetVisibleChildren() const {
  // The caller gets its own list, but the pointers in it don't own the children or keep them
  // alive.
  return {m_priv->visibleChildren.begin(), m_priv->visibleChildren.end()};
}

// ---- Magnets ----

void CQXScrollingView::SetMagnet(int32_t axis, const Magnets& magnets) {
  const size_t index = axis == Horizontal ? 0 : 1;
  Priv& p = *m_priv;
  p.magnetKind[index] = magnets.kind;
  // The slots a kind doesn't use are zeroed, so nothing from an earlier kind stays behind in them.
  switch (magnets.kind) {
    case Magnets::BeginAndEnd:
      p.magnetOffsets[index] = {magnets.beginOffset, magnets.endOffset};
      break;
    case Magnets::Center:
      p.magnetOffsets[index] = {magnets.centerOffset, 0.0f};
      break;
    case Magnets::Begin:
      p.magnetOffsets[index] = {magnets.beginOffset, 0.0f};
      break;
    case Magnets::End:
      p.magnetOffsets[index] = {0.0f, magnets.endOffset};
      break;
    default:
      p.magnetOffsets[index] = {0.0f, 0.0f};
      break;
  }
  // Passing the same length as new and old makes the scaling ratio 1, so a centre offset given by
  // the caller is kept as it is.
  const float length = GetSize()[static_cast<int>(index)];
  ApplyMagnetLines(axis, length, length);
  SetRangeForAxis(axis, length);
  SetDirtyFlag(DirtySubtree);
  NotifyNodeObserver(QxNodeMagnetChanged);
}

CQXScrollingView::Magnets CQXScrollingView::GetMagnet(int32_t axis) const {
  const size_t index = axis == Horizontal ? 0 : 1;
  const std::array<float, 2>& offsets = m_priv->magnetOffsets[index];
  switch (m_priv->magnetKind[index]) {
    case Magnets::BeginAndEnd:
      return Magnets::MakeBeginAndEnd(offsets[0], offsets[1]);
    case Magnets::Center:
      return Magnets::MakeCenter(offsets[0]);
    case Magnets::Begin:
      return Magnets::MakeBegin(offsets[0]);
    case Magnets::End:
      return Magnets::MakeEnd(offsets[1]);
    default:
      return Magnets::MakeNone();
  }
}

// Sets the axis's lines for a view of newLength; a centre offset follows the view's length.
void CQXScrollingView::ApplyMagnetLines(int32_t axis, float newLength, float oldLength) {
  const size_t index = axis == Horizontal ? 0 : 1;
  Priv& p = *m_priv;
  CQXMagnetScrollController& controller = *p.controllers[index];
  std::array<float, 2>& offsets = p.magnetOffsets[index];
  // The old lines go first because the kind may have changed since they were set, and a kind of
  // None must leave the controller without any.
  controller.ClearMagnets();
  switch (p.magnetKind[index]) {
    case Magnets::BeginAndEnd:
      // The end offset is measured inwards from the far edge: for a view of 400 with offsets 20
      // and 30 the lines stand at 20 and 370.
      controller.SetBeginEndMagnets(offsets[0], newLength - offsets[1]);
      break;
    case Magnets::Center:
      // A view without length gives no ratio to scale by, and the offset is overwritten with zero.
      // Later resizes multiply that zero, so it can't come back by itself.
      if (newLength < FLT_EPSILON) {
        QX_LOG(kTag, CQXLogSeverity::Warning,
               "%s view size is 0.0f. %s center magnets offset set to 0.0f and must be re-set if the view is resized.",
               kAxisNames[index], kAxisNames[index]);
        offsets[0] = 0.0f;
      } else if (oldLength >= FLT_EPSILON) {
        // The offset keeps its share of the view. Growing from 200 to 300 turns 20 into 30, which
        // puts the line at 150 + 30 = 180. If the old length was practically zero the offset stays
        // unscaled, which avoids dividing by it.
        offsets[0] *= newLength / oldLength;
      }
      controller.SetCenterMagnet(newLength * 0.5f + offsets[0]);
      break;
    case Magnets::Begin:
      controller.SetMagnet(CQXMagnetScrollController::BeginMagnet, offsets[0]);
      break;
    case Magnets::End:
      controller.SetMagnet(CQXMagnetScrollController::EndMagnet, newLength - offsets[1]);
      break;
    default:
      // Arrange returns to the last revealed child as long as either axis has a magnet, so the
      // child is forgotten only when the other axis has none either.
      if (p.magnetKind[1 - index] == Magnets::None) p.lastRevealedChild.reset();
      break;
  }
  // Moved lines leave the axis resting in the wrong place. The flag asks OnPostUpdateInternal to
  // rebuild the points and settle, and the clock lets OnUpdate keep the view dirty until that has
  // happened.
  p.needsMagnetRefresh = true;
  ListenToClock();
}

void CQXScrollingView::RebuildMagnetPoints() {
  Priv& p = *m_priv;
  // Both controllers are emptied before the early return, so removing the last magnet also removes
  // its points.
  for (auto& controller : p.controllers) controller->ClearMagnetPoints();
  if (!p.controllers[0]->HasMagnet() && !p.controllers[1]->HasMagnet()) return;
  const glm::vec3& origin = p.contentBounds.GetMin();
  // Only visible children give points, so the set should be up to date first; OnPostUpdateInternal
  // refreshes a stale one before calling here.
  for (CQXSceneNode* child : p.visibleChildren) {
    if (!IsMagnetic(*child) || HasUnsetPosition(*child)) continue;
    const Box box = BoxInParent(*child);
    for (size_t axis = 0; axis < 2; ++axis) {
      CQXMagnetScrollController& controller = *p.controllers[axis];
      const int a = static_cast<int>(axis);
      // Points are distances from the start of the content, not parent coordinates. With content
      // starting at -50, a child from 100 to 180 gives a start of 150, an end of 230 and a centre
      // of 190. The points are therefore only as current as contentBounds.
      const float start = box.min[a] - origin[a];
      const float end = box.max[a] - origin[a];
      switch (p.magnetKind[axis]) {
        case Magnets::BeginAndEnd:
          controller.AddMagnetPoint(CQXMagnetScrollController::BeginPoint, start);
          controller.AddMagnetPoint(CQXMagnetScrollController::EndPoint, end);
          break;
        case Magnets::Center:
          controller.AddMagnetPoint(CQXMagnetScrollController::SharedPoint, (start + end) * 0.5f);
          break;
        case Magnets::Begin:
          controller.AddMagnetPoint(CQXMagnetScrollController::BeginPoint, start);
          break;
        case Magnets::End:
          controller.AddMagnetPoint(CQXMagnetScrollController::EndPoint, end);
          break;
        default:
          break;
      }
    }
  }
}

// Brings the axis to rest at once; a carousel without a magnet line rests anywhere.
void CQXScrollingView::SettleAxisNow(int32_t axis) {
  CQXMagnetScrollController* controller = GetController(axis);
  if (!controller->HasMagnet() && IsCarouselActive(axis)) return;
  const float distance = controller->GetSettleDistance();
  // A distance this small counts as being at rest, so no move is made.
  if (std::fabs(distance) >= FLT_EPSILON) controller->MoveBy(true, true, distance, 0.0f);
}

// ---- Paging ----

void CQXScrollingView::SetHorizontalPagingStrategy(std::unique_ptr<PagingStrategy> strategy) {
  SetPagingStrategy(Horizontal, std::move(strategy));
}

void CQXScrollingView::SetVerticalPagingStrategy(std::unique_ptr<PagingStrategy> strategy) {
  SetPagingStrategy(Vertical, std::move(strategy));
}

void CQXScrollingView::SetPagingStrategy(int32_t axis, std::unique_ptr<PagingStrategy> strategy) {
  // The view takes ownership and the previous strategy is destroyed. A null strategy switches
  // paging off for the axis, as UpdatePaging then returns at once. Otherwise the new strategy gets
  // its extent and offset immediately, and the change signals compare against its own initial page
  // and count, not those of the strategy it replaced.
  m_priv->paging[axis == Horizontal ? 0 : 1] = std::move(strategy);
  UpdateAxisPaging(axis);
}

CQXScrollingView::PagingStrategy* CQXScrollingView::GetPagingStrategy(int32_t axis) const {
  return m_priv->paging[axis == Horizontal ? 0 : 1].get();
}

void CQXScrollingView::UpdateHorizontalPaging() { UpdatePaging(Horizontal); }

void CQXScrollingView::UpdateVerticalPaging() { UpdatePaging(Vertical); }

void CQXScrollingView::UpdateAxisPaging(int32_t axis) {
  if (axis == Horizontal) {
    UpdateHorizontalPaging();
  } else {
    UpdateVerticalPaging();
  }
}

void CQXScrollingView::UpdatePaging(int32_t axis) {
  PagingStrategy* strategy = GetPagingStrategy(axis);
  if (strategy == nullptr) return;
  // The old page and count must be read before the extent and offset are handed over, because both
  // are recomputed from those.
  const unsigned int previousPage = strategy->GetCurrentPage();
  const unsigned int previousCount = strategy->GetPageCount();
  const CQXMagnetScrollController& controller = *GetController(axis);
  const float extent = controller.GetLength();
  float offset = controller.GetNormalizedPosition() * extent;
  // A position before the start is brought round by one length: a fraction of -0.25 over an extent
  // of 400 gives -100, which becomes 300.
  if (offset < 0.0f) offset += extent;
  strategy->SetExtent(extent);
  strategy->SetOffset(offset);
  const unsigned int page = strategy->GetCurrentPage();
  const unsigned int count = strategy->GetPageCount();
  CQXSignal<unsigned int, unsigned int>& pageChanged = axis == Horizontal ? HorizontalPageChanged : VerticalPageChanged;
  CQXSignal<unsigned int, unsigned int>& countChanged =
      axis == Horizontal ? HorizontalPageCountChanged : VerticalPageCountChanged;
  // Both signals go out after the strategy has its new state, so a page handler already sees the
  // new count. The strategy itself isn't used after the first emit, which lets a handler replace
  // it.
  if (page != previousPage) pageChanged.Emit(previousPage, page);
  if (count != previousCount) countChanged.Emit(previousCount, count);
}

// ---- Scrolling ----

void CQXScrollingView::LayOutNow() {
  CQXSceneManager* manager = GetSceneManager();
  // The inLayoutPass test stops a layout from starting inside another one, which would otherwise
  // happen when Arrange scrolls back to the revealed child.
  if (GetLayout() == nullptr || manager == nullptr || m_priv->inLayoutPass || GetLayoutStateLevel() == LayoutNone)
    return;
  manager->Layout(this);
}

void CQXScrollingView::ScrollToFraction(int32_t axis, uint32_t duration, int32_t direction,
                                        CQXTimeInterpolator* interpolator, float fraction) {
  // The layout is brought up to date first because a pending pass could still change the content
  // length that the fraction refers to.
  LayOutNow();
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  CQXMagnetScrollController* controller = GetController(axis);
  // A jump ignores both direction and interpolator.
  if (duration == 0) {
    controller->ScrollToFraction(true, fraction);
    return;
  }
  float target = fraction;
  if (IsCarouselActive(axis)) {
    // On a carousel the target may lie in a neighbouring turn. Direction 0 takes the shorter way:
    // from 0.9 to 0.1 the gap of 0.8 exceeds half a turn, so the target becomes 1.1. Direction 1
    // only goes forwards, and direction 2 backwards, turning 0.1 to 0.9 into a target of -0.1. If
    // the controller really stands at 2.9, the two turns that wrapping removed are added back, and
    // 1.1 becomes 3.1.
    const float current = GetScrollFraction(axis);
    if (direction == 0) {
      if (std::fabs(current - target) > 0.5f) target = current < target ? target - 1.0f : target + 1.0f;
    } else if (direction == 1) {
      if (current > target) target += 1.0f;
    } else if (direction == 2) {
      if (current <= target) target -= 1.0f;
    }
    // The controller may stand a turn away from the wrapped fraction the target was chosen against.
    target += controller->GetNormalizedPosition() - current;
  }
  controller->AnimateToFraction(duration, target, interpolator);
}

void CQXScrollingView::ScrollToFractions(const glm::vec2& fractions, uint32_t duration,
                                         CQXTimeInterpolator* interpolator) {
  NotifyNodeObserver(duration != 0 ? QxNodeScrolledToFractionsAnimated : QxNodeScrolledToFractionsAtOnce);
  ScrollToFraction(Horizontal, duration, 0, interpolator, fractions.x);
  ScrollToFraction(Vertical, duration, 0, interpolator, fractions.y);
}

void CQXScrollingView::StopScrolling() {
  for (int32_t axis = 0; axis < 2; ++axis) {
    // An axis with scrolling disabled is left alone, so an animation started by code carries on
    // there.
    if (IsScrollEnabled(axis)) GetController(axis)->StopScrolling();
  }
}

// Listeners receive the wrapped fraction, so on a carousel they don't see how many turns have been
// made.
void CQXScrollingView::EmitPosition(int32_t axis) {
  (axis == Horizontal ? HorizontalPositionChanged : VerticalPositionChanged).Emit(GetScrollFraction(axis));
}

// ---- Layout passes ----

namespace {

// The measure of the content alone: every axis that is not measured exactly fits the content.
glm::vec3 MeasureContent(CQXSceneNode& view, IQXLayout& layout, CQXLayoutConfig* config,
                         const std::array<CQXMeasureSpec, 3>& specs) {
  // The layout reads the view's own size settings, which describe the view and not its content.
  // They are swapped for the duration of one measure and put back afterwards, so each call must
  // leave the config as it found it.
  CQXLayoutConfig::SizeValues saved;
  if (config != nullptr) {
    saved = config->GetSizeValues();
    CQXLayoutConfig::SizeValues content = saved;
    for (int axis = 0; axis < 2; ++axis) {
      // Starting from a fresh axis size drops the view's minimum and maximum, which would
      // otherwise limit the content as well.
      CQXLayoutAxisSize size;
      size.fitContent = specs[static_cast<size_t>(axis)].mode != CQXMeasureSpec::Exactly;
      content.Axis(axis) = size;
    }
    // A fixed ratio would tie one content length to the other, although each axis has to be
    // measured by itself.
    content.maintainAspectRatio = false;
    config->SetSizeValues(content);
  }
  layout.Measure(&specs[0], &specs[1], &specs[2]);
  if (config != nullptr) config->SetSizeValues(saved);
  // The layout leaves its result in the view's measured size. Measure later overwrites that with
  // the view's own size, so the value has to be taken now.
  return view.GetMeasuredSize();
}

}  // namespace

void CQXScrollingView::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  IQXLayout* layout = GetLayout();
  if (layout == nullptr || GetLayoutPassLevel() != LayoutMeasure) {
    CQXSceneView::Measure(x, y, z);
    return;
  }
  Priv& p = *m_priv;
  p.inLayoutPass = true;
  if (GetLayoutConfig() == nullptr) CreateDefaultLayoutConfig();
  auto* config = dynamic_cast<CQXLayoutConfig*>(GetLayoutConfig());
  // The view's own size is worked out first, because measuring the content replaces the measured
  // size.
  glm::vec3 own = CQXLayout::GetMeasuredSize(*this, &x, &y, &z);

  std::array<CQXMeasureSpec, 3> specs;
  std::array<bool, 2> fit{false, false};
  static const char* const kFillViewWarnings[2] = {
      "This scrolling view has its layout set to 'fit content' in the width direction, while it's horizontal "
      "scrolling area is set to 'fill parent'. This configuration is unsupported and will result in a width of 0 "
      "for the scrolling view.",
      "This scrolling view has its layout set to 'fit content' in the height direction, while it's vertical "
      "scrolling area is set to 'fill parent'. This configuration is unsupported and will result in a height of 0 "
      "for the scrolling view."};
  for (size_t axis = 0; axis < 2; ++axis) {
    const int a = static_cast<int>(axis);
    fit[axis] = config != nullptr && config->IsFitContent(a);
    if (p.layoutMode[axis] == FillView) {
      if (fit[axis]) QX_LOG(kTag, CQXLogSeverity::Warning, "%s", kFillViewWarnings[axis]);
      // With fill-view the content takes its length from the view. If the view in turn fits its
      // content, neither has a length to start from, so 0 is used after the warning.
      specs[axis] = {CQXMeasureSpec::Exactly, fit[axis] ? 0.0f : own[a]};
    } else {
      specs[axis] = {CQXMeasureSpec::Unspecified, 0.0f};
    }
  }
  specs[2] = {CQXMeasureSpec::Exactly, own.z};
  glm::vec3 content = MeasureContent(*this, *layout, config, specs);
  // Content shorter than a view that does not fit it fills the view.
  bool again = false;
  // A view of 400 whose content came out at 300 is measured again with exactly 400. An axis that
  // fits its content is left out, because there the view follows the content. The second measure
  // covers both axes, since fixing one length can change the other.
  for (size_t axis = 0; axis < 2; ++axis) {
    const int a = static_cast<int>(axis);
    if (p.layoutMode[axis] == FitContentIfOverflowing && !fit[axis] && content[a] < own[a]) {
      specs[axis] = {CQXMeasureSpec::Exactly, own[a]};
      again = true;
    }
  }
  if (again) content = MeasureContent(*this, *layout, config, specs);
  // Arrange lays the children out over this size and builds the content bounds from it.
  p.measuredContentSize = content;
  for (size_t axis = 0; axis < 2; ++axis) {
    const int a = static_cast<int>(axis);
    if (!fit[axis]) continue;
    // The limits apply to the view and not to the content: content of 500 with a maximum of 400
    // gives a view of 400 and leaves 100 to scroll. The maximum is applied last, so it wins over a
    // larger minimum. Reaching this point means config isn't null, as fit is only set when there
    // is one.
    own[a] = content[a];
    const CQXLayoutAxisSize& limits = config->GetAxis(a);
    if (limits.HasMinimum()) own[a] = std::max(own[a], limits.minimum);
    if (limits.HasMaximum()) own[a] = std::min(own[a], limits.maximum);
  }
  SetMeasuredSize(own);
  p.inLayoutPass = false;
}

void CQXScrollingView::Arrange() {
  Priv& p = *m_priv;
  p.inLayoutPass = true;
  if (GetLayout() != nullptr && GetLayoutPassLevel() == LayoutMeasure) {
    // The layout arranges the children over the whole content area.
    const glm::vec3 size = GetSize();
    // The base class arranges over the stored size, so the content's size stands in for it during
    // that call. The real size must return right after, before the bounds change is announced and
    // code that compares content with view runs.
    StoreSize(glm::vec3(p.measuredContentSize.x, p.measuredContentSize.y, size.z));
    CQXSceneView::Arrange();
    StoreSize(size);
    const CQXAABB bounds(glm::vec3(0.0f), glm::vec3(p.measuredContentSize.x, p.measuredContentSize.y, 0.0f));
    if (bounds != p.contentBounds) {
      const CQXAABB previous = p.contentBounds;
      // The new bounds are stored before the reaction runs, which gets the old ones as its
      // argument. Unchanged bounds skip it.
      p.contentBounds = bounds;
      OnContentBoundsChanged(previous);
    }
  } else {
    CQXSceneView::Arrange();
  }
  // A layout can move the child that was last revealed, so the view jumps back to it without
  // animation. The node is looked up afresh and may be null if the child is gone.
  const bool magnets = p.magnetKind[0] != Magnets::None || p.magnetKind[1] != Magnets::None;
  CQXSceneNode* revealed = p.lastRevealedChild != nullptr ? p.lastRevealedChild->GetNode() : nullptr;
  if (magnets && revealed != nullptr && p.cameraRoot != nullptr) {
    ScrollToChild(revealed, 0, p.lastRevealedAlignment[0], p.lastRevealedAlignment[1], nullptr);
    // The view is already aligned to that child; leaving the flag set would let the post-update
    // step settle it on some other point.
    p.needsMagnetRefresh = false;
  }
  p.needsVisibilityRefresh = true;
  UpdateHorizontalPaging();
  UpdateVerticalPaging();
  p.inLayoutPass = false;
}

void CQXScrollingView::OnSizeChangedInternal() {
  CQXSceneView::OnSizeChangedInternal();
  Priv& p = *m_priv;
  // Without a camera rig there is nothing to adjust yet; Init places the cameras and sets the
  // ranges once the rig is built.
  if (p.cameraRoot == nullptr) return;
  const glm::vec3& size = GetSize();
  FitCameras();
  PlaceCameras();
  // Ranges and lines are brought to the new size on both axes before either settles, because the
  // settle distance depends on them.
  for (int32_t axis = 0; axis < 2; ++axis) SetRangeForAxis(axis, size[axis]);
  for (int32_t axis = 0; axis < 2; ++axis) ApplyMagnetLines(axis, size[axis], p.previousSize[axis]);
  for (int32_t axis = 0; axis < 2; ++axis) SettleAxisNow(axis);
  UpdateRootPosition();
  UpdateChildMoves();
  SignalOverflowChanges();
  UpdateCarousels();
  for (int32_t axis = 0; axis < 2; ++axis) p.overflowing[static_cast<size_t>(axis)] = IsOverflowing(axis);
  // This must stay after ApplyMagnetLines, which needs the old lengths to scale the centre
  // offsets.
  p.previousSize = size;
  p.needsVisibilityRefresh = true;
}

// ---- Per frame ----

void CQXScrollingView::OnPostUpdateInternal() {
  CQXSceneView::OnPostUpdateInternal();
  Priv& p = *m_priv;
  if (p.cameraRoot == nullptr) return;
  // During a drag visibility is refreshed on each update, flag or no flag. The flag is cleared
  // first, so a request raised by the refresh itself survives until the next update.
  if (p.needsVisibilityRefresh || p.dragging) {
    p.needsVisibilityRefresh = false;
    RefreshVisibility();
  }
  // Rebuilding waits until both axes are still, as settling would otherwise cut into a running
  // scroll. Until then the flag stays set.
  if (p.needsMagnetRefresh && !p.controllers[0]->IsScrolling() && !p.controllers[1]->IsScrolling()) {
    if (p.controllers[0]->HasMagnet() || p.controllers[1]->HasMagnet()) {
      RebuildMagnetPoints();
      for (int32_t axis = 0; axis < 2; ++axis) {
        if (GetController(axis)->HasMagnet()) SettleAxisNow(axis);
      }
    }
    p.needsMagnetRefresh = false;
  }
  // A move made here would otherwise reach the cameras one frame late.
  if (p.cameraRoot != nullptr && (p.cameraRoot->GetDirtyFlags() | p.cameraRoot->GetChangedFlags()) != 0)
    p.cameraRoot->Update();
}

void CQXScrollingView::ListenToClock() { QxGetFrameworkTime().AddUpdateListener(this); }

// Each tick marks the subtree dirty while a drag is under way or a magnet rebuild is pending, and
// the result tells the clock whether that is still so.
bool CQXScrollingView::OnUpdate(uint64_t /*elapsedMicroseconds*/) {
  const bool busy = m_priv->dragging || m_priv->needsMagnetRefresh;
  if (busy) SetDirtyFlag(DirtySubtree);
  return busy;
}

// ---- Controller reactions ----

void CQXScrollingView::OnScrollStarted(CQXScrollController* controller) {
  const int32_t axis = AxisOf(controller);
  m_priv->scrolling[static_cast<size_t>(axis)] = true;
  (axis == Horizontal ? HorizontalScrollStarted : VerticalScrollStarted).Emit();
}

void CQXScrollingView::OnScrolled(CQXScrollController* controller, CQXScrollController::ScrollChange /*change*/) {
  const int32_t axis = AxisOf(controller);
  // Wrapping comes first, so the root, the listeners and paging all work from the wrapped
  // position.
  if (IsCarouselActive(axis)) WrapCarousel(axis);
  UpdateRootPosition();
  EmitPosition(axis);
  UpdateChildMoves();
  m_priv->needsVisibilityRefresh = true;
  UpdateAxisPaging(axis);
}

void CQXScrollingView::OnScrollEnded(CQXScrollController* controller) {
  const int32_t axis = AxisOf(controller);
  Priv& p = *m_priv;
  const float length = controller->GetLength();
  // The tolerance divides by the length, so an empty axis skips the snap. For a length of 500 it
  // is 1 / 50000 = 0.00002, which is 0.01 units.
  if (length >= FLT_EPSILON) {
    // A rest within a hundredth of a unit's share of either end is that end exactly.
    const float tolerance = 1.0f / (length * 100.0f);
    const float fraction = GetScrollFraction(axis);
    if (std::fabs(fraction) < tolerance) {
      controller->ScrollToFraction(false, 0.0f);
    } else if (std::fabs(fraction - 1.0f) < tolerance) {
      // On a carousel the end and the start are the same place, so a rest near 1 becomes 0.
      controller->ScrollToFraction(false, IsCarouselActive(axis) ? 0.0f : 1.0f);
    }
    UpdateRootPosition();
  }
  UpdateChildMoves();
  // The flags are cleared before the signal goes out. A handler may start another scroll, and
  // clearing afterwards would wipe the flags that scroll had just set.
  p.scrolling[static_cast<size_t>(axis)] = false;
  p.revealAnimating[static_cast<size_t>(axis)] = false;
  (axis == Horizontal ? HorizontalScrollEnded : VerticalScrollEnded).Emit();
}

// The points are gathered again from the children visible at release, since scrolling may have
// changed which ones those are.
void CQXScrollingView::OnScrollReleased(CQXScrollController* /*controller*/) { RebuildMagnetPoints(); }
