#pragma once
// The "TimelineManager" module: JavaScript plays the timelines of loaded compositions through it,
// naming a "TimelineRef" node by its React tag. The UI manager's dispatchViewManagerCommand also
// reaches it, with the method's index as command id (0 play, 1 pause, 2 start, 3 stop, 4 abort,
// 5 seek), since the timeline reference's manager name is this module's.
//
// A tag without a node, of a node that is no timeline reference, or of one not bound to a timeline
// yet is logged at WARNING under "TimelineManagerModule" and changes nothing.
//
// Threads: main thread only.

#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ShadowTimelineRef;

class TimelineManagerModule : public NativeModule<TimelineManagerModule>, public CQXSignalHandler {
 public:
  ~TimelineManagerModule() override;

  static const std::string& GetStaticName();  // "TimelineManager"

  // Starts a timeline at either end of its range over, and resumes one stopped part-way.
  virtual void play(unsigned long long tag);
  virtual void pause(unsigned long long tag);
  // From the beginning of the current direction.
  virtual void start(unsigned long long tag);
  // To the end of the current direction, completing.
  virtual void stop(unsigned long long tag);
  // Stops where it is, reporting the abort.
  virtual void abort(unsigned long long tag);
  // position: a fraction of the range; the timeline clamps it to 0..1.
  virtual void seek(unsigned long long tag, float position);

  // The bound timeline reference under tag, or null (logged).
  ShadowTimelineRef* FindTimelineRef(unsigned long long tag);
};

}  // namespace qx::react
