#pragma once
// The program's window on the box's Wayland compositor: the connection and its globals, the EGL
// display, configuration, context and 1280x720 window surface, the simple shell (with "--shell")
// or an xdg_toplevel role (when the compositor offers xdg_wm_base), frame callbacks, and the wait
// of the frame loop. Errors are printed to standard output; so are the progress lines, in verbose
// mode only. These lines are part of the program's observable behaviour.
//
// Frames are paced by frame callbacks, not by the buffer swap: the window swaps with interval 0,
// so a swap never waits for the compositor (which stops answering while its output is blanked),
// and the frame loop draws only while no frame callback is pending.
//
// Threads: the main thread only. Every Wayland listener runs inside QxWaylandDispatch.

#include <cstdint>

struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_egl_window;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_simple_shell;
struct wl_surface;
struct wl_touch;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct _GstElement;
struct _GstBus;
struct _GMainLoop;

// The one process-wide record of the window, handed to every Wayland listener.
struct WaylandWindow {
  wl_display* display;
  wl_registry* registry;
  wl_shm* shm;
  wl_compositor* compositor;
  wl_simple_shell* shell;
  wl_seat* seat;
  wl_keyboard* keyboard;
  wl_pointer* pointer;
  wl_touch* touch;
  wl_surface* surface;
  wl_output* output;
  wl_egl_window* eglWindow;
  // The frame callback not yet done; destroyed when done or when a new one replaces it.
  wl_callback* frameCallback;
  // Kept by the platform video player; this window never touches them.
  _GstElement* videoPipeline;
  _GstElement* videoPlaybin;
  _GstElement* videoSink;
  _GstBus* videoBus;
  _GMainLoop* videoMainLoop;
  uint32_t videoTimeoutSource;
  xkb_context* xkbContext;
  xkb_keymap* xkbKeymap;
  xkb_state* xkbState;
  uint32_t altIndex;
  uint32_t controlIndex;
  void* eglDisplay;
  void* eglConfig;
  void* eglSurface;
  void* eglContext;
  bool useShell;
  int32_t windowX;
  int32_t windowY;
  int32_t windowWidth;
  int32_t windowHeight;
  uint32_t shellOtherSurface;
  uint32_t shellCurrentSurface;
  float shellOpacity;
  float shellZOrder;
  bool shellVisible;
  int32_t shellX;
  int32_t shellY;
  int32_t shellWidth;
  int32_t shellHeight;
  // An update is due: the frame callback fired, or the last update drew a frame.
  bool frameReady;
  // The next update redraws every node: the first frame, and each new window size.
  bool refreshDue;
  // "--verbose": the progress lines of the window and the program are printed (QxWaylandTrace).
  bool verbose;
  // A pointer button is held: pointer motion is printed too, in verbose mode.
  bool pointerHeld;
  int32_t pointerX;
  int32_t pointerY;
  // Without "--shell": the xdg_toplevel role of the surface.
  xdg_wm_base* wmBase;
  xdg_surface* xdgSurface;
  xdg_toplevel* xdgToplevel;
  // Frame callbacks done so far; the first few are printed in verbose mode, so that whoever reads
  // the output sees frames reach the screen.
  uint32_t framesDone;
};

WaylandWindow* GetWaylandWindow();

// Prints a progress line of the window layer or the program (printf's format) when the window is in
// verbose mode ("--verbose"); without it the program prints its errors only. Errors are printed
// directly.
void QxWaylandTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Connects to the named display (the default one for null), gets the registry, binds the globals
// with one roundtrip. 0, or -1 without a display, -2 without a registry, -3 when "--shell" asks for
// a wl_simple_shell that the compositor does not offer.
int QxWaylandConnect(WaylandWindow& window, const char* displayName);
// Display, configuration (RGBA 8888 with a stencil buffer) and OpenGL ES 2 context. Failures are
// printed and leave the handles null; start-up goes on.
void QxWaylandInitEgl(WaylandWindow& window);
// The surface with its role, the EGL window and window surface, made current with swap interval
// 0. Failures are printed and leave the handles null; start-up goes on.
void QxWaylandCreateWindow(WaylandWindow& window);
// Asks for the frame callback of the next commit, unless one is still pending; its done event sets
// frameReady.
void QxWaylandRequestFrame(WaylandWindow& window);
// A committed frame waits for its frame callback.
bool QxWaylandFramePending(const WaylandWindow& window);
// Dispatches what is already queued when there is something, else sends the requests and waits
// until the display has events, wakeFd is readable (then drained) or timeoutMs passed (-1: no
// limit), and dispatches what arrived. A signal ends the wait early. woken tells whether wakeFd
// or the time-out ended the wait. The number of events dispatched, or -1 when the connection
// failed.
int QxWaylandDispatch(WaylandWindow& window, int wakeFd, int timeoutMs, bool& woken);
// Releases the context, the EGL surface and window, the Wayland surface, EGL, the keyboard state
// and the Wayland objects, and disconnects.
void QxWaylandTeardown(WaylandWindow& window);
