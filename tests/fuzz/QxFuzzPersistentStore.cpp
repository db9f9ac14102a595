// The persistent store's file reader: whatever file loads must save, and the saved file must load
// back to the same entries.

#include <unistd.h>

#include <cstdint>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "storage/QxPersistentStore.h"

namespace {

void SaveAndReload(const uint8_t* data, size_t size) {
  const CQXString loadedPath(QxFuzzScratchPath("loaded.json"));
  const CQXString savedPath(QxFuzzScratchPath("saved.json"));
  QxFuzzWriteFile(loadedPath.GetCString(), data, size);
  unlink(savedPath.GetCString());

  CQXPersistentStore loaded;
  if (!loaded.Load(loadedPath)) {
    QX_FUZZ_CHECK(loaded.GetEntries().empty());
    return;
  }
  QX_FUZZ_CHECK(loaded.GetStatus() == CQXPersistentStore::Ok);
  QX_FUZZ_CHECK(loaded.Save(savedPath));

  CQXPersistentStore reloaded;
  QX_FUZZ_CHECK(reloaded.Load(savedPath));
  QX_FUZZ_CHECK(reloaded.GetEntries() == loaded.GetEntries());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  QxFuzzRunOnServiceStack([&] { SaveAndReload(data, size); });
  return 0;
}
