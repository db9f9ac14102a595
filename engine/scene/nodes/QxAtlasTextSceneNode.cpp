/*
 * Turns laid-out text into one mesh of textured quads, reading glyph pictures from an atlas that
 * the text engine owns and that is created here on first use. A build asks the node for its layout
 * and glyph placement, looks up or rasterises the glyphs, writes four vertices for each one found,
 * adds underline segments and then commits buffer, mesh, matrix, size and boxes. The two node
 * kinds share these steps through templates and differ in vertex layout, lookup size and shader.
 * Setting the size can mark the text dirty again, so a build clears that state as its last step.
 */
#include "scene/nodes/QxAtlasTextSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <vector>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxUnderlineSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextEngine.h"
#include "text/QxTextLayout.h"
#include "text/QxTextLayoutParams.h"

QX_RTTI_REGISTER(CQXAtlasTextSceneNode);
QX_RTTI_REGISTER(CQXSDFAtlasTextSceneNode);

namespace {

// CommitGeometry derives the stride and the float count from sizeof(Vertex) but writes the
// attribute offsets as plain numbers, so a changed or padded struct must fail here rather than
// draw garbage.
static_assert(sizeof(CQXAtlasTextSceneNode::Vertex) == 44, "the atlas mesh reads eleven packed floats per vertex");
static_assert(sizeof(CQXSDFAtlasTextSceneNode::Vertex) == 48, "the SDF mesh reads twelve packed floats per vertex");

// A quad is two triangles that share four corners, hence four vertices but six indices.
constexpr int32_t kAtlasVerticesPerQuad = 4;
constexpr int32_t kAtlasIndicesPerQuad = 6;
constexpr uint8_t kAtlasVertexData = 0;
constexpr int32_t kAtlasPositionLocation = 0;
constexpr int32_t kTexCoordLocation = 1;
constexpr int32_t kAtlasColorLocation = 3;
// The atlas page (plain atlas) or the edge smoothing (SDF).
constexpr int32_t kExtraLocation = 4;
// In front of the plane the glyphs' quads would otherwise share with the node's other content.
constexpr float kAtlasDepth = 0.001f;
// The plain kind rebuilds texture coordinates per pixel from screen positions, so a glyph never
// samples between two atlas texels; the quad grows by one pixel to cover the glyph's last texel.
constexpr bool kProceduralUV = true;
constexpr int32_t kAtlasFilter = 1;
// How the engine's distance-field atlas is made: glyphs rasterised at 64 pixels with a 4-pixel
// distance range.
constexpr int32_t kSDFGlyphSize = 64;
constexpr int32_t kSDFRadius = 4;
constexpr int32_t kTextTypeAtlas = 0;
constexpr int32_t kTextTypeSDF = 1;

// Null while the asset services do not exist; the callers then skip registering or removing and
// carry on.
CQXAssetManager* AtlasAssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// The node's reference is dropped even when no manager is left to remove the buffer from.
void ReleaseVertexBuffer(std::shared_ptr<CQXAssetBufferObjectData>& buffer) {
  if (buffer == nullptr) return;
  if (CQXAssetManager* manager = AtlasAssetManager()) manager->RemoveAsset(buffer);
  buffer.reset();
}

// The pointer is borrowed from the engine. When Init fails nothing is installed, so the next build
// tries again from the start.
CQXTextAtlas* PlainAtlas(CQXTextEngine& engine) {
  if (CQXTextAtlas* atlas = engine.GetTextAtlas()) return atlas;
  auto atlas = std::make_unique<CQXTextAtlas>(kAtlasFilter);
  const int32_t side = engine.GetTextAtlasSize(kTextTypeAtlas);
  if (!atlas->Init(side, side)) return nullptr;
  // The engine keeps an atlas installed meanwhile and drops this one.
  engine.SetTextAtlas(std::move(atlas));
  // Asked for again because the local pointer was moved from and the engine may hold a different
  // atlas.
  return engine.GetTextAtlas();
}

CQXSDFTextAtlas* SDFAtlas(CQXTextEngine& engine) {
  if (CQXSDFTextAtlas* atlas = engine.GetSDFTextAtlas()) return atlas;
  auto atlas = std::make_unique<CQXSDFTextAtlas>(kSDFGlyphSize, kSDFRadius);
  const int32_t side = engine.GetTextAtlasSize(kTextTypeSDF);
  if (!atlas->Init(side, side)) return nullptr;
  engine.SetSDFTextAtlas(std::move(atlas));
  return engine.GetSDFTextAtlas();
}

// The atlas entry of the glyph, rasterised into the atlas first when it is missing; null when it
// cannot be had.
const CQXTextureAtlasEntry* FindGlyph(CQXTextEngine& engine, CQXAbstractTextAtlas& atlas, CQXGlyphKey key) {
  // PrepareGlyph reports only a status, zero for success, so a freshly rasterised glyph needs a
  // second lookup to get its entry.
  if (const CQXTextureAtlasEntry* entry = atlas.FindRegion(key.glyphIndex, &key)) return entry;
  if (engine.PrepareGlyph(key, &atlas) != 0) return nullptr;
  return atlas.FindRegion(key.glyphIndex, &key);
}

// What both kinds place their glyphs by: the layout, its scale factor, the surface scale and the
// node's placement of the glyphs.
struct Placement {
  // Borrowed from the LayoutResult in BuildGeometry, which must outlive this struct.
  const CQXTextLayout* layout = nullptr;
  float factor = 1.0f;
  glm::vec3 scale{1.0f};
  CQXTextSceneNode::GlyphPlacement glyphs;
  // The layout width when one is set, else 0.
  float boundingWidth = 0.0f;

  // Converts a layout pen position to a fraction of the text width: first undo the layout factor,
  // then the surface scale, then add the start offset. With pen 200, factor 2, scale 2, startX 10
  // and width 100 this gives (50 + 10) / 100 = 0.6.
  float NormalX(float penX) const { return (penX / factor / scale.x + glyphs.startX) / glyphs.width; }
  float NormalY(float penY) const { return (penY / factor / scale.y) / glyphs.height; }
};

// The vertices of one build, kept for the process: the main thread is their only user.
template <class Vertex>
std::vector<Vertex>& Scratch() {
  // There is one array per vertex type, and it keeps its capacity between builds. BuildQuads fills
  // it and CommitGeometry reads it again, so no other build of the same kind may start between the
  // two.
  static std::vector<Vertex> vertices;
  return vertices;
}

// The kind-independent part of a build: the underline segments of the drawn runs, the vertex
// buffer, the mesh, its matrix and bounding box, the node's size and material 0.
struct GeometryTarget {
  // The buffer and the underline are references to the node's own members, so what a build creates
  // through them is kept for later builds.
  CQXTextSceneNode& node;
  std::shared_ptr<CQXAssetBufferObjectData>& vertexBuffer;
  CQXUnderlineSceneNode*& underline;
  const char* bufferPrefix;
  int32_t extraComponents;
};

// Each segment starts no earlier than the segment of the underlined run before it on its line
// ended, so adjacent underlined runs touch without overlapping.
void AddUnderlines(GeometryTarget& target, const Placement& place) {
  for (uint32_t l = 0; l < place.glyphs.lineCount; ++l) {
    bool previousUnderlined = false;
    float previousEnd = 0.0f;
    const CQXTextLayoutLine* line = place.layout->GetLine(l);
    for (uint32_t r = 0; r < line->GetRunCount(); ++r) {
      const CQXTextLayoutLineRun* run = line->GetRun(r);
      if (!run->IsUnderlined() || run->GetGlyphCount() == 0) {
        // A gap in the underlining, or a run without glyphs, ends the chain, so the next
        // underlined run starts at its own left edge.
        previousUnderlined = false;
        continue;
      }
      // The child is made only when the first underlined run turns up. The node owns it through
      // AddChild, and the raw pointer kept here is just a shortcut to it.
      if (target.underline == nullptr) {
        auto child = std::make_unique<CQXUnderlineSceneNode>(target.node.GetName() + "-underline");
        if (CQXSceneManager* manager = target.node.GetSceneManager()) child->SetSceneManager(manager);
        child->Init();
        target.underline = static_cast<CQXUnderlineSceneNode*>(target.node.AddChild(std::move(child)));
        // Without the child the underlines are given up, but the glyph quads are still committed
        // by the caller.
        if (target.underline == nullptr) return;
      }
      const CQXTextLayoutGlyph& first = run->GetGlyph(0);
      const CQXTextLayoutGlyph& last = run->GetGlyph(run->GetGlyphCount() - 1);
      float left = place.NormalX(first.x);
      const float right = place.NormalX(last.x + last.advance);
      // If the previous segment ended at 0.50 and this run begins at 0.48, the segment starts at
      // 0.50; otherwise a translucent underline would be blended twice in the overlap.
      if (previousUnderlined && left < previousEnd) left = previousEnd;
      const float top = place.NormalY(run->GetUnderlinePosition());
      const float bottom = place.NormalY(run->GetUnderlinePosition() + run->GetUnderlineThickness());
      const CQXColor& color = run->GetColor();
      target.underline->AddSegment(left, top, right, bottom, color.GetRed(), color.GetGreen(), color.GetBlue(),
                                   color.GetAlpha());
      previousUnderlined = true;
      previousEnd = right;
    }
  }
}

// Leaves the vertex buffer alone, so a later build can refill it and attach it to a new mesh. The
// SetSize call may mark the text dirty, which is why callers clear that state afterwards.
void ClearGeometry(CQXTextSceneNode& node) {
  node.SetInkBox(CQXAABB(glm::vec3(0.0f), glm::vec3(0.0f)));
  node.SetMesh(nullptr);
  node.SetSize(glm::vec3(0.0f), true);
}

template <class Vertex>
void CommitGeometry(GeometryTarget& target, const Placement& place, uint32_t quads) {
  CQXTextSceneNode& node = target.node;
  const std::vector<Vertex>& vertices = Scratch<Vertex>();
  constexpr uint32_t kFloats = sizeof(Vertex) / sizeof(float);
  // The buffer is described in single floats, not vertices: three glyphs of the plain kind are 12
  // vertices of 11 floats, so 132.
  const auto floatCount = static_cast<uint32_t>(vertices.size() * kFloats);
  if (target.vertexBuffer == nullptr) {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    buffer->SetBufferType(kAtlasVertexData);
    buffer->SetData(vertices.data(), sizeof(float), floatCount);
    buffer->SetName(CQXString(target.bufferPrefix) + node.GetUniqueName() + "]");
    // A refusal (a duplicate name) is the manager's to report; the node draws with its buffer all
    // the same.
    if (CQXAssetManager* manager = AtlasAssetManager()) manager->AddAsset(buffer);
    target.vertexBuffer = buffer;
  } else {
    target.vertexBuffer->SetData(vertices.data(), sizeof(float), floatCount);
  }

  // The mesh is reused between builds and is missing only at first or after ClearGeometry. In the
  // second case the vertex buffer already exists and is bound to the new mesh.
  std::shared_ptr<CQXMesh> mesh = node.GetMesh();
  if (mesh == nullptr) {
    mesh = std::make_shared<CQXMesh>();
    const int32_t buffer = mesh->AddVertexBuffer(target.vertexBuffer, 0);
    mesh->SetIndexBuffer(QxSystemAssets::GetQuadIndexBuffer(quads), false);
    mesh->SetPrimitiveType(CQXMesh::Triangles);
    constexpr int32_t kStride = sizeof(Vertex);
    // Offsets are in bytes: four position floats fill 0 to 15, two texture coordinates 16 to 23,
    // four colour floats 24 to 39. The rest starts at 40 and is one float for the plain kind
    // (stride 44) or two for the SDF kind (stride 48).
    mesh->SetVertexAttributes({
        {buffer, kAtlasPositionLocation, 4, kStride, 0},
        {buffer, kTexCoordLocation, 2, kStride, 16},
        {buffer, kAtlasColorLocation, 4, kStride, 24},
        {buffer, kExtraLocation, target.extraComponents, kStride, 40},
    });
    mesh->SetDepthTestEnabled(false);
    node.SetMesh(mesh);
  } else {
    // A reused mesh may have been made for a shorter text, so its index buffer has to cover the
    // new quad count before the draw count is raised.
    QxSystemAssets::EnsureQuadIndexCapacity(mesh->GetIndexBuffer(), quads);
    node.SetDirtyFlag(CQXSceneNode::DirtyGeometry);
  }
  mesh->SetDrawCount(static_cast<int32_t>(quads) * kAtlasIndicesPerQuad);

  // The vertices are fractions of the text bounds, so the matrix stretches them to width and
  // height and moves them into place. A vertex at x 0.5 with width 100 and glyphs.x 20 lands at
  // 70.
  glm::mat4 matrix = mesh->GetMatrix();
  matrix[0][0] = place.glyphs.width;
  matrix[1][1] = place.glyphs.height;
  matrix[2][2] = 1.0f;
  matrix[3][0] = place.glyphs.x;
  matrix[3][1] = place.glyphs.originY;
  mesh->SetMatrix(matrix);
  // The segments were collected by AddUnderlines in the same fractions, so they need the same
  // matrix. This also runs when the current build added no segment.
  if (target.underline != nullptr) {
    target.underline->UpdateGeometry();
    target.underline->SetMeshMatrix(matrix);
  }

  node.SetSize(glm::vec3(place.glyphs.width, place.glyphs.height, 1.0f), true);
  const glm::vec3 origin(matrix[3][0], matrix[3][1], matrix[3][2]);
  const glm::vec3& size = node.GetSize();
  // A set layout width takes the place of the measured one, so the bounding box spans the width
  // the text was laid out in even when the lines are shorter.
  const float width = place.boundingWidth != 0.0f ? place.boundingWidth : size.x;
  mesh->SetBoundingBox(CQXAABB(origin, origin + glm::vec3(width, size.y, size.z)));
  // The glyph quads, which reach past the layout box (descenders, overhangs), through the matrix.
  glm::vec2 low(FLT_MAX);
  glm::vec2 high(-FLT_MAX);
  for (const Vertex& vertex : vertices) {
    low = glm::min(low, glm::vec2(vertex.x, vertex.y));
    high = glm::max(high, glm::vec2(vertex.x, vertex.y));
  }
  if (vertices.empty()) {
    node.SetInkBox(CQXAABB(glm::vec3(0.0f), glm::vec3(0.0f)));
    return;
  }
  // Only scale and translation are applied, as BuildGeometry sets nothing else in this matrix; the
  // box is in the node's own space.
  const glm::vec3 a(low.x * matrix[0][0] + matrix[3][0], low.y * matrix[1][1] + matrix[3][1], 0.0f);
  const glm::vec3 b(high.x * matrix[0][0] + matrix[3][0], high.y * matrix[1][1] + matrix[3][1], 0.0f);
  node.SetInkBox(CQXAABB(glm::min(a, b), glm::max(a, b)));
}

// The quads the shared index buffer can index for a text of quads glyphs.
uint32_t IndexableQuads(uint32_t quads) {
  const std::shared_ptr<CQXAssetBufferObjectData> indices = QxSystemAssets::GetQuadIndexBuffer(quads);
  // Zero makes BuildQuads stop at its first glyph and clear the geometry, since nothing could be
  // indexed.
  if (indices == nullptr) return 0;
  // The capacity counts indices, so 600 of them serve 100 quads. The minimum is taken in 64 bits,
  // and as it never exceeds quads the cast back loses nothing.
  const uint64_t capacity = QxSystemAssets::QuadIndexCapacity(indices->GetIndexFormat(), quads) / kAtlasIndicesPerQuad;
  return static_cast<uint32_t>(std::min<uint64_t>(quads, capacity));
}

// Does nothing for a material without a uniform buffer.
void SetFloatUniform(CQXMaterial& material, const char* name, float value) {
  if (const std::shared_ptr<IQXUniformBufferObject>& uniforms = material.GetUniformBuffer())
    uniforms->SetUniform(CQXUniformName(name), QX_UNIFORM_FLOAT, 1, &value);
}

}  // namespace

// ---- Plain atlas ----

CQXAtlasTextSceneNode::CQXAtlasTextSceneNode(const CQXString& name) : CQXTextSceneNode(name) {}

CQXAtlasTextSceneNode::~CQXAtlasTextSceneNode() { ReleaseVertexBuffer(m_vertexBuffer); }

void CQXAtlasTextSceneNode::SetSize(const glm::vec3& size, bool requestLayout) {
  // Compared before the base class is called, because afterwards GetSize may already return the
  // new value.
  if (QxDiffers(size, GetSize())) MarkTextDirty();
  CQXTextSceneNode::SetSize(size, requestLayout);
}

namespace {

// Steps shared by both kinds: every glyph of the drawn lines looked up (and rasterised when
// missing) and written as a quad by write, then the geometry committed. False, with the
// geometry cleared, when no quad was written.
template <class Vertex, class LookupSize, class WriteQuad>
bool BuildQuads(GeometryTarget& target, const Placement& place, CQXTextEngine& engine, CQXAbstractTextAtlas& atlas,
                const char* tag, LookupSize lookupSize, WriteQuad write) {
  std::vector<Vertex>& vertices = Scratch<Vertex>();
  vertices.clear();
  // Reserves for the full glyph count, so the pushes in write do not reallocate; glyphs that
  // cannot be found merely leave some room unused.
  vertices.reserve(static_cast<size_t>(place.glyphs.glyphCount) * kAtlasVerticesPerQuad);
  const uint32_t limit = IndexableQuads(place.glyphs.glyphCount);
  uint32_t quads = 0;
  bool limited = false;
  for (uint32_t l = 0; l < place.glyphs.lineCount && !limited; ++l) {
    const CQXTextLayoutLine* line = place.layout->GetLine(l);
    for (uint32_t r = 0; r < line->GetRunCount() && !limited; ++r) {
      const CQXTextLayoutLineRun& run = *line->GetRun(r);
      for (uint32_t g = 0; g < run.GetGlyphCount(); ++g) {
        // Tested before the lookup, so a glyph that cannot be drawn is not rasterised either. The
        // break leaves only this run; the limited flag ends the two outer loops.
        if (quads == limit) {
          QX_LOG(tag, CQXLogSeverity::Warning,
                 "Text node has more glyphs than one draw can index; only the first %u are drawn.", limit);
          limited = true;
          break;
        }
        const CQXTextLayoutGlyph& glyph = run.GetGlyph(g);
        CQXGlyphKey key;
        key.fontID = run.GetFontId();
        key.pixelSize = lookupSize(run);
        key.glyphIndex = glyph.glyphIndex;
        const CQXTextureAtlasEntry* entry = FindGlyph(engine, atlas, key);
        // A missing glyph is skipped and not counted, so the quads stay contiguous in the buffer.
        // Its neighbours keep their places, because positions come from the layout and not from
        // the previous quad.
        if (entry == nullptr) {
          QX_LOG(tag, CQXLogSeverity::Error, "Text node glyph not found.");
          continue;
        }
        write(vertices, run, glyph, *entry);
        ++quads;
      }
    }
  }
  if (quads == 0) {
    QX_LOG(tag, CQXLogSeverity::Error, "Text node no text...");
    ClearGeometry(target.node);
    return false;
  }
  // Must come before the commit, which builds the underline's geometry from these segments and
  // hands it the mesh matrix.
  AddUnderlines(target, place);
  CommitGeometry<Vertex>(target, place, quads);
  return true;
}

// The atlas has no texture until its first glyph went up, so a material made before that gets
// the texture on a later build.
void AttachAtlasTexture(CQXSceneNode& node, const CQXAbstractTextAtlas& atlas) {
  const std::shared_ptr<CQXMaterial> material = node.GetMaterial(0);
  // Fills texture slot 0 only while it is empty, so a texture that is already there is not
  // replaced.
  if (material == nullptr || material->GetTexture(0) != nullptr || atlas.GetTexture() == nullptr) return;
  material->SetTexture(0, atlas.GetTexture());
}

// The run colour with red, green and blue multiplied by its alpha.
glm::vec4 Premultiplied(const CQXColor& color) {
  // Red 1, green 0.5, blue 0 at alpha 0.5 becomes 0.5, 0.25, 0, 0.5. The alpha itself is passed on
  // unchanged.
  const float a = color.GetAlpha();
  return glm::vec4(color.GetRed() * a, color.GetGreen() * a, color.GetBlue() * a, a);
}

}  // namespace

void CQXAtlasTextSceneNode::BuildGeometry() {
  QX_PROFILER_BLOCK("Text Rendering (Atlas)");
  static constexpr const char* kTag = "CQXAtlasTextSceneNode";
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  const LayoutResult result = GetLayout();
  Placement place;
  CQXTextAtlas* atlas = engine != nullptr ? PlainAtlas(*engine) : nullptr;
  if (atlas == nullptr || !ComputeGlyphPlacement(result, place.glyphs)) {
    // Without an atlas or a placement the node shows nothing, and the text counts as handled until
    // something marks it dirty again.
    ClearGeometry(*this);
    SetTextDirty(false);
    return;
  }
  place.layout = result.layout.get();
  place.factor = result.factor;
  place.scale = result.surfaceScale;
  place.boundingWidth = GetLayoutWidth();

  GeometryTarget target{*this, m_vertexBuffer, m_underline, "AtlasTextVertices[", 1};
  // The extra pixel is added to both quad sides in device pixels: an entry 9 texels wide at scale
  // 2 in a text 50 wide spans (9 + 1) / 2 / 50 = 0.1.
  const float k = kProceduralUV ? 1.0f : 0.0f;
  const bool built = BuildQuads<Vertex>(
      target, place, *engine, *atlas, kTag,
      [](const CQXTextLayoutLineRun& run) { return std::round(run.GetPixelSize()); },
      [&place, k](std::vector<Vertex>& vertices, const CQXTextLayoutLineRun& run, const CQXTextLayoutGlyph& glyph,
                  const CQXTextureAtlasEntry& entry) {
        const float x0 = place.NormalX(glyph.x);
        const float y0 = place.NormalY(glyph.y);
        const float x1 = ((static_cast<float>(entry.width) + k) / place.scale.x) / place.glyphs.width + x0;
        const float y1 = ((static_cast<float>(entry.height) + k) / place.scale.y) / place.glyphs.height + y0;
        const glm::vec4 c = Premultiplied(run.GetColor());
        const auto page = static_cast<float>(entry.page);
        const float u0 = entry.left;
        const float v0 = entry.top;
        // In procedural mode the four corners carry the same atlas coordinate, the entry's left
        // top. The shader gets the distance into the glyph from the position and from x0, y0,
        // which are repeated in each vertex.
        const float u1 = kProceduralUV ? entry.left : entry.right;
        const float v1 = kProceduralUV ? entry.top : entry.bottom;
        vertices.push_back({x0, y0, x0, y0, u0, v0, c.r, c.g, c.b, c.a, page});
        vertices.push_back({x1, y0, x0, y0, u1, v0, c.r, c.g, c.b, c.a, page});
        vertices.push_back({x1, y1, x0, y0, u1, v1, c.r, c.g, c.b, c.a, page});
        vertices.push_back({x0, y1, x0, y0, u0, v1, c.r, c.g, c.b, c.a, page});
      });
  // Made after the first build that wrote quads and then kept, so a material set on the node
  // earlier is left in place.
  if (built && GetMaterial(0) == nullptr) {
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(kProceduralUV ? QxSystemAssets::PROGRAM_3D_TEXT_PROCEDURAL_UV.GetSystemAsset()
                                             : QxSystemAssets::PROGRAM_3D_TEXT.GetSystemAsset());
    // A single number describes the atlas because PlainAtlas creates it square.
    SetFloatUniform(*material, "QxTextAtlasSize", static_cast<float>(atlas->GetWidth()));
    SetMaterial(material, 0);
  }
  if (built) AttachAtlasTexture(*this, *atlas);
  // Has to stay behind the commit: CommitGeometry calls SetSize, whose override marks the text
  // dirty whenever the size changed, and that would otherwise ask for another build.
  SetTextDirty(false);
}

// ---- Distance-field atlas ----

CQXSDFAtlasTextSceneNode::CQXSDFAtlasTextSceneNode(const CQXString& name) : CQXTextSceneNode(name) {}

CQXSDFAtlasTextSceneNode::~CQXSDFAtlasTextSceneNode() { ReleaseVertexBuffer(m_vertexBuffer); }

void CQXSDFAtlasTextSceneNode::SetSize(const glm::vec3& size, bool requestLayout) {
  if (QxDiffers(size, GetSize())) MarkTextDirty();
  CQXTextSceneNode::SetSize(size, requestLayout);
}

float CQXSDFAtlasTextSceneNode::GetLayoutScaleFactor(const CQXTextLayoutParams& request) const {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  CQXSDFTextAtlas* atlas = engine != nullptr ? SDFAtlas(*engine) : nullptr;
  // A factor of 1 leaves the layout at the requested sizes.
  if (atlas == nullptr) return 1.0f;
  float smallest = FLT_MAX;
  for (const CQXFontRun& run : request.fontRuns) smallest = std::min(smallest, run.size);
  // Runs of no size lay out nothing; scaling them would not make them any bigger.
  if (smallest <= 0.0f || smallest == FLT_MAX) return 1.0f;
  // With an atlas glyph size of 64 and runs of 16 and 32 the factor is 4, so the runs are laid out
  // at 64 and 128. Placement divides the factor out again.
  return static_cast<float>(atlas->GetFontSize()) / smallest;
}

void CQXSDFAtlasTextSceneNode::OnWorldSurfaceScaleChangedInternal() {
  CQXSceneNode::OnWorldSurfaceScaleChangedInternal();
  // The smoothing values in the vertices were measured in screen pixels, so any change of scale
  // makes them stale.
  if (m_vertexSmoothing) {
    MarkTextDirty();
    return;
  }
  const glm::vec3 s = GetWorldSurfaceScale();
  // Scaling from (1, 1) to (2, 2) keeps the aspect at 1 and the geometry stays; (2, 1) gives 2 and
  // rebuilds. A height scale of zero or less counts as aspect 0, which avoids the division.
  const float aspect = s.y <= 0.0f ? 0.0f : s.x / s.y;
  if (std::fabs(aspect - m_surfaceAspect) <= FLT_EPSILON) return;
  m_surfaceAspect = aspect;
  MarkTextDirty();
}

void CQXSDFAtlasTextSceneNode::BuildGeometry() {
  QX_PROFILER_BLOCK("Text Rendering (SDF)");
  static constexpr const char* kTag = "CQXSDFAtlasTextSceneNode";
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  CQXSDFTextAtlas* atlas = engine != nullptr ? SDFAtlas(*engine) : nullptr;
  const LayoutResult result = GetLayout();
  Placement place;
  if (atlas == nullptr || !ComputeGlyphPlacement(result, place.glyphs)) {
    ClearGeometry(*this);
    SetTextDirty(false);
    return;
  }
  place.layout = result.layout.get();
  place.factor = result.factor;
  place.scale = result.surfaceScale;
  place.boundingWidth = GetLayoutWidth();
  // Decided once per node, because the shader chosen with the material below must match what the
  // vertices carry.
  if (!m_smoothingDecided) {
    m_vertexSmoothing = CQXGLBindingCache::GetInstalledDeviceCapabilities().standardDerivatives == 0;
    m_smoothingDecided = true;
  }

  const auto glyphSize = static_cast<float>(atlas->GetFontSize());
  const auto padding = static_cast<float>(atlas->GetPadding());
  GeometryTarget target{*this, m_vertexBuffer, m_underline, "SDFTextVertices[", 2};
  const bool built = BuildQuads<Vertex>(
      target, place, *engine, *atlas, kTag, [glyphSize](const CQXTextLayoutLineRun&) { return glyphSize; },
      [this, &place, glyphSize, padding](std::vector<Vertex>& vertices, const CQXTextLayoutLineRun& run,
                                         const CQXTextLayoutGlyph& glyph, const CQXTextureAtlasEntry& entry) {
        const float size = run.GetPixelSize();
        // The stored picture has padding round the glyph, scaled here to the run: at size 128,
        // glyph size 64 and padding 4 the quad starts 8 layout units before the pen position.
        const float margin = size / glyphSize * padding;
        // Size of one atlas texel before the surface scale is taken out. At run size 128 and
        // factor 4 it is 32 / 64 = 0.5, so an entry 72 texels wide covers 36.
        const float r = (size / place.factor) / glyphSize;
        const float w = place.glyphs.width;
        const float h = place.glyphs.height;
        const float x0 = place.NormalX(glyph.x - margin);
        const float y0 = place.NormalY(glyph.y - margin);
        const float x1 = (static_cast<float>(entry.width) * r / place.scale.x) / w + x0;
        const float y1 = (static_cast<float>(entry.height) * r / place.scale.y) / h + y0;
        glm::vec2 smoothing(0.0f);
        if (m_vertexSmoothing) {
          // Half a texel span per screen pixel along each side of the quad.
          const glm::vec3 p0(x0 * w, y0 * h, kAtlasDepth);
          const glm::vec3 s0 = CQXSceneNodeUtility::LocalToScreenSpace(this, p0, false);
          const glm::vec3 s1 =
              CQXSceneNodeUtility::LocalToScreenSpace(this, p0 + glm::vec3((x1 - x0) * w, 0, 0), false);
          const glm::vec3 s2 =
              CQXSceneNodeUtility::LocalToScreenSpace(this, p0 + glm::vec3(0, (y1 - y0) * h, 0), false);
          const float across = glm::length(s1 - s0);
          const float down = glm::length(s2 - s0);
          // An entry 0.05 wide in atlas coordinates that covers 100 screen pixels gives 0.00025. A
          // side of no length on screen keeps 0 instead of dividing by it.
          if (across > 0.0f) smoothing.x = ((entry.right - entry.left) / across) * 0.5f;
          if (down > 0.0f) smoothing.y = ((entry.bottom - entry.top) / down) * 0.5f;
        }
        const glm::vec4 c = Premultiplied(run.GetColor());
        const auto page = static_cast<float>(entry.page);
        const glm::vec2& sm = smoothing;
        // The corners go round the quad in the same order as in the plain kind, since both draw
        // through the shared quad index buffer.
        vertices.push_back({x0, y0, kAtlasDepth, page, entry.left, entry.top, c.r, c.g, c.b, c.a, sm.x, sm.y});
        vertices.push_back({x1, y0, kAtlasDepth, page, entry.right, entry.top, c.r, c.g, c.b, c.a, sm.x, sm.y});
        vertices.push_back({x1, y1, kAtlasDepth, page, entry.right, entry.bottom, c.r, c.g, c.b, c.a, sm.x, sm.y});
        vertices.push_back({x0, y1, kAtlasDepth, page, entry.left, entry.bottom, c.r, c.g, c.b, c.a, sm.x, sm.y});
      });
  if (built && GetMaterial(0) == nullptr) {
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(m_vertexSmoothing ? QxSystemAssets::PROGRAM_SDF_APPROX_TEXT.GetSystemAsset()
                                                 : QxSystemAssets::PROGRAM_SDF_TEXT.GetSystemAsset());
    // The cutoff is two texels expressed in atlas coordinates, for example 2 / 1024 for an atlas
    // 1024 wide.
    SetFloatUniform(*material, "QxSuperSampleCutoff", 2.0f / static_cast<float>(atlas->GetWidth()));
    SetMaterial(material, 0);
  }
  if (built) AttachAtlasTexture(*this, *atlas);
  SetTextDirty(false);
}

namespace {

// Process-wide drawing settings of atlas texts: 1 uses the procedural-UV shader and nearest
// texture filtering.
int32_t g_atlasTextProceduralUV = 1;
int32_t g_atlasTextNearestFiltering = 1;

}  // namespace

CQXString QxGetAtlasTextRenderingMode() {
  CQXString text("^555Use Procedural UV Shader? ^999");
  // Only the value 1 reads as "Yes", and below as "Nearest"; any other value gives "No" or
  // "Linear".
  text.Append(g_atlasTextProceduralUV == 1 ? "Yes" : "No");
  text.Append("^555, Texture Filtering: ^999");
  text.Append(g_atlasTextNearestFiltering == 1 ? "Nearest" : "Linear");
  return text;
}
