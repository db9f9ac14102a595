#include "utility/FontRegistry.h"

namespace qx::react {

void FontRegistry::AddFont(FontRegistryInfo info) {
  std::string family = info.family;
  m_fonts.insert_or_assign(std::move(family), std::move(info));
}

bool FontRegistry::HasFont(const std::string& family) const { return m_fonts.find(family) != m_fonts.end(); }

FontRegistryInfo FontRegistry::GetFontInfo(const std::string& family) const {
  const auto found = m_fonts.find(family);
  return found != m_fonts.end() ? found->second : FontRegistryInfo{};
}

}  // namespace qx::react
