/*
 * Controls engine timelines that JavaScript names by React tag. Each command goes through
 * FindTimelineRef, which returns a reference only when a timeline is bound to it, so the commands
 * use GetTimeline() without a null check of their own. All but play forward to a single timeline
 * call; play chooses between two by the current position, which it reads from the timeline because
 * the module stores none.
 */
#include "viewmodules/TimelineManagerModule.h"

#include <cmath>

#include "animation/QxAbstractTimeline.h"
#include "component/ShadowRegistry.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "shadow/ShadowTimelineRef.h"
#include "shadow/ShadowTree.h"

namespace qx::react {

namespace {

constexpr const char* kTimelineManagerTag = "TimelineManagerModule";
// Single-precision machine epsilon: a position this close to an end counts as that end.
constexpr float kTimelineEndEpsilon = 1.1920929e-7f;

}  // namespace

// Disconnecting comes before the base classes are destroyed, so no JavaScript call reaches a
// half-dismantled module.
TimelineManagerModule::~TimelineManagerModule() { DisconnectAll(); }

const std::string& TimelineManagerModule::GetStaticName() {
  static const std::string NAME = "TimelineManager";
  return NAME;
}

ShadowTimelineRef* TimelineManagerModule::FindTimelineRef(unsigned long long tag) {
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  // A missing tree is passed through the cast as a null component, so that it ends in the same
  // warning as an unknown tag.
  ShadowTimelineRef* timelineRef =
      ComponentCast<ShadowTimelineRef>(tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr);
  if (timelineRef != nullptr && timelineRef->GetTimeline() != nullptr) return timelineRef;
  // Also logged when the reference exists but has no timeline yet, so the message does not prove
  // that the tag is unknown.
  QX_LOG(kTimelineManagerTag, CQXLogSeverity::Warning, "ShadowTimelineRef with tag %llu not found in ShadowRegistry",
         tag);
  return nullptr;
}

void TimelineManagerModule::play(unsigned long long tag) {
  ShadowTimelineRef* timelineRef = FindTimelineRef(tag);
  if (timelineRef == nullptr) return;
  CQXAbstractTimeline* timeline = timelineRef->GetTimeline();
  const float fraction = timeline->GetPercentage();
  // At either end there is nothing part-way to resume, so 0.0 and 1.0 start over while 0.4
  // resumes. The tolerance is narrow: near 1 it admits only 1 itself and the next float below it.
  if (std::fabs(fraction) < kTimelineEndEpsilon || std::fabs(fraction - 1.0f) < kTimelineEndEpsilon) {
    timeline->Start();
  } else {
    timeline->Resume();
  }
}

void TimelineManagerModule::pause(unsigned long long tag) {
  if (ShadowTimelineRef* timelineRef = FindTimelineRef(tag)) timelineRef->GetTimeline()->Pause();
}

void TimelineManagerModule::start(unsigned long long tag) {
  if (ShadowTimelineRef* timelineRef = FindTimelineRef(tag)) timelineRef->GetTimeline()->Start();
}

void TimelineManagerModule::stop(unsigned long long tag) {
  if (ShadowTimelineRef* timelineRef = FindTimelineRef(tag)) timelineRef->GetTimeline()->Stop();
}

void TimelineManagerModule::abort(unsigned long long tag) {
  if (ShadowTimelineRef* timelineRef = FindTimelineRef(tag)) timelineRef->GetTimeline()->Abort();
}

void TimelineManagerModule::seek(unsigned long long tag, float position) {
  if (ShadowTimelineRef* timelineRef = FindTimelineRef(tag)) timelineRef->GetTimeline()->SeekToPercentage(position);
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(TimelineManagerModule, play);
// Callers may pass the position in this list as a number, so moving a line would make 1, for
// example, reach something other than pause.
QX_REACT_METHOD(TimelineManagerModule, pause);
QX_REACT_METHOD(TimelineManagerModule, start);
QX_REACT_METHOD(TimelineManagerModule, stop);
QX_REACT_METHOD(TimelineManagerModule, abort);
QX_REACT_METHOD(TimelineManagerModule, seek);

}  // namespace qx::react
