#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "signal/event/QxEventDispatcher.h"
#include "signal/signal/QxSignal.h"

namespace {

std::atomic<uint64_t> g_deliveries{0};

// A receiver used from several threads: it takes over connections only once it is complete and
// drops them before any of its parts goes, so no slot runs on a partly built object.
class StressReceiver final : public CQXSignalHandler {
 public:
  StressReceiver() = default;
  StressReceiver(const StressReceiver& other) : CQXSignalHandler() { CQXSignalHandler::operator=(other); }
  StressReceiver& operator=(const StressReceiver& other) = default;
  ~StressReceiver() override { DisconnectAll(); }

  void OnFire(int) { g_deliveries.fetch_add(1, std::memory_order_relaxed); }
  void OnFireAgain() { g_deliveries.fetch_add(1, std::memory_order_relaxed); }
};

constexpr int kWorkers = 8;
constexpr int kEmitters = 2;
constexpr int kSharedSignals = 4;
constexpr int kPersistentReceivers = 16;
constexpr int kIterations = 400;

struct Shared {
  std::array<CQXSignal<int>, kSharedSignals> signals;
  std::array<StressReceiver, kPersistentReceivers> receivers;
};

void Work(Shared& shared, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  std::atomic<uint64_t>* deliveries = &g_deliveries;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    CQXSignal<int>& a = shared.signals[static_cast<size_t>(pick(kSharedSignals))];
    CQXSignal<int>& b = shared.signals[static_cast<size_t>(pick(kSharedSignals))];
    StressReceiver& p = shared.receivers[static_cast<size_t>(pick(kPersistentReceivers))];
    StressReceiver& q = shared.receivers[static_cast<size_t>(pick(kPersistentReceivers))];

    // Receivers and signals of this iteration, connected to the shared ones.
    auto own = std::make_unique<StressReceiver>();
    auto local = std::make_unique<CQXSignal<int>>();
    a.Connect(*own, &StressReceiver::OnFire, CQXSignalBase::Direct);
    b.Connect(*own, [deliveries](int) { deliveries->fetch_add(1, std::memory_order_relaxed); }, CQXSignalBase::Direct);
    a.Connect(*local, CQXSignalBase::Direct);
    local->Connect(*own, &StressReceiver::OnFireAgain, CQXSignalBase::Direct);
    local->Connect(p, &StressReceiver::OnFire, CQXSignalBase::Direct);

    // The persistent receivers, shared by every worker.
    const CQXSignalConnectionId id = b.Connect(p, &StressReceiver::OnFire, CQXSignalBase::Direct);
    a.Connect(q, &StressReceiver::OnFireAgain, CQXSignalBase::Direct);
    // Auto asks the receiver for its thread on every emission, under the emitting signal's lock.
    b.Connect(q, [deliveries](int) { deliveries->fetch_add(1, std::memory_order_relaxed); }, CQXSignalBase::Auto);

    switch (pick(8)) {
      case 0: {
        auto copy = std::make_unique<StressReceiver>(*own);
        auto signalCopy = std::make_unique<CQXSignal<int>>(*local);
        signalCopy->Emit(iteration);
        if (pick(2) == 0) {
          own.reset();
        }
        break;
      }
      case 1:
        b.DisconnectConnection(id);
        break;
      case 2:
        p.DisconnectFromSignal(&a);
        break;
      case 3:
        a.DisconnectReceiver(&q);
        break;
      case 4:
        if (&p != &q) {
          q = p;
        }
        break;
      case 5:
        b.Disconnect(p, &StressReceiver::OnFire);
        break;
      case 6: {
        CQXSignal<int> assigned;
        assigned = *local;
        local.reset();
        assigned.Emit(iteration);
        break;
      }
      default:
        q.DisconnectAll();
        break;
    }
    local.reset();
    own.reset();
  }
}

}  // namespace

TEST(SignalStressTest, ConcurrentConnectCopyDisconnectAndDestroyWhileEmitting) {
  Shared shared;
  std::atomic<bool> done{false};
  std::vector<std::thread> emitters;
  for (int e = 0; e < kEmitters; ++e) {
    emitters.emplace_back([&shared, &done, e] {
      for (int round = 0; !done.load() && round < 1000000; ++round) {
        shared.signals[static_cast<size_t>((round + e) % kSharedSignals)].Emit(round);
        std::this_thread::yield();
      }
    });
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&shared, w] { Work(shared, 1000u + static_cast<unsigned>(w)); });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  done = true;
  for (std::thread& emitter : emitters) {
    emitter.join();
  }
  EXPECT_GT(g_deliveries.load(), 0u);

  // Each receiver lists exactly the signals that have a connection to it.
  int connectedPairs = 0;
  for (StressReceiver& receiver : shared.receivers) {
    const bool connected = receiver.IsConnected();
    bool any = false;
    for (CQXSignal<int>& signal : shared.signals) {
      const bool listed = receiver.IsConnected(&signal);
      EXPECT_EQ(listed, signal.IsConnected(&receiver));
      any = any || listed;
      connectedPairs += listed ? 1 : 0;
      // No duplicate entry survives the removal of every connection.
      signal.DisconnectReceiver(&receiver);
      EXPECT_FALSE(receiver.IsConnected(&signal));
    }
    EXPECT_EQ(connected, any);
    EXPECT_FALSE(receiver.IsConnected());
  }
  EXPECT_GT(connectedPairs, 0);
  for (CQXSignal<int>& signal : shared.signals) {
    EXPECT_FALSE(signal.IsConnected());
  }
}

namespace {

class ShortThread final : public CQXThread {
 public:
  ShortThread() : CQXThread("Short") {}
  ~ShortThread() override { Join(); }

 protected:
  void Run() override {}
};

// Runs each action on its own thread, all released at the same moment.
void RunTogether(const std::vector<std::function<void()>>& actions) {
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (const std::function<void()>& action : actions) {
    threads.emplace_back([&ready, &actions, &action] {
      ready.fetch_add(1);
      while (ready.load() < actions.size()) {
      }
      action();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

}  // namespace

// Either side of a thread binding may go first, or both at once.
TEST(SignalStressTest, BoundReceiverAndItsThreadDestroyedAtTheSameMoment) {
  for (int round = 0; round < 300; ++round) {
    auto thread = std::make_unique<ShortThread>();
    ASSERT_TRUE(thread->StartThread(true));
    ASSERT_TRUE(thread->Join());
    auto receiver = std::make_unique<StressReceiver>();
    receiver->SetThread(thread.get());
    RunTogether({[&receiver] { receiver.reset(); }, [&thread] { thread.reset(); }});
  }
}

namespace {

constexpr int kBurstProducers = 4;
constexpr int kBurstMessages = 20000;
constexpr int kTransientReceivers = 64;

// Checks, per producer, that the messages arrive once each and in order; served by one loop.
class SequenceReceiver final : public CQXSignalHandler {
 public:
  ~SequenceReceiver() override { DisconnectAll(); }
  void OnMessage(int producer, int sequence) {
    int& next = m_next[static_cast<size_t>(producer)];
    if (sequence != next) {
      m_outOfOrder.fetch_add(1);
    }
    next = sequence + 1;
    m_received.fetch_add(1);
  }
  int Received() const { return m_received.load(); }
  int OutOfOrder() const { return m_outOfOrder.load(); }
  // Once the loop has stopped.
  const std::array<int, kBurstProducers>& Next() const { return m_next; }

 private:
  std::array<int, kBurstProducers> m_next{};
  std::atomic<int> m_received{0};
  std::atomic<int> m_outOfOrder{0};
};

// Marks itself gone, in a table outside itself, once it can no longer be called.
class TransientReceiver final : public CQXSignalHandler {
 public:
  TransientReceiver(std::atomic<bool>* gone, std::atomic<int>* lateCalls) : m_gone(gone), m_lateCalls(lateCalls) {}
  ~TransientReceiver() override {
    DisconnectAll();
    m_gone->store(true);
  }
  void OnMessage(int, int) {
    if (m_gone->load()) {
      m_lateCalls->fetch_add(1);
    }
  }

 private:
  std::atomic<bool>* m_gone;
  std::atomic<int>* m_lateCalls;
};

}  // namespace

// Producers burst queued emissions at a receiver whose dispatcher is stopped and started again
// meanwhile, while receivers with deliveries pending are destroyed on another thread.
TEST(SignalStressTest, QueuedBurstsWithReceiversDestroyedAndTheDispatcherStopped) {
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  // While the loop is between runs its thread has no dispatcher registered; deliveries then go to
  // the default one, which is the same.
  CQXEventDispatcher::SetDefaultDispatcher(dispatcher);
  std::atomic<bool> finished{false};
  std::promise<CQXThread::ThreadId> loopId;
  std::thread loop([&] {
    loopId.set_value(CQXThread::ThreadId());
    while (!finished.load()) {
      dispatcher->Start();
    }
  });
  const CQXThread::ThreadId loopThread = loopId.get_future().get();

  std::array<CQXSignal<int, int>, kBurstProducers> signals;
  SequenceReceiver receiver;
  receiver.SetThreadId(loopThread);
  for (CQXSignal<int, int>& signal : signals) {
    signal.Connect(receiver, &SequenceReceiver::OnMessage, CQXSignalBase::Queued);
  }

  std::atomic<bool> producing{true};
  std::array<std::atomic<bool>, kTransientReceivers> gone{};
  std::atomic<int> lateCalls{0};
  std::thread destroyer([&] {
    for (int index = 0; index < kTransientReceivers; ++index) {
      auto transient = std::make_unique<TransientReceiver>(&gone[static_cast<size_t>(index)], &lateCalls);
      transient->SetThreadId(loopThread);
      for (CQXSignal<int, int>& signal : signals) {
        signal.Connect(*transient, &TransientReceiver::OnMessage, CQXSignalBase::Queued);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      transient.reset();
    }
  });
  std::thread stopper([&] {
    while (producing.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      dispatcher->Stop(true, false);
    }
  });
  std::vector<std::thread> producers;
  for (int producer = 0; producer < kBurstProducers; ++producer) {
    producers.emplace_back([&signals, producer] {
      for (int sequence = 0; sequence < kBurstMessages; ++sequence) {
        signals[static_cast<size_t>(producer)].Emit(producer, sequence);
      }
    });
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  destroyer.join();
  producing = false;
  stopper.join();
  while (receiver.Received() < kBurstProducers * kBurstMessages) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  finished = true;
  while (!dispatcher->Stop(true, false) || dispatcher->GetQueuedEventCount() != 0) {
    std::this_thread::yield();
  }
  loop.join();
  CQXEventDispatcher::SetDefaultDispatcher(nullptr);

  EXPECT_EQ(receiver.Received(), kBurstProducers * kBurstMessages);
  EXPECT_EQ(receiver.OutOfOrder(), 0);
  for (int next : receiver.Next()) {
    EXPECT_EQ(next, kBurstMessages);
  }
  EXPECT_EQ(lateCalls, 0);
}
