#pragma once
// The developer tools' immediate-mode drawing service. Between Begin and End its users add solid,
// gradient and textured quads, triangles, thick patterned lines with arrow heads, rectangle
// outlines and text in the built-in 9 × 16 pixel font, all in screen pixels (y grows downwards).
// The batch writes them into a ring of dynamic vertex buffers and draws each run of quads that
// shares one texture with a single mesh draw. Solid fills sample an opaque part of the font
// texture, so panels and their captions usually go out in one draw call.
//
// Under the null renderer the batch is disabled: nothing is created and every drawing operation
// returns at once (texts measure as zero); clip pushes and pops still reach the renderer.
//
// Threads: the main (draw) thread only, inside the application's draw pass. GetInstance takes no
// lock, and two passes must not interleave.

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"

class CQXAssetBufferObjectData;
class CQXAssetTextureBase;
class CQXRenderTarget;

class CQXGeometryBatch {
 public:
  // Quads per vertex buffer and per draw call; each quad is four vertices and six indices.
  static constexpr int32_t kMaxQuads = 300;
  static constexpr int32_t kVertexBufferCount = 64;
  // Position (clip x, y), texture coordinates (u, v), premultiplied colour (r, g, b, a).
  static constexpr int32_t kFloatsPerVertex = 8;
  static constexpr int32_t kVertexBytes = kFloatsPerVertex * 4;
  static constexpr int32_t kQuadBytes = 4 * kVertexBytes;
  // The pixel font's cell, in texels, at scale 1.
  static constexpr int32_t kGlyphWidth = 9;
  static constexpr int32_t kGlyphHeight = 16;

  enum TextEffect : int32_t {
    EffectNone = 0,
    EffectDropShadow = 1,
    EffectOutline = 2,
    EffectGlow = 3,
  };
  enum TextWrapMode : int32_t {
    WrapNone = 0,
    WrapAnyCharacter = 1,
    WrapWords = 2,
  };
  // Index 0 is solid; the others are repeating one-pixel-high patterns.
  enum LineStyle : int32_t {
    LineSolid = 0,
    LineDot = 1,
    LineDash = 2,
    LineDashDot = 3,
    LineLongDash = 4,
    LineLongDashDot = 5,
    LineSparseDot = 6,
    LineSparseDash = 7,
    LineStyleCount = 8,
  };
  enum CapStyle : int32_t {
    CapNone = 0,
    CapOpenArrow = 1,
    CapNotchedArrow = 2,
    CapFilledTriangle = 3,
    CapOpenDiamond = 4,
    CapFilledDiamond = 5,
  };

  struct TextStyle {
    // Top-left of the first glyph cell, pixels.
    glm::vec2 position{0.0f, 0.0f};
    // The starting colour, straight (not premultiplied); "^rgb" codes in the text change it.
    CQXColor color{1.0f, 1.0f, 1.0f, 1.0f};
    // A glyph cell is 9 × scale by 16 × scale pixels.
    float scale = 1.0f;
    int32_t effect = EffectNone;
    // 0: the text is UTF-8; otherwise every byte is a glyph code.
    int32_t rawBytes = 0;
    int32_t wrapMode = WrapNone;
    // Line width limit in pixels for the wrap modes.
    float wrapWidth = 0.0f;
  };

  struct TextExtent {
    float glyphWidth = 0.0f;
    float lineHeight = 0.0f;
    // The widest line: the largest pen x reached minus the start x.
    float width = 0.0f;
    // Bottom of the last line minus the start y.
    float height = 0.0f;
    // Pen x after the last glyph.
    float endX = 0.0f;
    // Bottom edge of the last line.
    float bottom = 0.0f;
  };

  struct TextMetrics {
    int32_t glyphWidth = 0;
    int32_t lineHeight = 0;
    float scale = 0.0f;
  };

  // The process-wide batch, made on the first call (with all its GPU objects) and queued for
  // deletion with the application's teardown.
  static CQXGeometryBatch* GetInstance();

  ~CQXGeometryBatch();
  CQXGeometryBatch(const CQXGeometryBatch&) = delete;
  CQXGeometryBatch& operator=(const CQXGeometryBatch&) = delete;

  // Takes the current surface's size; pending quads, clip depth and ring position carry over.
  void Begin();
  // Flushes and pops every clip rectangle still pushed.
  void End();
  // Draws the pending quads with one mesh draw and moves to the next vertex buffer.
  void Flush();

  // rect is (x, y, width, height); intersected with the enclosing clip by the renderer.
  void PushClipRect(const glm::vec4& rect);
  // Nothing without a pushed rectangle.
  void PopClipRect();

  // The form every other quad form ends in. Corners 0 top-left, 1 bottom-left, 2 bottom-right,
  // 3 top-right for an axis-aligned rectangle; colours already premultiplied; texRect is
  // (umin, vmin, umax, vmax); swapUV exchanges u and v at every corner. An empty texture means
  // the font texture.
  void AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0, const glm::vec2& p1,
               const glm::vec2& p2, const glm::vec2& p3, const CQXColor& c0, const CQXColor& c1, const CQXColor& c2,
               const CQXColor& c3, const glm::vec4& texRect, bool swapUV);
  // Four straight colours, premultiplied here.
  void AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0, const glm::vec2& p1,
               const glm::vec2& p2, const glm::vec2& p3, const CQXColor& c0, const CQXColor& c1, const CQXColor& c2,
               const CQXColor& c3, const glm::vec4& texRect);
  // Solid, four straight colours.
  void AddQuad(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const CQXColor& c0,
               const CQXColor& c1, const CQXColor& c2, const CQXColor& c3);
  // One straight colour for every corner.
  void AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0, const glm::vec2& p1,
               const glm::vec2& p2, const glm::vec2& p3, const CQXColor& color, const glm::vec4& texRect);
  // Solid, one straight colour.
  void AddQuad(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3,
               const CQXColor& color);

  // A quad whose corners 2 and 3 are both the third point.
  void AddTriangle(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const CQXColor& color);
  void AddTriangle(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0, const glm::vec2& p1,
                   const glm::vec2& p2, const CQXColor& color, const glm::vec4& texRect);

  // rect is (x, y, width, height); a negative width or height runs the quad the other way.
  void AddRect(const glm::vec4& rect, const CQXColor& color);
  // Colours for corners 0 (top-left), 1 (bottom-left), 2 (bottom-right), 3 (top-right).
  void AddGradientRect(const glm::vec4& rect, const CQXColor& c0, const CQXColor& c1, const CQXColor& c2,
                       const CQXColor& c3);
  void AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec4& rect,
                       const CQXColor& color, const glm::vec4& texRect, bool swapUV);
  void AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec4& rect,
                       const CQXColor& color, const glm::vec4& texRect);
  // The target's first colour attachment; nothing when the target is empty or has no framebuffer.
  void AddRenderTargetRect(const std::shared_ptr<CQXRenderTarget>& target, const glm::vec4& rect, const CQXColor& color,
                           const glm::vec4& texRect);

  // Four edges inside the rectangle that neither overlap nor leave a gap; a patterned style runs
  // around the rectangle with every pattern pixel thickness long.
  void DrawRectOutline(const glm::vec4& rect, const CQXColor& color, int32_t lineStyle, float thickness);
  // A band thickness wide from p0 to p1 (one pixel right and down), with optional caps of
  // capSize × thickness; a line shorter than about 1.2e-7 pixels draws nothing.
  void DrawLine(const glm::vec2& p0, const glm::vec2& p1, const CQXColor& color, float thickness = 1.0f,
                float capSize = 10.0f, int32_t lineStyle = LineSolid, int32_t startCap = CapNone,
                int32_t endCap = CapNone);
  // Draws cap style capStyle at tip with arms armA and armB; answers the offset from the tip where
  // the line's shaft attaches.
  glm::vec2 DrawLineCap(const glm::vec2& tip, const glm::vec2& armA, float thickness, const glm::vec2& armB,
                        const CQXColor& color, int32_t lineStyle, int32_t capStyle);

  // Text in the pixel font: "\n" starts a line, "^" and three digits set red, green and blue in
  // ninths.
  TextExtent DrawText(const CQXString& text, const TextStyle& style);
  TextExtent DrawText(const CQXString& text, const glm::vec2& position, float scale, const CQXColor& color,
                      int32_t effect = EffectNone, int32_t rawBytes = 0);
  // As DrawText, drawing nothing.
  TextExtent MeasureText(const CQXString& text, const TextStyle& style);
  // Glyph size for a size class (0 smallest .. 4 largest) on the current surface; needs no batch.
  static TextMetrics GetTextMetrics(uint32_t sizeClass);

  bool IsEnabled() const;
  int32_t GetClipDepth() const;
  int32_t GetPendingQuads() const;
  // The ring position: the vertex buffer the next quads go into.
  int32_t GetCurrentVertexBuffer() const;
  // The current vertex buffer's CPU-side vertices; the pending quads are its first
  // GetPendingQuads() × 4 vertices. Null when disabled.
  const float* GetPendingVertices() const;
  const std::shared_ptr<CQXAssetTextureBase>& GetFontTexture() const;
  // Style 0 is the font texture; empty for an index out of range.
  std::shared_ptr<CQXAssetTextureBase> GetLineStyleTexture(int32_t lineStyle) const;

 private:
  CQXGeometryBatch();
  // The one-pixel-high pattern texture: "x" opaque white, a space transparent.
  static std::shared_ptr<CQXAssetTextureBase> CreateLineStyleTexture(const CQXString& name, const char* pattern);
  void CreateBuffers();
  // The one routine behind drawing and measuring; effects are drawn by the caller.
  TextExtent LayOutText(const CQXString& text, const TextStyle& style, bool draw);

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
