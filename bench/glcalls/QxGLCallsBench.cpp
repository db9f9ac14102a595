// GL calls per frame, with and without the render state cache: a 500-draw scene on the headless
// context, where every draw sets its render state (blend mode, depth, cull), binds a program and
// a texture and draws a quad. The cached frame sets the state through CQXRenderState and Apply;
// the direct frame sends the same GL state itself before every draw. Program and texture binds
// and the draws are the same in both.
//
// The calls are counted once per variant with the GL call recorder (outside the timed loop, as
// recording allocates) and reported as counters. Each variant is timed twice: argument 1 times the
// whole frame up to glFinish, the driver's drawing included; argument 0 times only the submission,
// with the glFinish outside the clock. Run: build/bench/qx_bench_glcalls (medians of 5 repetitions).

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxHeadlessGL.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxRenderState.h"

namespace {

constexpr int kDraws = 500;
constexpr int kSize = 256;

// What draw i asks for: a user interface mostly blends premultiplied over, every 20th draw is an
// opaque backdrop, and a run of 3D draws tests depth without culling.
struct DrawState {
  int32_t blendMode;
  bool depth;
  int32_t cullMode;
};

DrawState StateOfDraw(int i) {
  const bool is3D = i >= 400 && i < 450;
  return {i % 20 == 0 ? 0 : 1, is3D, is3D ? 0 : 2};
}

// The GL objects of the scene: PROGRAM_3D_RGB from the built-in table, two textures, and one
// vertex buffer holding every draw's quad.
class Scene {
 public:
  Scene() : m_gl(kSize, kSize) {
    if (!m_gl.IsReady()) {
      std::fprintf(stderr, "no headless context: %s\n", m_gl.Error().c_str());
      std::exit(1);
    }
    for (const CQXBuiltinProgram& builtin : QxGetBuiltinPrograms())
      if (builtin.name == QxSystemAssetName::PROGRAM_3D_RGB) m_program = Build(builtin);
    const uint8_t texels[2][4] = {{255, 128, 0, 255}, {0, 128, 255, 200}};
    for (int t = 0; t < 2; ++t) {
      glGenTextures(1, &m_textures[t]);
      glBindTexture(GL_TEXTURE_2D, m_textures[t]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels[t]);
    }
    // 500 quads of 10 × 10 pixels on a 25 × 20 grid, in clip coordinates; x, y, z, w, u, v.
    std::vector<float> vertices;
    for (int i = 0; i < kDraws; ++i) {
      const float x = -1.0f + (i % 25) * 0.08f;
      const float y = -1.0f + (i / 25) * 0.1f;
      for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {0.08f, 0.0f}, {0.0f, 0.08f}, {0.08f, 0.08f}})
        vertices.insert(vertices.end(), {x + dx, y + dy, 0.5f, 1.0f, dx / 0.08f, dy / 0.08f});
    }
    glGenBuffers(1, &m_vertices);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));

    glUseProgram(m_program);
    const float identity4[48] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0,
                                 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(m_program, "QxMatrices"), 3, GL_FALSE, identity4);
    glUniformMatrix3fv(glGetUniformLocation(m_program, "QxTextureMatrix0"), 1, GL_FALSE, identity3);
    glUniform4f(glGetUniformLocation(m_program, "QxColor"), 1, 1, 1, 1);
    glUniform1f(glGetUniformLocation(m_program, "QxAlpha"), 1);
    glUniform1i(glGetUniformLocation(m_program, "QxTexture0"), 0);
    glUseProgram(0);
  }

  // The program, a texture and the quad of draw i; the same in both frames.
  void Draw(int i) const {
    glUseProgram(m_program);
    glBindTexture(GL_TEXTURE_2D, m_textures[(i / 25) % 2]);
    glDrawArrays(GL_TRIANGLE_STRIP, 4 * i, 4);
  }

  bool IsReady() const { return m_program != 0; }

 private:
  static GLuint Build(const CQXBuiltinProgram& builtin) {
    const GLuint program = glCreateProgram();
    for (const uint32_t row : {builtin.vertexShader, builtin.fragmentShader}) {
      const CQXShaderSourceDescriptor& source = QxGetBuiltinShaders()[row];
      const GLuint shader = glCreateShader(source.shaderType == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
      glShaderSource(shader, 1, &source.text, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      glDeleteShader(shader);
    }
    for (const CQXBuiltinAttribute& attribute : builtin.attributes)
      glBindAttribLocation(program, static_cast<GLuint>(attribute.location), attribute.name);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? program : 0;
  }

  qxtest::HeadlessGL m_gl;
  GLuint m_program = 0;
  GLuint m_textures[2] = {};
  GLuint m_vertices = 0;
};

void CachedFrame(const Scene& scene, CQXRenderState& state) {
  state.ClearColor().Set(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  state.Apply();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (int i = 0; i < kDraws; ++i) {
    const DrawState s = StateOfDraw(i);
    state.BlendMode().Set(s.blendMode);
    state.DepthTest().Set(s.depth);
    state.DepthWrite().Set(s.depth);
    state.DepthFunction().Set(3);
    state.CullMode().Set(s.cullMode);
    state.Apply();
    scene.Draw(i);
  }
}

void SetCapability(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

void DirectFrame(const Scene& scene) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (int i = 0; i < kDraws; ++i) {
    const DrawState s = StateOfDraw(i);
    SetCapability(GL_BLEND, s.blendMode != 0);
    if (s.blendMode != 0) {
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    }
    SetCapability(GL_DEPTH_TEST, s.depth);
    glDepthMask(s.depth ? GL_TRUE : GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    SetCapability(GL_CULL_FACE, s.cullMode != 0);
    if (s.cullMode != 0) glCullFace(GL_BACK);
    scene.Draw(i);
  }
}

// Ends a timed frame: the driver's work is timed or not, as the benchmark's argument says.
void FinishFrame(benchmark::State& bench) {
  if (bench.range(0) != 0) {
    glFinish();
    return;
  }
  bench.PauseTiming();
  glFinish();
  bench.ResumeTiming();
}

// The calls one frame makes, counted after a first frame has settled the cache.
template <typename Frame>
size_t CountCalls(Frame frame) {
  frame();
  glFinish();
  qxtest::GLCallRecorder recorder;
  frame();
  return recorder.Calls().size();
}

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_FrameWithStateCache(benchmark::State& bench) {
  Scene& scene = TheScene();
  if (!scene.IsReady()) return bench.SkipWithError("PROGRAM_3D_RGB did not link");
  CQXRenderStateGL2 state(kSize, kSize);
  state.Viewport().Set(CQXViewport{0, 0, kSize, kSize});
  const size_t calls = CountCalls([&] { CachedFrame(scene, state); });
  const size_t direct = CountCalls([&] { DirectFrame(scene); });
  // The direct frame left GL state behind the cache's back.
  state.Invalidate();
  for (auto _ : bench) {
    CachedFrame(scene, state);
    FinishFrame(bench);
  }
  bench.counters["gl_calls_per_frame"] = static_cast<double>(calls);
  bench.counters["direct_to_cached_calls"] = static_cast<double>(direct) / static_cast<double>(calls);
}
BENCHMARK(BM_FrameWithStateCache)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_FrameWithoutStateCache(benchmark::State& bench) {
  Scene& scene = TheScene();
  if (!scene.IsReady()) return bench.SkipWithError("PROGRAM_3D_RGB did not link");
  glViewport(0, 0, kSize, kSize);
  const size_t calls = CountCalls([&] { DirectFrame(scene); });
  for (auto _ : bench) {
    DirectFrame(scene);
    FinishFrame(bench);
  }
  bench.counters["gl_calls_per_frame"] = static_cast<double>(calls);
}
BENCHMARK(BM_FrameWithoutStateCache)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
