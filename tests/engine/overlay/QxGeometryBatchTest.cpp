// The geometry batch's output read from its vertex buffer before it is drawn: the assets and
// buffers it makes, quad corners and texture rectangles, lines and their caps, outlines, text
// layout and glyph cells, the vertex-buffer ring and its flushes, clip rectangles, the size
// classes of text, and the null renderer, under which it draws nothing.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "QxGeometryBatchTestSupport.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"

namespace {

using qxtest::BatchVertex;

// This tolerance serves pixels, texture coordinates and colours alike. It is fine enough to tell
// neighbouring texels of the font texture apart: one texel of its 288 columns is about 0.0035, so
// the one-texel shift of pictographs checked further down cannot slip through.
constexpr float kEps = 1e-3f;

void ExpectNear(const glm::vec2& actual, const glm::vec2& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, kEps) << what;
  EXPECT_NEAR(actual.y, expected.y, kEps) << what;
}

void ExpectColor(const CQXColor& actual, float r, float g, float b, float a, const char* what) {
  EXPECT_NEAR(actual.GetRed(), r, kEps) << what;
  EXPECT_NEAR(actual.GetGreen(), g, kEps) << what;
  EXPECT_NEAR(actual.GetBlue(), b, kEps) << what;
  EXPECT_NEAR(actual.GetAlpha(), a, kEps) << what;
}

// The surface size is set in the constructor because gtest calls SetUp() only after the fixture is
// built. At 200 x 100 a quad from (0, 0) to (200, 100) covers the whole screen, which the
// clip-space checks rely on.
class GeometryBatchGL : public qxtest::GeometryBatchGLTest {
 protected:
  GeometryBatchGL() {
    m_surfaceWidth = 200;
    m_surfaceHeight = 100;
  }
  // ASSERT_TRUE cannot be used in a function that returns a value, so a disabled batch is reported
  // here as a failure and the test still runs on.
  CQXGeometryBatch& Batch() {
    CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
    EXPECT_TRUE(batch->IsEnabled());
    return *batch;
  }
  // The pending quad's four corners in screen pixels.
  std::vector<glm::vec2> Corners(const CQXGeometryBatch& batch, int32_t q) const {
    // Corner order matters to the callers. A rectangle with positive sizes gives top left, bottom
    // left, bottom right, top right, so corners 0 and 2 are opposite each other. A line's band
    // starts at another corner, but 0 and 2 are still opposite.
    std::vector<glm::vec2> corners;
    for (int c = 0; c < 4; ++c) corners.push_back(Vertex(batch, q, c).pixel);
    return corners;
  }
  // Clip space does not carry pixel positions exactly back: within a thousandth of a pixel.
  void ExpectCorners(const CQXGeometryBatch& batch, int32_t q, const std::vector<glm::vec2>& expected,
                     const char* what) const {
    // The expected list must hold four points in the batch's own corner order. The same shape
    // listed from another corner fails, so the winding is checked along with the position.
    const std::vector<glm::vec2> actual = Corners(batch, q);
    for (size_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual[c].x, expected[c].x, kEps) << what << ", corner " << c;
      EXPECT_NEAR(actual[c].y, expected[c].y, kEps) << what << ", corner " << c;
    }
  }
};

TEST_F(GeometryBatchGL, MakesItsNamedTexturesAndBuffersOnceAndIsDeletedWithTheApplicationQueue) {
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  ASSERT_TRUE(batch->IsEnabled());
  EXPECT_EQ(CQXGeometryBatch::GetInstance(), batch);

  auto font = QxAssetCast<CQXAssetTextureBase>(m_manager->GetAsset("GEOMETRY_BATCH_ASCII_TEXT"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font, batch->GetFontTexture());
  // Style 0, the solid line, has no texture of its own but uses the font texture. Text, fills and
  // solid lines can therefore share a draw call, which the quad counts in the tests below depend
  // on.
  EXPECT_EQ(font, batch->GetLineStyleTexture(0));
  // 32 columns of 9 texels by 8 rows of 16 texels give 288 x 128, one cell for each of 256 glyph
  // codes.
  EXPECT_EQ(font->GetWidth(), 288);
  EXPECT_EQ(font->GetHeight(), 128);
  EXPECT_EQ(font->GetTextureParameters().minFilter, 0);
  EXPECT_EQ(font->GetTextureParameters().magFilter, 1);
  EXPECT_TRUE(font->IsGPULoaded());

  // The order of the table is the style number less one: entry 0 is fetched below as style 1. The
  // number is the length of the pattern in texels, and one repeat on screen is that length times
  // the line's thickness.
  const std::pair<const char*, int32_t> styles[] = {{"DOT", 4},         {"DASH", 8},           {"DASH_DOT", 64},
                                                    {"LONG_DASH", 16},  {"LONG_DASH_DOT", 16}, {"SPARSE_DOT", 8},
                                                    {"SPARSE_DASH", 16}};
  for (int32_t i = 0; i < 7; ++i) {
    const CQXString name = CQXString("GEOMETRY_BATCH_") + CQXString(styles[i].first) + CQXString("_TEXTURE");
    auto texture = QxAssetCast<CQXAssetTextureBase>(m_manager->GetAsset(name));
    ASSERT_TRUE(texture) << name.GetCString();
    EXPECT_EQ(texture, batch->GetLineStyleTexture(i + 1));
    EXPECT_EQ(texture->GetWidth(), styles[i].second) << name.GetCString();
    EXPECT_EQ(texture->GetHeight(), 1);
    EXPECT_EQ(texture->GetTextureParameters().wrapS, 2);
    EXPECT_EQ(texture->GetTextureParameters().wrapT, 2);
    EXPECT_EQ(texture->GetTextureParameters().minFilter, 1);
    EXPECT_TRUE(texture->IsGPULoaded());
  }
  // Styles run from 0 to 7; the first number past them gives an empty pointer, not the font
  // texture.
  EXPECT_FALSE(batch->GetLineStyleTexture(8));

  auto indices = QxAssetCast<CQXAssetBufferObjectData>(m_manager->GetAsset("GeometryBatchBuffer[Index]"));
  ASSERT_TRUE(indices);
  EXPECT_EQ(indices->GetBufferType(), 1);
  // 300 quads of 6 indices are 1800, at 2 bytes each. 16 bits are enough, since the highest vertex
  // number is 300 x 4 - 1 = 1199.
  ASSERT_EQ(indices->GetDataSize(), 1800u * 2u);
  std::vector<uint16_t> index(1800);
  std::memcpy(index.data(), indices->GetData().data(), index.size() * 2);
  // The first quad, the step to the next and the last one. Quad 299 begins at vertex 1196, and its
  // triangles are (1197, 1198, 1196) and (1196, 1198, 1199), which share the diagonal from corner
  // 0 to corner 2.
  for (int q : {0, 1, 299}) {
    const uint16_t b = static_cast<uint16_t>(4 * q);
    const std::vector<uint16_t> expected{uint16_t(b + 1), uint16_t(b + 2), b, b, uint16_t(b + 2), uint16_t(b + 3)};
    EXPECT_EQ(std::vector<uint16_t>(index.begin() + 6 * q, index.begin() + 6 * q + 6), expected) << "quad " << q;
  }
  for (const char* name : {"GeometryBatchBuffer[0]", "GeometryBatchBuffer[9]", "GeometryBatchBuffer[63]"}) {
    auto buffer = QxAssetCast<CQXAssetBufferObjectData>(m_manager->GetAsset(name));
    ASSERT_TRUE(buffer) << name;
    // 300 quads x 4 vertices x 8 floats x 4 bytes = 38400. A change to the vertex layout or to the
    // quads per draw call changes this number, and the index buffer has to follow the quad count.
    EXPECT_EQ(buffer->GetDataSize(), 38400u) << name;
    EXPECT_EQ(buffer->GetUsage(), 1) << name;
    EXPECT_EQ(buffer->GetBufferType(), 0) << name;
  }
  EXPECT_FALSE(m_manager->GetAsset("GeometryBatchBuffer[64]"));

  // The queue deletes the batch, and with it the assets only it held; the next call makes anew.
  font.reset();
  // The test's own references have to go before the queue is destroyed, or they would keep the
  // assets alive and the lookups by name below would still find them.
  indices.reset();
  // The pointer in batch is dangling after this call. Anything that keeps the instance across a
  // destroy has to ask GetInstance() again, as the test does.
  CQXAppLifecycleDeleteQueue::Destroy();
  m_draw->ProcessEvents();
  EXPECT_FALSE(m_manager->GetAsset("GeometryBatchBuffer[0]"));
  EXPECT_FALSE(m_manager->GetAsset("GEOMETRY_BATCH_ASCII_TEXT"));
  CQXGeometryBatch* again = CQXGeometryBatch::GetInstance();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsEnabled());
  EXPECT_TRUE(m_manager->GetAsset("GEOMETRY_BATCH_ASCII_TEXT"));
}

TEST_F(GeometryBatchGL, QuadsCarryClipPositionsTextureCornersAndPremultipliedColours) {
  CQXGeometryBatch& batch = Batch();
  batch.Begin();
  const CQXColor a(0.1f, 0.2f, 0.3f, 0.4f), b(0.5f, 0.6f, 0.7f, 0.8f), c(0.9f, 0.8f, 0.7f, 0.6f), d(1, 1, 1, 1);
  // Left, top, right and bottom in texture space, not an origin with a size. The four values
  // differ, so a mixed-up corner shows.
  const glm::vec4 texRect(0.1f, 0.2f, 0.3f, 0.4f);
  // The full form takes its colours as they are.
  batch.AddQuad(nullptr, {0, 0}, {0, 100}, {200, 100}, {200, 0}, a, b, c, d, texRect, false);
  // The last argument exchanges u and v at each corner: corner 1 goes from (0.1, 0.4) to (0.4,
  // 0.1). Outlines use this to run a horizontal pattern down their vertical edges.
  batch.AddQuad(nullptr, {0, 0}, {0, 100}, {200, 100}, {200, 0}, a, b, c, d, texRect, true);
  ASSERT_EQ(batch.GetPendingQuads(), 2);
  // A vertex is 8 floats with the clip position first, so corner 2 starts at float 16.
  const float* raw = batch.GetPendingVertices();
  // Corner 0 at the top left of the screen is clip (-1, 1); corner 2 at the bottom right (1, -1).
  EXPECT_FLOAT_EQ(raw[0], -1.0f);
  EXPECT_FLOAT_EQ(raw[1], 1.0f);
  EXPECT_FLOAT_EQ(raw[2 * 8 + 0], 1.0f);
  EXPECT_FLOAT_EQ(raw[2 * 8 + 1], -1.0f);
  const glm::vec2 uv[4] = {{0.1f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.4f}, {0.3f, 0.2f}};
  for (int corner = 0; corner < 4; ++corner) {
    ExpectNear(Vertex(batch, 0, corner).uv, uv[corner], "straight");
    ExpectNear(Vertex(batch, 1, corner).uv, glm::vec2(uv[corner].y, uv[corner].x), "swapped");
  }
  // Premultiplied by its alpha of 0.8, this colour would read 0.4, 0.48, 0.56. A caller of the
  // full form has to do that multiplication itself.
  ExpectColor(Vertex(batch, 0, 1).color, 0.5f, 0.6f, 0.7f, 0.8f, "full form: colour as given");

  // Every other form premultiplies; solids sample the inside of the full block.
  batch.AddRect({10, 20, 30, 40}, CQXColor(1.0f, 0.5f, 0.0f, 0.5f));
  // The rectangle is given as x, y, width, height: 10 + 30 = 40 on the right, 20 + 40 = 60 at the
  // bottom.
  const std::vector<glm::vec2> rect{{10, 20}, {10, 60}, {40, 60}, {40, 20}};
  ExpectCorners(batch, 2, rect, "rect");
  ExpectColor(Vertex(batch, 2, 0).color, 0.5f, 0.25f, 0.0f, 0.5f, "rect");
  // In the grid of 32 x 8 cells, u from 0.85 to 0.86 lies in column 27 (0.844 to 0.875) and v from
  // 0.80 to 0.85 in row 6 (0.75 to 0.875). That is code 6 x 32 + 27 = 219. Staying clear of the
  // cell's borders keeps filtering from mixing in a neighbouring glyph.
  ExpectNear(Vertex(batch, 2, 0).uv, {0.85f, 0.80f}, "solid fill");
  ExpectNear(Vertex(batch, 2, 2).uv, {0.86f, 0.85f}, "solid fill");

  batch.AddGradientRect({0, 0, 10, 10}, a, b, c, d);
  // Colours follow the corner order, and each is multiplied by its own alpha: corner 0 has 0.1 x
  // 0.4 = 0.04 in red, corner 2 has 0.9 x 0.6 = 0.54.
  ExpectColor(Vertex(batch, 3, 0).color, 0.04f, 0.08f, 0.12f, 0.4f, "gradient corner 0");
  ExpectColor(Vertex(batch, 3, 2).color, 0.54f, 0.48f, 0.42f, 0.6f, "gradient corner 2");

  // A negative width runs the quad from right to left.
  batch.AddRect({50, 10, -20, 5}, d);
  // Corner 0 stays at the given x of 50 and the far side lands at 50 - 20 = 30. The rectangle is
  // neither dropped nor put in order, so its winding is reversed.
  const std::vector<glm::vec2> reversed{{50, 10}, {50, 15}, {30, 15}, {30, 10}};
  ExpectCorners(batch, 4, reversed, "reversed");

  batch.AddTriangle({0, 0}, {10, 0}, {5, 8}, d);
  // The third point is repeated as corner 3. The shared index buffer draws corners (1, 2, 0) and
  // (0, 2, 3), and the second of these has no area when 2 and 3 coincide, so a triangle needs no
  // index list of its own.
  const std::vector<glm::vec2> triangle{{0, 0}, {10, 0}, {5, 8}, {5, 8}};
  ExpectCorners(batch, 5, triangle, "triangle");

  batch.AddTexturedRect(batch.GetFontTexture(), {0, 0, 8, 8}, CQXColor(0.0f, 1.0f, 0.0f, 0.25f),
                        glm::vec4(0, 0, 1, 0.5f), true);
  // Unswapped, corner 1 of this texture rectangle is (0, 0.5).
  ExpectNear(Vertex(batch, 6, 1).uv, {0.5f, 0.0f}, "textured rect, swapped corner 1");
  ExpectColor(Vertex(batch, 6, 3).color, 0.0f, 0.25f, 0.0f, 0.25f, "textured rect");
  EXPECT_EQ(batch.GetPendingQuads(), 7);

  // No target, or a target without a framebuffer, draws nothing.
  batch.AddRenderTargetRect(nullptr, {0, 0, 8, 8}, d, glm::vec4(0, 0, 1, 1));
  std::shared_ptr<CQXRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 8, 8));
  batch.AddRenderTargetRect(screen, {0, 0, 8, 8}, d, glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(batch.GetPendingQuads(), 7);
  batch.End();
  EXPECT_EQ(batch.GetPendingQuads(), 0);
}

TEST_F(GeometryBatchGL, ALineIsABandOnePixelRightAndDownWithItsPatternRepeatedAlongIt) {
  CQXGeometryBatch& batch = Batch();
  batch.Begin();
  batch.DrawLine({0, 0}, {10, 0}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 2.0f, 10.0f, 0, 0, 0);
  // Half the thickness on either side of y = 0 would be -1 to 1; the shift of one pixel right and
  // down makes it 0 to 2, and x runs from 1 to 11. Corners 0 and 1 are at the start of the line, 2
  // and 3 at its end.
  const std::vector<glm::vec2> band{{1, 2}, {1, 0}, {11, 0}, {11, 2}};
  ASSERT_EQ(batch.GetPendingQuads(), 1);
  ExpectCorners(batch, 0, band, "band");
  ExpectNear(Vertex(batch, 0, 0).uv, {0.85f, 0.80f}, "solid");

  // Degenerate lines draw nothing; one just above the limit still does.
  batch.DrawLine({5, 5}, {5, 5}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 2.0f);
  batch.DrawLine({5, 5}, {5.0f + 1e-7f, 5}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 2.0f);
  EXPECT_EQ(batch.GetPendingQuads(), 1);
  batch.DrawLine({0, 0}, {0, 1e-6f}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 2.0f);
  EXPECT_EQ(batch.GetPendingQuads(), 2);

  // A dashed line needs its own texture: the solid quads go out first, and the pattern (8 pixels)
  // repeats every 8 × thickness pixels along the line.
  const int32_t ring = batch.GetCurrentVertexBuffer();
  batch.DrawLine({0, 10}, {40, 10}, CQXColor(0.0f, 0.0f, 1.0f, 0.5f), 2.0f, 10.0f, CQXGeometryBatch::LineDash);
  // A flush moves on to the next buffer of the ring, so the buffer number counts draw calls here.
  // The plain + 1 assumes the ring is not at its last buffer, 63, from which it returns to 0.
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), ring + 1);
  ASSERT_EQ(batch.GetPendingQuads(), 1);
  ExpectNear(Vertex(batch, 0, 0).uv, {0.0f, 0.0f}, "pattern start");
  // 8 texels at thickness 2 make a repeat of 16 pixels, so 40 pixels hold 2.5 repeats. This needs
  // the texture's repeat wrapping, as u goes past 1.
  ExpectNear(Vertex(batch, 0, 2).uv, {40.0f / 16.0f, 1.0f}, "pattern end");
  ExpectColor(Vertex(batch, 0, 0).color, 0.0f, 0.0f, 0.5f, 0.5f, "premultiplied");
  batch.End();
}

TEST_F(GeometryBatchGL, CapsAnswerWhereTheShaftAttachesAndDrawTheirShapes) {
  CQXGeometryBatch& batch = Batch();
  batch.Begin();
  // The arms are vectors from the tip back along the line, one to each side, not points on the
  // screen.
  const glm::vec2 tip(50, 50), armA(10, 4), armB(10, -4);
  const CQXColor white(1.0f, 1.0f, 1.0f, 1.0f);
  struct Case {
    int32_t style;
    glm::vec2 offset;
    int32_t quads;
  };
  // The offset is measured from the tip: half of A + B = (20, 0) for the filled triangle, a third
  // of it for the notched arrow, the whole for both diamonds. An open arrow leaves the shaft
  // running to the tip. An unknown style such as 9 acts as no cap.
  const Case cases[] = {
      {CQXGeometryBatch::CapNone, {0, 0}, 0},
      {CQXGeometryBatch::CapOpenArrow, {0, 0}, 2},
      {CQXGeometryBatch::CapNotchedArrow, {6.666f, 0}, 1},
      {CQXGeometryBatch::CapFilledTriangle, {10, 0}, 1},
      {CQXGeometryBatch::CapOpenDiamond, {20, 0}, 4},
      {CQXGeometryBatch::CapFilledDiamond, {20, 0}, 1},
      {9, {0, 0}, 0},
  };
  // The caps stay pending together because they are all solid and so share one texture. Their
  // quads add up in table order: open arrow 0 and 1, notched arrow 2, filled triangle 3, open
  // diamond 4 to 7, filled diamond 8. The two index checks after the loop rest on this, so a new
  // entry in the table shifts them.
  for (const Case& c : cases) {
    const int32_t before = batch.GetPendingQuads();
    const glm::vec2 offset = batch.DrawLineCap(tip, armA, 1.0f, armB, white, 0, c.style);
    ExpectNear(offset, c.offset, "offset");
    EXPECT_EQ(batch.GetPendingQuads() - before, c.quads) << "cap " << c.style;
  }
  // The filled triangle is tip, tip + B, tip + A; the filled diamond tip, B, A + B, A.
  const std::vector<glm::vec2> triangle{{50, 50}, {60, 46}, {60, 54}, {60, 54}};
  ExpectCorners(batch, 3, triangle, "triangle");
  const std::vector<glm::vec2> diamond{{50, 50}, {60, 46}, {70, 50}, {60, 54}};
  ExpectCorners(batch, 8, diamond, "diamond");
  batch.End();

  // A line with a filled triangle at its end: the arms are the direction turned by ±27° times
  // cap size × thickness, reversed at the end, and the shaft stops at the triangle's base.
  batch.Begin();
  batch.DrawLine({0, 20}, {100, 20}, white, 1.0f, 10.0f, 0, CQXGeometryBatch::CapNone,
                 CQXGeometryBatch::CapFilledTriangle);
  ASSERT_EQ(batch.GetPendingQuads(), 2);
  // 0.4712389 radians is 27 degrees, so along is about 8.91 and across about 4.54. The base of the
  // head lies at x = 91.09.
  const float along = 10.0f * std::cos(0.4712389f);
  const float across = 10.0f * std::sin(0.4712389f);
  // The head is quad 0 and the shaft quad 1: the cap comes first because the offset it returns
  // decides where the shaft ends.
  const std::vector<glm::vec2> head = Corners(batch, 0);
  ExpectNear(head[0], {100, 20}, "tip");
  ExpectNear(head[1], {100 - along, 20 + across}, "end arm B");
  ExpectNear(head[2], {100 - along, 20 - across}, "end arm A");
  const std::vector<glm::vec2> shaft = Corners(batch, 1);
  // The shaft has the line's shift of one pixel, the head does not. At thickness 1 the shaft spans
  // y from 20.5 to 21.5, and it ends at 101 - 8.91 = 92.09 while the tip stays at exactly (100,
  // 20).
  ExpectNear(shaft[0], {1, 21.5f}, "shaft start");
  ExpectNear(shaft[2], {101 - along, 20.5f}, "shaft end");
  batch.End();
}

TEST_F(GeometryBatchGL, ARectangleOutlineCoversItsFrameExactlyOnce) {
  CQXGeometryBatch& batch = Batch();
  batch.Begin();
  // Each edge stops one thickness short of the full side, so the four meet at the corners without
  // overlapping: 4 x (10 - 2) x 2 = 64 pixels, the same as 10 x 10 less the inner 6 x 6. An
  // overlap would show as a denser corner in a translucent outline.
  batch.DrawRectOutline({0, 0, 10, 10}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 0, 2.0f);
  ASSERT_EQ(batch.GetPendingQuads(), 4);
  int coverage[10][10] = {};
  for (int q = 0; q < 4; ++q) {
    const std::vector<glm::vec2> c = Corners(batch, q);
    // Opposite corners with min and max give the box whichever corner the quad starts from, and
    // rounding removes the small error of the way back from clip space. The ranges are half open,
    // so quads that merely touch do not count a pixel twice.
    const int x0 = static_cast<int>(std::lround(std::min(c[0].x, c[2].x)));
    const int x1 = static_cast<int>(std::lround(std::max(c[0].x, c[2].x)));
    const int y0 = static_cast<int>(std::lround(std::min(c[0].y, c[2].y)));
    const int y1 = static_cast<int>(std::lround(std::max(c[0].y, c[2].y)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ++coverage[y][x];
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool frame = x < 2 || x >= 8 || y < 2 || y >= 8;
      EXPECT_EQ(coverage[y][x], frame ? 1 : 0) << "pixel (" << x << ", " << y << ")";
    }
  batch.End();

  // Dotted (4 texels) at thickness 2 on 40 × 20: the horizontal edges run the pattern 38 / 8
  // times, the vertical ones 18 / 8 times along their length, with u and v swapped.
  batch.Begin();
  batch.DrawRectOutline({0, 0, 40, 20}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), CQXGeometryBatch::LineDot, 2.0f);
  ASSERT_EQ(batch.GetPendingQuads(), 4);
  // 4 texels at thickness 2 repeat every 8 pixels, and the edges are 40 - 2 = 38 and 20 - 2 = 18
  // pixels long: 4.75 repeats across and 2.25 down. The quads come in the order top, bottom,
  // right, left.
  ExpectNear(Vertex(batch, 0, 2).uv, {38.0f / 8.0f, 1.0f}, "top");
  ExpectNear(Vertex(batch, 1, 2).uv, {38.0f / 8.0f, 1.0f}, "bottom");
  ExpectNear(Vertex(batch, 2, 1).uv, {18.0f / 8.0f, 0.0f}, "right, swapped");
  ExpectNear(Vertex(batch, 3, 1).uv, {18.0f / 8.0f, 0.0f}, "left, swapped");
  batch.End();
}

TEST_F(GeometryBatchGL, FlushesAtThreeHundredQuadsOnTextureChangesAndAroundTheRing) {
  CQXGeometryBatch& batch = Batch();
  const CQXColor white(1.0f, 1.0f, 1.0f, 1.0f);
  batch.Begin();
  const int32_t start = batch.GetCurrentVertexBuffer();
  for (int i = 0; i < 299; ++i) batch.AddRect({0, 0, 1, 1}, white);
  EXPECT_EQ(batch.GetPendingQuads(), 299);
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), start);
  // A full buffer is drawn at once, not when the next quad arrives, so the pending count never
  // reaches 300.
  batch.AddRect({0, 0, 1, 1}, white);
  // The 300th quad makes the one draw call of these 300.
  EXPECT_EQ(batch.GetPendingQuads(), 0);
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), start + 1);
  batch.AddRect({5, 6, 1, 1}, white);
  EXPECT_EQ(batch.GetPendingQuads(), 1);
  ExpectNear(Vertex(batch, 0, 0).pixel, {5, 6}, "the 301st quad starts the next buffer");
  batch.End();
  // End() draws the single quad that was left and so uses up one more buffer.
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), start + 2);

  // Solid and dotted alternate: each change of texture is a flush, and the ring wraps after 63.
  batch.Begin();
  // The first quad finds nothing pending, the other 69 each push out the one before, and End()
  // draws the last: 70 buffers in all. From a start of 0 the ring ends at (2 + 70) % 64 = 8.
  for (int i = 0; i < 70; ++i) {
    if (i % 2 == 0)
      batch.AddRect({0, 0, 1, 1}, white);
    else
      batch.DrawLine({0, 0}, {5, 0}, white, 1.0f, 10.0f, CQXGeometryBatch::LineDot);
    EXPECT_EQ(batch.GetPendingQuads(), 1);
  }
  batch.End();
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), (start + 2 + 70) % 64);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GeometryBatchGL, ClipRectanglesFlushNestAndArePoppedByEnd) {
  CQXGeometryBatch& batch = Batch();
  const CQXColor white(1.0f, 1.0f, 1.0f, 1.0f);
  CQXRenderState* state = m_renderer->GetRenderState();
  ASSERT_NE(state, nullptr);
  batch.Begin();
  // A pop without a push is ignored; the depth does not go below 0.
  batch.PopClipRect();
  EXPECT_EQ(batch.GetClipDepth(), 0);
  batch.AddRect({0, 0, 1, 1}, white);
  const int32_t ring = batch.GetCurrentVertexBuffer();
  // The quads already queued have to be drawn before the scissor changes, or they would be cut by
  // a rectangle pushed after them. That is why the push flushes.
  batch.PushClipRect({10.9f, 20.5f, 100.7f, 50.2f});
  EXPECT_EQ(batch.GetPendingQuads(), 0);
  EXPECT_EQ(batch.GetCurrentVertexBuffer(), ring + 1);
  // Position and size are each truncated to whole pixels on their own. The right edge becomes 10 +
  // 100 = 110, not the 111 that truncating 10.9 + 100.7 would give.
  EXPECT_EQ(state->ScissorRect().Get(), (CQXScissorRect{10, 20, 100, 50}));
  // Nested rectangles are cut to the enclosing one.
  batch.PushClipRect({0, 0, 50, 40});
  // The right edge is the smaller of 50 and 110, the bottom the smaller of 40 and 70. From the
  // corner (10, 20) that leaves 40 x 20.
  EXPECT_EQ(state->ScissorRect().Get(), (CQXScissorRect{10, 20, 40, 20}));
  EXPECT_EQ(batch.GetClipDepth(), 2);
  batch.PopClipRect();
  EXPECT_EQ(state->ScissorRect().Get(), (CQXScissorRect{10, 20, 100, 50}));
  batch.PushClipRect({0, 0, 5, 5});
  // Two rectangles are still open here. End() drops both and switches the scissor test off, so a
  // forgotten pop does not cut what is drawn afterwards.
  batch.End();
  EXPECT_EQ(batch.GetClipDepth(), 0);
  EXPECT_FALSE(state->ScissorTest().Get());
}

// ---------------------------------------------------------------------------------------------
// Text

class GeometryBatchText : public GeometryBatchGL {
 protected:
  // The position is left at its default, so endX and bottom come out as distances from the origin.
  // Measuring needs no Begin().
  CQXGeometryBatch::TextExtent Measure(const char* text, float wrapWidth = 0.0f, int32_t wrapMode = 0,
                                       float scale = 1.0f) {
    CQXGeometryBatch::TextStyle style;
    style.scale = scale;
    style.wrapMode = wrapMode;
    style.wrapWidth = wrapWidth;
    return Batch().MeasureText(CQXString(text), style);
  }
  // Glyph code of pending quad q, from its texture rectangle at scale 1 or more.
  int32_t GlyphOf(const CQXGeometryBatch& batch, int32_t q) const {
    // The inverse of the cell lookup: 'E' is 69 = 2 x 32 + 5, so its corner 0 is at (5/32, 2/8).
    // Rounding also absorbs the one-texel shift of pictographs, which is only about 0.11 of a
    // column.
    const glm::vec2 uv = Vertex(batch, q, 0).uv;
    const int32_t column = static_cast<int32_t>(std::lround(uv.x * 32.0f));
    const int32_t row = static_cast<int32_t>(std::lround(uv.y * 8.0f));
    return row * 32 + column;
  }
};

TEST_F(GeometryBatchText, MeasuresLinesWrapsAndColourCodes) {
  struct Case {
    const char* what;
    const char* text;
    int32_t wrapMode;
    float wrapWidth;
    float width, height, endX;
  };
  // A glyph is 9 x 16 and endX is where the last line stops, not the widest one. Mode 1 wraps by
  // character, mode 2 by word. With a wrap width of 90, "aaaaaa bbbbbb" by word gives a first line
  // of 63: six letters and the space, which still counts. The second line ends at 54.
  const Case cases[] = {
      {"one line", "Hello", 0, 0, 45, 16, 45},
      {"two lines: the longer gives the width", "ab\ncde", 0, 0, 27, 32, 27},
      {"colour code draws nothing", "^900Error", 0, 0, 45, 16, 45},
      {"^ without three digits is a glyph", "^9x0", 0, 0, 36, 16, 36},
      {"^ at the end with two digits", "ab^12", 0, 0, 45, 16, 45},
      {"10 glyphs a line at width 90", "abcdefghijklmnopqrstuvwxy", 1, 90, 90, 48, 45},
      {"by character, words are cut", "aaaaaa bbbbbb", 1, 90, 90, 32, 27},
      {"by word, the second word moves down", "aaaaaa bbbbbb", 2, 90, 63, 32, 54},
      {"by word, a fitting word stays", "aaaa bbbb cccc", 2, 90, 90, 32, 36},
      {"by word, a long word is cut", "abcdefghijklmn", 2, 90, 90, 32, 36},
  };
  for (const Case& c : cases) {
    const CQXGeometryBatch::TextExtent e = Measure(c.text, c.wrapWidth, c.wrapMode);
    EXPECT_FLOAT_EQ(e.glyphWidth, 9.0f) << c.what;
    EXPECT_FLOAT_EQ(e.lineHeight, 16.0f) << c.what;
    EXPECT_FLOAT_EQ(e.width, c.width) << c.what;
    EXPECT_FLOAT_EQ(e.height, c.height) << c.what;
    EXPECT_FLOAT_EQ(e.endX, c.endX) << c.what;
    EXPECT_FLOAT_EQ(e.bottom, c.height) << c.what;
  }
  EXPECT_EQ(Batch().GetPendingQuads(), 0);

  // The start is rounded to whole pixels; the scale sizes the cell.
  CQXGeometryBatch::TextStyle style;
  style.position = {10.4f, 20.6f};
  style.scale = 2.0f;
  CQXGeometryBatch::TextExtent e = Batch().MeasureText(CQXString("ab\nc"), style);
  EXPECT_FLOAT_EQ(e.glyphWidth, 18.0f);
  EXPECT_FLOAT_EQ(e.lineHeight, 32.0f);
  EXPECT_FLOAT_EQ(e.width, 36.0f);
  EXPECT_FLOAT_EQ(e.height, 64.0f);
  // The start is rounded from (10.4, 20.6) to (10, 21). The last line holds one glyph of 18, so it
  // ends at 28, and two lines of 32 end at 85.
  EXPECT_FLOAT_EQ(e.endX, 28.0f);
  EXPECT_FLOAT_EQ(e.bottom, 85.0f);

  e = Batch().MeasureText(CQXString(""), style);
  EXPECT_FLOAT_EQ(e.width, 0.0f);
  EXPECT_FLOAT_EQ(e.height, 0.0f);
  // Empty text hands back its position as given, without the rounding.
  EXPECT_FLOAT_EQ(e.endX, 10.4f);
  EXPECT_FLOAT_EQ(e.bottom, 20.6f);
}

TEST_F(GeometryBatchText, DrawsGlyphCellsInTheCurrentColour) {
  CQXGeometryBatch& batch = Batch();
  batch.Begin();
  CQXGeometryBatch::TextStyle style;
  style.position = {10, 20};
  style.color = CQXColor(1.0f, 1.0f, 1.0f, 0.5f);
  // A colour code replaces red, green and blue but keeps the alpha of the style: full red at 0.5
  // is stored as 0.5, 0, 0, 0.5. The code itself adds no quad.
  batch.DrawText(CQXString("^900Er"), style);
  ASSERT_EQ(batch.GetPendingQuads(), 2);
  EXPECT_EQ(GlyphOf(batch, 0), 'E');
  EXPECT_EQ(GlyphOf(batch, 1), 'r');
  const std::vector<glm::vec2> cell{{10, 20}, {10, 36}, {19, 36}, {19, 20}};
  ExpectCorners(batch, 0, cell, "cell");
  ExpectColor(Vertex(batch, 1, 0).color, 0.5f, 0.0f, 0.0f, 0.5f, "red at the style's alpha");
  ExpectNear(Vertex(batch, 0, 2).uv, {6.0f / 32.0f, 3.0f / 8.0f}, "a full cell");
  batch.End();

  // UTF-8 through code page 437, unknown characters as the inverted question mark, raw bytes as
  // they are.
  batch.Begin();
  style.color = CQXColor(1.0f, 1.0f, 1.0f, 1.0f);
  batch.DrawText(CQXString("\xC3\xA9\xE2\x82\xAC\xE2\x94\x80\xE2\x96\x88\xCE\xB1"), style);
  ASSERT_EQ(batch.GetPendingQuads(), 5);
  const int32_t utf8[] = {130, 168, 196, 219, 224};
  // The second character has no place in the code page and gives 168, the inverted question mark.
  for (int q = 0; q < 5; ++q) EXPECT_EQ(GlyphOf(batch, q), utf8[q]) << q;
  style.rawBytes = 1;
  // The length is passed because the text holds a zero byte, at which a plain C string would end.
  // Three cells of 9 make the width of 27, but just two quads join the five already pending.
  const CQXGeometryBatch::TextExtent raw = batch.DrawText(CQXString("\xE9\x00x", 3), style);
  EXPECT_FLOAT_EQ(raw.width, 27.0f);
  ASSERT_EQ(batch.GetPendingQuads(), 7);
  EXPECT_EQ(GlyphOf(batch, 5), 233);
  // The zero byte took a cell and drew nothing.
  ExpectNear(Vertex(batch, 6, 0).pixel, {28, 20}, "x after the empty cell");
  batch.End();

  // Pictographs sample one texel to the left; small text samples 8 × 15 texels of its cell.
  batch.Begin();
  // The style is reused from the block above, so raw bytes have to be switched off again.
  style.rawBytes = 0;
  batch.DrawText(CQXString("\x01"), style);
  ExpectNear(Vertex(batch, 0, 0).uv, {1.0f / 32.0f - 1.0f / 288.0f, 0.0f}, "glyph 1");
  ExpectNear(Vertex(batch, 0, 2).uv, {2.0f / 32.0f - 1.0f / 288.0f, 1.0f / 8.0f}, "glyph 1");
  style.scale = 0.75f;
  batch.DrawText(CQXString("A"), style);
  ExpectNear(Vertex(batch, 1, 0).uv, {1.0f / 32.0f, 2.0f / 8.0f}, "small A");
  ExpectNear(Vertex(batch, 1, 2).uv, {1.0f / 32.0f + 8.0f / 288.0f, 2.0f / 8.0f + 15.0f / 128.0f}, "small A");
  // 0.75 of a 9 x 16 cell is 6.75 x 12. The cell keeps its fraction; it is not rounded to whole
  // pixels.
  ExpectNear(Vertex(batch, 1, 2).pixel, {10 + 6.75f, 20 + 12.0f}, "small cell");
  batch.End();
}

TEST_F(GeometryBatchText, EffectsDrawTheTextAgainBeforeItAndMeasuringDrawsNothing) {
  CQXGeometryBatch& batch = Batch();
  CQXGeometryBatch::TextStyle style;
  style.position = {20, 20};
  style.color = CQXColor(0.0f, 1.0f, 0.0f, 0.8f);
  struct Case {
    int32_t effect;
    std::vector<glm::vec2> offsets;
    CQXColor color;  // premultiplied
  };
  // Shadow and outline are black at the text's alpha. The glow takes the text's own colour at a
  // quarter of it, 0.8 / 4 = 0.2, because its eight copies lie over one another. The offsets are
  // in drawing order, since the loop finds each pass by its quad number.
  const Case cases[] = {
      {CQXGeometryBatch::EffectDropShadow, {{1, 1}}, CQXColor(0.0f, 0.0f, 0.0f, 0.8f)},
      {CQXGeometryBatch::EffectOutline, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}, CQXColor(0.0f, 0.0f, 0.0f, 0.8f)},
      {CQXGeometryBatch::EffectGlow,
       {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}},
       CQXColor(0.0f, 0.2f, 0.0f, 0.2f)},
  };
  for (const Case& c : cases) {
    style.effect = c.effect;
    // An effect does not widen the measured text, although its copies reach a pixel beyond it.
    EXPECT_EQ(batch.MeasureText(CQXString("ab"), style).width, 18.0f);
    EXPECT_EQ(batch.GetPendingQuads(), 0);
    batch.Begin();
    const CQXGeometryBatch::TextExtent e = batch.DrawText(CQXString("ab"), style);
    EXPECT_FLOAT_EQ(e.width, 18.0f);
    const int32_t passes = static_cast<int32_t>(c.offsets.size());
    // Two glyphs for each pass and two for the text itself: the glow makes 2 x (8 + 1) = 18 quads.
    ASSERT_EQ(batch.GetPendingQuads(), 2 * (passes + 1)) << "effect " << c.effect;
    for (int32_t pass = 0; pass < passes; ++pass) {
      ExpectNear(Vertex(batch, 2 * pass, 0).pixel, glm::vec2(20, 20) + c.offsets[static_cast<size_t>(pass)], "pass");
      const CQXColor& k = c.color;
      ExpectColor(Vertex(batch, 2 * pass, 0).color, k.GetRed(), k.GetGreen(), k.GetBlue(), k.GetAlpha(), "pass");
    }
    ExpectNear(Vertex(batch, 2 * passes, 0).pixel, {20, 20}, "the text itself last");
    ExpectColor(Vertex(batch, 2 * passes, 0).color, 0.0f, 0.8f, 0.0f, 0.8f, "the text itself");
    batch.End();
  }
}

TEST_F(GeometryBatchText, SizeClassesFollowTheSurface) {
  struct Case {
    int32_t width, height;
    uint32_t sizeClass;
    int32_t glyphWidth, lineHeight;
    float scale;
  };
  // The scale is the line height over 16, and the glyph width is 9 times the scale, rounded: 19 /
  // 16 = 1.1875 and 10.69 becomes 11. Class 9 is unknown and falls back to 7 x 12.
  const Case cases[] = {
      {1280, 720, 0, 7, 12, 0.75f},    {1280, 720, 1, 7, 12, 0.75f},   {1280, 720, 2, 7, 12, 0.75f},
      {1280, 720, 3, 11, 19, 1.1875f}, {1280, 720, 4, 16, 28, 1.75f},  {1280, 720, 9, 7, 12, 0.75f},
      {1920, 1080, 3, 16, 28, 1.75f},  {1920, 1080, 7, 8, 14, 0.875f},
  };
  for (const Case& c : cases) {
    m_surface->Resize(c.width, c.height);
    const CQXGeometryBatch::TextMetrics m = CQXGeometryBatch::GetTextMetrics(c.sizeClass);
    EXPECT_EQ(m.glyphWidth, c.glyphWidth) << c.width << " class " << c.sizeClass;
    EXPECT_EQ(m.lineHeight, c.lineHeight) << c.width << " class " << c.sizeClass;
    EXPECT_FLOAT_EQ(m.scale, c.scale) << c.width << " class " << c.sizeClass;
  }
  CQXAppContext::GetInstance()->SetSurface(nullptr);
  // Without a surface there is no size to follow, so even class 4, which gives 28 pixels at 1280 x
  // 720, gets the smallest text.
  for (uint32_t sizeClass : {0u, 4u, 5u}) {
    const CQXGeometryBatch::TextMetrics m = CQXGeometryBatch::GetTextMetrics(sizeClass);
    EXPECT_EQ(m.glyphWidth, 7);
    EXPECT_EQ(m.lineHeight, 12);
    EXPECT_FLOAT_EQ(m.scale, 0.75f);
  }
}

// ---------------------------------------------------------------------------------------------

class GeometryBatchNull : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null renderer switch is static and outlives the test, so its old value is kept for
    // TearDown(). It is set before the render system is asked for its renderer, which has to be
    // the null one.
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(true);
    ASSERT_TRUE(CQXRenderSystem::GetInstance()->GetRenderer()->Init(nullptr));
  }
  void TearDown() override {
    // The batch goes first, while the render system still exists, then the render system. The
    // switch is put back last, so that later tests in the same process get the renderer they
    // expect.
    CQXAppLifecycleDeleteQueue::Destroy();
    CQXRenderSystem::DestroyInstance();
    CQXRenderSystem::SetNullRenderer(m_wasNull);
  }
  bool m_wasNull = false;
};

TEST_F(GeometryBatchNull, DrawsNothingButStillPassesClipRectanglesOn) {
  // A disabled batch is still an object, so callers can use it without a null check.
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  EXPECT_FALSE(batch->IsEnabled());
  EXPECT_FALSE(batch->GetFontTexture());
  batch->Begin();
  batch->AddRect({0, 0, 10, 10}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  batch->DrawLine({0, 0}, {10, 10}, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), 2.0f, 10.0f, 0, 1, 3);
  EXPECT_EQ(batch->GetPendingQuads(), 0);
  EXPECT_EQ(batch->GetPendingVertices(), nullptr);
  CQXGeometryBatch::TextStyle style;
  style.position = {5, 5};
  const CQXGeometryBatch::TextExtent e = batch->DrawText(CQXString("abc"), style);
  EXPECT_EQ(e.glyphWidth, 0.0f);
  EXPECT_EQ(e.width, 0.0f);
  // The extent is all zeros, even for text placed at (5, 5). That differs from empty text on an
  // enabled batch, which returns its position.
  EXPECT_EQ(e.endX, 0.0f);

  CQXRenderState* state = CQXRenderSystem::GetInstance()->GetRenderer()->GetRenderState();
  batch->PushClipRect({1, 2, 3, 4});
  EXPECT_EQ(batch->GetClipDepth(), 1);
  EXPECT_EQ(state->ScissorRect().Get(), (CQXScissorRect{1, 2, 3, 4}));
  EXPECT_TRUE(state->ScissorTest().Get());
  // An identical rectangle still takes a level of its own, so the pop removes this one and leaves
  // the first in force.
  batch->PushClipRect({1, 2, 3, 4});
  batch->PopClipRect();
  EXPECT_EQ(batch->GetClipDepth(), 1);
  // The first rectangle is still open, and End() clears it here as well, though there is nothing
  // to draw.
  batch->End();
  EXPECT_EQ(batch->GetClipDepth(), 0);
  EXPECT_FALSE(state->ScissorTest().Get());
}

}  // namespace
