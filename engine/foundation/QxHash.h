#pragma once
// Message digests as lower-case hexadecimal text.

#include "foundation/QxString.h"

class CQXHash {
 public:
  // The digest of the string's bytes (no terminator): 32, 40 and 64 hexadecimal digits.
  static CQXString MD5(const CQXString& text);
  static CQXString SHA1(const CQXString& text);
  static CQXString SHA256(const CQXString& text);
};
