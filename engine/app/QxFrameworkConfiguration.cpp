/*
 * Keeps the values a framework is made with, and one process-wide copy that MakeCurrent overwrites
 * as a whole.
 */
#include "app/QxFrameworkConfiguration.h"

namespace {

CQXFrameworkConfiguration& Current() {
  static CQXFrameworkConfiguration configuration;
  return configuration;
}

}  // namespace

// Both keys exist from the start and none is removed, so the at() calls below cannot throw.
CQXFrameworkConfiguration::CQXFrameworkConfiguration() : m_textAtlasSizes{{0, 1024}, {1, 1024}} {}

const CQXFrameworkConfiguration& CQXFrameworkConfiguration::GetCurrent() { return Current(); }

void CQXFrameworkConfiguration::MakeCurrent() const { Current() = *this; }

void CQXFrameworkConfiguration::SetTextAtlasSize(uint16_t size, int32_t textType) {
  if (textType == 0 || textType == 1) {
    m_textAtlasSizes[textType] = size;
  } else if (textType == kTextTypeAll) {
    m_textAtlasSizes[0] = size;
    m_textAtlasSizes[1] = size;
  }
}

uint16_t CQXFrameworkConfiguration::GetTextAtlasSize(int32_t textType) const {
  if (textType == 0 || textType == 1) {
    return m_textAtlasSizes.at(textType);
  }
  // Sizes 1024 and 1024 give 1024; 1024 and 2048 give 0.
  if (textType == kTextTypeAll && m_textAtlasSizes.at(0) == m_textAtlasSizes.at(1)) {
    return m_textAtlasSizes.at(0);
  }
  return 0;
}
