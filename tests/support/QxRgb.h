#pragma once
// A colour as the tests compare it: red, green and blue as bytes 0 to 255.

#include <ostream>

namespace qxtest {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

}  // namespace qxtest
