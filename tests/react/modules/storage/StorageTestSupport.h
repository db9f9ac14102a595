#pragma once
// Shared by the storage tests: an application whose data path is a fresh folder (with the secure
// stores made afresh for it), the secure-storage file read and written as entries, the earlier
// release's secure store (tests/fixtures/secure_storage), AES-256-CBC by the openssl program,
// sealed values changed by a byte, a store back end that fails or ends the process at a chosen
// save, and the wait for a module's answers, which come back on the main thread from the storage
// thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "QxTestFixtures.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/string/QxBase64.h"
#include "modules/storage/StorageWorker.h"
#include "storage/QxPersistentStore.h"
#include "storage/QxSecureStorageBridge.h"

namespace qxtest {

class StorageTestApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

using StorageEntries = std::map<std::string, std::string>;

// Waits until the storage thread has run every request given so far: the test may use the stores
// itself then.
inline void SettleStorage() { qx::react::StorageWorker::GetInstance().WaitUntilIdle(); }

// Runs the main loop until the bridge holds count callbacks (false after 20 s), then once more, so
// that an answer given twice shows.
inline bool AwaitStorageAnswers(MainLoop& loop, const RecordingBridge& bridge, size_t count) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    loop.ProcessEvents();
    if (bridge.callbacks.size() >= count) break;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  loop.ProcessEvents();
  return true;
}

// The entries of a store file; none when it does not load.
inline StorageEntries ReadStorageEntries(const std::filesystem::path& file) {
  CQXPersistentStore store;
  store.Load(PathText(file));
  StorageEntries entries;
  for (const auto& [key, value] : store.GetEntries()) entries[key.GetStdString()] = value.GetStdString();
  return entries;
}

// The application over a fresh data folder; secure stores made during the test use its file.
class StorageDataPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettleStorage();
    CQXSecureStorageBridgeBase::DestroyBridges();
    app = std::make_unique<StorageTestApp>();
    app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
  }
  void TearDown() override {
    SettleStorage();
    CQXSecureStorageBridgeBase::DestroyBridges();
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString("Zq_Standard_Sealing_Words"));
    app.reset();
    CQXAppContext::Destroy();
  }

  std::filesystem::path SecureFile() const { return dir / "SecureStorage.json"; }
  // The secure store the earlier release wrote (tests/fixtures/secure_storage/README.md), its file
  // and its journal, as this data folder's.
  void PlaceEarlierReleaseStore() {
    const std::filesystem::path fixture = SourceDir() / "tests" / "fixtures" / "secure_storage";
    for (const char* name : {"SecureStorage.json", "SecureStorage.json.journal"}) {
      std::filesystem::copy_file(fixture / name, dir / name, std::filesystem::copy_options::overwrite_existing);
    }
  }
  StorageEntries Entries(const std::filesystem::path& file) const { return ReadStorageEntries(file); }
  void WriteEntries(const std::filesystem::path& file, const StorageEntries& entries) {
    CQXPersistentStore store;
    for (const auto& [key, value] : entries) store.Add(CQXString(key), CQXString(value));
    ASSERT_TRUE(store.Save(PathText(file)));
  }

  TempDir dir;
  std::unique_ptr<StorageTestApp> app;
};

inline std::string StorageHex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The 32-byte key buffer a key text gives, as hexadecimal digits.
inline std::string StorageKeyHex(const std::string& text) {
  std::string key = text.substr(0, 32);
  key.resize(32, '\0');
  return StorageHex(key);
}

// `openssl enc -aes-256-cbc` of the bytes, as one line of base64; decrypt turns it round (the input
// is then base64). Empty output when openssl refuses.
inline std::string OpensslAes(const TempDir& dir, const std::string& keyHex, const std::string& ivHex,
                              const std::string& input, bool decrypt) {
  const std::filesystem::path file = dir / "openssl-input";
  WriteFile(file, input);
  const CommandResult result = Run(std::string("openssl enc -aes-256-cbc") + (decrypt ? " -d" : "") + " -K " + keyHex +
                                   " -iv " + ivHex + " -base64 -A -in " + ShellQuote(file.string()) + " 2>/dev/null");
  return result.status == 0 ? result.output : std::string();
}

// A sealed value ("v2:" and base64) with the byte at index of its decoded bytes flipped (an index
// past the end counts back from it: -1 is the last byte of the tag).
inline std::string FlipSealedByte(const std::string& sealed, long index) {
  const std::string prefix = "v2:";
  if (sealed.compare(0, prefix.size(), prefix) != 0) return sealed;
  std::vector<uint8_t> bytes = QxBase64Decode(sealed.data() + prefix.size(), sealed.size() - prefix.size());
  if (bytes.empty()) return sealed;
  const size_t at = index >= 0 ? static_cast<size_t>(index) : bytes.size() - static_cast<size_t>(-index);
  bytes[at % bytes.size()] ^= 0x01;
  const std::vector<char> text = QxBase64Encode(bytes.data(), bytes.size());
  return prefix + std::string(text.begin(), text.end());
}

// Wraps the port's store back end: save number stopAt (counted from 1 over every store) fails with
// the given status, or ends the process at once when exitAtStop is set, before anything is written.
class StopAtSaveStorePriv : public IQXPersistentStorePriv {
 public:
  static constexpr int kExitedAtStop = 42;
  static inline int saves = 0;
  static inline int stopAt = 0;
  static inline bool exitAtStop = false;
  static inline int32_t status = CQXPersistentStore::Full;

  static IQXPersistentStorePriv* Create() { return new StopAtSaveStorePriv; }
  // Installs the back end for the life of the object, the count at 0.
  class Installed {
   public:
    Installed(int stop, bool exit) : m_previous(CQXPersistentStore::GetPrivFactory()) {
      saves = 0;
      stopAt = stop;
      exitAtStop = exit;
      CQXPersistentStore::SetPrivFactory(&StopAtSaveStorePriv::Create);
    }
    ~Installed() { CQXPersistentStore::SetPrivFactory(m_previous); }

   private:
    CQXPersistentStore::PrivFactory m_previous;
  };

  StopAtSaveStorePriv() : m_inner(CQXPersistentStorePriv_Default::Create()) {}
  void SetOwner(CQXPersistentStore* owner) override {
    IQXPersistentStorePriv::SetOwner(owner);
    m_inner->SetOwner(owner);
  }
  bool Save(const CQXString& path) override {
    if (++saves != stopAt) return m_inner->Save(path);
    if (exitAtStop) _exit(kExitedAtStop);
    GetOwner()->SetStatus(status);
    return false;
  }
  bool Load(const CQXString& path) override { return m_inner->Load(path); }
  void SaveAndNotify(const CQXString& path) override { GetOwner()->Saved.Emit(Save(path)); }
  void LoadAndNotify(const CQXString& path) override { GetOwner()->Loaded.Emit(Load(path)); }
  bool ClearFile(const CQXString& path) override { return m_inner->ClearFile(path); }
  IQXPersistentStorePriv* Clone() const override { return new StopAtSaveStorePriv; }

 private:
  std::unique_ptr<IQXPersistentStorePriv> m_inner;
};

}  // namespace qxtest
