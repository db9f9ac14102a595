#pragma once
// The fonts the JavaScript application has registered during one start of its bridge, by family
// name. The bridge makes a new, empty registry at every start.
//
// Threads: main thread.

#include <map>
#include <string>

#include "props/FontRegistryInfo.h"

namespace qx::react {

class FontRegistry {
 public:
  FontRegistry() = default;
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Registers the font under its family, replacing what that family held.
  void AddFont(FontRegistryInfo info);
  bool HasFont(const std::string& family) const;
  // Empty information for an unknown family.
  FontRegistryInfo GetFontInfo(const std::string& family) const;

 private:
  std::map<std::string, FontRegistryInfo> m_fonts;
};

}  // namespace qx::react
