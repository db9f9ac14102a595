#pragma once
// The base of every node that shows shaped text: the text, its style runs over code-point ranges,
// the layout options and the text box. It asks the program's text engine (text/QxTextEngine.h,
// QxGetFrameworkTextEngine) for a layout, keeps the last one with the request it was made for, and
// measures itself for layouts. Making drawable geometry from the layout is left to the creatable
// kinds: CQXAtlasTextSceneNode and CQXSDFAtlasTextSceneNode (QxAtlasTextSceneNode.h) and
// CQXBitmapTextSceneNode (QxBitmapTextSceneNode.h).
//
// Every change marks the text dirty; the geometry is rebuilt at most once per update, after the
// node's children, or at once when a layout pass changed the box.
//
// Threads: the main thread only, like every scene node.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/string/QxMarkupParser.h"
#include "scene/node/QxSceneNode.h"

class CQXTextLayout;
struct CQXTextLayoutParams;

class CQXTextSceneNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTextSceneNode, QX_RTTI_NON_INSTANTIABLE, CQXSceneNode)

 public:
  // One style run: it covers the code points from the previous run's end up to its own end (-1 for
  // the last run: the end of the text). The node's runs are never empty.
  using TextStyle = CQXTextStyle;

  enum Alignment : uint8_t {
    AlignLeft = 0,
    AlignRight = 1,
    AlignCenter = 2,
  };
  // The side length that stands for an unbounded side of the text box.
  static constexpr int32_t kUnboundedSide = 167721;

  // The run a new node starts with, and that answers for code points no run covers: no font, size
  // 1, automatic line height, transparent black.
  static const TextStyle& GetDefaultStyle();

  explicit CQXTextSceneNode(const CQXString& name = CQXString());
  ~CQXTextSceneNode() override;

  // ---- Text ----
  // Unless the text box is explicit, a text with a line break turns multi-line on and one without
  // turns it off.
  void SetText(const CQXString& text);
  const CQXString& GetText() const;
  int32_t GetTextLength() const;
  // Text with style tags (foundation/string/QxMarkupParser.h), parsed from the node's first run; a null
  // parser takes the default one. Parse problems are logged and the results used all the same.
  void SetMarkedUpText(const CQXString& text, const CQXTextMarkupParser* parser = nullptr, bool log = false);
  // The marked-up source of the text; empty after SetText.
  const CQXString& GetDisplayText() const;

  // ---- Style runs ----
  // Runs that do not end after their predecessor are dropped (logged); the last one is extended
  // to the end of the text. An empty list is refused (logged).
  void SetStyles(const std::vector<TextStyle>& styles);
  const std::vector<TextStyle>& GetStyles() const;
  // Keeps only the first run, extended to the end of the text.
  void ResetStyles();
  // The run of the code point.
  const TextStyle& GetStyle(uint32_t codepoint) const;
  int32_t GetFont(uint32_t codepoint) const;
  // Empty for a run without a known font.
  CQXString GetFontFamily(uint32_t codepoint) const;
  CQXString GetFontStyle(uint32_t codepoint) const;
  int32_t GetFontSize(uint32_t codepoint) const;
  int32_t GetLineHeight(uint32_t codepoint) const;
  int32_t GetTextDecoration(uint32_t codepoint) const;
  int32_t GetTracking(uint32_t codepoint) const;
  int32_t GetKerning(uint32_t codepoint) const;
  const CQXColor& GetTextColor(uint32_t codepoint) const;
  // Each sets one attribute of the code points [start, start + count), splitting runs at the
  // range's ends; count 0 does nothing, a count past the end reaches the end.
  void SetTextColor(const CQXColor& color, uint32_t start = 0, uint32_t count = UINT32_MAX);
  void SetFontSize(int32_t size, uint32_t start = 0, uint32_t count = UINT32_MAX);
  // -1: 1.2 times the font size.
  void SetLineHeight(int32_t lineHeight, uint32_t start = 0, uint32_t count = UINT32_MAX);
  void SetTracking(int32_t tracking, uint32_t start = 0, uint32_t count = UINT32_MAX);
  void SetKerning(int32_t kerning, uint32_t start = 0, uint32_t count = UINT32_MAX);
  // Non-zero underlines.
  void SetTextDecoration(int32_t decoration, uint32_t start = 0, uint32_t count = UINT32_MAX);
  void SetFont(int32_t fontId, uint32_t start = 0, uint32_t count = UINT32_MAX);
  void SetStyleFlag(bool flag, uint32_t start = 0, uint32_t count = UINT32_MAX);
  // Each run of the range keeps its style name ("Regular" without a font) under the new family;
  // when any run's font cannot be found, nothing changes (logged).
  void SetFontFamily(const CQXString& family, uint32_t start = 0, uint32_t count = UINT32_MAX);
  // Each run of the range keeps its family under the new style name; a run without a font or a
  // font that cannot be found leaves every run unchanged (logged).
  void SetFontStyle(const CQXString& style, uint32_t start = 0, uint32_t count = UINT32_MAX);
  // The code points [position, style's end) take the style's attributes; refused (logged) when
  // the style does not end after position.
  void InsertStyle(const TextStyle& style, uint32_t position);

  // ---- Layout options ----
  void SetHorizontalAlignment(uint8_t alignment);
  uint8_t GetHorizontalAlignment() const;
  void SetMultiLine(bool multiLine);
  bool IsMultiLine() const;
  // Non-zero truncates with an ellipsis.
  void SetEllipsis(uint8_t ellipsis);
  uint8_t GetEllipsis() const;
  // An explicit box: the text wraps inside width x height, placed at the node's origin.
  void SetTextBoxSize(int32_t width, int32_t height);
  // No explicit box: the text wraps at width (0: never) on one line, growing from the origin in
  // the direction of the alignment.
  void SetMaximumWidth(int32_t width);
  bool HasExplicitTextBox() const;
  // Non-zero replaces the box width for the layout and the bounding box.
  void SetLayoutWidth(float width);
  float GetLayoutWidth() const;
  // Moves the text right by offset, in the layout's pixels (text editing scrolls with it).
  void SetTextOffset(float offset);
  float GetTextOffset() const;
  void SetLayoutOption64(bool option);
  // The box the text is laid out in: x, y, width, height in node units.
  void GetTextBox(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
  bool IsTextDirty() const;

  // ---- Queries ----
  // The glyph index under x on the first line (the caret position of text editing); the caller
  // passes the node's world surface scale.
  int32_t GetCodepointIndexAtPosition(float x, float y, float scaleX, float scaleY);
  // The laid-out text in node units: x by the alignment, y the negated first-line ascent.
  virtual void GetTextBounds(float& x, float& y, float& width, float& height);
  // The rectangle (x0, y0, x1, y1) the layout reports for the code-point position, in node units.
  virtual glm::vec4 GetGlyphRect(uint32_t position);
  // Left, top, right, bottom of the ink of glyphs first ... last of the first line (last may lie
  // past the end), in node units at the node's world surface scale, shifted by the text offset;
  // zeros without such glyphs.
  glm::vec4 GetCharacterBounds(uint32_t first, uint32_t last);
  // The size of the text laid out in a box of width x height, from a layout made for that alone.
  virtual glm::vec2 MeasureText(int32_t width, int32_t height);
  // Left, top, right, bottom of the ink of the drawn lines, in node units; zeros without text.
  glm::vec4 GetGlyphBounds();
  float GetGlyphBoundsWidth();
  float GetGlyphBoundsHeight();

  // A laid-out text with what the kinds need to place it: the layout (null for an empty text or
  // when none could be made), the request it was made for, the factor its sizes were scaled by
  // (its distances are divided by it) and the surface scale.
  struct LayoutResult {
    std::shared_ptr<CQXTextLayout> layout;
    const CQXTextLayoutParams* request = nullptr;
    float factor = 1.0f;
    glm::vec3 surfaceScale{1.0f};
  };
  // Where a build puts its glyphs, in node units: the text bounds, the x the glyphs start at
  // within them, the y of the geometry's origin, and the lines drawn with their glyph count.
  struct GlyphPlacement {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float startX = 0.0f;
    float originY = 0.0f;
    uint32_t lineCount = 0;
    uint32_t glyphCount = 0;
  };

  // ---- Scene node ----
  // While clipping, the clip box (world) when it has an area: a text field scrolls the text inside
  // a box of its own.
  CQXAABB GetDrawWorldBoundingBox() const override;
  // The node's box and its glyphs' ink (descenders, italic overhangs, glyphs taller than the
  // line), in world space.
  CQXAABB GetDrawDamageBox() const override;
  // Where the glyphs of the last build draw, in the node's space (set by the geometry build).
  void SetInkBox(const CQXAABB& box) { m_inkBox = box; }
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;
  CQXString GetDebugProperties() override;

 protected:
  // Turns the box, the layout and the runs into the node's mesh, material 0 and size.
  virtual void BuildGeometry() = 0;
  // The factor every size and distance of the request is multiplied by before laying out (the
  // distances of the layout are divided by it afterwards); 1 here.
  virtual float GetLayoutScaleFactor(const CQXTextLayoutParams& request) const;

  // The cached layout for the node's current request (made again when the request changed).
  LayoutResult GetLayout();
  // The text bounds of a layout (all lines), in node units; zeros without one.
  void ComputeTextBounds(const LayoutResult& result, float& x, float& y, float& width, float& height) const;
  // False for an empty text, without a layout, or when the drawn lines hold no glyph.
  bool ComputeGlyphPlacement(const LayoutResult& result, GlyphPlacement& placement) const;
  // The lines a build draws: all with multi-line, else the first.
  uint32_t GetDrawnLineCount(const CQXTextLayout& layout) const;
  // The effective box, after UpdateTextBox.
  const glm::ivec4& GetEffectiveBox() const;
  void SetTextDirty(bool dirty);
  // Recomputes the effective box when the box is dirty.
  void UpdateTextBox();
  void MarkTextDirty();

  void OnPostUpdateInternal() override;
  // The atlas and bitmap kinds rasterise for the surface scale: any change lays the text out anew.
  void OnWorldSurfaceScaleChangedInternal() override;

 private:
  struct Priv;
  // Whether the node takes its size from its text in layout passes.
  bool MeasuresItself();
  // Splits the runs at the range's ends and applies set to every run inside it.
  template <class Setter>
  void SetRange(uint32_t start, uint32_t count, int32_t code, Setter set);
  void Notify(int32_t code);
  void SetRequestedBox(int32_t width, int32_t height);
  // The request for the effective box (or the given one), scaled by the kind's factor.
  void BuildRequest(CQXTextLayoutParams& request, float& factor, const glm::ivec4& box);

  std::unique_ptr<Priv> m_priv;
  CQXAABB m_inkBox{glm::vec3(0.0f), glm::vec3(0.0f)};
};
