#pragma once
// The fonts the JavaScript application has registered during one start of its bridge, by family
// name (exact, case-sensitive). The bridge makes a new, empty registry at every start; JavaScript
// edits it through the "FontRegistry" module and text components read it for their font family.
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
  void RegisterFont(const FontRegistryInfo& info);
  bool HasFont(const std::string& family) const;
  // Empty information (and a WARNING line) for an unknown family.
  FontRegistryInfo GetFontInfo(const std::string& family) const;
  // A WARNING line for an unknown family.
  void RemoveFont(const std::string& family);
  void Clear();

 private:
  std::map<std::string, FontRegistryInfo> m_fonts;
};

}  // namespace qx::react
