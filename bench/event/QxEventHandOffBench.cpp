// Cross-thread hand-off: N producer threads emit Queued signals to a receiver whose thread polls
// its dispatcher with ProcessEvents, against the floor of the same hand-off through a plain
// mutex-and-vector queue. Reports items per second (end to end: a batch counts once the consumer
// has run every message of it) and the latency from emission to the slot, in microseconds.
//
//   build/bench/qx_bench_event_handoff --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "signal/event/QxEventDispatcher.h"
#include "signal/signal/QxSignal.h"

namespace {

// Times how fast messages, each just a send timestamp, get from several producer threads to one
// consumer thread. Producers releases its threads once per round, each thread sends its batch
// through the channel under test, and the channel's consumer thread passes every stamp to a Sink,
// whose counter tells the benchmark thread when the round is over. The two channels share a
// constructor shape and a Send method, so one template drives both. Teardown order matters:
// producers stop first, then the channel, and then the latencies are read.
constexpr int kBatch = 2000;

// The steady clock is shared by all threads and does not go backwards, so a stamp taken on a
// producer can be subtracted on the consumer without the unsigned difference wrapping.
uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// What the consumer does with each message: the latency sample and the count.
class Sink {
 public:
  // Runs on the consumer thread. The sample is stored before the count is raised, so a thread that
  // sees the new count knows the message was fully handled.
  void Take(uint64_t stampNs) {
    m_latencies.push_back(NowNs() - stampNs);
    m_received.fetch_add(1, std::memory_order_release);
  }
  uint64_t Received() const { return m_received.load(std::memory_order_acquire); }
  // Read once the consumer has stopped.
  std::vector<uint64_t>& Latencies() { return m_latencies; }

 private:
  std::vector<uint64_t> m_latencies;
  std::atomic<uint64_t> m_received{0};
};

// The engine's way: one signal per producer, a receiver on the consumer thread, whose dispatcher
// the thread polls.
class SignalChannel {
 public:
  class Receiver : public CQXSignalHandler {
   public:
    explicit Receiver(Sink& sink) : m_sink(sink) {}
    ~Receiver() override { DisconnectAll(); }
    void OnMessage(uint64_t stampNs) { m_sink.Take(stampNs); }

   private:
    Sink& m_sink;
  };

  // Returns once the consumer has its dispatcher registered and its receiver built, because the
  // connections below need the receiver. The mutex, condition variable and flag are locals that
  // the thread uses by reference, which is fine since it last touches them before this wait can
  // finish.
  SignalChannel(Sink& sink, int producers) : m_sink(sink), m_signals(static_cast<size_t>(producers)) {
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    m_consumer = std::thread([&] {
      m_dispatcher = std::make_shared<CQXEventDispatcher>();
      CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
      m_receiver = std::make_unique<Receiver>(m_sink);
      {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
        // Notifying under the lock keeps the constructor from returning and destroying the
        // condition variable while this call still uses it.
        ready.notify_all();
      }
      while (!m_stop.load(std::memory_order_acquire)) {
        if (!m_dispatcher->ProcessEvents()) {
          std::this_thread::yield();
        }
      }
      // One more pass for events queued between the last empty poll and the stop flag.
      m_dispatcher->ProcessEvents();
      CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    });
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return started; });
    for (CQXSignal<uint64_t>& signal : m_signals) {
      signal.Connect(*m_receiver, &Receiver::OnMessage, CQXSignalBase::Queued);
    }
  }
  // The thread is joined before the receiver and dispatcher it polls are released. The receiver
  // goes while the signals still exist, and its destructor disconnects it from them.
  ~SignalChannel() {
    m_stop.store(true, std::memory_order_release);
    m_consumer.join();
    m_receiver.reset();
    m_dispatcher.reset();
  }

  // Each producer emits on its own signal, so the producers do not share a signal object.
  void Send(int producer, uint64_t stampNs) { m_signals[static_cast<size_t>(producer)].Emit(stampNs); }

 private:
  Sink& m_sink;
  std::vector<CQXSignal<uint64_t>> m_signals;
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
  std::unique_ptr<Receiver> m_receiver;
  std::atomic<bool> m_stop{false};
  std::thread m_consumer;
};

// The floor: a vector under a mutex, swapped out by the polling consumer.
class VectorChannel {
 public:
  VectorChannel(Sink& sink, int) : m_sink(sink) {
    m_consumer = std::thread([this] {
      std::vector<uint64_t> taken;
      for (;;) {
        // The flag is read before the queue is taken. Read afterwards, a message pushed between
        // the swap and the read could be left behind when the loop returns.
        const bool stop = m_stop.load(std::memory_order_acquire);
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          // The swap keeps the lock short, as the sink runs outside it. It also hands the cleared
          // vector's capacity back to the queue, so later pushes seldom need to allocate.
          taken.swap(m_queue);
        }
        if (taken.empty()) {
          if (stop) {
            return;
          }
          std::this_thread::yield();
          continue;
        }
        for (uint64_t stamp : taken) {
          m_sink.Take(stamp);
        }
        taken.clear();
      }
    });
  }
  ~VectorChannel() {
    m_stop.store(true, std::memory_order_release);
    m_consumer.join();
  }

  void Send(int, uint64_t stampNs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(stampNs);
  }

 private:
  Sink& m_sink;
  std::mutex m_mutex;
  std::vector<uint64_t> m_queue;
  std::atomic<bool> m_stop{false};
  std::thread m_consumer;
};

// Producer threads that each send one batch per round.
class Producers {
 public:
  Producers(int count, std::function<void(int)> batch) : m_batch(std::move(batch)) {
    for (int index = 0; index < count; ++index) {
      m_threads.emplace_back([this, index] { Loop(index); });
    }
  }
  ~Producers() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
      m_start.notify_all();
    }
    for (std::thread& thread : m_threads) {
      thread.join();
    }
  }

  // Starts one batch on every thread and blocks until all have sent theirs. That means sent, not
  // received: the caller still has to wait for the consumer.
  void RunRound() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_round;
    m_pending = m_threads.size();
    m_start.notify_all();
    m_done.wait(lock, [this] { return m_pending == 0; });
  }

 private:
  void Loop(int index) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Comparing round numbers rather than a flag lets a thread that reaches the wait late
        // still run: with round 1 already started, its seen value of 0 differs. No round is
        // skipped, since RunRound waits for every thread.
        m_start.wait(lock, [&] { return m_quit || m_round != seen; });
        if (m_quit) {
          return;
        }
        seen = m_round;
      }
      m_batch(index);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (--m_pending == 0) {
        m_done.notify_all();
      }
    }
  }

  std::function<void(int)> m_batch;
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_start;
  std::condition_variable m_done;
  uint64_t m_round = 0;
  size_t m_pending = 0;
  bool m_quit = false;
};

template <class Channel>
void BM_HandOff(benchmark::State& state) {
  const int producerCount = static_cast<int>(state.range(0));
  Sink sink;
  auto channel = std::make_unique<Channel>(sink, producerCount);
  {
    // The inner scope joins the producer threads before the channel they send through is reset.
    Producers producers(producerCount, [&](int index) {
      for (int message = 0; message < kBatch; ++message) {
        channel->Send(index, NowNs());
      }
    });
    const uint64_t perRound = static_cast<uint64_t>(producerCount) * kBatch;
    // A running total, because the sink's count is not reset between rounds: with 2 producers a
    // round adds 4000, so the third one waits for 12000.
    uint64_t expected = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      expected += perRound;
      producers.RunRound();
      while (sink.Received() < expected) {
        std::this_thread::yield();
      }
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(expected));
  }
  channel.reset();
  std::vector<uint64_t>& latencies = sink.Latencies();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double fraction) {
      // Picks the sample at the truncated rank and turns nanoseconds into microseconds: of 4000
      // sorted samples, p50 reads index 1999 and p99 index 3959.
      return static_cast<double>(latencies[static_cast<size_t>(fraction * static_cast<double>(latencies.size() - 1))]) /
             1000.0;
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
  }
}

void BM_SignalQueuedHandOff(benchmark::State& state) { BM_HandOff<SignalChannel>(state); }
void BM_MutexVectorHandOff(benchmark::State& state) { BM_HandOff<VectorChannel>(state); }

}  // namespace

BENCHMARK(BM_SignalQueuedHandOff)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexVectorHandOff)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
