/*
 * Presents frames through EGL and tells the renderer how old the back buffer's contents are.
 * SetNativeHandles probes the display once and stores what it found; SwapBuffersWithDamage and
 * GetBufferAge then only follow those stored results. The partial-redraw switch is read during
 * that probe, so it has to be set earlier. With nothing found, swaps are plain and the age is 0.
 */
#include "egl/QxSurfaceStrellan.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

static_assert(std::is_same_v<EGLDisplay, void*> && std::is_same_v<EGLSurface, void*>,
              "CQXSurfaceStrellan keeps the EGL handles as void*");

namespace {

constexpr const char* kSurfaceStrellanTag = "CQXSurfaceStrellan";

// Matches whole names in the space-separated list, since plain strstr would also accept a longer
// extension name that contains this one.
bool HasExtension(EGLDisplay display, const char* name) {
  const char* list = eglQueryString(display, EGL_EXTENSIONS);
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name)) {
    // The start of the list is tested first, so at[-1] never reads before the string.
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Asks the surface to keep its back buffer across swaps, where its configuration allows it.
bool PreserveBackBuffer(EGLDisplay display, EGLSurface surface) {
  EGLint configId = 0;
  // The surface reports only its configuration's number. Choosing by EGL_CONFIG_ID turns that
  // number into the handle eglGetConfigAttrib needs, and EGL ignores the other criteria then.
  if (eglQuerySurface(display, surface, EGL_CONFIG_ID, &configId) != EGL_TRUE) return false;
  const EGLint attributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count != 1) return false;
  EGLint types = 0;
  if (eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &types) != EGL_TRUE) return false;
  // EGL refuses EGL_BUFFER_PRESERVED on a configuration without this bit.
  if ((types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) == 0) return false;
  if (eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) != EGL_TRUE) return false;
  EGLint behavior = 0;
  // The behaviour is read back, so true means the surface itself reports a preserved buffer.
  return eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behavior) == EGL_TRUE &&
         behavior == EGL_BUFFER_PRESERVED;
}

}  // namespace

std::unique_ptr<CQXSurfacePriv> QxCreatePlatformSurfacePriv() { return std::make_unique<CQXSurfaceStrellan>(); }

void CQXSurfaceStrellan::SwapBuffers() { eglSwapBuffers(m_eglDisplay, m_eglSurface); }

void CQXSurfaceStrellan::SwapBuffersWithDamage(const CQXScissorRect* rects, int32_t count) {
  if (m_swapWithDamage == nullptr) {
    SwapBuffers();
    return;
  }
  // EGL counts rectangles from the bottom left; the swap sends them as wl_surface.damage_buffer.
  // A swap with no rectangle at all (a frame that changed nothing) damages the whole surface, as
  // EGL defines it: more than needed, never less.
  std::vector<EGLint> boxes;
  boxes.reserve(static_cast<size_t>(count) * 4);
  for (int32_t i = 0; i < count; ++i) {
    const CQXScissorRect& rect = rects[i];
    if (rect.IsEmpty()) continue;
    // Flips the top-left origin: on a surface 720 high, y 100 and height 50 give 720 - 150 = 570.
    boxes.insert(boxes.end(), {rect.x, GetHeight() - (rect.y + rect.height), rect.width, rect.height});
  }
  const auto swap = reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(m_swapWithDamage);
  // Each box is four integers, so the rectangle count is a quarter of the size; skipped empty
  // rectangles are thus not counted.
  swap(m_eglDisplay, m_eglSurface, boxes.data(), static_cast<EGLint>(boxes.size() / 4));
}

// The age is in frames: 1 means the buffer holds the last one, 0 that its contents cannot be
// relied on and everything must be drawn.
int32_t CQXSurfaceStrellan::GetBufferAge() const {
  // A preserved back buffer holds the frame last presented.
  if (!m_bufferAge) return m_preserved || (m_assumePreserved && m_partialRedraw) ? 1 : 0;
  EGLint age = 0;
  if (eglQuerySurface(m_eglDisplay, m_eglSurface, EGL_BUFFER_AGE_EXT, &age) != EGL_TRUE) return 0;
  return age;
}

int32_t CQXSurfaceStrellan::Init(int32_t) {
  OpenglInitDisplay();
  return 0;
}

int32_t CQXSurfaceStrellan::OpenglInitDisplay() { return InitGLWrangler("CQXSurfaceStrellan::OpenglInitDisplay"); }

void CQXSurfaceStrellan::SetNativeHandles(void* eglDisplay, void* eglSurface) {
  m_eglDisplay = eglDisplay;
  m_eglSurface = eglSurface;
  // Cleared before the early return, so that null handles or a second call keep nothing found on
  // an earlier display.
  m_bufferAge = false;
  m_preserved = false;
  m_swapWithDamage = nullptr;
  if (eglDisplay == nullptr || eglSurface == nullptr || !m_partialRedraw) return;
  m_bufferAge = HasExtension(eglDisplay, "EGL_EXT_buffer_age");
  if (HasExtension(eglDisplay, "EGL_KHR_swap_buffers_with_damage")) {
    // The KHR and EXT functions take the same arguments, so one pointer serves both. If the lookup
    // gives null, swaps stay plain.
    m_swapWithDamage = reinterpret_cast<void*>(eglGetProcAddress("eglSwapBuffersWithDamageKHR"));
  } else if (HasExtension(eglDisplay, "EGL_EXT_swap_buffers_with_damage")) {
    m_swapWithDamage = reinterpret_cast<void*>(eglGetProcAddress("eglSwapBuffersWithDamageEXT"));
  }
  // A buffer age already says what the back buffer holds, so preservation is requested only
  // without it.
  if (!m_bufferAge) m_preserved = PreserveBackBuffer(eglDisplay, eglSurface);
  QX_LOG(kSurfaceStrellanTag, CQXLogSeverity::Debug, "buffer age: %s, preserved back buffer: %s, swap with damage: %s",
         m_bufferAge ? "yes" : "no", m_preserved ? "yes" : (m_assumePreserved ? "assumed" : "no"),
         m_swapWithDamage != nullptr ? "yes" : "no");
}
