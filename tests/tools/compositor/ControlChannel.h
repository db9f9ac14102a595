#pragma once
// The line protocol through which a test drives the fixture compositor: commands on standard
// input, one reply line per command on standard output ("ok ..." or "error <reason>"). Commands
// are handled in order; a wait holds back the ones after it until it ends. End of input ends the
// compositor, so that it never outlives the test that started it.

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
