/*
 * Moves and resizes children with property animations instead of jumps when the layout places
 * them. ApplyChildPosition first offers the new position to the host's timelines, then either sets
 * it or animates to it; ApplyChildSize does the same without timelines. The first pass, and
 * children added or changed in visibility since the last pass, are placed directly, and
 * OnPostArrange ends that exemption. The layout owns the time curve while the children's
 * animations only point to it, so each path that drops the curve or a child clears those pointers
 * first.
 */
#include "layout/QxAnimatingLayout.h"

#include <set>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"

namespace {

constexpr const char* kAnimatingLayoutTag = "CQXAnimatingLayout";

using Type = CQXSceneNode::PropertyAnimation::Type;
// The index is the axis of a glm::vec3: 0 for x, 1 for y, 2 for z.
constexpr Type kPositionTypes[] = {Type::PositionX, Type::PositionY, Type::PositionZ};
constexpr Type kSizeTypes[] = {Type::SizeX, Type::SizeY, Type::SizeZ};

// Null when the child has no config or one of another type; such a child is never animated.
const CQXAnimatingLayoutConfig* AnimatingConfig(CQXSceneNode& child) {
  return dynamic_cast<const CQXAnimatingLayoutConfig*>(CQXLayout::GetChildConfig(child));
}

}  // namespace

class CQXAnimatingLayoutPriv {
 public:
  uint32_t moveTime = 0;
  uint32_t sizeTime = 0;
  std::unique_ptr<CQXTimeInterpolator> interpolator;
  bool firstPass = true;
  // Compared by address only. OnChildRemoved erases its entry, so a later node at the same address
  // is not taken for this one.
  std::set<CQXSceneNode*> newcomers;
};

CQXAnimatingLayout::CQXAnimatingLayout() : m_priv(std::make_unique<CQXAnimatingLayoutPriv>()) {}

CQXAnimatingLayout::~CQXAnimatingLayout() {
  // Must happen before m_priv goes, since that destroys the curve which running animations may
  // still point to.
  if (GetAttachedNode() != nullptr) ReleaseInterpolatorFromChildren();
}

void CQXAnimatingLayout::Detach() {
  // Done ahead of the base class's Detach, while the layout still has its node and can reach the
  // children.
  if (GetAttachedNode() != nullptr) ReleaseInterpolatorFromChildren();
  m_priv->newcomers.clear();
  CQXLayout::Detach();
}

void CQXAnimatingLayout::OnChildAdded(CQXSceneNode* child) {
  CQXLayout::OnChildAdded(child);
  if (child != nullptr) m_priv->newcomers.insert(child);
}

void CQXAnimatingLayout::OnChildRemoved(CQXSceneNode* child) {
  CQXLayout::OnChildRemoved(child);
  if (child == nullptr) return;
  m_priv->newcomers.erase(child);
  // The child may outlive the layout's curve elsewhere.
  ReleaseInterpolator(*child);
}

void CQXAnimatingLayout::OnChildVisibilityChanged(CQXSceneNode* child) {
  CQXLayout::OnChildVisibilityChanged(child);
  // Added whether the child was shown or hidden, so its next placement is a jump and not a slide
  // from an outdated position.
  if (child != nullptr) m_priv->newcomers.insert(child);
}

const CQXRuntimeTypeInfo& CQXAnimatingLayout::GetLayoutConfigType() const {
  return CQXAnimatingLayoutConfig::GetClassTypeInfo();
}

uint32_t CQXAnimatingLayout::GetMoveTime() const { return m_priv->moveTime; }
void CQXAnimatingLayout::SetMoveTime(uint32_t milliseconds) { m_priv->moveTime = milliseconds; }
uint32_t CQXAnimatingLayout::GetSizeTime() const { return m_priv->sizeTime; }
void CQXAnimatingLayout::SetSizeTime(uint32_t milliseconds) { m_priv->sizeTime = milliseconds; }
CQXTimeInterpolator* CQXAnimatingLayout::GetTimeInterpolator() const { return m_priv->interpolator.get(); }
void CQXAnimatingLayout::SetFirstPass(bool firstPass) { m_priv->firstPass = firstPass; }

void CQXAnimatingLayout::SetTimeInterpolator(std::unique_ptr<CQXTimeInterpolator> interpolator) {
  // Animations are removed only for a kind whose time is not 0, as only those could have been
  // started with the present times.
  if (m_priv->interpolator != nullptr && (m_priv->moveTime != 0 || m_priv->sizeTime != 0)) {
    // The running layout animations use the current curve.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
      CQXSceneNode* child = GetChildInOrder(i);
      if (child == nullptr) continue;
      if (m_priv->moveTime != 0)
        for (Type type : kPositionTypes) child->RemovePropertyAnimation(type);
      if (m_priv->sizeTime != 0)
        for (Type type : kSizeTypes) child->RemovePropertyAnimation(type);
    }
  }
  ReplaceInterpolator(std::move(interpolator));
}

void CQXAnimatingLayout::ReplaceInterpolator(std::unique_ptr<CQXTimeInterpolator> interpolator) {
  // The children let go of the old curve before the assignment below destroys it. Unlike
  // SetTimeInterpolator, this leaves their animations in place, merely without a curve.
  if (m_priv->interpolator != nullptr) ReleaseInterpolatorFromChildren();
  m_priv->interpolator = std::move(interpolator);
}

void CQXAnimatingLayout::ReleaseInterpolator(CQXSceneNode& child) const {
  if (m_priv->interpolator == nullptr) return;
  for (const Type* types : {kPositionTypes, kSizeTypes}) {
    for (int i = 0; i < 3; ++i) {
      if (CQXSceneNode::PropertyAnimation* animation = child.GetPropertyAnimation(types[i]))
        animation->GetAnimation().SetInterpolator(nullptr);
    }
  }
}

void CQXAnimatingLayout::ReleaseInterpolatorFromChildren() const {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    if (CQXSceneNode* child = GetChildInOrder(i)) ReleaseInterpolator(*child);
  }
}

void CQXAnimatingLayout::Configure() {
  CQXLayout::Configure();
  const CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  CQXString value;
  // A property that is absent leaves the earlier value. Lower-casing makes the letter case of the
  // time's text irrelevant.
  if (node->GetProperty("move-time", &value)) m_priv->moveTime = CQXStringParsing::ParseTime(value.ToLower());
  if (node->GetProperty("size-time", &value)) m_priv->sizeTime = CQXStringParsing::ParseTime(value.ToLower());
  if (node->GetProperty("time-interpolator", &value)) {
    // The registry writes why it could not make one.
    if (std::unique_ptr<CQXTimeInterpolator> interpolator = QxCreateByName<CQXTimeInterpolator>(value)) {
      ReplaceInterpolator(std::move(interpolator));
    } else {
      QX_LOG(kAnimatingLayoutTag, CQXLogSeverity::Error,
             "Could not locate time interpolator class with name [%s] -- the default time interpolator will be used.",
             value.GetCString());
    }
  }
}

void CQXAnimatingLayout::OnPostArrange() { ClearAnimations(); }

// Stops no running animation. It ends the first pass and forgets the newcomers, so that from the
// next pass on these children may be animated.
void CQXAnimatingLayout::ClearAnimations() {
  m_priv->firstPass = false;
  m_priv->newcomers.clear();
}

bool CQXAnimatingLayout::ShouldAnimatePosition(CQXSceneNode& child) const {
  // A child without a meaningful earlier position, or a move time of 0, leads to a direct
  // SetPosition in ApplyChildPosition.
  if (m_priv->moveTime == 0 || m_priv->firstPass || m_priv->newcomers.contains(&child)) return false;
  const CQXAnimatingLayoutConfig* config = AnimatingConfig(child);
  return config != nullptr && config->GetAnimatePosition();
}

bool CQXAnimatingLayout::ShouldAnimateSize(CQXSceneNode& child) const {
  if (m_priv->sizeTime == 0 || m_priv->firstPass || m_priv->newcomers.contains(&child)) return false;
  const CQXAnimatingLayoutConfig* config = AnimatingConfig(child);
  return config != nullptr && config->GetAnimateSize();
}

// A timeline that accepts the position as its start or end point is left to move the child, so
// nothing is set here. With animations disabled the timelines still receive the point, but the
// child is placed as well.
void CQXAnimatingLayout::ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position) {
  const bool enabled = GetAnimationsEnabled();
  bool apply = true;
  if (const auto* host = dynamic_cast<const IQXLayoutHost*>(GetAttachedNode())) {
    if (CQXAbstractTimeline* in = host->GetInTimeline(); in != nullptr && in->OverridePositionEnd(&child, position))
      apply = !enabled;
    // The override is tested before enabled on purpose: the call has to reach the timeline even
    // when animations are off.
    if (CQXAbstractTimeline* out = host->GetOutTimeline();
        out != nullptr && out->OverridePositionStart(&child, position) && enabled)
      apply = false;
    IQXLayoutHost::TimelineMap timelines;
    host->GetTimelines(timelines);
    for (const auto& [name, timeline] : timelines) {
      // Only keyframe timelines keep anchors; any other has neither and is skipped.
      const CQXTimeline* keyed = QxRuntimeCast<CQXTimeline>(timeline);
      if (keyed == nullptr) continue;
      const bool end = keyed->GetOverrideAnchorEnd();
      const bool start = keyed->GetOverrideAnchorStart();
      bool took = false;
      // Just one anchor must be set. With both or neither, the timeline is not offered the
      // position and cannot hold it back.
      if (end && !start) {
        took = timeline->OverridePositionEnd(&child, position);
      } else if (!end && start) {
        took = timeline->OverridePositionStart(&child, position);
      }
      if (took && enabled) apply = false;
    }
  }
  if (!apply) return;
  if (!ShouldAnimatePosition(child)) {
    child.SetPosition(position);
    return;
  }
  // Read before any animation starts, so all three axes begin at the same point. Going from (0,
  // 10, 0) to (100, 10, 0), x runs from 0 to 100 and y is given 10 for both ends.
  const glm::vec3 current = child.GetPosition();
  for (int axis = 0; axis < 3; ++axis)
    child.AnimateProperty(kPositionTypes[axis], m_priv->moveTime, m_priv->interpolator.get(), current[axis],
                          position[axis], true);
}

void CQXAnimatingLayout::ApplyChildSize(CQXSceneNode& child, const glm::vec3& size) {
  // Decided apart from the position: with a size time of 0 and a move time of 300, a child slides
  // to its place but takes its new size at once.
  if (!ShouldAnimateSize(child)) {
    child.SetSize(size, false);
    return;
  }
  const glm::vec3 current = child.GetSize();
  for (int axis = 0; axis < 3; ++axis)
    child.AnimateProperty(kSizeTypes[axis], m_priv->sizeTime, m_priv->interpolator.get(), current[axis], size[axis],
                          false);
}
