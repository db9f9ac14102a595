#pragma once
// The keys and names that the seed maker writes under and the targets read with: a seed left
// unchanged is a value that opens, an item that passes.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/string/QxString.h"

// The sealed secure values' key and the entry they belong to.
inline std::array<uint8_t, 32> QxFuzzSecureValueKey() {
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}
inline CQXString QxFuzzSecureFullKey() { return CQXString("settings/token"); }

// The earlier values' key (the key text "lumo-fuzz-key", zero-padded) and the store's vector; the
// committed seeds were made with
//   openssl enc -aes-256-cbc -nosalt -base64 -A -K <key in hex> -iv 05101b26313c47525d68737e89949faa
inline std::array<uint8_t, 32> QxFuzzEarlierKey() {
  std::array<uint8_t, 32> key{};
  const char text[] = "lumo-fuzz-key";
  for (size_t i = 0; i + 1 < sizeof text; ++i) key[i] = static_cast<uint8_t>(text[i]);
  return key;
}
inline std::vector<uint8_t> QxFuzzEarlierVector() {
  std::vector<uint8_t> iv(16);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i * 11 + 5);
  return iv;
}

// The disk cache's item key.
inline std::vector<uint8_t> QxFuzzCacheKey() {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 3);
  return key;
}
