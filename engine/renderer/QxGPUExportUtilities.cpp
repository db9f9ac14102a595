/*
 * Copies a rectangle of a render target's pixels into a new bitmap, top row first. An off-screen
 * target has its framebuffer bound and its size checked before the read; for the screen, the
 * surface's buffers can be swapped around the read. With the null back end the bitmap gets one
 * fixed colour instead of a GL read.
 */
#include "renderer/QxGPUExportUtilities.h"

#include <GLES2/gl2.h>

#include "asset/gpu/QxAssetFramebuffer.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGPUObject.h"
#include "gpu/QxRenderBackEnd.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"

namespace {

constexpr const char* kGPUExportUtilitiesTag = "QxGPUExportUtilities::ReadPixels";
constexpr uint32_t kMirrorTopBottom = 3;

// The surface the renderer draws the screen into; null without a render system or surface.
CQXSurface* ScreenSurface() {
  const CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  return system != nullptr ? system->GetRenderer()->GetSurface() : nullptr;
}

}  // namespace

namespace QxGPUExportUtilities {

std::unique_ptr<CQXBitmap> ReadPixels(CQXRenderTarget& target, const CQXViewport& rect, bool swap) {
  const bool screen = target.GetType() == CQXRenderTarget::Screen;
  if (!screen) {
    int32_t width = 0;
    int32_t height = 0;
    // Without a framebuffer the size stays 0 × 0, so a rectangle with a positive width or height
    // is refused below.
    if (const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target.GetFramebuffer()) {
      if (const std::shared_ptr<IQXGPUObject> object = framebuffer->GetGPUObject()) object->Bind();
      framebuffer->GetSize(width, height);
    }
    if (width < rect.width || height < rect.height) {
      QX_LOG(kGPUExportUtilitiesTag, CQXLogSeverity::Error, "Specified viewport exceeds the size of the buffer");
      return nullptr;
    }
  }
  auto bitmap = std::make_unique<CQXBitmap>();
  // The failure returns all come before the first swap, so none of them leaves the buffers
  // swapped.
  if (!bitmap->Create(rect.width, rect.height)) return nullptr;

  // The frame just drawn is in the back buffer until it is swapped to the front.
  CQXSurface* surface = screen && swap ? ScreenSurface() : nullptr;
  if (surface != nullptr) surface->SwapBuffers();
  if (CQXRenderBackEnd::IsNull()) {
    bitmap->Fill(CQXColor(0, 128, 0, 255));
  } else {
    // RGBA rows are a multiple of 4 bytes (3 pixels take 12), so GL's default pack alignment adds
    // no padding.
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, bitmap->GetData());
    // GL gives the bottom row first.
    CQXBitmapUtilities::Reorient(bitmap.get(), kMirrorTopBottom);
  }
  // Pairs with the swap before the read.
  if (surface != nullptr) surface->SwapBuffers();
  return bitmap;
}

// Reads the target's whole viewport; the swap flag matters only for the screen.
std::unique_ptr<CQXBitmap> ReadPixels(CQXRenderTarget& target) {
  return ReadPixels(target, target.GetViewport(), true);
}

}  // namespace QxGPUExportUtilities
