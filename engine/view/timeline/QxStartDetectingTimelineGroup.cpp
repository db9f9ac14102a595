#include "view/timeline/QxStartDetectingTimelineGroup.h"

#include <memory>

#include "animation/QxParallelTimelineGroupPriv.h"

namespace {

class StartDetectingTimelineGroupPriv : public CQXParallelTimelineGroupPriv {
 public:
  void StartForward() override {
    // The back pointer names the group that owns this part.
    auto* group = static_cast<StartDetectingTimelineGroup*>(m_timeline);
    const LifeCheck life(*this);
    if (group != nullptr) group->Started.Emit();
    if (life.IsGone()) return;
    CQXParallelTimelineGroupPriv::StartForward();
  }
};

}  // namespace

StartDetectingTimelineGroup::StartDetectingTimelineGroup()
    : CQXParallelTimelineGroup(std::make_unique<StartDetectingTimelineGroupPriv>()) {}

// The signal goes before the group and its private part.
StartDetectingTimelineGroup::~StartDetectingTimelineGroup() = default;
