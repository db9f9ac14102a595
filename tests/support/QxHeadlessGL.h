#pragma once
// An OpenGL ES context without a window, for tests that compile shaders, draw and read pixels
// back for real: Mesa's surfaceless EGL platform (or, where Mesa lacks it, the default display)
// with a pbuffer surface as the default framebuffer. Mesa's software rasteriser is used unless
// the environment already says otherwise (LIBGL_ALWAYS_SOFTWARE), so frames are the same on every
// machine.
//
// The context asks for OpenGL ES 2 and gets the highest version compatible with it (OpenGL ES 3.2
// on Mesa; MESA_GLES_VERSION_OVERRIDE=2.0 in the environment gives 2.0).
//
// Threads: the context is current on the thread that made the object, which must also destroy
// it. Objects share Mesa's one display, which stays initialised until the process ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QxPngFile.h"

namespace qxtest {

class HeadlessGL {
 public:
  // A context with 8-bit red, green, blue and alpha and an 8-bit stencil, current on a pbuffer of
  // the given size.
  explicit HeadlessGL(int32_t width = 64, int32_t height = 64);
  ~HeadlessGL();
  HeadlessGL(const HeadlessGL&) = delete;
  HeadlessGL& operator=(const HeadlessGL&) = delete;

  // False when no context could be made; Error() then says which step failed.
  bool IsReady() const { return m_ready; }
  const std::string& Error() const { return m_error; }

  // The EGL handles (EGLDisplay, EGLSurface, EGLContext).
  void* Display() const { return m_display; }
  void* Surface() const { return m_surface; }
  void* Context() const { return m_context; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

  // Width × Height pixels of the bound framebuffer as RGBA bytes, top row first (GL reads from
  // the bottom; the rows are turned so that the bytes read like an image file).
  std::vector<uint8_t> ReadPixels() const;
  // ReadPixels written to a PNG file, so that a person can look at the frame.
  bool SavePng(const std::filesystem::path& path) const;

 private:
  bool Open();
  // Records which step failed; false.
  bool Fail(const std::string& step);

  void* m_display = nullptr;
  void* m_surface = nullptr;
  void* m_context = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_ready = false;
  std::string m_error;
};

// A test whose body runs with a fresh headless context current; the test fails at once when
// none can be made. A fixture that draws a larger frame sets the surface size in its constructor.
class HeadlessGLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<HeadlessGL> m_gl;
  int32_t m_surfaceWidth = 64;
  int32_t m_surfaceHeight = 64;
};

}  // namespace qxtest
