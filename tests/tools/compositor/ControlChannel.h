#pragma once
// The line protocol through which a test drives the fixture compositor: commands on standard
// input, one reply line per command on standard output ("ok ..." or "error <reason>"). Commands
// are handled in order; a wait holds back the ones after it until it ends. End of input ends the
// compositor once the commands before it are answered, so that it never outlives its test.
//
//   key <evdev code> down|up           to the keyboards of the focused client
//   key-name <keysym name> down|up     the key whose first level is that keysym ("Left");
//                                      answers "ok <evdev code>"
//   pointer motion <x> <y>             surface coordinates, fractions allowed
//   pointer button <code> down|up      evdev button code (272 is the left button)
//   pointer axis <0|1> <value>         vertical or horizontal scroll
//   repeat <rate> <delay>              new repeat_info for every keyboard
//   capture <path.png>                 writes the last presented frame; "ok <width> <height>"
//   frames                             "ok <count> <width> <height> <ARGB8888|XRGB8888|none>"
//                                      (the size and format are those of the last frame)
//   wait-frames <count> <timeout ms>   until <count> frames were presented in all: the frames
//                                      reply, or "error timeout <frames reply>"
//   wait-idle <quiet ms> <timeout ms>  until no frame was presented for <quiet ms>: the frames
//                                      reply, or "error timeout <frames reply>"
//   wait-focus <timeout ms>            until a client's keyboard has the focus
//   probe <x> <y>                      each frame from now on notes its time after the last key
//                                      and its colour at (x, y)
//   probed                             the notes since the last probed: "ok <us>:<rrggbb> ..."
//   frame-callbacks hold|release       keeps frame callbacks unanswered, or answers them again
//   frame-callbacks step               answers one tick's callbacks, then holds them again
//   output-mode <width> <height>       a new current mode for every bound wl_output
//   quit

#include <memory>

struct wl_display;

namespace qxfixture {

class Compositor;
class Seat;

class ControlChannel {
 public:
  ControlChannel(wl_display* display, Compositor& compositor, Seat& seat);
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Starts reading standard input. False when it cannot be watched.
  bool Start();

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

}  // namespace qxfixture
