/*
 * Carries the renderer's calls from JavaScript to the shadow tree and publishes the view
 * configurations. Registration through Add fills two maps: the configurations, which JavaScript
 * reads as constants or through getConstantsForViewManager, and the shadow class names, which
 * SetShadowTree copies into the tree. The registry therefore has to be filled before
 * SetShadowTree, and SetShadowTree has to run before the calls that create or edit views, since
 * those use m_tree directly. measure and dispatchViewManagerCommand take the tree from the bridge
 * instead and check the pointers on the way. The macros at the end bind the methods to JavaScript.
 */
#include "uimanager/UIManagerModule.h"

#include <cmath>
#include <utility>

#include "animated/LayoutAnimationGroup.h"
#include "component/ReactComponent.h"
#include "cxxreact/ModuleRegistry.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "profiler/QxProfiler.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "utility/DimensionsConfiguration.h"

namespace qx::react {

namespace {

constexpr const char* kUIManagerModuleTag = "UIManagerModule";
constexpr uint32_t kUIManagerBlockColour = 0xFF5E3643;
constexpr const char* kUIManagerAssertionFailed = "Assertion failed";

// The text is an argument to a fixed format, so a percent sign in it is printed and not read as a
// conversion.
void UIManagerLog(const char* message) { QX_LOG(kUIManagerModuleTag, CQXLogSeverity::Debug, "%s", message); }

// The module's own direct events, besides those of the view kinds.
const std::map<std::string, qx::dyn::Value>& UIManagerDirectEventTypes() {
  // Built once, on first use; BuildConstants copies the entries out under "directEventTypes".
  static const std::map<std::string, qx::dyn::Value> s_events = {
      {"topContentSizeChange", qx::dyn::Value::makeObject({{"registrationName", "onContentSizeChange"}})},
  };
  return s_events;
}

// The engine view of the tag's node in the bridge's tree, or null.
CQXSceneNode* UIManagerCounterpartOf(ShadowTree* tree, unsigned long long tag) {
  // A null tree, an unknown tag and a node without an engine view all end in null, so callers need
  // a single check.
  ReactComponent* node = tree != nullptr ? tree->GetShadowRegistry().Find(tag) : nullptr;
  return node != nullptr ? node->GetCounterpart() : nullptr;
}

// Copies element by element because unsigned long long and uint64_t are distinct types on some
// platforms (64-bit Linux has uint64_t as unsigned long), and there one vector type does not
// convert to the other.
std::vector<uint64_t> UIManagerTags(const std::vector<unsigned long long>& values) {
  return std::vector<uint64_t>(values.begin(), values.end());
}

// A list that is present and holds something.
bool UIManagerHasEntries(const UIManagerModule::Indices& list) { return list.has_value() && !list->empty(); }

}  // namespace

std::string UIManagerModule::ViewModuleRegistry::ToRegistrationName(const std::string& eventName) {
  // compare limits the range to the string's length, so a name shorter than three characters fails
  // to match instead of throwing. The match is case-sensitive: "topFocus" gives "onFocus",
  // "TopFocus" stays as it is, and "top" alone gives "on".
  if (eventName.compare(0, 3, "top") == 0) return "on" + eventName.substr(3);
  return eventName;
}

const std::vector<std::string>& UIManagerModule::ViewModuleRegistry::GetCommonEvents() {
  static const std::vector<std::string> s_events = {"topTouchCancel", "topTouchEnd", "topTouchMove",
                                                    "topTouchStart",  "topFocus",    "topBlur"};
  return s_events;
}

// Builds one configuration object for a React class and files it under the class name. A kind
// whose only direct event is "topLoad" ends up with seven event types: the six common ones, and
// "topLoad" with the registration name "onLoad".
void UIManagerModule::ViewModuleRegistry::Add(const std::string& reactClassName, const CQXString& shadowClassName,
                                              qx::dyn::Value nativeProps, const std::vector<std::string>& directEvents,
                                              const std::string& managerName, qx::dyn::Value constants) {
  qx::dyn::Value eventTypes = qx::dyn::Value::makeObject();
  // Common events go in first, then the kind's own. A name present in both lists is inserted twice
  // with an equal value, since the value depends on the name alone, so such a duplicate changes
  // nothing.
  for (const std::vector<std::string>* names : {&GetCommonEvents(), &directEvents}) {
    for (const std::string& name : *names) {
      eventTypes.insert(name, qx::dyn::Value::makeObject({{"registrationName", ToRegistrationName(name)}}));
    }
  }
  qx::dyn::Value configuration = qx::dyn::Value::makeObject();
  configuration.insert("directEventTypes", std::move(eventTypes));
  configuration.insert("NativeProps", std::move(nativeProps));
  configuration.insert("Manager", managerName);
  configuration.insert("Constants", std::move(constants));
  m_viewConfigurations[reactClassName] = std::move(configuration);
  // The first class registered under a name stays; only the description follows the last one.
  m_shadowClassNames.emplace(CQXString(reactClassName.c_str()), shadowClassName);
}

UIManagerModule::UIManagerModule(ViewModuleRegistry* registry) : m_registry(registry) {}

UIManagerModule::~UIManagerModule() { DisconnectAll(); }

const std::string& UIManagerModule::GetStaticName() {
  static const std::string NAME = "UIManager";
  return NAME;
}

// Needs a non-null tree and a registry that is already filled. The class names are copied at this
// moment, so a class registered later has a configuration, but its name does not reach this tree
// unless this method runs again.
void UIManagerModule::SetShadowTree(ShadowTree* tree) {
  m_tree = tree;
  auto names = m_registry->GetShadowClassNames();
  m_tree->SetShadowClassNames(std::move(names));
}

qx::dyn::Value UIManagerModule::getConstantsForViewManager(std::string name) {
  const auto& configurations = m_registry->GetViewConfigurations();
  const auto found = configurations.find(name);
  return found != configurations.end() ? found->second : qx::dyn::Value();
}

void UIManagerModule::createView(unsigned long long tag, CQXString reactClassName, unsigned long long rootTag,
                                 qx::dyn::Value props) {
  QX_PROFILER_BLOCK_COLOURED("Creating Component", kUIManagerBlockColour);
  QX_LOG(kUIManagerModuleTag, CQXLogSeverity::Debug, "createView: %llu, %s, %llu", tag, reactClassName.GetCString(),
         rootTag);
  m_tree->CreateView(tag, reactClassName, rootTag, std::move(props));
}

// A move or an addition needs both of its lists; if one is absent or empty, the whole pair is
// skipped. With addTags [11, 12], addAt [0, 1] and the other lists absent, only AddChildren runs.
// The lists go to the tree in the lengths received.
void UIManagerModule::manageChildren(unsigned long long tag, Indices moveFrom, Indices moveTo, Indices addTags,
                                     Indices addAt, Indices removeAt) {
  QX_PROFILER_BLOCK_COLOURED("Managing Children", kUIManagerBlockColour);
  UIManagerLog("manageChildren");
  // Moves, then additions, then removals, each on the indices as JavaScript sent them.
  if (UIManagerHasEntries(moveFrom) && UIManagerHasEntries(moveTo)) {
    m_tree->MoveChildren(tag, UIManagerTags(*moveFrom), UIManagerTags(*moveTo));
  }
  if (UIManagerHasEntries(addTags) && UIManagerHasEntries(addAt)) {
    m_tree->AddChildren(tag, UIManagerTags(*addTags), UIManagerTags(*addAt));
  }
  // A removal has no partner list: the positions alone select the children to take out.
  if (UIManagerHasEntries(removeAt)) m_tree->RemoveShadowViewChildrenFromIndex(tag, UIManagerTags(*removeAt));
}

void UIManagerModule::removeSubviewsFromContainerWithID() { UIManagerLog("removeSubviewsFromContainerWithID"); }

void UIManagerModule::replaceExistingNonRootView() { UIManagerLog("replaceExistingNonRootView"); }

void UIManagerModule::measure(Callback callback, unsigned long long tag) {
  QX_PROFILER_BLOCK_COLOURED("Measuring Component", kUIManagerBlockColour);
  UIManagerLog("measure");
  // Every step down to the two nodes tolerates null, so the one check below covers a missing
  // bridge, tree, root view or engine view.
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  ShadowRootView* rootView = tree != nullptr ? tree->GetRootView() : nullptr;
  CQXSceneNode* root = rootView != nullptr ? rootView->GetCounterpart() : nullptr;
  CQXSceneNode* measured = UIManagerCounterpartOf(tree, tag);
  // Nothing to measure against: JavaScript gets no answer rather than made-up numbers.
  if (root == nullptr || measured == nullptr) {
    QX_LOG(kUIManagerModuleTag, CQXLogSeverity::Error, "%s: measure: tag %llu has no view to measure",
           kUIManagerAssertionFailed, tag);
    return;
  }
  // Only the minimum corner of the box is reported. Width and height come from GetSize, so they
  // need not equal the extents of this box.
  const CQXAABB box = measured->GetLocalBoundingBox();
  // The page position takes two conversions: the view's local origin goes to screen space, then
  // that point goes into the root view's local space. The result is relative to the root view,
  // wherever that lies on the screen.
  const glm::vec3 screen = CQXSceneNodeUtility::LocalToScreenSpace(measured, glm::vec3(0.0f), true);
  // The z of the screen point is replaced by 0, so only its x and y enter the second conversion.
  const glm::vec3 page = CQXSceneNodeUtility::ScreenToLocalSpace(root, glm::vec3(screen.x, screen.y, 0.0f));
  const glm::vec3& size = measured->GetSize();
  // The order of the six numbers is the contract with JavaScript: box x, box y, width, height,
  // page x, page y. A 200 by 50 view with its box minimum at (0, 0) and its origin at (30, 120) in
  // the root answers 0, 0, 200, 50, 30, 120.
  callback({static_cast<double>(box.GetMin().x), static_cast<double>(box.GetMin().y), static_cast<double>(size.x),
            static_cast<double>(size.y), static_cast<double>(page.x), static_cast<double>(page.y)});
}

void UIManagerModule::measureInWindow() { UIManagerLog("measureInWindow"); }

void UIManagerModule::measureLayout() { UIManagerLog("measureLayout"); }

void UIManagerModule::measureLayoutRelativeToParent() { UIManagerLog("measureLayoutRelativeToParent"); }

void UIManagerModule::findSubviewIn() { UIManagerLog("findSubviewIn"); }

void UIManagerModule::setJSResponder() { UIManagerLog("setJSResponder"); }

void UIManagerModule::clearJSResponder() { UIManagerLog("clearJSResponder"); }

// Resolves in a chain: tag to node, node to manager name, name to module configuration, commandId
// to method name, and configuration index to the created module. Each step uses the result of the
// one before, so the first failure ends the call, and no module method runs until all of them have
// succeeded.
void UIManagerModule::dispatchViewManagerCommand(unsigned long long tag, unsigned long long commandId,
                                                 qx::dyn::Value args) {
  QX_PROFILER_BLOCK_COLOURED("Dispatching View Manager Command", kUIManagerBlockColour);
  UIManagerLog("dispatchViewManagerCommand");
  // Taken outside the lambda, because __func__ inside it would name the lambda's call operator
  // instead of this method in the log.
  const char* const function = __func__;
  // Puts kUIManagerAssertionFailed in front of the values, so each format must begin with a %s for
  // it. It returns void, which lets the guards below log and leave in one statement.
  const auto fail = [function](const char* format, auto... values) {
    QX_LOG_FROM(function, kUIManagerModuleTag, CQXLogSeverity::Error, format, kUIManagerAssertionFailed, values...);
  };
  IBridge* bridge = GetBridge();
  ShadowTree* tree = bridge != nullptr ? bridge->GetShadowTree() : nullptr;
  ReactComponent* node = tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr;
  if (node == nullptr) return fail("%s: Tag %llu does not correspond to a shadow view", tag);
  const std::string& managerName = node->GetManagerName();
  if (managerName.empty()) return fail("%s: Shadow view with tag %llu doesn't have a manager module", tag);
  facebook::react::ModuleRegistry* modules = bridge->GetModuleRegistry();
  if (modules == nullptr) return fail("%s: The bridge did not return a module registry");
  const std::optional<facebook::react::ModuleConfigEntry> entry = modules->moduleConfigFor(managerName);
  if (!entry) return fail("%s: Module %s does not have a configuration in the module registry", managerName.c_str());
  // The method names are read from element 2, so the array needs at least three elements.
  if (!entry->config.isArray() || entry->config.size() < 3) {
    return fail("%s: Configuration for module %s does is missing method names", managerName.c_str());
  }
  // Refers into entry, which must therefore stay alive until the method name has been read for the
  // call at the end.
  const qx::dyn::Value& methodNames = entry->config[2];
  // commandId is unsigned, so an upper bound is enough: with three names, 0 to 2 pass and 3 is
  // refused.
  if (!methodNames.isArray() || commandId >= methodNames.size()) {
    return fail("%s: commandId %llu does not correspond to a module method.", commandId);
  }
  const std::vector<NativeModuleBase*>* created = bridge->GetNativeModules();
  // The index found in the module registry is used as a position in the bridge's list, so the two
  // must keep the same order. A missing list, an index past its end and an empty slot all give
  // null.
  NativeModuleBase* module = created != nullptr && entry->index < created->size() ? (*created)[entry->index] : nullptr;
  if (module == nullptr) return fail("%s: The bridge does not have a module called %s", managerName.c_str());
  // The tag leads the command's own arguments; anything but an array cannot be spread after it.
  if (!args.isArray()) return fail("%s: Arguments of command %llu for tag %llu are not an array", commandId, tag);
  // Tag 7 with args ["a", 2] becomes [7, "a", 2], so the manager's method receives the tag as its
  // first parameter.
  qx::dyn::Value callArgs = qx::dyn::Value::makeArray(static_cast<int64_t>(tag));
  for (const qx::dyn::Value& arg : args) callArgs.append(arg);
  module->CallMethod(methodNames[commandId].asString(), std::move(callArgs));
}

void UIManagerModule::showPopupMenu() { UIManagerLog("showPopupMenu"); }

void UIManagerModule::setLayoutAnimationEnabledExperimental() { UIManagerLog("setLayoutAnimationEnabledExperimental"); }

// Receives the argument array whole instead of one parameter per argument. The group is built here
// and handed to the tree as a temporary, so the module keeps nothing of it.
void UIManagerModule::configureNextLayoutAnimation(const qx::dyn::Value& arguments) {
  UIManagerLog("configureNextLayoutAnimation");
  m_tree->SetLayoutAnimation(LayoutAnimationGroup(arguments));
}

void UIManagerModule::sendAccessibilityEvent() { UIManagerLog("sendAccessibilityEvent"); }

void UIManagerModule::takeSnapshot() { UIManagerLog("takeSnapshot"); }

void UIManagerModule::removeRootView() { UIManagerLog("removeRootView"); }

void UIManagerModule::setChildren(unsigned long long tag, std::vector<unsigned long long> childTags) {
  QX_PROFILER_BLOCK_COLOURED("Setting Children", kUIManagerBlockColour);
  m_tree->SetChildren(tag, UIManagerTags(childTags));
}

void UIManagerModule::focus(unsigned long long tag) { m_tree->Focus(tag); }

void UIManagerModule::blur(unsigned long long tag) { m_tree->Blur(tag); }

void UIManagerModule::updateView(unsigned long long tag, CQXString reactClassName, qx::dyn::Value props) {
  QX_PROFILER_BLOCK_COLOURED("Updating Component", kUIManagerBlockColour);
  // A null becomes an empty object, so the tree sees an update without entries rather than a null
  // value.
  if (props.isNull()) props = qx::dyn::Value::makeObject();
  m_tree->UpdateView(tag, reactClassName, std::move(props));
}

// Calls the node's UpdateProps directly, without a class name and without going through the tree's
// UpdateView; anything added to that path does not apply to animated props.
void UIManagerModule::UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) {
  if (m_tree == nullptr) return;
  ReactComponent* view = m_tree->GetShadowRegistry().Get(viewTag);
  if (view != nullptr) view->UpdateProps(props);
}

qx::dyn::Value UIManagerModule::GetAndroidLazyViewManagersEnabled() const { return false; }

qx::dyn::Value UIManagerModule::GetDimensions() const {
  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  // Window and screen report the same size, both taken from the one reading above. lround rounds
  // halves away from zero: 1279.5 becomes 1280 and 719.4 becomes 719.
  const auto pixels = [&dimensions]() {
    return qx::dyn::Value::makeObject({{"width", static_cast<int64_t>(std::lround(dimensions.sizeX))},
                                       {"height", static_cast<int64_t>(std::lround(dimensions.sizeY))}});
  };
  return qx::dyn::Value::makeObject({{"windowPhysicalPixels", pixels()}, {"screenPhysicalPixels", pixels()}});
}

qx::dyn::Value UIManagerModule::GetViewConfig() const { return qx::dyn::Value::makeObject({{"Manager", true}}); }

qx::dyn::Value UIManagerModule::GetCustomBubblingEventTypes() const {
  return qx::dyn::Value::makeObject(
      {{"topChange",
        qx::dyn::Value::makeObject(
            {{"phasedRegistrationNames", qx::dyn::Value::makeArray("bubbled", "captured", "onChangeCapture")}})}});
}

// The order decides which entry wins, because emplace does not replace one that exists: the base
// class's constants, then "directEventTypes", then the view configurations. A view class
// registered as "Dimensions" would not displace the constant of that name.
std::map<std::string, qx::dyn::Value> UIManagerModule::BuildConstants() {
  std::map<std::string, qx::dyn::Value> constants = NativeModule<UIManagerModule>::BuildConstants();
  qx::dyn::Value directEvents = qx::dyn::Value::makeObject();
  for (const auto& [name, value] : UIManagerDirectEventTypes()) directEvents.insert(name, value);
  constants.emplace("directEventTypes", std::move(directEvents));
  for (const auto& [name, configuration] : m_registry->GetViewConfigurations()) constants.emplace(name, configuration);
  return constants;
}

// JavaScript's methods, in the order of their ids.
QX_REACT_SYNC_METHOD(UIManagerModule, getConstantsForViewManager);
// Position matters in this list: inserting or removing an entry in the middle shifts the ids of
// those after it. The methods from here on return void; getConstantsForViewManager returns a value
// to its caller and so uses the synchronous form.
QX_REACT_METHOD(UIManagerModule, createView);
QX_REACT_METHOD(UIManagerModule, removeSubviewsFromContainerWithID);
QX_REACT_METHOD(UIManagerModule, replaceExistingNonRootView);
QX_REACT_METHOD(UIManagerModule, measure);
QX_REACT_METHOD(UIManagerModule, measureInWindow);
QX_REACT_METHOD(UIManagerModule, measureLayout);
QX_REACT_METHOD(UIManagerModule, measureLayoutRelativeToParent);
QX_REACT_METHOD(UIManagerModule, findSubviewIn);
QX_REACT_METHOD(UIManagerModule, setJSResponder);
QX_REACT_METHOD(UIManagerModule, clearJSResponder);
QX_REACT_METHOD(UIManagerModule, dispatchViewManagerCommand);
QX_REACT_METHOD(UIManagerModule, showPopupMenu);
QX_REACT_METHOD(UIManagerModule, setLayoutAnimationEnabledExperimental);
QX_REACT_METHOD(UIManagerModule, configureNextLayoutAnimation);
QX_REACT_METHOD(UIManagerModule, sendAccessibilityEvent);
QX_REACT_METHOD(UIManagerModule, takeSnapshot);
QX_REACT_METHOD(UIManagerModule, removeRootView);
QX_REACT_METHOD(UIManagerModule, updateView);
QX_REACT_METHOD(UIManagerModule, focus);
QX_REACT_METHOD(UIManagerModule, blur);
QX_REACT_METHOD(UIManagerModule, manageChildren);
QX_REACT_METHOD(UIManagerModule, setChildren);

}  // namespace qx::react
