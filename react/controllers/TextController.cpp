/*
 * Feeds the text node from two sides. ApplyProps runs the setters through the decorator map; they
 * push their value to the attached node at once, mostly keeping a copy in m_props, while the line
 * limit waits until the whole props object is in. The child hooks keep m_textChildren in the
 * owner's child order and end in RebuildText, which reads the children's "text" props, sets the
 * joined string and asks for a new layout. The child pointers are borrowed, so OnChildRemoved has
 * to be called for a child before it goes.
 */
#include "controllers/TextController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "modules/core/IBridge.h"
#include "props/TryInitFromValue.h"
#include "utility/TextUtilities.h"

namespace qx::react {

namespace {

// Props from JavaScript may carry any double: converting one outside int's range is undefined, so
// it is clamped first (NaN gives 0).
int32_t TruncateTextValue(float value) {
  // NaN is tested first because every comparison with it is false: it would pass both range checks
  // below and reach the cast.
  if (std::isnan(value)) return 0;
  constexpr float kMax = 2147483520.0f;  // the largest float below 2^31
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  if (value <= -kMax) return std::numeric_limits<int32_t>::min();
  // The cast cuts toward zero, so a font size of 14.9 becomes 14 and a tracking of -1.5 becomes
  // -1.
  return static_cast<int32_t>(value);
}

// A raw-text child's string; a child without a "text" string shows nothing.
CQXString RawTextOf(const ReactComponent* child) {
  const qx::dyn::Value& props = child->GetProps();
  if (!props.isObject()) return CQXString();
  const qx::dyn::Value* text = props.find("text");
  if (text == nullptr) return CQXString();
  std::optional<CQXString> converted = TryInitFromValue<CQXString>(*text);
  return converted ? *converted : CQXString();
}

}  // namespace

TextController::TextController() {
  // Every name table exists from the first text node on.
  (void)TextProps::EllipSizeMode();
  (void)TextStylePropTypes::FontStyle();
  (void)TextStylePropTypes::FontWeight();
  (void)TextStylePropTypes::TextAlign();
  (void)TextStylePropTypes::TextDecorationLine();
}

// The children's connections go with the signal handler base, whichever side goes first.
TextController::~TextController() = default;

void TextController::SetupDecoratorMap(DecoratorMap<TextController>& map) {
  map.SetDecorator("color", &TextController::SetColor);
  map.SetDecorator("fontFamily", &TextController::SetFontFamily);
  map.SetDecorator("fontStyle", &TextController::SetFontStyle);
  map.SetDecorator("fontWeight", &TextController::SetFontWeight);
  map.SetDecorator("lineHeight", &TextController::SetLineHeight);
  map.SetDecorator("textAlign", &TextController::SetTextAlign);
  map.SetDecorator("textDecorationLine", &TextController::SetTextDecorationLine);
  map.SetDecorator("fontSize", &TextController::SetFontSize);
  map.SetDecorator("kerning", &TextController::SetKerning);
  map.SetDecorator("tracking", &TextController::SetTracking);
  map.SetDecorator("numberOfLines", &TextController::SetNumberOfLines);
  map.SetDecorator("ellipsizeMode", &TextController::SetEllipsizeMode);
  map.SetDecorator("text", &TextController::SetText);
}

void TextController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<TextController>::Get().Decorate(*this, props);
  // One props object may carry "numberOfLines", "lineHeight" and "fontSize" together, and the
  // limit is computed from what the node then holds. It therefore runs once after Decorate, not in
  // a setter, where a later prop could still change its input.
  if (m_lineLimitPending) {
    UpdateLineLimit();
    m_lineLimitPending = false;
  }
}

void TextController::OnChildAdded(ReactComponent* child, size_t index) {
  if (child == nullptr) return;
  // An index past the end means "append"; without the clamp the insert iterator would lie outside
  // the vector.
  index = std::min(index, m_textChildren.size());
  m_textChildren.insert(m_textChildren.begin() + static_cast<std::ptrdiff_t>(index), child);
  // Dropping an earlier connection first keeps a child that is added again from calling
  // OnChildPropsChanged twice for one change.
  child->PropsChanged.DisconnectReceiver(this);
  child->PropsChanged.Connect(*this, &TextController::OnChildPropsChanged);
  // Only a child that became the last one can be appended to the shown text. With two children,
  // index 2 gives 2 + 1 == 3 and appends; index 0 gives 1 and joins all three anew.
  RebuildText(index + 1 == m_textChildren.size());
}

// The entry is erased by index, not by pointer, so the owner has to report removals with the index
// the child had in this list. The string is rebuilt in full, since the removed part can't be cut
// out of the joined text.
void TextController::OnChildRemoved(ReactComponent* child, size_t index) {
  if (index < m_textChildren.size()) {
    m_textChildren.erase(m_textChildren.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (child != nullptr) child->PropsChanged.DisconnectReceiver(this);
  RebuildText(false);
}

void TextController::OnChildReordered(ReactComponent* child, size_t fromIndex, size_t toIndex) {
  if (fromIndex >= m_textChildren.size() || toIndex >= m_textChildren.size()) return;
  ReactComponent* moved = m_textChildren[fromIndex];
  if (child != nullptr && moved != child) return;
  // toIndex is the place after the removal: moving 0 to 2 in [A, B, C] gives [B, C] and then [B,
  // C, A]. As toIndex was below the old size, it is at most the end of the shortened list, where
  // inserting is still valid.
  m_textChildren.erase(m_textChildren.begin() + static_cast<std::ptrdiff_t>(fromIndex));
  m_textChildren.insert(m_textChildren.begin() + static_cast<std::ptrdiff_t>(toIndex), moved);
  RebuildText(false);
}

void TextController::OnChildPropsChanged(const ReactComponent* /*child*/) { RebuildText(false); }

void TextController::SetNodeText(const CQXString& text) {
  CQXTextSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  // Read before SetText and written back after it, so a new string can't leave the node with
  // another multi-line setting.
  const bool multiLine = node->IsMultiLine();
  node->SetText(text);
  node->SetMultiLine(multiLine);
}

void TextController::UpdateLineLimit() {
  CQXTextSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Only the height of the box is to change, so the present width is read and handed back. Without
  // an explicit box the width stays 0.
  if (node->HasExplicitTextBox()) node->GetTextBox(x, y, width, height);
  if (width < 0) width = 0;
  float lineHeight = static_cast<float>(node->GetLineHeight(0));
  // A negative line height stands for the automatic one. With font size 20 and two lines that
  // gives 20 × 1.2 = 24 and a limit of 48; with an explicit line height of 30 it would be 60.
  if (lineHeight < 0.0f) lineHeight = static_cast<float>(node->GetFontSize(0)) * 1.2f;
  m_props.maxTextHeight = lineHeight * m_props.numberOfLines;
  node->SetTextBoxSize(width, TruncateTextValue(m_props.maxTextHeight));
}

void TextController::RebuildText(bool append) {
  CQXTextSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  CQXString text;
  // Appending relies on the node's text being the join of the earlier children: "Hello " on show
  // and a new last child "world" give "Hello world" without reading the other children again. The
  // full join starts from an empty string, so it clears the node when no child is left.
  if (append && !m_textChildren.empty()) {
    text = node->GetText();
    text.Append(RawTextOf(m_textChildren.back()));
  } else {
    for (const ReactComponent* child : m_textChildren) text.Append(RawTextOf(child));
  }
  SetNodeText(text);
  // Yoga keeps a measured size until the node is marked dirty; without this the layout would go on
  // using the size of the old string.
  if (YogaNode* yogaNode = GetYogaNode()) yogaNode->MarkDirty();
}

void TextController::SetColor(CQXColor color) {
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetTextColor(color, 0, UINT32_MAX);
  m_props.color = color;
}

// The family is stored before any early return, so m_props has it even without a node. The font
// registry is reached through the owner and its bridge; if any link is missing, the family name
// goes straight to SetFont instead.
void TextController::SetFontFamily(std::string family) {
  m_props.fontFamily = std::move(family);
  CQXTextSceneNode* node = GetCounterpart();
  if (node == nullptr) return;
  ReactComponent* owner = GetOwner();
  IBridge* bridge = owner != nullptr ? owner->GetBridge() : nullptr;
  FontRegistry* registry = bridge != nullptr ? bridge->GetFontRegistry() : nullptr;
  if (registry != nullptr) {
    TextUtilities::SetFontFamily(*node, *registry, CQXString(m_props.fontFamily));
  } else {
    TextUtilities::SetFont(*node, m_props.fontFamily, std::string());
  }
}

void TextController::SetFontStyle(TextStylePropTypes::FontStyle style) { m_props.fontStyle = style; }

void TextController::SetFontWeight(TextStylePropTypes::FontWeight weight) { m_props.fontWeight = weight; }

void TextController::SetLineHeight(float lineHeight) {
  m_props.lineHeight = lineHeight;
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetLineHeight(TruncateTextValue(lineHeight), 0, UINT32_MAX);
  // A new line height changes the limit only when there is one, so ApplyProps recomputes it just
  // for one line or more.
  if (m_props.numberOfLines >= 1.0f) m_lineLimitPending = true;
}

void TextController::SetTextAlign(TextStylePropTypes::TextAlign align) {
  m_props.textAlign = align;
  // "auto" and "justify" both end up left-aligned; m_props.textAlign still holds the name that was
  // received.
  const uint8_t alignment = m_props.textAlign.Transform<uint8_t>({{"auto", CQXTextSceneNode::AlignLeft},
                                                                  {"left", CQXTextSceneNode::AlignLeft},
                                                                  {"right", CQXTextSceneNode::AlignRight},
                                                                  {"center", CQXTextSceneNode::AlignCenter},
                                                                  {"justify", CQXTextSceneNode::AlignLeft}});
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetHorizontalAlignment(alignment);
}

void TextController::SetTextDecorationLine(TextStylePropTypes::TextDecorationLine line) {
  m_props.textDecorationLine = line;
  // The number says only whether to underline: "underline line-through" gives 1, and
  // "line-through" alone gives 0 like "none".
  const int32_t underline = m_props.textDecorationLine.Transform<int32_t>(
      {{"underline", 1}, {"none", 0}, {"line-through", 0}, {"underline line-through", 1}});
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetTextDecoration(underline, 0, UINT32_MAX);
}

void TextController::SetFontSize(float size) {
  m_props.fontSize = size;
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetFontSize(TruncateTextValue(size), 0, UINT32_MAX);
}

void TextController::SetKerning(float kerning) {
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetKerning(TruncateTextValue(kerning), 0, UINT32_MAX);
}

void TextController::SetTracking(float tracking) {
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetTracking(TruncateTextValue(tracking), 0, UINT32_MAX);
}

void TextController::SetNumberOfLines(float lines) {
  m_props.numberOfLines = lines;
  m_lineLimitPending = true;
}

void TextController::SetEllipsizeMode(TextProps::EllipSizeMode mode) {
  m_props.ellipsizeMode = mode;
  // The node takes just on or off, so "head", "middle" and "tail" have the same effect on it;
  // which one was asked for stays in m_props.
  const bool ellipsis =
      m_props.ellipsizeMode.Transform<bool>({{"head", true}, {"middle", true}, {"tail", true}, {"clip", false}});
  if (CQXTextSceneNode* node = GetCounterpart()) node->SetEllipsis(ellipsis ? 1 : 0);
}

void TextController::SetText(CQXString text) { SetNodeText(text); }

}  // namespace qx::react
