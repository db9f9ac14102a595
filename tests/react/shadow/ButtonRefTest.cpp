// Button references and their controller: binding only to a push button, "title" and "disabled"
// before and after binding, "onPress" from real pointer presses of the composition's button, and
// rebinding to another button.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ComponentsTestSupport.h"
#include "controllers/ButtonController.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "shadow/ShadowButtonRef.h"
#include "shadow/ShadowComposition.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/button/QxPushButtonView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ShadowButtonRef;
using qx::react::ShadowComposition;
using Lines = std::vector<std::string>;

// Gives both suites a running application whose asset folder already holds the references
// composition, plus helpers to press a button and read what reached the bridge.
class ButtonRefScene : public ComponentsScene {
 protected:
  // The base comes first: it creates the asset folders that the compositions are copied into and
  // starts the application.
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallReactRefs();
  }
  ShadowButtonRef* MakeButton(Value props) { return Make<ShadowButtonRef>("QxPushButtonView", props); }
  // A pointer press and release on the button, as the scene delivers them.
  static void Click(CQXPushButtonView* button) {
    // The events go straight to the view, past the scene's routing, so the phase must be set by
    // hand.
    for (CQXEvent::Type type : {CQXEvent::ActionDown, CQXEvent::ActionUp}) {
      CQXActionEvent event(type);
      event.SetPhase(CQXEvent::AtTarget);
      button->HandleEvent(CQXEventDispatcher::GetDefaultDispatcher(), &event);
    }
  }
  static std::string TextOf(CQXPushButtonView* button) {
    auto* text = static_cast<CQXTextSceneNode*>(button->FindNode<CQXTextSceneNode>(CQXString("Text")));
    return text != nullptr ? text->GetText().GetStdString() : "<no text node>";
  }
  std::vector<std::string> Presses() {
    std::vector<std::string> presses;
    for (const std::string& event : bridge.TakeEvents()) {
      // The spaces match the name between the tag and the payload. TakeEvents empties the record,
      // so a call sees only what came since the last one, and events of other names are dropped
      // for good.
      if (event.find(" onPress ") != std::string::npos) presses.push_back(event);
    }
    return presses;
  }
};

// Neither class adds anything; they exist because GoogleTest names a suite after its fixture
// class.
class ButtonRef : public ButtonRefScene {};
class ButtonController : public ButtonRefScene {};

TEST_F(ButtonRef, BindsToThePushButtonAndSetsItsTitleBeforeAndAfterBinding) {
  // There is no source yet, so the button joins a composition without layers and its title has to
  // wait until the source is given.
  auto* composition = Make<ShadowComposition>("Composition");
  auto* button = MakeButton(Value::makeObject({{"name", "Button"}, {"title", "Play"}}));
  composition->AddChild(button);
  composition->UpdateProps(Value::makeObject({{"source", "react_refs"}}));
  auto* pushButton = QxRuntimeCast<CQXPushButtonView>(button->GetBoundNode());
  ASSERT_NE(pushButton, nullptr);
  EXPECT_EQ(button->GetButtonController().GetCounterpart(), pushButton);
  EXPECT_EQ(TextOf(pushButton), "Play");
  button->UpdateProps(Value::makeObject({{"title", 42}}));
  EXPECT_EQ(TextOf(pushButton), "42");
  // This is the React class name, not the "name" property, which is Button and picks the layer.
  EXPECT_EQ(button->GetName(), "QxPushButtonView");
}

TEST_F(ButtonRef, ALayerThatIsNoPushButtonIsLoggedAndNotFound) {
  LogCapture log;
  auto* composition = MakeComposition("react_refs");
  auto* button = MakeButton(Value::makeObject({{"name", "Panel"}}));
  composition->AddChild(button);
  EXPECT_EQ(button->GetBoundNode(), nullptr);
  EXPECT_EQ(button->GetButtonController().GetCounterpart(), nullptr);
  EXPECT_EQ(ErrorsOf(log, "CQXSceneNode"),
            Lines{"Node found by the name \"Panel\" but failed to be dynamically cast to \"CQXPushButtonView\"."});
  const std::vector<Lines> reports = bridge.TakeErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][0], "ViewRef with name 'Panel' was not found in parent ref 'react_refs'!");
}

TEST_F(ButtonRef, AReleasedButtonRaisesOnPressOnlyForTheButtonItIsBoundTo) {
  // Two compositions, each with its own button; the reference moves from one to the other.
  auto* first = MakeComposition("react_refs");
  auto* second = MakeComposition("react_refs");
  auto* button = MakeButton(Value::makeObject({{"name", "Button"}}));
  first->AddChild(button);
  auto* firstButton = QxRuntimeCast<CQXPushButtonView>(button->GetBoundNode());
  ASSERT_NE(firstButton, nullptr);
  bridge.TakeEvents();
  Click(firstButton);
  Click(firstButton);
  const std::string press = std::to_string(button->GetTag()) + " onPress {}";
  EXPECT_EQ(Presses(), (Lines{press, press}));

  // The reference joins the second composition without being removed from the first, so it must
  // drop its old connection and bind anew. The first composition still exists, which keeps
  // firstButton valid for the press below.
  second->AddChild(button);
  auto* secondButton = QxRuntimeCast<CQXPushButtonView>(button->GetBoundNode());
  ASSERT_NE(secondButton, nullptr);
  ASSERT_NE(secondButton, firstButton);
  Click(firstButton);
  EXPECT_TRUE(Presses().empty());
  Click(secondButton);
  EXPECT_EQ(Presses(), Lines{press});

  // Gone with its reference, the connection leaves the button silent.
  Destroy(button);
  Click(secondButton);
  // Looks at the whole record, not just presses. The button itself still lives in the second
  // composition; only the reference is gone.
  EXPECT_TRUE(bridge.TakeEvents().empty());
}

TEST_F(ButtonController, DisabledTheButtonIsSilentAndTheFlagFollowsTheValue) {
  auto* composition = MakeComposition("react_refs");
  // The flag is given before binding and must reach the button when it binds.
  auto* button = MakeButton(Value::makeObject({{"name", "Button"}, {"disabled", true}}));
  composition->AddChild(button);
  auto* pushButton = QxRuntimeCast<CQXPushButtonView>(button->GetBoundNode());
  ASSERT_NE(pushButton, nullptr);
  EXPECT_FALSE(pushButton->IsEnabled());
  bridge.TakeEvents();
  Click(pushButton);
  EXPECT_TRUE(Presses().empty());

  struct Case {
    Value value;
    bool disabled;
  };
  // Each row flips the flag that the row before it left, starting from the true set above, so an
  // ignored value would show. Numbers and words convert: 1 and "true" disable, 0 and "off" enable.
  // The last row must leave the button enabled for the press after the loop.
  const Case cases[] = {{false, false}, {1, true}, {"off", false}, {"true", true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toJson(c.value));
    button->UpdateProps(Value::makeObject({{"disabled", c.value}}));
    EXPECT_EQ(button->GetButtonController().IsDisabled(), c.disabled);
    EXPECT_EQ(pushButton->IsEnabled(), !c.disabled);
  }
  Click(pushButton);
  EXPECT_EQ(Presses().size(), 1u);
}

TEST_F(ButtonController, ValuesThatDoNotConvertAreLoggedAndOtherNamesIgnored) {
  auto* composition = MakeComposition("react_refs");
  auto* button = MakeButton(Value::makeObject({{"name", "Button"}, {"title", "Keep"}}));
  composition->AddChild(button);
  auto* pushButton = QxRuntimeCast<CQXPushButtonView>(button->GetBoundNode());
  ASSERT_NE(pushButton, nullptr);

  LogCapture log;
  // The qualified name is needed because the fixture class of this suite has the same short name.
  qx::react::ButtonController& controller = button->GetButtonController();
  // The controller has no "opacity" and must pass over it without a warning; the other two warn in
  // the order given and leave the earlier title and flag in place.
  controller.ApplyProps(Value::makeObject({{"title", nullptr}, {"opacity", 0.5}, {"disabled", "maybe"}}));
  EXPECT_EQ(TextOf(pushButton), "Keep");
  EXPECT_FALSE(controller.IsDisabled());
  std::vector<std::string> warnings;
  for (const CapturedLine& line : log.Lines()) {
    if (line.tag == "DecoratorMap") warnings.push_back(line.message);
  }
  EXPECT_EQ(warnings, (Lines{"Failed to parse value for property 'title' into intended type ()! Args: null",
                             "Failed to parse value for property 'disabled' into intended type ()! Args: maybe"}));
}

}  // namespace
}  // namespace qxtest
