#pragma once
// The fixture compositor's globals apart from the seat: wl_compositor (surfaces, regions, frame
// callbacks), wl_shm (from libwayland-server), one wl_output (1280x720 until a test changes its
// mode), xdg_wm_base and, unless left out, wl_simple_shell. It shows nothing: every committed shm
// buffer is copied into the frame capture and released at once, and frame callbacks are answered
// at the next tick of a steady refresh clock after the commit (with the tick's time), unless a test
// holds them back: a client whose frame takes less than a refresh period keeps the full rate.

#include "FrameCapture.h"

#include <cstdint>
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
  // refreshHz paces frame callbacks; without simpleShell there is no wl_simple_shell global. False
  // (with a message on standard error) on failure.
  bool Init(wl_display* display, Seat& seat, int refreshHz, bool simpleShell);

  // While held, frame callbacks are kept instead of answered, as a compositor whose output is
  // blanked keeps them; releasing answers them at the next tick.
  void HoldFrameCallbacks(bool hold);
  // Answers the callbacks kept (or, when none is, those of the next commit) at the next tick, and
  // holds again from that tick on: one frame at a time, however soon the client commits again.
  void StepFrameCallbacks();
  // Sends every bound wl_output a new current mode of that size.
  void SetOutputMode(int32_t width, int32_t height);

  const FrameCapture& Frames() const;
  FrameCapture& Frames();

  // Called after each frame was recorded.
  std::function<void()> onFrame;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

}  // namespace qxfixture
