// Pool throughput: 100,000 tiny tasks through the engine's thread pool against a plain queue of
// std::function guarded by one mutex and served by std::threads. Both use as many workers as the
// machine has processors and end when every task has run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "signal/task/QxCountDownLatch.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"

namespace {

// Each iteration pushes this many tasks and waits for the last one through a Tally of its own.
// Both pools are built before the timed loop, so starting their threads is not measured, while
// making and queueing each task is.
constexpr int kTasks = 100000;

// The tiny work: one atomic decrement; the last one releases the producer.
struct Tally {
  explicit Tally(int total) : remaining(total) {}
  void Hit() {
    // fetch_sub returns the value before the decrement, so just one caller sees 1: with three
    // tasks the calls see 3, 2 and 1, in whatever order the threads arrive, and the last opens the
    // latch.
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      done.CountDown();
    }
  }
  std::atomic<int> remaining;
  CQXCountDownLatch done{1};
};

class PlainQueuePool {
 public:
  explicit PlainQueuePool(size_t threads) {
    // The threads start in the constructor body, when the mutex, the condition, the queue and
    // m_stop are already built, since Serve uses them at once.
    for (size_t i = 0; i < threads; ++i) {
      m_threads.emplace_back([this] { Serve(); });
    }
  }
  ~PlainQueuePool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Set under the lock so that a worker between its test and its sleep cannot miss it. Workers
      // finish the queued work before they leave, so the joins also wait for that.
      m_stop = true;
    }
    m_condition.notify_all();
    for (std::thread& thread : m_threads) {
      thread.join();
    }
  }
  void Push(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(std::move(work));
    }
    m_condition.notify_one();
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_condition.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // The wait ends with an empty queue only after m_stop was set, so this is the way out; while
      // work is left, a stopped pool goes on serving it.
      if (m_queue.empty()) {
        return;
      }
      std::function<void()> work = std::move(m_queue.front());
      m_queue.pop_front();
      // The task runs without the lock, so other workers can take tasks and the producer can push
      // meanwhile.
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::deque<std::function<void()>> m_queue;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

void BM_ThreadPoolTinyTasks(benchmark::State& state) {
  const size_t threads = CQXThreadPools::GetDefaultThreadCount();
  CQXThreadPool pool("BenchPool", threads, threads, threads, 0);
  for (auto _ : state) {
    Tally tally(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      // The unary plus turns the lambda into a plain function pointer, the type named in the
      // template arguments.
      std::unique_ptr<CQXTaskBase> task =
          std::make_unique<CQXCallableTask<void, void (*)(Tally*), Tally*>>(+[](Tally* t) { t->Hit(); }, &tally);
      pool.QueueTask(task);
    }
    tally.done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
// The tasks run on other threads, so the calling thread's CPU time would leave them out; the rate
// is taken from wall time.
BENCHMARK(BM_ThreadPoolTinyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainThreadQueueTinyTasks(benchmark::State& state) {
  PlainQueuePool pool(CQXThreadPools::GetDefaultThreadCount());
  for (auto _ : state) {
    Tally tally(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      pool.Push([&tally] { tally.Hit(); });
    }
    tally.done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainThreadQueueTinyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
