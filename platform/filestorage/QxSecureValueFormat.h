#pragma once
// The two forms of a secure-storage value, as the set-top store keeps them in its file.
//
// Sealed (written now): "v2:" and the base64 of a fresh random 12-byte initialisation vector, the
// AES-256-GCM cipher text of the value's bytes and the 16-byte authentication tag. The key is the
// store's value key (HKDF-SHA256 of its key text); the entry's full key ("<store>/<key>") is
// authenticated with the value, so a value moved to another key does not open either. A changed
// byte anywhere, or another key, makes opening fail: never a wrong value.
//
// Earlier (read only): the base64 of the AES-256-CBC cipher text (PKCS#7 padding) under the first
// 32 bytes of the key text, zero-padded, and the store's one vector of its "Qx_Reserved_Key" entry.
// It carries no authentication: a changed byte in the last block is caught by its padding at most.
//
// Threads: any thread; nothing is kept.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/string/QxString.h"

using CQXSecureValueKey = std::array<uint8_t, 32>;

// "v2:": an earlier value is base64 alone and never holds the colon.
const std::string& QxSealedValuePrefix();
bool QxIsSealedValue(const CQXString& stored);

// The sealed text of the value's bytes for the full key; false with the reason in error when the
// library fails.
bool QxSealSecureValue(const CQXSecureValueKey& key, const CQXString& fullKey, const CQXString& value,
                       CQXString& sealed, std::string& error);
// The value's bytes; false with the reason in error when the text is not a sealed value or does
// not authenticate under the key and the full key.
bool QxOpenSealedValue(const CQXSecureValueKey& key, const CQXString& fullKey, const CQXString& sealed,
                       std::string& value, std::string& error);
// The plain bytes of an earlier value; false with the reason in error when it does not decrypt.
bool QxDecryptEarlierValue(const CQXSecureValueKey& key, const std::vector<uint8_t>& iv, const CQXString& stored,
                           std::string& value, std::string& error);
