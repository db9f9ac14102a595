/*
 * Checks that surfaces can be made under the null, GLES and Strellan back ends, and that what is
 * drawn reaches the picture read back. The first tests install a null renderer or run without a
 * current context, so they look at stored values and captured log lines. The last one uses a
 * headless EGL context: it creates the surface, hands over the native handles, clears with GL,
 * swaps and then reads the pixels. That order matters, because detection happens during creation
 * and presenting needs the handles.
 */
#include "gpu/QxSurface.h"

#include <GLES2/gl2.h>
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxRenderTestSupport.h"
#include "egl/QxSurfaceStrellan.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxSurfacePriv.h"

namespace {

CQXSurfaceCreationInfo Info(int32_t width, int32_t height) {
  CQXSurfaceCreationInfo info;
  info.width = width;
  info.height = height;
  return info;
}

TEST(RenderSurface, NullRendererMakesANullSurfaceThatNeverTouchesGL) {
  qxtest::ScopedNullRenderer nullRenderer;
  qxtest::LogCapture capture;
  CQXSurfaceCreationInfo info = Info(1280, 720);
  info.configFlag1 = 1;
  info.configFlag2 = 2;
  info.initArgument = 7;
  // The null renderer must be in force before this call, since the back end is picked here. The
  // two config flags hold different values, so a mix-up between them would show below.
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  ASSERT_NE(surface, nullptr);
  EXPECT_NE(dynamic_cast<CQXSurfaceNull*>(surface->GetPriv()), nullptr);
  EXPECT_EQ(surface->GetStrellanSurface(), nullptr);
  EXPECT_EQ(surface->GetPriv()->GetOwner(), surface.get());
  EXPECT_EQ(surface->GetPriv()->GetOption(), 1);
  EXPECT_EQ(surface->GetPriv()->GetConfigFlag1(), 1);
  EXPECT_EQ(surface->GetPriv()->GetConfigFlag2(), 2);
  surface->SwapBuffers();
  EXPECT_TRUE(capture.Lines().empty());  // no detection ran
}

TEST(RenderSurface, ResizeAndThrottlingChangeOnlyWhatTheyName) {
  qxtest::ScopedNullRenderer nullRenderer;
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(Info(1280, 720), 1);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetWidth(), 1280);
  EXPECT_EQ(surface->GetHeight(), 720);
  EXPECT_TRUE(surface->IsRenderingThrottled());

  surface->Resize(1920, 1080);
  EXPECT_EQ(surface->GetWidth(), 1920);
  EXPECT_EQ(surface->GetHeight(), 1080);
  EXPECT_TRUE(surface->IsRenderingThrottled());
  EXPECT_EQ(surface->GetPriv()->GetOption(), 1);

  surface->SetRenderingThrottled(false);
  EXPECT_FALSE(surface->IsRenderingThrottled());
  EXPECT_EQ(surface->GetWidth(), 1920);
  surface->SetRenderingThrottled(true);
  EXPECT_TRUE(surface->IsRenderingThrottled());
}

// No context is current in this test: detection fails, is logged under the back end's label,
// and the surface is made all the same.
TEST(RenderSurface, WithoutAContextTheGLBackEndsLogTheFailureAndStillWork) {
  {
    qxtest::LogCapture capture;
    std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(Info(1280, 720), 1);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->GetStrellanSurface(), nullptr);
    EXPECT_EQ(surface->GetWidth(), 1280);
    EXPECT_TRUE(capture.Contains("Missing context. Make sure your context is created and made active/current."));
    ASSERT_EQ(capture.Count("Unable to initialize QxGL Wrangler"), 1u);
    EXPECT_EQ(capture.Lines().back().tag, "CQXSurfaceStrellan::OpenglInitDisplay");
    EXPECT_EQ(capture.Lines().back().severity, CQXLogSeverity::Error);
    surface->SwapBuffers();  // no handles yet: presents nothing
  }
  {
    qxtest::LogCapture capture;
    // Init returns 0 although detection fails, while calling OpenglInitDisplay directly returns
    // -1. Both calls are expected to log the failure, hence a count of 2.
    CQXSurfaceGLES gles;
    EXPECT_EQ(gles.Init(0), 0);
    EXPECT_EQ(gles.OpenglInitDisplay(), -1);
    EXPECT_EQ(gles.GetStrellanSurface(), nullptr);
    ASSERT_EQ(capture.Count("Unable to initialize QxGL Wrangler"), 2u);
    EXPECT_EQ(capture.Lines().back().tag, "CQXSurfaceGLES::OpenglInitDisplay");
  }
}

class RenderSurfaceOnEGL : public qxtest::HeadlessGLTest {};

TEST_F(RenderSurfaceOnEGL, DetectsGLWhenMadeAndPresentsWhatWasDrawn) {
  qxtest::LogCapture capture;
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(Info(m_gl->Width(), m_gl->Height()), 1);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(QxGLWrangler::GetRecord().initialised, 1);
  EXPECT_TRUE(QxGLWrangler::GetRecord().IsESAtLeast(3, 2));
  for (const qxtest::CapturedLine& line : capture.Lines())
    EXPECT_NE(line.severity, CQXLogSeverity::Error) << line.message;

  CQXSurfaceStrellan* strellan = surface->GetStrellanSurface();
  ASSERT_NE(strellan, nullptr);
  // Until the handles are set a swap presents nothing, so they must be in place before SwapBuffers
  // below.
  strellan->SetNativeHandles(m_gl->Display(), m_gl->Surface());
  EXPECT_EQ(strellan->GetNativeDisplay(), m_gl->Display());

  // Dark blue everywhere, a red square in the top-left corner (GL counts rows from the bottom).
  glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The scissor box limits glClear too; without it the second clear would turn the whole surface
  // red.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, m_gl->Height() - 16, 16, 16);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  surface->SwapBuffers();
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);

  const std::vector<uint8_t> pixels = m_gl->ReadPixels();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(m_gl->Width() * m_gl->Height() * 4));
  // Offsets count four bytes a pixel with the top row first: in a surface 64 wide, (16, 15) would
  // start at byte (15 * 64 + 16) * 4 = 3904.
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * m_gl->Width() + x) * 4;
    return std::vector<int>(pixels.begin() + at, pixels.begin() + at + 4);
  };
  // The square covers columns and rows 0 to 15, so (15, 15) is its last pixel and (16, 15) the
  // first to its right. Blue 0.5 is stored as 128, from 0.5 * 255 = 127.5 rounded up.
  EXPECT_EQ(pixel(0, 0), std::vector<int>({255, 0, 0, 255}));
  EXPECT_EQ(pixel(15, 15), std::vector<int>({255, 0, 0, 255}));
  EXPECT_EQ(pixel(16, 15), std::vector<int>({0, 0, 128, 255}));
  EXPECT_EQ(pixel(0, m_gl->Height() - 1), std::vector<int>({0, 0, 128, 255}));

  // The frame stays in the build tree for people to look at.
  const std::filesystem::path frames = qxtest::PicturePath("frames");
  std::filesystem::create_directories(frames);
  const std::filesystem::path file = frames / "render_surface_clear.png";
  ASSERT_TRUE(m_gl->SavePng(file));
  int32_t width = 0;
  int32_t height = 0;
  // Reading the file back must give the same bytes in the same row order, so saving may neither
  // flip nor convert the picture.
  EXPECT_EQ(qxtest::ReadPng(file, &width, &height), pixels);
  EXPECT_EQ(width, m_gl->Width());
  EXPECT_EQ(height, m_gl->Height());
}

}  // namespace
