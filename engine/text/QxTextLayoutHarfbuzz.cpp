/*
 * Splits a text into paragraphs, has CQXParagraphLayout shape them and break them into lines, and
 * turns the shaped glyphs into positioned runs. A shaped line goes through PlaceVertically,
 * PlaceGlyphs, MeasureLine, Align and Commit in that order, while a Pass carries the baseline from
 * line to line. When truncation is on and a line does not fit, or a single line leaves text over,
 * Layout runs a second time with a line limit, and the last line allowed ends in an ellipsis. Hit
 * tests and bounds read the finished first line.
 */
#include "text/QxTextLayoutHarfbuzz.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "text/QxParagraphLayout.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"
#include "text/QxTextScratch.h"

namespace {

// The width a line may take when neither wrapping nor truncation asks for the box's.
constexpr float kUnlimitedWidth = 1000000.0f;
// Indices that stand for no glyph to draw: PlaceGlyphs skips both without asking the renderer for
// metrics.
constexpr uint32_t kNoGlyph = 0xFFFF;
constexpr uint32_t kDeletedGlyph = 0xFFFE;
constexpr char32_t kEllipsis = 0x2026;
constexpr const char* kEllipsisTag = "CQXTextLayoutICU::GetEllipsisInfo";
constexpr const char* kLayoutTag = "CQXTextLayoutHarfbuzz";

// Besides CR and LF these are Unicode's line separator, paragraph separator and next line. A NUL
// inside the text starts a new paragraph too.
bool IsLineBreak(char32_t c) { return c == U'\r' || c == U'\n' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0; }

// A range of code points in the decoded text, without the break that ends it.
struct Paragraph {
  uint32_t start = 0;
  uint32_t length = 0;
};

// CR LF is one break; a text ending in a break ends with an empty paragraph.
std::vector<Paragraph> SplitParagraphs(std::u32string_view text) {
  // "ab", CR, LF, "c", LF gives {0, 2}, {4, 1} and {6, 0}. The list has at least one entry, even
  // for an empty text.
  std::vector<Paragraph> paragraphs;
  uint32_t start = 0;
  for (uint32_t i = 0; i < text.size(); ++i) {
    if (!IsLineBreak(text[i])) {
      continue;
    }
    paragraphs.push_back({start, i - start});
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
      ++i;
    }
    start = i + 1;
  }
  paragraphs.push_back({start, static_cast<uint32_t>(text.size()) - start});
  return paragraphs;
}

// What the ellipsis that ends a truncated text is made of, measured in the ellipsis run's font.
struct EllipsisInfo {
  // Includes letter spacing, as the ellipsis follows the space.
  float spaceWidth = 0.0f;
  uint32_t spaceGlyph = 0;
  float ellipsisWidth = 0.0f;
  uint32_t ellipsisGlyph = 0;
  // True when the font has the ellipsis character; otherwise three full stops stand in for it and
  // ellipsisGlyph is the full stop.
  bool singleGlyph = false;
  float effectiveSize = 0.0f;
  float baselineOffset = 0.0f;
  float spacing = 0.0f;
  float kerningOffset = 0.0f;
  CQXFontRun run;
};

// A glyph being placed, with the left bearing that separates its coverage from its pen origin.
struct PlacedGlyph {
  CQXTextLayoutGlyph glyph;
  float leftBearing = 0.0f;
};

// A run under construction. Its glyphs stay outside the run until Commit, because Align still
// moves them and MeasureLine needs their bearings, which CQXTextLayoutGlyph does not hold.
struct PlacedRun {
  std::unique_ptr<CQXTextLayoutLineRun> run;
  CQXTextScratch<std::vector<PlacedGlyph>> glyphs;
};

struct PlacedLine {
  std::vector<PlacedRun> runs;
  // Tells MeasureLine where the line starts. An empty paragraph leaves it true.
  bool firstOfParagraph = true;
};

// Moves the line's glyphs into the box. Glyphs are placed from x 0 (plus the request's offset), so
// the box's left edge is added here once; a truncated line is aligned with its ellipsis, which
// would otherwise hang out of a right-aligned or centred box.
void Align(const CQXTextLayoutParams& params, PlacedLine& line, float width) {
  float shift = params.left;
  if ((params.flags & CQXTextLayoutParams::AlignRight) != 0) {
    shift = params.right - width;
  } else if ((params.flags & CQXTextLayoutParams::AlignCenter) != 0) {
    shift = params.left + (params.GetBoxWidth() - width) / 2.0f;
  }
  for (PlacedRun& run : line.runs) {
    for (PlacedGlyph& glyph : *run.glyphs) {
      glyph.glyph.x += shift;
    }
  }
}

// From the pen origin of the first glyph (of the first glyph with ink on the later lines of a
// paragraph) to the pen end of the last glyph with ink; 0 without ink.
float MeasureLine(const PlacedLine& line) {
  const PlacedGlyph* first = nullptr;
  const PlacedGlyph* firstInk = nullptr;
  const PlacedGlyph* lastInk = nullptr;
  for (const PlacedRun& run : line.runs) {
    for (const PlacedGlyph& placed : *run.glyphs) {
      if (first == nullptr) {
        first = &placed;
      }
      if (placed.glyph.HasInk()) {
        if (firstInk == nullptr) {
          firstInk = &placed;
        }
        lastInk = &placed;
      }
    }
  }
  if (lastInk == nullptr) {
    return 0.0f;
  }
  // Leading spaces count on a paragraph's first line, where they act as an indent, but not on
  // lines that wrapping began.
  const PlacedGlyph* start = line.firstOfParagraph ? first : firstInk;
  // x is the edge of the coverage, so the bearing is taken off to get back to the pen: x 52,
  // bearing 2 and advance 10 end at 60.
  const float end = lastInk->glyph.x + lastInk->glyph.advance - lastInk->leftBearing;
  return end - (start->glyph.x - start->leftBearing);
}

}  // namespace

class CQXTextLayoutHarfbuzz::Priv {
 public:
  bool Layout(const CQXTextLayoutParams& params, CQXTextRendererFT* renderer, uint32_t lineLimit,
              const CQXFontRun* ellipsisRun);
  void Clear() {
    lines.clear();
    paragraph.reset();
    text.Clear();
    firstLineTopOffset = 0.0f;
    firstLineAscent = 0.0f;
  }

  // The last paragraph with text. It is kept after the layout because the GetMax... queries read
  // from it.
  std::unique_ptr<CQXParagraphLayout> paragraph;
  std::vector<std::unique_ptr<CQXTextLayoutLine>> lines;
  float firstLineTopOffset = 0.0f;
  float firstLineAscent = 0.0f;
  CQXString text;

 private:
  // What one run of Layout works with.
  struct Pass {
    const CQXTextLayoutParams* params = nullptr;
    CQXTextRendererFT* renderer = nullptr;
    uint32_t lineLimit = 0;
    bool truncating = false;
    // Filled only when truncating; its widths are then held back from the last line.
    EllipsisInfo ellipsis;
    // Positive and finite: Layout puts 1 in place of a scale it cannot divide by.
    float scale = 1.0f;
    float baseline = 0.0f;
    // Where the lines so far end, in box units: decides whether the next line fits.
    float fitBottom = 0.0f;
    // A map because its entries stay where they are as others are added, so references from
    // Metrics hold for the whole pass.
    std::map<std::pair<int32_t, float>, CQXFontMetrics> metrics;
  };

  // Continue goes on to the next paragraph and Stop ends the text. Redo ends it as well, but asks
  // Layout for a truncating second pass, which it runs only with the Truncate flag and at least
  // one line kept.
  enum class Outcome { Continue, Stop, Redo };

  const CQXFontMetrics& Metrics(Pass& pass, int32_t fontId, float size);
  float LHeight(Pass& pass, int32_t fontId, float size) { return Metrics(pass, fontId, size).lHeight; }
  EllipsisInfo GetEllipsisInfo(const CQXFontRun& run, CQXTextRendererFT* renderer, uint8_t flag);
  // Moves baseline and fit bottom on for a line of the given metrics; false when it does not fit.
  bool PlaceVertically(Pass& pass, CQXTextLayoutLine& line, float leading, float lineHeight, float lHeight,
                       float scaledLHeight, bool emptyLine);
  Outcome LayoutEmptyParagraph(Pass& pass, uint32_t position);
  Outcome LayoutParagraph(Pass& pass, std::u32string_view text32, const Paragraph& range);
  PlacedLine PlaceGlyphs(Pass& pass, const CQXParagraphLayout::Line& shaped, bool firstOfParagraph);
  void AppendEllipsis(Pass& pass, PlacedLine& placed, float startX, float& width);
  void Commit(PlacedLine& placed, std::unique_ptr<CQXTextLayoutLine> line);
  // Asked before the line in hand is committed, hence the + 1: with a limit of 3 it is true once 2
  // lines are stored. In the first pass it is false throughout.
  bool IsLastLine(const Pass& pass) const { return pass.truncating && lines.size() + 1 == pass.lineLimit; }
};

const CQXFontMetrics& CQXTextLayoutHarfbuzz::Priv::Metrics(Pass& pass, int32_t fontId, float size) {
  const auto key = std::make_pair(fontId, size);
  auto found = pass.metrics.find(key);
  if (found == pass.metrics.end()) {
    found = pass.metrics.emplace(key, pass.renderer->GetFontMetrics(fontId, size)).first;
  }
  return found->second;
}

EllipsisInfo CQXTextLayoutHarfbuzz::Priv::GetEllipsisInfo(const CQXFontRun& run, CQXTextRendererFT* renderer,
                                                          uint8_t flag) {
  EllipsisInfo info;
  info.run = run;
  // Without a face the widths stay 0, so no room is held back for the ellipsis.
  if (renderer->GetFace(run.fontId) == nullptr) {
    return info;
  }
  const CQXHBFontInstanceFT font(renderer, run, flag);
  info.effectiveSize = font.GetEffectiveSize();
  info.baselineOffset = font.GetBaselineOffset();
  info.spacing = font.GetSpacing();
  info.kerningOffset = font.GetKerningOffset();

  info.ellipsisGlyph = renderer->GetGlyphIndex(run.fontId, kEllipsis);
  // Glyph index 0 is the font's missing-glyph entry, so it means that the font lacks the
  // character.
  info.singleGlyph = info.ellipsisGlyph != 0;
  if (!info.singleGlyph) {
    info.ellipsisGlyph = renderer->GetGlyphIndex(run.fontId, U'.');
  }
  CQXGlyphFontInfo glyph;
  if (renderer->GetGlyphFontInfo(run.fontId, info.ellipsisGlyph, glyph, info.effectiveSize)) {
    // Spacing falls between the dots only: with advance 4, spacing 1 and no kerning offset three
    // dots are 3 x 4 + 2 x 1 = 14 wide.
    info.ellipsisWidth = info.singleGlyph ? glyph.advance + info.kerningOffset
                                          : 3.0f * glyph.advance + 2.0f * info.spacing + info.kerningOffset;
  } else {
    QX_LOG(kEllipsisTag, CQXLogSeverity::Error, "Cannot load ellipsis glyph.");
  }
  info.spaceGlyph = renderer->GetGlyphIndex(run.fontId, U' ');
  if (renderer->GetGlyphFontInfo(run.fontId, info.spaceGlyph, glyph, info.effectiveSize)) {
    info.spaceWidth = glyph.advance + info.spacing;
  } else {
    QX_LOG(kEllipsisTag, CQXLogSeverity::Error, "Cannot load space glyph.");
  }
  return info;
}

// Follows two positions: the baseline the glyphs are set on, and the fit bottom that is compared
// with the box, for which heights and distances are divided by the scale.
bool CQXTextLayoutHarfbuzz::Priv::PlaceVertically(Pass& pass, CQXTextLayoutLine& line, float leading, float lineHeight,
                                                  float lHeight, float scaledLHeight, bool emptyLine) {
  const CQXTextLayoutParams& params = *pass.params;
  const bool first = lines.empty();
  float baseline = 0.0f;
  float fitBottom = 0.0f;
  if (first) {
    // The l-height band is centred in the font's line height.
    baseline = params.top + lHeight + (lineHeight - lHeight) / 2.0f;
    // Only the l height has to fit on the first line, not the full line height. With top 0, l
    // height 14 and line height 20 the baseline is 14 + 3 = 17, yet at scale 1 the fit bottom is
    // 14.
    fitBottom = params.top + scaledLHeight;
  } else {
    baseline = pass.baseline + leading;
    // A leading of 24 at scale 2 moves the fit bottom on by 12.
    fitBottom = pass.fitBottom + leading / pass.scale;
  }
  // Rounded in double, halves away from zero, so that no box edge is too large to round.
  if ((emptyLine || (params.flags & CQXTextLayoutParams::MultiLine) != 0) &&
      std::round(static_cast<double>(params.bottom) / pass.scale) < std::round(static_cast<double>(fitBottom))) {
    // Equal rounded values fit: at scale 1 and box bottom 40, a fit bottom of 40.4 passes and 40.5
    // does not. A line with text is tested only under MultiLine, an empty one in either case.
    return false;
  }
  // Written only once the line is accepted, so after a refusal the pass still describes the last
  // line kept.
  pass.baseline = baseline;
  pass.fitBottom = fitBottom;
  if (first) {
    firstLineTopOffset = (lineHeight - lHeight) / 2.0f;
    firstLineAscent = lHeight;
    line.SetLineHeight(lineHeight);
    line.SetSecondHeight(emptyLine ? lHeight : lineHeight);
  } else {
    line.SetLineHeight(leading);
    line.SetSecondHeight(leading);
  }
  return true;
}

// There is nothing to shape here, so the font run at this position supplies the metrics. The line
// is stored without runs, yet it moves the baseline on and counts towards the line limit.
CQXTextLayoutHarfbuzz::Priv::Outcome CQXTextLayoutHarfbuzz::Priv::LayoutEmptyParagraph(Pass& pass, uint32_t position) {
  const CQXTextLayoutParams& params = *pass.params;
  const CQXFontRun run = params.GetFontRunAt(position);
  const CQXHBFontInstanceFT font(pass.renderer, run, params.flags & CQXTextLayoutParams::FontInstanceFlag);
  const CQXFontMetrics metrics = Metrics(pass, run.fontId, run.size);
  auto line = std::make_unique<CQXTextLayoutLine>();
  if (!PlaceVertically(pass, *line, run.leading, font.GetLineHeight(), metrics.lHeight,
                       LHeight(pass, run.fontId, run.size / pass.scale), true)) {
    return Outcome::Redo;
  }
  line->SetAscender(metrics.ascender);
  line->SetDescender(metrics.descender);
  const bool last = IsLastLine(pass);
  PlacedLine placed;
  // The last line allowed may be an empty one; it then holds the ellipsis alone, without the space
  // before it.
  if (last) {
    float width = 0.0f;
    AppendEllipsis(pass, placed, params.xOffset, width);
    Align(params, placed, width);
    line->SetWidth(width);
  }
  Commit(placed, std::move(line));
  return last ? Outcome::Stop : Outcome::Continue;
}

PlacedLine CQXTextLayoutHarfbuzz::Priv::PlaceGlyphs(Pass& pass, const CQXParagraphLayout::Line& shaped,
                                                    bool firstOfParagraph) {
  const CQXTextLayoutParams& params = *pass.params;
  PlacedLine placed;
  placed.firstOfParagraph = firstOfParagraph;

  // Glyph metrics first, run after run: runs after the last one with ink are left out.
  CQXTextScratch<std::vector<std::pair<bool, CQXGlyphFontInfo>>> infos;
  // Stays 0 when nothing has ink, so a line of spaces keeps its first run.
  uint32_t lastRunWithInk = 0;
  for (uint32_t r = 0; r < shaped.GetRunCount(); ++r) {
    const CQXParagraphLayout::VisualRun& run = shaped.GetRun(r);
    const CQXHBFontInstanceFT& font = *run.GetFont();
    for (uint32_t g = 0; g < run.GetGlyphCount(); ++g) {
      // One entry for every glyph, skipped ones included. The placing loop below walks the same
      // runs in the same order and steps nextInfo once per glyph, which keeps the two in step.
      auto& [loaded, info] = infos->emplace_back();
      const uint32_t index = run.GetGlyph(g).glyphIndex;
      if (index == kNoGlyph || index == kDeletedGlyph) {
        continue;
      }
      loaded = pass.renderer->GetGlyphFontInfo(font.GetFontRun().fontId, index, info, font.GetEffectiveSize());
      if (loaded && (info.width != 0 || info.height != 0)) {
        lastRunWithInk = r;
      }
    }
  }

  // (run, glyph) of the line's first glyph and of its last glyph with ink, and their advances
  // without letter spacing.
  std::pair<size_t, size_t> firstGlyph{SIZE_MAX, 0};
  // Indices rather than pointers, as the vectors still grow and may move their elements. SIZE_MAX
  // in the first half means that none was found yet.
  std::pair<size_t, size_t> lastInk{SIZE_MAX, 0};
  float lastInkEndAdvance = 0.0f;
  float firstGlyphEndAdvance = 0.0f;
  size_t nextInfo = 0;
  for (uint32_t r = 0; r < shaped.GetRunCount() && r <= lastRunWithInk; ++r) {
    const CQXParagraphLayout::VisualRun& run = shaped.GetRun(r);
    const CQXHBFontInstanceFT& font = *run.GetFont();
    const CQXFontRun& fontRun = font.GetFontRun();
    PlacedRun& out = placed.runs.emplace_back();
    out.run = std::make_unique<CQXTextLayoutLineRun>();
    out.run->SetFontId(fontRun.fontId);
    out.run->SetPixelSize(font.GetEffectiveSize());
    out.run->SetColor(fontRun.color);
    out.run->SetParagraphStart(static_cast<int32_t>(run.GetStart()));
    out.glyphs->reserve(run.GetGlyphCount());
    if (fontRun.underline == 1) {
      const float thickness = font.GetUnderlineThickness();
      // Half the thickness turns the middle of the bar into its top. With baseline 50, no baseline
      // offset, position -3 and thickness 2 the top is at 50 + 3 - 1 = 52.
      out.run->SetUnderline(pass.baseline - font.GetBaselineOffset() - font.GetUnderlinePosition() - thickness / 2.0f,
                            thickness);
    }
    for (uint32_t g = 0; g < run.GetGlyphCount(); ++g) {
      const auto& [loaded, info] = (*infos)[nextInfo++];
      if (!loaded) {
        continue;
      }
      PlacedGlyph& glyph = out.glyphs->emplace_back();
      glyph.leftBearing = static_cast<float>(info.left);
      // The box's left edge is added once, by Align.
      glyph.glyph.x = params.xOffset + run.GetPenX(g) + font.GetKerningOffset() + glyph.leftBearing;
      // top counts upwards from the baseline to the upper edge of the coverage, while y grows
      // downwards, so it is subtracted: baseline 50 and top 12 give y 38, without pen and baseline
      // offsets.
      glyph.glyph.y = pass.baseline + run.GetPenY(g) - font.GetBaselineOffset() - static_cast<float>(info.top);
      glyph.glyph.glyphIndex = static_cast<int32_t>(run.GetGlyph(g).glyphIndex);
      glyph.glyph.width = info.width;
      glyph.glyph.height = info.height;
      glyph.glyph.advance = info.advance + font.GetSpacing();
      // The advance this glyph gets should it end the line, with the kerning offset in place of
      // letter spacing. For advance 10, spacing 2 and offset 0 that is 12 inside the line and 10
      // at its end.
      const float endAdvance = info.advance + font.GetKerningOffset();
      const std::pair<size_t, size_t> where{placed.runs.size() - 1, out.glyphs->size() - 1};
      if (firstGlyph.first == SIZE_MAX) {
        firstGlyph = where;
        firstGlyphEndAdvance = endAdvance;
      }
      if (glyph.glyph.HasInk()) {
        // Overwritten by later glyphs with ink, so the last one remains. Trailing spaces do not
        // count, just as in MeasureLine.
        lastInk = where;
        lastInkEndAdvance = endAdvance;
      }
    }
  }
  // The line ends without letter spacing after its last glyph.
  if (lastInk.first != SIZE_MAX) {
    (*placed.runs[lastInk.first].glyphs)[lastInk.second].glyph.advance = lastInkEndAdvance;
  } else if (firstGlyph.first != SIZE_MAX) {
    (*placed.runs[firstGlyph.first].glyphs)[firstGlyph.second].glyph.advance = firstGlyphEndAdvance;
  }
  return placed;
}

// width comes in as the width of the text and goes out as that of the text with its ellipsis. Call
// it before Align, since startX is a position that has not been shifted into the box.
void CQXTextLayoutHarfbuzz::Priv::AppendEllipsis(Pass& pass, PlacedLine& placed, float startX, float& width) {
  const CQXTextLayoutParams& params = *pass.params;
  const EllipsisInfo& ellipsis = pass.ellipsis;
  const int32_t fontId = ellipsis.run.fontId;
  float pen = startX + width + ellipsis.kerningOffset;
  PlacedRun out;
  auto place = [&](uint32_t glyphIndex, bool last) {
    CQXGlyphFontInfo info;
    if (!pass.renderer->GetGlyphFontInfo(fontId, glyphIndex, info, ellipsis.effectiveSize)) {
      // A glyph that cannot be loaded leaves no gap, because the pen moves only after a glyph has
      // been placed.
      return;
    }
    PlacedGlyph& glyph = out.glyphs->emplace_back();
    glyph.leftBearing = static_cast<float>(info.left);
    glyph.glyph.x = pen + glyph.leftBearing;
    glyph.glyph.y = pass.baseline - ellipsis.baselineOffset - static_cast<float>(info.top);
    glyph.glyph.glyphIndex = static_cast<int32_t>(glyphIndex);
    glyph.glyph.width = info.width;
    glyph.glyph.height = info.height;
    glyph.glyph.advance = info.advance + (last ? ellipsis.kerningOffset : ellipsis.spacing);
    pen += info.advance + ellipsis.spacing;
  };
  if (!placed.runs.empty() && ellipsis.spaceWidth + ellipsis.ellipsisWidth <= params.GetBoxWidth() - width) {
    // The space is a nicety, dropped when room is short. In a box 100 wide with a space of 5 and
    // an ellipsis of 12, text 80 wide keeps it (17 <= 20) and text 85 wide does not (17 > 15).
    place(ellipsis.spaceGlyph, false);
  }
  const int count = ellipsis.singleGlyph ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    place(ellipsis.ellipsisGlyph, i == count - 1);
  }
  // The ellipsis is a run of its own, as its font, size and colour may differ from those of the
  // text before it.
  out.run = std::make_unique<CQXTextLayoutLineRun>();
  out.run->SetFontId(fontId);
  out.run->SetPixelSize(ellipsis.effectiveSize);
  out.run->SetColor(ellipsis.run.color);
  placed.runs.push_back(std::move(out));
  width = MeasureLine(placed);
}

// Copies the glyphs without their bearings, so measuring and aligning must be done by now. Storing
// the line also moves the count that IsLastLine looks at.
void CQXTextLayoutHarfbuzz::Priv::Commit(PlacedLine& placed, std::unique_ptr<CQXTextLayoutLine> line) {
  for (PlacedRun& run : placed.runs) {
    run.run->ReserveGlyphs(static_cast<uint32_t>(run.glyphs->size()));
    for (const PlacedGlyph& glyph : *run.glyphs) {
      run.run->AddGlyph(glyph.glyph);
    }
    line->AddRun(std::move(run.run));
  }
  lines.push_back(std::move(line));
}

CQXTextLayoutHarfbuzz::Priv::Outcome CQXTextLayoutHarfbuzz::Priv::LayoutParagraph(Pass& pass,
                                                                                  std::u32string_view text32,
                                                                                  const Paragraph& range) {
  const CQXTextLayoutParams& params = *pass.params;
  const uint8_t flag = params.flags & CQXTextLayoutParams::FontInstanceFlag;
  auto fonts = std::make_unique<CQXFontRuns>();
  const uint32_t end = range.start + range.length;
  // Takes the runs that reach into the paragraph: those ending before it are skipped, and the
  // first that reaches its end closes the list. This relies on the runs being ordered by their
  // end.
  for (const CQXFontRun& run : params.fontRuns) {
    if (run.end < range.start) {
      continue;
    }
    fonts->Add(std::make_unique<CQXHBFontInstanceFT>(pass.renderer, run, flag));
    if (run.end >= end) {
      break;
    }
  }
  // The paragraph before goes first, so that this one takes over its working memory.
  paragraph.reset();
  paragraph = std::make_unique<CQXParagraphLayout>(CQXString(text32.data() + range.start, range.length), range.length,
                                                   std::move(fonts));
  if (!paragraph->IsValid()) {
    // Layout asks IsValid again after this call and then empties the whole layout, the lines of
    // earlier paragraphs included.
    return Outcome::Stop;
  }
  const bool multiLine = (params.flags & CQXTextLayoutParams::MultiLine) != 0;
  const bool limited = (params.flags & (CQXTextLayoutParams::WordWrap | CQXTextLayoutParams::Truncate)) != 0;
  const float boxWidth = params.GetBoxWidth();
  // One turn per line; NextLine carries on where the line before it ended and returns null once
  // the paragraph is used up.
  for (bool firstOfParagraph = true;; firstOfParagraph = false) {
    const bool last = IsLastLine(pass);
    float maxWidth = limited ? boxWidth : kUnlimitedWidth;
    if (last) {
      // Holds back room for the space and the ellipsis: a box of 100 with 12 and 5 leaves 83 for
      // the text. The floor of 1 keeps the width positive in a box narrower than the ellipsis.
      maxWidth = std::max(boxWidth - (pass.ellipsis.ellipsisWidth + pass.ellipsis.spaceWidth), 1.0f);
    }
    std::unique_ptr<CQXParagraphLayout::Line> shaped = paragraph->NextLine(maxWidth);
    if (!shaped) {
      return Outcome::Continue;
    }

    // Fonts may be mixed within a line, so each measure is the largest over its runs and the
    // tallest font sets the distance.
    float leading = 0.0f;
    float lineHeight = 0.0f;
    float lHeight = 0.0f;
    float scaledLHeight = 0.0f;
    float ascender = 0.0f;
    float descender = 0.0f;
    for (uint32_t r = 0; r < shaped->GetRunCount(); ++r) {
      const CQXHBFontInstanceFT& font = *shaped->GetRun(r).GetFont();
      const CQXFontRun& run = font.GetFontRun();
      leading = std::max(leading, run.leading);
      lineHeight = std::max(lineHeight, font.GetLineHeight());
      lHeight = std::max(lHeight, LHeight(pass, run.fontId, font.GetEffectiveSize()));
      scaledLHeight = std::max(scaledLHeight, LHeight(pass, run.fontId, font.GetEffectiveSize() / pass.scale));
      ascender = std::max(ascender, font.GetAscender());
      descender = std::max(descender, font.GetDescender());
    }
    auto line = std::make_unique<CQXTextLayoutLine>();
    if (!PlaceVertically(pass, *line, leading, lineHeight, lHeight, scaledLHeight, false)) {
      // The line is dropped without being stored, so lines.size() is the number of lines that did
      // fit.
      return Outcome::Redo;
    }
    line->SetAscender(ascender);
    line->SetDescender(descender);

    PlacedLine placed = PlaceGlyphs(pass, *shaped, firstOfParagraph);
    float width = MeasureLine(placed);
    if (last) {
      if (!multiLine) {
        // On a single line the ellipsis starts no further right than the width reported by the
        // shaping.
        width = std::min(width, shaped->GetWidth());
      }
      AppendEllipsis(pass, placed, params.xOffset, width);
    }
    Align(params, placed, width);
    line->SetWidth(width);
    Commit(placed, std::move(line));
    if (last) {
      return Outcome::Stop;
    }
    if (!multiLine) {
      // A single line that leaves text behind is laid out again to end in the ellipsis.
      if (pass.truncating || (params.flags & CQXTextLayoutParams::Truncate) == 0) {
        return Outcome::Stop;
      }
      // NextLine is called only to learn whether text is left; the line it returns is thrown away.
      return paragraph->NextLine(boxWidth) ? Outcome::Redo : Outcome::Stop;
    }
  }
}

bool CQXTextLayoutHarfbuzz::Priv::Layout(const CQXTextLayoutParams& params, CQXTextRendererFT* renderer,
                                         uint32_t lineLimit, const CQXFontRun* ellipsisRun) {
  // Comes before the checks, so that a refused request leaves the layout empty rather than holding
  // the text before.
  Clear();
  if (renderer == nullptr || params.text.IsEmpty() || std::fabs(params.GetBoxWidth()) < FLT_EPSILON ||
      std::fabs(params.GetBoxHeight()) < FLT_EPSILON) {
    return false;
  }
  Pass pass;
  pass.params = &params;
  pass.renderer = renderer;
  pass.lineLimit = lineLimit;
  // A scale of 0 would send infinite sizes to FreeType; such a text is not seen anyway.
  pass.scale = std::isfinite(params.scale) && std::fabs(params.scale) > FLT_EPSILON ? std::fabs(params.scale) : 1.0f;
  pass.baseline = params.top;
  pass.fitBottom = params.top;
  // True only in the second pass, since Init starts with a limit of 0 and no ellipsis run.
  pass.truncating = lineLimit > 0 && ellipsisRun != nullptr && (params.flags & CQXTextLayoutParams::Truncate) != 0;
  if (pass.truncating) {
    pass.ellipsis = GetEllipsisInfo(*ellipsisRun, renderer, params.flags & CQXTextLayoutParams::FontInstanceFlag);
  }

  text = params.text;
  // Read as HarfBuzz reads UTF-8, so that malformed bytes cost no characters after them.
  CQXTextScratch<std::u32string> text32;
  // Ranges and font runs count code points, so the bytes are decoded before the text is split.
  CQXParagraphLayout::DecodeUtf8(params.text.GetStdString(), *text32);
  if (text32->size() > kMaxCodePoints) {
    // Once per layout: the truncating re-run is part of the same one.
    if (lineLimit == 0) {
      QX_LOG(kLayoutTag, CQXLogSeverity::Warning,
             "A text of %zu characters is laid out up to its first %u; the rest is not shown.", text32->size(),
             kMaxCodePoints);
    }
    text32->resize(kMaxCodePoints);
  }
  const bool multiLine = (params.flags & CQXTextLayoutParams::MultiLine) != 0;
  Outcome outcome = Outcome::Continue;
  for (const Paragraph& range : SplitParagraphs(*text32)) {
    if (range.length == 0) {
      // Does not touch paragraph, which may still be null here; the validity check therefore
      // belongs to the other branch only.
      outcome = LayoutEmptyParagraph(pass, range.start);
    } else {
      outcome = LayoutParagraph(pass, *text32, range);
      if (!paragraph->IsValid()) {
        Clear();
        return false;
      }
      // Without MultiLine nothing after this paragraph is laid out.
      if (outcome == Outcome::Continue && !multiLine) {
        outcome = Outcome::Stop;
      }
    }
    if (outcome != Outcome::Continue) {
      break;
    }
  }
  // A line that did not fit, or a single line that left text behind: with truncation the text is
  // laid out again up to the last line kept, which then ends in the ellipsis.
  if (outcome == Outcome::Redo && (params.flags & CQXTextLayoutParams::Truncate) != 0 && !pass.truncating &&
      !lines.empty()) {
    // If three lines fit and the fourth does not, this is 3, and the second pass ends its third
    // line in the ellipsis.
    const uint32_t kept = static_cast<uint32_t>(lines.size());
    const CQXFontRun ellipsis = params.fontRuns.empty() ? params.GetFontRunAt(0) : params.fontRuns.back();
    // Goes one level deep at most: the call has a limit, an ellipsis run and the Truncate flag, so
    // it is truncating and cannot get here again.
    return Layout(params, renderer, kept, &ellipsis);
  }
  // Also reached when not even the first line fitted; the layout then has no lines.
  return true;
}

CQXTextLayoutHarfbuzz::CQXTextLayoutHarfbuzz() : m_priv(std::make_unique<Priv>()) {}

CQXTextLayoutHarfbuzz::~CQXTextLayoutHarfbuzz() = default;

bool CQXTextLayoutHarfbuzz::Init(const CQXTextLayoutParams& params, CQXTextRendererFT* renderer) {
  return m_priv->Layout(params, renderer, 0, nullptr);
}

uint32_t CQXTextLayoutHarfbuzz::GetLineCount() const { return static_cast<uint32_t>(m_priv->lines.size()); }

const CQXTextLayoutLine* CQXTextLayoutHarfbuzz::GetLine(uint32_t index) const {
  return index < m_priv->lines.size() ? m_priv->lines[index].get() : nullptr;
}

float CQXTextLayoutHarfbuzz::GetMaxAscender() const {
  // Null before Init, after Clear and for a text of nothing but line breaks, so those report 0.
  return m_priv->paragraph ? m_priv->paragraph->GetMaxAscender() : 0.0f;
}

float CQXTextLayoutHarfbuzz::GetMaxDescender() const {
  return m_priv->paragraph ? m_priv->paragraph->GetMaxDescender() : 0.0f;
}

float CQXTextLayoutHarfbuzz::GetMaxLineHeight() const {
  return m_priv->paragraph ? m_priv->paragraph->GetMaxLineHeight() : 0.0f;
}

float CQXTextLayoutHarfbuzz::GetFirstLineTopOffset() const { return m_priv->firstLineTopOffset; }

float CQXTextLayoutHarfbuzz::GetFirstLineAscent() const { return m_priv->firstLineAscent; }

void CQXTextLayoutHarfbuzz::Clear() { m_priv->Clear(); }

// The index counts placed glyphs across the line's runs, an ellipsis included. It is not a
// position in the text: a ligature or a glyph left out makes the two differ.
int32_t CQXTextLayoutHarfbuzz::GetCharacterIndexAt(float x, float scaleX, float /*scaleY*/) const {
  if (m_priv->lines.empty()) {
    return 0;
  }
  const CQXTextLayoutLine& line = *m_priv->lines.front();
  int32_t index = 0;
  for (uint32_t r = 0; r < line.GetRunCount(); ++r) {
    const CQXTextLayoutLineRun& run = *line.GetRun(r);
    for (uint32_t g = 0; g < run.GetGlyphCount(); ++g, ++index) {
      const CQXTextLayoutGlyph& glyph = run.GetGlyph(g);
      // A space has no coverage, so its advance gives it a middle to test. A glyph at x 20 and 10
      // wide, at scale 1, is hit by x 24 but not by 26.
      const float extent = glyph.width != 0 ? static_cast<float>(glyph.width) : glyph.advance;
      if ((glyph.x + extent / 2.0f) / scaleX > x) {
        return index;
      }
    }
  }
  return index;
}

CQXTextLayoutRect CQXTextLayoutHarfbuzz::GetCharacterBounds(uint32_t first, uint32_t last, float scaleX,
                                                            float scaleY) const {
  CQXTextLayoutRect bounds;
  if (m_priv->lines.empty() || first > last) {
    return bounds;
  }
  const CQXTextLayoutLine& line = *m_priv->lines.front();
  bool found = false;
  uint32_t index = 0;
  for (uint32_t r = 0; r < line.GetRunCount(); ++r) {
    const CQXTextLayoutLineRun& run = *line.GetRun(r);
    for (uint32_t g = 0; g < run.GetGlyphCount() && index <= last; ++g, ++index) {
      if (index < first) {
        continue;
      }
      const CQXTextLayoutGlyph& glyph = run.GetGlyph(g);
      // A glyph without ink adds a box of no size at its position; its advance does not widen the
      // result.
      const CQXTextLayoutRect box{glyph.x, glyph.y, glyph.x + static_cast<float>(glyph.width),
                                  glyph.y + static_cast<float>(glyph.height)};
      if (!found) {
        // Starts from the first box instead of merging into the zero rectangle, which would pull
        // the left and top edges to 0.
        bounds = box;
        found = true;
      } else {
        bounds.left = std::min(bounds.left, box.left);
        bounds.top = std::min(bounds.top, box.top);
        bounds.right = std::max(bounds.right, box.right);
        bounds.bottom = std::max(bounds.bottom, box.bottom);
      }
    }
  }
  if (!found) {
    return {};
  }
  // Scaled once at the end, so the edges are compared in layout pixels.
  return {bounds.left / scaleX, bounds.top / scaleY, bounds.right / scaleX, bounds.bottom / scaleY};
}
