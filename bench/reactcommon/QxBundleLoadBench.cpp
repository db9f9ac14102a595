// Loading a 5 MB bundle: a fresh runtime, the file read through JSBigFileString, the whole script
// evaluated (module definitions, then the first 200 modules run), the runtime torn down. Measured
// against JavaScriptCore's own `jsc` shell evaluating the same file in a process of its own; each
// side also has an empty-script line, so the fixed start-up costs (a process for the shell, a
// context for us) can be taken out of the comparison.
//
// The bundle is generated at start-up into a temporary folder, the same bytes on every run.
// Times are wall-clock: the engine collects and compiles on threads of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "cxxreact/JSBigString.h"
#include "jsi/JSCRuntime.h"
#include "jsi/jsi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace jsi = facebook::jsi;
using facebook::react::JSBigFileString;
using facebook::react::JSBigString;

constexpr size_t kBundleBytes = 5 * 1024 * 1024;

// The bundle string handed to the runtime as a script buffer.
class BigStringBuffer final : public jsi::Buffer {
 public:
  explicit BigStringBuffer(std::unique_ptr<const JSBigString> text) : m_text(std::move(text)) {}
  size_t size() const override { return m_text->size(); }
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(m_text->c_str()); }

 private:
  std::unique_ptr<const JSBigString> m_text;
};

// One module in the shape a bundler writes: a factory registered under its id with its
// dependencies, holding a style table, a render function with a loop, and strings of its own.
std::string moduleText(int id) {
  const std::string n = std::to_string(id);
  // Module 0 depends on nothing; every other one on an earlier module.
  const std::string dependency = id > 0 ? std::to_string((id * 31 + 7) % id) : "";
  const std::string requireCall = id > 0 ? "require(" + dependency + ")" : "null";
  return "__d(function (global, require, module, exports) {\n"
         "  \"use strict\";\n"
         "  var styles = {container: {flex: 1, padding: " + std::to_string(id % 24) +
         ", backgroundColor: \"#20" + std::to_string(10 + id % 90) + "30\"},\n"
         "    title: {fontSize: " + std::to_string(16 + id % 20) + ", color: \"#ffffff\", marginBottom: 8}};\n"
         "  function Tile" + n + "(props) {\n"
         "    var items = [];\n"
         "    for (var i = 0; i < props.count; i++) {\n"
         "      items.push({key: \"tile-" + n + "-\" + i, index: i, focused: i === props.focus});\n"
         "    }\n"
         "    if (props.count > " + std::to_string(id % 13) + ") { items.reverse(); }\n"
         "    return {type: \"View\", props: {style: styles.container, children: items}};\n"
         "  }\n"
         "  function describe" + n + "(value) {\n"
         "    switch (typeof value) {\n"
         "      case \"number\": return \"n:\" + value.toFixed(2);\n"
         "      case \"string\": return \"s:\" + value.toUpperCase();\n"
         "      default: return JSON.stringify(value);\n"
         "    }\n"
         "  }\n"
         "  module.exports = {Tile" + n + ": Tile" + n + ", describe: describe" + n +
         ", styles: styles,\n"
         "    label: \"Module " + n + ": a row of tiles for the home screen, rail " + std::to_string(id % 31) +
         "\", dependency: " + requireCall + "};\n"
         "}, " + n + ", [" + dependency + "]);\n";
}

std::string bundleText() {
  std::string text =
      "var global = this;\n"
      "var __modules = {};\n"
      "function __d(factory, id, dependencies) {\n"
      "  __modules[id] = {factory: factory, dependencies: dependencies, module: null};\n"
      "}\n"
      "function __r(id) {\n"
      "  var record = __modules[id];\n"
      "  if (record.module) return record.module.exports;\n"
      "  record.module = {exports: {}};\n"
      "  record.factory(global, __r, record.module, record.module.exports);\n"
      "  return record.module.exports;\n"
      "}\n";
  int id = 0;
  while (text.size() < kBundleBytes) text += moduleText(id++);
  text += "for (var m = 0; m < 200; m++) { __r(m); }\n";
  return text;
}

// The generated files, removed when the program ends.
class BundleFiles {
 public:
  BundleFiles() {
    std::string pattern = (fs::temp_directory_path() / "qx-bundle-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_folder = pattern;
    write(bundlePath(), bundleText());
    write(emptyPath(), "");
  }
  ~BundleFiles() {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  fs::path bundlePath() const { return m_folder / "bundle.js"; }
  fs::path emptyPath() const { return m_folder / "empty.js"; }

 private:
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  }

  fs::path m_folder;
};

const BundleFiles& files() {
  static BundleFiles instance;
  return instance;
}

void loadThroughRuntime(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) {
    std::unique_ptr<jsi::Runtime> runtime = facebook::jsc::makeJSCRuntime();
    try {
      runtime->evaluateScript(std::make_unique<BigStringBuffer>(JSBigFileString::fromFilePath(path.string())),
                              path.filename().string());
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

// The shell's exit status is checked so that a script error cannot pass for a fast load.
void loadThroughShell(benchmark::State& state, const fs::path& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string script = path.string();
  char program[] = "jsc";
  char* argv[] = {program, const_cast<char*>(script.c_str()), nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawnp(&child, program, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("no jsc shell on the PATH (Debian: libjavascriptcoregtk-4.0-bin)");
      break;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the jsc shell failed on the bundle");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}

void BM_BundleLoadOurs(benchmark::State& state) { loadThroughRuntime(state, files().bundlePath()); }
BENCHMARK(BM_BundleLoadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyScriptOurs(benchmark::State& state) { loadThroughRuntime(state, files().emptyPath()); }
BENCHMARK(BM_EmptyScriptOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BundleLoadJscShell(benchmark::State& state) { loadThroughShell(state, files().bundlePath()); }
BENCHMARK(BM_BundleLoadJscShell)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyScriptJscShell(benchmark::State& state) { loadThroughShell(state, files().emptyPath()); }
BENCHMARK(BM_EmptyScriptJscShell)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
