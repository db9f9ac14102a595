/*
 * Acts as a small Wayland server for tests: it takes the wl_shm buffers that clients commit and
 * records them in a FrameCapture instead of showing them. Requests arrive in static handlers,
 * which reach the shared Priv through the resource's user data or, for xdg objects, through an
 * XdgSurface. Attach and Frame only store state on a Surface; Commit applies the buffer, settles
 * focus and moves the frame callbacks to one common list, which a timer answers on a fixed refresh
 * grid. What the simple shell sets, focus apart, is stored and reported back without changing the
 * captures. Init must succeed before clients are served.
 */
#include "Compositor.h"

#include "Seat.h"
#include "Time.h"

#include <simple-shell-server-protocol.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <xdg-shell-server-protocol.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qxfixture {

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
// These versions cap what a client can bind, and so which requests the handler tables below must
// cover and which events may be sent. Raising one means extending its tables first.
constexpr int kCompositorVersion = 4;
constexpr int kOutputVersion = 3;
constexpr int kXdgWmBaseVersion = 1;
constexpr int kSimpleShellVersion = 1;

// Requests the fixture accepts and ignores (damage, regions, cursor and window-manager wishes).
template <typename... Args>
void Ignore(wl_client*, wl_resource*, Args...) {}

// Destroying the resource runs its destroy handler, such as SurfaceGone, so an explicit destroy
// request and a client's disconnect share the same cleanup.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Unlinks a resource kept in a wl_list through its own link (frame callbacks).
void Unlink(wl_resource* resource) { wl_list_remove(wl_resource_get_link(resource)); }

// A buffer attached but not yet committed; forgets it when the client destroys it first.
struct BufferRef {
  wl_listener listener{};
  wl_resource* buffer = nullptr;

  // The old buffer is dropped first because the one listener can be linked into only one buffer's
  // destroy signal; adding it while still linked would corrupt both lists. A null resource leaves
  // the reference empty.
  void Set(wl_resource* resource) {
    Clear();
    buffer = resource;
    if (!buffer) return;
    // The listener is turned back into its BufferRef by its address inside the struct, so a
    // BufferRef must not move while it holds a buffer.
    listener.notify = [](wl_listener* l, void*) {
      BufferRef* self = wl_container_of(l, self, listener);
      self->Clear();
    };
    wl_resource_add_destroy_listener(buffer, &listener);
  }
  // The listener is linked exactly while buffer is not null, which makes a second Clear harmless.
  void Clear() {
    if (buffer) wl_list_remove(&listener.link);
    buffer = nullptr;
  }
};

struct Surface;

// Allocated by GetXdgSurface and deleted by XdgSurfaceGone with its resource. It and the Surface
// point at each other, and the toplevel's user data points here too; since a client may destroy
// these in any order, whichever goes first clears the pointers to itself.
struct XdgSurface {
  Surface* surface = nullptr;  // null once the wl_surface is gone
  wl_resource* resource = nullptr;
  wl_resource* toplevel = nullptr;
  bool configureSent = false;
  bool fullscreen = false;  // asked for with set_fullscreen (a browser's kiosk window does)
};

// Held by unique_ptr in Priv::surfaces so that its address stays the same when the vector grows.
// The buffer listener, the callback list head and XdgSurface::surface all depend on that address.
struct Surface {
  wl_resource* resource = nullptr;
  BufferRef pending;
  bool attached = false;  // an attach (maybe of null) waits for the next commit
  bool mapped = false;    // the last commit showed a buffer
  wl_list callbacks;      // frame callbacks of the next commit
  XdgSurface* xdg = nullptr;
  // The simple shell's view of the surface.
  uint32_t id = 0;
  std::string name;
  bool visible = true;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = kWidth;
  int32_t height = kHeight;
  double opacity = 1.0;
  double zorder = 0.0;
};

}  // namespace

struct Compositor::Priv {
  Compositor* self = nullptr;
  wl_display* display = nullptr;
  Seat* seat = nullptr;
  // The refresh clock: ticks every refreshUs from originUs, as an output's vertical blanks come,
  // whenever the frames were committed.
  uint64_t refreshUs = 16667;
  uint64_t originUs = 0;
  // Set whenever the timer is armed, and read again by Tick as the time it reports to clients.
  uint64_t nextTickUs = 0;
  wl_event_source* tick = nullptr;
  bool tickArmed = false;
  // While true, no tick is armed and one already armed answers nothing, so callbacks pile up in
  // presented.
  bool callbacksHeld = false;
  // One tick's callbacks go out, then they are held again.
  bool stepping = false;
  int32_t outputWidth = kWidth;
  int32_t outputHeight = kHeight;
  std::vector<wl_resource*> outputs;
  wl_list presented;                               // frame callbacks of committed frames, answered at the next tick
  std::vector<std::unique_ptr<Surface>> surfaces;  // in creation order
  std::vector<wl_resource*> shells;
  // Counts up from 1 without reusing the ids of destroyed surfaces, so an old id does not come to
  // name a newer surface.
  uint32_t nextSurfaceId = 1;
  FrameCapture frames;

  // Valid only for resources whose user data is the Priv: compositor, region, surface, output,
  // wm_base and simple shell. An xdg_surface or toplevel carries an XdgSurface, and a positioner
  // carries null.
  static Priv* Of(wl_resource* resource) { return static_cast<Priv*>(wl_resource_get_user_data(resource)); }

  // Request handlers use the result without a null test: a surface is in the list from
  // CreateSurface until SurfaceGone, which runs as its resource is destroyed.
  Surface* FindSurface(wl_resource* resource) {
    for (auto& s : surfaces) {
      if (s->resource == resource) return s.get();
    }
    return nullptr;
  }
  // Ids come from clients and may be out of date. An unknown one is logged and gives null, on
  // which the shell handlers drop the request without a protocol error.
  Surface* FindSurface(uint32_t id) {
    for (auto& s : surfaces) {
      if (s->id == id) return s.get();
    }
    std::fprintf(stderr, "fixture compositor: wl_simple_shell names unknown surface %u\n", id);
    return nullptr;
  }
  // Picks the oldest mapped surface, whatever its z-order or visibility, and clears the focus when
  // none is mapped.
  void FocusFirstMapped() {
    for (auto& s : surfaces) {
      if (s->mapped) {
        seat->SetFocus(s->resource);
        return;
      }
    }
    seat->SetFocus(nullptr);
  }

  // wl_compositor and wl_surface
  static void BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id);
  static void CreateSurface(wl_client* client, wl_resource* compositor, uint32_t id);
  static void CreateRegion(wl_client* client, wl_resource* compositor, uint32_t id);
  static void Attach(wl_client*, wl_resource* surface, wl_resource* buffer, int32_t, int32_t);
  static void Frame(wl_client* client, wl_resource* surface, uint32_t id);
  static void Commit(wl_client*, wl_resource* surface);
  static void SurfaceGone(wl_resource* surface);
  void CommitBuffer(Surface& s, wl_resource* buffer);
  static int Tick(void* data);

  // wl_output
  static void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id);
  static void OutputGone(wl_resource* output);
  void SendMode(wl_resource* output) const;
  void ArmTick();

  // xdg_wm_base
  static void BindXdgWmBase(wl_client* client, void* data, uint32_t version, uint32_t id);
  static void CreatePositioner(wl_client* client, wl_resource* wmBase, uint32_t id);
  static void GetXdgSurface(wl_client* client, wl_resource* wmBase, uint32_t id, wl_resource* surface);
  static void GetToplevel(wl_client* client, wl_resource* xdgSurface, uint32_t id);
  static void GetPopup(wl_client*, wl_resource* xdgSurface, uint32_t, wl_resource*, wl_resource*);
  static void AckConfigure(wl_client*, wl_resource*, uint32_t) {}
  static void XdgSurfaceGone(wl_resource* xdgSurface);
  static void ToplevelGone(wl_resource* toplevel);
  static void SetFullscreen(wl_client*, wl_resource* toplevel, wl_resource*);
  static void UnsetFullscreen(wl_client*, wl_resource* toplevel);
  // The whole output, activated (and fullscreen when asked), then the surface's configure.
  static void SendConfigure(XdgSurface& xdg);

  // wl_simple_shell
  static void BindShell(wl_client* client, void* data, uint32_t version, uint32_t id);
  static void ShellGone(wl_resource* shell);
  void SendStatus(wl_resource* shell, const Surface& s) const;
  static void SetName(wl_client*, wl_resource* shell, uint32_t id, const char* name);
  static void SetVisible(wl_client*, wl_resource* shell, uint32_t id, uint32_t visible);
  static void SetGeometry(wl_client*, wl_resource* shell, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
  static void SetOpacity(wl_client*, wl_resource* shell, uint32_t id, wl_fixed_t opacity);
  static void SetZorder(wl_client*, wl_resource* shell, uint32_t id, wl_fixed_t zorder);
  static void SetFocus(wl_client*, wl_resource* shell, uint32_t id);
  static void GetStatus(wl_client*, wl_resource* shell, uint32_t id);
  static void GetSurfaces(wl_client*, wl_resource* shell);
};

// ---- wl_compositor, wl_region, wl_surface ----

void Compositor::Priv::BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
  if (!resource) {
    wl_client_post_no_memory(client);
    return;
  }
  // libwayland keeps the pointer to the handler table and picks the handler by its position, so
  // each table here is static and lists its handlers in the protocol's request order.
  static const struct wl_compositor_interface impl = {CreateSurface, CreateRegion};
  wl_resource_set_implementation(resource, &impl, data, nullptr);
}

void Compositor::Priv::CreateRegion(wl_client* client, wl_resource* compositor, uint32_t id) {
  wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
  if (!region) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct wl_region_interface impl = {DestroyResource, Ignore<int32_t, int32_t, int32_t, int32_t>,
                                                  Ignore<int32_t, int32_t, int32_t, int32_t>};
  wl_resource_set_implementation(region, &impl, Of(compositor), nullptr);
}

void Compositor::Priv::CreateSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
  Priv* p = Of(compositor);
  wl_resource* resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
  if (!resource) {
    wl_client_post_no_memory(client);
    return;
  }
  // Transform, scale and offset are ignored along with the damage, so a capture holds the buffer's
  // pixels just as the client laid them out.
  static const struct wl_surface_interface impl = {DestroyResource,
                                                   Attach,
                                                   Ignore<int32_t, int32_t, int32_t, int32_t>,
                                                   Frame,
                                                   Ignore<wl_resource*>,
                                                   Ignore<wl_resource*>,
                                                   Commit,
                                                   Ignore<int32_t>,
                                                   Ignore<int32_t>,
                                                   Ignore<int32_t, int32_t, int32_t, int32_t>,
                                                   Ignore<int32_t, int32_t>};
  wl_resource_set_implementation(resource, &impl, p, SurfaceGone);
  auto surface = std::make_unique<Surface>();
  surface->resource = resource;
  surface->id = p->nextSurfaceId++;
  // An empty wl_list links to itself; Frame and SurfaceGone would follow null links without this.
  wl_list_init(&surface->callbacks);
  // The id event names the surface object, which only its own client knows, so it goes to that
  // client's shells alone. The created event carries just a number and goes to every shell; its
  // name is empty because SetName cannot have run yet.
  for (wl_resource* shell : p->shells) {
    if (wl_resource_get_client(shell) == client) wl_simple_shell_send_surface_id(shell, resource, surface->id);
  }
  for (wl_resource* shell : p->shells) wl_simple_shell_send_surface_created(shell, surface->id, "");
  p->surfaces.push_back(std::move(surface));
}

// The attached flag tells a null attach from no attach at all: a null attach followed by a commit
// unmaps the surface, while a commit without an attach leaves it as it was. A second attach before
// the commit replaces the first.
void Compositor::Priv::Attach(wl_client*, wl_resource* surface, wl_resource* buffer, int32_t, int32_t) {
  Surface* s = Of(surface)->FindSurface(surface);
  s->pending.Set(buffer);
  s->attached = true;
}

void Compositor::Priv::Frame(wl_client* client, wl_resource* surface, uint32_t id) {
  Surface* s = Of(surface)->FindSurface(surface);
  wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
  if (!callback) {
    wl_client_post_no_memory(client);
    return;
  }
  // From here the callback is in some list at all times, first the surface's and later presented,
  // so Unlink can take it out whenever it is destroyed.
  wl_resource_set_implementation(callback, nullptr, nullptr, Unlink);
  // Inserting after the last element appends, so callbacks are answered in the order they were
  // asked for.
  wl_list_insert(s->callbacks.prev, wl_resource_get_link(callback));
}

void Compositor::Priv::Commit(wl_client*, wl_resource* surface) {
  Priv* p = Of(surface);
  Surface* s = p->FindSurface(surface);
  // The first commit of a toplevel asks for its configure.
  if (s->xdg && s->xdg->toplevel && !s->xdg->configureSent) SendConfigure(*s->xdg);
  if (s->attached) {
    s->attached = false;
    // The pointer is read before Clear, which sets it to null and takes the destroy listener off
    // the buffer.
    wl_resource* buffer = s->pending.buffer;
    s->pending.Clear();
    p->CommitBuffer(*s, buffer);
  }
  if (!wl_list_empty(&s->callbacks)) {
    // The surface's callbacks join the end of the common list in one splice, which leaves the old
    // head pointing at elements it no longer owns. It must be initialised again before the next
    // Frame. Callbacks of a commit without a new buffer are answered too.
    wl_list_insert_list(p->presented.prev, &s->callbacks);
    wl_list_init(&s->callbacks);
    p->ArmTick();
  }
}

void Compositor::Priv::CommitBuffer(Surface& s, wl_resource* buffer) {
  const bool wasMapped = s.mapped;
  // Assumes the surface is unmapped until a wl_shm buffer has been recorded, so a null buffer and
  // one of another kind both end as unmapped.
  s.mapped = false;
  if (buffer) {
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    // wl_shm lets a buffer's stride be as small as its width in bytes, while each row of the
    // 32-bit formats needs four bytes a pixel: copying such a buffer would read past its pool.
    if (shm && wl_shm_buffer_get_stride(shm) / 4 < wl_shm_buffer_get_width(shm)) {
      // For a width of 1280, a stride of 5116 gives 5116 / 4 = 1279 and ends here, while 5120
      // gives 1280 and passes. The error is fatal to the client, so the release and focus steps
      // are skipped; SurfaceGone moves the focus when its resources go.
      wl_resource_post_error(s.resource, WL_SURFACE_ERROR_INVALID_SIZE,
                             "the buffer's stride is too small for its width");
      return;
    }
    if (shm) {
      // Between begin and end, libwayland turns a fault from a pool file the client has shrunk
      // into an error for that client instead of a crash here. All reading of the pixels must stay
      // inside the pair.
      wl_shm_buffer_begin_access(shm);
      frames.Record(wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm), wl_shm_buffer_get_stride(shm),
                    wl_shm_buffer_get_format(shm), wl_shm_buffer_get_data(shm));
      wl_shm_buffer_end_access(shm);
      s.mapped = true;
    } else {
      std::fprintf(stderr, "fixture compositor: a surface committed a buffer that is not wl_shm\n");
    }
    // The pixels are copied, so the client may draw into the buffer again at once.
    wl_buffer_send_release(buffer);
  }
  // The first surface to be mapped gets the focus, and later ones do not take it away. When the
  // focused surface is unmapped, the focus passes to the oldest one still mapped.
  if (s.mapped && !seat->Focus()) seat->SetFocus(s.resource);
  if (wasMapped && !s.mapped && seat->Focus() == s.resource) FocusFirstMapped();
  // Called last, so the hook sees the new frame recorded and the focus settled. This commit's
  // frame callbacks are not in presented yet; Commit moves them after this returns.
  if (s.mapped && self->onFrame) self->onFrame();
}

void Compositor::Priv::ArmTick() {
  // At most one tick is armed at a time, and none while nothing waits, so an idle compositor does
  // not wake up.
  if (tickArmed || callbacksHeld || wl_list_empty(&presented)) return;
  const uint64_t now = NowUs();
  // Finds the first grid point after now, counted from the origin so that late wake-ups do not add
  // up. With origin 0, a period of 16666 and now 20000, it is (1 + 1) * 16666 = 33332. The delay
  // is (13332 + 999) / 1000 = 14 ms, rounded up so that the timer does not aim before the tick.
  nextTickUs = originUs + ((now - originUs) / refreshUs + 1) * refreshUs;
  // The timer counts whole milliseconds, and 0 would disarm it.
  wl_event_source_timer_update(tick, static_cast<int>(std::max<uint64_t>(1, (nextTickUs - now + 999) / 1000)));
  tickArmed = true;
}

int Compositor::Priv::Tick(void* data) {
  Priv* p = static_cast<Priv*>(data);
  p->tickArmed = false;
  // A hold may have begun after the timer was armed. The callbacks stay in presented until a
  // release or a step arms a tick again.
  if (p->callbacksHeld) return 0;
  // The tick's own time, as a compositor gives the blank's, not the timer's late wake-up.
  const auto time = static_cast<uint32_t>(p->nextTickUs / 1000);
  // Each pass takes the first callback, and the loop ends only because destroying it removes it
  // from the list. All callbacks of a tick get the same time.
  while (!wl_list_empty(&p->presented)) {
    wl_resource* callback = wl_resource_from_link(p->presented.next);
    wl_callback_send_done(callback, time);
    wl_resource_destroy(callback);  // unlinks it
  }
  if (p->stepping) {
    p->stepping = false;
    p->callbacksHeld = true;
  }
  return 0;
}

// Runs when the client destroys the surface or disconnects. Callbacks already committed are in
// presented and are still answered.
void Compositor::Priv::SurfaceGone(wl_resource* surface) {
  Priv* p = Of(surface);
  auto it =
      std::find_if(p->surfaces.begin(), p->surfaces.end(), [surface](const auto& s) { return s->resource == surface; });
  Surface& s = **it;
  // Callbacks that were never committed stay with their client, which destroys them.
  wl_resource* callback;
  wl_resource* next;
  // The list head is about to be freed with the surface, so each callback is taken out of it. The
  // safe loop fetches the next element before the body unlinks the current one.
  wl_resource_for_each_safe(callback, next, &s.callbacks) {
    Unlink(callback);
    // wl_list_remove leaves null links, and the callback's own destruction calls Unlink once more.
    // Linked to itself, it can be removed again without following a null pointer.
    wl_list_init(wl_resource_get_link(callback));
  }
  // Takes the listener off a buffer that may outlive the surface, whose destruction would
  // otherwise call into freed memory.
  s.pending.Clear();
  if (s.xdg) s.xdg->surface = nullptr;
  // Sent before the erase, which frees the id and name used here.
  for (wl_resource* shell : p->shells) wl_simple_shell_send_surface_destroyed(shell, s.id, s.name.c_str());
  // Read before the seat is told, as it may no longer name this surface afterwards. The new focus
  // is chosen after the erase, so the dying surface, possibly still marked as mapped, cannot be
  // picked.
  const bool focused = p->seat->Focus() == surface;
  p->seat->SurfaceGone(surface);
  p->surfaces.erase(it);
  if (focused) p->FocusFirstMapped();
}

// ---- wl_output ----

void Compositor::Priv::BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
  Priv* p = static_cast<Priv*>(data);
  wl_resource* output = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  if (!output) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct wl_output_interface impl = {DestroyResource};
  wl_resource_set_implementation(output, &impl, p, OutputGone);
  p->outputs.push_back(output);
  wl_output_send_geometry(output, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "lumo_qorvex", "fixture",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  p->SendMode(output);
  // Scale and done go only to clients that bound a version knowing them. Done comes last because
  // it closes the batch of output properties.
  if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(output, 1);
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(output);
}

void Compositor::Priv::OutputGone(wl_resource* output) {
  auto& outputs = Of(output)->outputs;
  outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

void Compositor::Priv::SendMode(wl_resource* output) const {
  wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, outputWidth, outputHeight, 60000);
}

// ---- xdg_wm_base ----

void Compositor::Priv::BindXdgWmBase(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* wmBase = wl_resource_create(client, &xdg_wm_base_interface, static_cast<int>(version), id);
  if (!wmBase) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct xdg_wm_base_interface impl = {DestroyResource, CreatePositioner, GetXdgSurface, Ignore<uint32_t>};
  wl_resource_set_implementation(wmBase, &impl, data, nullptr);
}

void Compositor::Priv::CreatePositioner(wl_client* client, wl_resource* wmBase, uint32_t id) {
  wl_resource* positioner = wl_resource_create(client, &xdg_positioner_interface, wl_resource_get_version(wmBase), id);
  if (!positioner) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct xdg_positioner_interface impl = {DestroyResource,
                                                       Ignore<int32_t, int32_t>,
                                                       Ignore<int32_t, int32_t, int32_t, int32_t>,
                                                       Ignore<uint32_t>,
                                                       Ignore<uint32_t>,
                                                       Ignore<uint32_t>,
                                                       Ignore<int32_t, int32_t>,
                                                       Ignore<>,
                                                       Ignore<int32_t, int32_t>,
                                                       Ignore<uint32_t>};
  wl_resource_set_implementation(positioner, &impl, nullptr, nullptr);
}

void Compositor::Priv::GetXdgSurface(wl_client* client, wl_resource* wmBase, uint32_t id, wl_resource* surface) {
  Priv* p = Of(wmBase);
  Surface* s = p->FindSurface(surface);
  // A surface can take one role, and must take it before it shows a buffer. The client gets a
  // protocol error otherwise, and nothing is allocated.
  if (s->xdg || s->mapped) {
    wl_resource_post_error(wmBase, XDG_WM_BASE_ERROR_ROLE, "the surface already has a role or a buffer");
    return;
  }
  wl_resource* resource = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(wmBase), id);
  if (!resource) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct xdg_surface_interface impl = {DestroyResource, GetToplevel, GetPopup,
                                                    Ignore<int32_t, int32_t, int32_t, int32_t>, AckConfigure};
  // Allocated only after the resource exists, so a failed creation leaves nothing to free. The
  // resource owns it from the moment its destroy handler is set below.
  auto* xdg = new XdgSurface;
  xdg->surface = s;
  xdg->resource = resource;
  s->xdg = xdg;
  wl_resource_set_implementation(resource, &impl, xdg, XdgSurfaceGone);
}

void Compositor::Priv::XdgSurfaceGone(wl_resource* xdgSurface) {
  auto* xdg = static_cast<XdgSurface*>(wl_resource_get_user_data(xdgSurface));
  if (xdg->surface) xdg->surface->xdg = nullptr;
  // The toplevel may outlive its xdg_surface. The null user data is what ToplevelGone and the
  // fullscreen handlers test before using it.
  if (xdg->toplevel) wl_resource_set_user_data(xdg->toplevel, nullptr);
  delete xdg;
}

void Compositor::Priv::ToplevelGone(wl_resource* toplevel) {
  if (auto* xdg = static_cast<XdgSurface*>(wl_resource_get_user_data(toplevel))) xdg->toplevel = nullptr;
}

void Compositor::Priv::SendConfigure(XdgSurface& xdg) {
  if (!xdg.surface || !xdg.toplevel) return;
  wl_array states;
  wl_array_init(&states);
  const auto add = [&states](uint32_t value) {
    // wl_array_add gives null when memory runs out; that state is then left out of the configure.
    if (auto* state = static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t)))) *state = value;
  };
  add(XDG_TOPLEVEL_STATE_ACTIVATED);
  if (xdg.fullscreen) add(XDG_TOPLEVEL_STATE_FULLSCREEN);
  xdg_toplevel_send_configure(xdg.toplevel, kWidth, kHeight, &states);
  wl_array_release(&states);
  // The xdg_surface configure closes the sequence begun by the toplevel's, so it must come second.
  // The Priv is found through the wl_surface, because the xdg resources carry an XdgSurface
  // instead.
  xdg_surface_send_configure(xdg.resource, wl_display_next_serial(Of(xdg.surface->resource)->display));
  xdg.configureSent = true;
}

void Compositor::Priv::SetFullscreen(wl_client*, wl_resource* toplevel, wl_resource*) {
  auto* xdg = static_cast<XdgSurface*>(wl_resource_get_user_data(toplevel));
  // Nothing is sent when the state would not change or the xdg_surface is gone. The output the
  // client asks for is ignored.
  if (!xdg || xdg->fullscreen) return;
  xdg->fullscreen = true;
  // Before the first commit the state waits for the configure that commit asks for.
  if (xdg->configureSent) SendConfigure(*xdg);
}

void Compositor::Priv::UnsetFullscreen(wl_client*, wl_resource* toplevel) {
  auto* xdg = static_cast<XdgSurface*>(wl_resource_get_user_data(toplevel));
  if (!xdg || !xdg->fullscreen) return;
  xdg->fullscreen = false;
  if (xdg->configureSent) SendConfigure(*xdg);
}

void Compositor::Priv::GetToplevel(wl_client* client, wl_resource* xdgSurface, uint32_t id) {
  auto* xdg = static_cast<XdgSurface*>(wl_resource_get_user_data(xdgSurface));
  // Only one live toplevel is allowed for each xdg_surface; ToplevelGone clears the pointer when
  // it goes.
  if (xdg->toplevel) {
    wl_resource_post_error(xdgSurface, XDG_SURFACE_ERROR_ALREADY_CONSTRUCTED, "the surface is a toplevel already");
    return;
  }
  wl_resource* toplevel = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(xdgSurface), id);
  if (!toplevel) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct xdg_toplevel_interface impl = {DestroyResource,
                                                     Ignore<wl_resource*>,
                                                     Ignore<const char*>,
                                                     Ignore<const char*>,
                                                     Ignore<wl_resource*, uint32_t, int32_t, int32_t>,
                                                     Ignore<wl_resource*, uint32_t>,
                                                     Ignore<wl_resource*, uint32_t, uint32_t>,
                                                     Ignore<int32_t, int32_t>,
                                                     Ignore<int32_t, int32_t>,
                                                     Ignore<>,
                                                     Ignore<>,
                                                     SetFullscreen,
                                                     UnsetFullscreen,
                                                     Ignore<>};
  wl_resource_set_implementation(toplevel, &impl, xdg, ToplevelGone);
  xdg->toplevel = toplevel;
}

// Popups are beyond what the program and its tests need; saying so beats a popup never shown.
void Compositor::Priv::GetPopup(wl_client*, wl_resource* xdgSurface, uint32_t, wl_resource*, wl_resource*) {
  wl_resource_post_error(xdgSurface, XDG_WM_BASE_ERROR_ROLE, "the fixture compositor has no popups");
}

// ---- wl_simple_shell ----

void Compositor::Priv::BindShell(wl_client* client, void* data, uint32_t version, uint32_t id) {
  Priv* p = static_cast<Priv*>(data);
  wl_resource* shell = wl_resource_create(client, &wl_simple_shell_interface, static_cast<int>(version), id);
  if (!shell) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct wl_simple_shell_interface impl = {SetName,   SetVisible, SetGeometry, SetOpacity,
                                                        SetZorder, SetFocus,   GetStatus,   GetSurfaces};
  wl_resource_set_implementation(shell, &impl, p, ShellGone);
  // From now on this shell hears of each surface created or destroyed. Older surfaces of other
  // clients are not announced to it; it can ask for them with GetSurfaces.
  p->shells.push_back(shell);
  // Surfaces the client made before it bound the shell still learn their ids.
  for (auto& s : p->surfaces) {
    if (wl_resource_get_client(s->resource) == client) wl_simple_shell_send_surface_id(shell, s->resource, s->id);
  }
}

void Compositor::Priv::ShellGone(wl_resource* shell) {
  auto& shells = Of(shell)->shells;
  // CreateSurface and SurfaceGone send to each entry, so a destroyed shell must not stay in the
  // list.
  shells.erase(std::remove(shells.begin(), shells.end(), shell), shells.end());
}

void Compositor::Priv::SendStatus(wl_resource* shell, const Surface& s) const {
  // Opacity and z-order travel as wl_fixed numbers in steps of 1/256: a client's 128 is stored as
  // 0.5 and goes back as 128.
  wl_simple_shell_send_surface_status(shell, s.id, s.name.c_str(), s.visible ? 1 : 0, s.x, s.y, s.width, s.height,
                                      wl_fixed_from_double(s.opacity), wl_fixed_from_double(s.zorder));
}

// Like the other setters, this changes the stored state without sending an event; a client sees
// the result by asking for the status. Ids reach the surfaces of all clients, not just the
// caller's.
void Compositor::Priv::SetName(wl_client*, wl_resource* shell, uint32_t id, const char* name) {
  if (Surface* s = Of(shell)->FindSurface(id)) s->name = name;
}

void Compositor::Priv::SetVisible(wl_client*, wl_resource* shell, uint32_t id, uint32_t visible) {
  if (Surface* s = Of(shell)->FindSurface(id)) s->visible = visible != 0;
}

void Compositor::Priv::SetGeometry(wl_client*, wl_resource* shell, uint32_t id, int32_t x, int32_t y, int32_t w,
                                   int32_t h) {
  if (Surface* s = Of(shell)->FindSurface(id)) {
    s->x = x;
    s->y = y;
    s->width = w;
    s->height = h;
  }
}

void Compositor::Priv::SetOpacity(wl_client*, wl_resource* shell, uint32_t id, wl_fixed_t opacity) {
  if (Surface* s = Of(shell)->FindSurface(id)) s->opacity = wl_fixed_to_double(opacity);
}

void Compositor::Priv::SetZorder(wl_client*, wl_resource* shell, uint32_t id, wl_fixed_t zorder) {
  if (Surface* s = Of(shell)->FindSurface(id)) s->zorder = wl_fixed_to_double(zorder);
}

void Compositor::Priv::SetFocus(wl_client*, wl_resource* shell, uint32_t id) {
  Priv* p = Of(shell);
  // The focus moves at once, even to a surface that shows no buffer or is set invisible.
  if (Surface* s = p->FindSurface(id)) p->seat->SetFocus(s->resource);
}

void Compositor::Priv::GetStatus(wl_client*, wl_resource* shell, uint32_t id) {
  Priv* p = Of(shell);
  if (Surface* s = p->FindSurface(id)) p->SendStatus(shell, *s);
}

void Compositor::Priv::GetSurfaces(wl_client*, wl_resource* shell) {
  Priv* p = Of(shell);
  for (auto& s : p->surfaces) p->SendStatus(shell, *s);
  // Marks the end of the list, so a client need not guess how many status events come, even when
  // there are none.
  wl_simple_shell_send_get_surfaces_done(shell);
}

// ---- Compositor ----

Compositor::Compositor() : m_priv(std::make_unique<Priv>()) {
  m_priv->self = this;
  // Makes the list a valid empty one from the start. Holding or stepping callbacks before Init
  // then finds nothing waiting and leaves the missing timer alone.
  wl_list_init(&m_priv->presented);
}

Compositor::~Compositor() {
  // The event loop must still exist here, so destroy the compositor before the display. Its
  // clients must already be gone, since their destroy handlers and linked callbacks reach into
  // Priv.
  if (m_priv->tick) wl_event_source_remove(m_priv->tick);
}

// Keeps plain pointers to the display and the seat, so both must outlive its use of them. The
// simple shell is offered only when asked for.
bool Compositor::Init(wl_display* display, Seat& seat, int refreshHz, bool simpleShell) {
  Priv& p = *m_priv;
  p.display = display;
  p.seat = &seat;
  // 60 Hz gives 16666 microseconds, the fraction being dropped. A rate of zero or less counts as 1
  // Hz, which also avoids dividing by zero.
  p.refreshUs = 1000000u / static_cast<uint64_t>(std::max(1, refreshHz));
  // Rounded down to a whole millisecond: 1234567 becomes 1234000.
  p.originUs = NowUs() / 1000 * 1000;
  p.tick = wl_event_loop_add_timer(wl_display_get_event_loop(display), Priv::Tick, &p);
  // The chain stops at the first failure. Globals made before it stay with the display, so the
  // caller should give up on false.
  const bool ok =
      p.tick && wl_display_init_shm(display) == 0 &&
      wl_global_create(display, &wl_compositor_interface, kCompositorVersion, &p, Priv::BindCompositor) &&
      wl_global_create(display, &wl_output_interface, kOutputVersion, &p, Priv::BindOutput) &&
      wl_global_create(display, &xdg_wm_base_interface, kXdgWmBaseVersion, &p, Priv::BindXdgWmBase) &&
      (!simpleShell || wl_global_create(display, &wl_simple_shell_interface, kSimpleShellVersion, &p, Priv::BindShell));
  if (!ok) std::fprintf(stderr, "fixture compositor: cannot create the globals\n");
  return ok;
}

const FrameCapture& Compositor::Frames() const { return m_priv->frames; }
FrameCapture& Compositor::Frames() { return m_priv->frames; }

// Holding also cancels a step still waiting for its tick. Releasing arms a tick for whatever has
// piled up; while holding, ArmTick returns at once.
void Compositor::HoldFrameCallbacks(bool hold) {
  m_priv->callbacksHeld = hold;
  m_priv->stepping = false;
  m_priv->ArmTick();
}

// Lets one tick answer all callbacks waiting by then, not just one, after which Tick restores the
// hold. With none waiting, the step stays open until a commit brings some. A tick still armed from
// before the hold serves for it.
void Compositor::StepFrameCallbacks() {
  m_priv->callbacksHeld = false;
  m_priv->stepping = true;
  m_priv->ArmTick();
}

// The size is stored for outputs bound later and sent at once to those already bound, with done to
// close the change where the version has it.
void Compositor::SetOutputMode(int32_t width, int32_t height) {
  Priv& p = *m_priv;
  p.outputWidth = width;
  p.outputHeight = height;
  for (wl_resource* output : p.outputs) {
    p.SendMode(output);
    if (wl_resource_get_version(output) >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(output);
  }
}

}  // namespace qxfixture
