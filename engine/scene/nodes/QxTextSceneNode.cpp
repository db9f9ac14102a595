/*
 * Holds a text with its style runs and box settings, and turns them into a text-engine layout that
 * drawing and measuring share. Setters that change the text, its styles or its box mark the node
 * dirty; the layout is only made when a query, a measure pass or the post-update step needs it.
 * That path runs from UpdateTextBox through BuildRequest to GetLayout, which keeps the last layout
 * while the request stays equal. Range edits split the runs at both ends of the range before
 * changing those inside. The engine works in scaled pixels, so the bounds methods divide by the
 * layout factor and the surface scale.
 */
#include "scene/nodes/QxTextSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/vec4.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "scene/manager/QxSceneManager.h"
#include "text/QxTextEngine.h"
#include "text/QxTextLayout.h"
#include "text/QxTextLayoutParams.h"

QX_RTTI_REGISTER(CQXTextSceneNode);

namespace {

constexpr const char* kTextSceneNodeTag = "CQXTextSceneNode";

// Multiplies the scaled font size where a run's leading is negative: a size of 10 gives a line
// height of 12.
constexpr float kAutomaticLineHeight = 1.2f;

// Runs store their end as a signed -1 for the end of the text; ordering needs it unsigned.
uint32_t EndOf(const CQXTextStyle& style) { return static_cast<uint32_t>(style.end); }

// The style of a node that nobody has styled: a single run to the end of the text, with no font
// (-1), automatic line height (-1) and a fully transparent colour. Text set with it needs a font
// and a colour before it can show.
CQXTextStyle MakeDefaultStyle() {
  CQXTextStyle style;
  style.fontId = -1;
  style.fontSize = 1;
  style.leading = -1;
  style.end = -1;
  style.color = CQXColor(0.0f, 0.0f, 0.0f, 0.0f);
  return style;
}

}  // namespace

// Mixes what callers set with what is derived from it. UpdateTextBox derives effectiveBox and
// wrap; GetLayout writes layout, request, factor and hasLayout together, and they must stay in
// step because later calls reuse them as a set.
struct CQXTextSceneNode::Priv {
  CQXString text;
  int32_t length = 0;
  uint8_t alignment = AlignLeft;
  bool multiLine = false;
  uint8_t ellipsis = 0;
  bool wrap = false;
  // Holds at least one run. Each run starts where the one before it ends, ends rise strictly when
  // read as unsigned, and the last is -1, so lookups and splits can walk the list once from the
  // front.
  std::vector<TextStyle> styles{MakeDefaultStyle()};
  // The marked-up source of the current text; empty after a plain SetText that changed the text.
  CQXString displayText;
  // Width and height as asked for; the box x and y stay 0.
  glm::ivec4 requestedBox{0};
  // x and y place the box's corner relative to the node, z and w are its width and height. Stale
  // while boxDirty is set.
  glm::ivec4 effectiveBox{0};
  // The size Measure settled on, in whole units, kept for Arrange to compare with the requested
  // box.
  glm::ivec2 measured{0};
  // Replaces the box width as the layout's right edge; 0 means the box width counts.
  float layoutWidth = 0.0f;
  bool textDirty = false;
  // True after SetTextBoxSize, false after SetMaximumWidth. It decides whether the requested box
  // is used as it stands or alignment is worked out around the node's origin.
  bool explicitBox = false;
  // Starts true so that the first UpdateTextBox fills effectiveBox.
  bool boxDirty = true;
  bool layoutOption64 = true;
  float textOffset = 0.0f;
  std::shared_ptr<CQXTextLayout> layout;
  // The parameters the cached layout was made from; GetLayout compares a new request with them.
  CQXTextLayoutParams request;
  float factor = 1.0f;
  // Tells "never laid out" from "laid out with a null result". A null layout is cached too, and is
  // not tried again until the request differs.
  bool hasLayout = false;
};

// Built once and never changed, so GetStyle can hand out a reference to it when no run matches.
const CQXTextSceneNode::TextStyle& CQXTextSceneNode::GetDefaultStyle() {
  static const TextStyle style = MakeDefaultStyle();
  return style;
}

CQXTextSceneNode::CQXTextSceneNode(const CQXString& name) : CQXSceneNode(name), m_priv(std::make_unique<Priv>()) {
  SetKindFlags(KindText);
}

CQXTextSceneNode::~CQXTextSceneNode() = default;

void CQXTextSceneNode::Notify(int32_t code) { NotifyNodeObserver(code); }

// Flags both the geometry and the box, since text, alignment and size can each move the box, and
// asks for a new measure pass. The cached layout needs no flag here: GetLayout notices a changed
// request by itself.
void CQXTextSceneNode::MarkTextDirty() {
  m_priv->textDirty = true;
  m_priv->boxDirty = true;
  SetDirtyFlag(DirtySubtree);
  InvalidateLayout(LayoutMeasure);
}

bool CQXTextSceneNode::IsTextDirty() const { return m_priv->textDirty; }
// Changes the geometry flag alone; unlike MarkTextDirty it leaves the box and the layout pass as
// they are.
void CQXTextSceneNode::SetTextDirty(bool dirty) { m_priv->textDirty = dirty; }

// ---- Text ----

void CQXTextSceneNode::SetText(const CQXString& text) {
  // Equal text returns before anything is marked or notified, so the display text also stays as it
  // was.
  if (text == m_priv->text) return;
  MarkTextDirty();
  m_priv->text = text;
  m_priv->length = static_cast<int32_t>(text.GetLength());
  // Without an explicit box the line mode follows the text: "a\nb" turns multi-line on and "ab"
  // turns it off again, replacing an earlier SetMultiLine. With an explicit box the caller's
  // choice stands.
  if (!m_priv->explicitBox) m_priv->multiLine = text.Contains("\n") || text.Contains("\r");
  m_priv->displayText = CQXString();
  Notify(QxNodeTextChanged);
}

const CQXString& CQXTextSceneNode::GetText() const { return m_priv->text; }
int32_t CQXTextSceneNode::GetTextLength() const { return m_priv->length; }
const CQXString& CQXTextSceneNode::GetDisplayText() const { return m_priv->displayText; }

// Parses markup into plain text plus runs and stores both. With no parser given and no markup
// found, the text is taken literally and the runs collapse to the first one.
void CQXTextSceneNode::SetMarkedUpText(const CQXString& text, const CQXTextMarkupParser* parser, bool log) {
  if (parser == nullptr && !CQXQorveXMarkupParser::ContainsMarkup(text)) {
    SetText(text);
    ResetStyles();
    return;
  }
  // Created on first use and then shared by every node that passes no parser.
  static const CQXQorveXMarkupParser kDefaultParser;
  const CQXTextMarkupParser& chosen = parser != nullptr ? *parser : kDefaultParser;
  TextStyle defaultStyle = GetDefaultStyle();
  if (m_priv->styles.empty()) {
    QX_LOG(kTextSceneNodeTag, CQXLogSeverity::Warning,
           "No default style present in the text definition's styles list. A blank default style will be assumed.");
  } else {
    // The current first run is the base the parser starts from, so the node's own font, size and
    // colour carry over into the new text.
    defaultStyle = m_priv->styles.front();
  }
  CQXString plain;
  std::vector<TextStyle> runs;
  // A failed parse only logs; whatever text and runs the parser produced are still applied below.
  if (!chosen.Parse(text, defaultStyle, nullptr, log, &plain, &runs)) {
    QX_LOG(
        kTextSceneNodeTag, CQXLogSeverity::Warning,
        "One or more errors were encountered while parsing marked-up text. The assigned text and styles may not be " "what is expected.");
  }
  SetText(plain);
  // Must follow SetText, which clears the display text whenever the plain text changes.
  m_priv->displayText = text;
  SetStyles(runs);
}

// ---- Style runs ----

void CQXTextSceneNode::SetStyles(const std::vector<TextStyle>& styles) {
  if (styles.empty()) {
    QX_LOG(kTextSceneNodeTag, CQXLogSeverity::Warning, "Cannot set text styles to an empty list.");
    return;
  }
  // Ends of 5, 3 and 9 show the filter: 5 is kept, 3 is dropped because it does not pass 5, and 9
  // is kept and then opened to -1. A first run that already ends at -1 makes every later one drop
  // out, since no end is greater.
  std::vector<TextStyle> kept;
  kept.reserve(styles.size());
  kept.push_back(styles.front());
  for (size_t i = 1; i < styles.size(); ++i) {
    if (EndOf(styles[i]) <= EndOf(kept.back())) {
      QX_LOG(kTextSceneNodeTag, CQXLogSeverity::Warning,
             "Overlapping or out-of-order style found at codepoint index %zu. The style will be ignored.",
             static_cast<size_t>(EndOf(styles[i])));
      continue;
    }
    kept.push_back(styles[i]);
  }
  // Whatever end was given, the last run is stretched so that no tail of the text is left without
  // a style.
  kept.back().end = -1;
  m_priv->styles = std::move(kept);
  MarkTextDirty();
  Notify(QxNodeTextStylesChanged);
}

const std::vector<CQXTextSceneNode::TextStyle>& CQXTextSceneNode::GetStyles() const { return m_priv->styles; }

// Keeps the first run and stretches it over the whole text. A single run already covers
// everything, so that case returns without marking or notifying.
void CQXTextSceneNode::ResetStyles() {
  if (m_priv->styles.size() < 2) return;
  m_priv->styles.resize(1);
  m_priv->styles.front().end = -1;
  MarkTextDirty();
  Notify(QxNodeTextStylesChanged);
}

// Finds the first run whose end lies past the codepoint; ends are exclusive. With runs ending at 5
// and -1, codepoint 4 gets the first and 5 the second. UINT32_MAX matches no run and gets the
// default style. The reference points into the run list, so it must not be kept across a style
// change.
const CQXTextSceneNode::TextStyle& CQXTextSceneNode::GetStyle(uint32_t codepoint) const {
  for (const TextStyle& style : m_priv->styles) {
    if (EndOf(style) > codepoint) return style;
  }
  return GetDefaultStyle();
}

int32_t CQXTextSceneNode::GetFont(uint32_t codepoint) const { return GetStyle(codepoint).fontId; }

// Empty when there is no engine, when the run has no font, or when the engine reports no font for
// the id.
CQXString CQXTextSceneNode::GetFontFamily(uint32_t codepoint) const {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  const int32_t font = GetFont(codepoint);
  if (engine == nullptr || font < 0) return CQXString();
  const CQXTextEngine::FontInfo& info = engine->GetFontInfo(font);
  return info.fontId < 0 ? CQXString() : info.family;
}

CQXString CQXTextSceneNode::GetFontStyle(uint32_t codepoint) const {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  const int32_t font = GetFont(codepoint);
  if (engine == nullptr || font < 0) return CQXString();
  const CQXTextEngine::FontInfo& info = engine->GetFontInfo(font);
  return info.fontId < 0 ? CQXString() : info.style;
}

int32_t CQXTextSceneNode::GetFontSize(uint32_t codepoint) const { return GetStyle(codepoint).fontSize; }
int32_t CQXTextSceneNode::GetLineHeight(uint32_t codepoint) const { return GetStyle(codepoint).leading; }
int32_t CQXTextSceneNode::GetTextDecoration(uint32_t codepoint) const { return GetStyle(codepoint).underline; }
int32_t CQXTextSceneNode::GetTracking(uint32_t codepoint) const { return GetStyle(codepoint).tracking; }
int32_t CQXTextSceneNode::GetKerning(uint32_t codepoint) const { return GetStyle(codepoint).kerning; }
const CQXColor& CQXTextSceneNode::GetTextColor(uint32_t codepoint) const { return GetStyle(codepoint).color; }

namespace {

// Splits the run holding position so that a run boundary falls on it.
void SplitAt(std::vector<CQXTextStyle>& styles, uint32_t position) {
  // Both ends of the text are boundaries already.
  if (position == 0 || position == UINT32_MAX) return;
  uint32_t start = 0;
  for (size_t i = 0; i < styles.size(); ++i) {
    const uint32_t end = EndOf(styles[i]);
    if (end > position) {
      // The run before ends exactly here, so another split would create an empty run and break the
      // strictly rising ends.
      if (start == position) return;
      // The copy becomes the front part and the old entry keeps its end as the back part:
      // splitting a single run ending at -1 at position 5 leaves ends 5 and -1. The insertion may
      // move the list's storage, which is why the function returns straight after it.
      CQXTextStyle head = styles[i];
      head.end = static_cast<int32_t>(position);
      styles.insert(styles.begin() + static_cast<std::ptrdiff_t>(i), head);
      return;
    }
    start = end;
  }
}

// Saturates instead of wrapping, so a count of UINT32_MAX means "to the end" from any start: start
// 3 with count 4 gives 7, start 3 with count UINT32_MAX gives UINT32_MAX.
uint32_t RangeEnd(uint32_t start, uint32_t count) { return count > UINT32_MAX - start ? UINT32_MAX : start + count; }

// Calls visit for every run inside [start, end) of split runs, with the run's start.
template <class Visit>
void ForRunsIn(std::vector<CQXTextStyle>& styles, uint32_t start, uint32_t end, Visit visit) {
  uint32_t runStart = 0;
  for (CQXTextStyle& style : styles) {
    const uint32_t runEnd = EndOf(style);
    // A run that only partly overlaps the range is skipped, not trimmed, so callers must have
    // split at both start and end first.
    if (runStart >= start && runEnd <= end) visit(style, runStart);
    runStart = runEnd;
  }
}

}  // namespace

// The common path of the simple range setters. On a single run, start 2 and count 3 split the list
// into ends 2, 5 and -1, and only the middle run gets the new value. Neighbouring runs that end up
// alike are not merged. The observer hears of the call even if the value was already set, and only
// after all runs are written.
template <class Setter>
void CQXTextSceneNode::SetRange(uint32_t start, uint32_t count, int32_t code, Setter set) {
  if (count == 0) return;
  MarkTextDirty();
  const uint32_t end = RangeEnd(start, count);
  SplitAt(m_priv->styles, start);
  SplitAt(m_priv->styles, end);
  ForRunsIn(m_priv->styles, start, end, [&set](CQXTextStyle& style, uint32_t) { set(style); });
  Notify(code);
}

void CQXTextSceneNode::SetTextColor(const CQXColor& color, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeTextRunColorChanged, [&color](TextStyle& style) { style.color = color; });
}

void CQXTextSceneNode::SetFontSize(int32_t size, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeFontSizeChanged, [size](TextStyle& style) { style.fontSize = size; });
}

void CQXTextSceneNode::SetLineHeight(int32_t lineHeight, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeLineHeightChanged, [lineHeight](TextStyle& style) { style.leading = lineHeight; });
}

void CQXTextSceneNode::SetTracking(int32_t tracking, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeTextStylesChanged, [tracking](TextStyle& style) { style.tracking = tracking; });
}

void CQXTextSceneNode::SetKerning(int32_t kerning, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeTextStylesChanged, [kerning](TextStyle& style) { style.kerning = kerning; });
}

void CQXTextSceneNode::SetTextDecoration(int32_t decoration, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeTextStylesChanged, [decoration](TextStyle& style) { style.underline = decoration; });
}

void CQXTextSceneNode::SetFont(int32_t fontId, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeFontChanged, [fontId](TextStyle& style) { style.fontId = fontId; });
}

void CQXTextSceneNode::SetStyleFlag(bool flag, uint32_t start, uint32_t count) {
  SetRange(start, count, QxNodeTextStylesChanged, [flag](TextStyle& style) { style.allCaps = flag; });
}

// Looks up a font of the new family for each run in the range, keeping the run's own font style,
// or "Regular" where it has no font. Either all runs change or none do.
void CQXTextSceneNode::SetFontFamily(const CQXString& family, uint32_t start, uint32_t count) {
  if (count == 0) return;
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  if (engine == nullptr) return;
  const uint32_t end = RangeEnd(start, count);
  // Works on a copy, so a failed lookup leaves the node without even the extra splits.
  std::vector<TextStyle> styles = m_priv->styles;
  SplitAt(styles, start);
  SplitAt(styles, end);
  bool found = true;
  // Taken outside the lambda, where __func__ would name the lambda's call operator in the log.
  const char* const function = __func__;
  ForRunsIn(styles, start, end, [&](TextStyle& style, uint32_t) {
    // ForRunsIn cannot be stopped, so after a failure the remaining runs are passed over here,
    // which also keeps the warning to one.
    if (!found) return;
    const CQXString styleName = style.fontId < 0 ? CQXString("Regular") : engine->GetFontInfo(style.fontId).style;
    const int32_t font = engine->GetFontIdByFamily(family, styleName, true);
    if (font < 0) {
      QX_LOG_FROM(
          function, kTextSceneNodeTag, CQXLogSeverity::Warning,
          "Cannot find font with font family name '%s' and font style '%s'. The text styles will be left " "unmodified.",
          family.GetCString(), styleName.GetCString());
      found = false;
      return;
    }
    style.fontId = font;
  });
  if (!found) return;
  // Reached only when every run found a font; the node is marked and the observer told for real
  // changes only.
  MarkTextDirty();
  m_priv->styles = std::move(styles);
  Notify(QxNodeFontChanged);
}

// The counterpart of SetFontFamily: each run keeps its family and changes its font style, again
// all or nothing. A run without a font has no family to search in, so it makes the whole call
// fail.
void CQXTextSceneNode::SetFontStyle(const CQXString& styleName, uint32_t start, uint32_t count) {
  if (count == 0) return;
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  if (engine == nullptr) return;
  const uint32_t end = RangeEnd(start, count);
  std::vector<TextStyle> styles = m_priv->styles;
  SplitAt(styles, start);
  SplitAt(styles, end);
  bool found = true;
  const char* const function = __func__;
  ForRunsIn(styles, start, end, [&](TextStyle& style, uint32_t runStart) {
    if (!found) return;
    if (style.fontId < 0) {
      QX_LOG_FROM(
          function, kTextSceneNodeTag, CQXLogSeverity::Warning,
          "Cannot set font style at codepoint index %zu because the currently-assigned text style has no assigned " "font.",
          static_cast<size_t>(runStart));
      found = false;
      return;
    }
    const CQXTextEngine::FontInfo& info = engine->GetFontInfo(style.fontId);
    // An id the engine does not know is treated like a failed lookup.
    const int32_t font = info.fontId < 0 ? -1 : engine->GetFontIdByFamily(info.family, styleName, true);
    if (font < 0) {
      QX_LOG_FROM(
          function, kTextSceneNodeTag, CQXLogSeverity::Warning,
          "Cannot set font style at codepoint index %zu because the currently-assigned font that that index does " "not exist.",
          static_cast<size_t>(runStart));
      found = false;
      return;
    }
    style.fontId = font;
  });
  if (!found) return;
  MarkTextDirty();
  m_priv->styles = std::move(styles);
  Notify(QxNodeFontChanged);
}

// Gives the range from position up to the style's own end the new style. A style ending at or
// before position would cover nothing and is refused.
void CQXTextSceneNode::InsertStyle(const TextStyle& style, uint32_t position) {
  if (EndOf(style) <= position) {
    QX_LOG(kTextSceneNodeTag, CQXLogSeverity::Warning,
           "Cannot assign style with last codepoint index %zu into position %zu", static_cast<size_t>(EndOf(style)),
           static_cast<size_t>(position));
    return;
  }
  const uint32_t end = EndOf(style);
  SplitAt(m_priv->styles, position);
  SplitAt(m_priv->styles, end);
  ForRunsIn(m_priv->styles, position, end, [&style](TextStyle& run, uint32_t) {
    // Only the look is copied. Each run keeps its own end, because giving several runs the style's
    // end would break their rising order.
    const int32_t runEnd = run.end;
    run = style;
    run.end = runEnd;
  });
  MarkTextDirty();
  Notify(QxNodeTextStylesChanged);
}

// ---- Layout options ----

void CQXTextSceneNode::SetHorizontalAlignment(uint8_t alignment) {
  if (alignment == m_priv->alignment) return;
  MarkTextDirty();
  m_priv->alignment = alignment;
  Notify(QxNodeAlignmentChanged);
}

uint8_t CQXTextSceneNode::GetHorizontalAlignment() const { return m_priv->alignment; }

void CQXTextSceneNode::SetMultiLine(bool multiLine) {
  if (multiLine == m_priv->multiLine) return;
  MarkTextDirty();
  m_priv->multiLine = multiLine;
}

bool CQXTextSceneNode::IsMultiLine() const { return m_priv->multiLine; }

void CQXTextSceneNode::SetEllipsis(uint8_t ellipsis) {
  if (ellipsis == m_priv->ellipsis) return;
  MarkTextDirty();
  m_priv->ellipsis = ellipsis;
  Notify(QxNodeEllipsisChanged);
}

uint8_t CQXTextSceneNode::GetEllipsis() const { return m_priv->ellipsis; }

// Stores the size without marking anything dirty; callers do that themselves. Both sides are
// written before the first notification, so an observer never sees a new width with an old height.
void CQXTextSceneNode::SetRequestedBox(int32_t width, int32_t height) {
  glm::ivec4& box = m_priv->requestedBox;
  const bool widthChanged = box.z != width;
  const bool heightChanged = box.w != height;
  box.z = width;
  box.w = height;
  if (widthChanged) Notify(QxNodeTextBoxWidthChanged);
  if (heightChanged) Notify(QxNodeTextBoxHeightChanged);
}

void CQXTextSceneNode::SetTextBoxSize(int32_t width, int32_t height) {
  const glm::ivec4& box = m_priv->requestedBox;
  if (m_priv->explicitBox && box.z == width && box.w == height) return;
  MarkTextDirty();
  m_priv->explicitBox = true;
  SetRequestedBox(width, height);
}

// Returns the node to automatic placement with a wrapping width. A width of 0 turns wrapping off,
// and the height is stored as 0 because it plays no part in this mode.
void CQXTextSceneNode::SetMaximumWidth(int32_t width) {
  const glm::ivec4& box = m_priv->requestedBox;
  if (!m_priv->explicitBox && box.z == width && box.w == 0) return;
  MarkTextDirty();
  m_priv->explicitBox = false;
  SetRequestedBox(width, 0);
  // The line mode goes back to single-line here; the next changed text sets it again from its line
  // breaks.
  SetMultiLine(false);
}

bool CQXTextSceneNode::HasExplicitTextBox() const { return m_priv->explicitBox; }

void CQXTextSceneNode::SetLayoutWidth(float width) {
  if (!QxDiffers(width, m_priv->layoutWidth)) return;
  MarkTextDirty();
  m_priv->layoutWidth = width;
}

void CQXTextSceneNode::SetTextOffset(float offset) {
  if (!QxDiffers(offset, m_priv->textOffset)) return;
  MarkTextDirty();
  m_priv->textOffset = offset;
}

float CQXTextSceneNode::GetTextOffset() const { return m_priv->textOffset; }

void CQXTextSceneNode::SetLayoutOption64(bool option) {
  if (option == m_priv->layoutOption64) return;
  MarkTextDirty();
  m_priv->layoutOption64 = option;
}

// Brings the box up to date first, unlike GetEffectiveBox, which returns the last computed one.
void CQXTextSceneNode::GetTextBox(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  UpdateTextBox();
  const glm::ivec4& box = m_priv->effectiveBox;
  x = box.x;
  y = box.y;
  width = box.z;
  height = box.w;
}

const glm::ivec4& CQXTextSceneNode::GetEffectiveBox() const { return m_priv->effectiveBox; }

float CQXTextSceneNode::GetLayoutWidth() const { return m_priv->layoutWidth; }

// Does nothing while the box is current. An explicit box is taken as it is, with its corner at the
// origin, and always wraps.
void CQXTextSceneNode::UpdateTextBox() {
  if (!m_priv->boxDirty) return;
  m_priv->boxDirty = false;
  glm::ivec4& box = m_priv->effectiveBox;
  if (m_priv->explicitBox) {
    box = m_priv->requestedBox;
    m_priv->wrap = true;
    return;
  }
  box = glm::ivec4(0, 0, kUnboundedSide, kUnboundedSide);
  // In automatic mode the origin is the alignment anchor. With a maximum width of 101 the box
  // starts at 0 for left, at -101 for right and at -50 for centre, as the integer half is 50. The
  // height stays unbounded.
  m_priv->wrap = m_priv->requestedBox.z != 0;
  if (m_priv->wrap) box.z = m_priv->requestedBox.z;
  if (m_priv->alignment == AlignRight) {
    box.x = -box.z;
  } else if (m_priv->alignment == AlignCenter) {
    box.x = -(box.z / 2);
  }
}

// ---- Layout ----

float CQXTextSceneNode::GetLayoutScaleFactor(const CQXTextLayoutParams&) const { return 1.0f; }

// Translates the node's units into the engine's pixels. It reads wrap, so UpdateTextBox must have
// run before.
void CQXTextSceneNode::BuildRequest(CQXTextLayoutParams& request, float& factor, const glm::ivec4& box) {
  const glm::vec3 s = GetWorldSurfaceScale();
  const float sx = std::fabs(s.x);
  const float sy = std::fabs(s.y);
  // Glyphs are scaled evenly by the smaller axis while the box follows each axis. At a scale of 2
  // by 3, a font size of 10 becomes 20 and a 100 by 50 box becomes 200 by 150.
  const float m = std::min(sx, sy);
  uint32_t flags = 0;
  if (m_priv->alignment == AlignLeft) flags |= CQXTextLayoutParams::AlignLeft;
  if (m_priv->alignment == AlignCenter) flags |= CQXTextLayoutParams::AlignCenter;
  if (m_priv->alignment == AlignRight) flags |= CQXTextLayoutParams::AlignRight;
  if (m_priv->ellipsis != 0) flags |= CQXTextLayoutParams::Truncate;
  if (m_priv->multiLine) flags |= CQXTextLayoutParams::MultiLine;
  if (m_priv->wrap) flags |= CQXTextLayoutParams::WordWrap;
  if (m_priv->layoutOption64) flags |= CQXTextLayoutParams::FontInstanceFlag;
  request.flags = flags;
  request.xOffset = m_priv->textOffset;
  request.scale = sy;
  request.left = 0.0f;
  request.top = 0.0f;
  request.right = (m_priv->layoutWidth != 0.0f ? m_priv->layoutWidth : static_cast<float>(box.z)) * sx;
  request.bottom = static_cast<float>(box.w) * sy;
  request.text = m_priv->text;
  request.fontRuns.clear();
  request.fontRuns.reserve(m_priv->styles.size());
  for (const TextStyle& style : m_priv->styles) {
    CQXFontRun run;
    run.fontId = style.fontId;
    run.size = static_cast<float>(style.fontSize) * m;
    // Automatic leading builds on the already scaled size, so it must not be multiplied by m
    // again: size 20 gives 24.
    run.leading = style.leading < 0 ? run.size * kAutomaticLineHeight : static_cast<float>(style.leading) * m;
    run.baselineMode = style.script;
    run.baselineShift = static_cast<float>(style.baselineShift) * m;
    run.tracking = static_cast<float>(style.tracking);
    run.kerning = static_cast<float>(style.kerning);
    run.color = style.color;
    run.underline = style.underline;
    run.end = EndOf(style);
    request.fontRuns.push_back(run);
  }
  factor = GetLayoutScaleFactor(request);
  if (factor == 1.0f) return;
  // Sizes, leading, baseline shifts and the box shrink or grow together so that lines break in
  // proportion. At a factor of 0.5 a size of 20 becomes 10 and a right edge of 200 becomes 100.
  // Readers of the layout divide by the same factor.
  for (CQXFontRun& run : request.fontRuns) {
    run.size *= factor;
    run.leading *= factor;
    run.baselineShift *= factor;
  }
  request.right *= factor;
  request.bottom *= factor;
}

// Builds the request on every call and compares it with the cached one, so a change of text,
// style, box or scale is caught without separate bookkeeping. Empty text returns no layout and
// leaves the cache alone.
CQXTextSceneNode::LayoutResult CQXTextSceneNode::GetLayout() {
  UpdateTextBox();
  LayoutResult result;
  result.surfaceScale = GetWorldSurfaceScale();
  if (m_priv->text.IsEmpty()) return result;
  CQXTextLayoutParams request;
  float factor = 1.0f;
  BuildRequest(request, factor, m_priv->effectiveBox);
  if (!m_priv->hasLayout || request != m_priv->request) {
    CQXTextEngine* engine = QxGetFrameworkTextEngine();
    // Without an engine the result is null, which callers must check.
    m_priv->layout = engine != nullptr ? std::shared_ptr<CQXTextLayout>(engine->CreateTextLayout(request)) : nullptr;
    m_priv->request = std::move(request);
    m_priv->factor = factor;
    m_priv->hasLayout = true;
  }
  result.layout = m_priv->layout;
  // Points into the node's own cache, so it lasts only as long as the node, and its contents
  // change when a later call makes a new layout.
  result.request = &m_priv->request;
  result.factor = m_priv->factor;
  return result;
}

// Single-line text draws its first line at most, however many the layout holds.
uint32_t CQXTextSceneNode::GetDrawnLineCount(const CQXTextLayout& layout) const {
  const uint32_t lines = layout.GetLineCount();
  return m_priv->multiLine ? lines : std::min(lines, 1u);
}

void CQXTextSceneNode::ComputeTextBounds(const LayoutResult& result, float& x, float& y, float& width,
                                         float& height) const {
  x = y = width = height = 0.0f;
  if (result.layout == nullptr) return;
  const CQXTextLayout& layout = *result.layout;
  const float f = result.factor;
  float widest = 0.0f;
  float total = 0.0f;
  for (uint32_t i = 0; i < layout.GetLineCount(); ++i) {
    const CQXTextLayoutLine* line = layout.GetLine(i);
    widest = std::max(widest, line->GetWidth());
    total += line->GetLineHeight();
  }
  // Back to the node's units: a widest line of 240 pixels at factor 1 and scale 2 is 120 wide.
  width = widest / f / result.surfaceScale.x;
  height = total / f / result.surfaceScale.y;
  // Negative by the first line's ascent, which puts the top of the text above its baseline.
  y = -layout.GetFirstLineAscent() / f / result.surfaceScale.y;
  const float boxWidth = static_cast<float>(m_priv->effectiveBox.z);
  if (m_priv->alignment == AlignRight) {
    // For a text 120 wide in an explicit box of 200, right alignment gives 80 and centring gives
    // 40. In automatic mode the same text gets -120 and -60, measured from the anchor. Left
    // alignment keeps 0.
    x = m_priv->explicitBox ? boxWidth - width : -width;
  } else if (m_priv->alignment == AlignCenter) {
    x = m_priv->explicitBox ? (boxWidth - width) / 2.0f : -width / 2.0f;
  }
}

// Gathers what geometry needs to place the glyphs. False means there is nothing to draw: no
// layout, or no glyphs in the drawn lines.
bool CQXTextSceneNode::ComputeGlyphPlacement(const LayoutResult& result, GlyphPlacement& placement) const {
  placement = GlyphPlacement();
  if (result.layout == nullptr) return false;
  const CQXTextLayout& layout = *result.layout;
  placement.lineCount = GetDrawnLineCount(layout);
  for (uint32_t l = 0; l < placement.lineCount; ++l) {
    const CQXTextLayoutLine* line = layout.GetLine(l);
    for (uint32_t r = 0; r < line->GetRunCount(); ++r) placement.glyphCount += line->GetRun(r)->GetGlyphCount();
  }
  if (placement.glyphCount == 0) return false;
  ComputeTextBounds(result, placement.x, placement.y, placement.width, placement.height);
  const glm::ivec4& box = m_priv->effectiveBox;
  // Both modes give the same shift for the same room. A right-aligned text 120 wide in a width of
  // 200 gives -80 either way: minus 80 with an explicit box, and -200 less -120 in automatic mode.
  placement.startX = m_priv->explicitBox ? -placement.x : static_cast<float>(box.x) - placement.x;
  const float top = m_priv->explicitBox ? 0.0f : layout.GetFirstLineTopOffset() / result.factor / result.surfaceScale.y;
  placement.originY = static_cast<float>(box.y) - (top - placement.y);
  return true;
}

void CQXTextSceneNode::GetTextBounds(float& x, float& y, float& width, float& height) {
  ComputeTextBounds(GetLayout(), x, y, width, height);
}

glm::vec4 CQXTextSceneNode::GetGlyphRect(uint32_t position) {
  const LayoutResult result = GetLayout();
  if (result.layout == nullptr) return glm::vec4(0.0f);
  // Dividing by the factor alone gives the layout's device pixels.
  const CQXTextLayoutRect rect = result.layout->GetCharacterBounds(position, position, result.factor, result.factor);
  return glm::vec4(rect.left, rect.top, rect.right, rect.bottom);
}

// Lays the text out in a trial box and returns its size in node units. The cached layout and the
// stored boxes are not replaced, but each call with text pays for a new layout.
glm::vec2 CQXTextSceneNode::MeasureText(int32_t width, int32_t height) {
  UpdateTextBox();
  if (m_priv->text.IsEmpty()) return glm::vec2(0.0f);
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  if (engine == nullptr) return glm::vec2(0.0f);
  glm::ivec4 box = m_priv->effectiveBox;
  box.z = width;
  box.w = height;
  CQXTextLayoutParams request;
  LayoutResult result;
  result.surfaceScale = GetWorldSurfaceScale();
  BuildRequest(request, result.factor, box);
  result.layout = std::shared_ptr<CQXTextLayout>(engine->CreateTextLayout(request));
  float x = 0.0f;
  float y = 0.0f;
  glm::vec2 size(0.0f);
  ComputeTextBounds(result, x, y, size.x, size.y);
  return size;
}

// Only x takes part in the search; the second coordinate is ignored. The result is also 0 when
// there is no layout, so it cannot be told from a hit on the first codepoint.
int32_t CQXTextSceneNode::GetCodepointIndexAtPosition(float x, float, float scaleX, float scaleY) {
  const LayoutResult result = GetLayout();
  if (result.layout == nullptr) return 0;
  return result.layout->GetCharacterIndexAt(x, scaleX * result.factor, scaleY * result.factor);
}

glm::vec4 CQXTextSceneNode::GetCharacterBounds(uint32_t first, uint32_t last) {
  const LayoutResult result = GetLayout();
  if (result.layout == nullptr) return glm::vec4(0.0f);
  const glm::vec3& s = result.surfaceScale;
  const float f = result.factor;
  const CQXTextLayoutRect rect = result.layout->GetCharacterBounds(first, last, f * s.x, f * s.y);
  // An all-zero rectangle stands for "no bounds" and must not be moved by the placement below.
  if (rect == CQXTextLayoutRect{}) return glm::vec4(0.0f);
  // Placed as GetGlyphBounds places the whole ink.
  const glm::ivec4& box = m_priv->effectiveBox;
  float lift = result.layout->GetFirstLineAscent() / f;
  if (!m_priv->explicitBox) lift += result.layout->GetFirstLineTopOffset() / f;
  lift /= std::min(std::fabs(s.x), std::fabs(s.y));
  const auto x = static_cast<float>(box.x);
  const float y = static_cast<float>(box.y) - lift;
  return glm::vec4(rect.left + x, rect.top + y, rect.right + x, rect.bottom + y);
}

glm::vec4 CQXTextSceneNode::GetGlyphBounds() {
  const LayoutResult result = GetLayout();
  if (result.layout == nullptr) return glm::vec4(0.0f);
  const CQXTextLayout& layout = *result.layout;
  // The first glyph seeds the box. Growing it from zeros would always pull the layout's origin
  // into the result.
  bool any = false;
  glm::vec4 ink(0.0f);
  for (uint32_t l = 0; l < GetDrawnLineCount(layout); ++l) {
    const CQXTextLayoutLine* line = layout.GetLine(l);
    for (uint32_t r = 0; r < line->GetRunCount(); ++r) {
      const CQXTextLayoutLineRun* run = line->GetRun(r);
      for (uint32_t g = 0; g < run->GetGlyphCount(); ++g) {
        const CQXTextLayoutGlyph& glyph = run->GetGlyph(g);
        const glm::vec4 box(glyph.x, glyph.y, glyph.x + static_cast<float>(glyph.width),
                            glyph.y + static_cast<float>(glyph.height));
        ink = any ? glm::vec4(std::min(ink.x, box.x), std::min(ink.y, box.y), std::max(ink.z, box.z),
                              std::max(ink.w, box.w))
                  : box;
        any = true;
      }
    }
  }
  if (!any) return glm::vec4(0.0f);
  const glm::vec3& s = result.surfaceScale;
  const float f = result.factor;
  const float m = std::min(std::fabs(s.x), std::fabs(s.y));
  const glm::ivec4& box = m_priv->effectiveBox;
  // The distance from the layout's own origin up to where the text is placed. Ascent and top
  // offset are font measures, which were scaled by the smaller axis, so they are divided by m and
  // not by s.y.
  float lift = layout.GetFirstLineAscent() / f;
  if (!m_priv->explicitBox) lift += layout.GetFirstLineTopOffset() / f;
  lift /= m;
  // For example, ink from 10 to 50 pixels at factor 1 and scale 2, in a box starting at -100, runs
  // from -95 to -75.
  const float left = ink.x / f / s.x + static_cast<float>(box.x);
  const float right = ink.z / f / s.x + static_cast<float>(box.x);
  const float top = ink.y / f / s.y + static_cast<float>(box.y) - lift;
  const float bottom = ink.w / f / s.y + static_cast<float>(box.y) - lift;
  return glm::vec4(left, top, right, bottom);
}

float CQXTextSceneNode::GetGlyphBoundsWidth() {
  const glm::vec4 bounds = GetGlyphBounds();
  return bounds.z - bounds.x;
}

float CQXTextSceneNode::GetGlyphBoundsHeight() {
  const glm::vec4 bounds = GetGlyphBounds();
  return bounds.w - bounds.y;
}

// ---- Scene node ----

CQXAABB CQXTextSceneNode::GetDrawDamageBox() const {
  CQXAABB box = CQXSceneNode::GetDrawDamageBox();
  // Glyph ink may reach beyond the node's box, so it is added to the area to redraw. An ink box
  // without area adds nothing.
  if (m_inkBox.GetMax().x > m_inkBox.GetMin().x && m_inkBox.GetMax().y > m_inkBox.GetMin().y) {
    CQXAABB ink = m_inkBox;
    ink.Transform(GetDrawWorldMatrix());
    box.Union(ink);
  }
  return box;
}

CQXAABB CQXTextSceneNode::GetDrawWorldBoundingBox() const {
  const CQXAABB& clip = GetClipBox();
  // An active clip box with some area stands in for the node's own box; a flat one is ignored.
  if (IsClippingEnabled() && clip.GetWidth() > 0.0f && clip.GetHeight() > 0.0f) return clip;
  return CQXSceneNode::GetDrawWorldBoundingBox();
}

// Measure and Arrange both ask this, so they take the same path as long as visibility, layout
// config and box mode do not change between them.
bool CQXTextSceneNode::MeasuresItself() {
  IQXLayoutConfig* config = GetLayoutConfig();
  return IsVisible() && config != nullptr && config->IsLayoutable() && m_priv->explicitBox;
}

void CQXTextSceneNode::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  if (GetLayoutPassLevel() == LayoutNone) return;
  const glm::vec3& size = GetSize();
  if (MeasuresItself()) {
    const glm::ivec4& requested = m_priv->requestedBox;
    CQXMeasureSpec width = x;
    CQXMeasureSpec height = y;
    // A width that is unspecified, or merely repeats the current size, is no real constraint, so
    // the requested width is offered in its place. The height is handled the same way.
    if (width.mode == CQXMeasureSpec::Unspecified || !QxDiffers(width.size, size.x))
      width = {CQXMeasureSpec::Exactly, static_cast<float>(requested.z)};
    if (height.mode == CQXMeasureSpec::Unspecified || !QxDiffers(height.size, size.y))
      height = {CQXMeasureSpec::Exactly, static_cast<float>(requested.w)};
    const glm::vec3 constrained = GetLayoutConfig()->GetMeasuredSize(*this, width, height, z);
    // Fractions are cut off, so 120.7 becomes 120; the comparison with the requested box is then
    // between whole numbers.
    m_priv->measured = glm::ivec2(static_cast<int32_t>(constrained.x), static_cast<int32_t>(constrained.y));
    if (m_priv->measured.x == requested.z && m_priv->measured.y == requested.w) {
      SetMeasuredSize(size);
    } else {
      // The layout config settled on another size, so the text is measured again in that box and
      // its own extent is reported. The depth is 1 if the text has any width, otherwise 0.
      const glm::vec2 text = MeasureText(m_priv->measured.x, m_priv->measured.y);
      SetMeasuredSize(glm::vec3(text, std::fabs(text.x) <= FLT_EPSILON ? 0.0f : 1.0f));
    }
  } else {
    SetMeasuredSize(size);
  }
  // Children are measured at their present size; the text's result does not constrain them.
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
    const glm::vec3& childSize = child->GetSize();
    child->Measure({CQXMeasureSpec::Exactly, childSize.x}, {CQXMeasureSpec::Exactly, childSize.y},
                   {CQXMeasureSpec::Exactly, childSize.z});
  }
}

void CQXTextSceneNode::Arrange() {
  if (GetLayoutPassLevel() == LayoutNone) return;
  const glm::ivec4& requested = m_priv->requestedBox;
  if (MeasuresItself() && (m_priv->measured.x != requested.z || m_priv->measured.y != requested.w)) {
    // Takes the measured size over as the requested one, so a second Arrange without a new Measure
    // finds them equal and skips the rebuild.
    SetRequestedBox(m_priv->measured.x, m_priv->measured.y);
    // SetRequestedBox does not set this flag, and without it UpdateTextBox would return early and
    // the geometry would use the old box.
    m_priv->boxDirty = true;
    UpdateTextBox();
    BuildGeometry();
  }
  CQXSceneNode::Arrange();
}

void CQXTextSceneNode::OnPostUpdateInternal() {
  CQXSceneNode::OnPostUpdateInternal();
  // A hidden node keeps its flag, so the work waits until the first update in which it is visible.
  if (!m_priv->textDirty || !IsVisible()) return;
  UpdateTextBox();
  BuildGeometry();
  m_priv->textDirty = false;
}

void CQXTextSceneNode::OnWorldSurfaceScaleChangedInternal() {
  CQXSceneNode::OnWorldSurfaceScaleChangedInternal();
  // Font sizes and box edges in the request are multiplied by the surface scale, so glyphs made
  // for the old scale no longer fit.
  MarkTextDirty();
}

CQXString CQXTextSceneNode::GetDebugProperties() {
  return CQXSceneNode::GetDebugProperties() + "text=\"" + m_priv->text + "\" ";
}
