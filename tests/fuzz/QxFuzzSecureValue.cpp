// A secure-storage value as the store's file holds it, read as the store reads it: a sealed value
// opens only when every byte of it is the one its writer wrote, under its key and for its entry;
// anything else is an error that leaves the value alone. An earlier value that decrypts is
// resealed on migration and opens to the same bytes. Any bytes sealed open to themselves, and a
// changed byte of the sealed text is refused.

#include <cstdint>
#include <string>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSeedKeys.h"
#include "QxFuzzSupport.h"
#include "filestorage/QxSecureValueFormat.h"

namespace {

const std::string kUntouched = "untouched";

// Opens the text, checking that a refusal says why and leaves the value as it was.
bool Opens(const CQXSecureValueKey& key, const CQXString& fullKey, const CQXString& sealed, std::string& value) {
  std::string error;
  value = kUntouched;
  const bool opened = QxOpenSealedValue(key, fullKey, sealed, value, error);
  QX_FUZZ_CHECK(opened || (!error.empty() && value == kUntouched));
  return opened;
}

CQXSecureValueKey OtherKey() {
  CQXSecureValueKey key = QxFuzzSecureValueKey();
  key[31] ^= 0x80;
  return key;
}

// A value that opened: the same text under another key or for another entry, or with any one
// byte changed, does not.
void CheckOnlyItselfOpens(const CQXString& sealed) {
  std::string value;
  QX_FUZZ_CHECK(!Opens(OtherKey(), QxFuzzSecureFullKey(), sealed, value));
  QX_FUZZ_CHECK(!Opens(QxFuzzSecureValueKey(), CQXString("settings/other"), sealed, value));
  const std::string& text = sealed.GetStdString();
  for (size_t at = 0; at < text.size(); ++at) {
    for (const uint8_t flip : {0x01, 0x20}) {
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      QX_FUZZ_CHECK(!Opens(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), CQXString(changed), value));
    }
  }
}

void Seal(const std::string& plain, CQXString& sealed) {
  std::string error;
  QX_FUZZ_CHECK(QxSealSecureValue(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), CQXString(plain), sealed, error));
  QX_FUZZ_CHECK(QxIsSealedValue(sealed));
}

// The stored text, as the store reads an entry.
void ReadStored(const std::string& stored) {
  const CQXString text(stored);
  std::string value;
  if (QxIsSealedValue(text)) {
    if (Opens(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), text, value)) CheckOnlyItselfOpens(text);
    return;
  }
  std::string error;
  value = kUntouched;
  if (!QxDecryptEarlierValue(QxFuzzEarlierKey(), QxFuzzEarlierVector(), text, value, error)) {
    QX_FUZZ_CHECK(!error.empty() && value == kUntouched);
    return;
  }
  // The cipher's last block carries between one and sixteen bytes of padding.
  QX_FUZZ_CHECK(value.size() < stored.size());
  // Migration: the plain bytes are sealed for the entry and read back from then on.
  CQXString sealed;
  Seal(value, sealed);
  std::string opened;
  QX_FUZZ_CHECK(Opens(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), sealed, opened) && opened == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  const std::string input(reinterpret_cast<const char*>(data), size);
  ReadStored(input);

  // The input's bytes as a value: sealed, they open to themselves, and one changed byte (where the
  // input's last byte says) is refused.
  CQXString sealed;
  Seal(input, sealed);
  std::string opened;
  QX_FUZZ_CHECK(Opens(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), sealed, opened) && opened == input);
  std::string changed = sealed.GetStdString();
  const size_t at = size == 0 ? 0 : data[size - 1] % changed.size();
  changed[at] = static_cast<char>(changed[at] ^ (size == 0 ? 1 : data[0] | 1));
  QX_FUZZ_CHECK(!Opens(QxFuzzSecureValueKey(), QxFuzzSecureFullKey(), CQXString(changed), opened));
  return 0;
}
