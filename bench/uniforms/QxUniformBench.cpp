// The per-draw cost of sending a material's uniform values: a software uniform buffer of 5 and of
// 10 values bound to the current program (a location lookup by key, a comparison with the value
// the program holds and one glUniform call per value), against the floor of the same glUniform
// calls with locations the caller already holds. Two buffers whose values all differ are bound in
// turn, so that every value is sent each time; BM_UniformBufferHeld binds one buffer again and
// again, which sends nothing once the program holds its values.
// Runs on the headless OpenGL ES context of the tests; no draw is issued, so the driver's
// rasteriser stays out of the numbers. Prints the median of each and the ratio buffer / raw.
//
//   build/bench/qx_bench_uniforms [--benchmark_repetitions=15]

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchMedians.h"
#include "QxHeadlessGL.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxUniformBuffer.h"

namespace {

const char* const kVertex =
    "attribute vec4 QxVertexPosition;\n"
    "uniform mat4 QxMVPMatrix;\n"
    "uniform mat3 QxTextureMatrix0;\n"
    "uniform vec4 QxViewportSize;\n"
    "uniform mat2 Skew;\n"
    "varying vec2 coord;\n"
    "void main() {\n"
    "  coord = (QxTextureMatrix0 * vec3(Skew * QxVertexPosition.xy, 1.0)).xy + QxViewportSize.xy;\n"
    "  gl_Position = QxMVPMatrix * QxVertexPosition;\n"
    "}\n";
const char* const kFragment =
    "precision mediump float;\n"
    "uniform vec4 QxColor;\n"
    "uniform float QxAlpha;\n"
    "uniform vec2 Offset;\n"
    "uniform vec3 Tint;\n"
    "uniform int Mode;\n"
    "uniform ivec4 Flags;\n"
    "varying vec2 coord;\n"
    "void main() {\n"
    "  vec4 c = QxColor * QxAlpha + vec4(Tint, float(Mode + Flags.x)) + vec4(coord + Offset, 0.0, 0.0);\n"
    "  gl_FragColor = c;\n"
    "}\n";

class BenchProgramAsset final : public IQXHardwareAsset, public IQXShaderProgramData {
 public:
  BenchProgramAsset() {
    m_shaders.push_back(Source(0, kVertex));
    m_shaders.push_back(Source(1, kFragment));
  }
  const IQXShaderProgramData* AsShaderProgramData() const override { return this; }
  void ClearGPULoadPending() override {}
  std::vector<Shader> GetShaderSources() const override { return m_shaders; }
  const std::vector<Attribute>& GetAttributes() const override { return m_attributes; }

 private:
  static Shader Source(uint32_t type, const char* text) {
    Shader shader;
    shader.shaderType = type;
    shader.code = reinterpret_cast<const uint8_t*>(text);
    return shader;
  }
  std::vector<Shader> m_shaders;
  std::vector<Attribute> m_attributes{{0, "QxVertexPosition"}};
};

// One value of the material, in the order a material would set them: the five first, then five
// more.
struct Value {
  const char* name;
  QxUniformType type;
  float data[16];
};

const Value kValues[] = {
    {"QxColor", QX_UNIFORM_VEC4, {1.0f, 0.5f, 0.25f, 1.0f}},
    {"QxAlpha", QX_UNIFORM_FLOAT, {0.8f}},
    {"QxMVPMatrix", QX_UNIFORM_MAT4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"QxTextureMatrix0", QX_UNIFORM_MAT3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"Offset", QX_UNIFORM_VEC2, {0.1f, 0.2f}},
    {"QxViewportSize", QX_UNIFORM_VEC4, {0, 0, 1280, 720}},
    {"Tint", QX_UNIFORM_VEC3, {0.3f, 0.2f, 0.1f}},
    {"Mode", QX_UNIFORM_INT, {}},
    {"Flags", QX_UNIFORM_IVEC4, {}},
    {"Skew", QX_UNIFORM_MAT2, {1, 0, 0, 1}},
};
const int32_t kInts[4] = {1, 2, 3, 4};

bool IsIntType(QxUniformType type) { return type == QX_UNIFORM_INT || type == QX_UNIFORM_IVEC4; }

// The headless context with the program current, shared by every benchmark of the run.
struct Scene {
  std::unique_ptr<qxtest::HeadlessGL> gl;
  CQXGLBindingCache cache;
  std::shared_ptr<CQXGLShaderProgram> program;

  static Scene& Get() {
    static Scene scene;
    return scene;
  }

 private:
  Scene() : gl(std::make_unique<qxtest::HeadlessGL>()) {
    if (!gl->IsReady()) return;
    CQXGLBindingCache::Install(&cache);
    program = std::make_shared<CQXGLShaderProgram>();
    program->GenerateHandle();
    program->Load(std::make_shared<BenchProgramAsset>());
    cache.UseProgram(program);
  }
};

bool Ready(benchmark::State& state) {
  Scene& scene = Scene::Get();
  if (scene.program && scene.program->GetState() == IQXGPUObject::Loaded) return true;
  state.SkipWithError(scene.gl->IsReady() ? "the program did not build" : scene.gl->Error().c_str());
  return false;
}

// The first count values; with offset, each number of them moved by it.
void Fill(CQXGLSoftwareUniformBuffer& uniforms, int64_t count, float offset) {
  for (int64_t i = 0; i < count; ++i) {
    const Value& value = kValues[i];
    float floats[16];
    int32_t ints[4];
    for (int j = 0; j < 16; ++j) floats[j] = value.data[j] + offset;
    for (int j = 0; j < 4; ++j) ints[j] = kInts[j] + static_cast<int32_t>(offset);
    uniforms.SetUniform(CQXUniformName(value.name), value.type, 1,
                        IsIntType(value.type) ? static_cast<const void*>(ints) : floats);
  }
}

void BM_UniformBuffer(benchmark::State& state) {
  if (!Ready(state)) return;
  CQXGLSoftwareUniformBuffer buffers[2];
  Fill(buffers[0], state.range(0), 0.0f);
  Fill(buffers[1], state.range(0), 1.0f);
  buffers[0].Bind();  // the locations are cached from here on, as after a program's first draw
  size_t next = 1;
  for (auto _ : state) {
    buffers[next].Bind();
    next ^= 1;
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}

void BM_UniformBufferHeld(benchmark::State& state) {
  if (!Ready(state)) return;
  CQXGLSoftwareUniformBuffer uniforms;
  Fill(uniforms, state.range(0), 2.0f);
  uniforms.Bind();
  for (auto _ : state) uniforms.Bind();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}

void BM_RawUniformCalls(benchmark::State& state) {
  if (!Ready(state)) return;
  const GLuint name = Scene::Get().program->GetHandle();
  GLint locations[10];
  for (int64_t i = 0; i < state.range(0); ++i) locations[i] = glGetUniformLocation(name, kValues[i].name);
  const int64_t count = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < count; ++i) {
      const Value& value = kValues[i];
      switch (value.type) {
        case QX_UNIFORM_FLOAT:
          glUniform1fv(locations[i], 1, value.data);
          break;
        case QX_UNIFORM_VEC2:
          glUniform2fv(locations[i], 1, value.data);
          break;
        case QX_UNIFORM_VEC3:
          glUniform3fv(locations[i], 1, value.data);
          break;
        case QX_UNIFORM_VEC4:
          glUniform4fv(locations[i], 1, value.data);
          break;
        case QX_UNIFORM_INT:
          glUniform1iv(locations[i], 1, kInts);
          break;
        case QX_UNIFORM_IVEC4:
          glUniform4iv(locations[i], 1, kInts);
          break;
        case QX_UNIFORM_MAT2:
          glUniformMatrix2fv(locations[i], 1, GL_FALSE, value.data);
          break;
        case QX_UNIFORM_MAT3:
          glUniformMatrix3fv(locations[i], 1, GL_FALSE, value.data);
          break;
        case QX_UNIFORM_MAT4:
          glUniformMatrix4fv(locations[i], 1, GL_FALSE, value.data);
          break;
        default:
          break;
      }
    }
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL reported an error");
}

BENCHMARK(BM_UniformBuffer)->Arg(5)->Arg(10);
BENCHMARK(BM_UniformBufferHeld)->Arg(5)->Arg(10);
BENCHMARK(BM_RawUniformCalls)->Arg(5)->Arg(10);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  for (const char* size : {"5", "10"}) {
    const auto buffer = reporter.medians.find(std::string("BM_UniformBuffer/") + size);
    const auto raw = reporter.medians.find(std::string("BM_RawUniformCalls/") + size);
    if (buffer == reporter.medians.end() || raw == reporter.medians.end() || raw->second.real <= 0) continue;
    const auto held = reporter.medians.find(std::string("BM_UniformBufferHeld/") + size);
    std::printf("%s uniforms: buffer %.1f ns, raw %.1f ns, ratio %.2f; values already held %.1f ns\n", size,
                buffer->second.real, raw->second.real, buffer->second.real / raw->second.real,
                held != reporter.medians.end() ? held->second.real : 0.0);
  }
  return 0;
}
