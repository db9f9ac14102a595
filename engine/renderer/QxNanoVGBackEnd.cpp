/*
 * Records tessellated vector calls in four queues (calls, paths, vertices, uniforms) and turns
 * them into mesh draws at Flush. Fill, Stroke and Triangles append their geometry and keep offsets
 * rather than pointers, because the queues may move as they grow. Flush uploads the vertex queue
 * once, then runs the calls in recorded order, switching stencil mode and colour writes around the
 * passes of each. It leaves the queues as they are, so the same frame can be flushed again until
 * Viewport or Cancel empties them. Create has to run before a Flush with recorded calls, since it
 * makes the mesh, material and vertex buffer used there.
 */
#include "renderer/QxNanoVGBackEnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxRenderState.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxNanoVG.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"

namespace {

const char* const kNanoVGBackEndTag = "QxNanoVG";

constexpr int32_t kVertexBytes = static_cast<int32_t>(sizeof(QxVgVertex));
static_assert(sizeof(QxVgVertex) == 16, "the mesh attributes read four packed floats a vertex");

// Shader types of the NanoVG fragment program.
constexpr float kShaderGradient = 0.0f;
constexpr float kShaderStencilFill = 2.0f;
constexpr float kShaderTriangles = 3.0f;
constexpr float kShaderPlain = 4.0f;
constexpr float kShaderLinearGradient = 5.0f;

// The second pass of a stencil stroke keeps only the fully covered middle of the stroke.
constexpr float kStencilStrokeThreshold = 1.0f - 0.5f / 255.0f;

// Render-state stencil modes (QxRenderState.h).
constexpr int32_t kStencilWriteLevel = 1;
constexpr int32_t kStencilClearLevel = 2;
constexpr int32_t kStencilWinding = 3;
constexpr int32_t kStencilStrokeOnce = 4;
constexpr int32_t kStencilWhereZero = 5;
constexpr int32_t kStencilWhereNotZeroAndClear = 8;

// Mask codes that only change the clip and draw nothing.
bool IsHiddenMask(int32_t image) { return image <= QxNanoVGMaskBegin && image >= QxNanoVGMaskSubtract; }
// Unlike IsHiddenMask this also takes in QxNanoVGMaskBeginDraw (-1), which changes the clip and
// still draws colour. Zero and positive image ids are neither.
bool IsMask(int32_t image) { return image <= QxNanoVGMaskBeginDraw && image >= QxNanoVGMaskSubtract; }

// Null while the asset services do not exist; the callers then carry on without registering or
// removing anything.
CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

// A singular transform inverts to the identity, so that the paint reads as if untransformed.
QxVgTransform Inverse(const QxVgTransform& t) {
  // The determinant is worked out in double because its two products can nearly cancel. For a
  // scale of 2 with an offset of (10, 20), t is {2, 0, 0, 2, 10, 20}: det is 4, inv is 0.25 and
  // the result is {0.5, 0, 0, 0.5, -5, -10}.
  const double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
  if (std::abs(det) < 1e-6) return QxVgIdentity;
  const double inv = 1.0 / det;
  return {static_cast<float>(t[3] * inv),
          static_cast<float>(-t[1] * inv),
          static_cast<float>(-t[2] * inv),
          static_cast<float>(t[0] * inv),
          static_cast<float>((static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * inv),
          static_cast<float>((static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * inv)};
}

// Colour scaled by its alpha suits the One / OneMinusSrcAlpha blend: (1, 0.5, 0, 0.5) becomes
// (0.5, 0.25, 0, 0.5).
std::array<float, 4> Premultiplied(const QxVgColor& c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

// The size and type are kept beside the texture so that updates can be checked and addressed
// without asking it. The texture pointer can be null while the id is set, when the type asked for
// was neither alpha nor RGBA.
struct TextureRecord {
  std::shared_ptr<CQXAssetTextureRaw> texture;
  int32_t id = 0;  // 0 marks a free record
  int32_t width = 0;
  int32_t height = 0;
  EQXVgTextureType type = EQXVgTextureType::RGBA;
  int32_t flags = 0;
};

int32_t BytesPerPixel(EQXVgTextureType type) { return type == EQXVgTextureType::RGBA ? 4 : 1; }

}  // namespace

// Offsets inside calls index paths, vertices and uniforms, and offsets inside paths index
// vertices, so the four vectors must be filled and cleared together.
struct QxNanoVGBackEnd::Priv {
  CQXString name;
  uint32_t flags = 0;
  // Not owned. While it is null, Flush asks the render system for its renderer each time.
  IQXRenderer* renderer = nullptr;
  std::shared_ptr<CQXAssetShaderProgram> program;
  std::shared_ptr<CQXMesh> mesh;
  std::shared_ptr<CQXMaterial> material;
  std::shared_ptr<CQXAssetBufferObjectData> vertexBuffer;
  std::vector<TextureRecord> textures;
  float viewWidth = 0.0f;
  float viewHeight = 0.0f;
  // Raised before use, so ids start at 1. A reused record gets a new id, and an id kept after its
  // image was deleted does not find the image that took its place.
  int32_t lastTextureId = 0;
  // Read when a draw is made, not when a call is recorded, so a change also applies to calls
  // already queued.
  glm::mat4 modelMatrix{1.0f};
  std::vector<Call> calls;
  std::vector<Path> paths;
  std::vector<QxVgVertex> vertices;
  std::vector<Uniforms> uniforms;

  bool AntiAlias() const { return (flags & QxNanoVGAntiAlias) != 0; }
  bool StencilStrokes() const { return (flags & QxNanoVGStencilStrokes) != 0; }

  TextureRecord* Find(int32_t id) {
    // Free records carry id 0, so a lookup of 0 without this test would answer one of them.
    // Negative values are clip-mask codes, not images.
    if (id <= 0) return nullptr;
    for (TextureRecord& record : textures)
      if (record.id == id) return &record;
    return nullptr;
  }

  // Clearing a vector keeps its capacity, so later frames of a similar size need no new
  // allocations.
  void Clear() {
    calls.clear();
    paths.clear();
    vertices.clear();
    uniforms.clear();
  }

  // Appends the vertices and answers the index of the first.
  int32_t Append(const QxVgVertex* from, int32_t count) {
    // Taken before the insert, so it is the index of the first new vertex: with 10 vertices
    // queued, the next 4 go to 10 through 13 and the answer is 10.
    const int32_t offset = static_cast<int32_t>(vertices.size());
    if (count > 0) vertices.insert(vertices.end(), from, from + count);
    return offset;
  }

  // Makes sure the GPU buffer holds the whole queue; false when there is nothing to draw from.
  bool UploadVertices();
  void SetUniforms(int32_t uniformIndex, int32_t image);
  void DrawRange(IQXRenderer& renderer, int32_t start, int32_t count);
  void DrawFills(IQXRenderer& renderer, const Call& call);
  void DrawStrokes(IQXRenderer& renderer, const Call& call);
  void FlushConvexFill(IQXRenderer& renderer, CQXRenderState& state, const Call& call);
  void FlushFill(IQXRenderer& renderer, CQXRenderState& state, const Call& call);
  void FlushStroke(IQXRenderer& renderer, CQXRenderState& state, const Call& call);
};

namespace {

void PushValue(CQXRenderStateItem<int32_t>& item, int32_t value) {
  item.Push();
  item.Set(value);
}

// The earlier push is undone before the new one, so the stack stays one entry deep however many
// passes follow, and one Pop at the end restores the caller's value.
void ReplaceValue(CQXRenderStateItem<int32_t>& item, int32_t value) {
  item.Pop();
  PushValue(item, value);
}

// The caller has to pop ColorWrite once its hidden pass is done, or later draws would stay
// invisible.
void PushColorWritesOff(CQXRenderState& state) {
  state.ColorWrite().Push();
  state.ColorWrite().Set(false);
}

}  // namespace

// Only stores its arguments; the mesh, material and vertex buffer come with Create.
QxNanoVGBackEnd::QxNanoVGBackEnd(CQXString name, uint32_t flags, IQXRenderer* renderer)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->name = std::move(name);
  m_priv->flags = flags;
  m_priv->renderer = renderer;
}

// Images flagged QxVgImageNoDelete keep their GPU handle, for a holder outside this context, but
// lose their registration like the others. A texture without a GPU object has no handle to free.
QxNanoVGBackEnd::~QxNanoVGBackEnd() {
  CQXAssetManager* manager = AssetManager();
  for (TextureRecord& record : m_priv->textures) {
    if (!record.texture) continue;
    if ((record.flags & QxVgImageNoDelete) == 0) {
      if (const std::shared_ptr<IQXGPUObject>& object = record.texture->GetGPUObject()) object->FreeHandle();
    }
    // Left registered, every texture a context ever made would stay reachable by name.
    if (manager != nullptr) manager->RemoveAsset(record.texture);
  }
  if (manager != nullptr && m_priv->vertexBuffer) manager->RemoveAsset(m_priv->vertexBuffer);
}

// Packs a paint into the 24 floats that SetUniforms sends as six vec4s. The first three hold the
// columns of the inverse paint transform, which takes a drawing position back into paint space,
// and their fourth components carry the stroke scale (3), the threshold (7) and the shader type
// (11). Then come the inner colour, the outer colour, and extent, radius and feather.
QxNanoVGBackEnd::Uniforms QxNanoVGBackEnd::FragUniforms(const QxVgPaint& paint, float strokeWidth, float fringe,
                                                        float strokeThreshold) {
  Uniforms u{};
  const std::array<float, 4> inner = Premultiplied(paint.innerColor);
  const std::array<float, 4> outer = Premultiplied(paint.outerColor);
  std::copy(inner.begin(), inner.end(), u.begin() + 12);
  std::copy(outer.begin(), outer.end(), u.begin() + 16);
  u[20] = paint.extent[0];
  u[21] = paint.extent[1];
  // Half the stroke plus half the fringe, measured in fringes: a width of 4 with a fringe of 1
  // gives 2.5. Fills pass the fringe as the width too, which gives 1. The fringe must not be zero.
  u[3] = (strokeWidth * 0.5f + fringe * 0.5f) / fringe;
  u[7] = strokeThreshold;
  // Codes from -2 down take the stencil shader, as no colour is written for them.
  // QxNanoVGMaskBeginDraw (-1) goes to the other branch because its shape is also painted.
  if (paint.image < QxNanoVGMaskBeginDraw) {
    u[11] = kShaderStencilFill;
  } else {
    bool plain = true;
    // The premultiplied colours are compared, so two fully transparent stops count as equal
    // whatever their red, green and blue. The tolerance is one float epsilon a channel.
    for (size_t i = 0; i < 4; ++i) plain = plain && std::abs(inner[i] - outer[i]) < 1.1920929e-7f;
    if (plain)
      u[11] = kShaderPlain;
    else if (paint.radius == 0.0f)
      u[11] = kShaderLinearGradient;
    else
      u[11] = kShaderGradient;
    u[22] = paint.radius;
    u[23] = paint.feather;
  }
  const QxVgTransform inv = Inverse(paint.transform);
  u[0] = inv[0];
  u[1] = inv[1];
  u[4] = inv[2];
  u[5] = inv[3];
  u[8] = inv[4];
  u[9] = inv[5];
  u[10] = 1.0f;
  return u;
}

// Maps a pair of blend factors to the render state's mode number. Only blends that use the same
// pair for colour and alpha are looked up: DstAlpha with Zero gives 8, for instance. Everything
// else is logged and drawn with mode 1, the One / OneMinusSrcAlpha blend.
int32_t QxNanoVGBackEnd::BlendModeOf(const QxVgBlend& blend) {
  struct Pair {
    int32_t source;
    int32_t destination;
    int32_t mode;
  };
  static constexpr Pair kPairs[] = {
      {QxVgOne, QxVgOneMinusSrcAlpha, 1},
      {QxVgOne, QxVgOne, 4},
      {QxVgOne, QxVgZero, 15},
      {QxVgDstAlpha, QxVgZero, 8},
      {QxVgDstAlpha, QxVgOneMinusSrcAlpha, 10},
      {QxVgOneMinusDstAlpha, QxVgZero, 9},
      {QxVgOneMinusDstAlpha, QxVgOne, 11},
      {QxVgOneMinusDstAlpha, QxVgSrcAlpha, 14},
      {QxVgOneMinusDstAlpha, QxVgOneMinusSrcAlpha, 16},
      {QxVgZero, QxVgSrcAlpha, 12},
      {QxVgZero, QxVgOneMinusSrcAlpha, 13},
  };
  if (blend.srcRGB == blend.srcAlpha && blend.dstRGB == blend.dstAlpha) {
    for (const Pair& pair : kPairs)
      if (pair.source == blend.srcRGB && pair.destination == blend.dstRGB) return pair.mode;
  }
  QX_LOG(kNanoVGBackEndTag, CQXLogSeverity::Warning,
         "Unsupported Blend Mode Combination: srcRGB=%d, srcA=%d, dstRGB=%d, dstA%d. Please contact a developer.",
         blend.srcRGB, blend.srcAlpha, blend.dstRGB, blend.dstAlpha);
  return 1;
}

void QxNanoVGBackEnd::SetModelMatrix(const glm::mat4& matrix) { m_priv->modelMatrix = matrix; }

const CQXString& QxNanoVGBackEnd::GetName() const { return m_priv->name; }

// Null for 0, for the mask codes and for deleted images, as well as for a record that has no
// texture.
std::shared_ptr<CQXAssetTextureRaw> QxNanoVGBackEnd::GetTexture(int32_t image) const {
  const TextureRecord* record = m_priv->Find(image);
  return record != nullptr ? record->texture : nullptr;
}

const std::shared_ptr<CQXAssetBufferObjectData>& QxNanoVGBackEnd::GetVertexBuffer() const {
  return m_priv->vertexBuffer;
}

// The queues are handed out by reference: further recording may move their elements, and Viewport
// or Cancel empties them.
const std::vector<QxNanoVGBackEnd::Call>& QxNanoVGBackEnd::GetCalls() const { return m_priv->calls; }
const std::vector<QxNanoVGBackEnd::Path>& QxNanoVGBackEnd::GetPaths() const { return m_priv->paths; }
const std::vector<QxVgVertex>& QxNanoVGBackEnd::GetVertices() const { return m_priv->vertices; }
const std::vector<QxNanoVGBackEnd::Uniforms>& QxNanoVGBackEnd::GetUniforms() const { return m_priv->uniforms; }

// A missing shader program leaves the material without one, and a name clash in the asset manager
// is only logged; the answer is true in both cases. The program's type is checked before the
// static cast, which would otherwise accept any asset under that name.
bool QxNanoVGBackEnd::Create() {
  Priv& p = *m_priv;
  CQXAssetManager* manager = AssetManager();
  if (manager != nullptr) {
    std::shared_ptr<CQXAsset> asset = manager->GetAsset(CQXString("PROGRAM_2D_NANOVG"));
    if (asset && asset->GetRuntimeTypeInfo()->IsA(&CQXAssetShaderProgram::GetClassTypeInfo()))
      p.program = std::static_pointer_cast<CQXAssetShaderProgram>(asset);
  }
  p.mesh = std::make_shared<CQXMesh>();
  p.material = std::make_shared<CQXMaterial>();

  p.vertexBuffer = std::make_shared<CQXAssetBufferObjectData>();
  p.vertexBuffer->SetUsage(1);
  p.vertexBuffer->SetBufferType(0);
  p.vertexBuffer->SetName(CQXString("NanoVGVertices[") + p.name + CQXString("]"));
  if (manager != nullptr && !manager->AddAsset(p.vertexBuffer)) {
    QX_LOG(kNanoVGBackEndTag, CQXLogSeverity::Error,
           "Failed to add the created vertex buffer to the assets manager. Another NanoVG context may already exist.");
  }
  p.mesh->RemoveVertexBuffer(0);
  p.mesh->AddVertexBuffer(p.vertexBuffer, 1);
  // Both attributes read two floats from the same 16-byte vertex: the position at byte 0 and the
  // second pair at byte 8.
  p.mesh->SetVertexAttributes({{0, 0, 2, kVertexBytes, 0}, {0, 1, 2, kVertexBytes, 8}});
  p.material->SetShaderProgram(p.program);
  return true;
}

// Answers the new image id, or 0 for a size that is not positive. The pixels are copied, so the
// caller's data need only last for the call; without data the texture has a size but no pixels
// until UpdateTexture.
int32_t QxNanoVGBackEnd::CreateTexture(EQXVgTextureType type, int32_t width, int32_t height, int32_t imageFlags,
                                       const uint8_t* data) {
  Priv& p = *m_priv;
  if (width <= 0 || height <= 0) {
    QX_LOG(kNanoVGBackEndTag, CQXLogSeverity::Error, "Cannot create a %d x %d texture.", width, height);
    return 0;
  }
  // Slots of deleted images are used again, so the list does not grow with every image made and
  // dropped.
  auto freeRecord =
      std::find_if(p.textures.begin(), p.textures.end(), [](const TextureRecord& r) { return r.id == 0; });
  if (freeRecord == p.textures.end()) freeRecord = p.textures.insert(p.textures.end(), TextureRecord{});
  TextureRecord& record = *freeRecord;
  record.id = ++p.lastTextureId;
  record.width = width;
  record.height = height;
  record.type = type;
  record.flags = imageFlags;

  const int32_t usage = data == nullptr ? 1 : 0;
  if (type == EQXVgTextureType::Alpha)
    record.texture = std::make_shared<CQXAssetTextureRaw>(usage, 5);
  else if (type == EQXVgTextureType::RGBA)
    record.texture = std::make_shared<CQXAssetTextureRaw>(usage, 0);
  // Any other type still gets an id and a size, but UpdateTexture refuses it and draws bind no
  // texture for it.
  if (!record.texture) return record.id;

  CQXAssetTextureRaw& texture = *record.texture;
  // The GPU texture is made at the asset's size, also before any pixels arrive.
  texture.SetWidth(width);
  texture.SetHeight(height);
  if (data != nullptr) {
    // Widened before multiplying, so large sides do not overflow 32-bit integers. A 64 x 32 image
    // takes 8192 bytes as RGBA and 2048 as alpha.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * BytesPerPixel(type);
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
    // When the allocation fails the texture is still made, only without pixels. On success the
    // copy is handed to the texture and not freed here.
    if (copy != nullptr) {
      std::memcpy(copy, data, bytes);
      texture.SetData(copy, width, height, 0);
    }
  }
  texture.SetName(CQXString("NVG:") + CQXString::FromValue(record.id) + CQXString("[") + p.name + CQXString("]"));
  texture.SetMipmapping((imageFlags & QxVgImageGenerateMipmaps) != 0);
  // Bit 5 of the flags (value 32) chooses filter mode 1 over 0, for both filter arguments alike.
  const int32_t filter = (imageFlags >> 5) & 1;
  texture.SetFilterMode(filter, filter);
  texture.SetWrapMode((imageFlags & QxVgImageRepeatX) != 0 ? 2 : 0, (imageFlags & QxVgImageRepeatY) != 0 ? 2 : 0);
  if (CQXAssetManager* manager = AssetManager()) manager->AddAsset(record.texture);
  return record.id;
}

bool QxNanoVGBackEnd::DeleteTexture(int32_t image) {
  TextureRecord* record = m_priv->Find(image);
  if (record == nullptr) return false;
  *record = TextureRecord{};
  return true;
}

// data is a whole image of the record's size, not just the rectangle: source and target use the
// same offset. In a 64-pixel-wide RGBA image the rectangle at (8, 2) starts at (2 * 64 + 8) * 4 =
// 544 bytes in both. The bounds are tested by subtracting from the image size, since x + width
// could overflow.
bool QxNanoVGBackEnd::UpdateTexture(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height,
                                    const uint8_t* data) {
  TextureRecord* record = m_priv->Find(image);
  if (record == nullptr || data == nullptr || !record->texture) return false;
  // The rows are copied in place: a rectangle reaching outside the image would write past it.
  if (x < 0 || y < 0 || width < 0 || height < 0 || width > record->width - x || height > record->height - y) {
    QX_LOG(kNanoVGBackEndTag, CQXLogSeverity::Error, "Texture region (%d, %d, %d, %d) lies outside the %d x %d image.",
           x, y, width, height, record->width, record->height);
    return false;
  }
  CQXAssetTextureRaw& texture = *record->texture;
  const size_t bytesPerPixel = static_cast<size_t>(BytesPerPixel(record->type));
  // An image created without pixels gets a zeroed buffer at its first update, so the area outside
  // the rectangle reads as zero and not as stray memory.
  if (texture.GetData() == nullptr) {
    auto* zeros = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(record->width) * static_cast<size_t>(record->height), bytesPerPixel));
    if (zeros == nullptr) return false;
    texture.SetData(zeros, record->width, record->height, 0);
  }
  uint8_t* pixels = texture.GetData();
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  for (int32_t row = y; row < y + height; ++row) {
    const size_t offset =
        (static_cast<size_t>(row) * static_cast<size_t>(record->width) + static_cast<size_t>(x)) * bytesPerPixel;
    std::memcpy(pixels + offset, data + offset, rowBytes);
  }
  texture.AddDirtyRegion({x, y, width, height});
  return true;
}

bool QxNanoVGBackEnd::GetTextureSize(int32_t image, int32_t* width, int32_t* height) {
  const TextureRecord* record = m_priv->Find(image);
  if (record == nullptr) return false;
  if (width != nullptr) *width = record->width;
  if (height != nullptr) *height = record->height;
  return true;
}

void QxNanoVGBackEnd::Viewport(int32_t width, int32_t height, float /*devicePixelRatio*/) {
  m_priv->viewWidth = static_cast<float>(width);
  m_priv->viewHeight = static_cast<float>(height);
  // A new frame starts here. Offsets restart from 0 with the empty queues, and the previous
  // recording can no longer be drawn.
  m_priv->Clear();
}

void QxNanoVGBackEnd::Cancel() { m_priv->Clear(); }

// Queues one call for a group of paths. A single convex path is drawn directly with one uniform
// set; any other group goes through the stencil and needs a cover rectangle and two uniform sets.
void QxNanoVGBackEnd::Fill(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, const float bounds[4],
                           const QxVgPath* paths, int32_t pathCount) {
  if (pathCount <= 0 || paths == nullptr) return;
  Priv& p = *m_priv;
  Call call;
  call.type = kFillCall;
  call.triangleCount = 6;
  // One convex outline cannot overlap itself or have holes, so no windings need counting. The
  // clip-mask codes change the clip only on this route, through FlushConvexFill.
  if (pathCount == 1 && paths[0].convex) {
    call.type = kConvexFillCall;
    call.triangleCount = 0;
  }
  call.image = paint.image;
  call.blendMode = BlendModeOf(blend);
  call.pathOffset = static_cast<int32_t>(p.paths.size());
  call.pathCount = pathCount;

  for (int32_t i = 0; i < pathCount; ++i) {
    const QxVgPath& source = paths[i];
    Path path;
    if (source.fillCount > 2 && source.fill != nullptr) {
      // The mesh draws triangles, not fans: each fan triangle gets its own three vertices.
      path.fillOffset = static_cast<int32_t>(p.vertices.size());
      // A fan of n points has n - 2 triangles: 5 points become (0,1,2), (0,2,3) and (0,3,4), which
      // is 9 vertices.
      path.fillCount = 3 * (source.fillCount - 2);
      for (int32_t j = 2; j < source.fillCount; ++j) {
        p.vertices.push_back(source.fill[0]);
        p.vertices.push_back(source.fill[j - 1]);
        p.vertices.push_back(source.fill[j]);
      }
    }
    if (source.strokeCount > 0 && source.stroke != nullptr) {
      path.strokeOffset = p.Append(source.stroke, source.strokeCount);
      path.strokeCount = source.strokeCount;
    }
    // Pushed even when it has nothing to draw, since the call finds its paths by pathOffset and
    // pathCount and a skipped one would shift the range into the next call's paths.
    p.paths.push_back(path);
  }

  if (call.type == kFillCall) {
    const float x0 = bounds[0];
    const float y0 = bounds[1];
    const float x1 = bounds[2];
    const float y1 = bounds[3];
    // Two triangles covering the bounds of the whole group. Every corner has the same second pair,
    // so it stays constant across the rectangle.
    const QxVgVertex cover[6] = {{x0, y1, 0.5f, 1.0f}, {x1, y1, 0.5f, 1.0f}, {x1, y0, 0.5f, 1.0f},
                                 {x0, y1, 0.5f, 1.0f}, {x1, y0, 0.5f, 1.0f}, {x0, y0, 0.5f, 1.0f}};
    call.triangleOffset = p.Append(cover, 6);
  }

  call.uniformOffset = static_cast<int32_t>(p.uniforms.size());
  // FlushFill takes the set at uniformOffset for the winding pass and the next one for colour, so
  // the stencil set has to be pushed first.
  if (call.type == kFillCall) {
    Uniforms stencil{};
    stencil[7] = -1.0f;
    stencil[11] = kShaderStencilFill;
    p.uniforms.push_back(stencil);
  }
  p.uniforms.push_back(FragUniforms(paint, fringe, fringe, -1.0f));
  p.calls.push_back(call);
}

void QxNanoVGBackEnd::Stroke(const QxVgPaint& paint, const QxVgBlend& blend, float fringe, float strokeWidth,
                             const QxVgPath* paths, int32_t pathCount) {
  if (pathCount <= 0 || paths == nullptr) return;
  Priv& p = *m_priv;
  Call call;
  call.type = kStrokeCall;
  call.image = paint.image;
  call.blendMode = BlendModeOf(blend);
  call.pathOffset = static_cast<int32_t>(p.paths.size());
  call.pathCount = pathCount;
  for (int32_t i = 0; i < pathCount; ++i) {
    Path path;
    if (paths[i].strokeCount > 0 && paths[i].stroke != nullptr) {
      path.strokeOffset = p.Append(paths[i].stroke, paths[i].strokeCount);
      path.strokeCount = paths[i].strokeCount;
    }
    p.paths.push_back(path);
  }
  call.uniformOffset = static_cast<int32_t>(p.uniforms.size());
  p.uniforms.push_back(FragUniforms(paint, strokeWidth, fringe, -1.0f));
  // FlushStroke reads this second set at uniformOffset + 1 under the same flag. If the two
  // conditions differed, it would take the uniforms of another call or run past the end. The
  // threshold is about 0.998.
  if (p.StencilStrokes()) p.uniforms.push_back(FragUniforms(paint, strokeWidth, fringe, kStencilStrokeThreshold));
  p.calls.push_back(call);
}

void QxNanoVGBackEnd::Triangles(const QxVgPaint& paint, const QxVgBlend& blend, const QxVgVertex* vertices,
                                int32_t vertexCount) {
  if (vertexCount <= 0 || vertices == nullptr) return;
  Priv& p = *m_priv;
  Call call;
  call.type = kTrianglesCall;
  call.image = paint.image;
  call.blendMode = BlendModeOf(blend);
  call.triangleOffset = p.Append(vertices, vertexCount);
  call.triangleCount = vertexCount;
  call.uniformOffset = static_cast<int32_t>(p.uniforms.size());
  // Width and fringe of 1 give a stroke scale of 1. The shader type picked from the paint is then
  // overwritten, as the triangles have a shader type of their own.
  Uniforms uniforms = FragUniforms(paint, 1.0f, 1.0f, -1.0f);
  uniforms[11] = kShaderTriangles;
  p.uniforms.push_back(uniforms);
  p.calls.push_back(call);
}

bool QxNanoVGBackEnd::Priv::UploadVertices() {
  if (!vertexBuffer) return false;
  if (!vertexBuffer->GetGPUObject() && !vertexBuffer->EnsureGPUObject()) return false;
  auto object = std::dynamic_pointer_cast<CQXBufferObject>(vertexBuffer->GetGPUObject());
  if (!object) return false;
  // With 1000 vertices 16000 bytes are needed: a buffer of 40000 is shrunk, being more than twice
  // that, while one of 30000 is kept. Below 5 vertices (80 bytes) no buffer is shrunk.
  const uint32_t count = static_cast<uint32_t>(vertices.size());
  const uint32_t need = count * static_cast<uint32_t>(kVertexBytes);
  const uint32_t size = vertexBuffer->GetDataSize();
  // A buffer far larger than the frame needs is made smaller, so one big frame does not keep its
  // memory for good; tiny buffers are not worth the churn.
  if (size < need || (need >= 80 && need < size / 2) || object->GetState() != IQXGPUObject::Loaded) {
    // Room for at least four vertices is made, so the buffer does not get a size of zero.
    vertexBuffer->Resize(std::max(count, 4u), static_cast<uint32_t>(kVertexBytes));
    // A handle is generated only for an object in the Invalid state; in any other state the data
    // is loaded again under the handle it has.
    if (object->GetState() == IQXGPUObject::Invalid) object->GenerateHandle();
    object->Load(vertexBuffer);
  }
  uint8_t* shadow = object->GetShadowData();
  if (shadow != nullptr && need > 0) {
    // Only the bytes in use are copied and committed. What lies beyond them in a larger buffer is
    // left from earlier frames, and no recorded call refers to it.
    std::memcpy(shadow, vertices.data(), need);
    object->CommitShadowData(need);
  }
  return true;
}

// Prepares the shared material for the draws that follow. The texture slot is set every time, to
// null for 0, mask codes and deleted images, so the previous call's texture does not carry over.
void QxNanoVGBackEnd::Priv::SetUniforms(int32_t uniformIndex, int32_t image) {
  if (const std::shared_ptr<IQXUniformBufferObject>& buffer = material->GetUniformBuffer())
    buffer->SetUniform(CQXUniformName::Frag(), QX_UNIFORM_VEC4, 6, uniforms[static_cast<size_t>(uniformIndex)].data());
  if (material->GetSlotCount() <= 0) return;
  const TextureRecord* record = image >= 1 ? Find(image) : nullptr;
  material->SetTexture(0, record != nullptr ? record->texture : nullptr);
}

// One mesh serves the whole queue, and each draw only moves its range. The primitive type must be
// set beforehand, as it stays from the last draw.
void QxNanoVGBackEnd::Priv::DrawRange(IQXRenderer& renderer, int32_t start, int32_t count) {
  mesh->SetDrawStart(start);
  mesh->SetDrawCount(count);
  renderer.DrawMesh(mesh, material, nullptr, &modelMatrix[0][0]);
}

void QxNanoVGBackEnd::Priv::DrawFills(IQXRenderer& renderer, const Call& call) {
  mesh->SetPrimitiveType(CQXMesh::Triangles);
  for (int32_t i = call.pathOffset; i < call.pathOffset + call.pathCount; ++i) {
    const Path& path = paths[static_cast<size_t>(i)];
    if (path.fillCount > 0) DrawRange(renderer, path.fillOffset, path.fillCount);
  }
}

// Each path is drawn by itself: one strip over several paths would join the end of one to the
// start of the next with stray triangles.
void QxNanoVGBackEnd::Priv::DrawStrokes(IQXRenderer& renderer, const Call& call) {
  mesh->SetPrimitiveType(CQXMesh::TriangleStrip);
  for (int32_t i = call.pathOffset; i < call.pathOffset + call.pathCount; ++i) {
    const Path& path = paths[static_cast<size_t>(i)];
    if (path.strokeCount > 0) DrawRange(renderer, path.strokeOffset, path.strokeCount);
  }
}

// Draws a single convex shape and, for the mask codes, changes the clip with it. The stencil mode
// and colour writes are restored at the end, but a level opened here stays pushed until a later
// QxNanoVGMaskEnd call.
void QxNanoVGBackEnd::Priv::FlushConvexFill(IQXRenderer& renderer, CQXRenderState& state, const Call& call) {
  const int32_t image = call.image;
  SetUniforms(call.uniformOffset, image);
  // The edge is drawn before any stencil change, so it neither writes to the mask nor is held to a
  // level the shape has yet to fill.
  if (AntiAlias() && !IsHiddenMask(image)) DrawStrokes(renderer, call);
  if (image == QxNanoVGMaskBeginDraw || image == QxNanoVGMaskBegin) {
    state.StencilLevel().Push();
    // Nested clips count upwards: from level 0 the first opening gives 1 and one inside it gives
    // 2. Push keeps the outer level for the matching end.
    state.StencilLevel().Set(static_cast<uint8_t>(state.StencilLevel().Get() + 1));
    PushValue(state.StencilMode(), kStencilWriteLevel);
  } else if (image == QxNanoVGMaskAdd) {
    PushValue(state.StencilMode(), kStencilWriteLevel);
  } else if (image == QxNanoVGMaskEnd || image == QxNanoVGMaskSubtract) {
    PushValue(state.StencilMode(), kStencilClearLevel);
  }
  if (IsHiddenMask(image)) PushColorWritesOff(state);
  DrawFills(renderer, call);
  if (IsMask(image)) state.StencilMode().Pop();
  if (IsHiddenMask(image)) state.ColorWrite().Pop();
  // Popped last, because the shape's area has to be removed at the level being closed and not at
  // the one outside it.
  if (image == QxNanoVGMaskEnd) state.StencilLevel().Pop();
}

// Handles groups with holes, overlaps or concave outlines in up to three passes: count windings,
// draw the edge, cover. One stencil entry is pushed and then replaced from pass to pass.
void QxNanoVGBackEnd::Priv::FlushFill(IQXRenderer& renderer, CQXRenderState& state, const Call& call) {
  // Pass one counts windings into the stencil without drawing colour.
  PushValue(state.StencilMode(), kStencilWinding);
  PushColorWritesOff(state);
  SetUniforms(call.uniformOffset, 0);
  material->SetCullMode(0);
  DrawFills(renderer, call);
  // Colour comes back for the edge and the cover, while the stencil mode stays pushed for
  // ReplaceValue to swap.
  state.ColorWrite().Pop();
  SetUniforms(call.uniformOffset + 1, call.image);
  if (AntiAlias()) {
    // The fringe goes where no winding was counted, outside the shape's edges.
    ReplaceValue(state.StencilMode(), kStencilWhereZero);
    DrawStrokes(renderer, call);
  }
  // The cover rectangle colours every counted pixel and resets the count for the next fill.
  mesh->SetPrimitiveType(CQXMesh::Triangles);
  ReplaceValue(state.StencilMode(), kStencilWhereNotZeroAndClear);
  DrawRange(renderer, call.triangleOffset, call.triangleCount);
  state.StencilMode().Pop();
}

void QxNanoVGBackEnd::Priv::FlushStroke(IQXRenderer& renderer, CQXRenderState& state, const Call& call) {
  // A single pass is cheaper, but where a translucent stroke crosses itself the overlap is blended
  // twice. Only one uniform set was recorded in this case.
  if (!StencilStrokes()) {
    SetUniforms(call.uniformOffset, call.image);
    DrawStrokes(renderer, call);
    return;
  }
  // Overlapping parts of the stroke are drawn once: the solid middle marks the stencil, the
  // anti-aliased edge is drawn where nothing was marked, and a last pass clears the marks.
  PushValue(state.StencilMode(), kStencilStrokeOnce);
  // The second set, with the high threshold, goes first: if edge pixels marked the stencil too,
  // the edge pass would find nowhere left to draw.
  SetUniforms(call.uniformOffset + 1, call.image);
  DrawStrokes(renderer, call);
  SetUniforms(call.uniformOffset, call.image);
  ReplaceValue(state.StencilMode(), kStencilWhereZero);
  DrawStrokes(renderer, call);
  // The same strips are drawn again only to reset the stencil. With colour on, the stroke would be
  // painted a second time.
  PushColorWritesOff(state);
  ReplaceValue(state.StencilMode(), kStencilWhereNotZeroAndClear);
  DrawStrokes(renderer, call);
  state.ColorWrite().Pop();
  state.StencilMode().Pop();
}

// Draws the recorded calls with the renderer given at construction or else the render system's.
// Without a renderer, its render state or a usable vertex buffer nothing is drawn, and the
// recording stays for a later attempt.
void QxNanoVGBackEnd::Flush() {
  Priv& p = *m_priv;
  if (p.calls.empty()) return;
  IQXRenderer* renderer = p.renderer;
  if (renderer == nullptr) {
    CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
    renderer = system != nullptr ? system->GetRenderer() : nullptr;
  }
  CQXRenderState* state = renderer != nullptr ? renderer->GetRenderState() : nullptr;
  if (state == nullptr) {
    QX_LOG(kNanoVGBackEndTag, CQXLogSeverity::Error, "No initialised renderer to draw the vector context with.");
    return;
  }
  // Vector shapes overlap in the order they were recorded, so depth must not decide between them.
  p.mesh->SetDepthTestEnabled(false);
  if (!p.UploadVertices()) return;

  // The order matters beyond overlap: a clip level opened by one call applies to the calls after
  // it until it is closed.
  for (const Call& call : p.calls) {
    p.material->SetBlendMode(call.blendMode);
    switch (call.type) {
      case kTrianglesCall:
        p.SetUniforms(call.uniformOffset, call.image);
        p.mesh->SetPrimitiveType(CQXMesh::Triangles);
        p.DrawRange(*renderer, call.triangleOffset, call.triangleCount);
        break;
      case kConvexFillCall:
        p.FlushConvexFill(*renderer, *state, call);
        break;
      case kFillCall:
        p.FlushFill(*renderer, *state, call);
        break;
      case kStrokeCall:
        p.FlushStroke(*renderer, *state, call);
        break;
      default:
        break;
    }
  }
}
