// The keyboard input bridge with its receivers, and the locator that registers one bridge at a
// time, with the application's teardown or for an owner that keeps it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../support/QxLogCapture.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"

namespace {

using BridgeTrace = std::vector<std::string>;

class TestKeyboard : public CQXKeyboardInputBridge {
 public:
  explicit TestKeyboard(BridgeTrace& trace, bool* destroyed = nullptr) : m_trace(trace), m_destroyed(destroyed) {}
  ~TestKeyboard() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }

  bool acceptsRecords = false;
  bool acceptsImages = false;

  bool AcceptAccessoryRecord(const AccessoryRecord& record) override {
    m_trace.push_back("offer " + record[0].GetStdString());
    return acceptsRecords;
  }
  void OnAccessoryRecordSet(const AccessoryRecord& record) override {
    m_trace.push_back("set " + record[0].GetStdString());
  }
  void OnAccessoryRecordRemoved(const AccessoryRecord& record) override {
    m_trace.push_back("removed " + record[0].GetStdString());
  }
  bool AcceptAccessoryImage(const CQXUrl& url) override {
    m_trace.push_back("offer image " + url.ToString().GetStdString());
    return acceptsImages;
  }
  void OnAccessoryImageSet(const CQXUrl& url) override { m_trace.push_back("image " + url.ToString().GetStdString()); }

 protected:
  void OnReceiverChanged(Receiver*) override { m_trace.push_back("receiver"); }
  bool OnShowKeyboard(Receiver*) override {
    m_trace.push_back("show");
    return true;
  }
  bool OnHideKeyboard() override {
    m_trace.push_back("hide");
    return true;
  }
  bool OnIsKeyboardShown() override { return true; }
  void OnReceiverUpdated(Receiver*) override { m_trace.push_back("updated"); }
  void OnSelectionChanged(int32_t start, int32_t end) override {
    m_trace.push_back("selection " + std::to_string(start) + " " + std::to_string(end));
  }
  void OnTextChanged(const CQXString& text, Receiver*) override { m_trace.push_back("text " + text.GetStdString()); }
  void OnReceiverGeometryChanged(int32_t kind, float x1, float, float, float y2) override {
    m_trace.push_back("geometry " + std::to_string(kind) + " " + std::to_string(static_cast<int>(x1)) + " " +
                      std::to_string(static_cast<int>(y2)));
  }
  void OnEditing() override { m_trace.push_back("editing"); }

 private:
  BridgeTrace& m_trace;
  bool* m_destroyed;
};

// A text field stand-in: when the keyboard hides it asks for it again, once.
class TestReceiver : public CQXKeyboardInputBridge::Receiver {
 public:
  explicit TestReceiver(BridgeTrace& trace) : m_trace(trace) {}

  bool showAgain = false;

  bool InsertText(const CQXString&) override { return true; }
  bool DeleteText(int32_t, int32_t) override { return true; }
  void UpdateText(const CQXString&, int32_t) override {}
  void SetCaretPosition(int32_t) override {}
  bool FinishEditing() override {
    CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
    m_trace.push_back(std::string("finish, current ") + (bridge->GetCurrentReceiver() == this ? "me" : "none"));
    if (showAgain) {
      showAgain = false;
      bridge->ShowKeyboard(this);
    }
    return true;
  }
  bool SetComposingText(const CQXString&) override { return true; }
  bool ClearSelection() override { return true; }
  bool SetSelection(int32_t, int32_t) override { return true; }
  bool CommitText(const CQXString&) override { return true; }

 private:
  BridgeTrace& m_trace;
};

class KeyboardInputBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
    CQXAppLifecycleDeleteQueue::Destroy();
  }
  BridgeTrace Take() {
    BridgeTrace taken;
    taken.swap(m_trace);
    return taken;
  }
  BridgeTrace m_trace;
};

class InputBridgeLocator : public KeyboardInputBridge {};

TEST_F(KeyboardInputBridge, TheBridgeRecordsItsReceiverAndForwardsToThePlatform) {
  TestKeyboard keyboard(m_trace);
  TestReceiver a(m_trace);
  TestReceiver b(m_trace);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  int hidden = 0;
  keyboard.KeyboardHidden.Connect([&] { ++hidden; });

  keyboard.ShowKeyboard(&a);
  EXPECT_EQ(keyboard.GetCurrentReceiver(), &a);
  keyboard.NotifyCursorPositionChanged(5, &b);
  EXPECT_EQ(keyboard.GetCurrentReceiver(), &b);
  keyboard.NotifyTextChanged("abc", &a);
  keyboard.NotifyReceiverGeometry(0, 10.0f, 20.0f, 30.0f, 40.0f);
  keyboard.NotifyEditing();
  keyboard.SetCurrentReceiver(&a);
  EXPECT_EQ(Take(), (BridgeTrace{"show", "selection 5 5", "text abc", "geometry 0 10 40", "editing", "receiver"}));

  // Hiding ends the editing; the receiver is no longer current when told, and may come back.
  a.showAgain = true;
  keyboard.OnKeyboardHidden();
  EXPECT_EQ(Take(), (BridgeTrace{"finish, current none", "show"}));
  EXPECT_EQ(keyboard.GetCurrentReceiver(), &a);
  keyboard.SetCurrentReceiver(nullptr);
  Take();
  keyboard.OnKeyboardHidden();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(hidden, 2);
}

TEST_F(KeyboardInputBridge, AReceiverOffersItsRecordToTheRegisteredBridgeAndLeavesItWhenDestroyed) {
  TestKeyboard keyboard(m_trace);
  CQXKeyboardInputBridge::AccessoryRecord record;
  record[0] = "Done";
  {
    TestReceiver receiver(m_trace);
    EXPECT_FALSE(receiver.SetAccessoryRecord(record));
    CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
    EXPECT_FALSE(receiver.SetAccessoryRecord(record));
    EXPECT_EQ(receiver.GetAccessoryRecord()[0], "");
    keyboard.acceptsRecords = true;
    EXPECT_TRUE(receiver.SetAccessoryRecord(record));
    EXPECT_EQ(receiver.GetAccessoryRecord()[0], "Done");
    keyboard.ShowKeyboard(&receiver);
  }
  EXPECT_EQ(Take(), (BridgeTrace{"offer Done", "offer Done", "set Done", "show", "removed Done"}));
  // A receiver destroyed while current is not left behind in the bridge.
  EXPECT_EQ(keyboard.GetCurrentReceiver(), nullptr);
}

// A bridge that leaves the operations at their defaults.
class PlainKeyboard : public CQXKeyboardInputBridge {
 protected:
  void OnReceiverChanged(Receiver*) override {}
  bool OnShowKeyboard(Receiver*) override { return true; }
  bool OnHideKeyboard() override { return true; }
  bool OnIsKeyboardShown() override { return false; }
  void OnReceiverUpdated(Receiver*) override {}
  void OnSelectionChanged(int32_t, int32_t) override {}
  void OnTextChanged(const CQXString&, Receiver*) override {}
  void OnReceiverGeometryChanged(int32_t, float, float, float, float) override {}
  void OnEditing() override {}
};

TEST_F(KeyboardInputBridge, AReceiverKeepsAnAccessoryPictureOnlyWhenTheBridgeTakesIt) {
  TestReceiver receiver(m_trace);
  const CQXUrl first(CQXString("file:///pictures/done.png"));
  const CQXUrl second(CQXString("http://127.0.0.1/next.png"));

  // No bridge, then a bridge that refuses as bridges do by default.
  EXPECT_FALSE(receiver.SetAccessoryImage(first));
  PlainKeyboard plain;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&plain);
  EXPECT_FALSE(receiver.SetAccessoryImage(first));
  EXPECT_TRUE(receiver.GetAccessoryImage().IsEmpty());

  // A bridge that takes pictures gets the kept copy; a later refusal keeps the old picture.
  TestKeyboard keyboard(m_trace);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  EXPECT_FALSE(receiver.SetAccessoryImage(first));
  keyboard.acceptsImages = true;
  EXPECT_TRUE(receiver.SetAccessoryImage(first));
  EXPECT_EQ(receiver.GetAccessoryImage(), first);
  keyboard.acceptsImages = false;
  EXPECT_FALSE(receiver.SetAccessoryImage(second));
  EXPECT_EQ(receiver.GetAccessoryImage(), first);
  EXPECT_EQ(Take(), (BridgeTrace{"offer image file:///pictures/done.png", "offer image file:///pictures/done.png",
                                 "image file:///pictures/done.png", "offer image http://127.0.0.1/next.png"}));
  // Offering the kept picture again is safe.
  keyboard.acceptsImages = true;
  EXPECT_TRUE(receiver.SetAccessoryImage(receiver.GetAccessoryImage()));
  EXPECT_EQ(receiver.GetAccessoryImage(), first);
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(InputBridgeLocator, OneRegisteredBridgeAtATimeIsDeletedByTheTeardown) {
  qxtest::LogCapture log;
  bool firstGone = false;
  bool secondGone = false;
  auto* first = new TestKeyboard(m_trace, &firstGone);
  auto second = std::make_unique<TestKeyboard>(m_trace, &secondGone);
  int changes = 0;
  const CQXSignalConnectionId connection =
      CQXInputBridgeLocator::KeyboardInputBridgeChanged.Connect([&] { ++changes; });

  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(second.get());
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(second.get());
  EXPECT_EQ(changes, 1);
  // Replaced, the second is its owner's again; the first is deleted once by the teardown.
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(first);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), first);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);

  // Unregistering leaves no bridge and deletes nothing, also at teardown; with none current it
  // does nothing.
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(second.get());
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(log.Contains("Lifecycle Id not valid?"));
  CQXInputBridgeLocator::KeyboardInputBridgeChanged.DisconnectConnection(connection);
}

TEST_F(InputBridgeLocator, ABridgeItsOwnerKeepsNeverEntersTheTeardown) {
  qxtest::LogCapture log;
  bool platformGone = false;
  bool keptGone = false;
  // Deleted by the teardown at the end.
  auto* platform = new TestKeyboard(m_trace, &platformGone);
  TestKeyboard kept(m_trace, &keptGone);
  int changes = 0;
  const CQXSignalConnectionId connection =
      CQXInputBridgeLocator::KeyboardInputBridgeChanged.Connect([&] { ++changes; });

  // The kept bridge replaces a platform one, which goes back to its owner; the teardown then
  // deletes neither and leaves the kept one registered.
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(platform);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&kept, CQXInputBridgeLocator::Ownership::KeptByOwner);
  EXPECT_EQ(changes, 2);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_FALSE(keptGone);
  EXPECT_FALSE(platformGone);
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), &kept);

  // Replacing or unregistering the kept bridge takes nothing out of the queue: the platform
  // bridge registered after it is still the teardown's, and the kept one never is.
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(platform);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&kept, CQXInputBridgeLocator::Ownership::KeptByOwner);
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&kept, CQXInputBridgeLocator::Ownership::KeptByOwner);
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(platform);
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_TRUE(platformGone);
  EXPECT_FALSE(keptGone);
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
  EXPECT_FALSE(log.Contains("Lifecycle Id not valid?"));
  CQXInputBridgeLocator::KeyboardInputBridgeChanged.DisconnectConnection(connection);
}

TEST_F(InputBridgeLocator, AMissingQueueItemIsReportedAndTheBridgeStillLeaves) {
  qxtest::LogCapture log;
  TestKeyboard keyboard(m_trace);
  // Items take increasing ids: the bridge's item comes right after this one.
  const uint64_t before = CQXAppLifecycleDeleteQueueItem<CQXKeyboardInputBridge>(nullptr).GetId();
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard);
  // The item leaves the queue by other means, without deleting the bridge.
  std::unique_ptr<CQXAppLifecycleDeleteQueueItemBase> item =
      CQXAppLifecycleDeleteQueue::GetInstance()->Take(before + 1);
  ASSERT_NE(item, nullptr);
  static_cast<CQXAppLifecycleDeleteQueueItem<CQXKeyboardInputBridge>&>(*item).Release();
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
  EXPECT_TRUE(
      log.Contains("Removing current CQXKeyboardInputBridge from lifecycle queue failed. Lifecycle Id not valid?"));
  EXPECT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), nullptr);
}

}  // namespace
