/*
 * Keeps the child list shared by parallel and serial timeline groups, together with the parent
 * links that mirror it. Public calls check their arguments, unwrap the private parts and pass them
 * to the group's private part, whose entries hold each child with its offsets. Adding or removing
 * an entry edits both sides of the link and raises m_version, which lets a ChildWalk notice that
 * the list changed under it. Pause and abort go through such a walk because a child's handlers may
 * edit or destroy the group midway. A changed end time travels upward through the parent links.
 */
#include "animation/QxTimelineGroup.h"

#include <algorithm>
#include <utility>

#include "animation/QxTimelineGroupPriv.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXTimelineGroup);

namespace {

constexpr const char* kTimelineGroupTag = "CQXTimelineGroup";

void LogError(const char* message) { QX_LOG(kTimelineGroupTag, CQXLogSeverity::Error, "%s", message); }

// Removes one occurrence only, matching the single link InsertEntry adds per entry, and does
// nothing when the link is already gone.
void Unlink(CQXAbstractTimelinePriv* child, CQXAbstractTimelinePriv* group) {
  auto& parents = child->m_parentGroups;
  const auto found = std::find(parents.begin(), parents.end(), group);
  if (found != parents.end()) parents.erase(found);
}

// Whether timeline is node or one of the groups above it.
bool Contains(const CQXAbstractTimelinePriv* timeline, const CQXAbstractTimelinePriv* node) {
  if (timeline == node) return true;
  // Climbs through every parent, since a child may sit in several groups. The recursion ends
  // because InsertEntry refuses any link that would close a loop.
  for (const CQXAbstractTimelinePriv* parent : node->m_parentGroups)
    if (Contains(timeline, parent)) return true;
  return false;
}

}  // namespace

// ---- Private part ----

CQXTimelineGroupPriv::CQXTimelineGroupPriv() : CQXAbstractTimelinePriv(0, 0) {}

// Children are not owned and may outlive the group, so their links back must go; otherwise a
// child's later SetEnd would call into a destroyed parent.
CQXTimelineGroupPriv::~CQXTimelineGroupPriv() {
  for (const Entry& entry : m_children) Unlink(entry.child, this);
  m_children.clear();
}

void CQXTimelineGroupPriv::AddTimeline(CQXAbstractTimelinePriv* child) { AddTimelineWithOffset(child, 0); }

size_t CQXTimelineGroupPriv::Find(const CQXAbstractTimelinePriv* child) const {
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].child == child) return i;
  return kNone;
}

// The loop check comes before any edit, so a refusal leaves both lists and the version untouched.
// For example, with G inside H, adding H to G climbs from G to H and is refused. The index may
// equal the list size, which appends. The range is not recomputed here.
bool CQXTimelineGroupPriv::InsertEntry(size_t index, const Entry& entry) {
  if (Contains(entry.child, this)) {
    LogError("A timeline group cannot contain itself: timeline not added");
    return false;
  }
  m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), entry);
  entry.child->m_parentGroups.push_back(this);
  ++m_version;
  return true;
}

void CQXTimelineGroupPriv::EraseEntry(size_t index, bool unlinkChild) {
  // Copied out first, because the erase shifts later entries into this slot.
  CQXAbstractTimelinePriv* child = m_children[index].child;
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
  // With unlinkChild false the child keeps its link to this group, so the caller has to account
  // for it.
  if (unlinkChild) Unlink(child, this);
  ++m_version;
}

bool CQXTimelineGroupPriv::EraseEntriesIf(const Predicate& predicate) {
  bool removed = false;
  for (size_t i = 0; i < m_children.size();) {
    CQXAbstractTimelinePriv* child = m_children[i].child;
    // The predicate is caller code that may edit this group, so the slot is checked again before
    // it is erased.
    if (predicate(child->m_timeline) && i < m_children.size() && m_children[i].child == child) {
      // The index stays put after an erase, as the next entry has moved into it.
      EraseEntry(i, true);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

void CQXTimelineGroupPriv::EraseAllEntries() {
  for (const Entry& entry : m_children) Unlink(entry.child, this);
  m_children.clear();
  ++m_version;
}

void CQXTimelineGroupPriv::SetEnd(uint64_t end) {
  // An unchanged end stops here, which spares the parents a needless recomputation.
  if (end == m_endTime) return;
  m_endTime = end;
  // A parent recomputing its range may edit its own lists, never this one's parents.
  const std::vector<CQXAbstractTimelinePriv*> parents = m_parentGroups;
  for (CQXAbstractTimelinePriv* parent : parents) parent->UpdateRange();
}

void CQXTimelineGroupPriv::EmitTimelineCompleted(CQXAbstractTimelinePriv* child) {
  // Parallel and serial parts are only ever attached to a CQXTimelineGroup.
  if (m_timeline != nullptr) static_cast<CQXTimelineGroup*>(m_timeline)->TimelineCompleted.Emit(child->m_timeline);
}

void CQXTimelineGroupPriv::SeekToPercentage(float fraction) {
  // Written as a negated comparison so that NaN also becomes 0; it would pass a plain "less than
  // 0" test and reach the integer conversion. With an end of 2000, a fraction of 0.25 seeks to
  // 500.
  if (!(fraction > 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  SeekToTime(static_cast<uint64_t>(static_cast<float>(m_endTime) * fraction));
}

void CQXTimelineGroupPriv::SetOverrideAnchors(bool anchorEnd, bool anchorStart) {
  for (const Entry& entry : m_children) entry.child->SetOverrideAnchors(anchorEnd, anchorStart);
}

bool CQXTimelineGroupPriv::OverridePositionStart(CQXSceneNode* node, const glm::vec3& position) {
  bool any = false;
  // The call stands left of the "or" so that it runs for every child; the other way round, the
  // first success would skip the rest. The three methods below rely on the same order.
  for (const Entry& entry : m_children) any = entry.child->OverridePositionStart(node, position) || any;
  return any;
}

bool CQXTimelineGroupPriv::ClearPositionStartOverride(CQXSceneNode* node) {
  bool any = false;
  for (const Entry& entry : m_children) any = entry.child->ClearPositionStartOverride(node) || any;
  return any;
}

bool CQXTimelineGroupPriv::OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position) {
  bool any = false;
  for (const Entry& entry : m_children) any = entry.child->OverridePositionEnd(node, position) || any;
  return any;
}

bool CQXTimelineGroupPriv::ClearPositionEndOverride(CQXSceneNode* node) {
  bool any = false;
  for (const Entry& entry : m_children) any = entry.child->ClearPositionEndOverride(node) || any;
  return any;
}

void CQXTimelineGroupPriv::EmitPaused() {
  ChildWalk walk(*this);
  while (walk.Next()) {
    if (walk.Child()->m_running) walk.Child()->Pause();
  }
  // A child's Pause may have led to this group's destruction, and the base call uses the object,
  // so the walk is asked first.
  if (!walk.GroupGone()) CQXAbstractTimelinePriv::EmitPaused();
}

void CQXTimelineGroupPriv::EmitAborted() {
  ChildWalk walk(*this);
  while (walk.Next()) {
    if (walk.Child()->m_running) walk.Child()->Abort();
  }
  if (!walk.GroupGone()) CQXAbstractTimelinePriv::EmitAborted();
}

bool CQXTimelineGroupPriv::ChildWalk::Next() {
  if (m_life.IsGone()) return false;
  // Brings the position back in line with the list before moving on, in case the caller's work on
  // the last child changed it.
  if (m_child != nullptr) Check();
  if (m_next >= m_group.m_children.size()) return false;
  m_index = m_next++;
  m_child = m_group.m_children[m_index].child;
  m_version = m_group.m_version;
  return true;
}

// Returns true while the current child is still in the group. The version comparison keeps the
// usual case cheap; only a changed list is searched, and by address alone, so a destroyed child is
// never dereferenced.
bool CQXTimelineGroupPriv::ChildWalk::Check() {
  if (m_life.IsGone()) return false;
  if (m_child == nullptr) return false;
  if (m_version == m_group.m_version) return true;
  m_version = m_group.m_version;
  const size_t index = m_group.Find(m_child);
  if (index == kNone) {
    // Taken out (or destroyed): whatever moved into its place comes next.
    m_next = m_index;
    m_child = nullptr;
    return false;
  }
  m_index = index;
  // With A, B, C and the walk at B, removing A puts B at index 0, so C at 1 comes next. Removing B
  // instead leaves C at index 1, where the branch above resumes.
  m_next = index + 1;
  return true;
}

// ---- Public object ----

CQXTimelineGroup::CQXTimelineGroup(std::unique_ptr<CQXTimelineGroupPriv> priv) : CQXAbstractTimeline(std::move(priv)) {}

CQXTimelineGroup::~CQXTimelineGroup() = default;

CQXTimelineGroupPriv& CQXTimelineGroup::GetGroupPriv() const {
  // The cast holds because the constructor accepts only a CQXTimelineGroupPriv.
  return *static_cast<CQXTimelineGroupPriv*>(GetPriv(this));
}

void CQXTimelineGroup::AddTimeline(CQXAbstractTimeline* timeline) {
  if (timeline == nullptr) {
    LogError("AddTimeline: pTimeline argument cannot be null");
    return;
  }
  if (timeline->IsLooping()) {
    LogError("AddTimeline: pTimeline argument cannot be a looping timeline");
    return;
  }
  GetGroupPriv().AddTimeline(GetPriv(timeline));
}

void CQXTimelineGroup::AddTimelineWithOffset(CQXAbstractTimeline* timeline, uint64_t milliseconds) {
  if (timeline == nullptr) {
    LogError("AddTimelineWithOffset: pTimeline argument cannot be null");
    return;
  }
  GetGroupPriv().AddTimelineWithOffset(GetPriv(timeline), milliseconds);
}

void CQXTimelineGroup::UpdateOffsetOfTimeline(CQXAbstractTimeline* timeline, uint64_t milliseconds) {
  if (timeline == nullptr) {
    LogError("UpdateOffsetOfTimeline: pTimeline argument cannot be null");
    return;
  }
  GetGroupPriv().UpdateOffsetOfTimeline(GetPriv(timeline), milliseconds);
}

void CQXTimelineGroup::RemoveTimeline(CQXAbstractTimeline* timeline) {
  if (timeline == nullptr) {
    LogError("RemoveTimeline: pTimeline argument cannot be null");
    return;
  }
  GetGroupPriv().RemoveTimeline(GetPriv(timeline), true);
}

void CQXTimelineGroup::RemoveAllTimelines() { GetGroupPriv().RemoveAllTimelines(); }

void CQXTimelineGroup::RemoveTimelinesIf(const std::function<bool(CQXAbstractTimeline*)>& predicate) {
  // An empty function is ignored, since calling it would throw std::bad_function_call.
  if (predicate) GetGroupPriv().RemoveTimelinesIf(predicate);
}

uint64_t CQXTimelineGroup::GetTimelineOffset(CQXAbstractTimeline* timeline, bool reverse) const {
  if (timeline == nullptr) {
    LogError("GetTimelineOffset: pTimeline argument cannot be null");
    return 0;
  }
  const CQXTimelineGroupPriv& priv = GetGroupPriv();
  const size_t index = priv.Find(GetPriv(timeline));
  // A child may also have a real offset of 0, so this result alone does not show that it is
  // absent.
  if (index == CQXTimelineGroupPriv::kNone) return 0;
  const CQXTimelineGroupPriv::Entry& entry = priv.GetEntries()[index];
  return reverse ? entry.reverseOffset : entry.offset;
}

std::vector<std::pair<CQXAbstractTimeline*, uint64_t>> CQXTimelineGroup::GetTimelines(bool reverse) const {
  std::vector<std::pair<CQXAbstractTimeline*, uint64_t>> timelines;
  for (const CQXTimelineGroupPriv::Entry& entry : GetGroupPriv().GetEntries())
    timelines.emplace_back(entry.child->m_timeline, reverse ? entry.reverseOffset : entry.offset);
  return timelines;
}

std::vector<CQXAbstractTimeline*> CQXTimelineGroup::GetChildTimelines() const {
  std::vector<CQXAbstractTimeline*> timelines;
  for (const CQXTimelineGroupPriv::Entry& entry : GetGroupPriv().GetEntries())
    timelines.push_back(entry.child->m_timeline);
  return timelines;
}
