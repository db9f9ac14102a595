// One frame of native animation for 10, 100 and 1,000 chains (value node moved by a "frames"
// driver -> interpolation -> props node -> UpdateProps on a shadow node), run by the animated nodes
// manager's frame pass, against stepping the same chains' drivers alone, with no graph update.
//
// After the runs the program prints each median CPU time against the bare driver steps.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "animated/AnimatedNode.h"
#include "animated/AnimatedPropsTarget.h"
#include "animated/AnimationDriver.h"
#include "animated/NativeAnimatedNodesManager.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"

namespace {

// A list of 600 progress values (ten seconds), repeated for ever: the drivers never finish.
qx::dyn::Value EndlessFrames() {
  qx::dyn::Value frames = qx::dyn::Value::makeArray();
  // Dividing by 599.0 makes the list run from exactly 0 (i = 0) to exactly 1 (i = 599) and keeps
  // the division in floating point.
  for (int i = 0; i < 600; ++i) frames.append(i / 599.0);
  qx::dyn::Value config = qx::dyn::Value::makeObject();
  config.insert("type", "frames");
  config.insert("frames", frames);
  // The value nodes start at 0, so the frames carry them from 0 to 100, the whole input range of
  // the interpolation in BM_AnimatedFramePass.
  config.insert("toValue", 100.0);
  config.insert("iterations", -1);
  return config;
}

// Sends each props update to the shadow node of its tag.
class ShadowPropsTarget : public qx::react::NativeModule<ShadowPropsTarget>, public qx::react::AnimatedPropsTarget {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "ShadowPropsTarget";
    return NAME;
  }
  void UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) override {
    // The tag's distance from kFirstView is the index: tag 100003 is views[3]. The views must
    // therefore be added in tag order and without gaps.
    views[viewTag - kFirstView]->UpdateProps(props);
    ++updates;
  }

  // Keeps view tags clear of the node tags, which reach 3000 with 1,000 chains.
  static constexpr uint64_t kFirstView = 100000;
  std::vector<std::unique_ptr<qx::react::ReactComponent>> views;
  long updates = 0;
};

class ModulesBridge : public qxbench::SilentBridge {
 public:
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return &modules; }
  std::vector<qx::react::NativeModuleBase*> modules;
};

void BM_AnimatedFramePass(benchmark::State& state) {
  const auto chains = static_cast<uint64_t>(state.range(0));
  // The bridge and the target are declared before the manager, so they are destroyed after it.
  ModulesBridge bridge;
  ShadowPropsTarget target;
  target.Initialize(&bridge);
  // The manager is built with nothing but the bridge, so the target goes into the bridge's module
  // list first, where it can be found.
  bridge.modules.push_back(&target);
  qx::react::NativeAnimatedNodesManager manager(&bridge);
  // Frames are to come only from the OnFrameUpdate calls below, so that one iteration is one
  // frame.
  manager.StopFrameUpdates();
  const qx::dyn::Value valueConfig = qx::dyn::parseJson(R"({"type":"value","value":0,"offset":0})");
  const qx::dyn::Value interpolationConfig =
      qx::dyn::parseJson(R"({"type":"interpolation","inputRange":[0,100],"outputRange":[1,0]})");
  const qx::dyn::Value frames = EndlessFrames();
  for (uint64_t chain = 0; chain < chains; ++chain) {
    // Each chain takes three node tags in a row: chain 0 has 1, 2 and 3 for its value,
    // interpolation and props nodes, chain 1 has 4, 5 and 6.
    const uint64_t value = chain * 3 + 1;
    auto view = std::make_unique<qx::react::ReactComponent>();
    view->Init(&bridge, ShadowPropsTarget::kFirstView + chain, CQXString("RCTView"));
    target.views.push_back(std::move(view));
    manager.CreateAnimatedNode(value, valueConfig);
    manager.CreateAnimatedNode(value + 1, interpolationConfig);
    qx::dyn::Value props = qx::dyn::Value::makeObject();
    // The entry holds the tag of the node that supplies the opacity, not an opacity: in chain 0 it
    // is 2, the interpolation node.
    props.insert("opacity", static_cast<int64_t>(value + 1));
    qx::dyn::Value propsConfig = qx::dyn::Value::makeObject();
    propsConfig.insert("type", "props");
    propsConfig.insert("props", props);
    manager.CreateAnimatedNode(value + 2, propsConfig);
    // The links run from parent to child, value to interpolation to props, which is the way a new
    // value travels in a frame.
    manager.ConnectAnimatedNodes(value, value + 1);
    manager.ConnectAnimatedNodes(value + 1, value + 2);
    manager.ConnectAnimatedNodeToView(value + 2, ShadowPropsTarget::kFirstView + chain);
    // Started last, when the chain is linked through to its view. The chain number serves as the
    // animation's id, and the end callback is left empty.
    manager.StartAnimatingNode({}, chain, value, frames);
  }
  // One frame runs untimed, which keeps first-step work out of the loop. The update count is
  // cleared after it, so that the counter covers the timed frames alone.
  manager.OnFrameUpdate(16667);
  target.updates = 0;
  for (auto _ : state) manager.OnFrameUpdate(16667);
  // A check that the whole chain ran: 100 chains over 500 iterations should make 50,000 updates,
  // and dividing by 500 and by 100 gives 1. A lower figure means that some frames did not reach
  // their views.
  state.counters["props updates"] =
      static_cast<double>(target.updates) / static_cast<double>(state.iterations()) / static_cast<double>(chains);
}

void BM_BareDriverSteps(benchmark::State& state) {
  const auto chains = static_cast<uint64_t>(state.range(0));
  const qx::dyn::Value frames = EndlessFrames();
  std::vector<std::unique_ptr<qx::react::AnimationDriver>> drivers;
  for (uint64_t chain = 0; chain < chains; ++chain) {
    // The node has no children and belongs to no manager, so a step moves the value and nothing
    // follows from it. The drivers take the same frames as in the full pass, which makes the
    // difference the cost of the graph and the props updates.
    auto node = std::make_shared<qx::react::ValueAnimatedNode>(chain);
    drivers.push_back(
        std::make_unique<qx::react::FrameBasedAnimationDriver>(chain, node, qx::react::AnimationEndCallback(), frames));
  }
  for (auto _ : state) {
    for (const auto& driver : drivers) driver->RunAnimationStep(16667);
  }
}

BENCHMARK(BM_AnimatedFramePass)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDriverSteps)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  std::printf("\nmedian CPU times of one frame against the bare driver steps (ratio = frame pass / steps):\n");
  // These texts complete the benchmark names, as in "BM_BareDriverSteps/100", so they must match
  // the Arg values of the registrations above.
  for (const char* chains : {"10", "100", "1000"}) {
    const double pass = reporter.Cpu(std::string("BM_AnimatedFramePass/") + chains);
    const double steps = reporter.Cpu(std::string("BM_BareDriverSteps/") + chains);
    // Skips a size that has no usable median for one of the sides, and keeps the division below
    // from a zero divisor.
    if (pass <= 0 || steps <= 0) continue;
    std::printf("%5s chains: frame pass %9.2f us, driver steps %9.2f us, ratio %.1f\n", chains, pass, steps,
                pass / steps);
  }
  return 0;
}
