/*
 * Ties a bridge to the two outside sources that drive it, the application's update signal and the
 * default event dispatcher. Init builds the bridge and fills its module and view-class registries;
 * Start brings it up and connects its per-frame update. From then on the view's red-screen signal
 * takes that update away and gives it back. The key handler calls no bridge method itself: it
 * emits a signal or asks the view to hide its panel, and the hiding leads back to the update
 * connection. Init has to come before Start and SetAppKey, which have no bridge to act on
 * otherwise.
 */
#include "bridge/ReactNativeViewController.h"

#include <utility>

#include "animated/NativeAnimatedModule.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "bridge/JsBundleDefaults.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "component/ReactComponent.h"
#include "modules/input/BackHandlerModule.h"
#include "modules/input/CustomKeyboardHandlerModule.h"
#include "modules/input/KeyboardObserver.h"
#include "modules/media/FontRegistryModule.h"
#include "modules/media/ImageViewManagerModule.h"
#include "modules/network/NetInfoModule.h"
#include "modules/network/NetworkingModule.h"
#include "modules/network/WebSocketModule.h"
#include "modules/storage/AsyncStorageModule.h"
#include "modules/storage/SecureAsyncStorageModule.h"
#include "modules/system/AppStateModule.h"
#include "modules/system/DeviceInfoModule.h"
#include "modules/system/ExceptionsManagerModule.h"
#include "modules/system/LinkingManagerModule.h"
#include "modules/system/SmallModules.h"
#include "modules/system/SpeechSynthesizerModule.h"
#include "modules/system/TimingModule.h"
#include "shadow/ShadowButtonRef.h"
#include "shadow/ShadowComposition.h"
#include "shadow/ShadowImage.h"
#include "shadow/ShadowInputAccessoryView.h"
#include "shadow/ShadowListRef.h"
#include "shadow/ShadowSafeAreaView.h"
#include "shadow/ShadowScrollView.h"
#include "shadow/ShadowSlider.h"
#include "shadow/ShadowText.h"
#include "shadow/ShadowTextInput.h"
#include "shadow/ShadowTimelineRef.h"
#include "shadow/ShadowVideo.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"
#include "shadow/ShadowWebView.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "uimanager/UIManagerModule.h"
#include "viewmodules/FocusManagerModule.h"
#include "viewmodules/InputModule.h"
#include "viewmodules/ScrollViewManagerModule.h"
#include "viewmodules/TextInputModule.h"
#include "viewmodules/TimelineManagerModule.h"
#include "viewmodules/TvNavigationEventEmitterModule.h"
#include "viewmodules/VideoModule.h"

namespace {

// Compared with the event's character as it stands, so only the upper-case code matches: 82
// reloads, while a lower-case 'r' (114) is left unhandled.
constexpr uint32_t kReloadCharacter = 82;   // 'R'
constexpr uint32_t kDismissCharacter = 68;  // 'D'

// May give null, which ConnectUpdate and DisconnectUpdate test before they touch the update
// signal.
CQXApp* ReactControllerApp() { return CQXAppContext::GetInstance()->GetApp(); }

}  // namespace

// Defined here rather than in the header, which only forward-declares ReactBridge: the unique_ptr
// member needs the complete type wherever it may have to destroy the bridge.
CQXReactNativeViewController::CQXReactNativeViewController() = default;

// The order matters. Events go first, so no key reaches a half-destroyed controller;
// DisconnectUpdate names the bridge as receiver and would do nothing once the pointer is null; the
// bridge is destroyed last, after the controller's own connections are dropped.
CQXReactNativeViewController::~CQXReactNativeViewController() {
  if (std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher()) {
    dispatcher->RemoveEventsFor(this);
  }
  DisconnectUpdate();
  DisconnectAll();
  m_bridge.reset();
}

// Takes over the loader but keeps the view as a plain pointer, which the key handler uses later,
// so the view must stay alive as long as key events can arrive. A null view is accepted: the
// red-screen signal is then not connected.
void CQXReactNativeViewController::Init(CQXReactNativeView* view, std::unique_ptr<qx::react::JsBundleLoader> loader) {
  m_view = view;
  if (m_view != nullptr) {
    m_view->RedScreenVisibilityChanged.Connect(*this, &CQXReactNativeViewController::OnRedScreenVisibilityChanged);
  }
  m_startPending = true;
  // Acts on the bridge of an earlier Init, if there was one, and so has to run before the
  // assignment below destroys that bridge.
  DisconnectUpdate();
  m_bridge = std::make_unique<qx::react::ReactBridge>(m_view, std::move(loader));
  ReloadRequested.Connect(*m_bridge, &qx::react::ReactBridge::Reload, CQXSignalBase::Queued);

  // The native modules of the default set that exist so far, in the set's order (module ids follow
  // it); the others join in their places as they are built.
  m_bridge->AddModule<qx::react::AppStateModule>();
  m_bridge->AddModule<qx::react::AsyncStorageModule>();
  m_bridge->AddModule<qx::react::BackHandlerModule>();
  m_bridge->AddModule<qx::react::BlobModule>();
  m_bridge->AddModule<qx::react::DeviceEventManagerModule>();
  m_bridge->AddModule<qx::react::DeviceInfoModule>();
  m_bridge->AddModule<qx::react::EmptyManagerModule>();
  m_bridge->AddModule<qx::react::ExceptionsManagerModule>();
  m_bridge->AddModule<qx::react::FocusManagerModule>();
  m_bridge->AddModule<qx::react::FontRegistryModule>();
  m_bridge->AddModule<qx::react::FormFactorModule>();
  m_bridge->AddModule<qx::react::HeadlessJSTaskSupportModule>();
  m_bridge->AddModule<qx::react::ImageViewManagerModule>();
  m_bridge->AddModule<qx::react::InputModule>();
  m_bridge->AddModule<qx::react::CustomKeyboardHandlerModule>();
  m_bridge->AddModule<qx::react::KeyboardObserver>();
  m_bridge->AddModule<qx::react::LinkingManagerModule>();
  m_bridge->AddModule<qx::react::NativeAnimatedModule>();
  m_bridge->AddModule<qx::react::NativeEmitterModule>();
  m_bridge->AddModule<qx::react::NetInfoModule>();
  m_bridge->AddModule<qx::react::NetworkingModule>();
  m_bridge->AddModule<qx::react::PlatformConstants>();
  m_bridge->AddModule<qx::react::ScrollContentViewManagerModule>();
  m_bridge->AddModule<qx::react::ScrollViewManagerModule>();
  m_bridge->AddModule<qx::react::SecureAsyncStorageModule>();
  m_bridge->AddModule<qx::react::SpeechSynthesizerModule>();
  m_bridge->AddModule<qx::react::TextInputModule>();
  m_bridge->AddModule<qx::react::TimelineManagerModule>();
  m_bridge->AddModule<qx::react::TimingModule>();
  m_bridge->AddModule<qx::react::TvNavigationEventEmitterModule>();
  m_bridge->AddModule<qx::react::VideoModule>();
  // The only registration in this list that passes an argument, the default development server
  // address.
  m_bridge->AddModule<qx::react::WebSocketModule>(qx::react::GetDefaultDevServerAddress());

  // The React view classes that exist so far, in the order of the full table.
  qx::react::UIManagerModule::ViewModuleRegistry& registry = m_bridge->GetViewModuleRegistry();
  // The string is the name the class is registered under. Here it comes from the class itself; the
  // other entries spell it out.
  registry.AddViewModule<qx::react::ShadowButtonRef>(qx::react::ShadowButtonRef::GetStaticName());
  registry.AddViewModule<qx::react::ShadowComposition>("Composition");
  registry.AddViewModule<qx::react::ShadowImage>("RCTImageView");
  registry.AddViewModule<qx::react::ShadowImageRef>("QxImageView");
  registry.AddViewModule<qx::react::ShadowInputAccessoryView>("RCTInputAccessoryView");
  registry.AddViewModule<qx::react::ShadowListRef>("ListRef");
  registry.AddViewModule<qx::react::ShadowSafeAreaView>("RCTSafeAreaView");
  registry.AddViewModule<qx::react::ShadowScrollContentData>("RCTScrollContentView");
  registry.AddViewModule<qx::react::ShadowScrollView>("RCTScrollView");
  registry.AddViewModule<qx::react::ShadowSlider>("RCTSlider");
  registry.AddViewModule<qx::react::ShadowSliderRef>("QxScrollBarView");
  registry.AddViewModule<qx::react::ShadowText>("RCTText");
  registry.AddViewModule<qx::react::ShadowTextInput>("RCTSinglelineTextInputView");
  registry.AddViewModule<qx::react::ShadowTextInputRef>("TextInputRef");
  registry.AddViewModule<qx::react::ShadowTextRef>("QxTextSceneNode");
  registry.AddViewModule<qx::react::ShadowTimelineRef>("TimelineRef");
  registry.AddViewModule<qx::react::ShadowView>("RCTView");
  registry.AddViewModule<qx::react::ShadowViewRef>("ViewRef");
  registry.AddViewModule<qx::react::ShadowVideo>("Video");
  registry.AddViewModule<qx::react::ShadowVideoRef>("VideoRef");
  registry.AddViewModule<qx::react::ShadowWebView>("RCTWebView");
  registry.AddViewModule<qx::react::ShadowWebViewRef>("WebViewRef");
  // Raw text gets the plain ReactComponent, not a shadow class of its own.
  registry.AddViewModule<qx::react::ReactComponent>("RCTRawText");
  // The same class as under "RCTScrollContentView" above; both names have to stay registered for
  // both to resolve to it.
  registry.AddViewModule<qx::react::ShadowScrollContentData>("ScrollContentData");

  // Undone by RemoveEventsFor in the destructor. Without a default dispatcher the controller still
  // works, but the developer keys are not heard.
  if (std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher()) {
    dispatcher->AddEventHandler(this);
  }
}

// The pending flag is cleared even when there is no bridge, so IsStartPending is true only between
// Init and the first Start after it. The bridge is started before its update is connected, so that
// this connection cannot drive a bridge that has not been started.
void CQXReactNativeViewController::Start() {
  m_startPending = false;
  if (m_bridge == nullptr) return;
  m_bridge->InitAndStart();
  ConnectUpdate();
}

// The key goes straight to the bridge and is not kept here: one given before Init is lost, and
// after another Init it has to be given again to the new bridge.
void CQXReactNativeViewController::SetAppKey(CQXString appKey) {
  if (m_bridge != nullptr) m_bridge->SetAppKey(std::move(appKey));
}

// The tests narrow step by step, so the character is read only from a key-down with Control held.
// Ctrl with 68 hides the red screen and returns true; 68 without Control returns false at the
// second test.
bool CQXReactNativeViewController::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                               CQXEvent* event) {
  if (event == nullptr || event->GetType() != CQXEvent::KeyDown) return false;
  const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
  if (key == nullptr || !key->control) return false;
  if (key->character == kReloadCharacter) {
    ReloadRequested.Emit();
    return true;
  }
  if (key->character == kDismissCharacter) {
    // Hiding makes the view emit RedScreenVisibilityChanged(false), which leads to
    // OnRedScreenVisibilityChanged and can bring the bridge's update back.
    if (m_view != nullptr) m_view->ShowErrors(false, {});
    return true;
  }
  return false;
}

// Hiding the red screen is not enough to resume: the bridge is asked first, and unless it agrees
// its update stays disconnected.
void CQXReactNativeViewController::OnRedScreenVisibilityChanged(bool shown) {
  if (shown) {
    DisconnectUpdate();
  } else if (m_bridge != nullptr && m_bridge->ShouldResumeUpdates()) {
    ConnectUpdate();
  }
}

// The receiver is the bridge, not this controller, so the connection is ended through
// DisconnectUpdate and not through the controller's own DisconnectAll.
void CQXReactNativeViewController::ConnectUpdate() {
  CQXApp* app = ReactControllerApp();
  if (app != nullptr && m_bridge != nullptr) app->GetUpdateSignal().Connect(*m_bridge, &qx::react::ReactBridge::Update);
}

// Does nothing without an application or a bridge, which lets Init and the destructor call it
// unconditionally.
void CQXReactNativeViewController::DisconnectUpdate() {
  CQXApp* app = ReactControllerApp();
  if (app != nullptr && m_bridge != nullptr)
    app->GetUpdateSignal().Disconnect(*m_bridge, &qx::react::ReactBridge::Update);
}
