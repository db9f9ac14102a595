/*
 * Keeps font records in a map keyed by family. Records are stored and returned by value, so a
 * result stays usable after its family is replaced or removed.
 */
#include "utility/FontRegistry.h"

#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

constexpr const char* kFontRegistryTag = "FontRegistry";

}  // namespace

// A plain insert would keep the old record when the family is already present.
void FontRegistry::RegisterFont(const FontRegistryInfo& info) { m_fonts.insert_or_assign(info.family, info); }

bool FontRegistry::HasFont(const std::string& family) const { return m_fonts.find(family) != m_fonts.end(); }

FontRegistryInfo FontRegistry::GetFontInfo(const std::string& family) const {
  const auto found = m_fonts.find(family);
  // HasFont is the silent test; callers that expect unknown families ask it first to avoid this
  // warning.
  if (found == m_fonts.end()) {
    QX_LOG(kFontRegistryTag, CQXLogSeverity::Warning,
           "Attempted to get the information of a font named [%s] that does not exist in the registry.",
           family.c_str());
    return FontRegistryInfo{};
  }
  return found->second;
}

void FontRegistry::RemoveFont(const std::string& family) {
  if (m_fonts.erase(family) == 0) {
    QX_LOG(kFontRegistryTag, CQXLogSeverity::Warning,
           "Attempted to remove font named [%s] that does not exist in the registry.", family.c_str());
  }
}

void FontRegistry::Clear() { m_fonts.clear(); }

}  // namespace qx::react
