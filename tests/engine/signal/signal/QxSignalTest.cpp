/*
 * Checks signals against their receivers by making small connection graphs, emitting into them and
 * comparing what the slots recorded. Receivers keep the values they got, and optionally append to
 * a log shared between slots, so that both arguments and call order can be compared. Much of the
 * code changes the graph from inside a running slot: it disconnects, emits again, throws or
 * destroys the signal, and then checks where the outer emission resumes. The threaded cases do not
 * rely on luck for their overlap: a gate, a releasable thread and a listener hold one side at a
 * known point while the other acts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "signal/signal/QxSignal.h"

namespace {

// Records which slots ran, in order, into a shared log.
class Receiver : public CQXSignalHandler {
 public:
  // The log is borrowed and must outlive the receiver and its copies, since a copied Receiver
  // keeps the same pointer and name. With a null log only the value vectors are filled.
  explicit Receiver(std::vector<std::string>* log = nullptr, std::string name = "r")
      : m_log(log), m_name(std::move(name)) {}

  void OnValue(int value) {
    values.push_back(value);
    Record("value");
  }
  void OnNothing() { Record("nothing"); }
  void OnFirst(const std::string& first) {
    texts.push_back(first);
    Record("first");
  }
  // Leaves the log alone, unlike OnValue, so a test can tell from the log which of the two ran.
  bool OnValueReturning(int value) {
    values.push_back(value);
    return true;
  }
  virtual void OnVirtual(int value) { values.push_back(value); }

  std::vector<int> values;
  std::vector<std::string> texts;

 private:
  void Record(const char* what) {
    if (m_log != nullptr) {
      m_log->push_back(m_name + ":" + what);
    }
  }
  std::vector<std::string>* m_log;
  std::string m_name;
};

class DerivedReceiver : public Receiver {
 public:
  // The factor of ten shows which override ran: an emitted 4 is stored as 40 here and as 4 by the
  // base.
  void OnVirtual(int value) override { values.push_back(value * 10); }
};

// A receiver whose handler part is not its first base.
struct Payload {
  // The virtual destructor and the array give this base a size of its own, so in
  // SecondBaseReceiver the handler part does not share the object's address and a slot call has to
  // convert the pointer.
  virtual ~Payload() = default;
  int padding[4] = {1, 2, 3, 4};
};
class SecondBaseReceiver : public Payload, public CQXSignalHandler {
 public:
  // Storing this lets the test compare it with the real object; a wrongly converted pointer would
  // differ from it.
  void OnValue(int value) { seen.push_back({this, value}); }
  std::vector<std::pair<SecondBaseReceiver*, int>> seen;
};

// Counts copies of itself.
struct Counted {
  // The declared copy constructor suppresses the implicit move, so passing on a temporary by move
  // would count as a copy as well. Both counters are static and shared by all instances, so a test
  // resets copies just before the emission it measures.
  static inline int copies = 0;
  static inline int alive = 0;
  int value = 0;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) {
    ++copies;
    ++alive;
  }
  ~Counted() { --alive; }
};

class CountedReceiver : public CQXSignalHandler {
 public:
  // The count is read while the parameter still exists, so it includes that copy. Overwriting the
  // parameter afterwards would show in the caller's object if no copy had been made.
  void ByValue(Counted counted) {
    aliveDuringCall = Counted::alive;
    counted.value = -1;
  }
  void ByReference(const Counted& counted) { seen = counted.value; }
  int aliveDuringCall = 0;
  int seen = 0;
};

// A signal with its hooks overridden, as the future signals do.
template <typename... Args>
class HookedSignal : public CQXSignal<Args...> {
 public:
  int emitted = 0;
  std::vector<CQXSignalConnectionId> added;

 protected:
  // Neither hook calls the version it overrides; they only record that they were reached.
  void OnEmitted() override { ++emitted; }
  void OnConnectionAdded(CQXSignalAbstractConnection* connection) override { added.push_back(connection->GetId()); }
};

}  // namespace

TEST(SignalTest, MemberConnectionIsMadeOnceAndCallablesEveryTime) {
  CQXSignal<int> signal;
  Receiver receiver;
  const CQXSignalConnectionId first = signal.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Direct);
  EXPECT_NE(first, 0u);
  // Asking for the same member slot again returns the existing id and ignores the new connection
  // type. The emission below proves the type was kept, because a queued delivery would not have
  // filled values by the time it is checked.
  EXPECT_EQ(signal.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Queued), first);
  int calls = 0;
  auto callable = [&calls](int) { ++calls; };
  const CQXSignalConnectionId a = signal.Connect(callable);
  // A callable cannot be recognised as the same one, so the second Connect makes a second
  // connection and a single emission raises calls to 2.
  const CQXSignalConnectionId b = signal.Connect(callable);
  EXPECT_NE(a, b);
  signal.Emit(7);
  EXPECT_EQ(receiver.values, std::vector<int>{7});  // Direct kept: served at once
  EXPECT_EQ(calls, 2);
}

TEST(SignalTest, IdsCountUpAcrossSignals) {
  CQXSignal<> one;
  CQXSignal<int> two;
  Receiver receiver;
  const CQXSignalConnectionId a = one.Connect(receiver, &Receiver::OnNothing);
  const CQXSignalConnectionId b = two.Connect(receiver, &Receiver::OnValue);
  const CQXSignalConnectionId c = one.Connect([] {});
  // Ids come from one counter shared by all signals, so these exact steps hold only while nothing
  // else in the process connects between the three calls.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
}

TEST(SignalTest, SlotsTakeLeadingArgumentsAndIgnoreResults) {
  CQXSignal<std::string, int> pair;
  CQXSignal<int> single;
  std::vector<std::string> log;
  Receiver receiver(&log);
  pair.Connect(receiver, &Receiver::OnFirst);
  pair.Connect(receiver, &Receiver::OnNothing);
  single.Connect(receiver, &Receiver::OnValueReturning);
  single.Connect(receiver, &Receiver::OnValue);
  pair.Emit("first", 2);
  single.Emit(5);
  EXPECT_EQ(receiver.texts, std::vector<std::string>{"first"});
  EXPECT_EQ(receiver.values, (std::vector<int>{5, 5}));
  // Both int slots stored their 5, but OnValueReturning does not log, so "r:value" appears once.
  EXPECT_EQ(log, (std::vector<std::string>{"r:first", "r:nothing", "r:value"}));
}

TEST(SignalTest, ValueParametersGetACopyAndReferencesNone) {
  CQXSignal<const Counted&> signal;
  CountedReceiver receiver;
  signal.Connect(receiver, &CountedReceiver::ByReference);
  signal.Connect(receiver, &CountedReceiver::ByValue);
  const Counted original(3);
  // Reset after the original is built, so only copies made by the emission count. ByReference adds
  // none and ByValue adds one, which makes two objects alive during that call and one again
  // afterwards.
  Counted::copies = 0;
  signal.Emit(original);
  EXPECT_EQ(Counted::copies, 1);
  EXPECT_EQ(receiver.aliveDuringCall, 2);
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(original.value, 3);
  EXPECT_EQ(receiver.seen, 3);
}

TEST(SignalTest, SlotsReachTheRightObjectAndOverride) {
  CQXSignal<int> signal;
  SecondBaseReceiver second;
  DerivedReceiver derived;
  signal.Connect(second, &SecondBaseReceiver::OnValue);
  // The member pointer names the base class's function while the object is the derived one, so the
  // call must still go through virtual dispatch.
  signal.Connect(derived, &Receiver::OnVirtual);
  signal.Emit(4);
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_EQ(second.seen[0].first, &second);
  EXPECT_EQ(second.padding[3], 4);
  EXPECT_EQ(derived.values, std::vector<int>{40});
}

TEST(SignalTest, SignalsForwardToSignalsWithFewerArguments) {
  CQXSignal<std::shared_ptr<int>> source;
  CQXSignal<std::shared_ptr<int>> same;
  CQXSignal<> none;
  Receiver receiver;
  std::shared_ptr<int> seen;
  same.Connect([&seen](const std::shared_ptr<int>& value) { seen = value; });
  none.Connect(receiver, &Receiver::OnNothing);
  int noneCalls = 0;
  none.Connect([&noneCalls] { ++noneCalls; });
  source.Connect(same);
  source.Connect(none);
  // A signal is also a receiver, so the link is entered on both sides: source knows its target,
  // and same knows the signal that feeds it.
  EXPECT_TRUE(source.IsConnected(&same));
  EXPECT_TRUE(same.IsConnected(&source));
  auto value = std::make_shared<int>(9);
  source.Emit(value);
  EXPECT_EQ(seen, value);
  EXPECT_EQ(noneCalls, 1);
}

TEST(SignalTest, ConnectionsFollowTheLifetimeOfTheirReceiver) {
  CQXSignal<int> signal;
  int tied = 0;
  int free = 0;
  {
    Receiver receiver;
    signal.Connect(receiver, [&tied](int) { ++tied; }, CQXSignalBase::Direct);
    // This callable has no receiver to follow, so it outlives the block and counts both emissions,
    // while the tied one stops after the first.
    signal.Connect([&free](int) { ++free; });
    signal.Emit(1);
    EXPECT_TRUE(receiver.IsConnected(&signal));
  }
  signal.Emit(2);
  EXPECT_EQ(tied, 1);
  EXPECT_EQ(free, 2);
  EXPECT_TRUE(signal.IsConnected());
}

TEST(SignalTest, ConnectionsMadeAndRemovedDuringAnEmission) {
  struct Case {
    const char* name;
    // What slot "b" does to the signal with the connections a, b, c (ids given).
    std::function<void(CQXSignal<>&, std::vector<CQXSignalConnectionId>&, std::vector<std::string>&)> action;
    std::vector<std::string> expected;
  };
  // The expectations show that a running emission follows the list as it changes. A connection
  // removed before its turn is skipped, one added at the end is still served, and removing an
  // earlier or the current entry must not make the walk jump over "c".
  const std::vector<Case> cases = {
      {"removes itself", [](auto& s, auto& ids, auto&) { s.DisconnectConnection(ids[1]); }, {"a", "b", "c"}},
      {"removes the next", [](auto& s, auto& ids, auto&) { s.DisconnectConnection(ids[2]); }, {"a", "b"}},
      {"removes the one before", [](auto& s, auto& ids, auto&) { s.DisconnectConnection(ids[0]); }, {"a", "b", "c"}},
      {"removes all", [](auto& s, auto&, auto&) { s.DisconnectAll(); }, {"a", "b"}},
      {"adds one", [](auto& s, auto&, auto& log) { s.Connect([&log] { log.push_back("d"); }); }, {"a", "b", "c", "d"}},
  };
  for (const Case& test : cases) {
    CQXSignal<> signal;
    std::vector<std::string> log;
    std::vector<CQXSignalConnectionId> ids;
    bool acted = false;
    ids.push_back(signal.Connect([&log] { log.push_back("a"); }));
    // The callable captures ids by reference, because "c" gets its id only after "b" is connected.
    // The emission starts once all three ids are filled in, so ids[2] is valid when the action
    // reads it.
    ids.push_back(signal.Connect([&] {
      log.push_back("b");
      // Limits the action to one run per case, however often "b" is served.
      if (!acted) {
        acted = true;
        test.action(signal, ids, log);
      }
    }));
    ids.push_back(signal.Connect([&log] { log.push_back("c"); }));
    signal.Emit();
    EXPECT_EQ(log, test.expected) << test.name;
  }
}

TEST(SignalTest, ReentrantEmissionServesEachConnectionOncePerEmission) {
  CQXSignal<int> signal;
  std::vector<std::string> log;
  signal.Connect([&](int depth) {
    log.push_back("a" + std::to_string(depth));
    if (depth == 0) {
      signal.Emit(1);
    }
  });
  signal.Connect([&](int depth) { log.push_back("b" + std::to_string(depth)); });
  signal.Connect([&](int depth) { log.push_back("c" + std::to_string(depth)); });
  signal.Emit(0);
  // The nested emission runs through all three slots while the outer one is still inside "a"; the
  // outer walk then goes on with "b" and "c" and repeats nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "b1", "c1", "b0", "c0"}));
}

TEST(SignalTest, RemovalInANestedEmissionAdjustsTheOuterWalk) {
  CQXSignal<int> signal;
  std::vector<std::string> log;
  std::vector<CQXSignalConnectionId> ids;
  ids.push_back(signal.Connect([&](int depth) {
    log.push_back("a" + std::to_string(depth));
    if (depth == 0) {
      signal.Emit(1);
    }
  }));
  ids.push_back(signal.Connect([&](int depth) {
    log.push_back("b" + std::to_string(depth));
    // Runs first at depth 1, while the outer walk still stands on the connection being removed.
    // With a plain index the outer walk would step from 0 to 1, which is "c" once the list has
    // shrunk, and "b0" would be lost. The second run, at depth 0, asks for an id that is already
    // gone and changes nothing.
    signal.DisconnectConnection(ids[0]);
  }));
  ids.push_back(signal.Connect([&](int depth) { log.push_back("c" + std::to_string(depth)); }));
  signal.Emit(0);
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "b1", "c1", "b0", "c0"}));
}

TEST(SignalTest, SlotRemovingItsOwnConnectionKeepsRunningOnLiveState) {
  CQXSignal<> signal;
  auto shared = std::make_shared<std::string>("still here");
  std::string seen;
  // Declared before the callable and captured by reference, since Connect returns the id only
  // after it has taken the callable.
  CQXSignalConnectionId id = 0;
  id = signal.Connect([shared, &signal, &id, &seen] {
    signal.DisconnectConnection(id);
    seen = *shared;  // the connection owning this callable is gone from the signal by now
  });
  signal.Emit();
  EXPECT_EQ(seen, "still here");
  EXPECT_FALSE(signal.IsConnected(id));
  // The callable held the second reference, so a count of one shows that it was destroyed once the
  // emission was over, not leaked.
  EXPECT_EQ(shared.use_count(), 1);
}

// An object whose signal's slot deletes it, as a timeline deleted from its completion slot.
TEST(SignalTest, SlotMayDestroyTheSignalThatCalledIt) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "from a nested emission" : "from the outermost emission");
    auto owned = std::make_unique<CQXSignal<int>>();
    // Calls go through this plain pointer because owned becomes null inside the slot. It dangles
    // from then on and must not be used after the emission returns.
    CQXSignal<int>* signal = owned.get();
    auto shared = std::make_shared<std::string>("callable state");
    std::vector<std::string> log;
    signal->Connect([&, shared](int depth) {
      log.push_back("a" + std::to_string(depth));
      if (nested && depth == 0) signal->Emit(1);
    });
    signal->Connect([&, shared](int depth) {
      log.push_back("b" + std::to_string(depth));
      // In the nested case the signal dies at depth 1, with two emissions on the stack. Both have
      // to stop without touching it, so neither "c1" nor the outer "b0" and "c0" appear in the
      // log.
      if (depth == (nested ? 1 : 0)) owned.reset();
      log.push_back(*shared);  // the running callable is still whole
    });
    signal->Connect([&](int depth) { log.push_back("c" + std::to_string(depth)); });
    signal->Emit(0);
    EXPECT_EQ(owned, nullptr);
    const std::vector<std::string> expected = nested ? std::vector<std::string>{"a0", "a1", "b1", "callable state"}
                                                     : std::vector<std::string>{"a0", "b0", "callable state"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(shared.use_count(), 1) << "the connections went with the last emission";
  }
}

TEST(SignalTest, ThrowingSlotLeavesTheSignalUnlockedAndReady) {
  CQXSignal<int> signal;
  std::vector<int> seen;
  // Lets only the first call with 1 fail, so the same slot can serve later emissions.
  bool thrown = false;
  signal.Connect([&](int value) {
    if (value == 1 && !thrown) {
      thrown = true;
      throw std::runtime_error("slot failed");
    }
    seen.push_back(value);
  });
  signal.Connect([&](int value) { seen.push_back(value * 100); });
  EXPECT_THROW(signal.Emit(1), std::runtime_error);
  // The exception leaves Emit at the first slot, so the second one, which would have stored 100,
  // was not reached.
  EXPECT_TRUE(seen.empty());

  // Another thread can lock the signal: connect and emit there.
  std::future<void> other = std::async(std::launch::async, [&signal] {
    signal.Connect([](int) {}, CQXThread::ThreadId());
    signal.Emit(5);
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Rethrows here whatever the other thread's work threw, so an exception there fails the test as
  // well.
  other.get();
  // Drops whatever the other thread's emission recorded, leaving just the results of the emission
  // of 2 to compare.
  seen.clear();
  signal.Emit(2);
  EXPECT_EQ(seen, (std::vector<int>{2, 200}));
}

TEST(SignalTest, ThrowFromANestedEmissionRestoresTheOuterWalk) {
  CQXSignal<int> signal;
  std::vector<std::string> log;
  signal.Connect([&](int depth) {
    log.push_back("a" + std::to_string(depth));
    if (depth == 0) {
      try {
        signal.Emit(1);
      } catch (const std::runtime_error&) {
        log.push_back("caught");
      }
    }
  });
  signal.Connect([&](int depth) {
    log.push_back("b" + std::to_string(depth));
    if (depth == 1) {
      throw std::runtime_error("inner");
    }
  });
  signal.Connect([&](int depth) { log.push_back("c" + std::to_string(depth)); });
  signal.Emit(0);
  // The inner walk ends at "b1", so there is no "c1". The exception is caught inside "a0", and the
  // outer walk then continues with "b0" as if the nested emission had ended normally.
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "b1", "caught", "b0", "c0"}));
}

TEST(SignalTest, CopiedReceiverSharesConnectionIds) {
  CQXSignal<int> signal;
  Receiver source;
  const CQXSignalConnectionId id = signal.Connect(source, &Receiver::OnValue, CQXSignalBase::Direct);
  Receiver copy(source);
  copy.values.clear();
  signal.Emit(1);
  EXPECT_EQ(source.values, std::vector<int>{1});
  EXPECT_EQ(copy.values, std::vector<int>{1});
  EXPECT_TRUE(copy.IsConnected(&signal));

  // Source and copy now have one connection each under the same id, and a call removes one of
  // them. The source's goes first, so the emission of 2 reaches the copy alone; the second call
  // below removes the copy's.
  signal.DisconnectConnection(id);
  signal.Emit(2);
  EXPECT_EQ(source.values, std::vector<int>{1});
  EXPECT_EQ(copy.values, (std::vector<int>{1, 2}));
  EXPECT_FALSE(source.IsConnected(&signal));
  signal.DisconnectConnection(id);
  EXPECT_FALSE(signal.IsConnected());
  EXPECT_FALSE(copy.IsConnected());
}

TEST(SignalTest, AssignedReceiverTakesTheSourceConnections) {
  CQXSignal<int> a;
  CQXSignal<int> b;
  Receiver source;
  Receiver target;
  a.Connect(source, &Receiver::OnValue, CQXSignalBase::Direct);
  b.Connect(target, &Receiver::OnValue, CQXSignalBase::Direct);
  target = source;
  // Self-assignment must not drop the connections before copying them; the emission on a below
  // would then reach nobody.
  target = target;
  target.values.clear();
  a.Emit(1);
  b.Emit(2);
  EXPECT_EQ(target.values, std::vector<int>{1});
  EXPECT_TRUE(target.IsConnected(&a));
  EXPECT_FALSE(target.IsConnected(&b));
  EXPECT_FALSE(b.IsConnected());
}

TEST(SignalTest, CopiedSignalHasTheSameConnectionsAndInputs) {
  CQXSignal<int> upstream;
  CQXSignal<int> original;
  Receiver receiver;
  upstream.Connect(original);
  const CQXSignalConnectionId id = original.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Direct);
  // The copy takes over the outgoing connection and also the input from upstream, so one upstream
  // emission arrives twice, once through each signal.
  CQXSignal<int> copy(original);
  EXPECT_TRUE(copy.IsConnected(id));
  EXPECT_TRUE(receiver.IsConnected(&copy));
  upstream.Emit(3);  // reaches the receiver through both signals
  EXPECT_EQ(receiver.values, (std::vector<int>{3, 3}));

  CQXSignal<int> assigned;
  assigned.Connect([](int) {});
  assigned = original;
  EXPECT_TRUE(assigned.IsConnected(id));
  receiver.values.clear();
  // Starts at the assigned signal itself rather than upstream, so the receiver hears it once.
  assigned.Emit(4);
  EXPECT_EQ(receiver.values, std::vector<int>{4});
}

TEST(SignalTest, DestroyingEitherSideCleansTheOther) {
  Receiver receiver;
  CQXSignal<int> kept;
  kept.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Direct);
  {
    CQXSignal<int> gone;
    gone.Connect(receiver, &Receiver::OnValue);
    EXPECT_TRUE(receiver.IsConnected(&gone));
  }
  EXPECT_TRUE(receiver.IsConnected(&kept));
  kept.Emit(1);
  EXPECT_EQ(receiver.values, std::vector<int>{1});

  // A signal that is also a receiver, destroyed while connected both ways.
  CQXSignal<int> upstream;
  Receiver other;
  {
    // Connected as receiver of upstream and as sender to other, so its destruction at the end of
    // the block has to clean up in both directions.
    auto middle = std::make_unique<CQXSignal<int>>();
    upstream.Connect(*middle);
    middle->Connect(other, &Receiver::OnValue);
  }
  EXPECT_FALSE(upstream.IsConnected());
  EXPECT_FALSE(other.IsConnected());
  // Would call into the destroyed middle signal if upstream still listed it.
  upstream.Emit(2);
  {
    auto temporary = std::make_unique<Receiver>();
    kept.Connect(*temporary, &Receiver::OnNothing);
  }
  kept.Emit(3);
  EXPECT_EQ(receiver.values, (std::vector<int>{1, 3}));
}

TEST(SignalTest, DisconnectingBySlotReceiverOrSignal) {
  CQXSignal<int> signal;
  Receiver receiver;
  signal.Connect(receiver, &Receiver::OnValue);
  signal.Connect(receiver, &Receiver::OnNothing);
  signal.Disconnect(receiver, &Receiver::OnValue);
  // The receiver lists the signal as long as at least one connection between the two remains, so
  // removing one of two slots leaves it listed.
  EXPECT_TRUE(receiver.IsConnected(&signal));
  signal.Disconnect(receiver, &Receiver::OnNothing);
  EXPECT_FALSE(receiver.IsConnected(&signal));
  // Removing a slot that is no longer connected is allowed and changes nothing.
  signal.Disconnect(receiver, &Receiver::OnNothing);

  signal.Connect(receiver, &Receiver::OnValue);
  signal.DisconnectReceiver(&receiver);
  EXPECT_FALSE(signal.IsConnected(&receiver));
  signal.Connect(receiver, &Receiver::OnValue);
  receiver.DisconnectFromSignal(&signal);
  EXPECT_FALSE(signal.IsConnected());
  signal.Connect(receiver, &Receiver::OnValue);
  receiver.DisconnectAll();
  EXPECT_FALSE(signal.IsConnected());
  EXPECT_FALSE(receiver.IsConnected());
}

namespace {

// A signal whose connect hook waits at a gate: Connect holds the receiver's lock meanwhile.
class GatedSignal : public CQXSignal<int> {
 public:
  // The flag is tested under the lock, so a hook that was entered before this call is noticed too
  // and no wake-up is lost.
  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_condition.notify_all();
  }

 protected:
  // Waiting releases m_mutex, which is what lets Open take it. Until Open is called the
  // surrounding Connect does not return. Both directions share one condition variable, hence
  // notify_all and a separate flag for each.
  void OnConnectionAdded(CQXSignalAbstractConnection*) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    m_condition.notify_all();
    m_condition.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_entered = false;
  bool m_open = false;
};

}  // namespace

// Removing a connection changes its receiver's list too, so it must wait while another thread
// holds the receiver.
TEST(SignalTest, DisconnectByIdWaitsForABusyReceiver) {
  Receiver receiver;
  CQXSignal<int> signal;
  const CQXSignalConnectionId id = signal.Connect(receiver, &Receiver::OnValue);
  GatedSignal gated;
  std::thread connector([&] { gated.Connect(receiver, &Receiver::OnNothing); });
  // The disconnector may start only once the hook is entered; earlier, the receiver might not be
  // held yet and the disconnect could finish rightly.
  gated.WaitUntilEntered();
  std::atomic<bool> returned{false};
  std::thread disconnector([&] {
    signal.DisconnectConnection(id);
    returned = true;
  });
  // Time for a disconnect that ignores the busy receiver to get through.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  // Must come before the joins: the connector waits for the gate, and the disconnector for the
  // receiver that the connector holds.
  gated.Open();
  connector.join();
  disconnector.join();
  EXPECT_FALSE(signal.IsConnected(id));
  EXPECT_FALSE(receiver.IsConnected(&signal));
  EXPECT_TRUE(receiver.IsConnected(&gated));
}

TEST(SignalTest, NeverConnectedSignalDoesNothing) {
  HookedSignal<int> signal;
  Receiver receiver;
  signal.Emit(1);
  signal.DisconnectAll();
  signal.DisconnectConnection(1);
  signal.DisconnectReceiver(&receiver);
  signal.Disconnect(receiver, &Receiver::OnValue);
  EXPECT_FALSE(signal.IsConnected());
  EXPECT_FALSE(signal.IsConnected(&receiver));
  EXPECT_FALSE(signal.IsConnected(CQXSignalConnectionId{1}));
  // Emitting on a signal that was never connected does not reach the hook, unlike emitting on one
  // whose connections were removed again.
  EXPECT_EQ(signal.emitted, 0);
}

TEST(SignalTest, HooksHearEmissionsAndNewConnections) {
  HookedSignal<int> signal;
  Receiver receiver;
  const CQXSignalConnectionId id = signal.Connect(receiver, &Receiver::OnValue);
  // A repeated member slot makes no new connection, so the hook hears of one id only.
  signal.Connect(receiver, &Receiver::OnValue);
  EXPECT_EQ(signal.added, std::vector<CQXSignalConnectionId>{id});
  signal.DisconnectAll();
  signal.Emit(1);
  EXPECT_EQ(signal.emitted, 1);
}

TEST(SignalTest, QueuedDeliveriesWithoutAnEventLoopAreLoggedAndDropped) {
  CQXSignal<int> signal;
  Receiver here;
  Receiver elsewhere;
  // A null id differs from the running thread's, so for this receiver Auto means queued and a
  // blocking delivery cannot be made on the spot.
  elsewhere.SetThreadId(CQXThread::ThreadId::Null());
  std::vector<std::string> order;
  signal.Connect(here, &Receiver::OnValue, CQXSignalBase::Direct);
  signal.Connect(elsewhere, &Receiver::OnValue, CQXSignalBase::Auto);
  signal.Connect(here, &Receiver::OnNothing, CQXSignalBase::Queued);
  signal.Connect(elsewhere, [&](int) { order.push_back("blocking elsewhere"); }, CQXSignalBase::BlockingQueued);
  signal.Connect(here, [&](int) { order.push_back("blocking here"); }, CQXSignalBase::BlockingQueued);
  signal.Connect(here, [&](int) { order.push_back("auto here"); }, CQXSignalBase::Auto);
  // Installed after the connections are made, so the captured lines come from the emission alone.
  qxtest::LogCapture capture;
  signal.Emit(5);
  EXPECT_EQ(here.values, std::vector<int>{5});
  EXPECT_TRUE(elsewhere.values.empty());
  EXPECT_EQ(order, (std::vector<std::string>{"blocking here", "auto here"}));
  // The three are Auto and BlockingQueued to elsewhere, and Queued to here. The remaining
  // connections target the emitting thread directly, as BlockingQueued and Auto do when the
  // receiver lives there, and need no dispatcher. This requires that the process has no default
  // dispatcher and none for this thread.
  EXPECT_EQ(capture.Count("MISSING EVENT DISPATCHER"), 3u);
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    EXPECT_EQ(line.tag, "CQXSignal::EmitInternal");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
}

TEST(SignalTest, AddConnectionAppendsADirectCopyWithTheSameId) {
  CQXSignal<int> source;
  Receiver receiver;
  receiver.SetThreadId(CQXThread::ThreadId::Null());
  source.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Queued);

  // A signal that lends its first connection to another, as a queued delivery does.
  class Lender : public CQXSignal<int> {
   public:
    // The target travels as an untyped pointer because the callback captures nothing. It is passed
    // as a CQXSignalBase pointer and must be cast back to exactly that type, or the address could
    // be wrong.
    void LendTo(CQXSignalBase& carrier) {
      EmitConnections(
          [](CQXSignalAbstractConnection& connection, const CQXThread::ThreadId&, const void* target) {
            static_cast<CQXSignalBase*>(const_cast<void*>(target))->AddConnection(connection);
          },
          &carrier, false);
    }
  };
  Lender lender;
  const CQXSignalConnectionId id = lender.Connect(receiver, &Receiver::OnValue, CQXSignalBase::Queued);
  CQXSignal<int> carrier;
  lender.LendTo(carrier);
  EXPECT_TRUE(carrier.IsConnected(id));
  EXPECT_TRUE(receiver.IsConnected(&carrier));
  carrier.Emit(6);  // Direct although the original is queued to another thread
  EXPECT_EQ(receiver.values, std::vector<int>{6});
  carrier.DisconnectConnection(id);
  EXPECT_FALSE(receiver.IsConnected(&carrier));
  // Both signals hold a connection with this id, and removing the carrier's must leave the
  // lender's in place.
  EXPECT_TRUE(lender.IsConnected(id));
}

namespace {

class IdleThread : public CQXThread {
 public:
  IdleThread() : CQXThread("Idle") {}
  // Release has to precede Join, or Join would wait for a Run that never returns. Both belong in
  // this destructor because Run uses the mutex and condition declared in this class, which are
  // gone once it ends.
  ~IdleThread() override {
    Release();
    Join();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Never reset, so a thread started again after a release finishes its Run at once.
    m_released = true;
    m_condition.notify_all();
  }

 protected:
  void Run() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_released; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_released = false;
};

}  // namespace

TEST(SignalTest, BoundHandlerBelongsToItsThreadWhileItRuns) {
  Receiver receiver;
  const CQXThread::ThreadId self;
  EXPECT_EQ(receiver.GetThreadId(), self);
  auto thread = std::make_unique<IdleThread>();
  receiver.SetThread(thread.get());
  // Binding alone changes nothing: until the thread runs, the receiver still reports the thread it
  // was created on.
  EXPECT_EQ(receiver.GetThreadId(), self);
  ASSERT_TRUE(thread->StartThread(true));
  EXPECT_EQ(receiver.GetThreadId(), thread->GetThreadId());
  EXPECT_NE(receiver.GetThreadId(), self);
  thread->Release();
  thread->Join();
  EXPECT_EQ(receiver.GetThreadId(), self);
  // Started again so that the object is destroyed after a second run; the earlier release lets
  // that run end by itself.
  ASSERT_TRUE(thread->StartThread(true));
  thread.reset();  // the binding goes with the thread object
  EXPECT_EQ(receiver.GetThreadId(), self);

  const CQXThread::ThreadId other = CQXThread::ThreadId::Null();
  receiver.SetThreadId(other);
  EXPECT_EQ(receiver.GetThreadId(), other);
  Receiver copy(receiver);
  EXPECT_EQ(copy.GetThreadId(), other);
}

namespace {

// Listens after the receiver under test, so once it has heard a notification the receiver's turn
// for it is over.
class LaterListener : public CQXThread::Listener {
 public:
  void OnThreadFinished(CQXThread*) override { Mark(); }
  void OnThreadDestroyed(CQXThread*) override { Mark(); }
  // The mark stays set, so a notification that came before the wait is not missed.
  void WaitMarked() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_marked; });
  }

 private:
  void Mark() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_marked = true;
    m_condition.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_marked = false;
};

// A bound receiver destroyed in layers: its outer destructor lets the thread end or go, its inner
// one stays until the thread has told its listeners, so the notification meets a receiver whose
// destruction is under way.
class LingeringReceiver : public CQXSignalHandler {
 public:
  explicit LingeringReceiver(LaterListener* later) : m_later(later) {}
  // Runs after the derived destructor and before the handler base is destroyed, which holds the
  // receiver half destroyed until the notification is over. It waits forever if the listener is
  // never told.
  ~LingeringReceiver() override { m_later->WaitMarked(); }

 private:
  LaterListener* m_later;
};

class LayeredReceiver : public LingeringReceiver {
 public:
  LayeredReceiver(LaterListener* later, std::function<void()> onDestroy)
      : LingeringReceiver(later), m_onDestroy(std::move(onDestroy)) {}
  // The action must set off the notification but not wait for it, as the waiting is done one layer
  // further in. It runs in the destructor body, while m_onDestroy still exists.
  ~LayeredReceiver() override { m_onDestroy(); }

 private:
  std::function<void()> m_onDestroy;
};

}  // namespace

// The receiver never unbinds itself: the library must not call into it while it is destroyed.
TEST(SignalTest, BoundReceiverDestroyedWhileItsThreadEndsOrGoes) {
  {
    SCOPED_TRACE("thread ends");
    // Declared before the thread so that it is destroyed after it, since the thread's own
    // destruction can still notify its listeners.
    LaterListener later;
    IdleThread thread;
    auto receiver = std::make_unique<LayeredReceiver>(&later, [&thread] { thread.Release(); });
    receiver->SetThread(&thread);
    // Added after SetThread so that the receiver's registration comes first; the other way round,
    // the mark could be set before the receiver's turn.
    thread.AddListener(&later);
    ASSERT_TRUE(thread.StartThread(true));
    receiver.reset();
    EXPECT_TRUE(thread.Join());
  }
  {
    SCOPED_TRACE("thread goes");
    LaterListener later;
    auto thread = std::make_unique<IdleThread>();
    std::thread destroyer;
    auto receiver =
        std::make_unique<LayeredReceiver>(&later, [&] { destroyer = std::thread([&thread] { thread.reset(); }); });
    receiver->SetThread(thread.get());
    thread->AddListener(&later);
    receiver.reset();
    // The join makes the other thread's reset complete before the pointer is read below.
    destroyer.join();
    EXPECT_EQ(thread, nullptr);
  }
}

namespace {

// Shaped as a connection is: members on cache lines of their own, a virtual destructor, derived
// classes of other sizes.
struct alignas(64) CacheLineObject : CQXCacheLineAllocation {
  virtual ~CacheLineObject() = default;
  std::atomic<uint32_t> count{1};
};
struct LargerCacheLineObject : CacheLineObject {
  // Too large for one 64-byte line, so the two classes differ in size and freeing through the base
  // has to cope with both.
  char payload[200] = {};
};

}  // namespace

// Objects of the signals' cache-line allocation start on a line of their own and are freed through
// a pointer to their base.
TEST(SignalTest, CacheLineObjectsAreAlignedAndFreedThroughTheirBase) {
  // Keeps all 64 objects alive together, so the check covers many neighbouring allocations of
  // mixed sizes rather than one block reused again and again.
  std::vector<std::unique_ptr<CacheLineObject>> objects;
  for (int i = 0; i < 64; ++i) {
    if (i % 2 == 0) {
      objects.push_back(std::make_unique<CacheLineObject>());
    } else {
      objects.push_back(std::make_unique<LargerCacheLineObject>());
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(objects.back().get()) % 64, 0u);
    objects.back()->count = static_cast<uint32_t>(i);
  }
  // Read back only after every object has been written: if two allocations overlapped, a later
  // object could have overwritten an earlier index.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(objects[static_cast<size_t>(i)]->count.load(), static_cast<uint32_t>(i));
}
