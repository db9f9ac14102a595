/*
 * Time and notifications for the scroll tests are made repeatable here. A test declares the clock
 * before its controller, so the clock is installed first and outlives what runs on it. Each step
 * advances the engine time, and the callbacks this sets off append to one shared list, whose order
 * the tests compare as text. The list grows until a test clears it.
 */
#pragma once
// Scroll controllers under test: an engine clock that the test steps by a fixed time, and a
// listener that writes down every notification as a line of text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signal/time/QxTime.h"
#include "view/scroll/QxScrollController.h"

namespace qxtest {

// Installs an engine clock for the test's lifetime; Step advances it by fixed passes.
class ScopedStepClock {
 public:
  // The time source stays at zero, so real time never leaks in and only the fixed step moves the
  // clock.
  ScopedStepClock() : m_clock([] { return uint64_t{0}; }) { QxSetFrameworkTime(&m_clock); }
  // Leaves no engine clock installed, whichever one was there before, so two of these must not
  // overlap.
  ~ScopedStepClock() { QxSetFrameworkTime(nullptr); }
  // The engine holds the address of this object's member, and a copy's destructor would uninstall
  // it.
  ScopedStepClock(const ScopedStepClock&) = delete;
  ScopedStepClock& operator=(const ScopedStepClock&) = delete;

  // The clock takes microseconds. Many short passes let an animation run through its intermediate
  // positions: Step(32, 8) covers 256 ms. The step size stays set afterwards.
  void Step(uint64_t milliseconds, int passes = 1) {
    m_clock.SetFixedTimeStep(milliseconds * 1000);
    for (int i = 0; i < passes; ++i) m_clock.Update();
  }
  CQXTime& Get() { return m_clock; }

 private:
  CQXTime m_clock;
};

inline std::string Line(const char* name, float amount, float delta) {
  char text[96];
  // %g drops trailing zeros and keeps six significant digits, so 30.0f reads "30" and tiny float
  // errors vanish from the comparison.
  std::snprintf(text, sizeof text, "%s %g %g", name, static_cast<double>(amount), static_cast<double>(delta));
  return text;
}

inline std::string Line(const char* name, float amount) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %g", name, static_cast<double>(amount));
  return text;
}

class RecordingScrollListener : public CQXScrollController::ScrollListener,
                                public CQXScrollController::OutOfRangeListener {
 public:
  void OnScrollStarted(CQXScrollController*) override { lines.emplace_back("started"); }
  void OnScrollEnded(CQXScrollController*) override { lines.emplace_back("ended"); }
  void OnScrollReleased(CQXScrollController*) override { lines.emplace_back("released"); }
  void OnScrolled(CQXScrollController*, CQXScrollController::ScrollChange change) override {
    changes.push_back(change);
    // Moves stay out of the text unless asked for, so expected sequences need not list each
    // animation pass; the full change is kept either way.
    if (recordMoves) lines.push_back(Line("scrolled", change.appliedDelta));
  }
  void OnOverpullBefore(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("before", amount, delta));
  }
  void OnOverpullAfter(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("after", amount, delta));
  }
  void OnOverpullBeforeReversed(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("before-reversed", amount, delta));
  }
  void OnOverpullAfterReversed(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("after-reversed", amount, delta));
  }
  void OnSettleBackward(CQXScrollController*, float amount) override {
    lines.push_back(Line("settle-backward", amount));
  }
  void OnSettleForward(CQXScrollController*, float amount) override { lines.push_back(Line("settle-forward", amount)); }
  void OnOverpullBeforeEntered(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("before-entered", amount, delta));
  }
  void OnOverpullAfterEntered(CQXScrollController*, float amount, float delta) override {
    lines.push_back(Line("after-entered", amount, delta));
  }
  void OnReturnedFromNegative(CQXScrollController*) override { lines.emplace_back("returned-negative"); }
  void OnReturnedFromPositive(CQXScrollController*) override { lines.emplace_back("returned-positive"); }

  std::vector<std::string> lines;
  std::vector<CQXScrollController::ScrollChange> changes;
  bool recordMoves = false;
};

}  // namespace qxtest
