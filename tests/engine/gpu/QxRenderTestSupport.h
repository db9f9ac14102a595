#pragma once
// Shared by the render tests: driver strings fed to GL detection without a context, a guard for
// the process-wide null-renderer choice, the fixture of the tests that need an ES 2.0 context, and
// reading the context's integer state.

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "QxHeadlessGL.h"

#include "gpu/QxGLWrangler.h"
#include "renderer/QxRenderSystem.h"

namespace qxtest {

// -1 when GL does not answer the query.
inline GLint GetInt(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// What a driver would answer; null members answer null.
struct DriverStrings {
  const char* version = nullptr;
  const char* extensions = nullptr;
  const char* vendor = "Vendor";
  const char* renderer = "Renderer";
  const char* shadingLanguageVersion = "Shading Language";

  QxGLWrangler::StringSource Source() const {
    return [this](uint32_t name) -> const char* {
      switch (name) {
        case GL_VERSION:
          return version;
        case GL_EXTENSIONS:
          return extensions;
        case GL_VENDOR:
          return vendor;
        case GL_RENDERER:
          return renderer;
        case GL_SHADING_LANGUAGE_VERSION:
          return shadingLanguageVersion;
        default:
          return nullptr;
      }
    };
  }
};

class ScopedNullRenderer {
 public:
  ScopedNullRenderer() : m_previous(CQXRenderSystem::IsNullRenderer()) { CQXRenderSystem::SetNullRenderer(true); }
  ~ScopedNullRenderer() { CQXRenderSystem::SetNullRenderer(m_previous); }
  ScopedNullRenderer(const ScopedNullRenderer&) = delete;
  ScopedNullRenderer& operator=(const ScopedNullRenderer&) = delete;

 private:
  bool m_previous;
};

// Runs in its own CTest entries with MESA_GLES_VERSION_OVERRIDE=2.0: a version 2 context decides
// by its extension list.
class GLES2OverrideTest : public HeadlessGLTest {
 protected:
  void SetUp() override {
    const char* override = std::getenv("MESA_GLES_VERSION_OVERRIDE");
    if (override == nullptr || std::string(override) != "2.0")
      GTEST_SKIP() << "needs MESA_GLES_VERSION_OVERRIDE=2.0 (its own CTest entry sets it)";
    HeadlessGLTest::SetUp();
  }
};

}  // namespace qxtest
