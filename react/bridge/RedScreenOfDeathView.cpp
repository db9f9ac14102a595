/*
 * Builds the error and loading panel from shadow components in a tree of its own, apart from the
 * application's tree. Init attaches the tree's root, whose engine node goes under the host; each
 * screen then starts with a Reset, creates its components by tag and links them to their parents
 * by hand. SetVisible keeps three things in step: the node's visibility, the back-key listener and
 * the layout run on every application update. Filling the panel and showing it are separate steps,
 * and neither screen method calls SetVisible.
 */
#include "bridge/RedScreenOfDeathView.h"

#include <map>
#include <utility>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "component/YogaNode.h"
#include "component/events/Event.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "props/FollyDynamicUtilities.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowScrollView.h"
#include "shadow/ShadowText.h"
#include "shadow/ShadowView.h"
#include "utility/ViewUtilities.h"
#include "view/QxSceneView.h"

namespace qx::react {

namespace {

constexpr const char* kRedScreenTag = "RedScreenOfDeathView";
// Set on the root's node when it is attached and used to find it again among the host's children,
// so both uses must share this one name.
constexpr const char* kRedScreenRootName = "RSODRoot";
constexpr const char* kRedScreenBackground = "#D8225E";
constexpr const char* kRedScreenReloadLine = "Reload JS with CTRL-R.";
constexpr const char* kRedScreenDismissLine = "Dismiss with CTRL-D or <Back>.";
constexpr const char* kRedScreenLoadingText = "Loading...";
constexpr int64_t kRedScreenMessageFontSize = 12;
constexpr int64_t kRedScreenLoadingFontSize = 24;
constexpr float kRedScreenDepth = 0.1f;

CQXApp* RedScreenApp() { return CQXAppContext::GetInstance()->GetApp(); }

// The five classes the panel is built of, and nothing else.
std::map<CQXString, CQXString> RedScreenComponentMap() {
  // The keys are the React names that CreateComponent passes in, the values the names of the
  // classes to build. A component of a further kind needs an entry here first.
  return {
      {CQXString("RCTRawText"), CQXString("ReactComponent")},
      {CQXString("RCTScrollContentView"), CQXString(ShadowScrollContentData::GetClassTypeInfo().GetName())},
      {CQXString("RCTScrollView"), CQXString(ShadowScrollView::GetClassTypeInfo().GetName())},
      {CQXString("RCTText"), CQXString(ShadowText::GetClassTypeInfo().GetName())},
      {CQXString("RCTView"), CQXString(ShadowView::GetClassTypeInfo().GetName())},
  };
}

// Shared by the message lines and the loading text, which differ only in size: 12 for the former,
// 24 for the latter.
qx::dyn::Value RedScreenTextProps(int64_t fontSize) {
  return qx::dyn::Value::makeObject(
      {{"fontSize", qx::dyn::Value(fontSize)}, {"color", ColorToDynamic(CQXColor::Named()[CQXColor::White])}});
}

}  // namespace

// The class names must be in place before the first CreateComponent, which asks the tree for
// components by React name.
RedScreenOfDeathView::RedScreenOfDeathView() : m_fontRegistry(std::make_unique<FontRegistry>()), m_tree(this, nullptr) {
  m_tree.SetShadowClassNames(RedScreenComponentMap());
}

RedScreenOfDeathView::~RedScreenOfDeathView() {
  if (IsVisible()) SetVisible(false);
  // While this class's detach hook still runs: the node leaves the host.
  m_tree.DetachRootView();
  // IsVisible looks at the node and not at the connection, so this ends an update connection still
  // held when the hide above was skipped. After a hide it does nothing.
  StopUpdating();
}

// The host is stored first because the attach hook adds the root's node to m_host and leaves early
// when that is null. The host is not owned.
bool RedScreenOfDeathView::Init(CQXSceneNode* host) {
  m_host = host;
  m_tree.AttachRootView(this);
  return true;
}

// The counter returns to the root's tag, so the next component gets kRootTag + 1. The two pointers
// refer to components of the tree being cleared and must not outlive it.
void RedScreenOfDeathView::Reset() {
  m_tree.Reset(this);
  m_tagCounter = ShadowTree::kRootTag;
  m_content = nullptr;
  m_scrollView = nullptr;
}

// Null while there is no root view. The cast lets const methods such as IsVisible call
// GetRootView.
CQXSceneNode* RedScreenOfDeathView::GetRootNode() const {
  ShadowRootView* root = const_cast<ShadowTree&>(m_tree).GetRootView();
  return root != nullptr ? root->GetCounterpart() : nullptr;
}

bool RedScreenOfDeathView::IsVisible() const {
  const CQXSceneNode* node = GetRootNode();
  return node != nullptr && node->IsVisible();
}

// The listener and the update follow the request even when there is no node to show or hide.
void RedScreenOfDeathView::SetVisible(bool visible) {
  CQXSceneNode* node = GetRootNode();
  if (visible) {
    // Shown again while shown (the loading screen, then the errors, then a restart's loading
    // screen): it keeps one place in the list, the newest, since it covers whatever registered
    // meanwhile.
    CQXBackButtonHandler::RemoveListener(this);
    CQXBackButtonHandler::AddListener(this);
    if (node != nullptr) node->Show();
    StartUpdating();
    // A clean flexbox tree keeps its earlier result, so the root is marked to make the next pass
    // compute afresh.
    if (ShadowRootView* root = m_tree.GetRootView()) root->GetYogaNode()->MarkDirty();
  } else {
    CQXBackButtonHandler::RemoveListener(this);
    if (node != nullptr) node->Hide();
    StopUpdating();
  }
}

void RedScreenOfDeathView::StartUpdating() {
  CQXApp* app = RedScreenApp();
  if (app == nullptr) return;
  // Shown twice in a row (loading, then errors) keeps one connection: a second one would outlive
  // StopUpdating and go on laying out the hidden panel.
  StopUpdating();
  // Remembered so that StopUpdating can ask about this very signal without going through the
  // application, which may be gone by then.
  m_updateSignal = &app->GetUpdateSignal();
  // Marks the root before every pass, so a changed size or new content is picked up on the next
  // update without anyone reporting it. The price is a full layout of the panel on each update
  // while it is shown.
  m_updateConnection = m_updateSignal->Connect(*this, [this] {
    ShadowRootView* root = m_tree.GetRootView();
    if (root == nullptr) return;
    root->GetYogaNode()->MarkDirty();
    m_tree.CalculateLayout();
  });
}

// A connection of 0 means none. It is tested first, so the null signal is never asked about and a
// repeated call does nothing.
void RedScreenOfDeathView::StopUpdating() {
  // The application's signal may be gone already when the panel goes at the application's end;
  // its connection then went with it.
  if (m_updateConnection != 0 && IsConnected(m_updateSignal)) m_updateSignal->DisconnectConnection(m_updateConnection);
  m_updateConnection = 0;
  m_updateSignal = nullptr;
}

// Resizes the panel only while it hangs under the host: a surface of 1920 by 1080 gives the node
// the size (1920, 1080, 0.1).
void RedScreenOfDeathView::OnSurfaceSizeChanged(int width, int height) {
  if (m_host == nullptr) return;
  CQXSceneNode* node = m_host->FindChildByName(CQXString(kRedScreenRootName));
  if (node == nullptr) return;
  node->SetSize(glm::vec3(static_cast<float>(width), static_cast<float>(height), kRedScreenDepth), true);
}

// Takes the event over and drops it; events from the panel's components go nowhere.
void RedScreenOfDeathView::DispatchEvent(std::unique_ptr<Event> /*event*/) {}

// Creates a component under the next free tag but gives it no parent: callers link it with
// AddChild, and test the result for null before they do.
template <class T>
T* RedScreenOfDeathView::CreateComponent(const char* reactClassName, qx::dyn::Value props) {
  const uint64_t tag = ++m_tagCounter;
  m_tree.CreateView(tag, CQXString(reactClassName), ShadowTree::kRootTag, std::move(props));
  return ComponentCast<T>(m_tree.GetShadowRegistry().Get(tag));
}

// Text holding a, b, NUL, c therefore shows as "ab".
ReactComponent* RedScreenOfDeathView::CreateRawText(const std::string& text) {
  // Up to the first NUL, as JavaScript would have been handed it.
  return CreateComponent<ReactComponent>("RCTRawText",
                                         qx::dyn::Value::makeObject({{"text", qx::dyn::Value(text.c_str())}}));
}

// Each line is a view holding a label holding the raw text. If a piece or m_content is missing,
// nothing is linked and the line does not appear, so m_content must be created before the first
// call.
void RedScreenOfDeathView::AddMessageLine(const std::string& text) {
  ShadowView* view = CreateComponent<ShadowView>("RCTView", nullptr);
  ShadowText* label = CreateComponent<ShadowText>("RCTText", RedScreenTextProps(kRedScreenMessageFontSize));
  ReactComponent* raw = CreateRawText(text);
  if (view == nullptr || label == nullptr || raw == nullptr || m_content == nullptr) return;
  label->AddChild(raw);
  view->AddChild(label);
  m_content->AddChild(view);
}

void RedScreenOfDeathView::ShowErrorScreen(const std::vector<std::string>& lines) {
  Reset();
  m_scrollView = CreateComponent<ShadowScrollView>("RCTScrollView",
                                                   qx::dyn::Value::makeObject({{"flex", qx::dyn::Value(int64_t{1})}}));
  if (m_scrollView == nullptr) {
    QX_LOG(kRedScreenTag, CQXLogSeverity::Error, "%s: Failed to create scroll view!", "Assertion failed");
    return;
  }
  m_content = CreateComponent<ShadowScrollContentData>("RCTScrollContentView", nullptr);
  if (m_content == nullptr) {
    QX_LOG(kRedScreenTag, CQXLogSeverity::Error, "%s: Failed to create scroll content data!", "Assertion failed");
    return;
  }
  AddMessageLine(kRedScreenReloadLine);
  AddMessageLine(kRedScreenDismissLine);
  // The reported lines follow the two hints in the order given: with two of them the content gets
  // four children.
  for (const std::string& line : lines) AddMessageLine(line);
  m_scrollView->AddChild(m_content);
  if (ShadowRootView* root = m_tree.GetRootView()) root->AddChild(m_scrollView);
  BringToFront();
}

// The components can be created in any order, since only the AddChild calls decide the nesting.
// All are checked before the first link, so a failure leaves the panel empty rather than half
// built. The outer view fills the root and centres the label in both directions.
void RedScreenOfDeathView::ShowLoadingScreen() {
  Reset();
  ReactComponent* raw = CreateRawText(kRedScreenLoadingText);
  ShadowText* label = CreateComponent<ShadowText>("RCTText", RedScreenTextProps(kRedScreenLoadingFontSize));
  ShadowView* view = CreateComponent<ShadowView>(
      "RCTView", qx::dyn::Value::makeObject({{"flex", qx::dyn::Value(int64_t{1})},
                                             {"alignItems", qx::dyn::Value("center")},
                                             {"justifyContent", qx::dyn::Value("center")}}));
  ShadowRootView* root = m_tree.GetRootView();
  if (raw == nullptr || label == nullptr || view == nullptr || root == nullptr) return;
  label->AddChild(raw);
  view->AddChild(label);
  root->AddChild(view);
}

// Moves the panel behind each sibling scene view in turn in the draw order, so that it is drawn
// over them. With children panel, A, B, where A and B are scene views, it goes after A and then
// after B. Children that are not scene views are passed over.
void RedScreenOfDeathView::BringToFront() {
  if (m_host == nullptr) return;
  CQXSceneNode* panel = m_host->FindChildByName(CQXString(kRedScreenRootName));
  if (panel == nullptr) return;
  // A snapshot: moving the panel in the draw order must not disturb the walk.
  std::vector<CQXSceneNode*> views;
  for (size_t i = 0; i < m_host->GetChildCount(); ++i) {
    CQXSceneNode* child = m_host->GetChild(static_cast<int32_t>(i));
    if (dynamic_cast<CQXSceneView*>(child) != nullptr) views.push_back(child);
  }
  for (CQXSceneNode* view : views) {
    if (view != panel) CQXSceneNode::DrawAfter(panel, view);
  }
}

// Returns false while hidden, leaving the key to others. The panel is hidden before the signal
// goes out, so whoever hears it already finds the panel hidden.
bool RedScreenOfDeathView::OnBackButtonPressed() {
  if (!IsVisible()) return false;
  SetVisible(false);
  DismissedByBackKey.Emit();
  return true;
}

void RedScreenOfDeathView::OnRootViewAttached(ShadowRootView* /*root*/, CQXSceneNode* counterpart) {
  if (counterpart == nullptr) return;
  ViewUtilities::SetBackgroundColor(*counterpart, CQXColor::FromString(CQXString(kRedScreenBackground)));
  counterpart->SetName(CQXString(kRedScreenRootName));
  // Tested before the unique_ptr below takes the node: returning after that without a release
  // would delete a node the root view still owns.
  if (m_host == nullptr) return;
  std::unique_ptr<CQXSceneNode> node(counterpart);
  // A node the host refuses stays with the root view that owns it.
  if (m_host->AddChild(std::move(node), 0) == nullptr) {
    (void)node.release();
    return;
  }
  // Reached only when the host has accepted the node; the detach hook ends the connection.
  if (CQXApp* app = RedScreenApp()) app->SurfaceSizeChanged.Connect(*this, &RedScreenOfDeathView::OnSurfaceSizeChanged);
}

void RedScreenOfDeathView::OnRootViewDetached(ShadowRootView* /*root*/, CQXSceneNode* counterpart) {
  // Handed back to the root view, which owns and destroys it.
  if (m_host != nullptr && counterpart != nullptr) (void)m_host->RemoveChild(counterpart).release();
  CQXApp* app = RedScreenApp();
  // There may be no connection to end, as when the host refused the node or there was no
  // application at attach time.
  if (app != nullptr && IsConnected(&app->SurfaceSizeChanged)) app->SurfaceSizeChanged.DisconnectReceiver(this);
}

}  // namespace qx::react
