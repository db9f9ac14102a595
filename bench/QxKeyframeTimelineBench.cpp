// One 16,666 µs frame of 100 looping keyframe timelines of 10 tracks each (floats, vectors and an
// orientation), against a plain evaluator over the same keys (std::upper_bound and glm::mix or
// glm::slerp) writing into the same nodes. The program counts every global operator new, so the
// heap allocations of a frame show in the "allocs/frame" counter (the goal is 0).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <glm/ext/quaternion_common.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "QxBenchAllocationCounter.h"
#include "QxBenchMedians.h"
#include "animation/QxAbstractTimelinePriv.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

// Keys stand at 0, 250 and so on up to 23 * 250 = 5750 ms. Timeline i starts at i * 53 ms, at most
// 99 * 53 = 5247, so with these numbers every start lies before the last key.
constexpr int kTimelines = 100;
constexpr int kKeys = 24;
constexpr uint32_t kKeySpacingMs = 250;
constexpr uint64_t kFrameMicroseconds = 16666;

// The ten tracks of every timeline.
constexpr uint8_t kTrackTypes[] = {
    CQXTimelineTrack::Position,    CQXTimelineTrack::Scale,     CQXTimelineTrack::AnchorPoint,
    CQXTimelineTrack::Orientation, CQXTimelineTrack::Opacity,   CQXTimelineTrack::RotationX,
    CQXTimelineTrack::RotationY,   CQXTimelineTrack::RotationZ, CQXTimelineTrack::SeparatedPositionZ,
    CQXTimelineTrack::Orientation,
};
constexpr int kTracks = static_cast<int>(sizeof(kTrackTypes));

bool IsVector(uint8_t type) {
  return type == CQXTimelineTrack::Position || type == CQXTimelineTrack::Scale || type == CQXTimelineTrack::AnchorPoint;
}

// Gives repeatable values from 0 to 7 in steps of 0.25: track 3, key 2 is (21 + 26) % 29 = 18, so
// 4.5. As 13 and 29 share no factor, the 24 keys of one track all differ and each segment really
// interpolates.
float KeyFloat(int track, int key) { return static_cast<float>((track * 7 + key * 13) % 29) * 0.25f; }
glm::vec3 KeyVector(int track, int key) {
  return {KeyFloat(track, key), KeyFloat(track + 1, key), KeyFloat(track + 2, key) + 1.0f};
}
glm::quat KeyOrientation(int track, int key) {
  return glm::angleAxis(glm::radians(KeyFloat(track, key) * 10.0f), glm::normalize(glm::vec3(1, 2, 3)));
}

// The same keys, held plainly: times, and one value array per kind.
struct PlainTrack {
  // Selects the one value array that is filled; the other two stay empty. That array and times
  // share an index, so every key must append to both.
  uint8_t type = 0;
  std::vector<uint32_t> times;
  std::vector<float> floats;
  std::vector<glm::vec3> vectors;
  std::vector<glm::quat> orientations;
};

// The store, the nodes and both players over them.
struct Scene {
  Scene() {
    // The system and later the nodes get the address of this member, not of the object it owns, so
    // a Scene must stay where it was built.
    slot = std::make_unique<CQXTransformSystem>(&slot);
    store = std::make_shared<CQXTimelineBackingStore>();
    for (int t = 0; t < kTracks; ++t) {
      PlainTrack plainTrack;
      plainTrack.type = kTrackTypes[t];
      CQXTimelineTrack* track = store->AddTrack(t, kTrackTypes[t], CQXString("layer"));
      for (int k = 0; k < kKeys; ++k) {
        CQXTimelineKeyTimeDescription key;
        // A duration is the step from the key before, so key 3 comes at 0 + 3 * 250 = 750 ms; the
        // plain track stores that sum directly.
        key.duration = k == 0 ? 0 : static_cast<int32_t>(kKeySpacingMs);
        if (kTrackTypes[t] == CQXTimelineTrack::Orientation) {
          key.value = CQXVariant(KeyOrientation(t, k));
          plainTrack.orientations.push_back(KeyOrientation(t, k));
        } else if (IsVector(kTrackTypes[t])) {
          key.value = CQXVariant(KeyVector(t, k));
          plainTrack.vectors.push_back(KeyVector(t, k));
        } else {
          key.value = CQXVariant(KeyFloat(t, k));
          plainTrack.floats.push_back(KeyFloat(t, k));
        }
        track->AddKeyTime(key);
        plainTrack.times.push_back(static_cast<uint32_t>(k) * kKeySpacingMs);
      }
      plain.push_back(std::move(plainTrack));
    }
    // Called after the last key is added and before the first timeline is created.
    // BM_PlainEvaluator uses the duration as a modulus, so it must not be zero.
    store->UpdateDuration();
    for (int i = 0; i < kTimelines; ++i) {
      auto node = std::make_unique<CQXSceneNode>();
      node->SetTransformSystem(&slot);
      std::unique_ptr<CQXTimeline> timeline = store->CreateTimeline(nullptr);
      timeline->SetTrackTargetByName(CQXString("layer"), node.get(), false);
      timeline->SetLooping(true);
      // Spread the timelines over the range so their key searches differ.
      timeline->SeekToTime(static_cast<uint64_t>(i) * 53);
      timeline->SetForward();
      // The plain clock starts at the number passed to SeekToTime, so both players begin in the
      // same key segment: timeline 99 at 5247 ms, between keys 20 and 21.
      plainTimes.push_back(static_cast<uint64_t>(i) * 53);
      nodes.push_back(std::move(node));
      timelines.push_back(std::move(timeline));
    }
  }

  // Destruction runs in reverse order of declaration: the timelines go before the nodes they
  // target, and the nodes before the slot whose address they were given.
  std::unique_ptr<CQXTransformSystem> slot;
  std::shared_ptr<CQXTimelineBackingStore> store;
  std::vector<std::unique_ptr<CQXSceneNode>> nodes;
  std::vector<std::unique_ptr<CQXTimeline>> timelines;
  std::vector<PlainTrack> plain;
  std::vector<uint64_t> plainTimes;
};

// The index of the last key at or before time and the fraction towards the next; the last key
// holds past the end.
struct KeyPosition {
  size_t previous;
  size_t next;
  float fraction;
};

KeyPosition Locate(const std::vector<uint32_t>& times, uint64_t time) {
  // Finds the first key later than time. For 600 ms that is key 3 at 750, so previous is 2 and the
  // fraction is (600 - 500) / 250 = 0.4. A time exactly on a key yields that key and fraction 0.
  const auto after =
      std::upper_bound(times.begin(), times.end(), time, [](uint64_t t, uint32_t key) { return t < uint64_t{key}; });
  if (after == times.begin()) return {0, 0, 0.0f};
  const size_t previous = static_cast<size_t>(after - times.begin()) - 1;
  // Must come before times[previous + 1] is read, which would lie past the end. With equal indices
  // the mix returns the last value.
  if (after == times.end()) return {previous, previous, 0.0f};
  // Above zero even with duplicate times, because the search skips every key at or before time and
  // so the next key is strictly later.
  const float span = static_cast<float>(times[previous + 1] - times[previous]);
  return {previous, previous + 1, static_cast<float>(time - times[previous]) / span};
}

// The type must name the array Scene filled, as the others have no elements to index. Tracks are
// applied in list order, so of the two Orientation tracks the second, track 9, is written last in
// a frame.
void ApplyPlain(const PlainTrack& track, uint64_t time, CQXSceneNode& node) {
  const KeyPosition at = Locate(track.times, time);
  switch (track.type) {
    case CQXTimelineTrack::Position:
      node.SetPosition(glm::mix(track.vectors[at.previous], track.vectors[at.next], at.fraction));
      break;
    case CQXTimelineTrack::Scale:
      node.SetScale(glm::mix(track.vectors[at.previous], track.vectors[at.next], at.fraction));
      break;
    case CQXTimelineTrack::AnchorPoint:
      node.SetPivot(glm::mix(track.vectors[at.previous], track.vectors[at.next], at.fraction));
      break;
    case CQXTimelineTrack::Orientation:
      node.SetOrientation(glm::slerp(track.orientations[at.previous], track.orientations[at.next], at.fraction));
      break;
    case CQXTimelineTrack::Opacity:
      node.SetOpacity(glm::mix(track.floats[at.previous], track.floats[at.next], at.fraction));
      break;
    case CQXTimelineTrack::RotationX:
      node.SetRotationX(glm::mix(track.floats[at.previous], track.floats[at.next], at.fraction));
      break;
    case CQXTimelineTrack::RotationY:
      node.SetRotationY(glm::mix(track.floats[at.previous], track.floats[at.next], at.fraction));
      break;
    case CQXTimelineTrack::RotationZ:
      node.SetRotationZ(glm::mix(track.floats[at.previous], track.floats[at.next], at.fraction));
      break;
    case CQXTimelineTrack::SeparatedPositionZ:
      node.SetPositionZ(glm::mix(track.floats[at.previous], track.floats[at.next], at.fraction));
      break;
    default:
      break;
  }
}

void ReportAllocations(benchmark::State& state, long long before) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(qxbench::AllocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_KeyframeTimelines(benchmark::State& state) {
  Scene scene;
  std::vector<CQXAbstractTimelinePriv*> parts;
  // Collected ahead of the count, so the growth of this vector is not charged to a frame. The
  // pointers are borrowed from timelines that scene owns for the whole run.
  for (const auto& timeline : scene.timelines) parts.push_back(CQXAbstractTimeline::GetPriv(timeline.get()));
  const long long before = qxbench::AllocationCount();
  for (auto _ : state) {
    // What the engine clock does for each registered timeline in a frame.
    for (CQXAbstractTimelinePriv* part : parts) benchmark::DoNotOptimize(part->OnUpdate(kFrameMicroseconds));
  }
  ReportAllocations(state, before);
  benchmark::DoNotOptimize(scene.nodes.front()->GetPosition());
}
BENCHMARK(BM_KeyframeTimelines)->Unit(benchmark::kMicrosecond);

void BM_PlainEvaluator(benchmark::State& state) {
  Scene scene;
  const uint64_t length = scene.store->GetDuration();
  const long long before = qxbench::AllocationCount();
  for (auto _ : state) {
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
      uint64_t& time = scene.plainTimes[i];
      // The integer division comes first and gives 16 ms a frame. The modulo loops the clock: with
      // a length of 5750, 5740 + 16 becomes 6.
      time = (time + kFrameMicroseconds / 1000) % length;
      for (const PlainTrack& track : scene.plain) ApplyPlain(track, time, *scene.nodes[i]);
    }
  }
  ReportAllocations(state, before);
  benchmark::DoNotOptimize(scene.nodes.front()->GetPosition());
}
BENCHMARK(BM_PlainEvaluator)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  // A name filter on the command line can leave a benchmark out, so both lookups are checked
  // against end() before use. The test on cpu prevents a division by zero.
  const auto timelines = reporter.medians.find("BM_KeyframeTimelines");
  const auto plain = reporter.medians.find("BM_PlainEvaluator");
  if (timelines != reporter.medians.end() && plain != reporter.medians.end() && plain->second.cpu > 0.0) {
    std::printf("frame of %d timelines x %d tracks: median %.2f us, plain evaluator %.2f us, ratio %.2f\n", kTimelines,
                kTracks, timelines->second.cpu, plain->second.cpu, timelines->second.cpu / plain->second.cpu);
  }
  return 0;
}
