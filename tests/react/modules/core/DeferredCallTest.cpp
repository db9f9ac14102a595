/*
 * Exercises the queue that holds calls from the core until NativeModuleBase::RunDeferredCalls()
 * runs them. Tests fill it through the fixture, either with Emit, which goes through a module's
 * exported record as the core does, or with Queue, which enqueues a plain function under a chosen
 * module. What runs is written to one journal, so comparing it with a list checks both which calls
 * ran and in what order. The queue is reached through static functions and is shared by the
 * modules of a test, which is why destroying one module must pick out its own calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

// The result refers into the vector passed in, so that vector must outlive it. An unknown name
// throws, which fails the test instead of silently calling nothing.
const NativeModuleBase::Method& DeferredCallRecord(const std::vector<NativeModuleBase::Method>& methods,
                                                   const std::string& name) {
  for (const NativeModuleBase::Method& method : methods) {
    if (method.name == name) return method;
  }
  throw std::out_of_range(name);
}

// Members are destroyed in reverse order, so the module goes first, while the journal it writes to
// and the bridge it was initialised with still exist.
class DeferredCallTest : public ::testing::Test {
 protected:
  void SetUp() override { probe->Initialize(&bridge); }
  // Calls a record of the table handed to the core, as the core does, on this (the main) thread.
  void Emit(ProbeModule& module, const std::string& name, Value args) {
    // The local copy of the table keeps the record alive during the call.
    const std::vector<NativeModuleBase::Method> methods = module.exportedMethods();
    DeferredCallRecord(methods, name).asyncFunction(std::move(args), nullptr, nullptr);
  }
  void Queue(ProbeModule& module, const std::string& entry, std::function<void()> action = nullptr) {
    // The function runs after Queue has returned, so entry and action are captured by copy. The
    // entry is journaled before the action, so an action that throws or destroys a module still
    // leaves its trace.
    NativeModuleBase::EnqueueDeferredCall(&module, "step", [this, entry, action]() {
      journal.push_back(entry);
      if (action) action();
    });
  }

  MainLoop loop;
  RecordingBridge bridge;
  std::vector<std::string> journal;
  std::unique_ptr<ProbeModule> probe = std::make_unique<ProbeModule>(&journal);
};

TEST_F(DeferredCallTest, CallsFromTheCoresTableWaitForTheRunAndRunInOrder) {
  Emit(*probe, "tagged", Value::makeArray(5, "create"));
  Emit(*probe, "tagged", Value::makeArray(5, "update"));
  EXPECT_TRUE(journal.empty());
  // CallMethod runs the member at once and does not use the queue, so "ping()" overtakes the two
  // calls emitted before it.
  probe->CallMethod("ping", Value::makeArray());
  EXPECT_EQ(journal, std::vector<std::string>{"ping()"});
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"ping()", "tagged(5, create)", "tagged(5, update)"}));
  // A second run finds nothing left: each call runs once and the journal stays at three entries.
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal.size(), 3u);
}

TEST_F(DeferredCallTest, DestroyingAModuleRemovesExactlyItsCalls) {
  auto other = std::make_unique<ProbeModule>(&journal);
  other->Initialize(&bridge);
  Emit(*probe, "tagged", Value::makeArray(1, "a"));
  Emit(*other, "tagged", Value::makeArray(2, "b"));
  Emit(*probe, "tagged", Value::makeArray(3, "c"));
  Emit(*other, "tagged", Value::makeArray(4, "d"));
  // The calls of the two modules alternate, so calls 1 and 3 must be taken out from between 2 and
  // 4 without disturbing their order.
  probe.reset();
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"tagged(2, b)", "tagged(4, d)"}));
}

TEST_F(DeferredCallTest, ClearingDropsEveryCallWithoutRunningIt) {
  auto other = std::make_unique<ProbeModule>(&journal);
  other->Initialize(&bridge);
  Emit(*probe, "ping", Value::makeArray());
  Emit(*other, "ping", Value::makeArray());
  NativeModuleBase::ClearDeferredCalls();
  NativeModuleBase::RunDeferredCalls();
  EXPECT_TRUE(journal.empty());
}

TEST_F(DeferredCallTest, ARunRunsOnlyTheCallsQueuedBeforeItBegan) {
  // The call added while the run is under way waits for the next one, so a call that queues itself
  // again cannot keep a run going for ever.
  Queue(*probe, "first", [this]() { Queue(*probe, "queued by first"); });
  Queue(*probe, "second");
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "queued by first"}));
}

// A run with a budget stops when it is spent; the calls it did not reach run first the next time,
// before those queued meanwhile, and a run still takes only what was queued before it began.
TEST_F(DeferredCallTest, ARunWithABudgetLeavesTheRestInOrderForTheNextRun) {
  Queue(*probe, "a");
  Queue(*probe, "b", [this]() { Queue(*probe, "queued by b"); });
  Queue(*probe, "c");
  // A budget of 0 is spent at once, yet "a" runs, so even the smallest budget makes progress. The
  // result is false because calls are left.
  EXPECT_FALSE(NativeModuleBase::RunDeferredCalls(0));
  EXPECT_EQ(journal, std::vector<std::string>{"a"});
  EXPECT_TRUE(NativeModuleBase::HasDeferredCalls());
  Queue(*probe, "queued between");
  // Without a budget the run takes b and c, left over from before, and then "queued between". It
  // still returns false, because b has queued another call meanwhile.
  EXPECT_FALSE(NativeModuleBase::RunDeferredCalls());
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "c", "queued between"}));
  EXPECT_TRUE(NativeModuleBase::RunDeferredCalls());
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "c", "queued between", "queued by b"}));
  EXPECT_FALSE(NativeModuleBase::HasDeferredCalls());
  // An empty queue counts as finished even with a budget of 0.
  EXPECT_TRUE(NativeModuleBase::RunDeferredCalls(0));
}

TEST_F(DeferredCallTest, CallsOfAModuleDestroyedDuringTheRunAreDropped) {
  auto other = std::make_unique<ProbeModule>(&journal);
  // Captures the pointer by reference so that the module dies during the run that has already
  // taken up its call; that call must be skipped while "after" still runs.
  Queue(*probe, "destroys other", [&other]() { other.reset(); });
  Queue(*other, "of other");
  Queue(*probe, "after");
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"destroys other", "after"}));
}

TEST_F(DeferredCallTest, ClearingDuringTheRunDropsTheRestOfIt) {
  Queue(*probe, "reloads", []() { NativeModuleBase::ClearDeferredCalls(); });
  Queue(*probe, "dropped");
  NativeModuleBase::RunDeferredCalls();
  // The second run shows that the rest was dropped, not postponed.
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, std::vector<std::string>{"reloads"});
}

TEST_F(DeferredCallTest, AThrowingMemberIsLoggedWithModuleAndMethodAndTheRunGoesOn) {
  LogCapture log;
  Emit(*probe, "fail", Value::makeArray("out of tape"));
  // An int is not a std::exception and has no message, hence "unknown error" in the log.
  NativeModuleBase::EnqueueDeferredCall(probe.get(), "odd", []() { throw 7; });
  Emit(*probe, "ping", Value::makeArray());
  // Once the module is gone its name cannot be read, so the log line says "(destroyed)". "last"
  // belongs to the same module and vanishes with it, which is why the journal ends here.
  Queue(*probe, "destroys itself", [this]() {
    probe.reset();
    throw std::logic_error("gone");
  });
  Queue(*probe, "last");
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"ping()", "destroys itself"}));
  EXPECT_EQ(log.Count("Native module Probe method fail() failed: out of tape"), 1u);
  EXPECT_EQ(log.Count("Native module Probe method odd() failed: unknown error"), 1u);
  EXPECT_EQ(log.Count("Native module (destroyed) method step() failed: gone"), 1u);
}

// A queued call is the only owner of its argument array by the time it runs, so its dynamic
// arguments (a view's props) are handed to the member rather than copied; a refused call still
// reports the array whole, dynamic arguments included.
TEST_F(DeferredCallTest, AQueuedCallHandsItsDynamicArgumentsOnWholeAndARefusedOneReportsThemWhole) {
  struct ReportingProbe : ProbeModule {
    using ProbeModule::ProbeModule;
    // Keeps the method name and the array as JSON, in place of the base's handling, so that the
    // test can see what a refusal hands over.
    void ReportBadArguments(const std::string& method, Value args,
                            std::vector<qx::react::FollyDynamicArgsConversionReport>, std::vector<Callback>) override {
      reported.push_back(method + qx::dyn::toJson(args));
    }
    std::vector<std::string> reported;
  };
  ReportingProbe reporting(&journal);
  reporting.Initialize(&bridge);
  const Value props = Value::makeObject({{"backgroundColor", 4294901760LL}, {"margin", Value::makeArray(1, 2)}});
  Emit(reporting, "keyed", Value::makeArray(3, props));
  // "three" does not convert to the first parameter. The report must still contain the props, so
  // they may not be moved out of the array before the whole call is known to convert.
  Emit(reporting, "keyed", Value::makeArray("three", props));
  Emit(reporting, "raw", Value::makeArray(4, props));
  NativeModuleBase::RunDeferredCalls();
  const std::string json = qx::dyn::toJson(props);
  EXPECT_EQ(journal, (std::vector<std::string>{"keyed(3, " + json + ")", "raw([4," + json + "])"}));
  EXPECT_EQ(reporting.reported, std::vector<std::string>{"keyed[\"three\"," + json + "]"});
}

// The core calls a record on the module's own thread, where the call goes straight to the queue.
// Called on another thread, the record's signal carries the call to the module's thread, which
// queues it when its loop runs; a record kept past its module reaches nothing.
TEST_F(DeferredCallTest, ACallFromAnotherThreadArrivesThroughTheLoopAndAKeptRecordOfAGoneModuleDoesNothing) {
  const std::vector<NativeModuleBase::Method> methods = probe->exportedMethods();
  const NativeModuleBase::Method& tagged = DeferredCallRecord(methods, "tagged");
  // Joining makes sure the call has been posted before the next line, and that the thread is done
  // with the captured reference.
  std::thread([&tagged] { tagged.asyncFunction(Value::makeArray(7, "elsewhere"), nullptr, nullptr); }).join();
  tagged.asyncFunction(Value::makeArray(8, "here"), nullptr, nullptr);
  NativeModuleBase::RunDeferredCalls();
  // Call 8 was made on the module's thread and is queued directly. Call 7 was made earlier but
  // still waits in the loop, so this run does not see it.
  EXPECT_EQ(journal, std::vector<std::string>{"tagged(8, here)"});
  // Processing events only moves call 7 into the queue; it takes another run to execute it.
  loop.ProcessEvents();
  NativeModuleBase::RunDeferredCalls();
  EXPECT_EQ(journal, (std::vector<std::string>{"tagged(8, here)", "tagged(7, elsewhere)"}));

  probe.reset();
  // The records are a copy and outlive the module. Calls 9 and 10 try both routes, direct and
  // through the loop, and neither leaves anything in the queue.
  tagged.asyncFunction(Value::makeArray(9, "gone"), nullptr, nullptr);
  std::thread([&tagged] { tagged.asyncFunction(Value::makeArray(10, "gone"), nullptr, nullptr); }).join();
  loop.ProcessEvents();
  EXPECT_FALSE(NativeModuleBase::HasDeferredCalls());
  EXPECT_EQ(journal.size(), 2u);
}

}  // namespace
}  // namespace qxtest
