#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks).

#include <cstddef>
#include <cstdint>
#include <vector>

// The encoding of count bytes, without a terminator.
std::vector<char> QxBase64Encode(const uint8_t* bytes, size_t count);
// How long the encoding of count bytes is, and the encoding written to `text`, which holds that
// many characters (no terminator is written).
constexpr size_t QxBase64EncodedSize(size_t count) { return 4 * ((count + 2) / 3); }
void QxBase64EncodeTo(const uint8_t* bytes, size_t count, char* text);

// The bytes of base64 text. Padding is optional; any character outside the alphabet is logged
// and skipped, so text broken into lines still decodes.
std::vector<uint8_t> QxBase64Decode(const char* text, size_t count);
