// Modules reached from a hand-written application bundle on the real bridge, on a React screen
// staged on the application: "TextInputModule" activating a "TextInputRef" bound to the password
// field of the protoc-made form "text_fields" (focus, editing, the custom keyboard's SHOW event
// heard by JavaScript) and no other kind of tag; "ExceptionsManager" putting a fatal report on the
// red screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/composition/QxCompositionFixtures.h"
#include "../bridge/ReactHostTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "QxTestFixtures.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "asset/core/QxAssetLocator.h"
#include "bridge/ReactNativeView.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/signal/QxSignalHandler.h"
#include "view/text/QxTextEditView.h"

namespace {

// What the bundle reported, as JSON texts, in arrival order.
std::vector<std::string>& TextInputBridgeReports() {
  static std::vector<std::string> reports;
  return reports;
}

class TextInputBridgeProbe : public qx::react::NativeModule<TextInputBridgeProbe>, public CQXSignalHandler {
 public:
  ~TextInputBridgeProbe() override { DisconnectAll(); }
  static const std::string& GetStaticName() {
    static const std::string NAME = "TextInputProbe";
    return NAME;
  }
  virtual void record(const qx::dyn::Value& arguments) {
    TextInputBridgeReports().push_back(qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments));
  }
};

QX_REACT_METHOD(TextInputBridgeProbe, record);

// 2 the form, 3 a reference to its password field, 4 a plain view, 5 a text input of its own.
const char* const kTextInputBridgeBundleBody = R"JS(
  function modules() { return global.nativeModuleProxy; }
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { modules().TextInputProbe.record([name, payload]); },
  };
  callable.RCTEventEmitter = { receiveEvent: function () {}, receiveTouches: function () {} };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = modules().UIManager;
      ui.createView(2, 'Composition', 1, {source: 'text_fields', width: 1200, height: 600});
      ui.createView(3, 'TextInputRef', 1, {name: 'Password'});
      ui.createView(4, 'RCTView', 1, {width: 100, height: 40});
      ui.createView(5, 'RCTSinglelineTextInputView', 1, {width: 400, height: 60});
      ui.setChildren(2, [3]);
      ui.setChildren(1, [2, 4, 5]);
      modules().TextInputProbe.record(['mounted']);
    },
  };
  callable.ModulesTest = {
    activate: function (tag) { modules().TextInputModule.activate(tag); },
    enableKeyboard: function () { modules().CustomKeyboardHandlerModule.enableCustomKeyboard(true); },
    lock: function () { modules().UIManager.updateView(3, 'TextInputRef', {editable: false}); },
    fatal: function (message, stack) { modules().ExceptionsManager.reportFatalException(message, stack); },
    mark: function (text) { modules().TextInputProbe.record(['mark', text]); },
  };
)JS";

class SmallModulesOnScreen : public qxtest::ReactScreenHostTest {
 protected:
  void SetUp() override {
    for (const char* folder : {"layout/default", "fonts"}) std::filesystem::create_directories(m_assets / folder);
    for (const char* font : {"fonts/DejaVuSans.ttf", "qx_Arial-Regular.ttf"}) {
      std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_assets / font);
    }
    for (const char* stem : {"clear_button", "text_field", "text_fields", "TextInput_Text-Edit"}) {
      qxtest::CompositionFixtures::Get().Install(stem, m_assets / "layout/default");
    }
    CQXRenderSystem::SetNullRenderer(true);
    app = qxtest::StartReactHostApp(&surface, 1280, 720, m_assets.Path().string() + "/");
    ASSERT_NE(app, nullptr);
    TextInputBridgeReports().clear();
    StageScreen(kTextInputBridgeBundleBody);
    controller->GetBridge()->AddModule<TextInputBridgeProbe>();
    controller->Start();
    ASSERT_TRUE(PumpUntil([] { return !TextInputBridgeReports().empty(); }));
    ASSERT_EQ(TextInputBridgeReports(), std::vector<std::string>{R"(["mounted"])"});
    TextInputBridgeReports().clear();
  }
  void TearDown() override {
    qxtest::ReactScreenHostTest::TearDown();
    CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXAssetLocator::SetDefault(CQXAssetLocator());
  }
  std::vector<std::string> FailureReports() const override { return TextInputBridgeReports(); }

  // Calls ModulesTest.<method>(arguments...) and runs update passes until the calls it makes have
  // been delivered and run.
  void Run(const std::string& method, qx::dyn::Value arguments = qx::dyn::Value::makeArray()) {
    const std::string marker = "done " + method + " " + std::to_string(++m_runs);
    controller->GetBridge()->CallJSFunction("ModulesTest", method, std::move(arguments));
    // The probe's call, queued behind the method's, marks when those have run.
    controller->GetBridge()->CallJSFunction("ModulesTest", "mark", qx::dyn::Value::makeArray(marker));
    ASSERT_TRUE(PumpUntil([&] { return Reported(marker); }));
  }
  bool Reported(const std::string& text) const {
    for (const std::string& line : TextInputBridgeReports()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  CQXTextEditView* Field(uint64_t tag) const { return QxRuntimeCast<CQXTextEditView>(Counterpart(tag)); }
  CQXSceneNode* Focused() const { return app->GetSceneManager()->GetFocusedView(); }

 private:
  qxtest::TempDir m_assets;
  int m_runs = 0;
};

class TextInputModuleOnScreen : public SmallModulesOnScreen {};
class ExceptionsManagerOnScreen : public SmallModulesOnScreen {};

TEST_F(TextInputModuleOnScreen, AReferencesFieldTakesFocusEditsAndAsksForTheKeyboardAndNoOtherTagDoes) {
  CQXTextEditView* password = Field(3);
  CQXTextEditView* own = Field(5);
  ASSERT_NE(password, nullptr);
  ASSERT_NE(own, nullptr);
  // A plain view, a text input of its own, the root and an unknown tag.
  for (uint64_t tag : {4u, 5u, 1u, 99u}) Run("activate", qx::dyn::Value::makeArray(tag));
  EXPECT_FALSE(password->IsEditing());
  EXPECT_FALSE(own->IsEditing());
  EXPECT_NE(Focused(), password);
  EXPECT_NE(Focused(), own);

  // Without a keyboard bridge the field still takes the focus and edits.
  ASSERT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
  Run("activate", qx::dyn::Value::makeArray(3));
  EXPECT_TRUE(password->IsEditing());
  EXPECT_EQ(Focused(), password);
  password->EndEditing();

  // With the custom keyboard on, JavaScript hears the keyboard open for the field.
  Run("enableKeyboard");
  TextInputBridgeReports().clear();
  password->SetText(CQXString("hunter2"), false);
  Run("activate", qx::dyn::Value::makeArray(3));
  EXPECT_TRUE(password->IsEditing());
  EXPECT_EQ(Focused(), password);
  CQXKeyboardInputBridge::EditInfo info;
  password->GetEditInfo(info);
  ASSERT_GT(info.width, 0);
  const qx::dyn::Value show = qx::dyn::Value::makeArray(
      "SHOW_CUSTOM_KEYBOARD_EVENT",
      qx::dyn::Value::makeObject(
          {{"receiverText", "hunter2"},
           {"receiverMaxCharacterCount", static_cast<int64_t>(static_cast<uint32_t>(info.maximumLength))},
           {"cursorPositionInText", 7},
           {"receiverScreenRect",
            qx::dyn::Value::makeObject(
                {{"x", info.x}, {"y", info.y}, {"width", info.width}, {"height", info.height}})}}));
  // JavaScript hears it after the call's own round trip.
  ASSERT_TRUE(PumpUntil([&] { return Reported("SHOW_CUSTOM_KEYBOARD_EVENT"); }));
  EXPECT_TRUE(Reported(qx::dyn::toJson(show)));

  // A field made read-only by its "editable" prop stays as it is.
  password->EndEditing();
  Run("lock");
  TextInputBridgeReports().clear();
  Run("activate", qx::dyn::Value::makeArray(3));
  Run("mark", qx::dyn::Value::makeArray("an event sent by the activation comes before this"));
  EXPECT_FALSE(password->IsEditing());
  EXPECT_FALSE(Reported("SHOW_CUSTOM_KEYBOARD_EVENT"));
}

// The text nodes under node, in depth-first order.
void CollectPanelTexts(CQXSceneNode* node, std::vector<std::string>& texts) {
  if (auto* text = QxRuntimeCast<CQXTextSceneNode>(node)) texts.push_back(text->GetText().GetStdString());
  for (size_t i = 0; i < node->GetChildCount(); ++i) CollectPanelTexts(node->GetChild(static_cast<int32_t>(i)), texts);
}

TEST_F(ExceptionsManagerOnScreen, AFatalReportFromJavaScriptIsShownOnTheRedScreenAndLogged) {
  const qx::dyn::Value frame =
      qx::dyn::Value::makeObject({{"methodName", "render"}, {"lineNumber", 10}, {"column", 5}});
  const auto redScreen = [this] { return screen->GetReactNativeView()->FindChildByName(CQXString("RSODRoot")); };
  ASSERT_NE(redScreen(), nullptr);
  EXPECT_FALSE(redScreen()->IsVisible());
  Run("fatal", qx::dyn::Value::makeArray("TypeError: x is undefined", qx::dyn::Value::makeArray(frame)));
  CQXSceneNode* panel = redScreen();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsVisible());
  // Their order on the panel is the red screen's own.
  std::vector<std::string> texts;
  CollectPanelTexts(panel, texts);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"    render at line 10, column 5\n", "Dismiss with CTRL-D or <Back>.",
                                             "Reload JS with CTRL-R.", "TypeError: x is undefined"}));
  EXPECT_EQ(log.Count("Fatal exception: TypeError: x is undefined\n    render at line 10, column 5\n"), 1u);
}

}  // namespace
