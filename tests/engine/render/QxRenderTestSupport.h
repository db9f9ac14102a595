#pragma once
// Shared by the render tests: driver strings fed to GL detection without a context, and a guard
// for the process-wide null-renderer choice.

#include <GLES2/gl2.h>

#include <cstdint>

#include "render/QxGLWrangler.h"
#include "render/QxRenderSystem.h"

namespace qxtest {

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

}  // namespace qxtest
