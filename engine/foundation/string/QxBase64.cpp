/*
 * Converts between bytes and Base64 text. Encoding packs three bytes into four characters and pads
 * the end with '='; decoding collects six bits per character and emits a byte whenever eight are
 * available, skipping padding and logging characters it does not know.
 */
#include "foundation/string/QxBase64.h"

#include "foundation/diagnostics/QxLog.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::vector<char> QxBase64Encode(const uint8_t* bytes, size_t count) {
  std::vector<char> text(QxBase64EncodedSize(count));
  QxBase64EncodeTo(bytes, count, text.data());
  return text;
}

// Needs room for four characters per started group of three bytes and writes no terminating zero.
// Bytes 4D 61 6E become "TWFu".
void QxBase64EncodeTo(const uint8_t* bytes, size_t count, char* text) {
  size_t i = 0;
  for (; i + 3 <= count; i += 3, text += 4) {
    const uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text[0] = kAlphabet[(group >> 18) & 0x3F];
    text[1] = kAlphabet[(group >> 12) & 0x3F];
    text[2] = kAlphabet[(group >> 6) & 0x3F];
    text[3] = kAlphabet[group & 0x3F];
  }
  const size_t rest = count - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: 4D alone gives "TQ==", 4D 61 gives "TWE=".
    const uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text[0] = kAlphabet[(group >> 18) & 0x3F];
    text[1] = kAlphabet[(group >> 12) & 0x3F];
    text[2] = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    text[3] = '=';
  }
}

std::vector<uint8_t> QxBase64Decode(const char* text, size_t count) {
  std::vector<uint8_t> bytes;
  if (text == nullptr) return bytes;
  bytes.reserve(3 * count / 4);
  uint32_t accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c == '=') continue;
    const int sextet = SextetOf(c);
    if (sextet < 0) {
      QX_LOG("QxBase64Decode", CQXLogSeverity::Error, "Non-Base64 character '%c' (0x%x) detected.", c,
             static_cast<unsigned>(static_cast<unsigned char>(c)));
      continue;
    }
    // For "TQ==", 19 and 16 make 1232 in 12 bits; shifting out 4 leaves 77, or 4D.
    accumulator = (accumulator << 6) | static_cast<uint32_t>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(accumulator >> bits));
      // Keeps just the bits not yet emitted, so the accumulator never exceeds 12 bits; leftovers
      // at the end are dropped.
      accumulator &= (1u << bits) - 1;
    }
  }
  return bytes;
}
