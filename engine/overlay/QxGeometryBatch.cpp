/*
 * Turns shapes, lines and text into textured quads, written as clip-space vertices into the CPU
 * side of one buffer of a ring. Every shape call ends in the AddQuad overload with swapUV, which
 * starts a new run when the texture changes; Flush then commits the filled part, draws it and
 * steps to the next buffer. Lines, caps and glyphs are built from the same quads, with straight
 * colours premultiplied once on the way down. Begin fetches the surface scale and the write
 * pointer, and End draws what is left, unwinds the clips and drops the pointer. Clip changes flush
 * first, so each quad is drawn under the clip it was added in.
 */
#include "overlay/QxGeometryBatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxTextureFactory.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxSurface.h"
#include "overlay/QxPixelFont.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"

namespace {

constexpr const char* kGeometryBatchTag = "CQXGeometryBatch";

// Inside the full block (glyph 219), which is opaque throughout: solids sample the font texture
// and so share its draw calls with text.
const glm::vec4 kSolidFill(0.85f, 0.80f, 0.86f, 0.85f);

// The arrow heads' half-angle.
constexpr float kCapAngle = 0.4712389f;
// Lines shorter than this (squared, 2^-46) have no direction to draw a band along.
constexpr float kMinLineLengthSquared = 1.4210855e-14f;

// One character of pattern becomes one texel of a texture a single row high, so "xx  " gives four
// texels, two of them opaque.
struct LineStylePattern {
  const char* name;
  const char* pattern;
};
// The order is bound to the LineStyle values: the constructor puts the font texture at index 0 and
// appends these, so entry 0 (DOT) becomes style 1 (LineDot). A new entry belongs at the end,
// together with its enum value.
constexpr std::array<LineStylePattern, 7> kLineStylePatterns = {{
    {"DOT", "xx  "},
    {"DASH", "xxxxxx  "},
    {"DASH_DOT", "xxxxxxx  xx  xxxxxxx  xx  xxxxxxx  xx  xxxxxxx  xx  xxxxxx  xx  "},
    {"LONG_DASH", "xxxxxxxxxxxxx   "},
    {"LONG_DASH_DOT", "xxxxxxxxxx  xx  "},
    {"SPARSE_DOT", "xx      "},
    {"SPARSE_DASH", "xxxxxx          "},
}};

CQXGeometryBatch* g_instance = nullptr;

// Null while there are no asset services, so both users test the result before registering or
// looking up an asset.
CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

IQXRenderer* Renderer() { return CQXRenderSystem::GetInstance()->GetRenderer(); }

// Half-transparent (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). It must be applied exactly once
// on the way to the vertices: a second pass would weigh the colour by 0.25 instead of 0.5.
CQXColor Premultiplied(const CQXColor& c) {
  const float a = c.GetAlpha();
  return CQXColor(c.GetRed() * a, c.GetGreen() * a, c.GetBlue() * a, a);
}

// Registers the asset under its name and has its GPU object made and filled now, on this (the
// draw) thread, as the GPU load event would do later.
void AddAndLoadNow(const std::shared_ptr<CQXAssetHardware>& asset) {
  // Registration is optional here: without a manager, or when AddAsset fails, the asset is still
  // loaded below and can be used through the batch's own pointer.
  if (CQXAssetManager* manager = AssetManager()) {
    if (!manager->AddAsset(asset))
      QX_LOG(kGeometryBatchTag, CQXLogSeverity::Error, "Could not add %s to the asset manager.",
             asset->GetName().GetCString());
  }
  // The load event needs a GPU object to fill; when none can be made the asset stays registered
  // but unloaded.
  if (!asset->EnsureGPUObject()) return;
  CQXGPULoadBufferEvent load(asset->GetGPUObject(), std::weak_ptr<IQXHardwareAsset>(asset));
  load.Process();
}

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// "^" and three decimal digits at index i.
bool IsColorCode(const std::vector<uint32_t>& codes, size_t i) {
  // The length test comes before the digits are read, so a text ending in "^12" is no code and
  // shows its characters. In "^905" the digits stand for red 1, green 0 and blue 5/9. The index i
  // itself must lie inside codes.
  return codes[i] == '^' && i + 3 < codes.size() && IsDigit(codes[i + 1]) && IsDigit(codes[i + 2]) &&
         IsDigit(codes[i + 3]);
}

}  // namespace

// The state of the run being collected. pendingQuads, currentTexture and currentVertexBuffer
// belong together: the pending quads all lie at the front of that buffer and share that texture,
// and only Flush moves on to the next run.
struct CQXGeometryBatch::Priv {
  // Start of the current buffer's vertices, not a moving cursor; AddQuad derives its place from
  // pendingQuads. Null between passes and when the buffer has no CPU side.
  float* writePointer = nullptr;
  // Clip units per pixel, 2 / surface width; on a surface 1920 pixels wide one pixel is 1/960.
  float xFactor = 0.0f;
  float yFactor = 0.0f;
  // Empty after a drawing Flush, so the next quad chooses its texture anew.
  std::shared_ptr<CQXAssetTextureBase> currentTexture;
  std::shared_ptr<CQXAssetShaderProgram> program;
  std::shared_ptr<CQXAssetBufferObjectData> indexBuffer;
  std::array<std::shared_ptr<CQXAssetBufferObjectData>, kVertexBufferCount> vertexBuffers;
  std::shared_ptr<CQXMesh> mesh;
  std::shared_ptr<CQXMaterial> material;
  // Advances only when a Flush really draws, and wraps round at kVertexBufferCount.
  int32_t currentVertexBuffer = 0;
  // Counts this batch's own pushes, so End can undo exactly those.
  int32_t clipDepth = 0;
  bool enabled = false;
  // Stays below kMaxQuads between calls, because AddQuad flushes as soon as the last slot is
  // filled.
  int32_t pendingQuads = 0;
  std::shared_ptr<CQXAssetTextureBase> fontTexture;
  // Indexed by line style. Entries may be null when a texture could not be made, and the vector is
  // empty when the batch is disabled.
  std::vector<std::shared_ptr<CQXAssetTextureBase>> lineStyleTextures;
  // The two arm directions' rotations, worked out once.
  float capCos = std::cos(kCapAngle);
  float capSin = std::sin(kCapAngle);

  // The CPU side of the current vertex buffer; null when it has none.
  float* BufferData() const {
    const std::shared_ptr<CQXAssetBufferObjectData>& buffer = vertexBuffers[static_cast<size_t>(currentVertexBuffer)];
    if (!buffer) return nullptr;
    // The cast gives null both for a missing GPU object and for one of another type, so callers
    // have a single failure to test.
    auto* object = dynamic_cast<CQXBufferObject*>(buffer->GetGPUObject().get());
    return object != nullptr ? reinterpret_cast<float*>(object->GetShadowData()) : nullptr;
  }
  // The texture a line style draws with; the font (with the solid-fill rectangle) for style 0, an
  // unknown style or a pattern whose texture could not be made.
  const std::shared_ptr<CQXAssetTextureBase>& StyleTexture(int32_t style) const {
    // Starting at 1 sends style 0 and negative values to the font texture, and the last test does
    // the same for a pattern that failed to load.
    if (style >= 1 && style < static_cast<int32_t>(lineStyleTextures.size()) &&
        lineStyleTextures[static_cast<size_t>(style)])
      return lineStyleTextures[static_cast<size_t>(style)];
    return fontTexture;
  }
  // Compares the texture chosen, not the style number: a style that fell back to the font must use
  // the solid-fill coordinates, since pattern coordinates would show glyphs.
  bool IsPatterned(int32_t style) const { return StyleTexture(style) != fontTexture; }
};

CQXGeometryBatch* CQXGeometryBatch::GetInstance() {
  if (g_instance == nullptr) {
    g_instance = new CQXGeometryBatch();
    // The queue receives the address of the static pointer rather than the pointer's value.
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXGeometryBatch>>(&g_instance));
  }
  return g_instance;
}

// The order matters: the font comes first because it is also line style 0, and CreateBuffers must
// run before the mesh is given the index buffer it makes.
CQXGeometryBatch::CQXGeometryBatch() : m_priv(std::make_unique<Priv>()) {
  Priv& p = *m_priv;
  // When this is false, the textures, buffers, mesh and material all stay empty, so each method
  // that touches them has to test enabled first.
  p.enabled = !CQXRenderSystem::IsNullRenderer();
  if (!p.enabled) return;
  p.mesh = std::make_shared<CQXMesh>();
  p.material = std::make_shared<CQXMaterial>();

  CQXImageAssetLoadParams params;
  params.SetColorMode(CQXImageAssetLoadParams::RGBA4444);
  p.fontTexture =
      CQXTextureFactory::CreateTextureFromBitmap(CQXPixelFont::GetPNGData(), CQXPixelFont::GetPNGSize(), &params);
  if (p.fontTexture) {
    p.fontTexture->SetName(CQXString("GEOMETRY_BATCH_ASCII_TEXT"));
    // Small text is minified smoothly; scaled-up text keeps its square pixels.
    p.fontTexture->SetFilterMode(0, 1);
    p.fontTexture->SetHardwareOption(1);
    AddAndLoadNow(p.fontTexture);
  } else {
    QX_LOG(kGeometryBatchTag, CQXLogSeverity::Error, "Could not decode the pixel font.");
  }
  // Pushed even when the font is null; otherwise each pattern would slide down one index and no
  // longer match its LineStyle value.
  p.lineStyleTextures.push_back(p.fontTexture);
  for (const LineStylePattern& style : kLineStylePatterns)
    p.lineStyleTextures.push_back(CreateLineStyleTexture(
        CQXString("GEOMETRY_BATCH_") + CQXString(style.name) + CQXString("_TEXTURE"), style.pattern));

  CreateBuffers();

  p.mesh->SetIndexBuffer(p.indexBuffer, true);
  p.mesh->SetPrimitiveType(CQXMesh::Triangles);
  // Offsets 0, 8 and 16 follow the float order AddQuad writes: two for position, two for texture
  // coordinates, four for colour, with 32 bytes from one vertex to the next. Change both places
  // together.
  p.mesh->SetVertexAttributes({{0, 0, 2, kVertexBytes, 0}, {0, 1, 2, kVertexBytes, 8}, {0, 3, 4, kVertexBytes, 16}});
  if (CQXAssetManager* manager = AssetManager())
    p.program = QxAssetCast<CQXAssetShaderProgram>(manager->GetAsset(CQXString("PROGRAM_2D_GEOMETRY_BATCH")));
  if (!p.program)
    QX_LOG(kGeometryBatchTag, CQXLogSeverity::Warning,
           "No shader program PROGRAM_2D_GEOMETRY_BATCH; drawing with the defaults.");
  p.material->SetShaderProgram(p.program);
}

CQXGeometryBatch::~CQXGeometryBatch() = default;

// Null on failure, which the constructor stores as it is; StyleTexture then draws that style
// solid.
std::shared_ptr<CQXAssetTextureBase> CQXGeometryBatch::CreateLineStyleTexture(const CQXString& name,
                                                                              const char* pattern) {
  const int width = static_cast<int>(std::strlen(pattern));
  auto bitmap = std::make_unique<CQXBitmap>();
  if (width <= 0 || !bitmap->Create(width, 1) || bitmap->GetData() == nullptr) {
    QX_LOG(kGeometryBatchTag, CQXLogSeverity::Error, "Could not make the pixels of %s.", name.GetCString());
    return nullptr;
  }
  for (int x = 0; x < width; ++x) bitmap->SetPixelValue(x, 0, pattern[x] == 'x' ? 0xFFFFFFFFu : 0u);
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetFilterMode(1, 1);
  texture->SetWrapMode(2, 2);
  texture->SetBitmap(std::move(bitmap));
  // The name must be set before the next call, which registers the asset under it.
  texture->SetName(name);
  AddAndLoadNow(texture);
  return texture;
}

// The index buffer is filled once and serves every vertex buffer, because each of them numbers its
// quads from vertex 0.
void CQXGeometryBatch::CreateBuffers() {
  Priv& p = *m_priv;
  std::vector<uint16_t> indices(static_cast<size_t>(kMaxQuads) * 6);
  for (int32_t q = 0; q < kMaxQuads; ++q) {
    // The highest index is 4 * 299 + 3 = 1199, which fits 16 bits. Raising kMaxQuads above 16384
    // would overflow this type.
    const auto base = static_cast<uint16_t>(4 * q);
    uint16_t* out = &indices[static_cast<size_t>(q) * 6];
    // Quad 0 gets 1, 2, 0 and 0, 2, 3; quad 1 gets 5, 6, 4 and 4, 6, 7. Both triangles share the
    // diagonal from corner 0 to corner 2 and run the same way round, and the second collapses when
    // corners 2 and 3 coincide, which AddTriangle relies on.
    out[0] = static_cast<uint16_t>(base + 1);
    out[1] = static_cast<uint16_t>(base + 2);
    out[2] = base;
    out[3] = base;
    out[4] = static_cast<uint16_t>(base + 2);
    out[5] = static_cast<uint16_t>(base + 3);
  }
  p.indexBuffer = std::make_shared<CQXAssetBufferObjectData>();
  p.indexBuffer->SetBufferType(IQXBufferData::kIndexData);
  p.indexBuffer->SetData(indices.data(), 2, static_cast<uint32_t>(indices.size()));
  p.indexBuffer->SetName(CQXString("GeometryBatchBuffer[Index]"));
  AddAndLoadNow(p.indexBuffer);

  for (int32_t i = 0; i < kVertexBufferCount; ++i) {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    buffer->SetUsage(IQXBufferData::QX_BUFFER_USAGE_DYNAMIC);
    buffer->SetBufferType(IQXBufferData::kVertexData);
    // No initial contents, only room for 1200 vertices of 32 bytes, 38400 bytes in all.
    buffer->SetData(nullptr, kVertexBytes, static_cast<uint32_t>(kMaxQuads) * 4);
    buffer->SetName(CQXString("GeometryBatchBuffer[") + CQXString::FromValue(i) + CQXString("]"));
    // Loading at once matters because BufferData finds the CPU side through the GPU object.
    AddAndLoadNow(buffer);
    p.vertexBuffers[static_cast<size_t>(i)] = buffer;
  }
}

// ---------------------------------------------------------------------------------------------
// Pass

void CQXGeometryBatch::Begin() {
  Priv& p = *m_priv;
  if (!p.enabled) return;
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  // Without a usable size the previous factors stay, rather than dividing by zero.
  if (surface != nullptr && surface->GetWidth() > 0 && surface->GetHeight() > 0) {
    // Halving is built in: with a width of 1920, x = 960 times this factor is 1, and AddQuad
    // subtracts 1 to land on clip 0, the middle.
    p.xFactor = 2.0f / static_cast<float>(surface->GetWidth());
    p.yFactor = 2.0f / static_cast<float>(surface->GetHeight());
  }
  // End cleared the pointer, so it is looked up for whichever buffer the ring now stands at.
  p.writePointer = p.BufferData();
}

void CQXGeometryBatch::End() {
  Priv& p = *m_priv;
  // Covers the case of no pushed clip; with one pushed, PopClipRect would flush as well, still
  // under that clip.
  if (p.enabled && p.pendingQuads > 0) Flush();
  // Also under the null renderer, which keeps the scissor stack the pushes built.
  while (p.clipDepth > 0) PopClipRect();
  // Between passes the draw events may upload the buffers again, which renews their CPU sides:
  // the next pass takes the pointer afresh.
  p.writePointer = nullptr;
}

// Safe to call with nothing pending: it returns before the ring moves, so callers need not test
// first. Otherwise it draws the run, then resets the state for the next one.
void CQXGeometryBatch::Flush() {
  Priv& p = *m_priv;
  if (!p.enabled || p.pendingQuads <= 0) return;
  if (!p.currentTexture) p.currentTexture = p.fontTexture;
  p.material->SetTexture(0, p.currentTexture);
  const std::shared_ptr<CQXAssetBufferObjectData>& buffer = p.vertexBuffers[static_cast<size_t>(p.currentVertexBuffer)];
  // Only the filled front of the buffer is committed; three pending quads make 3 * 128 = 384
  // bytes.
  if (auto* object = dynamic_cast<CQXBufferObject*>(buffer->GetGPUObject().get()))
    object->CommitShadowData(static_cast<uint32_t>(p.pendingQuads * kQuadBytes));
  // One mesh serves all draws, so the previous run's buffer has to leave slot 0 before this one
  // takes it.
  p.mesh->RemoveVertexBuffer(0);
  p.mesh->AddVertexBuffer(buffer, 0);
  p.mesh->SetDrawStart(0);
  p.mesh->SetDrawCount(p.pendingQuads * 6);
  Renderer()->DrawMesh(p.mesh, p.material, nullptr, nullptr);
  // With 64 buffers, 63 is followed by 0. The vertices of this draw are thus left alone during the
  // next 63 drawing flushes, and the 64th run from here overwrites them.
  p.currentVertexBuffer = (p.currentVertexBuffer + 1) % kVertexBufferCount;
  // Must follow the step of the ring, or the next quads would be written into the buffer just
  // drawn.
  p.writePointer = p.BufferData();
  p.pendingQuads = 0;
  // With no texture set, the next quad takes the texture-change path in AddQuad, where the nested
  // Flush finds nothing pending.
  p.currentTexture.reset();
}

// The flush comes before the push so that quads already added are drawn without the new rectangle.
// Fractions are cut off towards zero, so an x of 10.9 becomes 10.
void CQXGeometryBatch::PushClipRect(const glm::vec4& rect) {
  Flush();
  ++m_priv->clipDepth;
  CQXScissorRect scissor;
  scissor.x = static_cast<int32_t>(rect.x);
  scissor.y = static_cast<int32_t>(rect.y);
  scissor.width = static_cast<int32_t>(rect.z);
  scissor.height = static_cast<int32_t>(rect.w);
  Renderer()->PushScissorRect(scissor);
}

// The depth test keeps a surplus pop from removing a scissor rectangle this batch did not push.
// The flush must precede the pop, since the pending quads belong inside the rectangle being
// removed.
void CQXGeometryBatch::PopClipRect() {
  Priv& p = *m_priv;
  if (p.clipDepth <= 0) return;
  Flush();
  Renderer()->PopScissor();
  --p.clipDepth;
}

// ---------------------------------------------------------------------------------------------
// Quads

void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0,
                               const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const CQXColor& c0,
                               const CQXColor& c1, const CQXColor& c2, const CQXColor& c3, const glm::vec4& texRect,
                               bool swapUV) {
  Priv& p = *m_priv;
  if (!p.enabled) return;
  const std::shared_ptr<CQXAssetTextureBase>& needed = texture ? texture : p.fontTexture;
  // Also true for the first quad after a drawing Flush, when currentTexture is empty. The new
  // texture may only be stored after the Flush, which draws with the old one and then clears the
  // field.
  if (p.currentTexture != needed) {
    Flush();
    p.currentTexture = needed;
  }
  // The pointer is null after End, so a quad added before the next Begin fetches it here, using
  // the scale factors of the last pass.
  if (p.writePointer == nullptr) p.writePointer = p.BufferData();
  // Without a CPU side the quad is dropped and pendingQuads does not change.
  if (p.writePointer == nullptr) return;

  const glm::vec2* corners[4] = {&p0, &p1, &p2, &p3};
  const CQXColor* colors[4] = {&c0, &c1, &c2, &c3};
  // Corner by corner: (umin, vmin), (umin, vmax), (umax, vmax), (umax, vmin).
  const glm::vec2 uv[4] = {
      {texRect.x, texRect.y}, {texRect.x, texRect.w}, {texRect.z, texRect.w}, {texRect.z, texRect.y}};
  // A quad takes 32 floats, so with two pending the third starts at float 64.
  float* out = p.writePointer + static_cast<ptrdiff_t>(p.pendingQuads) * 4 * kFloatsPerVertex;
  for (int i = 0; i < 4; ++i) {
    out[0] = corners[i]->x * p.xFactor - 1.0f;
    // Pixels count downwards and clip space upwards, hence the reversed sign: y = 0 gives 1, the
    // top, and y = surface height gives -1.
    out[1] = 1.0f - corners[i]->y * p.yFactor;
    // Exchanging the pair turns the texture by its diagonal, which lets a one-row line pattern run
    // down a vertical edge.
    out[2] = swapUV ? uv[i].y : uv[i].x;
    out[3] = swapUV ? uv[i].x : uv[i].y;
    out[4] = colors[i]->GetRed();
    out[5] = colors[i]->GetGreen();
    out[6] = colors[i]->GetBlue();
    out[7] = colors[i]->GetAlpha();
    out += kFloatsPerVertex;
  }
  // Flushing on the 300th quad rather than before the 301st guarantees the next call a free slot.
  if (++p.pendingQuads >= kMaxQuads) Flush();
}

// The missing swapUV argument is what selects this form, and it takes straight colours. Handing it
// premultiplied ones would apply alpha twice.
void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0,
                               const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const CQXColor& c0,
                               const CQXColor& c1, const CQXColor& c2, const CQXColor& c3, const glm::vec4& texRect) {
  AddQuad(texture, p0, p1, p2, p3, Premultiplied(c0), Premultiplied(c1), Premultiplied(c2), Premultiplied(c3), texRect,
          false);
}

void CQXGeometryBatch::AddQuad(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3,
                               const CQXColor& c0, const CQXColor& c1, const CQXColor& c2, const CQXColor& c3) {
  AddQuad(m_priv->fontTexture, p0, p1, p2, p3, c0, c1, c2, c3, kSolidFill);
}

// The colour is premultiplied once and shared by the four corners, then goes to the form that does
// not multiply again.
void CQXGeometryBatch::AddQuad(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0,
                               const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3, const CQXColor& color,
                               const glm::vec4& texRect) {
  const CQXColor c = Premultiplied(color);
  AddQuad(texture, p0, p1, p2, p3, c, c, c, c, texRect, false);
}

void CQXGeometryBatch::AddQuad(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2, const glm::vec2& p3,
                               const CQXColor& color) {
  AddQuad(m_priv->fontTexture, p0, p1, p2, p3, color, kSolidFill);
}

// The repeated third point gives the quad's second index triangle no area, so one triangle shows
// while the buffer still holds four vertices per shape.
void CQXGeometryBatch::AddTriangle(const glm::vec2& p0, const glm::vec2& p1, const glm::vec2& p2,
                                   const CQXColor& color) {
  AddQuad(m_priv->fontTexture, p0, p1, p2, p2, color, kSolidFill);
}

void CQXGeometryBatch::AddTriangle(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec2& p0,
                                   const glm::vec2& p1, const glm::vec2& p2, const CQXColor& color,
                                   const glm::vec4& texRect) {
  // The points take (umin, vmin), (umin, vmax) and (umax, vmax); the fourth corner's coordinates
  // fall on the collapsed triangle and have no effect.
  AddQuad(texture, p0, p1, p2, p2, color, texRect);
}

void CQXGeometryBatch::AddRect(const glm::vec4& rect, const CQXColor& color) {
  AddTexturedRect(m_priv->fontTexture, rect, color, kSolidFill, false);
}

// Colours are passed on straight and premultiplied by the four-colour AddQuad. They blend within
// two triangles that meet along the top-left to bottom-right diagonal.
void CQXGeometryBatch::AddGradientRect(const glm::vec4& rect, const CQXColor& c0, const CQXColor& c1,
                                       const CQXColor& c2, const CQXColor& c3) {
  const float x = rect.x, y = rect.y, w = rect.z, h = rect.w;
  AddQuad(m_priv->fontTexture, {x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}, c0, c1, c2, c3, kSolidFill);
}

// The start of the texture always lies at (x, y). A rectangle at x = 110 with width -100 therefore
// runs from 110 back to 10 with umin at its right end, which DrawRectOutline uses to carry a
// pattern round the corners.
void CQXGeometryBatch::AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec4& rect,
                                       const CQXColor& color, const glm::vec4& texRect, bool swapUV) {
  const float x = rect.x, y = rect.y, w = rect.z, h = rect.w;
  const CQXColor c = Premultiplied(color);
  AddQuad(texture, {x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}, c, c, c, c, texRect, swapUV);
}

void CQXGeometryBatch::AddTexturedRect(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec4& rect,
                                       const CQXColor& color, const glm::vec4& texRect) {
  AddTexturedRect(texture, rect, color, texRect, false);
}

void CQXGeometryBatch::AddRenderTargetRect(const std::shared_ptr<CQXRenderTarget>& target, const glm::vec4& rect,
                                           const CQXColor& color, const glm::vec4& texRect) {
  if (!target || !target->GetFramebuffer()) return;
  std::shared_ptr<CQXAssetTextureBase> texture =
      target->GetFramebuffer()->GetAttachment(CQXAssetFramebuffer::kColorAttachment);
  // An empty texture must stop here, because AddQuad would take it to mean the font texture.
  if (!texture) return;
  AddTexturedRect(texture, rect, color, texRect, false);
}

// ---------------------------------------------------------------------------------------------
// Lines

void CQXGeometryBatch::DrawRectOutline(const glm::vec4& rect, const CQXColor& color, int32_t lineStyle,
                                       float thickness) {
  Priv& p = *m_priv;
  if (!p.enabled) return;
  const float x = rect.x, y = rect.y, w = rect.z, h = rect.w, t = thickness;
  const std::shared_ptr<CQXAssetTextureBase>& texture = p.StyleTexture(lineStyle);
  const bool patterned = p.IsPatterned(lineStyle);
  glm::vec4 horizontal = kSolidFill;
  glm::vec4 vertical = kSolidFill;
  if (patterned) {
    // Each pattern pixel is t long, and the pattern runs on round the corners.
    const float n = static_cast<float>(texture->GetWidth());
    // The largest u is the number of pattern repeats: an edge of w = 100, t = 2 in the DOT style
    // (n = 4) gives 98 / 8 = 12.25.
    horizontal = glm::vec4(0.0f, 0.0f, (w - t) / (n * t), 1.0f);
    // The repeats go into v here, and swapUV turns them into u, so the pattern advances down the
    // edge.
    vertical = glm::vec4(0.0f, 0.0f, 1.0f, (h - t) / (n * t));
  }
  // The edges go clockwise, each leaving its last t pixels to the next. For (10, 10, 100, 50) and
  // t = 2, the top covers x 10 to 108, the right y 10 to 58, the bottom x 110 back to 12 and the
  // left y 60 back to 12.
  AddTexturedRect(texture, {x, y, w - t, t}, color, horizontal, false);
  AddTexturedRect(texture, {x + w, y + h - t, t - w, t}, color, horizontal, false);
  AddTexturedRect(texture, {x + w - t, y, t, h - t}, color, vertical, patterned);
  AddTexturedRect(texture, {x, y + h, t, t - h}, color, vertical, patterned);
}

// With a cap at either end, the caps are drawn first and the shaft by a second call without caps,
// between the points where the caps end. The strokes of open caps also come back here with
// CapNone, so the recursion stops there.
void CQXGeometryBatch::DrawLine(const glm::vec2& p0, const glm::vec2& p1, const CQXColor& color, float thickness,
                                float capSize, int32_t lineStyle, int32_t startCap, int32_t endCap) {
  Priv& p = *m_priv;
  if (!p.enabled) return;
  const glm::vec2 d = p1 - p0;
  const float lengthSquared = d.x * d.x + d.y * d.y;
  // Also protects the divisions by length below.
  if (lengthSquared < kMinLineLengthSquared) return;
  const float length = std::sqrt(lengthSquared);

  if (startCap != CapNone || endCap != CapNone) {
    const glm::vec2 u = d / length;
    const float k = capSize * thickness;
    // The line's direction turned by plus and, for armB, minus kCapAngle, then scaled. For a line
    // to the right with thickness 2 and capSize 10 the arms are about (17.8, 9.1) and (17.8,
    // -9.1).
    const glm::vec2 armA = glm::vec2(u.x * p.capCos - u.y * p.capSin, u.x * p.capSin + u.y * p.capCos) * k;
    const glm::vec2 armB = glm::vec2(u.x * p.capCos + u.y * p.capSin, -u.x * p.capSin + u.y * p.capCos) * k;
    const glm::vec2 startOffset = DrawLineCap(p0, armA, thickness, armB, color, lineStyle, startCap);
    // The arms are negated so that they point from p1 back along the line; the offset returned
    // then points inwards too, and both offsets can simply be added.
    const glm::vec2 endOffset = DrawLineCap(p1, -armA, thickness, -armB, color, lineStyle, endCap);
    DrawLine(p0 + startOffset, p1 + endOffset, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
    return;
  }

  const std::shared_ptr<CQXAssetTextureBase>& texture = p.StyleTexture(lineStyle);
  glm::vec4 texRect = kSolidFill;
  if (p.IsPatterned(lineStyle))
    texRect = glm::vec4(0.0f, 0.0f, length / (static_cast<float>(texture->GetWidth()) * thickness), 1.0f);
  // Divides by the length because d is not normalised. For d = (30, 40) and thickness 4, h is 0.04
  // and side is (-1.6, 1.2), which is 2 pixels long, half the thickness.
  const float h = thickness / 2.0f / length;
  const glm::vec2 side(-d.y * h, d.x * h);
  // The band sits one pixel right of and below the points.
  const glm::vec2 a = p0 + glm::vec2(1.0f, 1.0f);
  const glm::vec2 b = p1 + glm::vec2(1.0f, 1.0f);
  const CQXColor c = Premultiplied(color);
  // The corners at a come first and take umin, those at b take umax, so the pattern runs along the
  // line from p0 to p1.
  AddQuad(texture, a + side, a - side, b - side, b + side, c, c, c, c, texRect, false);
}

// The arms must already point from the tip into the line, as DrawLine passes them. The offset
// returned tells the caller how far to pull the shaft back so that it meets the cap's rear. Filled
// styles ignore lineStyle and thickness.
glm::vec2 CQXGeometryBatch::DrawLineCap(const glm::vec2& tip, const glm::vec2& armA, float thickness,
                                        const glm::vec2& armB, const CQXColor& color, int32_t lineStyle,
                                        int32_t capStyle) {
  const glm::vec2 a = tip + armA;
  const glm::vec2 b = tip + armB;
  const glm::vec2 far = tip + armA + armB;
  switch (capStyle) {
    case CapOpenArrow:
      DrawLine(tip, b, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      DrawLine(tip, a, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      return glm::vec2(0.0f);
    case CapNotchedArrow: {
      // A third of the arms' sum lies nearer the tip than their ends, which makes the rear
      // concave: with arms (17.8, 9.1) and (17.8, -9.1) the notch is about 11.9 from the tip. Tip
      // and notch have to be corners 0 and 2, since the quad is split along that diagonal.
      const glm::vec2 notch = 0.3333f * (armA + armB);
      AddQuad(tip, a, tip + notch, b, color);
      return notch;
    }
    case CapFilledTriangle:
      AddTriangle(tip, b, a, color);
      // The middle of the triangle's base, where the shaft meets it.
      return (armA + armB) / 2.0f;
    case CapOpenDiamond:
      DrawLine(tip, b, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      DrawLine(tip, a, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      DrawLine(b, far, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      DrawLine(a, far, color, thickness, 10.0f, lineStyle, CapNone, CapNone);
      // The shaft starts at the diamond's far corner, so it does not show through the open middle.
      return armA + armB;
    case CapFilledDiamond:
      AddQuad(tip, b, far, a, color);
      return armA + armB;
    default:
      // No cap or an unknown style leaves the shaft reaching the tip.
      return glm::vec2(0.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// The glyph codes of a text before mapping: bytes (a zero byte as 256, which takes a cell and
// shows nothing) or code points.
std::vector<uint32_t> ReadCodes(const CQXString& text, bool rawBytes) {
  std::vector<uint32_t> codes;
  if (rawBytes) {
    // Read as unsigned, so bytes above 127 stay glyph codes 128 to 255. The byte length sets the
    // end, not a terminator, so zero bytes inside the text count.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.GetCString());
    codes.reserve(text.GetByteLength());
    for (uint32_t i = 0; i < text.GetByteLength(); ++i) codes.push_back(bytes[i] == 0 ? 256u : bytes[i]);
    return codes;
  }
  uint32_t length = 0;
  std::unique_ptr<char32_t[]> points = text.ToUTF32(&length);
  codes.reserve(length);
  for (uint32_t i = 0; i < length; ++i) codes.push_back(static_cast<uint32_t>(points[i]));
  return codes;
}

// The characters from index from up to the next space or newline, colour codes not counted.
int32_t CountWord(const std::vector<uint32_t>& codes, size_t from) {
  // For "ab^900cd e" from 0 the answer is 4. A start at or past the end gives 0, which LayOutText
  // relies on near the end of a text.
  int32_t count = 0;
  for (size_t i = from; i < codes.size() && codes[i] != ' ' && codes[i] != '\n';) {
    if (IsColorCode(codes, i)) {
      i += 4;
      continue;
    }
    ++count;
    ++i;
  }
  return count;
}

}  // namespace

// An effect is made of extra shifted copies drawn beneath the text; the plain text follows last
// and so lies on top. Each copy is a nested call with EffectNone, which ends the recursion.
CQXGeometryBatch::TextExtent CQXGeometryBatch::DrawText(const CQXString& text, const TextStyle& style) {
  if (!m_priv->enabled) return TextExtent();
  if (text.IsEmpty()) return LayOutText(text, style, false);
  if (style.effect != EffectNone) {
    const float r = style.color.GetRed(), g = style.color.GetGreen(), b = style.color.GetBlue();
    const float a = style.color.GetAlpha();
    TextStyle pass = style;
    pass.effect = EffectNone;
    auto drawAt = [&](float dx, float dy, const CQXColor& color) {
      pass.position = style.position + glm::vec2(dx, dy);
      pass.color = color;
      DrawText(text, pass);
    };
    if (style.effect == EffectDropShadow) {
      drawAt(1.0f, 1.0f, CQXColor(0.0f, 0.0f, 0.0f, a));
    } else if (style.effect == EffectOutline) {
      const CQXColor black(0.0f, 0.0f, 0.0f, a);
      drawAt(-1.0f, 0.0f, black);
      drawAt(1.0f, 0.0f, black);
      drawAt(0.0f, -1.0f, black);
      drawAt(0.0f, 1.0f, black);
    } else if (style.effect == EffectGlow) {
      // Eight copies around the text at a quarter of its alpha; where neighbouring copies overlap,
      // the glow grows denser.
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          if (i != 0 || j != 0) drawAt(static_cast<float>(i), static_cast<float>(j), CQXColor(r, g, b, a / 4.0f));
    }
  }
  TextStyle plain = style;
  plain.effect = EffectNone;
  // The extent is that of the unshifted text; the pixel an effect adds around it is not counted.
  return LayOutText(text, plain, true);
}

CQXGeometryBatch::TextExtent CQXGeometryBatch::DrawText(const CQXString& text, const glm::vec2& position, float scale,
                                                        const CQXColor& color, int32_t effect, int32_t rawBytes) {
  TextStyle style;
  style.position = position;
  style.scale = scale;
  style.color = color;
  style.effect = effect;
  style.rawBytes = rawBytes;
  return DrawText(text, style);
}

// The effect has no influence on the layout, so this agrees with what DrawText answers for the
// same style.
CQXGeometryBatch::TextExtent CQXGeometryBatch::MeasureText(const CQXString& text, const TextStyle& style) {
  if (!m_priv->enabled) return TextExtent();
  return LayOutText(text, style, false);
}

// Walks the codes once with a pen. Drawing only adds the quads; pen moves and line breaks are the
// same either way, so a measured text matches the drawn one.
CQXGeometryBatch::TextExtent CQXGeometryBatch::LayOutText(const CQXString& text, const TextStyle& style, bool draw) {
  if (text.IsEmpty()) {
    // An empty text ends where it starts.
    TextExtent extent;
    extent.endX = style.position.x;
    extent.bottom = style.position.y;
    return extent;
  }
  Priv& p = *m_priv;
  const float s = style.scale;
  const float cw = static_cast<float>(kGlyphWidth) * s;
  const float lh = static_cast<float>(kGlyphHeight) * s;
  const bool wraps = style.wrapMode == WrapAnyCharacter || style.wrapMode == WrapWords;
  const bool wrapsWords = style.wrapMode == WrapWords;
  // Rounded to whole pixels so that glyph cells at scale 1 line up with the pixel grid; 10.6
  // starts at 11.
  const float startX = std::floor(style.position.x + 0.5f);
  const float startY = std::floor(style.position.y + 0.5f);
  float penX = startX;
  float penY = startY;
  float widest = startX;
  CQXColor color = style.color;
  const std::vector<uint32_t> codes = ReadCodes(text, style.rawBytes != 0);

  // Counts down the cells to the next word: the characters from the second on, plus one for the
  // first and one for the space behind. "ab cd" starts at 1 + 2 = 3 and reaches zero right after
  // the space.
  int32_t wordLeft = wrapsWords ? CountWord(codes, 1) + 2 : 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint32_t c = codes[i];
    if (c == '\n') {
      penX = startX;
      penY += lh;
      continue;
    }
    if (IsColorCode(codes, i)) {
      // Digits map to ninths, '0' to 0 and '9' to 1. Alpha is left as the style set it.
      color.SetRed(static_cast<float>(codes[i + 1] - '0') / 9.0f);
      color.SetGreen(static_cast<float>(codes[i + 2] - '0') / 9.0f);
      color.SetBlue(static_cast<float>(codes[i + 3] - '0') / 9.0f);
      // Together with the loop's own step this passes all four characters of the code; the pen
      // does not move.
      i += 3;
    } else {
      const uint32_t glyph = style.rawBytes != 0 ? c : CQXPixelFont::GlyphFromCodePoint(c);
      // Codes from 256 up, such as a zero byte in raw mode, show nothing but still advance the
      // pen.
      if (draw && glyph < 256) {
        glm::vec4 uv;
        // The font texture holds 32 glyphs across and 8 down. Glyph 65 is in column 1 of row 2, so
        // u is 1/32 and v is 0.25.
        uv.x = static_cast<float>(glyph % 32) / 32.0f;
        uv.y = static_cast<float>(glyph / 32) / 8.0f;
        if (glyph < 32) uv.x -= 1.0f / 288.0f;
        if (s < 1.0f) {
          // Minified, the full cell would blend in the neighbouring glyph's first column and row.
          uv.z = uv.x + 8.0f / 288.0f;
          uv.w = uv.y + 15.0f / 128.0f;
        } else {
          uv.z = uv.x + 1.0f / 32.0f;
          uv.w = uv.y + 1.0f / 8.0f;
        }
        AddTexturedRect(p.fontTexture, {penX, penY, cw, lh}, color, uv, false);
      }
      penX += cw;
      widest = std::max(widest, penX);
    }
    // No break after the last character; otherwise a text that exactly fills its line would gain
    // an empty one and endX would jump back to the start.
    if (i + 1 >= codes.size()) break;
    bool broken = false;
    // Asks whether one more cell would cross the limit. With cells of 9 and a width of 45, four
    // glyphs give 36 + 9 = 45 and go on, five give 54 and break. In word mode this also splits
    // words longer than a line.
    if (wraps && penX + cw - startX > style.wrapWidth) {
      penX = startX;
      penY += lh;
      broken = true;
    }
    if (wrapsWords && --wordLeft <= 0) {
      wordLeft = CountWord(codes, i + 2) + 2;
      // The cell behind the word counts as well: after "ab " the pen is at 27, "cd" needs 3 * 9,
      // and 54 exceeds a width of 45, so it moves down. The broken flag prevents a second line
      // advance when the test above has just made one.
      if (!broken && penX + cw * static_cast<float>(wordLeft) > startX + style.wrapWidth) {
        penX = startX;
        penY += lh;
      }
    }
  }

  TextExtent extent;
  extent.glyphWidth = cw;
  extent.lineHeight = lh;
  // Width and height are relative to the rounded start, while endX and bottom are surface
  // positions.
  extent.width = widest - startX;
  extent.height = penY + lh - startY;
  extent.endX = penX;
  extent.bottom = penY + lh;
  return extent;
}

// Scales with the surface's shorter side. For 1280 x 720 and class 4, 720 / 26 is 27 in whole
// numbers, 27 / 16 = 1.6875, the width is 15.19 rounded up to 16, the line height 16 * 16 / 9 = 28
// and the scale 1.75.
CQXGeometryBatch::TextMetrics CQXGeometryBatch::GetTextMetrics(uint32_t sizeClass) {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  // The same values as the smallest result below, which classes 0 to 4 reach without a surface
  // because m is then 0.
  if (surface == nullptr && sizeClass > 4) return {7, 12, 0.75f};
  int32_t m = 0;
  if (surface != nullptr) m = std::max(0, std::min(surface->GetWidth(), surface->GetHeight()));
  static constexpr int32_t kDivisors[] = {240, 160, 80, 40, 26};
  // Classes above 4 use the divisor of class 2, which also keeps the index inside the table.
  const int32_t divisor = sizeClass <= 4 ? kDivisors[sizeClass] : 80;
  const float f = std::max(static_cast<float>(m / divisor) / 16.0f, 0.75f);
  TextMetrics metrics;
  metrics.glyphWidth = static_cast<int32_t>(std::ceil(9.0f * f));
  metrics.lineHeight = metrics.glyphWidth * 16 / 9;
  // Derived from the rounded line height, not from f, so that a glyph cell drawn at this scale is
  // exactly lineHeight pixels high.
  metrics.scale = static_cast<float>(metrics.lineHeight) / 16.0f;
  return metrics;
}

// ---------------------------------------------------------------------------------------------

bool CQXGeometryBatch::IsEnabled() const { return m_priv->enabled; }
int32_t CQXGeometryBatch::GetClipDepth() const { return m_priv->clipDepth; }
int32_t CQXGeometryBatch::GetPendingQuads() const { return m_priv->pendingQuads; }
int32_t CQXGeometryBatch::GetCurrentVertexBuffer() const { return m_priv->currentVertexBuffer; }
// Goes to the buffer rather than to writePointer, which is null between passes. After a Flush it
// refers to the next buffer of the ring.
const float* CQXGeometryBatch::GetPendingVertices() const { return m_priv->enabled ? m_priv->BufferData() : nullptr; }
const std::shared_ptr<CQXAssetTextureBase>& CQXGeometryBatch::GetFontTexture() const { return m_priv->fontTexture; }

// Unlike StyleTexture there is no fallback: a pattern whose texture could not be made also gives
// an empty pointer.
std::shared_ptr<CQXAssetTextureBase> CQXGeometryBatch::GetLineStyleTexture(int32_t lineStyle) const {
  if (lineStyle < 0 || lineStyle >= static_cast<int32_t>(m_priv->lineStyleTextures.size())) return nullptr;
  return m_priv->lineStyleTextures[static_cast<size_t>(lineStyle)];
}
