// A storage request that stores 100 pairs ("multiSet" through the storage back end and the plain
// per-key strategy, which saves the store file after each pair) against one atomic write of the
// file those pairs end in. Both write to a fresh folder under /tmp; times are wall-clock, since the
// work is file writing.
//
// After the runs the program prints each median against the single write.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../QxBenchMedians.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "modules/storage/StorageStrategies.h"
#include "storage/QxPersistentStore.h"

namespace {

constexpr int kStoragePairs = 100;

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

BENCHMARK(BM_MultiSet100Pairs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneAtomicWrite)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const double multiSet = reporter.Real("BM_MultiSet100Pairs");
  const double single = reporter.Real("BM_OneAtomicWrite");
  if (multiSet > 0.0 && single > 0.0) {
    std::printf("multiSet of %d pairs: median %.0f us, one atomic write of the final file %.0f us, ratio %.1f\n",
                kStoragePairs, multiSet, single, multiSet / single);
  }
  return 0;
}
