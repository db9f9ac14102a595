// The UI manager's view-manager commands, routed through the core's module registry to the module
// that manages a view's kind (with every way the routing can fail), and the constants object with
// the synchronous per-view configuration lookup that must agree with it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "TestMessageQueueThread.h"
#include "component/ReactComponent.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowView.h"
#include "support/QxLogCapture.h"
#include "uimanager/UIManagerModule.h"
#include "utility/DimensionsConfiguration.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::UIManagerModule;

// A node kind managed by the module named at construction.
class ViewManagerCommandNode : public qx::react::ReactComponent {
 public:
  explicit ViewManagerCommandNode(std::string manager) : m_manager(std::move(manager)) {}
  // The reference points into the node, so it is valid only as long as the node lives.
  const std::string& GetManagerName() override { return m_manager; }

 private:
  std::string m_manager;
};

// A module with a constant and no method: the registry describes it without method names.
class ViewManagerCommandBareModule : public qx::react::NativeModule<ViewManagerCommandBareModule>,
                                     public CQXSignalHandler {
 public:
  // Connections are dropped here, while the object is still whole, before the base destructors
  // run.
  ~ViewManagerCommandBareModule() override { DisconnectAll(); }
  static const std::string& GetStaticName() {
    // A function-local static gives a reference that needs no instance and outlives each one.
    static const std::string NAME = "Bare";
    return NAME;
  }
  qx::dyn::Value GetKind() const { return "bare"; }
  QX_REACT_CONSTANT(ViewManagerCommandBareModule, "kind", GetKind);
};

// A recording bridge whose module registry holds the probe module (id 0) and the bare one (id 1);
// the modules it reports as created are those the registry made so far, by id.
class ViewManagerCommandBridge : public RecordingBridge {
 public:
  // The index in factories is the module id, and it also indexes modules and created, so the three
  // lists must keep the same order. A module is made only when its provider runs; until then its
  // slot in created stays null.
  ViewManagerCommandBridge() {
    std::vector<qx::react::ModuleFactory> factories = {qx::react::MakeModuleFactory<ProbeModule>(&journal),
                                                       qx::react::MakeModuleFactory<ViewManagerCommandBareModule>()};
    // Sized up front because a provider writes created[id] by index, in whatever order modules are
    // asked for.
    created.resize(factories.size(), nullptr);
    std::vector<std::unique_ptr<facebook::react::NativeModule>> modules;
    for (size_t id = 0; id < factories.size(); ++id) {
      // A throwaway instance is made just to ask for its name and dies at the end of this
      // statement. It is never initialised; the instance that serves calls comes later from the
      // provider.
      const std::string name = factories[id]()->moduleName();
      modules.push_back(std::make_unique<facebook::react::CxxNativeModule>(
          std::weak_ptr<facebook::react::Instance>(), name,
          [this, id, factory = factories[id]]() -> std::unique_ptr<facebook::xplat::module::CxxModule> {
            // The module is initialised before it is handed over, so it knows its bridge before a
            // command can reach it. Ownership leaves with the return value, and created keeps only
            // a raw pointer, good for as long as the registry holds the module.
            std::unique_ptr<NativeModuleBase> module = factory();
            module->Initialize(this);
            created[id] = module.get();
            return module;
          },
          jsQueue));
    }
    registry = std::make_unique<facebook::react::ModuleRegistry>(std::move(modules));
  }
  // With the switch off the bridge answers null although the registry still exists, so one fixture
  // can play both situations and switch back.
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return withRegistry ? registry.get() : nullptr; }
  const std::vector<NativeModuleBase*>* GetNativeModules() override { return withModules ? &created : nullptr; }

  // Declared before the registry and so destroyed after it: the probe module was given this
  // journal's address.
  std::vector<std::string> journal;
  std::shared_ptr<TestMessageQueueThread> jsQueue = std::make_shared<TestMessageQueueThread>();
  std::unique_ptr<facebook::react::ModuleRegistry> registry;
  std::vector<NativeModuleBase*> created;
  bool withRegistry = true;
  bool withModules = true;
};

// Binds the module under test to a tree with four nodes, one for each state a node's manager can
// be in. The view registry stays empty, since the routing starts from the node's manager name and
// not from a registered view.
class ViewManagerCommandTest : public ::testing::Test {
 protected:
  // Tag 5 names a registered manager with methods, 6 names none, 7 names one the registry lacks,
  // and 8 names one that is registered but has no methods.
  ViewManagerCommandTest() {
    bridge.tree = &tree;
    module.SetShadowTree(&tree);
    module.Initialize(&bridge);
    AddNode(5, "Probe");
    AddNode(6, "");
    AddNode(7, "Missing");
    AddNode(8, "Bare");
  }
  // The tree is declared after the bridge and so dies first; clearing the pointer keeps the bridge
  // from holding a dead tree in between.
  ~ViewManagerCommandTest() override { bridge.tree = nullptr; }
  void AddNode(uint64_t tag, const std::string& manager) {
    auto node = std::make_unique<ViewManagerCommandNode>(manager);
    // Init has to come before the move below, which leaves this pointer empty.
    node->Init(&bridge, tag, CQXString("Managed"));
    tree.GetShadowRegistry().Add(std::move(node));
  }
  // Keeps only lines of error severity, as "tag: message". The line that each dispatch logs about
  // itself is thereby left out.
  std::vector<std::string> Errors(const LogCapture& log) const {
    std::vector<std::string> errors;
    for (const CapturedLine& line : log.Lines()) {
      if (line.severity == CQXLogSeverity::Error) errors.push_back(line.tag + ": " + line.message);
    }
    return errors;
  }

  // Members are destroyed from the bottom up: the module goes before the tree and views it points
  // to, and the tree before its bridge.
  MainLoop loop;
  ViewManagerCommandBridge bridge;
  UIManagerModule::ViewModuleRegistry views;
  qx::react::ShadowTree tree{&bridge, nullptr};
  UIManagerModule module{&views};
};

// The command id is an index into the manager's methods, and the tag is put in front of the
// arguments: command 0 for tag 5 with ["hello"] arrives as tagged(5, hello), and an empty array
// still yields narrow(5). The journal is read without running the loop, which shows that the calls
// are not deferred.
TEST_F(ViewManagerCommandTest, ACommandRunsTheManagersMethodAtOnceWithTheTagFirst) {
  LogCapture log;
  // 0 is "tagged" (tag, text), 1 is "narrow" (int).
  module.dispatchViewManagerCommand(5, 0, Value::makeArray("hello"));
  module.dispatchViewManagerCommand(5, 1, Value::makeArray());
  EXPECT_EQ(bridge.journal, (std::vector<std::string>{"tagged(5, hello)", "narrow(5)"}));
  EXPECT_EQ(log.Count("dispatchViewManagerCommand"), 2u);
  EXPECT_TRUE(Errors(log).empty());
}

TEST_F(ViewManagerCommandTest, EachBrokenLinkIsLoggedAndCallsNothing) {
  // Ids run from 0 to the count less one, so the count itself is the first id past the end. Asking
  // for it here keeps the row right when the probe gains a method.
  const size_t probeMethods = qx::react::detail::ModuleMethods<ProbeModule>::GetMethodForInstanceGetters().size();
  // Each row breaks one link and leaves the others whole, so the expected message tells which
  // check stopped the command.
  const struct {
    const char* name;
    uint64_t tag;
    uint64_t commandId;
    Value args;
    bool withRegistry;
    bool withModules;
    // The message without its log tag; the comparison below adds "UIManagerModule: ".
    std::string error;
  } cases[] = {
      {"unknown tag", 99, 0, Value::makeArray("x"), true, true,
       "Assertion failed: Tag 99 does not correspond to a shadow view"},
      {"no manager", 6, 0, Value::makeArray("x"), true, true,
       "Assertion failed: Shadow view with tag 6 doesn't have a manager module"},
      {"no registry", 5, 0, Value::makeArray("x"), false, true,
       "Assertion failed: The bridge did not return a module registry"},
      {"unregistered manager", 7, 0, Value::makeArray("x"), true, true,
       "Assertion failed: Module Missing does not have a configuration in the module registry"},
      {"no method names", 8, 0, Value::makeArray("x"), true, true,
       "Assertion failed: Configuration for module Bare does is missing method names"},
      {"command past the methods", 5, probeMethods, Value::makeArray("x"), true, true,
       "Assertion failed: commandId " + std::to_string(probeMethods) + " does not correspond to a module method."},
      {"no created modules", 5, 0, Value::makeArray("x"), true, false,
       "Assertion failed: The bridge does not have a module called Probe"},
      {"arguments not an array", 5, 0, Value("x"), true, true,
       "Assertion failed: Arguments of command 0 for tag 5 are not an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set for every row, because the bridge is shared and would otherwise keep
    // the previous row's setting.
    bridge.withRegistry = c.withRegistry;
    bridge.withModules = c.withModules;
    // A new capture per row, so that errors of earlier rows are not counted again.
    LogCapture log;
    module.dispatchViewManagerCommand(c.tag, c.commandId, c.args);
    // Comparing the whole list also proves that routing stops at the first broken link and logs no
    // second error.
    EXPECT_EQ(Errors(log), std::vector<std::string>{"UIManagerModule: " + c.error});
  }
  EXPECT_TRUE(bridge.journal.empty());
}

// A registry with the plain view and a bare component, one of them under a name the module's own
// constants already use.
class UIConstantsTest : public ::testing::Test {
 protected:
  // Initialize is left to the tests, because the constants are fixed at that moment and a test may
  // first need to set the dimensions.
  UIConstantsTest() {
    views.AddViewModule<qx::react::ShadowView>("RCTView");
    views.AddViewModule<qx::react::ReactComponent>("RCTRawText");
    views.AddViewModule<qx::react::ReactComponent>("directEventTypes");
    module.SetShadowTree(&tree);
  }
  // The configuration is a process-wide singleton, so a strategy left behind would reach later
  // tests, also when an assertion ends a test early.
  ~UIConstantsTest() override { qx::react::DimensionsConfiguration::GetInstance().ResetDefaultStrategy(); }

  MainLoop loop;
  RecordingBridge bridge;
  UIManagerModule::ViewModuleRegistry views;
  qx::react::ShadowTree tree{&bridge, nullptr};
  UIManagerModule module{&views};
};

TEST_F(UIConstantsTest, TheConstantsHoldTheFixedEntriesTheLogicalScreenAndEveryViewConfiguration) {
  // A portrait surface: the logical screen stands upright.
  qx::react::DimensionsConfiguration::GetInstance().SetStrategy([] {
    qx::react::DimensionsConfiguration::Dimensions dimensions;
    dimensions.sizeX = 1080.0f;
    dimensions.sizeY = 1920.0f;
    return dimensions;
  });
  module.Initialize(&bridge);
  const std::map<std::string, Value> constants = module.exportedConstants();
  std::vector<std::string> keys;
  for (const auto& [key, value] : constants) keys.push_back(key);
  // The map is sorted with capitals before small letters. The name directEventTypes appears once,
  // although both the module and the view registry supply it.
  EXPECT_EQ(keys, (std::vector<std::string>{"AndroidLazyViewManagersEnabled", "Dimensions", "RCTRawText", "RCTView",
                                            "customBubblingEventTypes", "directEventTypes", "viewConfig"}));
  EXPECT_EQ(constants.at("AndroidLazyViewManagersEnabled"), Value(false));
  EXPECT_EQ(
      qx::dyn::toJson(constants.at("Dimensions")),
      R"({"windowPhysicalPixels":{"width":1080,"height":1920},)" R"("screenPhysicalPixels":{"width":1080,"height":1920}})");
  EXPECT_EQ(qx::dyn::toJson(constants.at("viewConfig")), R"({"Manager":true})");
  EXPECT_EQ(qx::dyn::toJson(constants.at("customBubblingEventTypes")),
            R"({"topChange":{"phasedRegistrationNames":["bubbled","captured","onChangeCapture"]}})");
  // The module's own entry wins over a view registered under the same name.
  EXPECT_EQ(qx::dyn::toJson(constants.at("directEventTypes")),
            R"({"topContentSizeChange":{"registrationName":"onContentSizeChange"}})");

  // The constants are a snapshot taken when the module was initialised.
  qx::react::DimensionsConfiguration::GetInstance().ResetDefaultStrategy();
  EXPECT_EQ(module.exportedConstants().at("Dimensions"), constants.at("Dimensions"));
}

// The loop leaves out directEventTypes, because under that key the constants hold the module's
// event table and not the view's configuration.
TEST_F(UIConstantsTest, TheSynchronousLookupAgreesWithTheConstantsAndAnswersNullOtherwise) {
  module.Initialize(&bridge);
  const std::map<std::string, Value> constants = module.exportedConstants();
  for (const char* name : {"RCTView", "RCTRawText"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(module.getConstantsForViewManager(name), constants.at(name));
  }
  // Guards against an agreement between two empty answers: the configuration really has content.
  EXPECT_NE(constants.at("RCTView").find("NativeProps"), nullptr);
  EXPECT_TRUE(module.getConstantsForViewManager("RCTNothing").isNull());

  // As JavaScript calls it: the synchronous record, which answers null for a bad argument.
  const std::vector<NativeModuleBase::Method> methods = module.exportedMethods();
  // These must be fatal assertions, since the lines after them index the list and call the
  // function.
  ASSERT_FALSE(methods.empty());
  ASSERT_EQ(methods[0].name, "getConstantsForViewManager");
  ASSERT_TRUE(methods[0].syncFunction);
  EXPECT_EQ(methods[0].syncFunction(Value::makeArray("RCTView")), constants.at("RCTView"));
  LogCapture log;
  // The outer array is the argument list and the inner one its first argument, an array where a
  // view name is expected.
  EXPECT_TRUE(methods[0].syncFunction(Value::makeArray(Value::makeArray())).isNull());
}

}  // namespace
}  // namespace qxtest
