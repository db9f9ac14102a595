#pragma once
// A length given as a percentage: the number before the "%" (50 for "50%"), not a fraction.

namespace qx {

struct Percentage {
  float value = 0.0f;
};

}  // namespace qx
