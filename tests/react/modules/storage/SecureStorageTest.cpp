// The secure stores over "SecureStorage.json" of a fresh data folder, checked against the openssl
// program: its cipher texts read back, ours decrypt with `openssl enc -d`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "StorageTestSupport.h"
#include "foundation/string/QxBase64.h"

namespace qxtest::secure_storage {
namespace {

constexpr const char* kDefaultKey = "Zq_Standard_Sealing_Words";
const std::string kFixtureIv = "0123456789abcdef";

std::string Base64Text(const std::string& bytes) {
  const std::vector<char> text = QxBase64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(text.begin(), text.end());
}

std::vector<std::string> KeyTexts(const std::vector<CQXString>& keys) {
  std::vector<std::string> texts;
  for (const CQXString& key : keys) texts.push_back(key.GetStdString());
  return texts;
}

class SecureStorageFile : public StorageDataPathTest {
 protected:
  std::string Encrypt(const std::string& plain, const std::string& key = kDefaultKey,
                      const std::string& iv = kFixtureIv) {
    return OpensslAes(dir, StorageKeyHex(key), StorageHex(iv), plain, false);
  }
  std::string Decrypt(const std::string& base64, const std::string& key = kDefaultKey,
                      const std::string& iv = kFixtureIv) {
    return OpensslAes(dir, StorageKeyHex(key), StorageHex(iv), base64, true);
  }
};

// Texts that must pass whole both ways: empty, one block exactly, non-ASCII, a zero byte inside.
const std::vector<std::string>& SecureStorageValues() {
  static const std::vector<std::string> values = {"", "sixteen bytes!!!", "héllo €", std::string("a\0b", 3),
                                                  std::string(1000, 'x')};
  return values;
}

TEST_F(SecureStorageFile, OpensslCipherTextsReadBackAndOursDecryptWithOpenssl) {
  StorageEntries entries{{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)},
                         {"other/Qx_Reserved_Key", Base64Text(kFixtureIv)},
                         {"other/k", Encrypt("other store")}};
  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    entries["s/v" + std::to_string(index)] = Encrypt(SecureStorageValues()[index]);
  }
  entries["s/x/y"] = Encrypt("nested key");
  WriteEntries(SecureFile(), entries);

  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("s")), store);
  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    SCOPED_TRACE(index);
    CQXString value;
    ASSERT_TRUE(store->TryGet(CQXString("v" + std::to_string(index)), value));
    EXPECT_EQ(value.GetStdString(), SecureStorageValues()[index]);
  }
  EXPECT_EQ(store->Get(CQXString("x/y")), CQXString("nested key"));
  // Only the store's own prefix is taken off; the reserved key is never listed.
  EXPECT_EQ(KeyTexts(store->GetKeys()), (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4", "x/y"}));

  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    SCOPED_TRACE(index);
    const std::string& value = SecureStorageValues()[index];
    ASSERT_TRUE(store->Add(CQXString("w" + std::to_string(index)), CQXString(value)));
    const std::string written = Entries(SecureFile())["s/w" + std::to_string(index)];
    EXPECT_EQ(Decrypt(written), value);
    // Padding always adds to the last block: 16 bytes take 32, 44 characters of base64.
    const size_t cipherBytes = (value.size() / 16 + 1) * 16;
    EXPECT_EQ(written.size(), 4 * ((cipherBytes + 2) / 3));
  }
  EXPECT_EQ(Entries(SecureFile())["s/w1"].size(), 44u);
  EXPECT_EQ(Entries(SecureFile())["other/k"], entries["other/k"]);
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("other"))->Get(CQXString("k")), CQXString("other store"));
}

TEST_F(SecureStorageFile, EachStoreGetsItsOwnVectorOnFirstUseAndItsOwnEntries) {
  CQXSecureStorageBridge* a = CQXSecureStorageBridgeBase::GetBridge(CQXString("a"));
  CQXSecureStorageBridge* b = CQXSecureStorageBridgeBase::GetBridge(CQXString("b"));
  ASSERT_NE(a, b);
  EXPECT_FALSE(std::filesystem::exists(SecureFile())) << "making a store writes nothing";
  ASSERT_TRUE(a->Add(CQXString("k"), CQXString("for a")));
  ASSERT_TRUE(b->Add(CQXString("k"), CQXString("for b")));
  const StorageEntries entries = Entries(SecureFile());
  ASSERT_EQ(entries.size(), 4u);
  const std::string ivA = entries.at("a/Qx_Reserved_Key");
  const std::string ivB = entries.at("b/Qx_Reserved_Key");
  EXPECT_EQ(ivA.size(), 24u);
  EXPECT_NE(ivA, ivB);
  const std::vector<uint8_t> ivBytes = QxBase64Decode(ivA.data(), ivA.size());
  EXPECT_EQ(Decrypt(entries.at("a/k"), kDefaultKey, std::string(ivBytes.begin(), ivBytes.end())), "for a");
  EXPECT_EQ(b->Get(CQXString("k")), CQXString("for b"));
  EXPECT_TRUE(a->Remove(CQXString("k")));
  EXPECT_TRUE(a->Remove(CQXString("never")));
  EXPECT_EQ(KeyTexts(a->GetKeys()), std::vector<std::string>{});
  EXPECT_EQ(KeyTexts(b->GetKeys()), std::vector<std::string>{"k"});
}

TEST_F(SecureStorageFile, TheKeyTakesTheFirst32BytesOfItsText) {
  const std::vector<std::string> keys = {"0123456789abcdef0123456789abcdefEXTRA!!!", "abc", kDefaultKey};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    CQXSecureStorageBridgeBase::DestroyBridges();
    std::filesystem::remove(SecureFile());
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(key));
    CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
    WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)}});
    ASSERT_TRUE(store->Add(CQXString("k"), CQXString("value")));
    EXPECT_EQ(Decrypt(Entries(SecureFile())["s/k"], key), "value");
  }
}

TEST_F(SecureStorageFile, AnEntryThatDoesNotDecryptIsKeptAndReadsAsAbsent) {
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)}, {"s/k", Encrypt("old")}});
  const std::string before = ReadFile(SecureFile());
  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
  store->SetEncryptionKey(CQXString("another key"));
  LogCapture log;
  CQXString value("untouched");
  EXPECT_FALSE(store->TryGet(CQXString("k"), value));
  EXPECT_EQ(value, CQXString("untouched"));
  EXPECT_EQ(store->Get(CQXString("k")), CQXString());
  EXPECT_EQ(ReadFile(SecureFile()), before);
  EXPECT_EQ(KeyTexts(store->GetKeys()), std::vector<std::string>{"k"});
  EXPECT_EQ(log.Count("Failed to decrypt the entry 'k'"), 2u);
  // One OpenSSL error text per failure, not what earlier failures left queued.
  for (const CapturedLine& line : log.Lines()) {
    if (line.message.find("Failed to finalize the decryption") == std::string::npos) continue;
    EXPECT_EQ(line.message.find("error:"), line.message.rfind("error:")) << line.message;
    EXPECT_NE(line.message.find("bad decrypt"), std::string::npos) << line.message;
  }
  store->SetEncryptionKey(CQXString(kDefaultKey));
  EXPECT_EQ(store->Get(CQXString("k")), CQXString("old"));
}

TEST_F(SecureStorageFile, AShortStoredVectorIsPaddedWithZeros) {
  const std::string shortIv = "8 bytes!";
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(shortIv)},
                              {"s/k", Encrypt("padded", kDefaultKey, shortIv + std::string(8, '\0'))}});
  LogCapture log;
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("s"))->Get(CQXString("k")), CQXString("padded"));
  EXPECT_TRUE(log.Contains("IV size (8) is less than AES_BLOCK_SIZE_BYTES (16); padding it with 0s."));
}

TEST_F(SecureStorageFile, ACorruptFileStaysIntactAndWritesFailUntilClearSetsItAside) {
  const std::string broken = "{\"s/k\": \"broken";
  ASSERT_TRUE(WriteFile(SecureFile(), broken));
  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
  const CQXString cause(SecureFile().string() +
                        " does not read as a store: Missing a closing quotation mark in string.");
  EXPECT_FALSE(store->Open());
  EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Corrupt);
  EXPECT_EQ(store->GetLastError(), cause);
  EXPECT_FALSE(store->Add(CQXString("k"), CQXString("v")));
  EXPECT_EQ(store->GetLastError(), cause);
  EXPECT_FALSE(store->Remove(CQXString("k")));
  EXPECT_EQ(store->Get(CQXString("k")), CQXString());
  EXPECT_TRUE(store->GetKeys().empty());
  EXPECT_EQ(ReadFile(SecureFile()), broken);

  // Every store's entries go aside with the file; a store that had its vector makes a new one.
  CQXSecureStorageBridge* other = CQXSecureStorageBridgeBase::GetBridge(CQXString("other"));
  EXPECT_TRUE(store->Clear());
  EXPECT_EQ(ReadFile(SecureFile()), "{}");
  ASSERT_TRUE(other->Add(CQXString("k"), CQXString("for other")));
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  CQXSecureStorageBridgeBase::DestroyBridges();
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("s"))->Get(CQXString("k")), CQXString("v"));
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("other"))->Get(CQXString("k")), CQXString("for other"));
  size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().rfind("SecureStorage.json.damaged-", 0) != 0) continue;
    EXPECT_EQ(ReadFile(entry.path()), broken);
    ++kept;
  }
  EXPECT_EQ(kept, 1u);
}

TEST_F(SecureStorageFile, ClearRemovesTheStoresEntriesButItsVectorAndLeavesOtherStores) {
  CQXSecureStorageBridge* a = CQXSecureStorageBridgeBase::GetBridge(CQXString("a"));
  CQXSecureStorageBridge* b = CQXSecureStorageBridgeBase::GetBridge(CQXString("b"));
  for (const char* key : {"x", "y/z"}) {
    ASSERT_TRUE(a->Add(CQXString(key), CQXString("a")));
    ASSERT_TRUE(b->Add(CQXString(key), CQXString("b")));
  }
  const std::string vector = Entries(SecureFile())["a/Qx_Reserved_Key"];
  EXPECT_TRUE(a->Clear());
  EXPECT_TRUE(a->GetKeys().empty());
  EXPECT_EQ(KeyTexts(b->GetKeys()), (std::vector<std::string>{"x", "y/z"}));
  const StorageEntries entries = Entries(SecureFile());
  EXPECT_EQ(entries.at("a/Qx_Reserved_Key"), vector);
  EXPECT_EQ(entries.count("a/x") + entries.count("a/y/z"), 0u);
  EXPECT_TRUE(a->Clear());
}

TEST_F(SecureStorageFile, AFailedSaveFailsTheWriteAndAnUnstoredVectorIsNeverUsed) {
  {
    // Every save fails: the vector cannot be stored, so nothing is encrypted under it.
    StopAtSaveStorePriv::Installed failing(1, false);
    CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
    EXPECT_FALSE(store->Add(CQXString("k"), CQXString("v")));
    EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Full);
    EXPECT_FALSE(std::filesystem::exists(SecureFile()));
    // The vector is stored by the second save; the entry's own save fails.
    StopAtSaveStorePriv::saves = 0;
    StopAtSaveStorePriv::stopAt = 2;
    EXPECT_FALSE(store->Add(CQXString("k"), CQXString("v")));
    EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Full);
  }
  const StorageEntries entries = Entries(SecureFile());
  EXPECT_EQ(entries.count("s/Qx_Reserved_Key"), 1u);
  EXPECT_EQ(entries.count("s/k"), 0u);
  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  CQXSecureStorageBridgeBase::DestroyBridges();
  EXPECT_EQ(CQXSecureStorageBridgeBase::GetBridge(CQXString("s"))->Get(CQXString("k")), CQXString("v"));
}

TEST_F(SecureStorageFile, LogsNeverHoldAValueOrItsCipherText) {
  LogCapture log;
  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
  ASSERT_TRUE(store->Add(CQXString("token"), CQXString("secret-value")));
  const std::string cipher = Entries(SecureFile())["s/token"];
  store->Get(CQXString("token"));
  store->SetEncryptionKey(CQXString("wrong"));
  store->Get(CQXString("token"));
  store->Remove(CQXString("token"));
  ASSERT_FALSE(log.Lines().empty());
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.message.find("secret-value"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find(cipher.substr(0, 12)), std::string::npos) << line.message;
  }
}

}  // namespace
}  // namespace qxtest::secure_storage
