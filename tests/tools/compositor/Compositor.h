#pragma once
// The fixture compositor's globals apart from the seat: wl_compositor (surfaces, regions, frame
// callbacks), wl_shm (from libwayland-server), one 1280x720 wl_output, xdg_wm_base and
// wl_simple_shell. It shows nothing: every committed shm buffer is copied into the frame capture
// and released at once, and frame callbacks are answered at the next refresh tick after the commit.

#include "FrameCapture.h"

#include <functional>
#include <memory>

struct wl_display;

namespace qxfixture {

class Seat;

class Compositor {
 public:
  Compositor();
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Creates the globals on the display. The seat receives the keyboard and pointer focus: the
  // first surface that shows a buffer gets it, and wl_simple_shell.set_focus moves it.
  // refreshHz paces frame callbacks. False (with a message on standard error) on failure.
  bool Init(wl_display* display, Seat& seat, int refreshHz);

  const FrameCapture& Frames() const;

  // Called after each frame was recorded.
  std::function<void()> onFrame;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

}  // namespace qxfixture
