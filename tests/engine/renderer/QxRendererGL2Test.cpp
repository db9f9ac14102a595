// The GL ES 2 renderer on a headless context, made by the render system: the GL calls of draws,
// clears and binds (QxGLCallRecorder.h), the uniforms a draw leaves in its program, and a frame
// drawn through a draw list and read back as pixels.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../asset/QxAssetTestSupport.h"
#include "../gpu/QxRenderTestSupport.h"
#include "QxDrawListTestSupport.h"
#include "QxGLCallRecorder.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxRenderSystemGLTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/decoders/QxImageDecoder.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxShaderFactory.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxTextureObject.h"
#include "gpu/QxUniformBuffer.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRendererGL2.h"

namespace {

using qxtest::GLCall;
using qxtest::GLCallRecorder;
using qxtest::Named;
using qxtest::TestNode;
using qxtest::TestRenderTarget;
using Calls = std::vector<GLCall>;

// Five floats a vertex: x, y, z, u, v.
constexpr int32_t kStride = 20;

// QxMatrices and QxViewportSize feed gl_Position through a term scaled by 1e-20. A GLSL compiler
// may drop a uniform that does not affect the output, and then it would have no location to read
// back; the tiny factor keeps both in use without visibly moving a vertex.
const char* const kVertexShader = R"(
attribute vec4 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
uniform mat4 QxMVPMatrix;
uniform mat4 QxMatrices[3];
uniform vec4 QxViewportSize;
varying vec2 texCoord;
void main() {
  texCoord = QxVertexTexCoord;
  vec4 unused = QxMatrices[0] * QxMatrices[1] * QxMatrices[2] * QxVertexPosition + QxViewportSize;
  gl_Position = QxMVPMatrix * QxVertexPosition + unused * 1e-20;
}
)";

// Samples unit 0 and nothing else, so a draw with this shader depends on the texture the material
// puts in slot 0.
const char* const kFragmentShader = R"(
precision mediump float;
uniform sampler2D QxTexture0;
varying vec2 texCoord;
void main() { gl_FragColor = texture2D(QxTexture0, texCoord); }
)";

// The dynamic_cast turns both a null object and one of another class into 0, the name GL reserves
// for "nothing bound". An expectation that compares a recorded bind with this value therefore
// fails when the asset has no GPU object.
GLuint Handle(const std::shared_ptr<IQXGPUObject>& object) {
  const auto* buffer = dynamic_cast<const CQXGLAbstractBufferObject*>(object.get());
  return buffer != nullptr ? buffer->GetHandle() : 0;
}

// The helpers build GPU assets that are ready to draw: each one asks for the GPU object and then
// processes the draw side's events, so the upload's GL calls come before a recorder that the test
// starts afterwards.
class RendererGL2 : public qxtest::RenderSystemGLTest<CQXRendererGL2> {
 protected:
  // Returns a reference without checking the pointer, so the renderer must already have its render
  // state.
  CQXRenderState& State() { return *m_renderer->GetRenderState(); }

  // Slots 0 and 1 are the ones Mesh() describes, so a program made here fits a mesh made there.
  // The program counts as loaded only after the events are processed, which is why that check
  // comes last.
  std::shared_ptr<CQXAssetShaderProgram> Program(const char* vertex = kVertexShader,
                                                 const char* fragment = kFragmentShader) {
    auto program = CQXShaderFactory::CreateShaderProgramFromSource(
        vertex, static_cast<uint32_t>(std::strlen(vertex)), fragment, static_cast<uint32_t>(std::strlen(fragment)));
    program->SetAttribute("QxVertexPosition", 0);
    program->SetAttribute("QxVertexTexCoord", 1);
    EXPECT_TRUE(program->EnsureGPUObject());
    m_draw->ProcessEvents();
    EXPECT_TRUE(program->IsGPULoaded());
    return program;
  }

  // Events are processed before the function returns, while the caller's data is still alive.
  // Vertices() needs this, because it may pass a local array that is gone once it returns.
  std::shared_ptr<CQXAssetBufferObjectData> Buffer(uint8_t type, const void* data, uint32_t bytes) {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    buffer->SetBufferType(type);
    buffer->SetData(data, 1, bytes);
    EXPECT_TRUE(buffer->EnsureGPUObject());
    m_draw->ProcessEvents();
    return buffer;
  }

  // vertexCount vertices of zeros, or the given floats.
  std::shared_ptr<CQXAssetBufferObjectData> Vertices(uint32_t vertexCount, const float* data = nullptr) {
    // Declared outside the branch because `data` points into it until Buffer() returns. For 4
    // vertices it holds 4 × 5 = 20 floats, which are the 4 × 20 = 80 bytes passed on below.
    std::vector<float> zeros;
    if (data == nullptr) {
      zeros.assign(static_cast<size_t>(vertexCount) * 5, 0.0f);
      data = zeros.data();
    }
    return Buffer(IQXBufferData::kVertexData, data, vertexCount * kStride);
  }

  // `count` is the number of vertices to draw or, once a test adds an index buffer, the number of
  // indices. No matrix is set here; the matrix test sets its own.
  std::shared_ptr<CQXMesh> Mesh(const std::shared_ptr<CQXAssetBufferObjectData>& vertices, int32_t primitive,
                                int32_t count) {
    auto mesh = std::make_shared<CQXMesh>();
    mesh->AddVertexBuffer(vertices, 0);
    // Both attributes come from buffer 0 with a stride of 20 bytes: slot 0 takes three floats at
    // byte 0, slot 1 two floats at byte 12, right after the 3 × 4 bytes of the position.
    mesh->SetVertexAttributes({{0, 0, 3, kStride, 0}, {0, 1, 2, kStride, 12}});
    mesh->SetPrimitiveType(primitive);
    mesh->SetDrawCount(count);
    return mesh;
  }

  // The vector must hold width × height × 4 bytes, since only its pointer and the two sides are
  // passed on. The upload also leaves GL's texture binding changed, which the bind-counting test
  // makes use of.
  std::shared_ptr<CQXAssetTextureRaw> Texture(std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), width, height, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    EXPECT_TRUE(texture->IsGPULoaded());
    return texture;
  }

  std::shared_ptr<CQXMaterial> Material(const std::shared_ptr<CQXAssetShaderProgram>& program) {
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(program);
    return material;
  }
};

// ---- The render system ----

TEST_F(RendererGL2, TheRenderSystemInstallsItsFactoryAndCacheWhileItLives) {
  // GetExistingInstance only looks and does not create, so a non-null result means that the
  // fixture has already made the system.
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(CQXRenderSystem::GetInstance(), system);
  EXPECT_NE(dynamic_cast<CQXGLMaterialFactory*>(system->GetMaterialFactory()), nullptr);
  EXPECT_NE(dynamic_cast<CQXGLBufferFactory*>(system->GetBufferFactory()), nullptr);
  EXPECT_NE(system->GetMeshFactory(), nullptr);
  EXPECT_NE(system->GetCapabilities(), nullptr);
  EXPECT_EQ(IQXMaterialFactory::GetInstance(), system->GetMaterialFactory());
  EXPECT_EQ(CQXGLBindingCache::GetInstalled(), &m_renderer->GetBindingCache());
  EXPECT_EQ(CQXGLBindingCache::GetInstalled()->GetRenderState(), m_renderer->GetRenderState());
  const int32_t units = m_renderer->GetBindingCache().GetTextureUnitCount();
  ASSERT_GT(units, 0);
  // The uniform names must reach as far as the texture units do: with 8 units the last index is 7
  // and its name is "QxTexture7".
  const CQXUniformName* last = CQXUniformName::Texture(static_cast<uint32_t>(units - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName().GetStdString(), "QxTexture" + std::to_string(units - 1));
  ASSERT_NE(CQXUniformName::TextureMatrix(0), nullptr);
  EXPECT_EQ(CQXUniformName::TextureMatrix(0)->GetName().GetStdString(), "QxTextureMatrix0");
  // No image decodes larger than the device's largest texture.
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  EXPECT_EQ(CQXImageDecoder::GetMaxTextureSide(), largest);

  // After this the test goes through static functions only and leaves m_renderer alone. The
  // binding cache and the image size limit are global, so destroying the system has to take them
  // back as well.
  CQXRenderSystem::DestroyInstance();
  EXPECT_EQ(CQXRenderSystem::GetExistingInstance(), nullptr);
  EXPECT_EQ(CQXGLBindingCache::GetInstalled(), nullptr);
  EXPECT_EQ(CQXImageDecoder::GetMaxTextureSide(), CQXImageDecoder::kDefaultMaxTextureSide);
  // Back to the factory of the back-end choice, which outlives every render system.
  EXPECT_NE(IQXMaterialFactory::GetInstance(), nullptr);
}

TEST(RenderSystem, TheNullChoiceMakesEveryPartOfTheNullKind) {
  // The choice has to be in place before the first GetInstance, because that call makes the
  // factories and the renderer.
  qxtest::ScopedNullRenderer null;
  CQXRenderSystem* system = CQXRenderSystem::GetInstance();
  ASSERT_NE(system, nullptr);
  EXPECT_NE(dynamic_cast<CQXNullMaterialFactory*>(system->GetMaterialFactory()), nullptr);
  EXPECT_NE(dynamic_cast<CQXNullBufferFactory*>(system->GetBufferFactory()), nullptr);
  EXPECT_EQ(dynamic_cast<CQXRendererGL2*>(system->GetRenderer()), nullptr);
  // The null renderer has no render state until Init has run, and Init accepts a null argument
  // here.
  EXPECT_EQ(system->GetRenderer()->GetRenderState(), nullptr);
  EXPECT_TRUE(system->GetRenderer()->Init(nullptr));
  EXPECT_NE(dynamic_cast<CQXRenderStateNull*>(system->GetRenderer()->GetRenderState()), nullptr);
  EXPECT_EQ(CQXGLBindingCache::GetInstalled(), nullptr);
  // Uniform names exist under the null renderer too, although no binding cache is installed.
  EXPECT_NE(CQXUniformName::Texture(7), nullptr);

  // Read back with the null renderer: green, whatever the target.
  TestRenderTarget screen(CQXRenderTarget::Screen, CQXViewport(0, 0, 4, 2));
  std::unique_ptr<CQXBitmap> bitmap = QxGPUExportUtilities::ReadPixels(screen);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 4);
  EXPECT_EQ(bitmap->GetHeight(), 2);
  // (3, 1) is the last pixel of the 4 × 2 bitmap, so the size comes from the target's viewport and
  // the fill reaches its end.
  EXPECT_EQ(bitmap->GetPixel(3, 1), CQXColor(0, 128, 0, 255));
  // The instance is global, so the test takes down the null system it made.
  CQXRenderSystem::DestroyInstance();
  EXPECT_EQ(CQXRenderSystem::GetExistingInstance(), nullptr);
}

TEST(RenderSystem, FirstCallsOnSeveralThreadsMakeOneInstance) {
  qxtest::ScopedNullRenderer null;
  // Each thread writes only its own slot and the vector is not resized meanwhile, so the slots
  // need no lock.
  std::vector<CQXRenderSystem*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = CQXRenderSystem::GetInstance(); });
  // The joins make the threads' writes visible here; reading `seen` before them would be a data
  // race.
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (CQXRenderSystem* system : seen) EXPECT_EQ(system, seen[0]);
  EXPECT_EQ(CQXRenderSystem::GetExistingInstance(), seen[0]);
  CQXRenderSystem::DestroyInstance();
}

// ---- Clearing ----

TEST_F(RendererGL2, ClearWithoutATargetPaintsTheWholeFramebufferHotPinkAndKeepsTheClearColourTrue) {
  GLCallRecorder recorder;
  m_renderer->Clear();
  const CQXColor pink(255, 105, 180, 255);
  // 0x4500 is the colour bit 0x4000, the stencil bit 0x400 and the depth bit 0x100 together. The
  // exact comparison also shows that no other recorded call, such as a scissor change, goes with
  // this clear.
  EXPECT_EQ(recorder.Take(), (Calls{GLCall::Of("glClearColor", pink.GetRed(), pink.GetGreen(), pink.GetBlue(), 1.0f),
                                    GLCall::Of("glClear", 0x4500)}));
  // The first and the last pixel stand for the whole frame: a clear limited to a smaller area
  // would miss at least one of them.
  const std::vector<uint8_t> pixels = m_gl->ReadPixels();
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 105, 180, 255}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{255, 105, 180, 255}));

  // A target whose clear colour the item already held must still get its colour, not hot pink.
  auto target = std::make_shared<TestRenderTarget>(CQXRenderTarget::ColorOnly);
  // The target gets the very colour the state item holds, the item is applied, and then a clear
  // without a target sends pink to GL. If the item still took its old colour to be the one in GL,
  // setting the same value again would send nothing and the target would turn pink.
  target->SetClearColor(State().ClearColor().Get());
  State().Apply();
  m_renderer->Clear();
  // Take() also empties the recorder, so the calls made up to here do not count in the check
  // below.
  recorder.Take();
  m_renderer->SetRenderTarget(target);
  m_renderer->ApplyRenderTarget(target);
  m_renderer->Clear();
  const CQXColor& color = target->GetClearColor();
  EXPECT_EQ(Named(recorder.Take(), "glClearColor"),
            (Calls{GLCall::Of("glClearColor", color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha())}));
}

// One combination of target type and clear flags, with the buffer bits that glClear must receive
// for it.
struct ClearCase {
  int32_t type;
  uint32_t flags;
  GLbitfield mask;  // 0: nothing is cleared
};

TEST_F(RendererGL2, ClearSendsTheBuffersTheTargetTypeHasAndItsFlagsName) {
  // Flag 1 asks for colour (0x4000), flag 2 for depth and stencil (0x500). The mask is what the
  // flags ask for and the type has: type 2 has colour only, so flags 3 give 0x4000 and flags 2
  // give nothing; type 3 has depth and stencil only; type 5 has neither.
  const ClearCase cases[] = {
      {1, 3, 0x4500}, {1, 1, 0x4000}, {1, 2, 0x500}, {1, 0, 0},     {4, 3, 0x4500}, {4, 1, 0x4000}, {4, 2, 0x500},
      {2, 3, 0x4000}, {2, 1, 0x4000}, {2, 2, 0},     {3, 3, 0x500}, {3, 1, 0},      {3, 2, 0x500},  {5, 3, 0},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", flags " << c.flags);
    auto target = std::make_shared<TestRenderTarget>(c.type);
    // Both flags are switched off first, so that only those in c.flags are set, whatever a new
    // target starts with.
    target->SetClearFlag(3, false);
    target->SetClearFlag(c.flags, true);
    m_renderer->SetRenderTarget(target);
    m_renderer->ApplyRenderTarget(target);
    // The recorder starts after the target is applied, so it holds Clear()'s own calls. With an
    // empty mask there must be none at all, not even a state change.
    GLCallRecorder recorder;
    m_renderer->Clear();
    const Calls calls = recorder.Take();
    if (c.mask == 0) {
      EXPECT_EQ(calls, Calls{});
      continue;
    }
    // Limited to the viewport by the scissor test, with every stencil bit writable.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2], GLCall::Of("glStencilMask", 0xFF));
    EXPECT_EQ(calls.back(), GLCall::Of("glClear", c.mask));
    // Clear() writes the stencil mask to GL directly, past the state item. The item has to count
    // as changed afterwards, or the next draw could run with the clear's 0xFF mask instead of its
    // own.
    EXPECT_TRUE(State().StencilMode().IsChanged());
    // The item still says "off" while GL has the scissor test on for the clear, so the wanted and
    // the actual state differ at this point.
    EXPECT_FALSE(State().ScissorTest().Get());
    GLboolean scissor = GL_FALSE;
    glGetBooleanv(GL_SCISSOR_TEST, &scissor);
    EXPECT_EQ(scissor, GL_TRUE);
  }
}

// ---- Binding ----

TEST_F(RendererGL2, DeletingTheBoundFramebufferBindsTheDefaultOneFirst) {
  GLuint names[2] = {0, 0};
  glGenFramebuffers(2, names);
  m_renderer->BindFramebuffer(GL_FRAMEBUFFER, names[0]);
  GLCallRecorder recorder;
  m_renderer->BindFramebuffer(GL_FRAMEBUFFER, names[0]);
  m_renderer->DeleteFramebuffer(names[1]);
  m_renderer->DeleteFramebuffer(names[0]);
  const Calls calls = recorder.Take();
  // Binding the same name again sends nothing, and deleting the unbound names[1] is a single call.
  // Deleting the bound names[0] takes two, the bind of 0 and then the delete, which keeps the
  // cache's record equal to GL's binding.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "glDeleteFramebuffers");
  EXPECT_EQ(calls[1], GLCall::Of("glBindFramebuffer", GL_FRAMEBUFFER, 0));
  EXPECT_EQ(calls[2].name, "glDeleteFramebuffers");
  EXPECT_EQ(m_renderer->GetBindingCache().GetBoundFramebuffer(), 0u);
}

// ---- Drawing meshes ----

TEST_F(RendererGL2, TwoMeshesWithOneProgramAndTextureBindEachOnce) {
  std::vector<uint8_t> red{255, 0, 0, 255};
  std::vector<uint8_t> blue{0, 0, 255, 255};
  auto used = Texture(red, 1, 1);
  auto other = Texture(blue, 1, 1);  // bound last by its upload
  auto program = Program();
  auto vertices = Vertices(4);
  auto material = Material(program);
  material->SetTexture(0, used);
  auto first = Mesh(vertices, CQXMesh::TriangleStrip, 4);
  auto second = Mesh(vertices, CQXMesh::TriangleStrip, 4);

  GLCallRecorder recorder;
  m_renderer->DrawMesh(first, material, nullptr, nullptr);
  m_renderer->DrawMesh(second, material, nullptr, nullptr);
  const Calls calls = recorder.Take();
  // The first draw has to bind because the upload of `other` came last; the second finds the
  // texture in place. One bind for two draws is the expected total.
  EXPECT_EQ(Named(calls, "glBindTexture"),
            (Calls{GLCall::Of("glBindTexture", GL_TEXTURE_2D, Handle(used->GetGPUObject()))}));
  EXPECT_EQ(Named(calls, "glUseProgram").size(), 1u);
  EXPECT_EQ(Named(calls, "glEnableVertexAttribArray"),
            (Calls{GLCall::Of("glEnableVertexAttribArray", 0), GLCall::Of("glEnableVertexAttribArray", 1)}));
  // Both meshes share one vertex buffer, so the second draw needs neither a new bind nor a new
  // enable of the arrays.
  EXPECT_EQ(Named(calls, "glBindBuffer"),
            (Calls{GLCall::Of("glBindBuffer", GL_ARRAY_BUFFER, Handle(vertices->GetGPUObject()))}));
  EXPECT_EQ(Named(calls, "glDrawArrays").size(), 2u);
  EXPECT_EQ(m_renderer->GetShaderProgram(), program->GetGPUObject());

  // Another program turns the last mesh's arrays off and this mesh's on.
  auto otherMaterial = Material(Program());
  // Loading the second program made GL calls of its own; they are dropped here so that `switched`
  // holds the draw alone.
  recorder.Take();
  m_renderer->DrawMesh(first, otherMaterial, nullptr, nullptr);
  const Calls switched = recorder.Take();
  EXPECT_EQ(Named(switched, "glDisableVertexAttribArray").size(), 2u);
  EXPECT_EQ(Named(switched, "glEnableVertexAttribArray").size(), 2u);
  EXPECT_EQ(Named(switched, "glUseProgram").size(), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// For an indexed case an indexFormat of 1 selects the 32-bit buffer and 0 the 16-bit one.
// `expected` also serves as the trace message.
struct PrimitiveCase {
  int32_t primitive;
  bool indexed;
  uint8_t indexFormat;
  GLCall expected;
};

TEST_F(RendererGL2, MeshesAreDrawnWithTheirPrimitiveIndexTypeAndRange) {
  auto program = Program();
  auto material = Material(program);
  auto vertices = Vertices(16);
  // Both buffers are cut from this array: 16 bytes give eight 16-bit indices, 32 bytes give eight
  // 32-bit ones. A start of 2 and a count of 6 use exactly these eight, and each value stays below
  // the 16 vertices.
  const uint32_t indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  auto indices16 = Buffer(IQXBufferData::kIndexData, indices, 16);
  auto indices32 = Buffer(IQXBufferData::kIndexData, indices, 32);
  indices32->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormat32Bit);
  // Without indices the start is a vertex number. With indices GL wants a byte offset, so a start
  // of 2 becomes 2 × 2 = 4 for 16-bit indices and 2 × 4 = 8 for 32-bit ones.
  const PrimitiveCase cases[] = {
      {CQXMesh::Triangles, false, 0, GLCall::Of("glDrawArrays", GL_TRIANGLES, 2, 6)},
      {CQXMesh::TriangleStrip, false, 0, GLCall::Of("glDrawArrays", GL_TRIANGLE_STRIP, 2, 6)},
      {CQXMesh::Points, false, 0, GLCall::Of("glDrawArrays", GL_POINTS, 2, 6)},
      {CQXMesh::Triangles, true, 0, GLCall::Of("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 4)},
      {CQXMesh::Triangles, true, 1, GLCall::Of("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_INT, 8)},
  };
  for (const PrimitiveCase& c : cases) {
    SCOPED_TRACE(c.expected);
    auto mesh = Mesh(vertices, c.primitive, 6);
    mesh->SetDrawStart(2);
    // The second argument is true for 32-bit indices, in step with the format set on that buffer
    // above.
    if (c.indexed) mesh->SetIndexBuffer(c.indexFormat == 1 ? indices32 : indices16, c.indexFormat == 1);
    GLCallRecorder recorder;
    m_renderer->DrawMesh(mesh, material, nullptr, nullptr);
    const Calls calls = recorder.Take();
    Calls draws = Named(calls, c.indexed ? "glDrawElements" : "glDrawArrays");
    EXPECT_EQ(draws, Calls{c.expected});
  }
  // Nothing is drawn with a count of 0 or a missing mesh.
  GLCallRecorder recorder;
  m_renderer->DrawMesh(Mesh(vertices, CQXMesh::Triangles, 0), material, nullptr, nullptr);
  m_renderer->DrawMesh(nullptr, material, nullptr, nullptr);
  EXPECT_EQ(Named(recorder.Take(), "glDrawArrays"), Calls{});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererGL2, AMaterialWithoutAProgramIsReportedAndNotDrawn) {
  auto material = std::make_shared<CQXMaterial>();
  // The mesh is made before the recorder starts, since its vertex upload makes GL calls and the
  // check below expects none.
  auto mesh = Mesh(Vertices(4), CQXMesh::TriangleStrip, 4);
  qxtest::LogCapture log;
  GLCallRecorder recorder;
  m_renderer->DrawMesh(mesh, material, nullptr, nullptr);
  EXPECT_EQ(recorder.Take(), Calls{});
  // An assertion rather than an expectation, because the next lines read the first log line and
  // need it to exist.
  ASSERT_EQ(log.Count("No shader specified, unable to render"), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXRendererGL2");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}

TEST_F(RendererGL2, TheMatrixUniformsCarryTheTransformTheWorldAndTheMeshMatrix) {
  auto program = Program();
  auto material = Material(program);
  auto mesh = Mesh(Vertices(4), CQXMesh::TriangleStrip, 4);
  // Scale, translation and projection do not commute, so a product taken in the wrong order gives
  // other numbers and is noticed.
  const glm::mat4 meshMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 3.0f, 1.0f));
  mesh->SetMatrix(meshMatrix);
  const glm::mat4 transform = glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f);
  m_renderer->SetCurrentTransform(transform);
  State().Viewport().Set(CQXViewport(1, 2, 30, 40));
  const GLuint handle = dynamic_cast<CQXGLShaderProgram&>(*program->GetGPUObject()).GetHandle();
  // Reads the value out of the GL program itself, which need not be current for this. `count` must
  // cover the whole uniform, 16 floats for a mat4 and 4 for a vec4, because glGetUniformfv writes
  // them all without knowing the vector's size.
  auto uniform = [handle](const char* name, int count) {
    std::vector<float> values(static_cast<size_t>(count));
    glGetUniformfv(handle, glGetUniformLocation(handle, name), values.data());
    return values;
  };
  // glm stores a matrix column by column in 16 adjacent floats, the same order in which GL returns
  // it.
  auto matrix = [](const glm::mat4& m) { return std::vector<float>(&m[0][0], &m[0][0] + 16); };

  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 6.0f, 0.0f));
  m_renderer->DrawMesh(mesh, material, nullptr, &world[0][0]);
  // The mesh matrix acts first, then the world, then the transform: the point (1, 1, 0) is scaled
  // to (2, 3, 0), moved to (7, 9, 0) and only then projected.
  EXPECT_EQ(uniform("QxMVPMatrix", 16), matrix(transform * world * meshMatrix));
  EXPECT_EQ(uniform("QxMatrices[1]", 16), matrix(world));
  EXPECT_EQ(uniform("QxViewportSize", 4), (std::vector<float>{1.0f, 2.0f, 30.0f, 40.0f}));

  // Without a world matrix (an effect's pass): transform × mesh matrix, and the world in
  // "QxMatrices" is the identity, not the world of the mesh drawn before.
  m_renderer->DrawMesh(mesh, material, nullptr, nullptr);
  EXPECT_EQ(uniform("QxMVPMatrix", 16), matrix(transform * meshMatrix));
  EXPECT_EQ(uniform("QxMatrices[0]", 16), matrix(transform));
  EXPECT_EQ(uniform("QxMatrices[1]", 16), matrix(glm::mat4(1.0f)));
  EXPECT_EQ(uniform("QxMatrices[2]", 16), matrix(meshMatrix));
}

// ---- Uniform values a program already holds ----

const char* const kSolidVertexShader = R"(
attribute vec4 QxVertexPosition;
uniform mat4 QxMVPMatrix;
void main() { gl_Position = QxMVPMatrix * QxVertexPosition; }
)";

// The colour comes from the material and the alpha from the node's uniform buffer, so a draw has
// to merge two sources. With an alpha of 1 the pixel is the material's colour unchanged.
const char* const kSolidFragmentShader = R"(
precision mediump float;
uniform vec4 QxColor;
uniform float QxAlpha;
void main() { gl_FragColor = QxColor * QxAlpha; }
)";

// A quad over the whole 64 × 64 frame, drawn with solid-colour materials and a node's uniform
// buffer that carries "QxAlpha".
class RendererGL2Uniforms : public RendererGL2 {
 protected:
  // What one draw did. `uniforms` says which values were sent, without the values themselves;
  // `pixel` shows whether the program really held the right ones.
  struct Drawn {
    Calls calls;     // every GL call of the draw
    Calls uniforms;  // the uniform sends among them, each with its location only
    CQXColor pixel;  // the middle of the frame afterwards
  };

  void SetUp() override {
    RendererGL2::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the renderer is used.
    if (HasFatalFailure()) return;
    // The corners are already in clip space, from -1 to 1, so the quad fills the frame without a
    // camera or a world matrix.
    const float corners[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    m_quad = Mesh(Vertices(4, corners), CQXMesh::TriangleStrip, 4);
    m_node = IQXMaterialFactory::GetInstance()->CreateUniformBuffer();
    SetAlpha(1.0f);
    auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
    framebuffer->SetSize(64, 64);
    // If this fails, SetUp returns before m_target is set, and TearDown then knows that nothing
    // was pushed.
    ASSERT_TRUE(framebuffer->EnsureGPUObject());
    m_draw->ProcessEvents();
    m_target = std::make_shared<TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 64, 64));
    m_target->SetFramebuffer(framebuffer);
    m_renderer->PushRenderTarget(m_target);
  }

  void TearDown() override {
    // Undoes the push of SetUp while the renderer still exists, hence before the base TearDown.
    if (m_target) m_renderer->PopRenderTarget();
    RendererGL2::TearDown();
  }

  // The solid vertex shader declares no QxVertexTexCoord, so the second attribute that Program()
  // names goes unused here.
  std::shared_ptr<CQXAssetShaderProgram> SolidProgram() { return Program(kSolidVertexShader, kSolidFragmentShader); }

  std::shared_ptr<CQXMaterial> Solid(const std::shared_ptr<CQXAssetShaderProgram>& program, const CQXColor& color) {
    auto material = Material(program);
    material->SetColor(color);
    return material;
  }

  // Changes the shared node buffer in place, so the next Draw() sees the new alpha without further
  // steps.
  void SetAlpha(float alpha) {
    m_node->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
  }

  // The program must be loaded and of the GL kind, as the static_cast is not checked. GL returns
  // -1 for a name that is not an active uniform.
  static GLint Location(const std::shared_ptr<CQXAssetShaderProgram>& program, const char* name) {
    return glGetUniformLocation(static_cast<CQXGLShaderProgram&>(*program->GetGPUObject()).GetHandle(), name);
  }

  Drawn Draw(const std::shared_ptr<CQXMaterial>& material) {
    Drawn drawn;
    GLCallRecorder recorder;
    m_renderer->DrawMesh(m_quad, material, m_node, nullptr);
    // The calls are taken before the frame is read back, so the GL calls of ReadPixels are not
    // counted as part of the draw.
    drawn.calls = recorder.Take();
    for (const GLCall& call : drawn.calls) {
      // rfind with position 0 tests for a prefix: "glUniform4fv" and "glUniformMatrix4fv" match,
      // "glUseProgram" does not. The first argument of each glUniform call is the location, so
      // args[0] is enough to tell the uniforms apart.
      if (call.name.rfind("glUniform", 0) == 0) drawn.uniforms.push_back(GLCall{call.name, {call.args[0]}});
    }
    const std::unique_ptr<CQXBitmap> frame =
        QxGPUExportUtilities::ReadPixels(*m_target, CQXViewport(0, 0, 64, 64), false);
    // If the read fails, `pixel` keeps its default value and the caller's colour check has to
    // notice.
    if (frame != nullptr) drawn.pixel = frame->GetPixel(32, 32);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return drawn;
  }

  std::shared_ptr<CQXMesh> m_quad;
  std::shared_ptr<IQXUniformBufferObject> m_node;
  std::shared_ptr<TestRenderTarget> m_target;
};

const CQXColor kSolidRed(255, 0, 0, 255);
const CQXColor kSolidGreen(0, 255, 0, 255);
const CQXColor kSolidBlue(0, 0, 255, 255);

TEST_F(RendererGL2Uniforms, AValueTheProgramHoldsIsNotSentAgainAndAChangedOneIs) {
  auto program = SolidProgram();
  const GLint color = Location(program, "QxColor");
  const GLint alpha = Location(program, "QxAlpha");
  const GLint mvp = Location(program, "QxMVPMatrix");
  auto red = Solid(program, kSolidRed);
  auto alsoRed = Solid(program, kSolidRed);

  // The material's values, then the node's, then the matrix.
  Drawn drawn = Draw(red);
  EXPECT_EQ(drawn.uniforms, (Calls{GLCall::Of("glUniform4fv", color), GLCall::Of("glUniform1fv", alpha),
                                   GLCall::Of("glUniformMatrix4fv", mvp)}));
  EXPECT_EQ(drawn.pixel, kSolidRed);
  // The same values again, from the same material or from another one.
  for (const auto& material : {red, alsoRed}) {
    // alsoRed is a different material with equal values. Sending nothing for it shows that values
    // are compared with what the program holds, not by which material set them.
    drawn = Draw(material);
    EXPECT_EQ(drawn.uniforms, Calls{});
    EXPECT_EQ(Named(drawn.calls, "glDrawArrays").size(), 1u);
    EXPECT_EQ(drawn.pixel, kSolidRed);
  }

  red->SetColor(kSolidBlue);
  drawn = Draw(red);
  // Only the colour differs from what the program holds, so the alpha and the matrix stay unsent.
  EXPECT_EQ(drawn.uniforms, Calls{GLCall::Of("glUniform4fv", color)});
  EXPECT_EQ(drawn.pixel, kSolidBlue);
  SetAlpha(0.5f);
  // The program still holds blue from the draw before, so alsoRed has to send its red again,
  // together with the new alpha of 0.5.
  EXPECT_EQ(Draw(alsoRed).uniforms, (Calls{GLCall::Of("glUniform4fv", color), GLCall::Of("glUniform1fv", alpha)}));
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
  GLCallRecorder recorder;
  // Called directly because Draw() passes no world matrix. The moved world changes the product in
  // QxMVPMatrix, which must be sent once more.
  m_renderer->DrawMesh(m_quad, alsoRed, m_node, &world[0][0]);
  EXPECT_EQ(Named(recorder.Take(), "glUniformMatrix4fv").size(), 1u);
}

// One draw in the sequence, and whether its colour has to be sent.
struct ProgramSwitchStep {
  int material;  // 0 red, 1 blue (both with the first program), 2 green with the second
  bool colorSent;
};

TEST_F(RendererGL2Uniforms, EachProgramKeepsItsValuesWhileAnotherOneIsCurrent) {
  auto first = SolidProgram();
  auto second = SolidProgram();
  const std::shared_ptr<CQXMaterial> materials[] = {Solid(first, kSolidRed), Solid(first, kSolidBlue),
                                                    Solid(second, kSolidGreen)};
  const CQXColor colors[] = {kSolidRed, kSolidBlue, kSolidGreen};
  // The first program gets red and the second green. Red again is still held by the first, so it
  // is not sent; blue replaces it. Green is still held by the second. Red must then be sent once
  // more because the first now holds blue, and the last step repeats it without a send.
  const ProgramSwitchStep steps[] = {{0, true}, {2, true}, {0, false}, {1, true}, {2, false}, {0, true}, {0, false}};
  int index = 0;
  for (const ProgramSwitchStep& step : steps) {
    SCOPED_TRACE(index++);
    const Drawn drawn = Draw(materials[step.material]);
    // Only the colour is counted, since alpha and matrix do not change between the steps. The
    // pixel check catches a send that was wrongly left out.
    EXPECT_EQ(Named(drawn.uniforms, "glUniform4fv").size(), step.colorSent ? 1u : 0u);
    EXPECT_EQ(drawn.pixel, colors[step.material]);
  }
}

TEST_F(RendererGL2Uniforms, ARelinkedOrRebuiltProgramIsSentEveryValueAgain) {
  auto program = SolidProgram();
  auto red = Solid(program, kSolidRed);
  auto& glProgram = static_cast<CQXGLShaderProgram&>(*program->GetGPUObject());
  // Leaves the program holding all three values, so that without the new link the next draw would
  // send none.
  Draw(red);

  // Linking again resets every uniform of the program in GL.
  glProgram.Load(program);
  ASSERT_EQ(glProgram.GetState(), IQXGPUObject::Loaded);
  Drawn drawn = Draw(red);
  // The three are colour, alpha and matrix. Values remembered from before the link would leave
  // GL's zeros in place, and the quad would not come out red.
  EXPECT_EQ(drawn.uniforms.size(), 3u);
  EXPECT_EQ(drawn.pixel, kSolidRed);

  // Rebuilt under a new name, the program is made current again and starts from GL's defaults.
  const GLuint oldName = glProgram.GetHandle();
  glProgram.FreeHandle();
  const GLuint placeholder = glCreateProgram();  // keeps GL from handing the old name straight back
  glProgram.GenerateHandle();
  glProgram.Load(program);
  // The new name must differ from the old one, or the glUseProgram check below could not tell a
  // rebuilt program from the one used before.
  ASSERT_NE(glProgram.GetHandle(), oldName);
  drawn = Draw(red);
  EXPECT_EQ(Named(drawn.calls, "glUseProgram"), (Calls{GLCall::Of("glUseProgram", glProgram.GetHandle())}));
  EXPECT_EQ(drawn.uniforms.size(), 3u);
  EXPECT_EQ(drawn.pixel, kSolidRed);
  glDeleteProgram(placeholder);
}

// 200,000 vertices of quads over one shared pattern of 16-bit indices: 6 indices and 4 vertices
// a group, so a chunk is 6 × 65,536 ÷ 4 = 98,304 indices and addresses 65,536 vertices.
TEST_F(RendererGL2, ARebasedMeshIsDrawnInChunksThatEachAddressTheNextVertices) {
  constexpr int32_t kVertices = 200000;
  constexpr int32_t kChunk = 98304;
  // 200,000 ÷ 4 = 50,000 groups of 6 indices, 300,000 in all.
  constexpr int32_t kCount = kVertices / 4 * 6;
  // The pattern repeats after one chunk; it is long enough for the whole range, which the cases
  // at the end draw in one go.
  std::vector<uint16_t> pattern(kCount);
  for (int32_t group = 0; group < kCount / 6; ++group) {
    // A chunk has 98,304 ÷ 6 = 16,384 groups, so the largest start is 16,383 × 4 = 65,532 and its
    // last vertex 65,535, just within 16 bits. Group 16,384 starts at 0 again.
    const uint16_t first = static_cast<uint16_t>((group % (kChunk / 6)) * 4);
    const uint16_t quad[6] = {first,
                              static_cast<uint16_t>(first + 1),
                              static_cast<uint16_t>(first + 2),
                              static_cast<uint16_t>(first + 2),
                              static_cast<uint16_t>(first + 1),
                              static_cast<uint16_t>(first + 3)};
    std::copy(quad, quad + 6, pattern.begin() + group * 6);
  }
  auto indices = Buffer(IQXBufferData::kIndexData, pattern.data(), kCount * 2);
  indices->SetIndexFormat(CQXAssetBufferObjectData::kIndexFormatBatched);
  // The order is indices per group, then vertices per group; the chunk size follows from both.
  indices->SetIndexBatchLimits(6, 4);
  auto material = Material(Program());
  auto mesh = Mesh(Vertices(kVertices), CQXMesh::Triangles, kCount);
  mesh->SetIndexBuffer(indices, false);

  GLCallRecorder recorder;
  m_renderer->DrawMesh(mesh, material, nullptr, nullptr);
  const Calls calls = recorder.Take();
  Calls expected;
  // Three full chunks cover 294,912 indices, which leaves 5,088 for the fourth. Those are 848
  // groups or 3,392 vertices, and 3 × 65,536 + 3,392 is exactly 200,000.
  for (int64_t k = 0; k < 4; ++k) {
    const uintptr_t base = static_cast<uintptr_t>(k * 65536 * kStride);
    expected.push_back(GLCall::Of("glVertexAttribPointer", 0, 3, GL_FLOAT, GL_FALSE, kStride, base));
    expected.push_back(GLCall::Of("glVertexAttribPointer", 1, 2, GL_FLOAT, GL_FALSE, kStride, base + 12));
    const int32_t count = k < 3 ? kChunk : kCount - 3 * kChunk;
    // The index offset stays 0 because each chunk reuses the start of the pattern. What moves is
    // the vertex pointers, by 65,536 × 20 = 1,310,720 bytes a chunk, so they must be set before
    // each draw call.
    expected.push_back(GLCall::Of("glDrawElements", GL_TRIANGLES, count, GL_UNSIGNED_SHORT, 0));
  }
  // Pointer and draw calls are kept in one list, so their order is compared too: pointers set
  // after their draw would fail.
  Calls seen;
  for (const GLCall& call : calls)
    if (call.name == "glVertexAttribPointer" || call.name == "glDrawElements") seen.push_back(call);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // A pattern that names no vertices per group, or too few indices for one chunk, is drawn whole.
  for (const auto& [groupIndices, groupVertices] : {std::pair<uint8_t, uint8_t>{6, 0}, {0, 4}}) {
    // Neither pair gives a usable chunk size: {6, 0} would mean a division by 0, and {0, 4} a
    // chunk of 0 indices that makes no progress.
    indices->SetIndexBatchLimits(groupIndices, groupVertices);
    recorder.Take();
    m_renderer->DrawMesh(mesh, material, nullptr, nullptr);
    EXPECT_EQ(Named(recorder.Take(), "glDrawElements"),
              (Calls{GLCall::Of("glDrawElements", GL_TRIANGLES, kCount, GL_UNSIGNED_SHORT, 0)}));
  }
}

// ---- A frame ----

// A 2 × 2 texture (red, green / blue, white) on a quad from (16, 16) to (48, 48), drawn with the
// built-in RGB program into the screen target, cleared to dark grey, and read back.
TEST_F(RendererGL2, ATexturedQuadDrawnThroughADrawListIsReadBackAsPixels) {
  CQXAssetManager manager;
  m_draw->ProcessEvents();
  auto program = QxAssetCast<CQXAssetShaderProgram>(manager.GetAsset(QxSystemAssetName::PROGRAM_3D_RGB));
  ASSERT_NE(program, nullptr);
  EXPECT_FALSE(program->IsGPULoaded()) << "a built-in program waits for its first draw";

  // Two rows of two RGBA texels, the row at v = 0 first. The quad below gives v = 0 to its edge at
  // y = 16.
  std::vector<uint8_t> texels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto texture = Texture(texels, 2, 2);
  const float quad[] = {16, 16, 0, 0, 0, 48, 16, 0, 1, 0, 16, 48, 0, 0, 1, 48, 48, 0, 1, 1};
  TestNode node;
  node.mesh = Mesh(Vertices(4, quad), CQXMesh::TriangleStrip, 4);
  node.material = Material(program);
  node.material->SetTexture(0, texture);
  node.uniforms = IQXMaterialFactory::GetInstance()->CreateUniformBuffer();
  const float alpha = 1.0f;
  node.uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);

  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(64, 64);
  ASSERT_TRUE(framebuffer->EnsureGPUObject());
  m_draw->ProcessEvents();
  auto screen = std::make_shared<TestRenderTarget>(CQXRenderTarget::Screen, CQXViewport(0, 0, 64, 64));
  screen->SetFramebuffer(framebuffer);
  // 0.25 × 255 is 63.75, which comes back as 64 in the background pixels.
  screen->SetClearColor(CQXColor(0.25f, 0.25f, 0.25f, 1.0f));
  TestNode root;
  root.target = screen;
  TestNode camera;
  camera.camera = true;
  // Bottom is 64 and top is 0, so y grows downwards and one unit is one pixel; the scene's (0, 0)
  // lands in the top left corner.
  camera.cameraProjectionView = glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f);

  CQXDrawList list;
  // The order matters: the target has to be current before the draw, and the camera matrix is what
  // turns the quad's pixel coordinates into clip space. The pop balances the push.
  list.Add(CQXDrawList::PushRenderTarget, &root);
  list.Add(CQXDrawList::LoadCameraMatrix, &camera);
  list.Add(CQXDrawList::DrawNode, &node);
  list.Add(CQXDrawList::PopRenderTarget);
  qxtest::LogCapture log;
  m_renderer->Render(list);
  // The message after << is evaluated only when the check fails, that is when there is a first
  // line to read.
  EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The program was not loaded before Render(), and no events are processed by the test in
  // between, so the draw itself must have brought it up.
  EXPECT_TRUE(program->IsGPULoaded());

  std::unique_ptr<CQXBitmap> bitmap = QxGPUExportUtilities::ReadPixels(*screen, CQXViewport(0, 0, 64, 64), false);
  ASSERT_NE(bitmap, nullptr);
  // Copies 64 × 64 × 4 = 16,384 bytes, which takes four bytes a pixel and rows without padding for
  // granted.
  std::vector<uint8_t> rgba(bitmap->GetData(), bitmap->GetData() + 64 * 64 * 4);
  // The picture is written but not compared; the pixel checks below decide the test.
  const std::filesystem::path png = qxtest::PicturePath("renderer_textured_quad.png");
  EXPECT_TRUE(qxtest::WritePng(png, 64, 64, rgba));
  // Top-down, as the scene sees it: the texture's first row at the top of the quad.
  EXPECT_EQ(bitmap->GetPixel(24, 24), CQXColor(255, 0, 0, 255));
  EXPECT_EQ(bitmap->GetPixel(40, 24), CQXColor(0, 255, 0, 255));
  EXPECT_EQ(bitmap->GetPixel(24, 40), CQXColor(0, 0, 255, 255));
  EXPECT_EQ(bitmap->GetPixel(40, 40), CQXColor(255, 255, 255, 255));
  // (8, 8) and (56, 56) lie outside the quad on opposite sides, so they show the clear colour and
  // that the quad does not spill over.
  EXPECT_EQ(bitmap->GetPixel(8, 8), CQXColor(64, 64, 64, 255));
  EXPECT_EQ(bitmap->GetPixel(56, 56), CQXColor(64, 64, 64, 255));
}

TEST_F(RendererGL2, ReadingMoreThanAnOffscreenTargetHoldsIsRefused) {
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(256, 256);
  TestRenderTarget target(CQXRenderTarget::ColorOnly, CQXViewport(0, 0, 256, 256));
  target.SetFramebuffer(framebuffer);
  qxtest::LogCapture log;
  // One side too large is enough: 300 exceeds the width of 256 although the height of 10 fits. The
  // result is null and the error is logged once.
  EXPECT_EQ(QxGPUExportUtilities::ReadPixels(target, CQXViewport(0, 0, 300, 10), true), nullptr);
  ASSERT_EQ(log.Count("Specified viewport exceeds the size of the buffer"), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "QxGPUExportUtilities::ReadPixels");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  // The limit is inclusive, so a read across the full width of 256 still gives a bitmap.
  EXPECT_NE(QxGPUExportUtilities::ReadPixels(target, CQXViewport(0, 0, 256, 10), true), nullptr);
}

}  // namespace
