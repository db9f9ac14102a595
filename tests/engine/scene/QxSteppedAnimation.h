#pragma once
// A node animation (IQXNodeAnimation) that stands in for the clock-driven one in tests: the test
// reports progress and the end by hand, and reads back what the node asked of it. Install
// SteppedAnimation::Make with IQXNodeAnimation::SetFactory for the test's duration.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/node/QxNodeAnimation.h"

namespace qxtest {

// Stands in for the clock-driven animation: the test reports progress and the end by hand.
class SteppedAnimation final : public IQXNodeAnimation {
 public:
  static std::vector<SteppedAnimation*>& Live() {
    static std::vector<SteppedAnimation*> live;
    return live;
  }
  static int& Created() {
    static int created = 0;
    return created;
  }
  static std::unique_ptr<IQXNodeAnimation> Make() { return std::make_unique<SteppedAnimation>(); }

  SteppedAnimation() {
    Live().push_back(this);
    ++Created();
  }
  ~SteppedAnimation() override {
    EXPECT_EQ(listener, nullptr) << "destroyed while still reporting to a listener";
    std::erase(Live(), this);
  }

  void SetListener(Listener* l) override { listener = l; }
  void SetDuration(uint64_t milliseconds) override { duration = milliseconds; }
  void SetInterpolator(CQXTimeInterpolator* i) override { interpolator = i; }
  void Start() override {
    ++starts;
    running = true;
  }
  void Stop() override {
    ++stops;
    running = false;
  }
  void SetRepeatCount(int32_t) override {}
  void Pause() override {}
  void Reverse() override {}
  void SetReversed(bool) override {}
  bool IsReversed() const override { return false; }
  State GetState() const override { return running ? Running : Stopped; }

  void Step(float progress) {
    if (listener != nullptr) listener->OnAnimationUpdate(progress);
  }
  // The end is the last thing a run does: nothing of this object is touched after it.
  void Finish() {
    running = false;
    if (listener != nullptr) listener->OnAnimationEnd();
  }

  Listener* listener = nullptr;
  uint64_t duration = 0;
  CQXTimeInterpolator* interpolator = nullptr;
  int starts = 0;
  int stops = 0;
  bool running = false;
};

}  // namespace qxtest
