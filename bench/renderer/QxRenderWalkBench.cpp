// The renderer's walk of a 2,000-draw list on the tests' headless context: 2,000 quad nodes that
// share one program and one texture, each with its own material, uniform buffer, mesh (over the
// shared unit quad) and world matrix, drawn into the screen target. The baseline issues the same
// GL calls for the same frame in a hand-written loop, with every location looked up beforehand,
// so the difference is what the walk costs on top of the driver.
//
// Both variants time the submission only (glFinish runs outside the clock) and report thread CPU
// time per frame; the program prints the medians per draw, their ratio and their difference (what
// the walk adds to each draw; the driver's own cost per call is in both). Counted once per
// variant, outside the timed loop, with the tests' GL call recorder: the GL calls per frame and
// the redundant binds (a program, buffer, texture, texture unit or framebuffer bound while GL
// already had it bound).
//
//   build/bench/qx_bench_render_walk [--benchmark_repetitions=9]

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../QxBenchGLEnvironment.h"
#include "../QxBenchMedians.h"
#include "QxDrawListTestSupport.h"
#include "QxGLCallRecorder.h"
#include "QxGPUTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kSize = 256;
constexpr float kQuad = 5.0f;

GLuint HandleOf(const std::shared_ptr<IQXGPUObject>& object) {
  const auto* buffer = dynamic_cast<const CQXGLAbstractBufferObject*>(object.get());
  return buffer != nullptr ? buffer->GetHandle() : 0;
}

// The render system, the asset manager with its system assets, and the frame's draw list.
class Scene {
 public:
  Scene() : m_gl(kSize, kSize) {
    renderer = CQXRenderSystem::GetInstance()->GetRenderer();
    renderer->Init(nullptr);
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());

    program = QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset();
    texture = std::make_shared<CQXAssetTexture>();
    auto bitmap = std::make_unique<CQXBitmap>();
    bitmap->Create(2, 2);
    bitmap->Fill(CQXColor(255, 128, 0, 255));
    texture->SetBitmap(std::move(bitmap));
    texture->EnsureGPUObject();

    screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kSize, kSize));
    m_root.target = screen;
    m_camera.camera = true;
    m_camera.cameraProjectionView = glm::ortho(0.0f, float(kSize), float(kSize), 0.0f, -1.0f, 1.0f);
    list.Add(CQXDrawList::PushRenderTarget, &m_root);
    list.Add(CQXDrawList::LoadCameraMatrix, &m_camera);

    CQXMeshFactory meshes;
    IQXMaterialFactory* factory = IQXMaterialFactory::GetInstance();
    const float alpha = 1.0f;
    nodes.resize(kDraws);
    for (int i = 0; i < kDraws; ++i) {
      qxtest::TestNode& node = nodes[static_cast<size_t>(i)];
      node.mesh = meshes.CreateQuadMesh(true, glm::vec2(kQuad, kQuad));
      node.material = std::make_shared<CQXMaterial>();
      node.material->SetShaderProgram(program);
      node.material->SetTexture(0, texture);
      node.uniforms = factory->CreateUniformBuffer();
      node.uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
      node.world = glm::translate(glm::mat4(1.0f), glm::vec3(float(i % 50) * kQuad, float(i / 50) * kQuad, 0.0f));
      list.Add(CQXDrawList::DrawNode, &node);
    }
    list.Add(CQXDrawList::PopRenderTarget);
    m_gl.ProcessDrawEvents();
  }

  bool IsReady() const { return program && program->IsGPULoaded() && texture->IsGPULoaded(); }

  IQXRenderer* renderer = nullptr;
  std::shared_ptr<CQXAssetShaderProgram> program;
  std::shared_ptr<CQXAssetTexture> texture;
  std::shared_ptr<CQXRenderTarget> screen;
  std::vector<qxtest::TestNode> nodes;
  CQXDrawList list;

 private:
  QxBenchGLEnvironment m_gl;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  qxtest::TestNode m_root;
  qxtest::TestNode m_camera;
};

// Never destroyed: the render system and the dispatcher it uses would go first at exit.
Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// The baseline: the calls the renderer sends for the same frame once its caches have settled,
// written out by hand. What stays bound from frame to frame (framebuffer, program, arrays, vertex
// buffer, texture, viewport, clear colour) and the uniform values every draw shares (texture
// matrix, colour, sampler, alpha), which the program keeps, are set once here; locations are
// looked up once; the matrices are multiplied with GLM as the renderer does.
class DirectFrame {
 public:
  explicit DirectFrame(Scene& scene) : m_scene(scene) {
    const auto* program = dynamic_cast<const CQXGLShaderProgram*>(scene.program->GetGPUObject().get());
    const GLuint name = program != nullptr ? program->GetHandle() : 0;
    m_matrices = glGetUniformLocation(name, "QxMatrices");
    m_color = glGetUniformLocation(name, "QxColor");
    m_textureMatrix = glGetUniformLocation(name, "QxTextureMatrix0");
    m_alpha = glGetUniformLocation(name, "QxAlpha");
    m_sampler = glGetUniformLocation(name, "QxTexture0");
    m_camera = glm::ortho(0.0f, float(kSize), float(kSize), 0.0f, -1.0f, 1.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glViewport(0, 0, kSize, kSize);
    glScissor(0, 0, kSize, kSize);
    glUseProgram(name);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, HandleOf(QxSystemAssets::NORMALIZED_QUAD_YFLIP_VBO.GetSystemAsset()->GetGPUObject()));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, HandleOf(scene.texture->GetGPUObject()));
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const glm::mat3 identity(1.0f);
    const float alpha = 1.0f;
    glUniformMatrix3fv(m_textureMatrix, 1, GL_FALSE, &identity[0][0]);
    glUniform4fv(m_color, 1, white);
    glUniform1i(m_sampler, 0);
    glUniform1fv(m_alpha, 1, &alpha);
  }

  bool IsReady() const { return m_matrices != -1 && m_color != -1 && m_textureMatrix != -1 && m_alpha != -1; }

  void operator()() const {
    glEnable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0);
    glm::mat4 matrices[3] = {m_camera, glm::mat4(1.0f), glm::mat4(1.0f)};
    for (const qxtest::TestNode& node : m_scene.nodes) {
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
      matrices[1] = node.world;
      matrices[2] = node.mesh->GetMatrix();
      glUniformMatrix4fv(m_matrices, 3, GL_FALSE, &matrices[0][0][0]);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
  }

 private:
  Scene& m_scene;
  GLint m_matrices = -1;
  GLint m_color = -1;
  GLint m_textureMatrix = -1;
  GLint m_alpha = -1;
  GLint m_sampler = -1;
  glm::mat4 m_camera{1.0f};
};

// Binds that change nothing, found by following GL's bindings through the recorded calls from
// what GL reports before the frame. Texture bindings are followed per unit.
std::string Key(const std::string& kind, double target) { return kind + std::to_string(static_cast<int64_t>(target)); }

int CountRedundantBinds(const std::vector<qxtest::GLCall>& calls, std::map<std::string, double> bound) {
  int redundant = 0;
  auto bind = [&](const std::string& key, double name) {
    const auto found = bound.find(key);
    if (found != bound.end() && found->second == name) ++redundant;
    bound[key] = name;
  };
  for (const qxtest::GLCall& call : calls) {
    if (call.name == "glUseProgram") {
      bind("program", call.args[0]);
    } else if (call.name == "glActiveTexture") {
      bind("unit", call.args[0]);
    } else if (call.name == "glBindTexture") {
      bind(Key(Key("texture", bound.count("unit") ? bound["unit"] : 0) + "/", call.args[0]), call.args[1]);
    } else if (call.name == "glBindBuffer" || call.name == "glBindFramebuffer" || call.name == "glBindRenderbuffer") {
      bind(Key(call.name, call.args[0]), call.args[1]);
    }
  }
  return redundant;
}

std::map<std::string, double> CurrentBindings() {
  GLint program = 0, unit = 0, texture = 0, array = 0, elements = 0, framebuffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  return {{"program", program},
          {"unit", unit},
          {Key(Key("texture", unit) + "/", GL_TEXTURE_2D), texture},
          {Key("glBindBuffer", GL_ARRAY_BUFFER), array},
          {Key("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER), elements},
          {Key("glBindFramebuffer", GL_FRAMEBUFFER), framebuffer}};
}

struct FrameCounts {
  size_t calls = 0;
  size_t binds = 0;
  int redundantBinds = 0;
  size_t firstFrameBinds = 0;
  int firstFrameRedundantBinds = 0;
};

size_t CountBinds(const std::vector<qxtest::GLCall>& calls) {
  size_t binds = 0;
  for (const qxtest::GLCall& call : calls)
    binds += call.name.rfind("glBind", 0) == 0 || call.name == "glUseProgram" || call.name == "glActiveTexture";
  return binds;
}

// The first frame, which binds everything it uses, and the next one, after every cache settled.
template <typename Frame>
FrameCounts Count(Frame frame) {
  FrameCounts counts;
  std::map<std::string, double> before = CurrentBindings();
  qxtest::GLCallRecorder recorder;
  frame();
  std::vector<qxtest::GLCall> calls = recorder.Take();
  counts.firstFrameBinds = CountBinds(calls);
  counts.firstFrameRedundantBinds = CountRedundantBinds(calls, before);
  glFinish();
  before = CurrentBindings();
  frame();
  calls = recorder.Take();
  counts.calls = calls.size();
  counts.binds = CountBinds(calls);
  counts.redundantBinds = CountRedundantBinds(calls, before);
  return counts;
}

void Report(benchmark::State& bench, const FrameCounts& counts) {
  bench.counters["gl_calls_per_frame"] = static_cast<double>(counts.calls);
  bench.counters["binds_per_frame"] = static_cast<double>(counts.binds);
  bench.counters["redundant_binds"] = counts.redundantBinds;
  bench.counters["first_frame_binds"] = static_cast<double>(counts.firstFrameBinds);
  bench.counters["first_frame_redundant"] = counts.firstFrameRedundantBinds;
  if (glGetError() != GL_NO_ERROR) bench.SkipWithError("GL reported an error");
}

void BM_RenderWalk(benchmark::State& bench) {
  Scene& scene = TheScene();
  if (!scene.IsReady()) return bench.SkipWithError("the program or the texture did not load");
  const FrameCounts counts = Count([&] { scene.renderer->Render(scene.list); });
  for (auto _ : bench) {
    scene.renderer->Render(scene.list);
    bench.PauseTiming();
    glFinish();
    bench.ResumeTiming();
  }
  Report(bench, counts);
}
BENCHMARK(BM_RenderWalk)->Unit(benchmark::kMicrosecond);

void BM_DirectGLCalls(benchmark::State& bench) {
  Scene& scene = TheScene();
  if (!scene.IsReady()) return bench.SkipWithError("the program or the texture did not load");
  const DirectFrame frame(scene);
  if (!frame.IsReady()) return bench.SkipWithError("the program lacks a uniform the renderer sends");
  const FrameCounts counts = Count(frame);
  for (auto _ : bench) {
    frame();
    bench.PauseTiming();
    glFinish();
    bench.ResumeTiming();
  }
  Report(bench, counts);
}
BENCHMARK(BM_DirectGLCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto walk = reporter.medians.find("BM_RenderWalk");
  const auto direct = reporter.medians.find("BM_DirectGLCalls");
  if (walk != reporter.medians.end() && direct != reporter.medians.end() && direct->second.cpu > 0) {
    // The medians are in the benchmarks' unit, microseconds per frame.
    const double walkPerDraw = walk->second.cpu * 1000.0 / kDraws;
    const double directPerDraw = direct->second.cpu * 1000.0 / kDraws;
    std::printf(
        "per draw (CPU, median): render walk %.1f ns, direct GL calls %.1f ns, ratio %.2f, walk's own %.1f ns\n",
        walkPerDraw, directPerDraw, walk->second.cpu / direct->second.cpu, walkPerDraw - directPerDraw);
  }
  return 0;
}
