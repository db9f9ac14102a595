/*
 * Maps each code point below 128 to the glyph of the same number, others to kReplacementGlyph.
 */
#include "overlay/QxPixelFont.h"

const uint8_t* CQXPixelFont::GetPNGData() { return nullptr; }
size_t CQXPixelFont::GetPNGSize() { return 0; }
uint32_t CQXPixelFont::GlyphFromCodePoint(uint32_t codePoint) { return codePoint < 128 ? codePoint : kReplacementGlyph; }
uint32_t CQXPixelFont::CodePointFromGlyph(uint32_t glyph) { return glyph; }
