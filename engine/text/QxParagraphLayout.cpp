#include "text/QxParagraphLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include <hb-ft.h>
#include <hb.h>

#include "foundation/diagnostics/QxLog.h"
#include "text/QxTextRendererFT.h"

namespace {

constexpr char32_t kSpace = U' ';

constexpr char32_t kReplacement = 0xFFFD;

// HarfBuzz takes UTF-8 and breaking works on code points: the paragraph is decoded once and
// encoded again, remembering where each code point starts. Decoded text holds scalar values only.
void EncodeUtf8(std::u32string_view text, std::string& bytes, std::vector<uint32_t>& offsets) {
  bytes.clear();
  offsets.clear();
  offsets.reserve(text.size() + 1);
  for (const char32_t c : text) {
    offsets.push_back(static_cast<uint32_t>(bytes.size()));
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  offsets.push_back(static_cast<uint32_t>(bytes.size()));
}

// Letter spacing goes between glyphs, not after the last one.
float ShapedWidth(std::span<const CQXParagraphLayout::ShapedGlyph> glyphs, float spacing) {
  if (glyphs.empty()) {
    return 0.0f;
  }
  int64_t advance = 0;
  for (const CQXParagraphLayout::ShapedGlyph& glyph : glyphs) {
    advance += glyph.xAdvance;
  }
  return static_cast<float>(advance) / 64.0f + spacing * static_cast<float>(glyphs.size() - 1);
}

// The HarfBuzz font of a face lives in the face's client slot and goes with the face, so that
// every paragraph shaped in the face shares its layout tables and shaping plans instead of
// loading them again. Null when the slot holds something else.
void DestroyFaceFont(void* object) {
  FT_Face face = static_cast<FT_Face>(object);
  hb_font_destroy(static_cast<hb_font_t*>(face->generic.data));
  face->generic.data = nullptr;
}

hb_font_t* FaceFont(FT_Face face) {
  if (face->generic.data != nullptr) {
    return face->generic.finalizer == &DestroyFaceFont ? static_cast<hb_font_t*>(face->generic.data) : nullptr;
  }
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  face->generic.data = font;
  face->generic.finalizer = &DestroyFaceFont;
  return font;
}

// A HarfBuzz buffer in the shape of a container, so that the thread keeps it between paragraphs
// with the rest of their working memory (text/QxTextScratch.h): its arrays stay allocated when it
// is emptied. Its capacity is the longest text it was given, in glyphs of an info and a position.
class ShapingBuffer {
 public:
  using value_type = std::pair<hb_glyph_info_t, hb_glyph_position_t>;

  ShapingBuffer() = default;
  ~ShapingBuffer() {
    if (m_buffer != nullptr) {
      hb_buffer_destroy(m_buffer);
    }
  }
  ShapingBuffer(ShapingBuffer&& other) noexcept
      : m_buffer(std::exchange(other.m_buffer, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)) {}
  ShapingBuffer& operator=(ShapingBuffer&& other) noexcept {
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_capacity, other.m_capacity);
    return *this;
  }
  ShapingBuffer(const ShapingBuffer&) = delete;
  ShapingBuffer& operator=(const ShapingBuffer&) = delete;

  void clear() {
    if (m_buffer != nullptr) {
      hb_buffer_clear_contents(m_buffer);
    }
  }
  size_t capacity() const { return m_capacity; }

  // Null when HarfBuzz could not make one.
  hb_buffer_t* Get() {
    if (m_buffer == nullptr) {
      m_buffer = hb_buffer_create();
    }
    return hb_buffer_allocation_successful(m_buffer) ? m_buffer : nullptr;
  }
  // Starts a shaping of the bytes, which the buffer must be able to hold.
  void Fill(const char* bytes, uint32_t length) {
    hb_buffer_clear_contents(m_buffer);
    hb_buffer_set_cluster_level(m_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_add_utf8(m_buffer, bytes, static_cast<int>(length), 0, -1);
    m_capacity = std::max<size_t>(m_capacity, hb_buffer_get_length(m_buffer));
  }

 private:
  hb_buffer_t* m_buffer = nullptr;
  size_t m_capacity = 0;
};

}  // namespace

// --- CQXHBFontInstanceFT ---

CQXHBFontInstanceFT::CQXHBFontInstanceFT(CQXTextRendererFT* renderer, const CQXFontRun& run, uint8_t flag)
    : m_renderer(renderer), m_run(run), m_flag(flag) {
  switch (run.baselineMode) {
    case CQXFontRun::Subscript:
      m_effectiveSize = kScriptSizeFactor * run.size;
      m_baselineOffset = run.baselineShift - kScriptShiftFactor * run.size;
      break;
    case CQXFontRun::Superscript:
      m_effectiveSize = kScriptSizeFactor * run.size;
      m_baselineOffset = run.baselineShift + kScriptShiftFactor * run.size;
      break;
    default:
      m_effectiveSize = run.size;
      m_baselineOffset = run.baselineShift;
      break;
  }
  m_spacing = (run.tracking + run.kerning) / 1000.0f * m_effectiveSize;
  m_kerningOffset = run.kerning / 1000.0f * m_effectiveSize;

  FT_Face face = renderer != nullptr ? renderer->GetFace(run.fontId) : nullptr;
  // A face without outlines may have no units per em; it is measured as no face rather than
  // divided by zero.
  if (face == nullptr || face->units_per_EM == 0) {
    return;
  }
  m_scaleFactor = m_effectiveSize / static_cast<float>(face->units_per_EM);
  m_ascender = std::round(static_cast<float>(face->ascender) * m_scaleFactor);
  m_descender = std::round(std::fabs(static_cast<float>(face->descender) * m_scaleFactor));
  m_lineHeight = std::round(static_cast<float>(face->height) * m_scaleFactor);
  m_underlinePosition = static_cast<float>(face->underline_position) * m_scaleFactor;
  m_underlineThickness = static_cast<float>(face->underline_thickness) * m_scaleFactor;
}

// --- CQXParagraphLayout::VisualRun and Line ---

CQXParagraphLayout::VisualRun::VisualRun(const CQXHBFontInstanceFT* font, uint32_t start,
                                         std::span<const ShapedGlyph> glyphs)
    : m_font(font), m_start(start) {
  m_glyphs->assign(glyphs.begin(), glyphs.end());
  const float spacing = font != nullptr ? font->GetSpacing() : 0.0f;
  m_pens->reserve(glyphs.size() * 2);
  float penX = 0.0f;
  float penY = 0.0f;
  for (const ShapedGlyph& glyph : glyphs) {
    // HarfBuzz offsets point up; layout y grows downwards.
    m_pens->push_back(penX + static_cast<float>(glyph.xOffset) / 64.0f);
    m_pens->push_back(penY - static_cast<float>(glyph.yOffset) / 64.0f);
    penX += static_cast<float>(glyph.xAdvance) / 64.0f + spacing;
    penY -= static_cast<float>(glyph.yAdvance) / 64.0f;
  }
}

float CQXParagraphLayout::VisualRun::GetWidth() const {
  return ShapedWidth(*m_glyphs, m_font != nullptr ? m_font->GetSpacing() : 0.0f);
}

float CQXParagraphLayout::Line::GetWidth() const {
  float width = 0.0f;
  for (const std::shared_ptr<VisualRun>& run : m_runs) {
    width += run->GetWidth();
  }
  return width;
}

// --- CQXParagraphLayout ---

namespace {

// A paragraph is shaped a window at a time: the text from the current position far enough to fill
// the next line, never the whole rest. A long paragraph then costs time in proportion to its length
// and memory in proportion to a line, where shaping the rest for every line cost both in proportion
// to the rest. The first window holds a paragraph of common length whole, so that its lines are
// slices of one shaping; a window that fits the line without reaching the paragraph's end is
// shaped again twice as long.
constexpr uint32_t kFirstWindow = 4096;
// After a line that could not be cut from the window (a cut that changes the shaping, or a
// right-to-left text), the next window is a few lines long.
constexpr uint32_t kLinesPerWindow = 4;
constexpr uint32_t kSmallestWindow = 256;

}  // namespace

class CQXParagraphLayout::Priv {
 public:
  ~Priv() {
    if (ownsFont) {
      hb_font_destroy(font);
    }
  }

  // Gives the face of the paragraph's font its size and finds the HarfBuzz font over it.
  bool PrepareFont();
  // Shapes count code points from position from into glyphs; clusters count bytes from there.
  void Shape(uint32_t from, uint32_t count, std::vector<ShapedGlyph>& glyphs);
  // Shapes the window anew from the current position, count code points long (at most the rest).
  void ShapeWindow(uint32_t count);
  // The window's glyphs from the current position.
  std::span<const ShapedGlyph> WindowGlyphs() const { return std::span(*window).subspan(head); }
  // How many glyphs from the current position make the first count code points, when the window
  // holds them and HarfBuzz says the text may be cut there without shaping either side again; -1
  // otherwise.
  int64_t SafeCut(uint32_t count) const;
  float Measure(uint32_t count);
  // The code points from the current position up to the end of the first glyph cluster that takes
  // the window's text past maxWidth, and the width up to there; {0, 0} when the window fits. Left to
  // right only.
  std::pair<uint32_t, float> FindOverflow(float maxWidth) const;
  // Moves the position count code points on, keeping the window when the cut leaves it valid.
  void Advance(uint32_t count);

  // Working memory of the thread's (text/QxTextScratch.h), handed back when the paragraph goes.
  CQXTextScratch<std::u32string> text;
  CQXTextScratch<std::string> bytes;
  CQXTextScratch<std::vector<uint32_t>> offsets;
  CQXTextScratch<ShapingBuffer> buffer;
  // The shaping of the code points [windowFrom, windowEnd); the glyphs before head belong to lines
  // already made. Clusters count bytes from windowFrom.
  CQXTextScratch<std::vector<ShapedGlyph>> window;
  size_t head = 0;
  uint32_t windowFrom = 0;
  uint32_t windowEnd = 0;
  // The window holds the text from the current position on (from head).
  bool windowValid = false;
  // Its glyphs follow the text's order, so that a cut by cluster is a prefix.
  bool windowLeftToRight = false;
  // The length of the next window shaped from scratch.
  uint32_t nextWindow = kFirstWindow;
  uint32_t length = 0;
  std::unique_ptr<CQXFontRuns> fonts;
  float maxAscender = 0.0f;
  float maxDescender = 0.0f;
  float maxLineHeight = 0.0f;
  uint32_t position = 0;
  hb_font_t* font = nullptr;
  // A font of the paragraph's own, when the face's client slot holds something else.
  bool ownsFont = false;
};

bool CQXParagraphLayout::Priv::PrepareFont() {
  const CQXHBFontInstanceFT* instance = fonts->Get(0);
  CQXTextRendererFT* renderer = instance->GetRenderer();
  FT_Face face = renderer != nullptr ? renderer->GetFace(instance->GetFontRun().fontId) : nullptr;
  if (face == nullptr) {
    return false;
  }
  if (face->size == nullptr) {
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0) {
      QX_LOG("CQXParagraphLayout", CQXLogSeverity::Error, "Cannot create new size object for glyph.");
      return false;
    }
    if (FT_Activate_Size(size) != 0) {
      QX_LOG("CQXParagraphLayout", CQXLogSeverity::Error, "Cannot activate size object for glyph.");
      return false;
    }
  }
  const FT_UInt pixels = static_cast<FT_UInt>(std::lround(std::fabs(instance->GetEffectiveSize())));
  // The renderer loads glyphs of other sizes on the same face between lines, so the size is set
  // again for every line.
  const FT_Error error = FT_Set_Pixel_Sizes(face, pixels, pixels);
  if (error != 0) {
    QX_LOG("CQXTextRendererFT::GetGlyphInfo", CQXLogSeverity::Error, "Cannot set pixel sizes. Error (%i)", error);
    return false;
  }
  if (font == nullptr) {
    font = FaceFont(face);
    if (font == nullptr) {
      font = hb_ft_font_create(face, nullptr);
      ownsFont = true;
    }
  }
  // Telling the font of a change drops its cache of advances, so only a size other than the one
  // it last shaped at is told.
  unsigned int xPpem = 0;
  unsigned int yPpem = 0;
  hb_font_get_ppem(font, &xPpem, &yPpem);
  if (xPpem != face->size->metrics.x_ppem || yPpem != face->size->metrics.y_ppem) {
    hb_ft_font_changed(font);
  }
  return buffer->Get() != nullptr;
}

void CQXParagraphLayout::Priv::Shape(uint32_t from, uint32_t count, std::vector<ShapedGlyph>& glyphs) {
  const uint32_t begin = (*offsets)[from];
  const uint32_t end = (*offsets)[from + count];
  buffer->Fill(bytes->data() + begin, end - begin);
  hb_buffer_t* shaped = buffer->Get();
  hb_buffer_guess_segment_properties(shaped);
  hb_shape(font, shaped, nullptr, 0);

  unsigned int glyphCount = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(shaped, &glyphCount);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(shaped, nullptr);
  glyphs.resize(glyphCount);
  for (unsigned int i = 0; i < glyphCount; ++i) {
    glyphs[i] = {infos[i].codepoint,
                 infos[i].cluster,
                 positions[i].x_advance,
                 positions[i].y_advance,
                 positions[i].x_offset,
                 positions[i].y_offset,
                 (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0};
  }
}

void CQXParagraphLayout::Priv::ShapeWindow(uint32_t count) {
  count = std::min(count, length - position);
  Shape(position, count, *window);
  head = 0;
  windowFrom = position;
  windowEnd = position + count;
  windowValid = true;
  // Slices follow the text's order only left to right.
  windowLeftToRight = hb_buffer_get_direction(buffer->Get()) == HB_DIRECTION_LTR;
}

int64_t CQXParagraphLayout::Priv::SafeCut(uint32_t count) const {
  if (!windowValid || position + count > windowEnd) {
    return -1;
  }
  // The window's end is where its text was cut for shaping, whatever its direction.
  if (position + count == windowEnd) {
    return static_cast<int64_t>(window->size() - head);
  }
  if (!windowLeftToRight) {
    return -1;
  }
  const uint32_t cut = (*offsets)[position + count] - (*offsets)[windowFrom];
  for (size_t i = head; i < window->size(); ++i) {
    const ShapedGlyph& glyph = (*window)[i];
    if (glyph.cluster >= cut) {
      // A cut inside a cluster, or one that changes the shaping on either side, is not safe.
      return glyph.cluster == cut && !glyph.unsafeToBreak ? static_cast<int64_t>(i - head) : -1;
    }
  }
  return -1;
}

float CQXParagraphLayout::Priv::Measure(uint32_t count) {
  const float spacing = fonts->Get(0)->GetSpacing();
  const int64_t cut = SafeCut(count);
  if (cut < 0) {
    CQXTextScratch<std::vector<ShapedGlyph>> prefix;
    Shape(position, count, *prefix);
    return ShapedWidth(*prefix, spacing);
  }
  return ShapedWidth(WindowGlyphs().first(static_cast<size_t>(cut)), spacing);
}

std::pair<uint32_t, float> CQXParagraphLayout::Priv::FindOverflow(float maxWidth) const {
  const float spacing = fonts->Get(0)->GetSpacing();
  const std::span<const ShapedGlyph> glyphs = WindowGlyphs();
  int64_t advance = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    advance += glyphs[i].xAdvance;
    const float width = static_cast<float>(advance) / 64.0f + spacing * static_cast<float>(i);
    if (width <= maxWidth) {
      continue;
    }
    // The whole cluster of the glyph that overflows: the code points up to the next cluster's start.
    uint32_t endByte = (*offsets)[windowEnd] - (*offsets)[windowFrom];
    for (size_t next = i + 1; next < glyphs.size(); ++next) {
      if (glyphs[next].cluster > glyphs[i].cluster) {
        endByte = glyphs[next].cluster;
        break;
      }
    }
    const uint32_t absolute = (*offsets)[windowFrom] + endByte;
    const auto end = std::lower_bound(offsets->begin() + position, offsets->begin() + windowEnd, absolute);
    return {static_cast<uint32_t>(end - offsets->begin()) - position, width};
  }
  return {0, 0.0f};
}

void CQXParagraphLayout::Priv::Advance(uint32_t count) {
  const int64_t cut = SafeCut(count);
  position += count;
  if (cut >= 0 && position < windowEnd) {
    head += static_cast<size_t>(cut);
    return;
  }
  windowValid = false;
  // A window used up to its end is followed by one as long; one that could not be cut by one a
  // few lines long, which the next line grows when it needs more.
  if (position < windowEnd || !windowLeftToRight) {
    nextWindow =
        static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{count} * kLinesPerWindow, kSmallestWindow, kFirstWindow));
  }
}

CQXParagraphLayout::CQXParagraphLayout(const CQXString& text, uint32_t length, std::unique_ptr<CQXFontRuns> fontRuns)
    : m_priv(std::make_unique<Priv>()) {
  DecodeUtf8(text.GetStdString(), *m_priv->text);
  // The text decides how far the paragraph goes, whatever length was claimed.
  m_priv->length = std::min(length, static_cast<uint32_t>(m_priv->text->size()));
  m_priv->text->resize(m_priv->length);
  EncodeUtf8(*m_priv->text, *m_priv->bytes, *m_priv->offsets);
  m_priv->fonts = std::move(fontRuns);
}

CQXParagraphLayout::~CQXParagraphLayout() = default;

bool CQXParagraphLayout::IsValid() const {
  return m_priv->fonts != nullptr && m_priv->fonts->GetCount() > 0 && m_priv->length > 0;
}

uint32_t CQXParagraphLayout::GetPosition() const { return m_priv->position; }

const CQXFontRuns& CQXParagraphLayout::GetFontRuns() const { return *m_priv->fonts; }

float CQXParagraphLayout::GetMaxAscender() const { return m_priv->maxAscender; }

float CQXParagraphLayout::GetMaxDescender() const { return m_priv->maxDescender; }

float CQXParagraphLayout::GetMaxLineHeight() const { return m_priv->maxLineHeight; }

std::unique_ptr<CQXParagraphLayout::Line> CQXParagraphLayout::NextLine(float maxWidth) {
  Priv& p = *m_priv;
  if (!IsValid() || p.position >= p.length || !p.PrepareFont()) {
    return nullptr;
  }
  const CQXHBFontInstanceFT* instance = p.fonts->Get(0);
  const uint32_t start = p.position;
  const uint32_t rest = p.length - start;
  const std::u32string_view text = std::u32string_view(*p.text).substr(start);
  auto measure = [&p](uint32_t count) { return p.Measure(count); };
  // Without a limit the line is the whole rest.
  if (!p.windowValid || (!(maxWidth >= 0.0f) && p.windowEnd < p.length)) {
    p.ShapeWindow(maxWidth >= 0.0f ? p.nextWindow : rest);
  }
  uint32_t taken = rest;
  while (maxWidth >= 0.0f) {
    const uint32_t windowLength = p.windowEnd - start;
    if (p.windowLeftToRight) {
      const auto [overflow, width] = p.FindOverflow(maxWidth);
      if (overflow > 0) {
        taken = FindLineBreak(text.substr(0, overflow), maxWidth, width, measure);
        break;
      }
    } else if (const float width = ShapedWidth(p.WindowGlyphs(), instance->GetSpacing()); width > maxWidth) {
      taken = FindLineBreak(text.substr(0, windowLength), maxWidth, width, measure);
      break;
    }
    if (p.windowEnd == p.length) {
      break;
    }
    p.ShapeWindow(
        static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(p.nextWindow, 2ull * windowLength), rest)));
  }
  // The line's glyphs are a slice of the window where it may be cut, else shaped on their own.
  // Either way their clusters count from the line's start.
  CQXTextScratch<std::vector<ShapedGlyph>> shaped;
  if (const int64_t cut = p.SafeCut(taken); cut >= 0) {
    const std::span<const ShapedGlyph> slice = p.WindowGlyphs().first(static_cast<size_t>(cut));
    const uint32_t shift = (*p.offsets)[start] - (*p.offsets)[p.windowFrom];
    shaped->assign(slice.begin(), slice.end());
    for (ShapedGlyph& glyph : *shaped) {
      glyph.cluster -= shift;
    }
  } else {
    p.Shape(start, taken, *shaped);
  }
  auto line = std::make_unique<Line>();
  line->AddRun(std::make_shared<VisualRun>(instance, start, *shaped));
  p.Advance(taken);
  p.maxAscender = std::max(p.maxAscender, instance->GetAscender());
  p.maxDescender = std::max(p.maxDescender, instance->GetDescender());
  p.maxLineHeight = std::max(p.maxLineHeight, instance->GetLineHeight());
  return line;
}

void CQXParagraphLayout::DecodeUtf8(std::string_view bytes, std::u32string& codePoints) {
  codePoints.clear();
  codePoints.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  // The bits of the continuation byte i places on, or a value above 0x3F when there is none.
  auto trail = [&p, end](size_t i) -> uint32_t { return static_cast<size_t>(end - p) > i ? p[i] - 0x80u : 0xFFu; };
  while (p < end) {
    const uint32_t lead = *p;
    char32_t c = kReplacement;
    size_t size = 1;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (const uint32_t t1 = trail(1); t1 <= 0x3F) {
        c = ((lead & 0x1F) << 6) | t1;
        size = 2;
      }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const uint32_t t1 = trail(1);
      const uint32_t t2 = trail(2);
      const uint32_t value = ((lead & 0x0F) << 12) | (t1 << 6) | t2;
      if (t1 <= 0x3F && t2 <= 0x3F && value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) {
        c = value;
        size = 3;
      }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const uint32_t t1 = trail(1);
      const uint32_t t2 = trail(2);
      const uint32_t t3 = trail(3);
      const uint32_t value = ((lead & 0x07) << 18) | (t1 << 12) | (t2 << 6) | t3;
      if (t1 <= 0x3F && t2 <= 0x3F && t3 <= 0x3F && value >= 0x10000 && value <= 0x10FFFF) {
        c = value;
        size = 4;
      }
    }
    codePoints.push_back(c);
    p += size;
  }
}

uint32_t CQXParagraphLayout::FindLineBreak(std::u32string_view text, float maxWidth, float width,
                                           const MeasureFunction& measure) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  if (length <= 1) {
    return length;
  }
  // A space at the very start has nothing before it to make a line of.
  auto previousSpace = [&text](uint32_t before) -> int64_t {
    for (int64_t i = static_cast<int64_t>(before) - 1; i >= 1; --i) {
      if (text[static_cast<size_t>(i)] == kSpace) {
        return i;
      }
    }
    return -1;
  };
  auto nextSpace = [&text, length](uint32_t after) -> int64_t {
    for (uint32_t i = std::max(after + 1, 1u); i < length; ++i) {
      if (text[i] == kSpace) {
        return i;
      }
    }
    return -1;
  };
  auto fits = [&measure, maxWidth](int64_t space) { return measure(static_cast<uint32_t>(space)) <= maxWidth; };

  const double ratio = width > 0.0f ? static_cast<double>(maxWidth) / static_cast<double>(width) : 0.0;
  const uint32_t estimate = static_cast<uint32_t>(std::clamp(static_cast<double>(length) * ratio, 0.0, length - 1.0));
  int64_t space = text[estimate] == kSpace && estimate >= 1 ? static_cast<int64_t>(estimate) : previousSpace(estimate);
  if (space < 0) {
    // No space at or before the estimate: the first one after it may still fit.
    space = nextSpace(estimate);
    if (space >= 0 && !fits(space)) {
      space = -1;
    }
  } else if (!fits(space)) {
    do {
      space = previousSpace(static_cast<uint32_t>(space));
    } while (space >= 0 && !fits(space));
  }
  if (space >= 0) {
    for (int64_t next = nextSpace(static_cast<uint32_t>(space)); next >= 0 && fits(next);
         next = nextSpace(static_cast<uint32_t>(next))) {
      space = next;
    }
    return static_cast<uint32_t>(space) + 1;
  }

  // No space to break at: the first word is split where it stops fitting.
  const int64_t wordEnd = nextSpace(0);
  uint32_t low = 1;
  uint32_t high = wordEnd >= 0 ? static_cast<uint32_t>(wordEnd) : length;
  while (low < high) {
    const uint32_t middle = low + (high - low + 1) / 2;
    if (measure(middle) <= maxWidth) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}
