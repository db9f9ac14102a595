#include "gstreamer/QxGstVideoPlane.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kGstVideoPlaneTag = "CQXGstVideoPlane";
// The context type under which GStreamer's Wayland elements take an application's display.
constexpr const char* kWaylandDisplayContextType = "GstWlDisplayHandleContextType";

struct PlaneRectangle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool HasArea() const { return width > 0 && height > 0; }
  bool operator==(const PlaneRectangle& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

}  // namespace

struct CQXGstVideoPlane::Priv {
  // Creates the holder surface below the window's surface; false when there is no window.
  bool EnsureHolder();
  // Gives sink the window's display and the holder.
  void HandOver(GstElement* sink);
  void ReleaseHolder();
  // Maps or unmaps the holder after the rectangle, and commits it.
  void Apply();
  // Asks for the frame callback of the holder's next commit (mapped holder only).
  void RequestRepaintNotice();
  void DropRepaintNotice();

  wl_surface* holder = nullptr;
  wl_subsurface* holderSubsurface = nullptr;
  bool mapped = false;
  PlaneRectangle rectangle;
  // The last sink attached; weak, so that a pipeline that goes takes its sink along.
  GWeakRef sink;
  // A repaint is awaited (AwaitRepaint); the callback asked for it while the holder is mapped.
  bool repaintAwaited = false;
  bool repainted = false;
  wl_callback* repaintNotice = nullptr;
};

namespace {

// The window's globals, bound on an event queue of the plane's own, so that none of the plane's
// events is dispatched by the window's loop.
struct PlaneWindow {
  wl_display* display = nullptr;
  wl_surface* parent = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
  // 1 × 1 transparent pixel: what maps a holder, which shows nothing of its own.
  wl_buffer* clearPixel = nullptr;
  std::vector<CQXGstVideoPlane::Priv*> planes;
};

std::mutex g_planeWindowMutex;
PlaneWindow g_planeWindow;

void PlaneRegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* window = static_cast<PlaneWindow*>(data);
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    window->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
  } else if (strcmp(interface, wl_subcompositor_interface.name) == 0) {
    window->subcompositor =
        static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    window->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}

void PlaneRegistryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kPlaneRegistryListener = {PlaneRegistryGlobal, PlaneRegistryGlobalRemove};

wl_buffer* CreateClearPixel(wl_shm* shm) {
  const int fd = memfd_create("qx-video-plane", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  constexpr int32_t kPixelBytes = 4;
  wl_buffer* buffer = nullptr;
  // A new file reads as zeros: transparent black in ARGB.
  if (ftruncate(fd, kPixelBytes) == 0) {
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kPixelBytes);
    buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, kPixelBytes, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
  }
  close(fd);
  return buffer;
}

void ReleaseWindowGlobals(PlaneWindow& window) {
  if (window.clearPixel != nullptr) wl_buffer_destroy(window.clearPixel);
  if (window.shm != nullptr) wl_shm_destroy(window.shm);
  if (window.subcompositor != nullptr) wl_subcompositor_destroy(window.subcompositor);
  if (window.compositor != nullptr) wl_compositor_destroy(window.compositor);
  if (window.registry != nullptr) wl_registry_destroy(window.registry);
  if (window.queue != nullptr) wl_event_queue_destroy(window.queue);
  window = PlaneWindow{};
}

bool BindWindowGlobals(PlaneWindow& window) {
  window.queue = wl_display_create_queue(window.display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(window.display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), window.queue);
  window.registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(window.registry, &kPlaneRegistryListener, &window);
  if (wl_display_roundtrip_queue(window.display, window.queue) < 0) return false;
  if (window.compositor == nullptr || window.subcompositor == nullptr || window.shm == nullptr) return false;
  window.clearPixel = CreateClearPixel(window.shm);
  return window.clearPixel != nullptr;
}

}  // namespace

void CQXGstVideoPlane::SetWindow(wl_display* display, wl_surface* surface) {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  std::vector<Priv*> planes = g_planeWindow.planes;
  for (Priv* plane : planes) plane->ReleaseHolder();
  const bool hadWindow = g_planeWindow.display != nullptr;
  if (hadWindow) wl_display_flush(g_planeWindow.display);
  ReleaseWindowGlobals(g_planeWindow);
  g_planeWindow.planes = planes;
  if (display == nullptr || surface == nullptr) return;
  g_planeWindow.display = display;
  g_planeWindow.parent = surface;
  if (!BindWindowGlobals(g_planeWindow)) {
    QX_LOG(kGstVideoPlaneTag, CQXLogSeverity::Warning,
           "The compositor offers no subsurfaces: videos have no plane in the window.");
    ReleaseWindowGlobals(g_planeWindow);
    g_planeWindow.planes = planes;
  }
}

bool CQXGstVideoPlane::IsAvailable() {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  return g_planeWindow.clearPixel != nullptr;
}

bool CQXGstVideoPlane::Priv::EnsureHolder() {
  if (holder != nullptr) return true;
  PlaneWindow& window = g_planeWindow;
  if (window.clearPixel == nullptr) return false;
  holder = wl_compositor_create_surface(window.compositor);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(holder), window.queue);
  holderSubsurface = wl_subcompositor_get_subsurface(window.subcompositor, holder, window.parent);
  // Below the window's surface, at its origin: the render rectangle is in window pixels, and the
  // interface covers the video everywhere but in the hole.
  wl_subsurface_place_below(holderSubsurface, window.parent);
  wl_subsurface_set_position(holderSubsurface, 0, 0);
  // The sink's frames show as they come, not with the window's next commit (an idle window never
  // commits).
  wl_subsurface_set_desync(holderSubsurface);
  wl_region* nothing = wl_compositor_create_region(window.compositor);
  wl_surface_set_input_region(holder, nothing);
  wl_region_destroy(nothing);
  mapped = false;
  return true;
}

void CQXGstVideoPlane::Priv::ReleaseHolder() {
  DropRepaintNotice();
  if (holderSubsurface != nullptr) wl_subsurface_destroy(holderSubsurface);
  if (holder != nullptr) wl_surface_destroy(holder);
  holderSubsurface = nullptr;
  holder = nullptr;
  mapped = false;
}

void CQXGstVideoPlane::Priv::Apply() {
  if (holder == nullptr) return;
  const bool show = rectangle.HasArea();
  if (GstElement* element = static_cast<GstElement*>(g_weak_ref_get(&sink))) {
    if (show) {
      gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(element), rectangle.x, rectangle.y, rectangle.width,
                                             rectangle.height);
    }
    gst_object_unref(element);
  }
  if (show != mapped) {
    wl_surface_attach(holder, show ? g_planeWindow.clearPixel : nullptr, 0, 0);
    if (show) wl_surface_damage(holder, 0, 0, 1, 1);
    mapped = show;
    // An unmapped surface is not drawn, and its callback would wait for the next map.
    if (!show) DropRepaintNotice();
    if (show && repaintAwaited && repaintNotice == nullptr) RequestRepaintNotice();
  }
  // The sink's surfaces take their place in the holder with its commit.
  wl_surface_commit(holder);
  wl_display_flush(g_planeWindow.display);
  // The compositor's releases of the pixel buffer have no listener; dispatching drops them.
  wl_display_dispatch_queue_pending(g_planeWindow.display, g_planeWindow.queue);
}

namespace {

void OnRepaintNotice(void* data, wl_callback* /*callback*/, uint32_t /*time*/) {
  auto* plane = static_cast<CQXGstVideoPlane::Priv*>(data);
  plane->DropRepaintNotice();
  if (plane->repaintAwaited) plane->repainted = true;
}

const wl_callback_listener kRepaintNoticeListener = {OnRepaintNotice};

}  // namespace

void CQXGstVideoPlane::Priv::RequestRepaintNotice() {
  DropRepaintNotice();
  repaintNotice = wl_surface_frame(holder);
  wl_callback_add_listener(repaintNotice, &kRepaintNoticeListener, this);
}

void CQXGstVideoPlane::Priv::DropRepaintNotice() {
  if (repaintNotice != nullptr) wl_callback_destroy(std::exchange(repaintNotice, nullptr));
}

void CQXGstVideoPlane::AwaitRepaint() {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  m_priv->repaintAwaited = true;
  m_priv->repainted = false;
  if (m_priv->holder == nullptr || !m_priv->mapped) return;
  // The holder's commit comes after every commit the sink made so far: once the compositor has
  // drawn it, it has answered the sink's too.
  m_priv->RequestRepaintNotice();
  wl_surface_commit(m_priv->holder);
  wl_display_flush(g_planeWindow.display);
}

CQXGstVideoPlane::Repaint CQXGstVideoPlane::TakeRepaint() {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  if (g_planeWindow.queue != nullptr) wl_display_dispatch_queue_pending(g_planeWindow.display, g_planeWindow.queue);
  if (m_priv->repainted) {
    m_priv->repainted = false;
    m_priv->repaintAwaited = false;
    return Repaint::Done;
  }
  if (!m_priv->repaintAwaited) return Repaint::None;
  return m_priv->mapped ? Repaint::Waiting : Repaint::Hidden;
}

void CQXGstVideoPlane::CancelRepaint() {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  m_priv->repaintAwaited = false;
  m_priv->repainted = false;
  m_priv->DropRepaintNotice();
}

CQXGstVideoPlane::CQXGstVideoPlane() : m_priv(std::make_unique<Priv>()) {
  g_weak_ref_init(&m_priv->sink, nullptr);
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  g_planeWindow.planes.push_back(m_priv.get());
}

CQXGstVideoPlane::~CQXGstVideoPlane() {
  {
    std::lock_guard<std::mutex> lock(g_planeWindowMutex);
    std::vector<Priv*>& planes = g_planeWindow.planes;
    planes.erase(std::remove(planes.begin(), planes.end(), m_priv.get()), planes.end());
    m_priv->ReleaseHolder();
    if (g_planeWindow.display != nullptr) wl_display_flush(g_planeWindow.display);
  }
  g_weak_ref_clear(&m_priv->sink);
}

void CQXGstVideoPlane::Priv::HandOver(GstElement* sink) {
  GstContext* context = gst_context_new(kWaylandDisplayContextType, TRUE);
  gst_structure_set(gst_context_writable_structure(context), "display", G_TYPE_POINTER, g_planeWindow.display, nullptr);
  gst_element_set_context(sink, context);
  gst_context_unref(context);
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), reinterpret_cast<guintptr>(holder));
}

bool CQXGstVideoPlane::Attach(GstElement* sink) {
  if (sink == nullptr || !GST_IS_VIDEO_OVERLAY(sink)) return false;
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  if (!m_priv->EnsureHolder()) return false;
  m_priv->HandOver(sink);
  g_weak_ref_set(&m_priv->sink, sink);
  m_priv->Apply();
  return true;
}

void CQXGstVideoPlane::Refresh() {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  auto* sink = static_cast<GstElement*>(g_weak_ref_get(&m_priv->sink));
  if (sink == nullptr) return;
  if (m_priv->holder != nullptr) {
    m_priv->HandOver(sink);
    m_priv->Apply();
  }
  gst_object_unref(sink);
}

void CQXGstVideoPlane::SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  PlaneRectangle rectangle{x, y, width, height};
  // Every view without area is the same hidden plane.
  if (!rectangle.HasArea()) rectangle = PlaneRectangle{};
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  if (rectangle == m_priv->rectangle) return;
  m_priv->rectangle = rectangle;
  m_priv->Apply();
}

bool CQXGstVideoPlane::IsShown() const {
  std::lock_guard<std::mutex> lock(g_planeWindowMutex);
  return m_priv->mapped;
}
