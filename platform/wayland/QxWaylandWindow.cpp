/*
 * Connects one window to a Wayland compositor, gives it an OpenGL ES 2 surface and runs its events
 * until teardown. The setup calls build on each other: QxWaylandConnect binds the globals,
 * QxWaylandInitEgl picks a config and creates the context, and QxWaylandCreateWindow joins both in
 * a current EGL surface. From then on QxWaylandRequestFrame and QxWaylandDispatch pace the drawing
 * through a frame callback, while the listeners store what the compositor reports in the
 * WaylandWindow they get as their data pointer. The surface's role comes from wl_simple_shell or
 * xdg_wm_base, as useShell selects. QxWaylandTeardown releases it all and copes with a setup that
 * stopped halfway.
 */
#include "wayland/QxWaylandWindow.h"

#include <EGL/egl.h>
#include <poll.h>
#include <simple-shell-client-protocol.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xdg-shell-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wayland/QxWaylandInput.h"

namespace {

// The size until the output reports its current mode; outputMode then replaces the window's copy.
constexpr int32_t kWindowWidth = 1280;
constexpr int32_t kWindowHeight = 720;

// Static storage, so the pointer from GetWaylandWindow stays valid for the whole run and
// QxWaylandTrace can read verbose before any setup.
WaylandWindow g_window;

// A null eglDisplay reads as EGL_NO_DISPLAY, which is how teardown tells that EGL was never
// reached.
EGLDisplay Display(const WaylandWindow& w) { return static_cast<EGLDisplay>(w.eglDisplay); }

// ---- shared memory and output ----

void shmHandleFormat(void*, wl_shm*, uint32_t format) { QxWaylandTrace("shm format: %X\n", format); }
const wl_shm_listener kShmListener = {shmHandleFormat};

// The empty handlers must stay: libwayland aborts when an event arrives whose listener slot is
// null.
void outputHandleGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                          int32_t) {}
void outputHandleDone(void*, wl_output*) {}
void outputHandleScale(void*, wl_output*, int32_t) {}

// The window follows the output's current mode. Starting at 1280x720, a current mode of 1920x1080
// stores the new size, sets refreshDue and resizes the EGL window; the same mode sent again
// returns early and sets nothing.
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* w = static_cast<WaylandWindow*>(data);
  if (!(flags & WL_OUTPUT_MODE_CURRENT) || (width == w->windowWidth && height == w->windowHeight)) return;
  w->windowWidth = width;
  w->windowHeight = height;
  w->refreshDue = true;
  QxWaylandTrace("outputMode: resize egl window to (%d,%d)\n", width, height);
  // The mode may come before the window exists, which then takes the stored size.
  if (w->eglWindow) wl_egl_window_resize(w->eglWindow, width, height, 0, 0);
}

// Events of versions above the bound one (2) never arrive.
const wl_output_listener kOutputListener = {outputHandleGeometry, outputMode, outputHandleDone,
                                            outputHandleScale,    nullptr,    nullptr};

// ---- simple shell ----

void shellHandleSurfaceId(void* data, wl_simple_shell* shell, wl_surface* surface, uint32_t surfaceId) {
  (void)data;
  QxWaylandTrace("shell: surface created: %p id %x\n", static_cast<void*>(surface), surfaceId);
  char name[32];
  // The prefix takes 20 characters and a 32-bit id at most 8 hex digits, so with the NUL the name
  // needs at most 29 of the 32 bytes.
  snprintf(name, sizeof name, "lumo-qorvex-surface-%x", surfaceId);
  wl_simple_shell_set_name(shell, surfaceId, name);
}

void shellHandleSurfaceCreated(void* data, wl_simple_shell* shell, uint32_t surfaceId, const char* name) {
  auto* w = static_cast<WaylandWindow*>(data);
  QxWaylandTrace("shell: surface created: %x name: %s\n", surfaceId, name);
  // The old current surface moves down before it is overwritten, so the last two ids are
  // remembered. Starting from 0 and 0, creating 5 and then 9 leaves current 9 and other 5;
  // creating 12 leaves 12 and 9, and 5 is forgotten.
  w->shellOtherSurface = w->shellCurrentSurface;
  w->shellCurrentSurface = surfaceId;
  wl_simple_shell_get_status(shell, w->shellCurrentSurface);
  QxWaylandTrace("shell: surfaceCurrent: %x surfaceOther: %x\n", w->shellCurrentSurface, w->shellOtherSurface);
}

void shellHandleSurfaceDestroyed(void* data, wl_simple_shell* shell, uint32_t surfaceId, const char* name) {
  auto* w = static_cast<WaylandWindow*>(data);
  QxWaylandTrace("shell: surface destroyed: %x name: %s\n", surfaceId, name);
  // Losing the current surface brings the previous one back: with current 9 and other 5,
  // destroying 9 leaves current 5 and other 0. Destroying 5 instead just clears the other slot,
  // and an id in neither slot changes nothing.
  if (surfaceId == w->shellCurrentSurface) {
    w->shellCurrentSurface = w->shellOtherSurface;
    w->shellOtherSurface = 0;
    wl_simple_shell_get_status(shell, w->shellCurrentSurface);
  } else if (surfaceId == w->shellOtherSurface) {
    w->shellOtherSurface = 0;
  }
  QxWaylandTrace("shell: surfaceCurrent: %x surfaceOther: %x\n", w->shellCurrentSurface, w->shellOtherSurface);
}

void shellHandleSurfaceStatus(void* data, wl_simple_shell*, uint32_t surfaceId, const char* name, uint32_t visible,
                              int32_t x, int32_t y, int32_t width, int32_t height, wl_fixed_t opacity,
                              wl_fixed_t zorder) {
  auto* w = static_cast<WaylandWindow*>(data);
  // Both values arrive as 24.8 fixed point, so a raw 128 becomes 0.5.
  const float opacityValue = static_cast<float>(wl_fixed_to_double(opacity));
  const float zorderValue = static_cast<float>(wl_fixed_to_double(zorder));
  QxWaylandTrace("shell: surface: %x name: %s\n", surfaceId, name);
  QxWaylandTrace("shell: position (%d,%d,%d,%d) visible %d opacity %f zorder %f\n", x, y, width, height,
                 static_cast<int>(visible), opacityValue, zorderValue);
  w->shellVisible = visible != 0;
  w->shellX = x;
  w->shellY = y;
  w->shellWidth = width;
  w->shellHeight = height;
  w->shellOpacity = opacityValue;
  w->shellZOrder = zorderValue;
}

void shellHandleGetSurfacesDone(void*, wl_simple_shell*) { QxWaylandTrace("shell: get all surfaces done\n"); }

const wl_simple_shell_listener kShellListener = {shellHandleSurfaceId, shellHandleSurfaceCreated,
                                                 shellHandleSurfaceDestroyed, shellHandleSurfaceStatus,
                                                 shellHandleGetSurfacesDone};

// ---- xdg shell ----

void wmBaseHandlePing(void*, xdg_wm_base* wmBase, uint32_t serial) { xdg_wm_base_pong(wmBase, serial); }
// The pong must carry the ping's serial; a compositor may treat a client that does not answer as
// hung.
const xdg_wm_base_listener kWmBaseListener = {wmBaseHandlePing};

void xdgSurfaceHandleConfigure(void*, xdg_surface* surface, uint32_t serial) {
  // The serial names the configure being accepted. MakeToplevel relies on this running inside its
  // roundtrip, before EGL attaches the first buffer.
  xdg_surface_ack_configure(surface, serial);
}
const xdg_surface_listener kXdgSurfaceListener = {xdgSurfaceHandleConfigure};

// The window keeps its size whatever the compositor suggests.
void toplevelHandleConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void toplevelHandleClose(void*, xdg_toplevel*) {}
// The two null slots belong to events of later xdg_toplevel versions. They cannot arrive, because
// xdg_wm_base is bound at version 1 and its objects inherit that.
const xdg_toplevel_listener kToplevelListener = {toplevelHandleConfigure, toplevelHandleClose, nullptr, nullptr};

// ---- registry ----

// A global is bound at the version the window speaks, or at the offered one when that is lower:
// binding above the offered version is a protocol error that ends the connection.
void* Bind(wl_registry* registry, uint32_t id, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
  return wl_registry_bind(registry, id, interface, offered < wanted ? offered : wanted);
}

// An exact match, not a prefix match. The lengths are compared first, which also keeps memcmp
// inside both strings.
bool Named(const char* interface, const char* name) {
  const size_t length = strlen(name);
  return strlen(interface) == length && memcmp(interface, name, length) == 0;
}

// Runs once for each global the compositor announces, first during the roundtrip in
// QxWaylandConnect. Names not listed here are ignored, and useShell lets through one of the two
// shells, so the surface is never offered two roles.
void registryHandleGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  auto* w = static_cast<WaylandWindow*>(data);
  QxWaylandTrace("lumo_qorvex: registry: id %d interface (%s) version %d\n", static_cast<int>(id), interface,
                 static_cast<int>(version));
  if (Named(interface, "wl_shm")) {
    w->shm = static_cast<wl_shm*>(Bind(registry, id, &wl_shm_interface, version, 1));
    QxWaylandTrace("shm %p\n", static_cast<void*>(w->shm));
    wl_shm_add_listener(w->shm, &kShmListener, w);
  } else if (Named(interface, "wl_seat")) {
    // The keyboard and pointer created from the seat inherit its version. Version 4 is the first
    // with the keyboard's repeat_info, and it stays below the pointer events whose listener slots
    // are null.
    w->seat = static_cast<wl_seat*>(Bind(registry, id, &wl_seat_interface, version, 4));
    QxWaylandTrace("seat %p\n", static_cast<void*>(w->seat));
    QxWaylandAddSeatListener(w->seat, *w);
  } else if (Named(interface, "wl_output")) {
    // With an offered version of 4 this binds 2, and with an offered 1 it binds 1. Raising the
    // wanted version needs handlers for the events it adds.
    w->output = static_cast<wl_output*>(Bind(registry, id, &wl_output_interface, version, 2));
    QxWaylandTrace("output %p\n", static_cast<void*>(w->output));
    wl_output_add_listener(w->output, &kOutputListener, w);
  } else if (Named(interface, "wl_compositor")) {
    w->compositor = static_cast<wl_compositor*>(Bind(registry, id, &wl_compositor_interface, version, 1));
    QxWaylandTrace("compositor %p\n", static_cast<void*>(w->compositor));
  } else if (Named(interface, "wl_simple_shell") && w->useShell) {
    w->shell = static_cast<wl_simple_shell*>(Bind(registry, id, &wl_simple_shell_interface, version, 1));
    QxWaylandTrace("shell %p\n", static_cast<void*>(w->shell));
    wl_simple_shell_add_listener(w->shell, &kShellListener, w);
  } else if (Named(interface, "xdg_wm_base") && !w->useShell) {
    w->wmBase = static_cast<xdg_wm_base*>(Bind(registry, id, &xdg_wm_base_interface, version, 1));
    xdg_wm_base_add_listener(w->wmBase, &kWmBaseListener, w);
  }
}

// A global that goes away keeps its bound object here until teardown.
void registryHandleGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {registryHandleGlobal, registryHandleGlobalRemove};

// ---- frames ----

void frameHandleDone(void* data, wl_callback* callback, uint32_t) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->frameReady = true;
  // Only the first few: a line per frame would drown the other prints, and a line after SIGINT
  // would come after the goodbye lines.
  if (++w->framesDone <= 3) QxWaylandTrace("frameHandleDone: frame %u\n", w->framesDone);
  // The pointer is cleared before the callback is destroyed, so teardown cannot destroy it a
  // second time and QxWaylandRequestFrame may ask again.
  if (w->frameCallback == callback) w->frameCallback = nullptr;
  wl_callback_destroy(callback);
}

const wl_callback_listener kFrameListener = {frameHandleDone};

// Gives the surface the xdg_toplevel role and waits for the first configure, which must be
// acknowledged before a buffer is attached.
void MakeToplevel(WaylandWindow& w) {
  // The listeners go in before the commit, so the first configure finds its handler.
  w.xdgSurface = xdg_wm_base_get_xdg_surface(w.wmBase, w.surface);
  xdg_surface_add_listener(w.xdgSurface, &kXdgSurfaceListener, &w);
  w.xdgToplevel = xdg_surface_get_toplevel(w.xdgSurface);
  xdg_toplevel_add_listener(w.xdgToplevel, &kToplevelListener, &w);
  xdg_toplevel_set_title(w.xdgToplevel, "lumo_qorvex");
  xdg_toplevel_set_app_id(w.xdgToplevel, "lumo_qorvex");
  // This commit has no buffer; it is what makes the compositor send the first configure.
  wl_surface_commit(w.surface);
  wl_display_roundtrip(w.display);
}

}  // namespace

WaylandWindow* GetWaylandWindow() { return &g_window; }

// Prints to standard output when verbose is set. Setup errors go through puts and printf instead,
// so they show in a quiet run too.
void QxWaylandTrace(const char* format, ...) {
  if (!g_window.verbose) return;
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
}

// Returns 0, or -1 without a connection, -2 without a registry and -3 when useShell is set but the
// compositor has no wl_simple_shell. A null displayName lets libwayland choose the display from
// the environment.
int QxWaylandConnect(WaylandWindow& w, const char* displayName) {
  if (displayName) {
    QxWaylandTrace("calling wl_display_connect for display name %s\n", displayName);
  } else {
    QxWaylandTrace("calling wl_display_connect for default display\n");
  }
  wl_display* display = wl_display_connect(displayName);
  QxWaylandTrace("wl_display_connect: display=%p\n", static_cast<void*>(display));
  if (!display) {
    puts("error: unable to connect to primary display");
    return -1;
  }
  QxWaylandTrace("calling wl_display_get_registry\n");
  wl_registry* registry = wl_display_get_registry(display);
  QxWaylandTrace("wl_display_get_registry: registry=%p\n", static_cast<void*>(registry));
  // Stored before the registry check, so that teardown can disconnect after a -2 as well.
  w.display = display;
  if (!registry) {
    puts("error: unable to get display registry");
    return -2;
  }
  w.registry = registry;
  w.windowX = 0;
  w.windowY = 0;
  // The defaults are set before any event is handled, so a mode reported by the output replaces
  // them and is not overwritten.
  w.windowWidth = kWindowWidth;
  w.windowHeight = kWindowHeight;
  wl_registry_add_listener(registry, &kRegistryListener, &w);
  // Waits until the globals have been announced and bound, which the shell check below depends on.
  // The first events of the bound objects, such as the output's mode, answer requests sent during
  // this wait and so come in a later dispatch.
  wl_display_roundtrip(display);
  // Without the shell the surface would get no role, and the compositor would never show it.
  if (w.useShell && !w.shell) {
    puts("error: the compositor offers no wl_simple_shell");
    return -3;
  }
  return 0;
}

// Returns nothing: each failure prints its reason and leaves early, and eglContext is set only at
// the end. Needs the connected display from QxWaylandConnect.
void QxWaylandInitEgl(WaylandWindow& w) {
  EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(w.display));
  QxWaylandTrace("eglDisplay=%p\n", display);
  if (display == EGL_NO_DISPLAY) {
    puts("error: EGL not available");
    return;
  }
  w.eglDisplay = display;
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    puts("error: unable to initialize EGL display");
    return;
  }
  QxWaylandTrace("eglInitiialize: major: %d minor: %d\n", major, minor);

  EGLint total = 0;
  // With a null array EGL just reports the count. The list is then sized for all configs, so
  // eglChooseConfig cannot cut off a match.
  if (!eglGetConfigs(display, nullptr, 0, &total)) {
    printf("error: unable to get count of EGL configurations: %X\n", eglGetError());
    return;
  }
  QxWaylandTrace("Number of EGL configurations: %d\n", total);
  std::vector<EGLConfig> configs;
  try {
    configs.resize(static_cast<size_t>(total > 0 ? total : 0));
  } catch (...) {
    puts("error: unable to alloc memory for EGL configurations");
    return;
  }
  // The renderer's clip masks and vector fills need a stencil buffer.
  const EGLint attributes[] = {EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_DEPTH_SIZE,
                               0,
                               EGL_STENCIL_SIZE,
                               8,
                               EGL_SURFACE_TYPE,
                               EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES2_BIT,
                               EGL_NONE};
  EGLint matching = 0;
  if (!eglChooseConfig(display, attributes, configs.data(), total, &matching)) {
    printf("error: eglChooseConfig failed: %X\n", eglGetError());
    return;
  }
  QxWaylandTrace("eglChooseConfig: matching configurations: %d\n", matching);
  // The sizes requested above are minimums, and EGL may sort deeper colours first, so the exact
  // sizes are checked here. A 10/10/10/2 config meets the request but is skipped, as is 8/8/8 with
  // no alpha; the first 8/8/8/8 with at least 8 stencil bits is taken.
  for (EGLint i = 0; i < matching; ++i) {
    EGLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
    eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &green);
    eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &blue);
    eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &alpha);
    eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depth);
    eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &stencil);
    QxWaylandTrace("config %d: red: %d green: %d blue: %d alpha: %d depth: %d\n", i, red, green, blue, alpha, depth);
    if (red == 8 && green == 8 && blue == 8 && alpha == 8 && stencil >= 8) {
      QxWaylandTrace("choosing config %d\n", i);
      w.eglConfig = configs[i];
      break;
    }
  }
  if (!w.eglConfig) {
    puts("error: no suitable configuration available");
    return;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, w.eglConfig, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    printf("eglCreateContext failed: %X\n", eglGetError());
    return;
  }
  w.eglContext = context;
  QxWaylandTrace("eglCreateContext: eglContext %p\n", context);
}

// Needs the compositor from QxWaylandConnect and the config and context from QxWaylandInitEgl.
// Like the latter it reports failure by printing and returning early; what was created by then
// stays in the window for teardown.
void QxWaylandCreateWindow(WaylandWindow& w) {
  w.shellX = 0;
  w.shellY = 0;
  w.shellWidth = kWindowWidth;
  w.shellHeight = kWindowHeight;
  w.surface = w.compositor ? wl_compositor_create_surface(w.compositor) : nullptr;
  QxWaylandTrace("surface=%p\n", static_cast<void*>(w.surface));
  if (!w.surface) {
    puts("error: unable to create wayland surface");
    return;
  }
  // The role and its first configure come before the EGL surface, whose swaps attach buffers.
  if (w.wmBase && !w.useShell) MakeToplevel(w);
  // Uses the stored size, which outputMode may already have changed during the roundtrip in
  // MakeToplevel.
  w.eglWindow = wl_egl_window_create(w.surface, w.windowWidth, w.windowHeight);
  QxWaylandTrace("wl_egl_window %p\n", static_cast<void*>(w.eglWindow));
  if (!w.eglWindow) {
    puts("error: unable to create wl_egl_window");
    return;
  }
  EGLDisplay display = Display(w);
  EGLSurface surface =
      eglCreateWindowSurface(display, w.eglConfig, reinterpret_cast<EGLNativeWindowType>(w.eglWindow), nullptr);
  if (surface == EGL_NO_SURFACE) {
    printf("eglCreateWindowSurface: A: error %X\n", eglGetError());
    // A second try with a null native window; when that fails too, eglSurface stays unset.
    surface = eglCreateWindowSurface(display, w.eglConfig, EGLNativeWindowType{}, nullptr);
    if (surface == EGL_NO_SURFACE) {
      printf("eglCreateWindowSurface: B: error %X\n", eglGetError());
      return;
    }
  }
  w.eglSurface = surface;
  QxWaylandTrace("eglCreateWindowSurface: eglSurfaceWindow %p\n", surface);
  if (eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(w.eglContext))) {
    // With interval 0 a buffer swap does not wait for the compositor, which leaves the pacing to
    // the frame callbacks. The setting applies to the current surface, so it must follow
    // eglMakeCurrent.
    eglSwapInterval(display, 0);
  } else {
    printf("error: eglMakeCurrent failed: %X\n", eglGetError());
  }
}

void QxWaylandRequestFrame(WaylandWindow& w) {
  // One request at a time: the frame loop draws only once the last one is done, and a pending one
  // is kept rather than replaced, since its frame may already be committed and waiting for the
  // compositor's repaint.
  if (!w.surface || w.frameCallback) return;
  // The request takes effect with the surface's next commit, which eglSwapBuffers makes. It
  // therefore has to come before the swap of the frame it should report.
  w.frameCallback = wl_surface_frame(w.surface);
  wl_callback_add_listener(w.frameCallback, &kFrameListener, &w);
}

bool QxWaylandFramePending(const WaylandWindow& w) { return w.frameCallback != nullptr; }

// Waits up to timeoutMs for compositor events or for wakeFd, then runs the listeners. Returns the
// number of events handled or -1 when the connection fails; woken is set by a timeout or by
// wakeFd. A negative wakeFd is left out of the poll, and a negative timeoutMs waits without limit.
int QxWaylandDispatch(WaylandWindow& w, int wakeFd, int timeoutMs, bool& woken) {
  woken = false;
  wl_display* display = w.display;
  // Events read meanwhile (an EGL swap reads the socket too) are handled without waiting.
  if (wl_display_prepare_read(display) != 0) return wl_display_dispatch_pending(display);
  // Buffered requests must go out before the sleep, or the compositor could not answer them.
  // EAGAIN means the socket is full; the rest stays buffered for a later flush. From here on each
  // path must end the prepared read, by reading or by cancelling.
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return -1;
  }
  pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) {
    wl_display_cancel_read(display);
    // A signal counts as a round without events, so the caller gets control back with woken still
    // false.
    return errno == EINTR ? 0 : -1;
  }
  if (fds[0].revents & POLLIN) {
    // The read ends the preparation even when it fails, so no cancel follows.
    if (wl_display_read_events(display) < 0) return -1;
  } else {
    wl_display_cancel_read(display);
    // A hangup counts as failure here only when there is no input; data that arrives together with
    // a hangup is read first.
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
  }
  if (ready == 0) woken = true;
  if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
    // Takes up to eight bytes off the descriptor; data left unread would make the next poll return
    // at once.
    uint64_t count = 0;
    ssize_t drained = read(wakeFd, &count, sizeof count);
    (void)drained;
    woken = true;
  }
  // Reading the socket merely queued the events; the listeners run here.
  return wl_display_dispatch_pending(display);
}

// Each object is checked before it is released and cleared after, so this works after a partial
// setup and does nothing harmful when called twice. What depends on an object goes before the
// object itself, and the connection goes last.
void QxWaylandTeardown(WaylandWindow& w) {
  if (w.frameCallback) wl_callback_destroy(w.frameCallback);
  w.frameCallback = nullptr;
  if (w.compositor) wl_compositor_destroy(w.compositor);
  if (w.shell) wl_simple_shell_destroy(w.shell);
  w.compositor = nullptr;
  w.shell = nullptr;
  if (w.display) {
    EGLDisplay display = Display(w);
    if (display != EGL_NO_DISPLAY) {
      // A surface or context that is still current would outlive its destroy call, so both are
      // released first.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (w.eglSurface) eglDestroySurface(display, static_cast<EGLSurface>(w.eglSurface));
    }
    // The EGL surface draws through this window and the window wraps the wl_surface, hence the
    // order. The toplevel, the xdg_surface and the wl_surface must also go in that sequence under
    // the xdg-shell protocol.
    if (w.eglWindow) wl_egl_window_destroy(w.eglWindow);
    if (w.xdgToplevel) xdg_toplevel_destroy(w.xdgToplevel);
    if (w.xdgSurface) xdg_surface_destroy(w.xdgSurface);
    if (w.surface) wl_surface_destroy(w.surface);
    if (display != EGL_NO_DISPLAY) {
      if (w.eglContext) eglDestroyContext(display, static_cast<EGLContext>(w.eglContext));
      eglTerminate(display);
    }
    // Drops EGL's per-thread state, after the last use of the display.
    eglReleaseThread();
    w.eglSurface = nullptr;
    w.eglContext = nullptr;
    w.eglWindow = nullptr;
    w.xdgToplevel = nullptr;
    w.xdgSurface = nullptr;
    w.surface = nullptr;
  }
  // The xkb unref calls accept null, so a window that never got a keymap needs no checks.
  xkb_state_unref(w.xkbState);
  xkb_keymap_unref(w.xkbKeymap);
  xkb_context_unref(w.xkbContext);
  w.xkbState = nullptr;
  w.xkbKeymap = nullptr;
  w.xkbContext = nullptr;
  if (w.pointer) wl_pointer_destroy(w.pointer);
  if (w.keyboard) wl_keyboard_destroy(w.keyboard);
  if (w.touch) wl_touch_destroy(w.touch);
  if (w.seat) wl_seat_destroy(w.seat);
  if (w.output) wl_output_destroy(w.output);
  if (w.shm) wl_shm_destroy(w.shm);
  if (w.wmBase) xdg_wm_base_destroy(w.wmBase);
  if (w.registry) wl_registry_destroy(w.registry);
  w.pointer = nullptr;
  w.keyboard = nullptr;
  w.touch = nullptr;
  w.seat = nullptr;
  w.output = nullptr;
  w.shm = nullptr;
  w.wmBase = nullptr;
  w.registry = nullptr;
  // Disconnecting frees the connection that the proxies above refer to, so none of them may be
  // destroyed after it.
  if (w.display) wl_display_disconnect(w.display);
  w.display = nullptr;
}
