// The secure stores over "SecureStorage.json" of a fresh data folder. Sealed values are checked
// against Python's cryptography package (tests/tools/secure_storage_value.py), values of the
// earlier format against the openssl program and against the store the earlier release wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "StorageTestSupport.h"
#include "foundation/string/QxBase64.h"

namespace qxtest::secure_storage {
namespace {

// Checks the stores at the level of the file's entries. Most tests write or change entries
// directly, drop the live stores with DestroyBridges, take a store by name again and compare what
// it reads, since a store already open need not notice a change made behind it. Entries of the
// earlier format are made with openssl under a fixed vector, and sealed ones are made and opened
// with Python, so the stores are not merely checked against themselves. ReadText keeps found,
// absent and failed apart, which nearly all of the tests depend on.
constexpr const char* kDefaultKey = "Zq_Standard_Sealing_Words";
// Exactly 16 bytes, one AES block. A fixed vector makes Encrypt repeatable: the same text and key
// give the same cipher text, which tests use to compare entries.
const std::string kFixtureIv = "0123456789abcdef";
// The key the earlier release's "custom" store was written with.
constexpr const char* kFixtureCustomKey = "a device key of more than thirty-two bytes, cut there";

using ReadResult = CQXSecureStorageBridge::ReadResult;

// Works on the string's full length, so zero bytes in a vector are encoded like the others.
std::string Base64Text(const std::string& bytes) {
  const std::vector<char> text = QxBase64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(text.begin(), text.end());
}

std::string Base64Bytes(const std::string& text) {
  const std::vector<uint8_t> bytes = QxBase64Decode(text.data(), text.size());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> KeyTexts(const std::vector<CQXString>& keys) {
  std::vector<std::string> texts;
  for (const CQXString& key : keys) texts.push_back(key.GetStdString());
  return texts;
}

// Tests take the pointer again after each DestroyBridges, because the old one then points to a
// store that is gone.
CQXSecureStorageBridge* Store(const char* name) { return CQXSecureStorageBridgeBase::GetBridge(CQXString(name)); }

// The value of the key, or "<absent>" / "<failed>".
std::string ReadText(CQXSecureStorageBridge* store, const std::string& key) {
  // An empty stored value gives "", which is why absence and failure need texts of their own.
  CQXString value;
  switch (store->Read(CQXString(key), value)) {
    case ReadResult::Found:
      return value.GetStdString();
    case ReadResult::Absent:
      return "<absent>";
    case ReadResult::Failed:
      return "<failed>";
  }
  return "";
}

// Adds the two outside tools to the data folder fixture: openssl for values of the earlier format,
// the Python script for sealed ones. Both take the key as an argument, so a test can also produce
// values under a key the store does not have.
class SecureStorageFile : public StorageDataPathTest {
 protected:
  std::string Encrypt(const std::string& plain, const std::string& key = kDefaultKey,
                      const std::string& iv = kFixtureIv) {
    return OpensslAes(dir, StorageKeyHex(key), StorageHex(iv), plain, false);
  }
  // Through tests/tools/secure_storage_value.py; "<refused>" when it does not open.
  std::string PythonOpen(const std::string& sealed, const std::string& fullKey, const std::string& key = kDefaultKey) {
    // Keys travel as hex, so zero bytes, line ends and non-ASCII text pass unchanged through the
    // command line. The full key is store, slash and key, for example "s/v1".
    const CommandResult result =
        PythonValueTool("open " + StorageHex(key) + " " + StorageHex(fullKey) + " " + ShellQuote(sealed));
    // The script's exit status decides: output is decoded only when it reports success.
    return result.status == 0 ? FromHex(result.output) : "<refused>";
  }
  std::string PythonSeal(const std::string& value, const std::string& fullKey, const std::string& key = kDefaultKey) {
    const CommandResult result =
        PythonValueTool("seal " + StorageHex(key) + " " + StorageHex(fullKey) + " " + ShellQuote(StorageHex(value)));
    // A seal that fails would otherwise put an unusable entry into the file and show up later as a
    // wrong read.
    EXPECT_EQ(result.status, 0);
    return result.output;
  }
  static CommandResult PythonValueTool(const std::string& arguments) {
    return qxtest::Run(Python() + " " + ShellQuote((ToolsDir() / "secure_storage_value.py").string()) + " " +
                       arguments);
  }
};

// Texts that must pass whole both ways: empty, one block exactly, non-ASCII, a zero byte inside.
const std::vector<std::string>& SecureStorageValues() {
  // The explicit length 3 keeps the text after the zero byte, where a plain literal would end at
  // "a". The 1000 letters fill 62 blocks and half of another.
  static const std::vector<std::string> values = {"", "sixteen bytes!!!", "héllo €", std::string("a\0b", 3),
                                                  std::string(1000, 'x')};
  return values;
}

TEST_F(SecureStorageFile, TheEarlierReleasesStoreReadsAndItsNextWriteSealsItWhole) {
  PlaceEarlierReleaseStore();
  // Kept to show that reading alone leaves the journal untouched.
  const std::string journal = ReadFile(dir / "SecureStorage.json.journal");
  CQXSecureStorageBridge* main = nullptr;
  CQXSecureStorageBridge* custom = nullptr;
  // The custom key must be set again each time, because a store made anew starts with the default
  // key; the file does not hold the key.
  auto makeStores = [&] {
    CQXSecureStorageBridgeBase::DestroyBridges();
    main = Store("SecureAsyncStorage");
    custom = Store("custom");
    custom->SetEncryptionKey(CQXString(kFixtureCustomKey));
  };
  // Written in key order, since the same list also gives the order expected from GetKeys. "later"
  // stands only in the journal, so reading it shows that the journal is applied.
  StorageEntries mainValues{{"later", "in the journal"},
                            {"profile", "{\"name\":\"Zoë\",\"age\":7}"},
                            {"sixteen", "sixteen bytes!!!"},
                            {"token", "def456"}};
  const StorageEntries customValues{{"name", "custom key"}, {"pin", "1234"}};
  auto expectValues = [&](const char* when) {
    SCOPED_TRACE(when);
    // The pairs are built on each call, so they pick up the pointers of the latest makeStores and
    // the "new" value added further down.
    for (const auto& [store, values] : {std::pair{main, mainValues}, std::pair{custom, customValues}}) {
      std::vector<std::string> keys;
      for (const auto& [key, value] : values) {
        EXPECT_EQ(ReadText(store, key), value) << key;
        keys.push_back(key);
      }
      EXPECT_EQ(KeyTexts(store->GetKeys()), keys);
    }
    EXPECT_EQ(ReadText(main, "empty"), "<absent>");
  };
  makeStores();
  expectValues("as the earlier release left them");
  EXPECT_EQ(ReadFile(dir / "SecureStorage.json.journal"), journal) << "reading writes nothing";

  // The first write of a store rewrites all of its values sealed, in one save with the write; the
  // other store's stay as they were until its own write.
  ASSERT_TRUE(main->Add(CQXString("new"), CQXString("value")));
  mainValues["new"] = "value";
  StorageEntries entries = Entries(SecureFile());
  // The save folds the journal into the main file; "later" is opened from that file below.
  EXPECT_FALSE(std::filesystem::exists(dir / "SecureStorage.json.journal"));
  EXPECT_EQ(entries.count("SecureAsyncStorage/Qx_Reserved_Key"), 0u);
  // The mark that the store holds sealed values only. It takes the place of the old vector, which
  // no entry needs any more.
  EXPECT_EQ(entries["SecureAsyncStorage/Qx_Reserved_Sealed"], "v2");
  for (const auto& [key, value] : mainValues) {
    // Opened by the Python tool rather than the store, with the full name including the store,
    // because that name is sealed in with the value.
    EXPECT_EQ(PythonOpen(entries["SecureAsyncStorage/" + key], "SecureAsyncStorage/" + key), value) << key;
  }
  // The custom store still has its vector and no mark, as the write went to the other store only.
  EXPECT_EQ(entries.count("custom/Qx_Reserved_Key"), 1u);
  EXPECT_EQ(entries.count("custom/Qx_Reserved_Sealed"), 0u);
  EXPECT_EQ(entries["custom/pin"].rfind("v2:", 0), std::string::npos);
  makeStores();
  expectValues("after the first store's write");

  // Removing a key that does not exist succeeds and still counts as the store's first write, so it
  // rewrites the values.
  ASSERT_TRUE(custom->Remove(CQXString("never there")));
  entries = Entries(SecureFile());
  EXPECT_EQ(entries.count("custom/Qx_Reserved_Key"), 0u);
  EXPECT_EQ(entries["custom/Qx_Reserved_Sealed"], "v2");
  EXPECT_EQ(PythonOpen(entries["custom/pin"], "custom/pin", kFixtureCustomKey), "1234");
  makeStores();
  expectValues("after both stores' writes");
}

TEST_F(SecureStorageFile, EachValueIsSealedUnderItsOwnRandomVectorAndOpensElsewhere) {
  CQXSecureStorageBridge* store = Store("s");
  // A set, so that a vector used twice would leave it smaller than the number of writes.
  std::set<std::string> vectors;
  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    SCOPED_TRACE(index);
    const std::string& value = SecureStorageValues()[index];
    const std::string key = "v" + std::to_string(index);
    ASSERT_TRUE(store->Add(CQXString(key), CQXString(value)));
    const std::string sealed = Entries(SecureFile())["s/" + key];
    // The rest of the loop cuts three characters off the text, which is only right when the prefix
    // is there.
    ASSERT_EQ(sealed.rfind("v2:", 0), 0u) << sealed;
    // The vector, the cipher text (as long as the value) and the tag.
    const std::string bytes = Base64Bytes(sealed.substr(3));
    // The cipher text is not padded: the empty value takes 28 bytes and the sixteen-byte one 44.
    EXPECT_EQ(bytes.size(), 12 + value.size() + 16);
    vectors.insert(bytes.substr(0, 12));
    EXPECT_EQ(PythonOpen(sealed, "s/" + key), value);
    // The full key is sealed with the value: under another key it does not open.
    EXPECT_EQ(PythonOpen(sealed, "s/other"), "<refused>");
  }
  // The same value again, under the same key: another vector, another text.
  const std::string before = Entries(SecureFile())["s/v1"];
  ASSERT_TRUE(store->Add(CQXString("v1"), CQXString(SecureStorageValues()[1])));
  const std::string after = Entries(SecureFile())["s/v1"];
  EXPECT_NE(after, before);
  vectors.insert(Base64Bytes(after.substr(3)).substr(0, 12));
  // Five values and one repeated write make six vectors, all different.
  EXPECT_EQ(vectors.size(), SecureStorageValues().size() + 1);
  EXPECT_EQ(Entries(SecureFile()).count("s/Qx_Reserved_Key"), 0u) << "sealed values need no stored vector";

  // What the other implementation seals reads back; other stores have their own entries.
  StorageEntries entries = Entries(SecureFile());
  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    entries["s/p" + std::to_string(index)] = PythonSeal(SecureStorageValues()[index], "s/p" + std::to_string(index));
  }
  entries["other/k"] = PythonSeal("other store", "other/k");
  // The store's name ends at the first slash here, so "x/y" as a whole is the key within "s".
  entries["s/x/y"] = PythonSeal("nested key", "s/x/y");
  WriteEntries(SecureFile(), entries);
  CQXSecureStorageBridgeBase::DestroyBridges();
  // The entries were added behind the open store's back, so it is taken anew before reading.
  store = Store("s");
  for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
    EXPECT_EQ(ReadText(store, "p" + std::to_string(index)), SecureStorageValues()[index]) << index;
  }
  EXPECT_EQ(ReadText(store, "x/y"), "nested key");
  EXPECT_EQ(ReadText(Store("other"), "k"), "other store");
  EXPECT_EQ(ReadText(Store("other"), "v0"), "<absent>");
  // The keys come sorted and without the store's name, and neither the other store's entry nor the
  // sealed mark is among them.
  EXPECT_EQ(KeyTexts(store->GetKeys()),
            (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "v0", "v1", "v2", "v3", "v4", "x/y"}));
}

TEST_F(SecureStorageFile, AChangedByteOrAnotherKeyIsRefusedNeverReadAsAValue) {
  CQXSecureStorageBridge* store = Store("s");
  // The value has 68 bytes, so the sealed bytes are 96: the vector at 0 to 11, the cipher text at
  // 12 to 79 and the tag at 80 to 95. The offsets below follow from this.
  const std::string value = "a value of more than two blocks, so that a change inside reads wrong";
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString(value)));
  const std::string sealed = Entries(SecureFile())["s/k"];
  // An empty stored text stands for the sealed value of "s/other", which does not exist yet when
  // the table is built.
  struct Case {
    const char* what;
    std::string stored;
  };
  // Negative offsets count from the end, so -16 is the first byte of the tag. Cutting 24 Base64
  // characters takes 18 bytes: the whole tag and two bytes of cipher text. The change of one
  // character picks "B" where an "A" stands, so the text differs in every case.
  const std::vector<Case> cases = {
      {"first byte of the vector", FlipSealedByte(sealed, 0)},
      {"last byte of the vector", FlipSealedByte(sealed, 11)},
      {"first byte of the cipher text", FlipSealedByte(sealed, 12)},
      {"a byte inside the cipher text", FlipSealedByte(sealed, 40)},
      {"first byte of the tag", FlipSealedByte(sealed, -16)},
      {"last byte of the tag", FlipSealedByte(sealed, -1)},
      {"the tag cut off", sealed.substr(0, sealed.size() - 24)},
      {"a character of the text", sealed.substr(0, 10) + (sealed[10] == 'A' ? "B" : "A") + sealed.substr(11)},
      {"another entry's sealed value", ""},
  };
  ASSERT_TRUE(store->Add(CQXString("other"), CQXString("other value")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StorageEntries entries = Entries(SecureFile());
    // The borrowed value is intact and sealed under the same secret key; it fails only because it
    // was sealed for the name "s/other".
    entries["s/k"] = c.stored.empty() ? entries["s/other"] : c.stored;
    WriteEntries(SecureFile(), entries);
    CQXSecureStorageBridgeBase::DestroyBridges();
    store = Store("s");
    LogCapture log;
    // Starts with a known text to show that a failed TryGet leaves the caller's value alone.
    CQXString read("untouched");
    EXPECT_FALSE(store->TryGet(CQXString("k"), read));
    EXPECT_EQ(read, CQXString("untouched"));
    EXPECT_EQ(ReadText(store, "k"), "<failed>");
    EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Corrupt);
    EXPECT_EQ(store->GetLastError().GetStdString().rfind("the stored value of \"k\" cannot be read: ", 0), 0u)
        << store->GetLastError().GetStdString();
    EXPECT_TRUE(log.Contains("Failed to decrypt the entry 'k'; it is kept"));
    EXPECT_EQ(Entries(SecureFile())["s/k"], entries["s/k"]) << "the entry is kept as it is";
    // One bad entry does not stop the others of the same store from being read.
    EXPECT_EQ(ReadText(store, "other"), "other value");
  }

  // Another key text, also one that shares the first 32 bytes: refused, and read again under the
  // key it was written with.
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString(value)));
  // Two of these begin with the whole right key and go on, the last by a mere line end. A sealed
  // value must not open under them, unlike one of the earlier format, where bytes past the 32nd do
  // not count.
  for (const char* key : {"another key", "Zq_Standard_Sealing_Words and more", "Zq_Standard_Sealing_Words\n"}) {
    SCOPED_TRACE(key);
    store->SetEncryptionKey(CQXString(key));
    EXPECT_EQ(ReadText(store, "k"), "<failed>");
  }
  // The failed reads changed nothing in the file, so the right key is enough to read the value
  // again.
  store->SetEncryptionKey(CQXString(kDefaultKey));
  EXPECT_EQ(ReadText(store, "k"), value);
}

TEST_F(SecureStorageFile, EarlierValuesReadWithTheKeysFirst32BytesAndAShortVectorPadded) {
  struct Case {
    std::string key;
    std::string iv;
  };
  // The first key has 40 bytes, of which 32 are used; the second is shorter than 32. The third
  // case has a vector of 8 bytes. As it uses the built-in key, the loop also ends with that key as
  // the default.
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdefEXTRA!!!", kFixtureIv}, {"abc", kFixtureIv}, {kDefaultKey, "8 bytes!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CQXSecureStorageBridgeBase::DestroyBridges();
    // Set before the stores are made, since it is the key they start with.
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(c.key));
    std::string paddedIv = c.iv;
    // The file gets the 8 bytes as they are, while openssl encrypts with the 16-byte form. The
    // store reads the values only if it adds the same eight zeros. A full vector is left unchanged
    // by the resize.
    paddedIv.resize(16, '\0');
    StorageEntries entries{{"s/Qx_Reserved_Key", Base64Text(c.iv)},
                           {"other/Qx_Reserved_Key", Base64Text(kFixtureIv)},
                           {"other/k", Encrypt("other store", c.key)}};
    for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
      entries["s/v" + std::to_string(index)] = Encrypt(SecureStorageValues()[index], c.key, paddedIv);
    }
    WriteEntries(SecureFile(), entries);
    LogCapture log;
    CQXSecureStorageBridge* store = Store("s");
    for (size_t index = 0; index < SecureStorageValues().size(); ++index) {
      EXPECT_EQ(ReadText(store, "v" + std::to_string(index)), SecureStorageValues()[index]) << index;
    }
    EXPECT_EQ(ReadText(Store("other"), "k"), "other store");
    // The entry with the vector lies under the store's name too, but it is not listed as a key,
    // nor readable as one below.
    EXPECT_EQ(KeyTexts(store->GetKeys()), (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4"}));
    EXPECT_EQ(ReadText(store, "Qx_Reserved_Key"), "<absent>");
    // Compared as a truth value, so the warning must appear for the short vector and must not for
    // the full ones.
    EXPECT_EQ(log.Contains("IV size (8) is less than AES_BLOCK_SIZE_BYTES (16); padding it with 0s."),
              c.iv.size() == 8);
  }
}

TEST_F(SecureStorageFile, EarlierValuesThatDoNotDecryptKeepTheirVectorThroughTheRewrite) {
  // Two values share one vector but not one key, so the store can rewrite only one of them.
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)},
                              {"s/mine", Encrypt("readable")},
                              {"s/theirs", Encrypt("another key's", "another key")}});
  CQXSecureStorageBridge* store = Store("s");
  LogCapture log;
  EXPECT_EQ(ReadText(store, "theirs"), "<failed>");
  // The text comes from openssl, which finds no valid padding at the end after decrypting with the
  // wrong key.
  EXPECT_NE(store->GetLastError().GetStdString().find("bad decrypt"), std::string::npos);
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  EXPECT_TRUE(log.Contains("The store s keeps 1 values of the earlier format that do not decrypt under its key"));
  StorageEntries entries = Entries(SecureFile());
  // The vector has to stay, for without it the remaining value could never be decrypted, even
  // under its right key.
  EXPECT_EQ(entries.count("s/Qx_Reserved_Key"), 1u);
  // The mark would make the store refuse all values of the earlier format, "theirs" among them, so
  // it is held back until none is left.
  EXPECT_EQ(entries.count("s/Qx_Reserved_Sealed"), 0u) << "still migrating";
  EXPECT_EQ(entries["s/mine"].rfind("v2:", 0), 0u);
  // Encrypting again with the same key and vector gives the same text, which shows that the entry
  // was not touched.
  EXPECT_EQ(entries["s/theirs"], Encrypt("another key's", "another key"));
  // Under its own key the rest is rewritten and the vector goes.
  store->SetEncryptionKey(CQXString("another key"));
  EXPECT_EQ(ReadText(store, "theirs"), "another key's");
  // Reading under the right key does not rewrite anything; it takes this write to finish the
  // migration.
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  entries = Entries(SecureFile());
  EXPECT_EQ(entries.count("s/Qx_Reserved_Key"), 0u);
  EXPECT_EQ(entries["s/Qx_Reserved_Sealed"], "v2");
  EXPECT_EQ(PythonOpen(entries["s/theirs"], "s/theirs", "another key"), "another key's");
}

TEST_F(SecureStorageFile, TheReservedKeysAreTheStoresOwn) {
  // Both a vector and a value that depends on it are present, so damage to the reserved entry
  // would show when "old" is read.
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)}, {"s/old", Encrypt("old")}});
  CQXSecureStorageBridge* store = Store("s");
  for (const char* key : {"Qx_Reserved_Key", "Qx_Reserved_Sealed"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store->Add(CQXString(key), CQXString("x")));
    EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::BadParameters);
    EXPECT_FALSE(store->Remove(CQXString(key)));
    EXPECT_EQ(ReadText(store, key), "<absent>");
  }
  // The refused Add and Remove left the vector as it was, or this value would no longer decrypt.
  EXPECT_EQ(ReadText(store, "old"), "old");
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  // The first write has now put the mark into the file, yet reading it by name still gives
  // nothing.
  EXPECT_EQ(ReadText(store, "Qx_Reserved_Sealed"), "<absent>");
  EXPECT_EQ(KeyTexts(store->GetKeys()), (std::vector<std::string>{"k", "old"}));
}

// Whoever writes the stick and holds a copy of it from before a store's migration puts an earlier
// value back, under the store's old vector or under one changed to choose the value's first 16
// bytes. Once the store was migrated (from the earlier format, written new, or cleared) such a value
// is refused, and the next write leaves it as it is rather than sealing it.
TEST_F(SecureStorageFile, AfterItsMigrationAStoreRefusesEarlierValuesPutBack) {
  // Seventeen bytes, so the text takes two blocks: "viewer-account-0" in the first and "1" in the
  // second.
  const std::string viewer = Encrypt("viewer-account-01");
  std::string forgedIv = kFixtureIv;
  for (size_t i = 0; i < forgedIv.size(); ++i) {
    // Decrypting XORs the vector into the first block. Taking the old 16 letters out of the vector
    // and putting the wanted ones in therefore turns that block into "admin-account-01" without
    // knowing the key. The first byte, for example, becomes '0' ^ 'v' ^ 'a'.
    forgedIv[i] = static_cast<char>(forgedIv[i] ^ "viewer-account-0"[i] ^ "admin-account-01"[i]);
  }
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(forgedIv)}, {"s/role", viewer}});
  // The second block does not depend on the vector, so its "1" still follows: "admin-account-01"
  // and "1" give the text expected here.
  EXPECT_EQ(ReadText(Store("s"), "role"), "admin-account-011") << "what a store being migrated cannot tell";

  CQXSecureStorageBridgeBase::DestroyBridges();
  // Starts over with the genuine vector, so that the migration below seals the true value.
  WriteEntries(SecureFile(), {{"s/Qx_Reserved_Key", Base64Text(kFixtureIv)}, {"s/role", viewer}});
  EXPECT_EQ(ReadText(Store("s"), "role"), "viewer-account-01");
  // One store for each way to the mark: "s" by rewriting its earlier value, "fresh" by a first
  // write with nothing before it, "cleared" by a write followed by Clear.
  ASSERT_TRUE(Store("s")->Add(CQXString("other"), CQXString("x")));
  ASSERT_TRUE(Store("fresh")->Add(CQXString("other"), CQXString("x")));
  ASSERT_TRUE(Store("cleared")->Add(CQXString("k"), CQXString("v")));
  ASSERT_TRUE(Store("cleared")->Clear());
  // Each round below starts from a copy of this state, so no planted entry carries over into the
  // next.
  const StorageEntries migrated = Entries(SecureFile());
  EXPECT_EQ(migrated.count("s/Qx_Reserved_Key"), 0u);
  EXPECT_EQ(migrated.at("s/role").rfind("v2:", 0), 0u);

  struct Planting {
    const char* what;
    std::string vector;  // empty: none
  };
  const std::vector<Planting> plantings = {
      {"the old vector", Base64Text(kFixtureIv)}, {"a forged vector", Base64Text(forgedIv)}, {"no vector", ""}};
  // Three stores and three plantings make nine rounds; the outcome must be the same in each, with
  // or without a vector in the file.
  for (const char* name : {"s", "fresh", "cleared"}) {
    for (const Planting& planting : plantings) {
      SCOPED_TRACE(std::string(name) + ", " + planting.what);
      StorageEntries entries = migrated;
      // Replaces the sealed role of "s"; in the other two stores it is a new entry.
      entries[std::string(name) + "/role"] = viewer;
      if (!planting.vector.empty()) entries[std::string(name) + "/Qx_Reserved_Key"] = planting.vector;
      WriteEntries(SecureFile(), entries);
      CQXSecureStorageBridgeBase::DestroyBridges();
      CQXSecureStorageBridge* store = Store(name);
      LogCapture log;
      EXPECT_EQ(ReadText(store, "role"), "<failed>");
      EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Corrupt);
      EXPECT_EQ(
          store->GetLastError().GetStdString(),
          "the stored value of \"role\" cannot be read: it is of the earlier format, which the store no " "longer holds");
      // In a store still migrating, this write would seal the readable earlier values. Here the
      // mark is already set, so the planted entry is neither converted nor dropped.
      ASSERT_TRUE(store->Add(CQXString("later"), CQXString("y")));
      EXPECT_EQ(Entries(SecureFile())[std::string(name) + "/role"], viewer);
      EXPECT_EQ(ReadText(store, "role"), "<failed>");
      // The note about an unused vector appears only when one was planted.
      EXPECT_EQ(log.Contains("holds sealed values only; the vector of the earlier format found in it is not used"),
                !planting.vector.empty());
      // "cleared" never had this entry; in the other two it must read on beside the refused one.
      if (std::string(name) != "cleared") EXPECT_EQ(ReadText(store, "other"), "x");
    }
  }
}

TEST_F(SecureStorageFile, TheKeyComesFromTheFileTheTextTheEnvironmentOrIsBuiltIn) {
  using namespace std::string_literals;
  const std::filesystem::path file = dir / "key";
  const std::string missing = (dir / "missing").string();
  // The three sources as they are handed over, with a null pointer for one not given, and either
  // the key chosen or the error expected.
  struct Case {
    const char* what;
    std::string fileBytes;  // "<none>": no file given
    const char* text;
    const char* environment;
    std::string key;  // empty: refused, with this error
    std::string error;
  };
  // One line end is removed and no more: "key\r\n" gives "key", but "key\r\n\n" loses only its
  // last character and keeps "\r\n". A source that is given but empty is an error, and the next
  // one is not tried. The limit is 4096 bytes: that many are accepted, one more is refused. The
  // literal with zero bytes is split after \xff because the following "a" would be read as another
  // hex digit.
  const std::vector<Case> cases = {
      {"the file first", "from the file\n", "text", "environment", "from the file", ""},
      {"one line end only", "key\r\n\n", nullptr, nullptr, "key\r\n", ""},
      {"a line end of its own", "key\r\n", nullptr, nullptr, "key", ""},
      {"every byte",
       "\0bin\xff" "ary\0"s, nullptr, nullptr,
       "\0bin\xff" "ary\0"s, ""},
      {"the longest", std::string(4096, 'k'), nullptr, nullptr, std::string(4096, 'k'), ""},
      {"then the text", "<none>", "text", "environment", "text", ""},
      {"then the environment", "<none>", nullptr, "environment", "environment", ""},
      {"then the built-in key", "<none>", nullptr, nullptr, kDefaultKey, ""},
      {"an empty file", "\n", nullptr, nullptr, "", "the key file " + file.string() + " is empty"},
      {"too long a file", std::string(4097, 'k'), nullptr, nullptr, "",
       "the key file " + file.string() + " holds more than 4096 bytes"},
      {"an empty text", "<none>", "", "environment", "", "the key given is empty"},
      {"an empty environment", "<none>", nullptr, "", "", "the key of QX_SECURE_STORAGE_KEY is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file stays on disk from one case to the next; what counts as not given is the null
    // pointer passed below.
    if (c.fileBytes != "<none>") ASSERT_TRUE(WriteFile(file, c.fileBytes));
    CQXString key("untouched");
    CQXString error;
    const bool chosen = CQXSecureStorageBridgeBase::ChooseEncryptionKey(
        c.fileBytes != "<none>" ? file.c_str() : nullptr, c.text, c.environment, key, error);
    EXPECT_EQ(chosen, !c.key.empty()) << error.GetStdString();
    EXPECT_EQ(chosen ? key.GetStdString() : error.GetStdString(), chosen ? c.key : c.error);
  }
  CQXString key;
  CQXString error;
  // A text is given as well, yet the unreadable file is reported: falling back would use another
  // key than the one asked for.
  EXPECT_FALSE(CQXSecureStorageBridgeBase::ChooseEncryptionKey(missing.c_str(), "text", nullptr, key, error));
  EXPECT_EQ(error.GetStdString(), "the key file " + missing + " cannot be read: No such file or directory");
  // A directory is reported with the system's text as well, not as an empty key file.
  EXPECT_FALSE(CQXSecureStorageBridgeBase::ChooseEncryptionKey(dir.Path().c_str(), nullptr, nullptr, key, error));
  EXPECT_EQ(error.GetStdString(), "the key file " + dir.Path().string() + " cannot be read: Is a directory");
}

TEST_F(SecureStorageFile, ACorruptFileStaysIntactAndWritesFailUntilClearSetsItAside) {
  const std::string broken = "{\"s/k\": \"broken";
  ASSERT_TRUE(WriteFile(SecureFile(), broken));
  CQXSecureStorageBridge* store = Store("s");
  const CQXString cause(SecureFile().string() +
                        " does not read as a store: Missing a closing quotation mark in string.");
  // Each request below fails with the same cause, so a caller learns why whichever one it makes
  // first.
  EXPECT_FALSE(store->Open());
  EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Corrupt);
  EXPECT_EQ(store->GetLastError(), cause);
  EXPECT_FALSE(store->Add(CQXString("k"), CQXString("v")));
  EXPECT_EQ(store->GetLastError(), cause);
  EXPECT_FALSE(store->Remove(CQXString("k")));
  EXPECT_EQ(ReadText(store, "k"), "<failed>");
  // The list is empty here for a file that cannot be read as well as for an empty store; the
  // status tells them apart.
  EXPECT_TRUE(store->GetKeys().empty());
  // None of the refused requests wrote to the file, so what can still be rescued from it by hand
  // is there.
  EXPECT_EQ(ReadFile(SecureFile()), broken);

  // Every store's entries go aside with the file.
  CQXSecureStorageBridge* other = Store("other");
  // Clear is the one request that goes through: it moves the unreadable file aside and starts a
  // new one.
  EXPECT_TRUE(store->Clear());
  EXPECT_EQ(ReadFile(SecureFile()), "{}");
  // This store was taken before the Clear, and its write lands in the new file without being
  // opened again.
  ASSERT_TRUE(other->Add(CQXString("k"), CQXString("for other")));
  ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  CQXSecureStorageBridgeBase::DestroyBridges();
  EXPECT_EQ(Store("s")->Get(CQXString("k")), CQXString("v"));
  EXPECT_EQ(Store("other")->Get(CQXString("k")), CQXString("for other"));
  // The name's ending is not fixed, so the folder is searched by prefix. Exactly one such file
  // must exist, with the broken text byte for byte.
  size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().rfind("SecureStorage.json.damaged-", 0) != 0) continue;
    EXPECT_EQ(ReadFile(entry.path()), broken);
    ++kept;
  }
  EXPECT_EQ(kept, 1u);
}

TEST_F(SecureStorageFile, ClearRemovesEveryEntryOfTheStoreAndLeavesOtherStores) {
  // Store "a" begins in the earlier format, so its first Add below also rewrites "old" before the
  // Clear.
  WriteEntries(SecureFile(), {{"a/Qx_Reserved_Key", Base64Text(kFixtureIv)}, {"a/old", Encrypt("old")}});
  CQXSecureStorageBridge* a = Store("a");
  CQXSecureStorageBridge* b = Store("b");
  // The key with a slash shows that Clear goes by the store's name in front and not by the depth
  // of the name.
  for (const char* key : {"x", "y/z"}) {
    ASSERT_TRUE(a->Add(CQXString(key), CQXString("a")));
    ASSERT_TRUE(b->Add(CQXString(key), CQXString("b")));
  }
  EXPECT_TRUE(a->Clear());
  EXPECT_TRUE(a->GetKeys().empty());
  EXPECT_EQ(KeyTexts(b->GetKeys()), (std::vector<std::string>{"x", "y/z"}));
  // Each store keeps its record that it holds sealed values only; a's earlier value went too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : Entries(SecureFile())) keys.push_back(key);
  // The mark outlives the Clear, so earlier values put into the emptied store afterwards are still
  // refused.
  EXPECT_EQ(keys, (std::vector<std::string>{"a/Qx_Reserved_Sealed", "b/Qx_Reserved_Sealed", "b/x", "b/y/z"}));
  // Clearing a store without values succeeds too.
  EXPECT_TRUE(a->Clear());
}

TEST_F(SecureStorageFile, AFailedSaveFailsTheWriteAndLosesNothingOfAnEarlierStore) {
  PlaceEarlierReleaseStore();
  // Both files are kept as text, because the comparison after the failure is of bytes and not
  // merely of entries.
  const std::string file = ReadFile(SecureFile());
  const std::string journal = ReadFile(dir / "SecureStorage.json.journal");
  {
    // The save that rewrites the store fails: the files stay as they were, and so does what reads.
    StopAtSaveStorePriv::Installed failing(1, false);
    // Made while the failing back end is installed, so its first save is the one that fails.
    CQXSecureStorageBridge* store = Store("SecureAsyncStorage");
    EXPECT_FALSE(store->Add(CQXString("k"), CQXString("v")));
    EXPECT_EQ(store->GetLastStatus(), CQXPersistentStore::Full);
    EXPECT_EQ(ReadFile(SecureFile()), file);
    EXPECT_EQ(ReadFile(dir / "SecureStorage.json.journal"), journal);
    // The store in memory matches the files again: the old value still decrypts and the new one is
    // not there.
    EXPECT_EQ(ReadText(store, "token"), "def456");
    EXPECT_EQ(ReadText(store, "k"), "<absent>");
    // The next write rewrites it.
    ASSERT_TRUE(store->Add(CQXString("k"), CQXString("v")));
  }
  // Opened again through the ordinary back end, so the values come from the disk and not from
  // memory.
  CQXSecureStorageBridgeBase::DestroyBridges();
  CQXSecureStorageBridge* store = Store("SecureAsyncStorage");
  EXPECT_EQ(ReadText(store, "token"), "def456");
  EXPECT_EQ(ReadText(store, "k"), "v");
  // The second write made up for the failed one and sealed the earlier value as well.
  EXPECT_EQ(Entries(SecureFile())["SecureAsyncStorage/token"].rfind("v2:", 0), 0u);
}

TEST_F(SecureStorageFile, LogsNeverHoldAValueOrItsCipherText) {
  // Starts before the store is made, so the lines of its opening are searched too.
  LogCapture log;
  CQXSecureStorageBridge* store = Store("s");
  ASSERT_TRUE(store->Add(CQXString("token"), CQXString("secret-value")));
  const std::string cipher = Entries(SecureFile())["s/token"];
  store->Get(CQXString("token"));
  // The read under a wrong key is there for its failure message, which must not carry the stored
  // text either.
  store->SetEncryptionKey(CQXString("wrong"));
  store->Get(CQXString("token"));
  store->Remove(CQXString("token"));
  // With no lines at all the loop below would pass without checking anything.
  ASSERT_FALSE(log.Lines().empty());
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.message.find("secret-value"), std::string::npos) << line.message;
    // Skips "v2:", which is the same for each value. The next 12 characters encode the first 9
    // bytes of the random vector, enough to recognise this entry's text.
    EXPECT_EQ(line.message.find(cipher.substr(3, 12)), std::string::npos) << line.message;
  }
}

}  // namespace
}  // namespace qxtest::secure_storage
