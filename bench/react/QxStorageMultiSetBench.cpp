// A storage request that stores 100 pairs ("multiSet" through the storage back end and the plain
// per-key strategy, which makes each pair durable before the next, as the store's contract says)
// against its like: the same 100 pairs each appended to a file and flushed to the disk
// (fdatasync) before the next, done plainly. For scale, one atomic write of the file those pairs
// end in (a single flush for all). And one small write
// (a pair of a dozen bytes) into a store that already holds 1 MB, plain and secure, which should
// cost what the pair costs, not what the store holds, and of that the main thread's part through
// the module (handing the request to the storage thread). All write to a fresh folder under /tmp;
// times are wall-clock, since the work is file writing.
//
// After the runs the program prints each median against the single write, and the small writes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxReactBenchSupport.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/storage/AsyncStorageModule.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "modules/storage/StorageStrategies.h"
#include "modules/storage/StorageWorker.h"
#include "storage/QxPersistentStore.h"
#include "storage/QxSecureStorageBridge.h"

namespace {

constexpr int kStoragePairs = 100;
// 1,024 pairs of 1,000 bytes: the store holds a little over 1 MB.
constexpr int kStoredPairs = 1024;
constexpr size_t kStoredValueBytes = 1000;

// A folder of its own for the run, removed at the end.
class StorageBenchFolder {
 public:
  StorageBenchFolder() {
    char pattern[] = "/tmp/qxbench-storage-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made != nullptr ? made : "/tmp";
  }
  ~StorageBenchFolder() {
    std::error_code ignored;
    if (m_path != "/tmp") std::filesystem::remove_all(m_path, ignored);
  }
  CQXString File(const char* name) const { return CQXString((m_path / name).string()); }

 private:
  std::filesystem::path m_path;
};

StorageBenchFolder& BenchFolder() {
  static StorageBenchFolder folder;
  return folder;
}

qx::react::KeyValuePairProps StoragePairs() {
  qx::react::KeyValuePairProps pairs;
  for (int index = 0; index < kStoragePairs; ++index) {
    pairs.pairs["key-" + std::to_string(index)] = "{\"value\":" + std::to_string(index) + ",\"text\":\"some text\"}";
  }
  return pairs;
}

void BM_MultiSet100Pairs(benchmark::State& state) {
  qx::react::StorageModuleImplementation storage;
  storage.SetStorageStrategy(
      std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(BenchFolder().File("multiset.txt")));
  const qx::react::KeyValuePairProps pairs = StoragePairs();
  bool failed = false;
  for (auto _ : state) {
    storage.multiSet([&failed](std::vector<qx::dyn::Value> answer) { failed = failed || !answer[0].isNull(); }, pairs);
  }
  if (failed) state.SkipWithError("multiSet failed");
}

void BM_OneAtomicWrite(benchmark::State& state) {
  CQXPersistentStore store;
  for (const auto& [key, value] : StoragePairs().pairs) store.Add(CQXString(key), CQXString(value));
  const CQXString path = BenchFolder().File("single.txt");
  bool failed = false;
  for (auto _ : state) failed = !store.Save(path) || failed;
  if (failed) state.SkipWithError("the save failed");
}

void BM_HundredSyncedAppends(benchmark::State& state) {
  const qx::react::KeyValuePairProps pairs = StoragePairs();
  const std::string path = BenchFolder().File("appends.txt").GetStdString();
  bool failed = false;
  for (auto _ : state) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    failed = failed || descriptor < 0;
    for (const auto& [key, value] : pairs.pairs) {
      const std::string record = key + '\t' + value + '\n';
      failed = failed || write(descriptor, record.data(), record.size()) != static_cast<ssize_t>(record.size());
      failed = failed || fdatasync(descriptor) != 0;
    }
    close(descriptor);
  }
  if (failed) state.SkipWithError("an append failed");
}

// The secure stores' file lies in the application's data path.
class StorageBenchApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

void AnswerOrFail(bool& failed, std::vector<qx::dyn::Value> answer) {
  failed = failed || answer.empty() || !answer[0].isNull();
}

void BM_SmallWriteWith1MBStored(benchmark::State& state) {
  const CQXString path = BenchFolder().File("small-write.txt");
  {
    CQXPersistentStore store;
    for (int index = 0; index < kStoredPairs; ++index) {
      store.Add(CQXString("stored-" + std::to_string(index)), CQXString(std::string(kStoredValueBytes, 'x')));
    }
    if (!store.Save(path)) state.SkipWithError("the store could not be written");
  }
  qx::react::StorageModuleImplementation storage;
  storage.SetStorageStrategy(std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(path));
  bool failed = false;
  int round = 0;
  for (auto _ : state) {
    storage.multiSet([&failed](std::vector<qx::dyn::Value> answer) { AnswerOrFail(failed, std::move(answer)); },
                     qx::react::KeyValuePairProps{{{"small", "value " + std::to_string(++round)}}});
  }
  if (failed) state.SkipWithError("multiSet failed");
}

void BM_SecureSmallWriteWith1MBStored(benchmark::State& state) {
  StorageBenchApp app;
  app.SetDataPath(CQXString(BenchFolder().File("").GetStdString()));
  {
    // Entries as the secure store writes them: sealed texts ("v2:" and base64) under the store's
    // name.
    CQXPersistentStore store;
    for (int index = 0; index < kStoredPairs; ++index) {
      store.Add(CQXString("bench/stored-" + std::to_string(index)),
                CQXString("v2:" + std::string(kStoredValueBytes, 'A')));
    }
    if (!store.Save(BenchFolder().File("SecureStorage.json"))) state.SkipWithError("the store could not be written");
  }
  CQXSecureStorageBridgeBase::DestroyBridges();
  qx::react::StorageModuleImplementation storage;
  storage.SetStorageStrategy(std::make_unique<qx::react::MultiKeyUpgradeEncryptedStorageStrategy>(
      CQXSecureStorageBridgeBase::GetBridge(CQXString("bench"))));
  bool failed = false;
  int round = 0;
  for (auto _ : state) {
    storage.multiSet([&failed](std::vector<qx::dyn::Value> answer) { AnswerOrFail(failed, std::move(answer)); },
                     qx::react::KeyValuePairProps{{{"small", "value " + std::to_string(++round)}}});
  }
  if (failed) state.SkipWithError("multiSet failed");
  CQXSecureStorageBridgeBase::DestroyBridges();
  CQXAppContext::Destroy();
}

// What the main thread spends on the same small write through the "AsyncLocalStorage" module: it
// hands the request to the storage thread, which is let finish outside the timing.
void BM_ModuleSmallWriteOnTheMainThread(benchmark::State& state) {
  StorageBenchApp app;
  app.SetDataPath(CQXString(BenchFolder().File("module").GetStdString() + "/"));
  std::filesystem::create_directories(BenchFolder().File("module").GetStdString());
  {
    CQXPersistentStore store;
    for (int index = 0; index < kStoredPairs; ++index) {
      store.Add(CQXString("stored-" + std::to_string(index)), CQXString(std::string(kStoredValueBytes, 'x')));
    }
    if (!store.Save(BenchFolder().File("module/AsyncStorage.txt")))
      state.SkipWithError("the store could not be written");
  }
  qxbench::SilentBridge bridge;
  qx::react::AsyncStorageModule module;
  module.Initialize(&bridge);
  module.CallMethod("getAllKeys", qx::dyn::Value::makeArray(1));
  qx::react::StorageWorker::GetInstance().WaitUntilIdle();
  int round = 0;
  for (auto _ : state) {
    ++round;
    module.CallMethod(
        "multiSet",
        qx::dyn::Value::makeArray(qx::dyn::Value::makeArray(qx::dyn::Value::makeArray("small", std::to_string(round))),
                                  round + 1));
    state.PauseTiming();
    qx::react::StorageWorker::GetInstance().WaitUntilIdle();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_MultiSet100Pairs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredSyncedAppends)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneAtomicWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallWriteWith1MBStored)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecureSmallWriteWith1MBStored)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleSmallWriteOnTheMainThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QxLogSetEnabled(false);
  CQXApp::SuppressVersionBanner();
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double multiSet = reporter.Real("BM_MultiSet100Pairs");
  const double appends = reporter.Real("BM_HundredSyncedAppends");
  const double single = reporter.Real("BM_OneAtomicWrite");
  if (multiSet > 0.0 && appends > 0.0 && single > 0.0) {
    std::printf(
        "multiSet of %d pairs: median %.0f us; the same pairs each appended and flushed %.0f us, ratio %.2f; " "one atomic write of the final file %.0f us, ratio %.1f\n",
        kStoragePairs, multiSet, appends, multiSet / appends, single, multiSet / single);
  }
  std::printf("one small write with 1 MB stored: plain %.0f us, secure %.0f us; the main thread's part %.1f us\n",
              reporter.Real("BM_SmallWriteWith1MBStored"), reporter.Real("BM_SecureSmallWriteWith1MBStored"),
              reporter.Real("BM_ModuleSmallWriteOnTheMainThread"));
  return 0;
}
