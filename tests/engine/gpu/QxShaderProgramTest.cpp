/*
 * Checks the GL shader program, the software uniform buffer, uniform name keys and the binding
 * cache's program tracking, mostly against a real headless context. ProgramAsset supplies
 * in-memory GLSL, Build turns it into a program, and the tests then compare object state, recorded
 * GL calls, captured log lines and values read back from GL. A program needs GenerateHandle before
 * Load, and a uniform buffer sends its values to the program last made current through the
 * installed binding cache, so the tests call UseProgram before Bind. Tests that record calls
 * create the recorder just before the step they measure, because it would otherwise pick up setup
 * calls too.
 */
#include "gpu/QxShaderProgram.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxGPUTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxRenderTestSupport.h"
#include "foundation/math/QxHash.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxMaterialFactory.h"

namespace {

using qxtest::GLCall;

// A shader-program asset as the asset layer will make one. The vertex source goes with its size,
// the fragment source without one (read up to its terminator), as both kinds of asset do.
class ProgramAsset final : public IQXHardwareAsset, public IQXShaderProgramData {
 public:
  // Shader type 0 is the vertex shader and 1 the fragment shader. Unless a test passes its own
  // attributes, QxVertexPosition is asked for at location 0.
  ProgramAsset(std::string vertex, std::string fragment, std::vector<Attribute> attributes = {{0, "QxVertexPosition"}})
      : m_attributes(std::move(attributes)) {
    AddShader(0, std::move(vertex), true);
    AddShader(1, std::move(fragment), false);
  }
  // Starts with no shaders, either to test that refusal or to add unusual kinds through AddShader.
  ProgramAsset() = default;

  // A codeType of 1 is accepted as GLSL source, while 0 is refused as precompiled, which
  // RefusedAssetsAndShaderKinds relies on.
  void AddShader(uint32_t shaderType, std::string source, bool withSize, int32_t codeType = 1) {
    // Each source gets its own heap string because the descriptor below keeps a raw pointer into
    // it. Strings held directly in the vector could move when it grows, and a short string's
    // characters would move with them.
    m_sources.push_back(std::make_unique<std::string>(std::move(source)));
    Shader shader;
    shader.shaderType = shaderType;
    shader.codeType = codeType;
    shader.code = reinterpret_cast<const uint8_t*>(m_sources.back()->c_str());
    // Size 0 means the length is unknown and the source is read up to its terminator; c_str()
    // guarantees there is one.
    shader.codeSize = withSize ? static_cast<uint32_t>(m_sources.back()->size()) : 0;
    m_shaders.push_back(shader);
  }

  const char* GetAssetTypeName() const override { return "CQXAssetShaderProgram"; }
  CQXString GetAssetName() const override { return "TestProgram"; }
  const IQXShaderProgramData* AsShaderProgramData() const override { return this; }
  void ClearGPULoadPending() override {}

  // The list is a copy, but its code pointers still lead into m_sources, so they are valid only
  // while this asset lives.
  std::vector<Shader> GetShaderSources() const override { return m_shaders; }
  const std::vector<Attribute>& GetAttributes() const override { return m_attributes; }

 private:
  // Owns the text that m_shaders points into; an entry must not be changed or dropped while its
  // descriptor is in use.
  std::vector<std::unique_ptr<std::string>> m_sources;
  std::vector<Shader> m_shaders;
  std::vector<Attribute> m_attributes;
};

// An asset of another kind than a shader program.
class TextureKindAsset final : public IQXHardwareAsset {
 public:
  // This name turns up in the "Incorrect asset type" message that RefusedAssetsAndShaderKinds
  // expects.
  const char* GetAssetTypeName() const override { return "CQXAssetTexture"; }
  void ClearGPULoadPending() override {}
};

const char* const kVertex = "attribute vec4 QxVertexPosition;\n" "void main() { gl_Position = QxVertexPosition; }\n";
// The output is the product of both uniforms, so a wrong or unsent value in either one shows in
// the drawn pixel.
const char* const kSolidFragment =
    "precision mediump float;\n"
    "uniform vec4 QxColor;\n"
    "uniform float QxAlpha;\n"
    "void main() { gl_FragColor = QxColor * QxAlpha; }\n";
// Fails to compile in either stage, so tests use it as a vertex or as a fragment source.
const char* const kBrokenSource = "void main() { this is not GLSL }\n";

std::shared_ptr<ProgramAsset> SolidAsset() { return std::make_shared<ProgramAsset>(kVertex, kSolidFragment); }

// Drops the arguments, for checks that care only about which calls were made and in what order.
std::vector<std::string> Names(const std::vector<GLCall>& calls) {
  std::vector<std::string> names;
  for (const GLCall& call : calls) names.push_back(call.name);
  return names;
}

size_t CountOf(const std::vector<GLCall>& calls, const std::string& name) {
  return static_cast<size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const GLCall& c) { return c.name == name; }));
}

// The count starts at -1, so a query GL refuses cannot be mistaken for a program with no shaders.
GLint AttachedShaderCount(GLuint program) {
  GLint count = -1;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
  return count;
}

// Room for 8 is ample, since a program here has at most two shaders. If GL refuses the query, got
// stays 0 and the list comes back empty.
std::vector<GLuint> AttachedShaders(GLuint program) {
  std::vector<GLuint> shaders(8);
  GLsizei got = 0;
  glGetAttachedShaders(program, 8, &got, shaders.data());
  shaders.resize(static_cast<size_t>(got));
  return shaders;
}

// The handle comes first because Load without one leaves the program Invalid. The outcome is not
// checked here, so that tests can also build programs meant to fail; callers look at GetState.
std::shared_ptr<CQXGLShaderProgram> Build(const std::shared_ptr<IQXHardwareAsset>& asset) {
  auto program = std::make_shared<CQXGLShaderProgram>();
  program->GenerateHandle();
  program->Load(asset);
  return program;
}

// Fills the viewport with the current program, the position attribute at the given location.
void DrawFullViewport(GLuint location) {
  // Four corners of clip space, drawn as a strip of two triangles that cover the viewport. With no
  // buffer bound, GL reads this client memory at the draw call, so it must still exist then; GL
  // fills in z = 0 and w = 1.
  static const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glEnableVertexAttribArray(location);
  glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 0, corners);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(location);
}

// Builds a program whose position attribute the asset puts at location 3, makes it current
// through the binding cache, sends its colour through a uniform buffer and draws; the pixel in
// the middle of the frame is what the program drew.
void BuildAndDraw(qxtest::HeadlessGL& gl, CQXGLBindingCache& cache) {
  // Location 3 is unlikely to be what the linker would pick for the only attribute, so finding it
  // there shows that the asset's binding was applied before linking.
  auto asset = std::make_shared<ProgramAsset>(kVertex, kSolidFragment,
                                              std::vector<IQXShaderProgramData::Attribute>{{3, "QxVertexPosition"}});
  std::shared_ptr<CQXGLShaderProgram> program = Build(asset);
  // A failed ASSERT leaves only this helper, which is enough because the tests calling it do
  // nothing afterwards.
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded) << program->GetInfoLog().GetCString();
  EXPECT_EQ(glGetAttribLocation(program->GetHandle(), "QxVertexPosition"), 3);

  // Must come before uniforms.Bind(), which finds its target program through the cache.
  cache.UseProgram(program);
  CQXGLSoftwareUniformBuffer uniforms;
  const float color[] = {1.0f, 0.5f, 0.25f, 1.0f};
  const float alpha = 0.8f;
  uniforms.SetUniform(CQXUniformName::Get(CQXUniformName::QxColor), QX_UNIFORM_VEC4, 1, color);
  uniforms.SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
  uniforms.Bind();

  // Clearing to all zeros makes a draw that never happened readable as 0, 0, 0, 0, which differs
  // from the expected pixel in every channel.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  DrawFullViewport(3);
  const std::vector<uint8_t> pixels = gl.ReadPixels();
  // Byte offset of the middle pixel, at four bytes each. In a 64 by 64 frame it would be (32 * 64
  // + 32) * 4 = 8320.
  const size_t middle = (static_cast<size_t>(gl.Height() / 2) * gl.Width() + gl.Width() / 2) * 4;
  const std::vector<uint8_t> drawn(pixels.begin() + middle, pixels.begin() + middle + 4);
  // Each channel is colour times alpha times 255: 1.0 * 0.8 gives 204, 0.5 * 0.8 gives 102, 0.25 *
  // 0.8 gives 51, and the alpha 1.0 * 0.8 gives 204 again.
  EXPECT_EQ(drawn, (std::vector<uint8_t>{204, 102, 51, 204}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A build that failed at the vertex shader, retried with sound sources: GL ES takes one shader of
// each kind per program, so whatever the failed build attached must be gone.
void RebuildAfterFailedBuild() {
  auto broken = std::make_shared<ProgramAsset>(kBrokenSource, kSolidFragment);
  std::shared_ptr<CQXGLShaderProgram> program = Build(broken);
  // Generated rather than Stale, because this program has never been loaded successfully.
  EXPECT_EQ(program->GetState(), IQXGPUObject::Generated);
  program->Load(SolidAsset());
  EXPECT_EQ(program->GetState(), IQXGPUObject::Loaded) << program->GetInfoLog().GetCString();
  // Exactly one vertex and one fragment shader; the broken vertex shader from the first attempt is
  // not counted among them.
  EXPECT_EQ(AttachedShaderCount(program->GetHandle()), 2);
  program->FreeHandle();
}

// A headless context with a binding cache installed, as the renderer will have one.
class ShaderProgramGL : public qxtest::WithBindingCache<qxtest::HeadlessGLTest> {};

// Runs the same helpers as ShaderProgramGL, so both kinds of context have to pass identical
// checks.
class GLES2OverrideShaderProgram : public qxtest::WithBindingCache<qxtest::GLES2OverrideTest> {};

// ---- Uniform names ----

TEST(UniformName, HashIsMurmurHash2) {
  // The check value of the usual hash test suite: each prefix of 0, 1, … 255 hashed with seed
  // 256 − length, then the 256 results hashed with seed 0.
  uint8_t key[256];
  // Room for 256 results of four bytes each.
  uint8_t hashes[256 * 4];
  for (uint32_t i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    // Hashes the first i bytes, 0 to i - 1, so key[i] itself only counts from the next round on.
    // The seed runs from 256 for the empty prefix down to 1 for the 255-byte one.
    const uint32_t hash = CQXHash::MurmurHash2(key, i, 256 - i);
    // Copies the hash in the machine's own byte order, so the final check value depends on that
    // order; it is the one for little-endian machines.
    std::memcpy(hashes + 4 * i, &hash, 4);
  }
  EXPECT_EQ(CQXHash::MurmurHash2(hashes, sizeof(hashes), 0), 0x27864C1Eu);
  // With seed 0 and no bytes there is nothing to mix in, so the result stays 0.
  EXPECT_EQ(CQXHash::MurmurHash2("", 0, 0), 0u);

  // Pins down how a name becomes a key: its 7 characters without the terminator, hashed with this
  // fixed seed.
  EXPECT_EQ(CQXUniformName("QxColor").GetHash(), CQXHash::MurmurHash2("QxColor", 7, 0xc70f6907u));
}

TEST(UniformName, KeysCompareByHashAlone) {
  const CQXUniformName first("ufiubaaa");
  const CQXUniformName second("udxjkaaa");
  // Asserted first, because the equality below would prove nothing about collisions if the hashes
  // differed.
  ASSERT_EQ(first.GetHash(), second.GetHash()) << "the two names were picked for their equal hash";
  EXPECT_EQ(first, second);
  EXPECT_NE(CQXUniformName("QxColor"), CQXUniformName("QxAlpha"));
  EXPECT_EQ(CQXUniformName(CQXString("QxColor")), CQXUniformName("QxColor"));
}

TEST(UniformName, EngineKeysInTheirOrder) {
  const char* const names[] = {"QxViewportSize", "QxColor",     "QxAlpha",    "QxMeshMatrix",   "QxModelMatrix",
                               "QxCameraMatrix", "QxMVPMatrix", "QxMVMatrix", "QxNormalMatrix", "QxMatrices"};
  // The loop is bounded by BuiltInCount, not by the array, so names must have an entry for each
  // built-in key, in enum order. Extend it together with the enum.
  for (uint32_t i = 0; i < CQXUniformName::BuiltInCount; ++i) {
    const CQXUniformName& key = CQXUniformName::Get(static_cast<CQXUniformName::BuiltIn>(i));
    EXPECT_STREQ(key.GetName().GetCString(), names[i]);
    EXPECT_EQ(key.GetHash(), CQXUniformName(names[i]).GetHash());
  }
  EXPECT_STREQ(CQXUniformName::Frag().GetName().GetCString(), "QxFrag");
  // Compares addresses: repeated calls return the same object, not equal copies.
  EXPECT_EQ(&CQXUniformName::Frag(), &CQXUniformName::Frag());
}

TEST(UniformName, TextureSlotKeysStayWhereTheyAreAsMoreAreRegistered) {
  // Two slots are numbers 0 and 1, so slot 1 is the last one that this call asks for.
  CQXUniformName::RegisterTextureSlots(2);
  const CQXUniformName* texture1 = CQXUniformName::Texture(1);
  ASSERT_NE(texture1, nullptr);
  EXPECT_STREQ(texture1->GetName().GetCString(), "QxTexture1");

  // Growing from 2 to 80 slots must not move existing keys, since callers may hold the pointers
  // that Texture returned earlier.
  CQXUniformName::RegisterTextureSlots(80);
  EXPECT_EQ(CQXUniformName::Texture(1), texture1);
  ASSERT_NE(CQXUniformName::TextureMatrix(79), nullptr);
  EXPECT_STREQ(CQXUniformName::TextureMatrix(79)->GetName().GetCString(), "QxTextureMatrix79");
  EXPECT_STREQ(CQXUniformName::Texture(10)->GetName().GetCString(), "QxTexture10");
  // With 80 slots the last valid number is 79. Anything beyond gives null instead of registering a
  // slot on demand.
  EXPECT_EQ(CQXUniformName::Texture(80), nullptr);
  EXPECT_EQ(CQXUniformName::TextureMatrix(1000), nullptr);
}

// ---- Factories and the null kinds ----

TEST(ShaderProgramFactory, KindsFollowTheNullRendererChoice) {
  // The created object is a temporary that lives until the end of the statement, so the cast
  // pointer may be compared here but not kept.
  EXPECT_NE(dynamic_cast<CQXGLShaderProgram*>(CQXGLMaterialFactory::CreateShaderProgram().get()), nullptr);
  EXPECT_NE(dynamic_cast<CQXGLSoftwareUniformBuffer*>(CQXGLMaterialFactory().CreateUniformBuffer().get()), nullptr);
  EXPECT_NE(dynamic_cast<CQXNullSoftwareUniformBuffer*>(CQXNullMaterialFactory().CreateUniformBuffer().get()), nullptr);
  // From here to the end of the test the null renderer is chosen, and the guard's destructor puts
  // the former choice back. The same static function now yields the null program, whereas the kind
  // of uniform buffer above followed from the factory used.
  qxtest::ScopedNullRenderer nullRenderer;
  EXPECT_NE(dynamic_cast<CQXNullShaderProgram*>(CQXGLMaterialFactory::CreateShaderProgram().get()), nullptr);
}

TEST_F(ShaderProgramGL, NullKindsMakeNoGLCall) {
  CQXNullShaderProgram program;
  CQXNullSoftwareUniformBuffer uniforms;
  // Created before GenerateHandle, so that even creating the program's name would be noticed.
  qxtest::GLCallRecorder recorder;
  program.GenerateHandle();
  program.Load(SolidAsset());
  program.Bind();
  EXPECT_TRUE(program.GetInfoLog().IsEmpty());
  EXPECT_TRUE(program.GetProgramInfoLog().IsEmpty());
  program.Unload();
  program.FreeHandle();
  program.InvalidateHandle();
  const float value = 1.0f;
  uniforms.SetUniform(CQXUniformName("QxAlpha"), QX_UNIFORM_FLOAT, 1, &value);
  uniforms.Bind();
  uniforms.RemoveUniform(CQXUniformName("QxAlpha"));
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(program.GetState(), IQXGPUObject::Invalid);
}

// ---- Building ----

TEST_F(ShaderProgramGL, ProgramBuildsFromTwoShadersAndDraws) { BuildAndDraw(*m_gl, m_cache); }

// Follows a failed vertex compile through the recorded calls, the program's state and the log,
// then shows that the same object can still load and how a later failure differs.
TEST_F(ShaderProgramGL, VertexCompileFailureStopsBeforeTheFragmentShader) {
  qxtest::LogCapture log;
  auto program = std::make_shared<CQXGLShaderProgram>();
  program->GenerateHandle();
  // Starts after GenerateHandle, so the list holds only what Load does.
  qxtest::GLCallRecorder recorder;
  program->Load(std::make_shared<ProgramAsset>(kBrokenSource, kSolidFragment));
  const std::vector<GLCall> calls = recorder.Take();
  // A single glShaderSource shows that the fragment source was never handed over. The vertex
  // shader is attached although it failed to compile, and nothing detaches it here, so the next
  // build has to clear it away.
  EXPECT_EQ(Names(calls),
            (std::vector<std::string>{"glBindAttribLocation", "glShaderSource", "glCompileShader", "glAttachShader"}));
  EXPECT_EQ(program->GetState(), IQXGPUObject::Generated);

  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // calls[1] is glShaderSource, whose first argument is the name of the shader; the log header
  // must show that same number.
  const GLuint vertex = static_cast<GLuint>(calls[1].args[0]);
  char header[64];
  std::snprintf(header, sizeof(header), "Shader %03u:\n==========\n", vertex);
  // rfind with position 0 is a prefix test: it returns 0 only if the message starts with this
  // text.
  EXPECT_EQ(lines[0].message.rfind(std::string("Unable to compile shader object : TestProgram (Vertex)\n") + header, 0),
            0u)
      << lines[0].message;
  EXPECT_GT(lines[0].message.size(),
            std::strlen("Unable to compile shader object : TestProgram (Vertex)\n") + std::strlen(header))
      << "the compiler's log follows";
  EXPECT_EQ(lines[0].tag, "CQXGLShaderProgram");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);

  // The log of the failed build stays readable until the next build.
  EXPECT_NE(std::string(program->GetInfoLog().GetCString()).find(header), std::string::npos);

  // After a success, a broken build leaves Stale.
  program->Load(SolidAsset());
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded);
  // This time the vertex shader compiles and the fragment shader fails. Stale marks a program that
  // was loaded before, whereas the first failure above left it Generated.
  program->Load(std::make_shared<ProgramAsset>(kVertex, kBrokenSource));
  EXPECT_EQ(program->GetState(), IQXGPUObject::Stale);
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, FailedBuildCanBeBuiltAgain) { RebuildAfterFailedBuild(); }

TEST_F(ShaderProgramGL, RebuildDetachesOldShadersAndForgetsLocations) {
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded);
  // The names have to be noted now, because after the rebuild the program can no longer report
  // them.
  const std::vector<GLuint> oldShaders = AttachedShaders(program->GetHandle());
  ASSERT_EQ(oldShaders.size(), 2u);
  const CQXUniformName tint("Tint");
  // Asking before the rebuild matters: it puts a -1 for Tint into the location cache, which the
  // new build must then discard.
  EXPECT_EQ(program->GetUniformLocation(tint), -1);

  const char* const tintFragment =
      "precision mediump float;\n"
      "uniform vec4 Tint;\n"
      "void main() { gl_FragColor = Tint; }\n";
  qxtest::GLCallRecorder recorder;
  program->Load(std::make_shared<ProgramAsset>(kVertex, tintFragment));
  const std::vector<GLCall> calls = recorder.Take();
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded);
  // Old shaders go first: detached and deleted before any new source is given.
  const auto firstSource =
      std::find_if(calls.begin(), calls.end(), [](const GLCall& c) { return c.name == "glShaderSource"; });
  // The calls up to, but not including, the first new source.
  const std::vector<GLCall> before(calls.begin(), firstSource);
  for (GLuint shader : oldShaders) {
    EXPECT_NE(std::find(before.begin(), before.end(), GLCall::Of("glDetachShader", program->GetHandle(), shader)),
              before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), GLCall::Of("glDeleteShader", shader)), before.end());
    // GL keeps a deleted shader alive while it is attached to a program, so this holds only if the
    // shader was detached as well as deleted.
    EXPECT_FALSE(glIsShader(shader));
  }
  EXPECT_EQ(CountOf(calls, "glLinkProgram"), 1u);
  EXPECT_GE(program->GetUniformLocation(tint), 0) << "the -1 of the old program was forgotten";
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, LinkFailureIsLoggedWithTheLinkLog) {
  qxtest::LogCapture log;
  // Both stages compile by themselves, but the fragment shader reads a varying that the vertex
  // shader does not declare, so the failure appears only at linking.
  const char* const unmatchedFragment =
      "precision mediump float;\n"
      "varying vec4 NeverWritten;\n"
      "void main() { gl_FragColor = NeverWritten; }\n";
  std::shared_ptr<CQXGLShaderProgram> program = Build(std::make_shared<ProgramAsset>(kVertex, unmatchedFragment));
  EXPECT_EQ(program->GetState(), IQXGPUObject::Generated);
  const std::string linkLog = program->GetProgramInfoLog().GetCString();
  EXPECT_FALSE(linkLog.empty());
  // The logged message carries the same text that GetProgramInfoLog returns afterwards.
  EXPECT_TRUE(log.Contains("Unable to link shader program : " + linkLog));
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, RefusedAssetsAndShaderKinds) {
  // One refused asset with the first log line it should cause. The tag is part of each case
  // because the shader-kind refusals are logged under QxGLShaderProgram, the others under
  // CQXGLShaderProgram.
  struct Case {
    const char* name;
    std::shared_ptr<IQXHardwareAsset> asset;
    std::string message;
    const char* tag;
  };
  auto compute = std::make_shared<ProgramAsset>();
  // Type 2 is refused for its kind; the source itself is valid GLSL, so a compile error cannot be
  // the cause.
  compute->AddShader(2, kVertex, true);
  auto precompiled = std::make_shared<ProgramAsset>();
  precompiled->AddShader(0, kVertex, true, 0);
  const Case cases[] = {
      {"no asset", nullptr, "Shader program asset is null", "CQXGLShaderProgram"},
      {"another kind", std::make_shared<TextureKindAsset>(), "Incorrect asset type: CQXAssetTexture",
       "CQXGLShaderProgram"},
      {"no shaders", std::make_shared<ProgramAsset>(),
       "No shader programm asset objects have been added to the shader program", "CQXGLShaderProgram"},
      {"compute shader", compute, "Unsupported feature: OpenGL compute shaders are not supported", "QxGLShaderProgram"},
      {"precompiled shader", precompiled,
       "Unsupported feature: Precompiled OpenGL ES Shaders are currently unsupported", "QxGLShaderProgram"},
  };
  // Every case runs on a fresh program and on one already loaded, since a refusal leaves the first
  // Generated and the second Stale.
  for (const bool loadedBefore : {false, true}) {
    for (const Case& c : cases) {
      auto program = std::make_shared<CQXGLShaderProgram>();
      program->GenerateHandle();
      if (loadedBefore) program->Load(SolidAsset());
      // Opened after the good load, so the first captured line comes from the refused one.
      qxtest::LogCapture log;
      program->Load(c.asset);
      const std::vector<qxtest::CapturedLine> lines = log.Lines();
      // Must be fatal, because the next checks read lines[0].
      ASSERT_FALSE(lines.empty()) << c.name;
      EXPECT_EQ(lines[0].message, c.message) << c.name;
      EXPECT_EQ(lines[0].tag, c.tag) << c.name;
      EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error) << c.name;
      EXPECT_EQ(program->GetState(), loadedBefore ? IQXGPUObject::Stale : IQXGPUObject::Generated) << c.name;
      program->FreeHandle();
    }
  }
  // A refused shader kind fails the build without leaving GL in an error.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Handles, unloading and logs ----

TEST_F(ShaderProgramGL, HandleLifecycle) {
  qxtest::LogCapture log;
  CQXGLShaderProgram program;
  program.Bind();
  EXPECT_TRUE(log.Contains("Shader program is invalid"));
  // Without a name there is nothing to build into.
  program.Load(SolidAsset());
  EXPECT_EQ(program.GetState(), IQXGPUObject::Invalid);

  program.GenerateHandle();
  const GLuint name = program.GetHandle();
  EXPECT_TRUE(glIsProgram(name));
  EXPECT_EQ(program.GetState(), IQXGPUObject::Generated);
  // A second call keeps the existing name; creating another would lose track of the first and leak
  // it.
  program.GenerateHandle();
  EXPECT_EQ(program.GetHandle(), name);

  program.Load(SolidAsset());
  const std::vector<GLuint> shaders = AttachedShaders(name);
  program.Bind();
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), name);
  // GL puts off deleting a program that is current, so without this glIsProgram would still be
  // true after FreeHandle.
  glUseProgram(0);

  program.FreeHandle();
  EXPECT_FALSE(glIsProgram(name));
  for (GLuint shader : shaders) EXPECT_FALSE(glIsShader(shader)) << "the program's shaders go with it";
  EXPECT_EQ(program.GetHandle(), 0u);
  EXPECT_EQ(program.GetState(), IQXGPUObject::Invalid);

  program.GenerateHandle();
  const GLuint second = program.GetHandle();
  // InvalidateHandle only forgets the name and leaves the GL object alive, unlike FreeHandle. That
  // is why the test kept the name and deletes the program itself.
  program.InvalidateHandle();
  EXPECT_TRUE(glIsProgram(second));
  EXPECT_EQ(program.GetState(), IQXGPUObject::Invalid);
  glDeleteProgram(second);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderProgramGL, UnloadDetachesAndDeletesTheShaders) {
  qxtest::LogCapture log;
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  const std::vector<GLuint> shaders = AttachedShaders(program->GetHandle());
  program->Unload();
  // Unload removes the shaders but keeps the program's name, so the state falls back to Generated
  // and not to Invalid.
  EXPECT_EQ(program->GetState(), IQXGPUObject::Generated);
  EXPECT_EQ(AttachedShaderCount(program->GetHandle()), 0);
  for (GLuint shader : shaders) EXPECT_FALSE(glIsShader(shader));
  EXPECT_FALSE(log.Contains("Nothing attached"));
  // Unloading twice is allowed; the second call finds no shaders and only logs that.
  program->Unload();
  EXPECT_TRUE(log.Contains("Nothing attached"));
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, InfoLogsNameTheProgramAndItsShaders) {
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  const std::vector<GLuint> shaders = AttachedShaders(program->GetHandle());
  char expected[256];
  // Names are padded to three digits, so program 3 reads "Program 003". Shaders are listed in the
  // order GL reports them, each with its header, its empty log and a line break.
  std::snprintf(expected, sizeof(expected),
                "Program %03u Info Log:\n===================\nShader %03u:\n==========\n\nShader %03u:\n==========\n\n",
                program->GetHandle(), shaders[0], shaders[1]);
  // Mesa's logs of a clean build are empty.
  EXPECT_EQ(std::string(program->GetInfoLog().GetCString()), expected);

  program->Unload();
  std::snprintf(expected, sizeof(expected), "Program %03u Info Log:\n===================\nNo shaders attached",
                program->GetHandle());
  EXPECT_EQ(std::string(program->GetInfoLog().GetCString()), expected);
  program->FreeHandle();
  // With the handle gone the name is 0, printed as 000, and the log can still be asked for.
  EXPECT_EQ(std::string(program->GetInfoLog().GetCString()),
            "Program 000 Info Log:\n===================\nNo shaders attached");
  EXPECT_TRUE(program->GetProgramInfoLog().IsEmpty());
}

// ---- Uniform locations ----

TEST_F(ShaderProgramGL, LocationsAreAskedOnceAndAMissingUniformStaysMinusOne) {
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  const CQXUniformName color("QxColor");
  const CQXUniformName missing("NotInTheProgram");
  // The first question for each name goes to GL and fills the cache; the missing one is stored as
  // -1.
  const int32_t colorLocation = program->GetUniformLocation(color);
  EXPECT_GE(colorLocation, 0);
  EXPECT_EQ(program->GetUniformLocation(missing), -1);

  // With the name forgotten, any question to GL would fail with an error; the cached answers come
  // back without one.
  const GLuint name = program->GetHandle();
  // Invalidating drops the name but keeps the cached locations, whereas the values already sent
  // are forgotten, as AnArrayAndItsElementsDoNotHideEachOthersValues shows.
  program->InvalidateHandle();
  EXPECT_EQ(program->GetUniformLocation(color), colorLocation);
  EXPECT_EQ(program->GetUniformLocation(missing), -1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteProgram(name);
}

// ---- Uniform buffers ----

struct UniformCase {
  const char* glslName;
  QxUniformType type;
  // Counts array elements, not components: two vec4 have count 2 and eight floats.
  int32_t count;
  std::vector<float> floats;  // float types
  std::vector<int32_t> ints;  // int types
};

TEST_F(ShaderProgramGL, UniformsOfEveryTypeReachTheProgram) {
  // The shader reads every uniform, including the second array element and the last column of each
  // matrix. A uniform that is never read may be dropped by the linker, and its location would then
  // be -1.
  const char* const fragment =
      "precision mediump float;\n"
      "uniform float uF; uniform vec2 uV2; uniform vec3 uV3; uniform vec4 uV4[2];\n"
      "uniform int uI; uniform ivec2 uI2; uniform ivec3 uI3; uniform ivec4 uI4;\n"
      "uniform mat2 uM2; uniform mat3 uM3; uniform mat4 uM4;\n"
      "void main() {\n"
      "  float f = uF + uV2.y + uV3.z + uV4[0].w + uV4[1].x + float(uI + uI2.y + uI3.z + uI4.w);\n"
      "  gl_FragColor = vec4(f + uM2[1].x + uM3[2].y + uM4[3].z);\n"
      "}\n";
  std::shared_ptr<CQXGLShaderProgram> program = Build(std::make_shared<ProgramAsset>(kVertex, fragment));
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded) << program->GetInfoLog().GetCString();

  // Gives n consecutive values from first on, so sequence(8, 6) is 6 to 13. Distinct values reveal
  // swapped components or matrix elements.
  auto sequence = [](size_t n, float first) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = first + static_cast<float>(i);
    return values;
  };
  const UniformCase cases[] = {
      {"uF", QX_UNIFORM_FLOAT, 1, {0.5f}, {}},
      {"uV2", QX_UNIFORM_VEC2, 1, {1.5f, 2.5f}, {}},
      {"uV3", QX_UNIFORM_VEC3, 1, {3, 4, 5}, {}},
      {"uV4", QX_UNIFORM_VEC4, 2, sequence(8, 6), {}},
      {"uI", QX_UNIFORM_INT, 1, {}, {-7}},
      {"uI2", QX_UNIFORM_IVEC2, 1, {}, {8, 9}},
      {"uI3", QX_UNIFORM_IVEC3, 1, {}, {10, 11, 12}},
      {"uI4", QX_UNIFORM_IVEC4, 1, {}, {13, 14, 15, 16}},
      {"uM2", QX_UNIFORM_MAT2, 1, sequence(4, 20), {}},
      {"uM3", QX_UNIFORM_MAT3, 1, sequence(9, 30), {}},
      {"uM4", QX_UNIFORM_MAT4, 1, sequence(16, 40), {}},
  };
  CQXGLSoftwareUniformBuffer uniforms;
  for (const UniformCase& c : cases) {
    // Exactly one of the two lists is filled in each case, and that one supplies the data.
    const void* data = c.floats.empty() ? static_cast<const void*>(c.ints.data()) : c.floats.data();
    uniforms.SetUniform(CQXUniformName(c.glslName), c.type, c.count, data);
  }
  m_cache.UseProgram(program);
  uniforms.Bind();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const GLuint name = program->GetHandle();
  for (const UniformCase& c : cases) {
    // Components of one array element: for uV4, 8 floats over count 2 give 4.
    const size_t perElement = (c.floats.empty() ? c.ints.size() : c.floats.size()) / static_cast<size_t>(c.count);
    // GL reads back one array element per location, so arrays are checked one element at a time.
    // For uV4[1] the expected values start at offset 4 and are 10, 11, 12 and 13.
    for (int32_t element = 0; element < c.count; ++element) {
      const std::string glslName =
          c.count > 1 ? std::string(c.glslName) + "[" + std::to_string(element) + "]" : c.glslName;
      const GLint location = glGetUniformLocation(name, glslName.c_str());
      ASSERT_GE(location, 0) << glslName;
      if (c.floats.empty()) {
        std::vector<GLint> read(16, 0);
        glGetUniformiv(name, location, read.data());
        read.resize(perElement);
        EXPECT_EQ(read, std::vector<GLint>(c.ints.begin(), c.ints.end())) << glslName;
      } else {
        // Sixteen floats hold the largest type, a mat4; the unused rest is cut off before
        // comparing. Matrices come back column by column, so equality also shows they were not
        // transposed.
        std::vector<GLfloat> read(16, 0);
        glGetUniformfv(name, location, read.data());
        read.resize(perElement);
        const auto first = c.floats.begin() + static_cast<std::ptrdiff_t>(perElement * element);
        EXPECT_EQ(read, std::vector<GLfloat>(first, first + static_cast<std::ptrdiff_t>(perElement))) << glslName;
      }
    }
  }
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, UniformBufferEdgeValues) {
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  m_cache.UseProgram(program);
  const GLint colorLocation = glGetUniformLocation(program->GetHandle(), "QxColor");
  const float color[] = {0.1f, 0.2f, 0.3f, 0.4f};
  // Set directly through GL, so there is a known value to find unchanged after the empty one is
  // sent.
  glUniform4fv(colorLocation, 1, color);

  CQXGLSoftwareUniformBuffer uniforms;
  // Count 0 stores an empty value, still sent with count 0; a type above 10 stores nothing and is
  // not sent; a value for a uniform the program lacks goes to location -1, which GL ignores.
  uniforms.SetUniform(CQXUniformName("QxColor"), QX_UNIFORM_VEC4, 0, color);
  uniforms.SetUniform(CQXUniformName("Unknown"), static_cast<QxUniformType>(11), 4, color);
  uniforms.SetUniform(CQXUniformName("NotInTheProgram"), QX_UNIFORM_FLOAT, 1, color);
  // The second pass must send the same two calls again: neither an empty value nor one for
  // location -1 counts as already held by the program.
  for (int pass = 0; pass < 2; ++pass) {
    qxtest::GLCallRecorder recorder;
    uniforms.Bind();
    std::vector<GLCall> calls = recorder.Take();
    for (GLCall& call : calls) call.args.resize(2);  // drop the value's address
    // Sorted by name so that the check does not depend on the order in which the buffer sends its
    // values.
    std::sort(calls.begin(), calls.end(), [](const GLCall& a, const GLCall& b) { return a.name < b.name; });
    EXPECT_EQ(calls,
              (std::vector<GLCall>{GLCall::Of("glUniform1fv", -1, 1), GLCall::Of("glUniform4fv", colorLocation, 0)}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  GLfloat read[4] = {};
  glGetUniformfv(program->GetHandle(), colorLocation, read);
  EXPECT_EQ(read[2], 0.3f) << "count 0 leaves the program's value as it was";

  // The empty value replaced by a real one; the others removed.
  const float white[4] = {1, 1, 1, 1};
  uniforms.SetUniform(CQXUniformName("QxColor"), QX_UNIFORM_VEC4, 1, white);
  uniforms.RemoveUniform(CQXUniformName("Unknown"));
  uniforms.RemoveUniform(CQXUniformName("NotInTheProgram"));
  {
    qxtest::GLCallRecorder recorder;
    uniforms.Bind();
    ASSERT_EQ(recorder.Calls().size(), 1u);
    // args[1] is the element count, so the stored 0 has been replaced by 1.
    EXPECT_EQ(recorder.Calls()[0].args[1], 1);
  }
  glGetUniformfv(program->GetHandle(), colorLocation, read);
  EXPECT_EQ(read[0], 1.0f);
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, AnArrayAndItsElementsDoNotHideEachOthersValues) {
  const char* const fragment =
      "precision mediump float;\n"
      "uniform vec4 uV4[2];\n"
      "uniform float uF;\n"
      "void main() { gl_FragColor = uV4[0] + uV4[1] * uF; }\n";
  std::shared_ptr<CQXGLShaderProgram> program = Build(std::make_shared<ProgramAsset>(kVertex, fragment));
  ASSERT_EQ(program->GetState(), IQXGPUObject::Loaded) << program->GetInfoLog().GetCString();
  m_cache.UseProgram(program);
  const GLuint name = program->GetHandle();
  const CQXUniformName whole("uV4");
  const CQXUniformName second("uV4[1]");
  const CQXUniformName plain("uF");
  const float both[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const float other[4] = {9, 9, 9, 9};
  const float one = 1.0f;
  // Counts the GL calls made while the given function runs. The recorder ends with the lambda, so
  // the read-backs between the sends are not counted.
  auto sent = [](auto send) {
    qxtest::GLCallRecorder recorder;
    send();
    return recorder.Take().size();
  };
  // Reads the first component of uV4[1] from GL itself: 5 after the whole array was sent, 9 after
  // the single element was.
  auto elementOne = [name] {
    GLfloat read[4] = {};
    glGetUniformfv(name, glGetUniformLocation(name, "uV4[1]"), read);
    return read[0];
  };

  EXPECT_EQ(sent([&] { program->SendUniform(whole, QX_UNIFORM_VEC4, 2, both); }), 1u);
  EXPECT_EQ(sent([&] { program->SendUniform(plain, QX_UNIFORM_FLOAT, 1, &one); }), 1u);
  EXPECT_EQ(sent([&] { program->SendUniform(whole, QX_UNIFORM_VEC4, 2, both); }), 0u) << "held";
  // The element overwrites part of the array: the array's values are sent again, and then the
  // element's; a plain uniform beside them keeps what it holds.
  EXPECT_EQ(sent([&] { program->SendUniform(second, QX_UNIFORM_VEC4, 1, other); }), 1u);
  EXPECT_EQ(elementOne(), 9.0f);
  // The array's values are the same as last time, yet they must go out again, because the element
  // sent in between changed half of them in GL.
  EXPECT_EQ(sent([&] { program->SendUniform(whole, QX_UNIFORM_VEC4, 2, both); }), 1u);
  EXPECT_EQ(elementOne(), 5.0f);
  EXPECT_EQ(sent([&] { program->SendUniform(second, QX_UNIFORM_VEC4, 1, other); }), 1u);
  EXPECT_EQ(elementOne(), 9.0f);
  EXPECT_EQ(sent([&] { program->SendUniform(plain, QX_UNIFORM_FLOAT, 1, &one); }), 0u);
  // A handle given up forgets every value.
  program->InvalidateHandle();
  // The check just before found this same value held, so a different answer now comes from the
  // invalidation alone.
  EXPECT_NE(program->PrepareUniformSend(plain, QX_UNIFORM_FLOAT, 1, &one), CQXGLShaderProgram::kValueHeld);
  glDeleteProgram(name);
}

TEST_F(ShaderProgramGL, EqualHashNamesShareOneValue) {
  const char* const fragment =
      "precision mediump float;\n"
      "uniform float ufiubaaa;\n"
      "void main() { gl_FragColor = vec4(ufiubaaa); }\n";
  std::shared_ptr<CQXGLShaderProgram> program = Build(std::make_shared<ProgramAsset>(kVertex, fragment));
  m_cache.UseProgram(program);
  CQXGLSoftwareUniformBuffer uniforms;
  const float first = 0.25f;
  const float second = 0.75f;
  uniforms.SetUniform(CQXUniformName("ufiubaaa"), QX_UNIFORM_FLOAT, 1, &first);
  // The two names have the same hash and so share one entry; the later value, 0.75, replaces 0.25
  // and Bind makes a single call.
  uniforms.SetUniform(CQXUniformName("udxjkaaa"), QX_UNIFORM_FLOAT, 1, &second);
  {
    qxtest::GLCallRecorder recorder;
    uniforms.Bind();
    EXPECT_EQ(recorder.Calls().size(), 1u);
  }
  GLfloat read = 0;
  glGetUniformfv(program->GetHandle(), glGetUniformLocation(program->GetHandle(), "ufiubaaa"), &read);
  EXPECT_EQ(read, second);
  // The program's cache answers the other name with the first one's location.
  EXPECT_EQ(program->GetUniformLocation(CQXUniformName("udxjkaaa")),
            glGetUniformLocation(program->GetHandle(), "ufiubaaa"));

  // Removing by the second name takes away the shared entry, so nothing is left to send for the
  // first name either.
  uniforms.RemoveUniform(CQXUniformName("udxjkaaa"));
  qxtest::GLCallRecorder recorder;
  uniforms.Bind();
  EXPECT_TRUE(recorder.Calls().empty());
  program->FreeHandle();
}

TEST_F(ShaderProgramGL, UniformBufferRefusalsAndMissingProgram) {
  qxtest::LogCapture log;
  CQXGLSoftwareUniformBuffer uniforms;
  const float value = 1.0f;
  uniforms.SetUniform(CQXUniformName("QxAlpha"), QX_UNIFORM_FLOAT, 1, &value);
  {
    qxtest::GLCallRecorder recorder;
    // A cache is installed but no program has been made current, which is logged differently from
    // having no cache at all, as tried next.
    uniforms.Bind();
    EXPECT_TRUE(recorder.Calls().empty());
  }
  CQXGLBindingCache::Install(nullptr);
  uniforms.Bind();
  // Put back at once, because the rest of the test needs the cache to find its program.
  CQXGLBindingCache::Install(&m_cache);
  EXPECT_EQ(log.Count("Renderer has no active shader"), 1u);
  EXPECT_EQ(log.Count("Render system instance is invalid"), 1u);

  // Values that would have the copy read past the caller's memory are refused and change nothing.
  uniforms.SetUniform(CQXUniformName("QxAlpha"), QX_UNIFORM_FLOAT, -1, &value);
  // A null pointer with a count above zero is refused, as is the negative count before it; each
  // logs one "Cannot store" line.
  uniforms.SetUniform(CQXUniformName("QxAlpha"), QX_UNIFORM_MAT4, 2, nullptr);
  EXPECT_EQ(log.Count("Cannot store"), 2u);
  for (const qxtest::CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CQXGLSoftwareUniformBuffer");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  m_cache.UseProgram(program);
  qxtest::GLCallRecorder recorder;
  uniforms.Bind();
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].name, "glUniform1fv");
  // Still the count of 1 from the first SetUniform: neither refused call replaced or removed the
  // stored value.
  EXPECT_EQ(recorder.Calls()[0].args[1], 1);
  program->FreeHandle();
}

// ---- The current program ----

TEST_F(ShaderProgramGL, UseProgramSkipsTheCurrentProgramUnlessItsNameChanged) {
  std::shared_ptr<CQXGLShaderProgram> program = Build(SolidAsset());
  std::shared_ptr<CQXGLShaderProgram> other = Build(SolidAsset());
  qxtest::GLCallRecorder recorder;
  m_cache.UseProgram(program);
  m_cache.UseProgram(program);
  m_cache.UseProgram(other);
  m_cache.UseProgram(program);
  // Four requests cause three calls, because the second one asks for the program that is already
  // current.
  EXPECT_EQ(recorder.Take(), (std::vector<GLCall>{GLCall::Of("glUseProgram", program->GetHandle()),
                                                  GLCall::Of("glUseProgram", other->GetHandle()),
                                                  GLCall::Of("glUseProgram", program->GetHandle())}));
  EXPECT_EQ(m_cache.GetShaderProgram(), program);

  // Rebuilt under a new name, the same object has to be used again.
  const GLuint oldName = program->GetHandle();
  program->FreeHandle();
  GLuint placeholder = glCreateProgram();  // keeps GL from handing the old name straight back
  program->GenerateHandle();
  program->Load(SolidAsset());
  // If GL had reused the old name, the next check could not tell a changed name from an unchanged
  // one.
  ASSERT_NE(program->GetHandle(), oldName);
  // Throws away the calls made by the rebuild, so that only those of UseProgram are compared.
  recorder.Take();
  m_cache.UseProgram(program);
  EXPECT_EQ(recorder.Take(), (std::vector<GLCall>{GLCall::Of("glUseProgram", program->GetHandle())}));

  m_cache.Reset();
  EXPECT_EQ(m_cache.GetShaderProgram(), nullptr);
  // Reset makes the cache forget its program, and this clears GL's own current program too, so
  // that the deletions below take effect at once.
  glUseProgram(0);
  glDeleteProgram(placeholder);
  program->FreeHandle();
  other->FreeHandle();
}

// ---- On a version 2 context ----

TEST_F(GLES2OverrideShaderProgram, BuildsAndDraws) { BuildAndDraw(*m_gl, m_cache); }

// The version 2 context must also accept a new vertex shader after the failed one, which it would
// refuse if the old one were still attached.
TEST_F(GLES2OverrideShaderProgram, FailedBuildCanBeBuiltAgain) { RebuildAfterFailedBuild(); }

}  // namespace
