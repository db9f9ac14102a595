#pragma once
// One font of the font registry as JavaScript describes it: {"family", "file", "style"}.

#include <string>

namespace qx::react {

struct FontRegistryInfo {
  std::string family;
  std::string file;
  std::string style;
};

}  // namespace qx::react
