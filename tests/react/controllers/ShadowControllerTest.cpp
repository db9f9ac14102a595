// The controller base: handing over counterparts and yoga nodes, and what stays connected.

#include "controllers/ShadowController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::react {
namespace {

// Hands views and yoga nodes to a controller and compares the hook calls it logs, as strings in
// order, with the expected list. The controller connects to the view's signal when it is set and
// disconnects when it is cleared, so emitting later shows whether a connection still stands. Views
// and nodes are declared before the controller and outlive it, which lets the tests inspect them
// after it is gone.
struct ShadowControllerTestView {
  std::string name;
  CQXSignal<int> ValueChanged;
};

struct ShadowControllerTestEvents {
  ReactComponent::EventBase<0u>* onChange = nullptr;
};

// Follows the counterpart's ValueChanged while attached and logs every hook.
class ShadowControllerTestController : public ShadowController<ShadowControllerTestView, ShadowControllerTestEvents> {
 public:
  void OnCounterpartCleared(ShadowControllerTestView& view) override {
    calls.push_back("cleared " + view.name);
    // Removes the connection by receiver, so no handle has to be kept from OnCounterpartSet.
    view.ValueChanged.DisconnectReceiver(this);
  }
  void OnCounterpartSet(ShadowControllerTestView& view) override {
    calls.push_back("set " + view.name);
    view.ValueChanged.Connect(*this, &ShadowControllerTestController::OnValueChanged);
  }
  void OnLayoutApplied() override { calls.push_back("layout"); }
  void OnValueChanged(int value) { calls.push_back("value " + std::to_string(value)); }

  std::vector<std::string> calls;
};

TEST(ShadowControllerCounterpart, HandoverCallsTheHooksInOrder) {
  ShadowControllerTestView a{"a", {}}, b{"b", {}};
  ShadowControllerTestController controller;

  controller.SetCounterpart(nullptr);
  EXPECT_TRUE(controller.calls.empty()) << "null with none attached";

  controller.SetCounterpart(&a);
  controller.SetCounterpart(&a);
  EXPECT_EQ(controller.calls, std::vector<std::string>{"set a"}) << "the current counterpart again";

  controller.SetCounterpart(&b);
  EXPECT_EQ(controller.GetCounterpart(), &b);
  // Emitted after the handover to b, so it must log nothing; only b's 2 is heard, and b's 3 comes
  // after the detach.
  a.ValueChanged.Emit(1);
  b.ValueChanged.Emit(2);
  controller.SetCounterpart(nullptr);
  b.ValueChanged.Emit(3);
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"set a", "cleared a", "set b", "value 2", "cleared b"}));
  EXPECT_EQ(controller.GetCounterpart(), nullptr);
}

TEST(ShadowControllerCounterpart, DestroyingAnAttachedControllerLeavesNoConnection) {
  ShadowControllerTestView view{"v", {}};
  {
    ShadowControllerTestController controller;
    controller.SetCounterpart(&view);
    ASSERT_TRUE(view.ValueChanged.IsConnected());
  }
  // The controller's own override of OnCounterpartCleared can't run from a base destructor, so the
  // connection must end without that hook.
  EXPECT_FALSE(view.ValueChanged.IsConnected());
  view.ValueChanged.Emit(1);
}

TEST(ShadowControllerYogaNode, OnlyTheCurrentNodesLayoutReachesTheHook) {
  YogaNode first, second;
  ShadowControllerTestController controller;
  controller.SetYogaNode(&first);
  controller.SetYogaNode(&first);
  first.CalculateLayout({10, 10});
  EXPECT_EQ(controller.calls, std::vector<std::string>{"layout"}) << "one connection, however often it is set";

  controller.SetYogaNode(&second);
  EXPECT_FALSE(first.LayoutApplied.IsConnected());
  // A new width makes the first node's layout stale. Repeating the same 10 by 10 calculation could
  // stay silent merely because nothing changed.
  first.GetYGNode()->SetWidth(5);
  first.CalculateLayout({10, 10});
  second.CalculateLayout({10, 10});
  // The second entry comes from the second node; a connection left on the first would make three.
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"layout", "layout"}));
  EXPECT_EQ(controller.GetYogaNode(), &second);
}

TEST(ShadowControllerYogaNode, DestroyingTheControllerDisconnectsTheNode) {
  YogaNode node;
  {
    ShadowControllerTestController controller;
    controller.SetYogaNode(&node);
  }
  EXPECT_FALSE(node.LayoutApplied.IsConnected());
  // A leftover connection would call into the destroyed controller here.
  node.CalculateLayout({10, 10});
}

}  // namespace
}  // namespace qx::react
