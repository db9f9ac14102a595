// qx_fixture_test_client: a plain Wayland + EGL + GLES2 client (no engine code) that checks the
// fixture compositor the way the program will use it. It binds the globals, opens a 1280x720
// window with an xdg_toplevel role (--xdg) or through wl_simple_shell (--shell), clears it to a
// colour for a few frames paced by frame callbacks, and then reports input until "quit" or the
// end of standard input. Everything it learns is one line on standard output.
//
//   qx_fixture_test_client --xdg|--shell [--frames <n>] [--frame-time <ms>] [--color <r>,<g>,<b>,<a>]
//                          [--fullscreen]
//   qx_fixture_test_client --bad-stride
//
// --fullscreen asks for the xdg_toplevel's fullscreen state before its first commit.
//
// --bad-stride commits a 64x64 ARGB8888 buffer whose stride is 64 bytes and reports the protocol
// error that the compositor answers with.

#include <simple-shell-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include <GLES2/gl2.h>
#include <EGL/egl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The size of the EGL window's buffers. A configure event's size is reported but not applied, so
// --fullscreen changes what the compositor is asked for, not what is drawn.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Adds the newline itself, so formats come without one. The flush matters when standard output is
// a pipe: without it lines would sit in the buffer while a test waits for them.
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

// Ends the process with status 1 without running Teardown; a bad command line gives status 2 from
// main instead. It does not return, so callers need no code for the failed case.
[[noreturn]] void Fail(const char* what) {
  Say("error %s", what);
  std::exit(1);
}

// The one instance lives in main and is the data pointer of the listeners that need state.
// Handlers run inside the dispatch and roundtrip calls on the main thread, so the fields need no
// lock, but a call that dispatches may change them. A null global means that it was not bound.
struct Client {
  bool useShell = false;
  bool badStride = false;
  bool fullscreen = false;
  int frames = 3;
  int frameTimeMs = 0;  // spent on each frame before its swap, as a slow client's drawing
  float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_output* output = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_simple_shell* shell = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  // Set by the first xdg_surface configure and not cleared again. xdg-shell forbids attaching a
  // buffer before that configure is acknowledged, so main waits for this before it sets up EGL.
  bool configured = false;
  uint32_t shellId = 0;  // the simple shell's id of our window

  xkb_context* xkbContext = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* xkbState = nullptr;

  EGLDisplay eglDisplay = EGL_NO_DISPLAY;
  EGLContext eglContext = EGL_NO_CONTEXT;
  EGLSurface eglSurface = EGL_NO_SURFACE;
  wl_egl_window* eglWindow = nullptr;
  bool frameDone = false;
  uint32_t frameDoneTime = 0;
};

// ---- registry ----

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* c = static_cast<Client*>(data);
  // Binds the lower of the offered and the wanted version, as asking for more than is offered is a
  // protocol error. With want 4, a seat offered at 7 is bound at 4 and one offered at 3 at 3.
  auto bind = [&](const wl_interface* iface, uint32_t want) {
    return wl_registry_bind(registry, name, iface, version < want ? version : want);
  };
  const std::string iface = interface;
  if (iface == "wl_compositor") c->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  if (iface == "wl_shm") c->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  if (iface == "wl_output") c->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
  // The keyboard and pointer inherit the seat's version. 4 is the first with the keyboard's
  // repeat_info event; going to 5 or above would also bring pointer events that have no handler in
  // kPointerListener.
  if (iface == "wl_seat") c->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 4));
  // Just the shell that the command line chose is bound, so from here on a non-null wmBase or
  // shell tells main and Teardown which kind of window this is.
  if (iface == "xdg_wm_base" && !c->useShell) c->wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
  if (iface == "wl_simple_shell" && c->useShell) {
    c->shell = static_cast<wl_simple_shell*>(bind(&wl_simple_shell_interface, 1));
  }
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void ShmFormat(void*, wl_shm*, uint32_t format) { Say("shm-format %X", format); }
const wl_shm_listener kShmListener = {ShmFormat};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
}
// Wayland gives the refresh rate in mHz, so 60 Hz is reported as 60000. In flags, bit 1 marks the
// current mode and bit 2 the preferred one.
void OutputMode(void*, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
  Say("output-mode %u %d %d %d", flags, width, height, refresh);
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
// Events of versions above the bound one never arrive.
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};

// ---- keyboard ----

void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* c = static_cast<Client*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    Say("keymap-error format %u", format);
    return;
  }
  // A shared mapping is allowed because the seat is bound at version 4 at most; from version 7 on
  // the protocol requires MAP_PRIVATE. The mapping outlives the descriptor, which can be closed at
  // once.
  void* text = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (text == MAP_FAILED) Fail("cannot map the keymap");
  if (!c->xkbContext) c->xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_state_unref(c->xkbState);
  xkb_keymap_unref(c->keymap);
  // Reads the text up to a terminating NUL, which the mapped bytes have to supply. The compiled
  // keymap keeps no pointer into the text, so it can be unmapped right after.
  c->keymap = xkb_keymap_new_from_string(c->xkbContext, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!c->keymap) Fail("the keymap does not compile");
  // A new state starts with no modifiers held; the next modifiers event fills them in.
  c->xkbState = xkb_state_new(c->keymap);
  Say("keymap %u %u", format, size);
}

void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
  auto* c = static_cast<Client*>(data);
  // The array's size is in bytes and each held key is a uint32_t, so 8 bytes are reported as 2
  // keys.
  Say("keyboard-enter %d %zu", surface == c->surface ? 1 : 0, keys->size / sizeof(uint32_t));
}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { Say("keyboard-leave"); }

// Prints the evdev code as it came and the keysym it has under the current modifiers. "none" means
// that no keymap has arrived.
void Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* c = static_cast<Client*>(data);
  char name[64] = "none";
  // XKB keycodes of the evdev rules are the evdev codes plus 8: Left is evdev 105, looked up as
  // 113. The key itself does not update the state; that is left to Modifiers, so a key pressed
  // with Shift gets its shifted name once the compositor has sent the modifiers.
  if (c->xkbState) xkb_keysym_get_name(xkb_state_key_get_one_sym(c->xkbState, key + 8), name, sizeof name);
  Say("key %u %s %s", key, name, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "down" : "up");
}

void Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
               uint32_t group) {
  auto* c = static_cast<Client*>(data);
  // Takes over the compositor's masks whole. Wayland sends one effective group, which goes in as
  // the locked layout with the depressed and latched layouts at 0.
  if (c->xkbState) xkb_state_update_mask(c->xkbState, depressed, latched, locked, 0, 0, group);
  Say("modifiers %u %u %u %u", depressed, latched, locked, group);
}

// The values are reported and nothing more: this client does not generate repeats, so a held key
// gives one "down" line per event received.
void RepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay) { Say("repeat-info %d %d", rate, delay); }

const wl_keyboard_listener kKeyboardListener = {Keymap, KeyboardEnter, KeyboardLeave, Key, Modifiers, RepeatInfo};

// ---- pointer ----

void PointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  // Wayland coordinates are fixed-point in steps of 1/256: a raw 2688 is 10.5. %g keeps six
  // significant digits, so 1279.99609375 is printed as 1280.
  Say("pointer-enter %g %g", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) { Say("pointer-leave"); }
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Say("pointer-motion %g %g", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  Say("pointer-button %u %s", button, state == WL_POINTER_BUTTON_STATE_PRESSED ? "down" : "up");
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  Say("pointer-axis %u %g", axis, wl_fixed_to_double(value));
}
// The null entries are events that came with version 5 or later, and the pointer has the seat's
// version, at most 4. libwayland aborts on an event whose handler is null, so they must be filled
// before the seat is bound at a higher version.
const wl_pointer_listener kPointerListener = {PointerEnter, PointerLeave, PointerMotion, PointerButton, PointerAxis,
                                              nullptr,      nullptr,      nullptr,       nullptr,       nullptr};

// May be called again when the capabilities change; the null checks keep one keyboard and one
// pointer. With both devices the value is 3: pointer 1 plus keyboard 2. A device whose capability
// goes away is kept until Teardown.
void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
  auto* c = static_cast<Client*>(data);
  Say("seat-capabilities %u", caps);
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
    c->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c->keyboard, &kKeyboardListener, c);
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
    c->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(c->pointer, &kPointerListener, c);
  }
}
void SeatName(void*, wl_seat*, const char* name) { Say("seat-name %s", name); }
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

// ---- window roles ----

void Ping(void*, xdg_wm_base* wmBase, uint32_t serial) { xdg_wm_base_pong(wmBase, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

// This event closes a configure sequence: the toplevel's configure, with size and states, comes
// before it, so its line is already printed when the serial is acknowledged.
void XdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* c = static_cast<Client*>(data);
  xdg_surface_ack_configure(surface, serial);
  c->configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {XdgConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
  // The states are 32-bit values in an array sized in bytes; the line gives their count, not which
  // ones are set.
  Say("configure %d %d %zu", width, height, states->size / sizeof(uint32_t));
}
void ToplevelClose(void*, xdg_toplevel*) { Say("close"); }
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};

// First step of the shell's exchange: the id of our surface is stored and the surface named after
// it, so id 7 becomes "fixture-client-7". Ids of other surfaces, such as the one from
// ShellRoundOfEvents, are reported with 0 and left unnamed. The surface can be null when it was
// already destroyed on this side.
void ShellSurfaceId(void* data, wl_simple_shell* shell, wl_surface* surface, uint32_t id) {
  auto* c = static_cast<Client*>(data);
  const bool ours = surface && surface == c->surface;
  Say("shell-surface-id %u %d", id, ours ? 1 : 0);
  if (!ours) return;
  c->shellId = id;
  const std::string name = "fixture-client-" + std::to_string(id);
  wl_simple_shell_set_name(shell, id, name.c_str());
}
void ShellSurfaceCreated(void* data, wl_simple_shell* shell, uint32_t id, const char* name) {
  Say("shell-surface-created %u [%s]", id, name);
  // Matches only after ShellSurfaceId has stored our id, so the status request depends on that
  // event coming first.
  if (id == static_cast<Client*>(data)->shellId) wl_simple_shell_get_status(shell, id);
}
void ShellSurfaceDestroyed(void*, wl_simple_shell*, uint32_t id, const char* name) {
  Say("shell-surface-destroyed %u [%s]", id, name);
}
void ShellSurfaceStatus(void*, wl_simple_shell*, uint32_t id, const char* name, uint32_t visible, int32_t x, int32_t y,
                        int32_t width, int32_t height, wl_fixed_t opacity, wl_fixed_t zorder) {
  Say("shell-surface-status %u [%s] %u %d %d %d %d %g %g", id, name, visible, x, y, width, height,
      wl_fixed_to_double(opacity), wl_fixed_to_double(zorder));
}
void ShellGetSurfacesDone(void*, wl_simple_shell*) { Say("shell-get-surfaces-done"); }
const wl_simple_shell_listener kShellListener = {ShellSurfaceId, ShellSurfaceCreated, ShellSurfaceDestroyed,
                                                 ShellSurfaceStatus, ShellGetSurfacesDone};

// ---- frames ----

void FrameDone(void* data, wl_callback* callback, uint32_t time) {
  // A frame callback fires once. It is destroyed here, and DrawFrames asks for a new one for the
  // next frame.
  static_cast<Client*>(data)->frameDone = true;
  static_cast<Client*>(data)->frameDoneTime = time;
  wl_callback_destroy(callback);
}
const wl_callback_listener kFrameListener = {FrameDone};

// Returns when the compositor has handled all requests sent so far and the events it sent before
// its answer have been dispatched, so handlers run inside this call.
void Roundtrip(Client& c) {
  if (wl_display_roundtrip(c.display) < 0) Fail("the connection broke");
}

// Needs c.surface and, with xdg-shell, a finished first configure, because the first swap attaches
// a buffer.
void SetUpEgl(Client& c) {
  c.eglDisplay = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(c.display));
  if (c.eglDisplay == EGL_NO_DISPLAY || !eglInitialize(c.eglDisplay, nullptr, nullptr)) Fail("no EGL display");
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_RED_SIZE,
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
                               EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES2_BIT,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(c.eglDisplay, attributes, &config, 1, &count) || count < 1) Fail("no EGL config");
  EGLint size[5] = {};
  const EGLint which[5] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE, EGL_STENCIL_SIZE};
  // The sizes passed to eglChooseConfig are minimums, so the chosen config may have more bits.
  // These are its real values, in the order red, green, blue, alpha, stencil.
  for (int i = 0; i < 5; ++i) eglGetConfigAttrib(c.eglDisplay, config, which[i], &size[i]);
  Say("config %d %d %d %d %d", size[0], size[1], size[2], size[3], size[4]);
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  c.eglContext = eglCreateContext(c.eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
  if (c.eglContext == EGL_NO_CONTEXT) Fail("no EGL context");
  c.eglWindow = wl_egl_window_create(c.surface, kWidth, kHeight);
  if (!c.eglWindow) Fail("no wl_egl_window");
  c.eglSurface =
      eglCreateWindowSurface(c.eglDisplay, config, reinterpret_cast<EGLNativeWindowType>(c.eglWindow), nullptr);
  if (c.eglSurface == EGL_NO_SURFACE) Fail("no EGL window surface");
  if (!eglMakeCurrent(c.eglDisplay, c.eglSurface, c.eglSurface, c.eglContext)) Fail("eglMakeCurrent failed");
  eglSwapInterval(c.eglDisplay, 1);
}

void DrawFrames(Client& c) {
  for (int i = 0; i < c.frames; ++i) {
    glClearColor(c.color[0], c.color[1], c.color[2], c.color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Sleeping before the swap makes the commit itself late, as slow drawing would; nothing is
    // dispatched meanwhile.
    if (c.frameTimeMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.frameTimeMs));
    // Both the reset and the frame request come before the swap. The request takes effect with the
    // next commit, which eglSwapBuffers makes; placed after it, the callback would wait for a
    // commit that never comes and the loop below would not end.
    c.frameDone = false;
    wl_callback* callback = wl_surface_frame(c.surface);
    wl_callback_add_listener(callback, &kFrameListener, &c);
    if (!eglSwapBuffers(c.eglDisplay, c.eglSurface)) Fail("eglSwapBuffers failed");
    Say("frame %d", i);
    // One dispatch may deliver other events, such as input or a ping, without the callback, hence
    // the loop on the flag.
    while (!c.frameDone) {
      if (wl_display_dispatch(c.display) < 0) Fail("the connection broke");
    }
    Say("frame-done %d %u", i, c.frameDoneTime);
  }
  Say("frames-done %d", c.frames);
}

// A second surface that comes and goes, so that every simple-shell event is seen.
void ShellRoundOfEvents(Client& c) {
  // Each step gets its own roundtrip, so the events of the creation are printed before the surface
  // is destroyed. When the list of surfaces is requested, this one is already gone.
  wl_surface* other = wl_compositor_create_surface(c.compositor);
  Roundtrip(c);
  wl_surface_destroy(other);
  Roundtrip(c);
  wl_simple_shell_get_surfaces(c.shell);
  Roundtrip(c);
}

void CommitBadStride(Client& c) {
  // ARGB8888 takes 4 bytes per pixel, so a row of 64 pixels needs 256 bytes. With a stride of 64,
  // the 64 rows fill the 4096-byte pool exactly: the buffer stays inside the pool and the stride
  // alone is wrong.
  constexpr int32_t kSide = 64;
  const int fd = memfd_create("qx-bad-stride", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, kSide * kSide) != 0) Fail("cannot make the buffer");
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, kSide * kSide);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSide, kSide, kSide, WL_SHM_FORMAT_ARGB8888);
  // libwayland duplicates the descriptor when it queues the request, so ours can be closed before
  // anything is flushed.
  close(fd);
  wl_surface_attach(c.surface, buffer, 0, 0);
  wl_surface_commit(c.surface);
  // Here the failure is the expected result, so the Roundtrip helper, which exits on it, cannot be
  // used.
  if (wl_display_roundtrip(c.display) >= 0) Fail("the buffer was accepted");
  const wl_interface* iface = nullptr;
  uint32_t id = 0;
  // The interface names the kind of object the error was raised on, and the code has a meaning
  // only together with it.
  const uint32_t code = wl_display_get_protocol_error(c.display, &iface, &id);
  Say("protocol-error %s %u", iface ? iface->name : "none", code);
  wl_buffer_destroy(buffer);
  wl_shm_pool_destroy(pool);
}

// Reports events until "quit" or the end of standard input.
void ServeInput(Client& c) {
  std::string input;
  // Each turn follows libwayland's read protocol: prepare_read succeeds only with an empty event
  // queue, so pending events are dispatched first, and each success must be paired with one
  // read_events or cancel_read.
  for (;;) {
    while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
    // Sends what the handlers queued, such as a pong, before poll sleeps without a timeout.
    wl_display_flush(c.display);
    pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      // After a failed poll, for instance one interrupted by a signal, the revents say nothing;
      // the read is given up and the turn starts again.
      wl_display_cancel_read(c.display);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(c.display) < 0) Fail("the connection broke");
    } else {
      wl_display_cancel_read(c.display);
    }
    if (wl_display_dispatch_pending(c.display) < 0) Fail("the connection broke");
    // Tested after the dispatch, so events that arrived together with the hang-up are still
    // printed.
    if (fds[0].revents & (POLLERR | POLLHUP)) Fail("the compositor went away");
    // A closed pipe can report POLLHUP without POLLIN; the read then returns 0, which ends the
    // loop like an end of file.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char chunk[256];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) return;
      // A read may end in the middle of the word, so the input is collected: "qu" followed by
      // "it\n" still matches.
      input.append(chunk, static_cast<size_t>(n));
      if (input.find("quit\n") != std::string::npos) return;
    }
  }
}

void Teardown(Client& c) {
  // EGL goes first because its surface draws into c.surface. After --bad-stride it was not set up
  // and this part is skipped.
  if (c.eglDisplay != EGL_NO_DISPLAY) {
    // A current context or surface is not really destroyed until it is released, so it is unbound
    // before the calls below.
    eglMakeCurrent(c.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(c.eglDisplay, c.eglSurface);
    wl_egl_window_destroy(c.eglWindow);
    eglDestroyContext(c.eglDisplay, c.eglContext);
    // No eglTerminate: it unloads Mesa's software driver, whose one-time set-up keeps memory only
    // the driver points to, which the sanitizer build's leak check then reports as lost. The
    // process ends right after; the display goes with it.
  }
  // xdg-shell requires this order: the toplevel before its xdg_surface, and both before the
  // wl_surface and the wm_base.
  if (c.toplevel) xdg_toplevel_destroy(c.toplevel);
  if (c.xdgSurface) xdg_surface_destroy(c.xdgSurface);
  wl_surface_destroy(c.surface);
  // The release requests exist from version 3 on and tell the compositor that the device object is
  // gone; the destroy calls for the seat and the output below just free the client's side.
  if (c.keyboard) wl_keyboard_release(c.keyboard);
  if (c.pointer) wl_pointer_release(c.pointer);
  wl_seat_destroy(c.seat);
  wl_output_destroy(c.output);
  wl_shm_destroy(c.shm);
  if (c.wmBase) xdg_wm_base_destroy(c.wmBase);
  if (c.shell) wl_simple_shell_destroy(c.shell);
  wl_compositor_destroy(c.compositor);
  wl_registry_destroy(c.registry);
  // The compositor has handled the surface's end when this returns; events may still arrive.
  // (After a protocol error it fails at once.)
  wl_display_roundtrip(c.display);
  wl_display_disconnect(c.display);
  xkb_state_unref(c.xkbState);
  xkb_keymap_unref(c.keymap);
  xkb_context_unref(c.xkbContext);
}

// False leads to the usage text. An option that needs a value but comes last matches no branch and
// is refused. When --xdg and --shell are both given, the later one wins.
bool ParseArgs(int argc, char** argv, Client& c) {
  bool role = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--xdg" || arg == "--shell") {
      c.useShell = arg == "--shell";
      role = true;
    } else if (arg == "--bad-stride") {
      c.badStride = true;
      role = true;
    } else if (arg == "--fullscreen") {
      c.fullscreen = true;
    } else if (arg == "--frames" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, so "--frames abc" fails the check at the end,
      // while a --frame-time of that kind means no delay.
      c.frames = std::atoi(argv[++i]);
    } else if (arg == "--frame-time" && i + 1 < argc) {
      c.frameTimeMs = std::atoi(argv[++i]);
    } else if (arg == "--color" && i + 1 < argc) {
      // A failed parse may have overwritten some components; the client then exits without using
      // them.
      if (std::sscanf(argv[++i], "%f,%f,%f,%f", &c.color[0], &c.color[1], &c.color[2], &c.color[3]) != 4) {
        return false;
      }
    } else {
      return false;
    }
  }
  return role && c.frames > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Client c;
  if (!ParseArgs(argc, argv, c)) {
    std::fprintf(
        stderr, "usage: %s --xdg|--shell [--frames <n>] [--frame-time <ms>] [--color <r>,<g>,<b>,<a>] [--fullscreen]\n",
        argv[0]);
    return 2;
  }
  c.display = wl_display_connect(nullptr);
  if (!c.display) Fail("cannot connect");
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &kRegistryListener, &c);
  Roundtrip(c);
  // The first roundtrip has run Global for the globals on offer, so one that is still null was not
  // offered.
  if (!c.compositor || !c.shm || !c.output || !c.seat) Fail("a core global is missing");
  if (!c.wmBase && !c.shell && !c.badStride) Fail("the shell global is missing");
  // libwayland drops events of an object without a listener, so these are added before the
  // roundtrip that collects the first formats, mode and capabilities.
  wl_shm_add_listener(c.shm, &kShmListener, &c);
  wl_output_add_listener(c.output, &kOutputListener, &c);
  wl_seat_add_listener(c.seat, &kSeatListener, &c);
  if (c.shell) wl_simple_shell_add_listener(c.shell, &kShellListener, &c);
  Roundtrip(c);  // formats, mode, capabilities
  Roundtrip(c);  // keymap and repeat info of the devices the capabilities made

  c.surface = wl_compositor_create_surface(c.compositor);
  if (c.badStride) {
    CommitBadStride(c);
    Teardown(c);
    return 0;
  }
  if (c.wmBase) {
    xdg_wm_base_add_listener(c.wmBase, &kWmBaseListener, &c);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kXdgSurfaceListener, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevelListener, &c);
    xdg_toplevel_set_title(c.toplevel, "fixture client");
    if (c.fullscreen) xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
    // A first commit without a buffer is how xdg-shell asks for the initial configure. The title
    // and fullscreen requests precede it, so the compositor knows them when it answers.
    wl_surface_commit(c.surface);
    while (!c.configured) {
      if (wl_display_dispatch(c.display) < 0) Fail("the connection broke");
    }
  } else {
    Roundtrip(c);  // surface_id and surface_created
    Roundtrip(c);  // the status that set_name and get_status asked for
  }

  SetUpEgl(c);
  DrawFrames(c);
  if (c.shell) ShellRoundOfEvents(c);
  // Printed after the frames and the shell's events, so output after this line belongs to the
  // input phase.
  Say("ready");
  ServeInput(c);

  // Teardown ends with a roundtrip, so on a working connection "bye" means that the compositor has
  // already handled the window's destruction.
  Teardown(c);
  Say("bye");
  return 0;
}
