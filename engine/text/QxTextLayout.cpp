/*
 * Fills in and reads the runs and lines of a layout, with index checks on the way.
 */
#include "text/QxTextLayout.h"

bool CQXTextLayoutLineRun::SetGlyph(uint32_t index, const CQXTextLayoutGlyph& glyph) {
  if (index >= m_glyphs.size()) {
    return false;
  }
  CQXTextLayoutGlyph& target = m_glyphs[index];
  // Size and advances stay those of the glyph added before.
  target.x = glyph.x;
  target.y = glyph.y;
  target.glyphIndex = glyph.glyphIndex;
  return true;
}

void CQXTextLayoutLineRun::Shift(float dx) {
  for (CQXTextLayoutGlyph& glyph : m_glyphs) {
    glyph.x += dx;
  }
}

void CQXTextLayoutLineRun::SetUnderline(float position, float thickness) {
  // A separate flag, since 0 is a possible position as well.
  m_underline = 1;
  m_underlinePosition = position;
  m_underlineThickness = thickness;
}

const CQXTextLayoutLineRun* CQXTextLayoutLine::GetRun(uint32_t index) const {
  return index < m_runs.size() ? m_runs[index].get() : nullptr;
}

CQXTextLayoutLineRun* CQXTextLayoutLine::GetRun(uint32_t index) {
  return index < m_runs.size() ? m_runs[index].get() : nullptr;
}

// Null is dropped, so GetRun returns null only past the end.
void CQXTextLayoutLine::AddRun(std::unique_ptr<CQXTextLayoutLineRun> run) {
  if (run) {
    m_runs.push_back(std::move(run));
  }
}
