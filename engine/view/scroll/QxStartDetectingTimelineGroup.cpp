/*
 * Lets a parallel timeline group tell its listeners about a forward start, by overriding the start
 * in its private half and emitting Started before the base group begins.
 */
#include "view/scroll/QxStartDetectingTimelineGroup.h"

#include <memory>

#include "animation/QxParallelTimelineGroupPriv.h"

namespace {

class StartDetectingTimelineGroupPriv final : public CQXParallelTimelineGroupPriv {
 public:
  explicit StartDetectingTimelineGroupPriv(StartDetectingTimelineGroup* group) : m_group(group) {}

  void StartForward() override {
    // A Started handler may destroy the group, and the base start must not touch freed members.
    const LifeCheck life(*this);
    m_group->Started.Emit();
    if (life.IsGone()) return;
    CQXParallelTimelineGroupPriv::StartForward();
  }

 private:
  StartDetectingTimelineGroup* m_group;
};

}  // namespace

StartDetectingTimelineGroup::StartDetectingTimelineGroup()
    : CQXParallelTimelineGroup(std::make_unique<StartDetectingTimelineGroupPriv>(this)) {}

StartDetectingTimelineGroup::~StartDetectingTimelineGroup() = default;
