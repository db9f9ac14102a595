/*
 * Opens an OpenGL ES 2 context on an offscreen pbuffer, so tests can draw and read pixels without
 * a window. The constructor runs the EGL steps in order and stops at the first that fails, keeping
 * that step and its error code for the fixture to print. Pixels are read from the context current
 * on the calling thread. The destructor undoes only what was made, so a half-opened object can be
 * destroyed too.
 */
#include "QxHeadlessGL.h"

#include <GLES2/gl2.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxtest {

namespace {

// A substring search alone would also accept a longer name, so a hit counts only between spaces or
// the ends of the list: "EGL_EXT_platform_base" is not found in "EGL_EXT_platform_base_x".
bool HasClientExtension(const char* name) {
  const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

EGLDisplay OpenDisplay() {
  // The surfaceless platform needs no display server. When an extension, the function or the
  // display is missing, the default display is tried instead.
  if (HasClientExtension("EGL_MESA_platform_surfaceless") && HasClientExtension("EGL_EXT_platform_base")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
      EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (display != EGL_NO_DISPLAY) return display;
    }
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

HeadlessGL::HeadlessGL(int32_t width, int32_t height) : m_width(width), m_height(height) { m_ready = Open(); }

bool HeadlessGL::Open() {
  // Software rendering unless the caller chose otherwise: the same pixels on every machine.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);

  m_display = OpenDisplay();
  if (m_display == EGL_NO_DISPLAY) return Fail("no EGL display");
  if (eglInitialize(m_display, nullptr, nullptr) != EGL_TRUE) {
    // Tells the destructor that there is nothing to undo. Failures after this step keep the
    // display, so the destructor can release what they leave.
    m_display = EGL_NO_DISPLAY;
    return Fail("eglInitialize");
  }
  // Must come before eglCreateContext, which makes a context for the API bound at that moment.
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return Fail("eglBindAPI");

  const EGLint configAttributes[] = {EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // A search that matches nothing still returns EGL_TRUE, with a count of 0, so both are tested.
  if (eglChooseConfig(m_display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1)
    return Fail("eglChooseConfig: no RGBA8 + stencil 8 pbuffer configuration");

  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
  if (m_context == EGL_NO_CONTEXT) return Fail("eglCreateContext");

  const EGLint surfaceAttributes[] = {EGL_WIDTH, m_width, EGL_HEIGHT, m_height, EGL_NONE};
  m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
  if (m_surface == EGL_NO_SURFACE) return Fail("eglCreatePbufferSurface");
  if (eglMakeCurrent(m_display, m_surface, m_surface, m_context) != EGL_TRUE) return Fail("eglMakeCurrent");
  glViewport(0, 0, m_width, m_height);
  return true;
}

HeadlessGL::~HeadlessGL() {
  if (m_display == EGL_NO_DISPLAY) return;
  // Released first, because EGL puts off destroying a surface or context that is still current.
  eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
  if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
  // The display stays initialised for the rest of the process: terminating it would unload
  // Mesa's driver while its rasteriser threads' allocations are still counted, which the leak
  // checker then reports without a trace. A later object initialises the same display again.
  eglReleaseThread();
}

bool HeadlessGL::Fail(const std::string& step) {
  char code[16];
  // eglGetError also resets the code, so no other EGL call may come between the failing one and
  // this.
  std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(eglGetError()));
  m_error = step + " failed (EGL error " + code + ")";
  return false;
}

std::vector<uint8_t> HeadlessGL::ReadPixels() const {
  const size_t rowBytes = static_cast<size_t>(m_width) * 4;
  std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(m_height));
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> topDown(bottomUp.size());
  // GL returns the bottom row first, while images start at the top: with a height of 3, row 0 is
  // copied from row 2.
  for (int32_t row = 0; row < m_height; ++row) {
    std::memcpy(&topDown[static_cast<size_t>(row) * rowBytes],
                &bottomUp[static_cast<size_t>(m_height - 1 - row) * rowBytes], rowBytes);
  }
  return topDown;
}

bool HeadlessGL::SavePng(const std::filesystem::path& path) const {
  return WritePng(path, m_width, m_height, ReadPixels());
}

// A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
void HeadlessGLTest::SetUp() {
  m_gl = std::make_unique<HeadlessGL>(m_surfaceWidth, m_surfaceHeight);
  ASSERT_TRUE(m_gl->IsReady()) << "headless OpenGL ES context: " << m_gl->Error();
}

void HeadlessGLTest::TearDown() { m_gl.reset(); }

}  // namespace qxtest
