#pragma once
// The private part shared by timeline groups and the loop (QxTimelineGroup.h, QxTimelineLoop.h):
// the list of children with their offsets, the parent links kept consistent with it, the range
// bookkeeping that travels up to the outermost group, and the operations every group passes to
// its children (position overrides, pausing and aborting them first).
//
// A group never registers its children with the clock: it moves them by calling their private
// operations. Those emit the children's signals, whose slots may add, remove or destroy children
// or destroy the group itself, so code that walks the children re-checks after each such call
// (ChildWalk) and stops once the group is gone.
//
// Threads: the main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "animation/QxAbstractTimelinePriv.h"

class CQXTimelineGroupPriv : public CQXAbstractTimelinePriv {
 public:
  struct Entry {
    CQXAbstractTimelinePriv* child;
    uint64_t offset;
    uint64_t reverseOffset;
  };
  using Predicate = std::function<bool(CQXAbstractTimeline*)>;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Start and end 0: the end follows the children.
  CQXTimelineGroupPriv();
  // Leaves every child's parent list; the children live on.
  ~CQXTimelineGroupPriv() override;

  // AddTimelineWithOffset with 0.
  virtual void AddTimeline(CQXAbstractTimelinePriv* child);
  virtual void AddTimelineWithOffset(CQXAbstractTimelinePriv* child, uint64_t offset) = 0;
  // unlinkChild false: the child is being destroyed and keeps its own parent list.
  void RemoveTimeline(CQXAbstractTimelinePriv* child, bool unlinkChild) override = 0;
  virtual void RemoveAllTimelines() = 0;
  // Called with each child's public timeline in list order; the accepted ones are removed.
  virtual void RemoveTimelinesIf(const Predicate& predicate) = 0;
  virtual void UpdateOffsetOfTimeline(CQXAbstractTimelinePriv* child, uint64_t offset) = 0;

  // SeekToTime with the truncated share of the end, fraction clamped to 0 .. 1.
  void SeekToPercentage(float fraction) override;
  // Passed to every child; an override reports true when any child has such a track.
  void SetOverrideAnchors(bool anchorEnd, bool anchorStart) override;
  bool OverridePositionStart(CQXSceneNode* node, const glm::vec3& position) override;
  bool ClearPositionStartOverride(CQXSceneNode* node) override;
  bool OverridePositionEnd(CQXSceneNode* node, const glm::vec3& position) override;
  bool ClearPositionEndOverride(CQXSceneNode* node) override;
  // Pause or abort every running child first, then emit the group's own signals.
  void EmitPaused() override;
  void EmitAborted() override;

  const std::vector<Entry>& GetEntries() const { return m_children; }
  // The index of child's first entry, or kNone.
  size_t Find(const CQXAbstractTimelinePriv* child) const;

  static uint64_t DurationOf(const CQXAbstractTimelinePriv* child) { return child->m_endTime - child->m_startTime; }
  static uint64_t PositionOf(const CQXAbstractTimelinePriv* child) { return child->m_currentTime - child->m_startTime; }

 protected:
  // Walks the children in list order while the calls it makes may change the list or end the
  // group. After each call that may emit, Check() finds the child again; it is false when the
  // child left the group or the group is gone, and the caller then moves on to Next().
  class ChildWalk {
   public:
    explicit ChildWalk(CQXTimelineGroupPriv& group) : m_group(group), m_life(group), m_version(group.m_version) {}
    // Moves to the next child; false at the end of the list or once the group is gone.
    bool Next();
    bool Check();
    bool GroupGone() const { return m_life.IsGone(); }
    CQXAbstractTimelinePriv* Child() const { return m_child; }
    const Entry& Get() const { return m_group.m_children[m_index]; }

   private:
    CQXTimelineGroupPriv& m_group;
    LifeCheck m_life;
    uint64_t m_version;
    size_t m_index = 0;
    size_t m_next = 0;
    CQXAbstractTimelinePriv* m_child = nullptr;
  };

  // List edits: the parent link of the child follows, and the version moves on.
  // False (logged) when child is this group or contains it: the group would contain itself and
  // its range and updates would recurse without end.
  bool InsertEntry(size_t index, const Entry& entry);
  void EraseEntry(size_t index, bool unlinkChild);
  void EraseAllEntries();
  // Erases the entries whose timeline the predicate picks; true when any went. The predicate may
  // change the children: an entry is erased only when it still holds the child it was asked about.
  bool EraseEntriesIf(const Predicate& predicate);
  // Sets the end; when it changed, every parent group recomputes its range.
  void SetEnd(uint64_t end);
  // TimelineCompleted of the public group with child (the loop has no such signal).
  void EmitTimelineCompleted(CQXAbstractTimelinePriv* child);

  std::vector<Entry> m_children;
  // Changes with every edit of the list, so walks notice that a slot changed it.
  uint64_t m_version = 0;
};
