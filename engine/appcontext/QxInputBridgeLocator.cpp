#include "appcontext/QxInputBridgeLocator.h"

#include <memory>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "foundation/diagnostics/QxLog.h"

CQXSignal<> CQXInputBridgeLocator::KeyboardInputBridgeChanged;

namespace {

constexpr const char* kInputBridgeLocatorTag = "CQXInputBridgeLocator";

using KeyboardItem = CQXAppLifecycleDeleteQueueItem<CQXKeyboardInputBridge>;

CQXKeyboardInputBridge* g_keyboardBridge = nullptr;
// Whether the current bridge has an item in the queue, and its id.
bool g_keyboardItemQueued = false;
uint64_t g_keyboardItemId = 0;

// Takes the current bridge's item, if it has one, out of the teardown without deleting the bridge.
void ForgetKeyboardItem() {
  if (!g_keyboardItemQueued) return;
  g_keyboardItemQueued = false;
  std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> item =
      CQXAppLifecycleDeleteQueue::GetInstance()->Take(g_keyboardItemId);
  if (item == nullptr) {
    QX_LOG(kInputBridgeLocatorTag, CQXLogSeverity::Error,
           "Removing current CQXKeyboardInputBridge from lifecycle queue failed. Lifecycle Id not valid?");
    return;
  }
  static_cast<KeyboardItem&>(*item).Release();
}

}  // namespace

CQXKeyboardInputBridge* CQXInputBridgeLocator::GetKeyboardInputBridge() { return g_keyboardBridge; }

void CQXInputBridgeLocator::RegisterKeyboardInputBridge(CQXKeyboardInputBridge* bridge, Ownership ownership) {
  if (bridge == g_keyboardBridge) return;
  if (g_keyboardBridge != nullptr) ForgetKeyboardItem();
  g_keyboardBridge = bridge;
  // (A bridge the teardown deleted left the flag set behind it.)
  g_keyboardItemQueued = false;
  if (ownership == Ownership::DeletedAtTeardown) {
    auto item = std::make_unique<KeyboardItem>(&g_keyboardBridge);
    g_keyboardItemId = item->GetId();
    g_keyboardItemQueued = true;
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::move(item));
  }
  KeyboardInputBridgeChanged.Emit();
}

void CQXInputBridgeLocator::UnregisterKeyboardInputBridge() {
  if (g_keyboardBridge == nullptr) return;
  ForgetKeyboardItem();
  g_keyboardBridge = nullptr;
}
