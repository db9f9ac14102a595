/*
 * Turns meshes, materials and clears into GL ES 2 calls. DrawMesh makes the material's program
 * current, points the attributes at the vertex buffers, binds textures and sends uniforms, then
 * hands one or more ranges to DrawArrays or DrawElementsTyped. Those two apply the pending render
 * state just before drawing, so earlier steps only record values such as cull mode or depth test.
 * Bindings go through a cache that this renderer owns and installs process-wide, and code that
 * changes GL state directly has to mark the matching render-state item as changed. Init must run
 * first, because it makes the render state.
 */
#include "renderer/QxRendererGL2.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include <glm/mat4x4.hpp>

#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"

namespace {

constexpr const char* kRendererGL2Tag = "CQXRendererGL2";

// A rebased index pattern addresses one block of vertices; chunk k of the draw starts at vertex
// k × kRebaseVertices.
constexpr int64_t kRebaseVertices = 65536;

// Relies on the order of the state values: Loaded and whatever follows it count as usable.
bool IsUsable(const IQXGPUObject& object) { return object.GetState() >= IQXGPUObject::Loaded; }

// The GL buffer behind a buffer asset; null without one.
const CQXGLAbstractBufferObject* GLBuffer(const std::shared_ptr<CQXAssetBufferObjectData>& asset) {
  if (!asset) return nullptr;
  const std::shared_ptr<IQXGPUObject>& object = asset->GetGPUObject();
  return object ? object->AsGLBufferObject() : nullptr;
}

GLenum PrimitiveMode(int32_t primitiveType) {
  switch (primitiveType) {
    case CQXMesh::TriangleStrip:
      return GL_TRIANGLE_STRIP;
    case CQXMesh::Points:
      return GL_POINTS;
    // Any other type, plain triangles included, is drawn as separate triangles.
    default:
      return GL_TRIANGLES;
  }
}

const CQXColor& HotPink() {
  static const CQXColor color(255, 105, 180, 255);
  return color;
}

}  // namespace

CQXRendererGL2::CQXRendererGL2(const CQXCapabilities& capabilities)
    : m_cache(std::make_unique<CQXGLBindingCache>(capabilities)) {
  CQXGLBindingCache::Install(m_cache.get());
}

CQXRendererGL2::~CQXRendererGL2() {
  // The body runs before m_cache is destroyed, so the installed pointer does not outlive the
  // cache. If another renderer has installed its own cache since, that one is left alone.
  if (CQXGLBindingCache::GetInstalled() == m_cache.get()) CQXGLBindingCache::Install(nullptr);
}

bool CQXRendererGL2::Init(CQXSurface* surface) {
  // The base call makes the render state that the cache is given below, so it comes first. A
  // second Init replaces that state, and the cache must then get the new pointer.
  CQXRendererPriv::Init(surface);
  m_cache->Reset();
  // Framebuffer objects turn colour and depth writes on and off as their attachments say.
  m_cache->SetRenderState(m_renderState.get());
  ResetDrawState();
  m_currentGLProgram = nullptr;
  m_currentProgramName = 0;
  return true;
}

// ---- Bindings ----

void CQXRendererGL2::SetDefaultFramebuffer(uint32_t name) { CQXGLBindingCache::SetDefaultFramebuffer(name); }

void CQXRendererGL2::BindDefaultFramebuffer() { m_cache->BindDefaultFramebuffer(); }

// Binding through the cache keeps its record in step with GL. A direct glBindTexture elsewhere
// would leave the record out of date.
void CQXRendererGL2::BindTexture(uint32_t target, uint32_t name) { m_cache->BindTexture(target, name); }

void CQXRendererGL2::BindFramebuffer(uint32_t target, uint32_t name) { m_cache->BindFramebuffer(target, name); }

void CQXRendererGL2::BindArrayBuffer(uint32_t target, uint32_t name) { m_cache->BindArrayBuffer(target, name); }

void CQXRendererGL2::BindElementBuffer(uint32_t target, uint32_t name) { m_cache->BindElementBuffer(target, name); }

// Deletions also go through the cache, because GL drops the bindings of a deleted object in the
// current context and may hand the same name out again for a new one.
void CQXRendererGL2::DeleteTexture(uint32_t name) { m_cache->DeleteTexture(name); }

void CQXRendererGL2::DeleteFramebuffer(uint32_t name) { m_cache->DeleteFramebuffer(name); }

void CQXRendererGL2::DeleteVertexBuffer(uint32_t name) { m_cache->DeleteVertexBuffer(name); }

void CQXRendererGL2::DeleteIndexBuffer(uint32_t name) { m_cache->DeleteIndexBuffer(name); }

// Keeps three views of the current program: the shared pointer that holds it alive, the GL object
// (null for another kind of program) and the GL name it had at this moment. DrawMesh compares that
// name later to notice a rebuild. A null program clears the three and makes no bind call.
void CQXRendererGL2::SetShaderProgram(const std::shared_ptr<IQXShaderProgram>& program) {
  const bool changed = program != m_currentProgram;
  m_currentProgram = program;
  m_currentGLProgram = dynamic_cast<CQXGLShaderProgram*>(program.get());
  m_currentProgramName = m_currentGLProgram != nullptr ? m_currentGLProgram->GetHandle() : 0;
  // The cache also uses a program again that was rebuilt under a new name.
  if (m_currentGLProgram != nullptr) {
    m_cache->UseProgram(std::static_pointer_cast<CQXGLShaderProgram>(program));
  } else if (program && changed) {
    // A program that is not a GL one has no cache entry, so it is bound only when it differs from
    // the last.
    program->Bind();
  }
}

// ---- Clearing and primitives ----

void CQXRendererGL2::Clear() {
  if (!m_currentTarget) {
    const CQXColor& pink = HotPink();
    glClearColor(pink.GetRed(), pink.GetGreen(), pink.GetBlue(), pink.GetAlpha());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The item keeps its value, but GL no longer has it: the next target's clear must send it.
    if (m_renderState) m_renderState->ClearColor().MarkChanged();
    return;
  }
  if (!m_renderState) return;
  const bool color = m_currentTarget->IsClearFlagSet(CQXRenderTarget::ClearColor);
  const bool depthStencil = m_currentTarget->IsClearFlagSet(CQXRenderTarget::ClearDepthStencil);
  // The flags say what should be cleared and the type says which buffers exist. A ColorOnly target
  // with both flags set therefore clears colour alone.
  GLbitfield mask = 0;
  switch (m_currentTarget->GetType()) {
    case CQXRenderTarget::Screen:
    case CQXRenderTarget::ColorDepthStencil:
      if (color) mask |= GL_COLOR_BUFFER_BIT;
      if (depthStencil) mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    case CQXRenderTarget::ColorOnly:
      if (color) mask = GL_COLOR_BUFFER_BIT;
      break;
    case CQXRenderTarget::DepthStencilOnly:
      if (depthStencil) mask = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    default:
      break;
  }
  if (mask == 0) return;
  // The scissor rectangle is the target's viewport (ApplyRenderTarget), so the clear stays in it.
  m_renderState->ScissorTest().Push();
  m_renderState->ScissorTest().Set(true);
  m_renderState->Apply();
  // glClear writes stencil only through the stencil mask, so a narrower mask left by an earlier
  // mode would keep old bits. It is set after Apply, which could otherwise send the state's own
  // mask over it.
  glStencilMask(0xFF);
  glClear(mask);
  m_renderState->ScissorTest().Pop();
  // The mask was changed behind the render state's back, so the stencil mode has to be sent again
  // before the next draw.
  m_renderState->StencilMode().MarkChanged();
}

void CQXRendererGL2::DrawArrays(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) {
  if (!m_renderState || counts == nullptr || firsts == nullptr) return;
  // Sends the recorded state to GL. The primitive type is not part of a GL state call here; it is
  // read from the same state and passed with each draw.
  m_renderState->Apply();
  const GLenum mode = PrimitiveMode(m_renderState->PrimitiveType().Get());
  for (int32_t i = 0; i < rangeCount; ++i) glDrawArrays(mode, firsts[i], counts[i]);
}

// The firsts are counted in indices, not bytes; the 2 is the byte size of one index.
void CQXRendererGL2::DrawElements(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) {
  DrawElementsTyped(counts, firsts, rangeCount, GL_UNSIGNED_SHORT, 2);
}

void CQXRendererGL2::DrawElementsTyped(const int32_t* counts, const int32_t* firsts, int32_t rangeCount,
                                       uint32_t indexType, uint32_t indexSize) {
  if (!m_renderState || counts == nullptr || firsts == nullptr) return;
  m_renderState->Apply();
  const GLenum mode = PrimitiveMode(m_renderState->PrimitiveType().Get());
  for (int32_t i = 0; i < rangeCount; ++i) {
    // With an element buffer bound, GL reads this pointer argument as a byte offset into it. First
    // index 6 gives offset 12 for 16-bit indices and 24 for 32-bit ones.
    const uintptr_t offset = static_cast<uintptr_t>(firsts[i]) * indexSize;
    glDrawElements(mode, counts[i], indexType, reinterpret_cast<const void*>(offset));
  }
}

// ---- Meshes ----

void CQXRendererGL2::SetAttributePointers(const CQXMesh& mesh, int64_t firstVertex) {
  // With a single vertex buffer the attribute's own buffer index is ignored.
  const bool oneBuffer = mesh.GetVertexBufferCount() == 1;
  for (const CQXVertexAttribute& attribute : mesh.GetVertexAttributes()) {
    const CQXGLAbstractBufferObject* buffer = GLBuffer(mesh.GetVertexBuffer(oneBuffer ? 0 : attribute.bufferIndex));
    // Without a buffer bound the offset would be taken as an address in client memory.
    if (buffer == nullptr) continue;
    // glVertexAttribPointer takes the buffer bound at the time of the call, so the bind must come
    // before it.
    m_cache->BindArrayBuffer(buffer->GetTarget() != 0 ? buffer->GetTarget() : GL_ARRAY_BUFFER, buffer->GetHandle());
    // Worked out in 64 bits. With offset 12, stride 20 and firstVertex 65536 the result is 12 +
    // 1310720 = 1310732 bytes.
    const int64_t offset = attribute.offset + firstVertex * attribute.stride;
    glVertexAttribPointer(static_cast<GLuint>(attribute.location), attribute.componentCount, GL_FLOAT, GL_FALSE,
                          attribute.stride, reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
  }
}

// Looks up the uniform name of a texture slot once and keeps the pointer by slot number. Asking
// for slot 3 first grows the list to four entries, the others staying null until they are asked
// for. A null result tells DrawMesh to send no sampler value.
const CQXUniformName* CQXRendererGL2::TextureKey(int32_t slot) {
  if (slot < 0) return nullptr;
  const auto index = static_cast<size_t>(slot);
  if (index >= m_textureKeys.size()) m_textureKeys.resize(index + 1, nullptr);
  // Registered keys stay where they are, so the pointer stays good; a slot not registered yet is
  // asked again next time.
  if (m_textureKeys[index] == nullptr) m_textureKeys[index] = CQXUniformName::Texture(static_cast<uint32_t>(slot));
  return m_textureKeys[index];
}

// Sends the transforms and the viewport to the program, which must already be current, as
// glUniform calls write to the current program. When PrepareUniformSend answers kValueHeld, the GL
// call is left out.
void CQXRendererGL2::SendMatrixUniforms(CQXGLShaderProgram& program, bool withWorld) {
  static const CQXUniformName& mvpKey = CQXUniformName::Get(CQXUniformName::QxMVPMatrix);
  static const CQXUniformName& matricesKey = CQXUniformName::Get(CQXUniformName::QxMatrices);
  static const CQXUniformName& viewportKey = CQXUniformName::Get(CQXUniformName::QxViewportSize);
  // A location of -1: the program does not use the uniform, and it is not worked out.
  if (program.GetUniformLocation(mvpKey) != -1) {
    // A vertex is multiplied by the mesh matrix first, then the world matrix, then the current
    // transform. Without a world matrix DrawMesh has set that slot to identity, so the shorter
    // product gives the same result.
    const glm::mat4 product = withWorld ? m_matrices[kCurrent] * m_matrices[kWorld] * m_matrices[kMesh]
                                        : m_matrices[kCurrent] * m_matrices[kMesh];
    const int32_t location = program.PrepareUniformSend(mvpKey, QX_UNIFORM_MAT4, 1, &product[0][0]);
    if (location != CQXGLShaderProgram::kValueHeld) glUniformMatrix4fv(location, 1, GL_FALSE, &product[0][0]);
  }
  // Sends the first three matrices as one array, so their order in m_matrices is the order the
  // shader sees. The -1 test is needed here because the location was not asked for beforehand.
  const int32_t matrices = program.PrepareUniformSend(matricesKey, QX_UNIFORM_MAT4, 3, &m_matrices[0][0][0]);
  if (matrices != -1 && matrices != CQXGLShaderProgram::kValueHeld)
    glUniformMatrix4fv(matrices, 3, GL_FALSE, &m_matrices[0][0][0]);
  if (program.GetUniformLocation(viewportKey) != -1) {
    const CQXViewport& viewport = m_renderState->Viewport().Get();
    const float size[4] = {static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                           static_cast<float>(viewport.width), static_cast<float>(viewport.height)};
    const int32_t location = program.PrepareUniformSend(viewportKey, QX_UNIFORM_VEC4, 1, size);
    if (location != CQXGLShaderProgram::kValueHeld) glUniform4f(location, size[0], size[1], size[2], size[3]);
  }
}

// Without a material the current program, attribute pointers, textures and cull mode stay as they
// are, and just the depth test, uniforms, matrices, index buffer and primitive type are set for
// this mesh. An early return leaves whatever was set up to that point.
void CQXRendererGL2::DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                              const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) {
  if (!mesh || !mesh->IsReady() || !m_renderState) return;

  if (material) {
    if (!material->IsReady()) return;
    const std::shared_ptr<CQXAssetShaderProgram>& programAsset = material->GetShaderProgram();
    const IQXGPUObject* object = programAsset ? programAsset->GetGPUObject().get() : nullptr;
    // The current program again, under the name it was made current with, needs no cast and no
    // switch. One rebuilt under a new name is made current again; one without a name cannot be.
    const bool sameProgram =
        object != nullptr && object == static_cast<const IQXGPUObject*>(m_currentProgram.get()) &&
        (m_currentGLProgram == nullptr || m_currentGLProgram->GetHandle() == m_currentProgramName ||
         m_currentGLProgram->GetHandle() == 0);
    // A program made current as name 7 and since rebuilt as name 9 fails the test above and is
    // switched to again.
    if (!sameProgram) {
      std::shared_ptr<IQXShaderProgram> program;
      if (programAsset) program = std::dynamic_pointer_cast<IQXShaderProgram>(programAsset->GetGPUObject());
      if (!program) {
        QX_LOG(kRendererGL2Tag, CQXLogSeverity::Error, "No shader specified, unable to render");
        return;
      }
      // The old mesh's arrays are turned off before the new ones are turned on, so a location used
      // by both ends up enabled.
      if (m_lastMesh) {
        for (const CQXVertexAttribute& attribute : m_lastMesh->GetVertexAttributes())
          glDisableVertexAttribArray(static_cast<GLuint>(attribute.location));
      }
      for (const CQXVertexAttribute& attribute : mesh->GetVertexAttributes())
        glEnableVertexAttribArray(static_cast<GLuint>(attribute.location));
      SetShaderProgram(program);
      m_cache->ForgetBufferBindings();
    }
    // The mesh is held so that its attribute list can still be read at the next program switch,
    // even if the caller has dropped it. The comparison saves a reference count update when the
    // same mesh is drawn again.
    if (m_lastMesh != mesh) m_lastMesh = mesh;
    // Also needed when the mesh is the same as last time, because a batched draw leaves the
    // pointers at its last chunk.
    SetAttributePointers(*mesh, 0);
    // Comes after the program switch, since uniform values belong to the program that is current.
    if (const std::shared_ptr<IQXUniformBufferObject>& materialUniforms = material->GetUniformBuffer())
      materialUniforms->Bind();
    m_renderState->CullMode().Set(material->GetCullMode());
  }
  m_renderState->DepthTest().Set(mesh->IsDepthTestEnabled());

  CQXGLShaderProgram* glProgram = m_currentGLProgram;
  // A program that is not loaded gets no sampler or matrix values below.
  const bool programUsable = m_currentProgram && IsUsable(*m_currentProgram);
  if (material) {
    for (const auto& [slot, texture] : material->GetTextures()) {
      if (!texture) continue;
      const std::shared_ptr<IQXGPUObject>& object = texture->GetGPUObject();
      // A texture without a GPU object is passed over and the draw goes on, unlike one whose
      // object fails to load, which ends the draw.
      if (!object) continue;
      if (!IsUsable(*object)) {
        object->Load(texture);
        if (!IsUsable(*object)) {
          QX_LOG(kRendererGL2Tag, CQXLogSeverity::Warning,
                 "Attempted to render an unloaded texture, which failed to load on demand. Draw skipped.");
          return;
        }
      }
      if (programUsable && glProgram != nullptr) {
        if (const CQXUniformName* key = TextureKey(slot)) {
          // The slot number is also the texture unit: the texture in slot 2 is bound to unit 2,
          // and the sampler uniform for slot 2 is set to 2.
          const int32_t unit = slot;
          const int32_t location = glProgram->PrepareUniformSend(*key, QX_UNIFORM_INT, 1, &unit);
          if (location != -1 && location != CQXGLShaderProgram::kValueHeld) glUniform1i(location, unit);
        }
      }
      // A texture is bound to whichever unit is active, so the unit is chosen first.
      m_cache->SetActiveTextureUnit(slot);
      if (const CQXGLAbstractBufferObject* glTexture = object->AsGLBufferObject())
        m_cache->BindTexture(glTexture->GetTarget() != 0 ? glTexture->GetTarget() : GL_TEXTURE_2D,
                             glTexture->GetHandle());
    }
  }
  // After the material's values, so that the node's own win.
  if (uniforms) uniforms->Bind();

  // Without a world matrix (an effect's pass) the mesh stands in world space, not at the place of
  // whatever was drawn before.
  if (worldMatrix != nullptr) {
    std::copy(worldMatrix, worldMatrix + 16, &m_matrices[kWorld][0][0]);
  } else {
    m_matrices[kWorld] = glm::mat4(1.0f);
  }
  m_matrices[kMesh] = mesh->GetMatrix();
  if (glProgram != nullptr && programUsable) SendMatrixUniforms(*glProgram, worldMatrix != nullptr);

  const std::shared_ptr<CQXAssetBufferObjectData>& indexAsset = mesh->GetIndexBuffer();
  const CQXGLAbstractBufferObject* indexBuffer = GLBuffer(indexAsset);
  const bool indexed = indexBuffer != nullptr;
  uint32_t indexType = GL_UNSIGNED_SHORT;
  uint32_t indexSize = 2;
  if (indexed) {
    m_cache->BindElementBuffer(indexBuffer->GetTarget() != 0 ? indexBuffer->GetTarget() : GL_ELEMENT_ARRAY_BUFFER,
                               indexBuffer->GetHandle());
    // Other formats, the batched one included, keep the 16-bit type set above.
    if (indexAsset->GetIndexFormat() == CQXAssetBufferObjectData::kIndexFormat32Bit) {
      indexType = GL_UNSIGNED_INT;
      indexSize = 4;
    }
  }
  // The draw functions read the primitive type back from the render state, so it is set before any
  // of them runs.
  m_renderState->PrimitiveType().Set(mesh->GetPrimitiveType());

  const int32_t count = mesh->GetDrawCount();
  const int32_t start = mesh->GetDrawStart();
  if (count <= 0) return;
  const bool rebased = indexed && indexAsset->GetIndexFormat() == CQXAssetBufferObjectData::kIndexFormatBatched;
  // Unless the indices are batched, one chunk covers the whole range and the loop below runs once.
  int32_t chunk = count;
  if (rebased) {
    const int64_t groupIndices = indexAsset->GetIndexBatchIndices();
    const int64_t groupVertices = indexAsset->GetIndexBatchVertices();
    // A pattern that names no vertices per group, or fewer indices than make one chunk, would
    // never advance through the range: it is drawn in one go.
    const int64_t length = groupVertices > 0 ? groupIndices * kRebaseVertices / groupVertices : 0;
    if (length > 0) chunk = static_cast<int32_t>(std::min<int64_t>(length, count));
  }
  int32_t drawn = 0;
  for (int64_t k = 0; drawn < count; ++k) {
    // The last chunk takes what is left: 200000 indices in chunks of 98304 are drawn as 98304,
    // 98304 and 3392. Each n is at least 1, so the loop ends.
    const int32_t n = std::min(chunk, count - drawn);
    if (!indexed) {
      const int32_t first = start + drawn;
      DrawArrays(&n, &first, 1);
    } else if (!rebased) {
      const int32_t first = start + drawn;
      DrawElementsTyped(&n, &first, 1, indexType, indexSize);
    } else {
      // 16-bit indices reach vertices 0 to 65535 only, so later chunks move the attribute pointers
      // instead: chunk 1 starts at vertex 65536, chunk 2 at 131072. Chunk 0 uses the pointers set
      // earlier.
      if (k >= 1) SetAttributePointers(*mesh, k * kRebaseVertices);
      // Every chunk reads the same indices from the same start, because the pattern repeats and
      // only the vertices under it have moved.
      DrawElementsTyped(&n, &start, 1, indexType, indexSize);
    }
    drawn += n;
  }
}
