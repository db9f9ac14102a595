// The event queue on its way to JavaScript: delivery order and call shape, superseded touch moves,
// events without target or refused by it, listeners (and the events they queue), and when queued
// events are destroyed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../modules/core/EmitterTestSupport.h"
#include "../../shadow/ShadowViewTestSupport.h"
#include "EventTestSupport.h"
#include "QxLogCapture.h"
#include "component/events/EventDispatcherModule.h"
#include "component/events/FocusEvent.h"
#include "component/events/TouchEvent.h"
#include "shadow/ShadowRootView.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::Event;
using qx::react::EventDispatcherModule;
using qx::react::FocusEvent;
using qx::react::InputEvent;
using qx::react::TouchEvent;

// An event that writes "~<label>" into the journal when it is destroyed.
class DispatcherJournalEvent : public InputEvent {
 public:
  // The base is built before the members, so it gets its own copy of the label; moving the label
  // there would leave m_label empty. The label also serves as the event's name, and the empty
  // Value reaches JavaScript as null.
  DispatcherJournalEvent(qx::react::ReactComponent* target, std::string label, std::vector<std::string>* journal)
      : InputEvent(target, std::string(label), Value()), m_label(std::move(label)), m_journal(journal) {}
  // Writes through a plain pointer, so the journal must outlive every event, including those still
  // queued when the dispatcher is destroyed.
  ~DispatcherJournalEvent() override { m_journal->push_back("~" + m_label); }

 private:
  std::string m_label;
  std::vector<std::string>* m_journal;
};

// Writes "<name> saw <event name>" into the journal; may run an action for each event it sees.
class DispatcherJournalListener : public EventDispatcherModule::Listener {
 public:
  DispatcherJournalListener(std::string name, std::vector<std::string>* journal)
      : m_name(std::move(name)), m_journal(journal) {}
  // The line is written before the action runs, so anything the action adds to the journal comes
  // after it.
  void OnEventDispatched(const Event& event) override {
    m_journal->push_back(m_name + " saw " + event.GetEventName());
    if (onEvent) onEvent(event);
  }

  // Left empty unless a test sets it; the listener then only records.
  std::function<void(const Event&)> onEvent;

 private:
  std::string m_name;
  std::vector<std::string>* m_journal;
};

class EventDispatcherTest : public ::testing::Test {
 protected:
  // The members below are already built when this body runs, so the dispatcher can be given the
  // bridge here.
  EventDispatcherTest() { dispatcher->Initialize(&jsBridge); }

  // The vector holds unique_ptrs, so the returned pointer stays valid when later calls make the
  // vector grow. The nodes live until the fixture goes.
  qx::react::ReactComponent* Node(uint64_t tag) { return m_nodes.emplace_back(MakeEventTarget(nodeBridge, tag)).get(); }
  void Queue(std::unique_ptr<Event> event) { dispatcher->DispatchEvent(std::move(event)); }
  void QueueJournalEvent(qx::react::ReactComponent* target, const std::string& label) {
    Queue(std::make_unique<DispatcherJournalEvent>(target, label, &journal));
  }
  // Only x and the timestamp vary: x comes back as pageX and tells the moves apart, and the
  // timestamp decides which of them are superseded.
  static std::unique_ptr<Event> Move(qx::react::ReactComponent* target, int32_t x, uint64_t timestamp) {
    return std::make_unique<TouchEvent>(TouchEvent::kTouchMove, target, x, 0, timestamp);
  }
  // The pageX of every touch JavaScript received, with the touch's event name.
  std::vector<std::string> TouchesSent() const {
    std::vector<std::string> touches;
    for (const std::string& call : journal) {
      // The skips of 5 and 8 are the lengths of the two search texts. A call with ["topTouchStart"
      // and "pageX":10, in it becomes "TouchStart@10". Listener lines and focus events have no
      // pageX and are passed over.
      const size_t name = call.find("[\"top");
      const size_t pageX = call.find("\"pageX\":");
      if (name == std::string::npos || pageX == std::string::npos) continue;
      touches.push_back(call.substr(name + 5, call.find('"', name + 5) - name - 5) + "@" +
                        call.substr(pageX + 8, call.find(',', pageX) - pageX - 8));
    }
    return touches;
  }

  // Declared first and so destroyed last, since the bridge, the listeners and the journal events
  // all write to it.
  std::vector<std::string> journal;
  // Shares the journal with the listeners, so the order of a listener's line and the JavaScript
  // call can be compared directly.
  JsCallRecordingBridge jsBridge{&journal};
  RecordingBridge nodeBridge;
  std::unique_ptr<EventDispatcherModule> dispatcher = std::make_unique<EventDispatcherModule>();

 private:
  // Declared last, so the targets go before the dispatcher; events still queued at that point
  // outlive their targets.
  std::vector<std::unique_ptr<qx::react::ReactComponent>> m_nodes;
};

TEST_F(EventDispatcherTest, IsAModuleWithoutMethodsOrConstants) {
  EXPECT_EQ(dispatcher->moduleName(), "EventDispatcher");
  EXPECT_TRUE(dispatcher->exportedMethods().empty());
  EXPECT_TRUE(dispatcher->exportedConstants().empty());
}

TEST_F(EventDispatcherTest, AnEmptyQueueSendsAndLogsNothing) {
  LogCapture capture;
  dispatcher->DispatchQueuedEvents();
  EXPECT_TRUE(journal.empty());
  EXPECT_TRUE(capture.Lines().empty());
}

// Four events of three kinds show who decides the call. A focus event sends the tag and name only,
// an input event adds its payload, and a touch event uses receiveTouches with a list of touches
// and a list of indices.
TEST_F(EventDispatcherTest, DeliversInQueueOrderThroughEachEventsModuleAndMethodWithThePrefix) {
  qx::react::ReactComponent* five = Node(5);
  qx::react::ReactComponent* six = Node(6);
  Queue(std::make_unique<FocusEvent>(FocusEvent::kBlur, six));
  // This name is sent just as given, prefix included, while a focus or touch event has a short
  // name and gains "top" on the way out. The log lines below show the names without that addition.
  Queue(std::make_unique<InputEvent>(five, "topLayout", Value::makeObject({{"x", 1}})));
  Queue(std::make_unique<TouchEvent>(TouchEvent::kTouchStart, five, 10, 20, 77));
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, five));
  EXPECT_TRUE(journal.empty());  // queuing sends nothing
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 4u);

  // Started after the events were queued, so the lines expected below are shown to be logged on
  // delivery and not on queuing.
  LogCapture capture;
  dispatcher->DispatchQueuedEvents();
  EXPECT_EQ(
      journal,
      (std::vector<std::string>{
          R"(RCTEventEmitter.receiveEvent([6,"topBlur"]))",
          R"(RCTEventEmitter.receiveEvent([5,"topLayout",{"x":1}]))",
          R"(RCTEventEmitter.receiveTouches(["topTouchStart",[{"identifier":0,"locationX":1,)" R"("locationY":1,"pageX":10,"pageY":20,"timestamp":77,"target":5}],[0]]))",
          R"(RCTEventEmitter.receiveEvent([5,"topFocus"]))",
      }));
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 0u);
  std::vector<std::string> debugLines;
  for (const CapturedLine& line : capture.Lines()) {
    // Keeps only the dispatcher's own debug lines, so that lines logged elsewhere during the walk
    // do not matter.
    if (line.tag == "EventDispatcherModule" && line.severity == CQXLogSeverity::Debug) {
      debugLines.push_back(line.message);
    }
  }
  EXPECT_EQ(debugLines,
            (std::vector<std::string>{
                "JS Event 'Blur' Registered For Target 6", "JS Event 'topLayout' Registered For Target 5",
                "JS Event 'TouchStart' Registered For Target 5", "JS Event 'Focus' Registered For Target 5"}));

  // The first walk emptied the queue, so a second one must add nothing to the four calls.
  dispatcher->DispatchQueuedEvents();
  EXPECT_EQ(journal.size(), 4u);
}

// A move is dropped when any later move in the queue has the same timestamp, even with other touch
// events between them. The one that stays keeps its own place: 3 disappears, and 5 is sent after
// the start at 4. Move 2 stays because the next move has timestamp 11, not 10.
TEST_F(EventDispatcherTest, ATouchMoveGivesWayOnlyToALaterMoveWithTheSameTimestamp) {
  qx::react::ReactComponent* node = Node(1);
  Queue(Move(node, 1, 10));  // superseded by 2
  Queue(Move(node, 2, 10));
  Queue(Move(node, 3, 11));  // superseded by 5, past the start between them
  Queue(std::make_unique<TouchEvent>(TouchEvent::kTouchStart, node, 4, 0, 11));
  Queue(Move(node, 5, 11));
  Queue(std::make_unique<TouchEvent>(TouchEvent::kTouchEnd, node, 6, 0, 11));
  Queue(Move(node, 7, 12));  // the last move stays
  dispatcher->DispatchQueuedEvents();
  EXPECT_EQ(TouchesSent(),
            (std::vector<std::string>{"TouchMove@2", "TouchStart@4", "TouchMove@5", "TouchEnd@6", "TouchMove@7"}));
}

TEST_F(EventDispatcherTest, AnEventWhoseTargetIsGoneIsDroppedSilently) {
  // Kept outside the fixture's list so that the test can destroy it while its event is still
  // queued.
  auto doomed = MakeEventTarget(nodeBridge, 8);
  qx::react::ReactComponent* kept = Node(9);
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, doomed.get()));
  // An event may be queued with no target at all; it is skipped in the same way as one whose
  // target has died.
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, nullptr));
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, kept));
  // The queued event now refers to a node that no longer exists, and the walk must notice this
  // without using the old pointer.
  doomed.reset();
  LogCapture capture;
  dispatcher->DispatchQueuedEvents();
  EXPECT_EQ(journal, std::vector<std::string>{R"(RCTEventEmitter.receiveEvent([9,"topFocus"]))"});
  size_t dispatcherLines = 0;
  for (const CapturedLine& line : capture.Lines()) dispatcherLines += line.tag == "EventDispatcherModule" ? 1 : 0;
  EXPECT_EQ(dispatcherLines, 1u);  // the delivered event's debug line only
}

// Five listener calls in mixed order check the list's rules: first and second remain, in the order
// they were first added. Superseded events and events without a target must reach neither of them.
TEST_F(EventDispatcherTest, ListenersSeeExactlyTheDeliveredEventsEachBeforeItsJavaScriptCall) {
  DispatcherJournalListener first("first", &journal);
  DispatcherJournalListener second("second", &journal);
  DispatcherJournalListener removed("removed", &journal);
  dispatcher->AddListener(&first);
  dispatcher->AddListener(&removed);
  dispatcher->AddListener(&second);
  dispatcher->AddListener(&first);  // already listed: keeps its place
  dispatcher->RemoveListener(&removed);
  dispatcher->RemoveListener(&removed);  // not listed: nothing changes

  qx::react::ReactComponent* node = Node(3);
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, node));
  Queue(Move(node, 1, 5));  // superseded
  Queue(std::make_unique<FocusEvent>(FocusEvent::kBlur, nullptr));
  Queue(Move(node, 2, 5));
  dispatcher->DispatchQueuedEvents();
  // Two of the four events are delivered, and each writes three lines: one per listener and then
  // the JavaScript call.
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 2),
            (std::vector<std::string>{"first saw Focus", "second saw Focus"}));
  EXPECT_EQ(journal[2], R"(RCTEventEmitter.receiveEvent([3,"topFocus"]))");
  EXPECT_EQ(std::vector<std::string>(journal.begin() + 3, journal.begin() + 5),
            (std::vector<std::string>{"first saw TouchMove", "second saw TouchMove"}));
  // The move at 1 is superseded by the one at 2, so the listeners' two lines above belong to the
  // move that was sent.
  EXPECT_EQ(TouchesSent(), std::vector<std::string>{"TouchMove@2"});

  journal.clear();
  // With first taken off the list, second must still be called, and still before the JavaScript
  // call.
  dispatcher->RemoveListener(&first);
  Queue(std::make_unique<FocusEvent>(FocusEvent::kBlur, node));
  dispatcher->DispatchQueuedEvents();
  EXPECT_EQ(journal, (std::vector<std::string>{"second saw Blur", R"(RCTEventEmitter.receiveEvent([3,"topBlur"]))"}));
}

TEST_F(EventDispatcherTest, AnEventQueuedDuringTheWalkIsDeliveredInTheSameWalkAfterTheOthers) {
  qx::react::ReactComponent* node = Node(4);
  DispatcherJournalListener listener("listener", &journal);
  // Reacts to the Focus event alone. Were it to react to the events it queues as well, each would
  // add 64 more and the walk would never end.
  listener.onEvent = [&](const Event& event) {
    // Enough events to move the queue's storage while the walk holds the current one.
    if (event.GetEventName() != "Focus") return;
    // The number is used as the payload, so the order of delivery can be read from the calls.
    for (int i = 0; i < 64; ++i) Queue(std::make_unique<InputEvent>(node, "topQueued", Value(i)));
  };
  dispatcher->AddListener(&listener);
  Queue(std::make_unique<FocusEvent>(FocusEvent::kFocus, node));
  Queue(std::make_unique<FocusEvent>(FocusEvent::kBlur, node));
  dispatcher->DispatchQueuedEvents();
  std::vector<std::string> calls;
  for (const std::string& line : journal) {
    // Drops the listener's own lines, leaving one entry for each event sent.
    if (line.starts_with("RCTEventEmitter")) calls.push_back(line);
  }
  // Focus, Blur and the 64 queued events. Blur was already waiting, so it comes before them, and
  // the last payload, 63, stands at index 65.
  ASSERT_EQ(calls.size(), 66u);
  EXPECT_EQ(calls[0], R"(RCTEventEmitter.receiveEvent([4,"topFocus"]))");
  EXPECT_EQ(calls[1], R"(RCTEventEmitter.receiveEvent([4,"topBlur"]))");
  EXPECT_EQ(calls[2], R"(RCTEventEmitter.receiveEvent([4,"topQueued",0]))");
  EXPECT_EQ(calls[65], R"(RCTEventEmitter.receiveEvent([4,"topQueued",63]))");
  EXPECT_EQ(dispatcher->GetQueuedEventCount(), 0u);
}

TEST_F(EventDispatcherTest, QueuedEventsLiveUntilTheWalkEndsOrTheModuleGoes) {
  qx::react::ReactComponent* node = Node(2);
  DispatcherJournalListener listener("listener", &journal);
  dispatcher->AddListener(&listener);
  // Has no target, so it is skipped; its destructor line shows how long a skipped event is kept.
  QueueJournalEvent(nullptr, "dropped");
  QueueJournalEvent(node, "delivered");
  dispatcher->DispatchQueuedEvents();
  // The skipped event too is destroyed only when the walk is over.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0], "listener saw delivered");
  EXPECT_EQ(journal[1], R"(RCTEventEmitter.receiveEvent([2,"delivered",null]))");
  // Compared as a set because the order in which the events are destroyed is not part of the rule,
  // only that it happens after the last delivery.
  EXPECT_EQ(std::set<std::string>(journal.begin() + 2, journal.end()),
            (std::set<std::string>{"~dropped", "~delivered"}));

  journal.clear();
  QueueJournalEvent(node, "never sent");
  // Destroying the module frees what is still queued without sending it: the journal gets the
  // destructor's line and no call.
  dispatcher.reset();
  EXPECT_EQ(journal, std::vector<std::string>{"~never sent"});
}

// Targets that refuse events: the React root view refuses all, a view whose pointerEvents
// setting refuses touches still takes focus.
class EventDispatcherTargetTest : public ShadowViewFixture {
 protected:
  void SetUp() override {
    ShadowViewFixture::SetUp();
    dispatcher.Initialize(&jsBridge);
  }

  // Made without a journal, since no order against listeners is checked here; the calls are read
  // from jsCalls. It is declared before the dispatcher that is given its address, so it outlives
  // it.
  JsCallRecordingBridge jsBridge;
  EventDispatcherModule dispatcher;
};

// Four events go in and one comes out. The root refuses both the focus and the touch, while the
// second view refuses only the touch, so a refusal depends on the target and on the kind of event.
TEST_F(EventDispatcherTargetTest, EventsTheTargetRefusesAreDroppedSilently) {
  auto root = std::make_unique<MadeShadowViewOf<qx::react::ShadowRootView>>(Maker());
  ASSERT_TRUE(root->Init(&bridge, 1, CQXString("Root")));
  MadeShadowView* view = Keep(2);
  Value props = Value::makeObject();
  // Set before anything is queued and aimed at touches only; the focus event for the same view
  // must still get through.
  props.insert("pointerEvents", "none");
  view->UpdateProps(props);

  dispatcher.DispatchEvent(std::make_unique<FocusEvent>(FocusEvent::kFocus, root.get()));
  dispatcher.DispatchEvent(std::make_unique<TouchEvent>(TouchEvent::kTouchStart, root.get(), 1, 1, 1));
  dispatcher.DispatchEvent(std::make_unique<TouchEvent>(TouchEvent::kTouchStart, view, 1, 1, 1));
  dispatcher.DispatchEvent(std::make_unique<FocusEvent>(FocusEvent::kFocus, view));
  LogCapture capture;
  dispatcher.DispatchQueuedEvents();
  EXPECT_EQ(jsBridge.jsCalls, std::vector<std::string>{R"(RCTEventEmitter.receiveEvent([2,"topFocus"]))"});
  // Counts the delivery line among everything captured: one for the focus event that was sent,
  // none for the three refused.
  EXPECT_EQ(capture.Count("Registered For Target"), 1u);
}

}  // namespace
}  // namespace qxtest
