#pragma once
// Shared by the timeline and animation tests: an engine clock for the test, stepped by hand, a
// trace that writes the signals of watched timelines as lines "<time> <name> <signal>", and the
// keys of timeline tracks.

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "animation/QxTimelineGroup.h"
#include "signal/time/QxTime.h"

namespace qxtest {

// A key of a track, duration milliseconds after the one before it.
inline CQXTimelineKeyTimeDescription TimelineKey(int32_t duration, CQXVariant value,
                                                 uint8_t kind = CQXTimelineKeyTime::Linear) {
  CQXTimelineKeyTimeDescription description;
  description.kind = kind;
  description.duration = duration;
  description.value = std::move(value);
  return description;
}

// Installed as the framework's clock for its lifetime; each Step advances every listener once.
class FixedClock {
 public:
  FixedClock() : m_clock([] { return uint64_t{0}; }) { QxSetFrameworkTime(&m_clock); }
  ~FixedClock() { QxSetFrameworkTime(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  // Signals emitted during the step are stamped with the time it reaches.
  void StepMicroseconds(uint64_t microseconds) {
    m_now += microseconds / 1000;
    m_clock.SetFixedTimeStep(microseconds);
    m_clock.Update();
  }
  void Step(uint64_t milliseconds) { StepMicroseconds(milliseconds * 1000); }
  // Steps of stepMs until the test time reaches milliseconds.
  void RunTo(uint64_t milliseconds, uint64_t stepMs = 10) {
    while (m_now < milliseconds) Step(stepMs < milliseconds - m_now ? stepMs : milliseconds - m_now);
  }
  // Milliseconds stepped so far.
  uint64_t Now() const { return m_now; }
  bool Registered(const CQXTime::UpdateListener& listener) const { return listener.GetClock() == &m_clock; }
  CQXTime& Time() { return m_clock; }

 private:
  CQXTime m_clock;
  uint64_t m_now = 0;
};

class SignalTrace : public CQXSignalHandler {
 public:
  explicit SignalTrace(const FixedClock& clock) : m_clock(clock) {}

  void Watch(CQXAbstractTimeline& timeline, const std::string& name) {
    m_names[&timeline] = name;
    const struct {
      CQXSignal<>& signal;
      const char* label;
    } signals[] = {
        {timeline.Play, "Play"},
        {timeline.Paused, "Paused"},
        {timeline.Aborted, "Aborted"},
        {timeline.Started, "Started"},
        {timeline.Completed, "Completed"},
        {timeline.Looped, "Looped"},
        {timeline.PlayForward, "PlayForward"},
        {timeline.PlayReverse, "PlayReverse"},
        {timeline.PausedForward, "PausedForward"},
        {timeline.PausedReverse, "PausedReverse"},
        {timeline.StartedForward, "StartedForward"},
        {timeline.StartedReverse, "StartedReverse"},
        {timeline.CompletedForward, "CompletedForward"},
        {timeline.CompletedReverse, "CompletedReverse"},
    };
    for (const auto& entry : signals) {
      const std::string line = name + " " + entry.label;
      entry.signal.Connect(*this, [this, line] { Note(line); });
    }
  }
  void Watch(CQXTimelineGroup& group, const std::string& name) {
    Watch(static_cast<CQXAbstractTimeline&>(group), name);
    group.TimelineCompleted.Connect(
        *this, [this, name](CQXAbstractTimeline* child) { Note(name + " TimelineCompleted " + NameOf(child)); });
  }

  // Only the lines whose signal is one of these (all lines when empty).
  std::vector<std::string> Lines(const std::vector<std::string>& signals = {}) const {
    if (signals.empty()) return m_lines;
    std::vector<std::string> kept;
    for (const std::string& line : m_lines) {
      std::istringstream words(line);
      std::string time, name, signal;
      words >> time >> name >> signal;
      if (std::find(signals.begin(), signals.end(), signal) != signals.end()) kept.push_back(line);
    }
    return kept;
  }
  void Clear() { m_lines.clear(); }

 private:
  void Note(const std::string& line) { m_lines.push_back(std::to_string(m_clock.Now()) + " " + line); }
  std::string NameOf(CQXAbstractTimeline* timeline) const {
    const auto found = m_names.find(timeline);
    return found != m_names.end() ? found->second : "?";
  }

  const FixedClock& m_clock;
  std::map<const CQXAbstractTimeline*, std::string> m_names;
  std::vector<std::string> m_lines;
};

}  // namespace qxtest
