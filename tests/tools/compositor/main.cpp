// qx_fixture_compositor: a small Wayland compositor for integration tests. It offers the globals
// the program binds, a seat whose keyboard and pointer the test drives, and a copy of every
// presented frame. See ControlChannel.h for the commands it reads on standard input.
//
//   qx_fixture_compositor --socket <name> [--repeat-rate <keys/s>] [--repeat-delay <ms>]
//                         [--refresh <Hz>] [--without-simple-shell]
//
// The socket is created in XDG_RUNTIME_DIR; "ready <name>" on standard output says clients may
// connect.

#include "Compositor.h"
#include "ControlChannel.h"
#include "Seat.h"

#include <wayland-server-core.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
  std::string socket;
  int repeatRate = 25;
  int repeatDelay = 600;
  int refreshHz = 60;
  bool simpleShell = true;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--without-simple-shell") {
      options.simpleShell = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--socket") {
      options.socket = value;
      continue;
    }
    const long number = std::strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || number < 0 || number > 100000) return false;
    if (arg == "--repeat-rate") {
      options.repeatRate = static_cast<int>(number);
    } else if (arg == "--repeat-delay") {
      options.repeatDelay = static_cast<int>(number);
    } else if (arg == "--refresh" && number > 0) {
      options.refreshHz = static_cast<int>(number);
    } else {
      return false;
    }
  }
  return !options.socket.empty();
}

int Stop(int, void* display) {
  wl_display_terminate(static_cast<wl_display*>(display));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(
        stderr,
        "usage: %s --socket <name> [--repeat-rate <keys/s>] [--repeat-delay <ms>] [--refresh <Hz>] " "[--without-simple-shell]\n",
        argv[0]);
    return 2;
  }
  // A test that dies leaves a closed pipe behind; the reply must not kill us before the read of
  // standard input reports the end.
  std::signal(SIGPIPE, SIG_IGN);

  wl_display* display = wl_display_create();
  if (!display) return 1;
  int status = 0;
  {
    qxfixture::Seat seat;
    qxfixture::Compositor compositor;
    qxfixture::ControlChannel control(display, compositor, seat);
    wl_event_loop* loop = wl_display_get_event_loop(display);
    wl_event_source* term = wl_event_loop_add_signal(loop, SIGTERM, Stop, display);
    wl_event_source* intr = wl_event_loop_add_signal(loop, SIGINT, Stop, display);
    if (!seat.Init(display, options.repeatRate, options.repeatDelay) ||
        !compositor.Init(display, seat, options.refreshHz, options.simpleShell) || !control.Start()) {
      status = 1;
    } else if (wl_display_add_socket(display, options.socket.c_str()) != 0) {
      std::fprintf(stderr, "fixture compositor: cannot listen on %s in XDG_RUNTIME_DIR (%s)\n", options.socket.c_str(),
                   std::getenv("XDG_RUNTIME_DIR") ? "set" : "not set");
      status = 1;
    } else {
      std::printf("ready %s\n", options.socket.c_str());
      std::fflush(stdout);
      wl_display_run(display);
    }
    // Clients go first: destroying their resources calls back into the seat and compositor.
    wl_display_destroy_clients(display);
    if (term) wl_event_source_remove(term);
    if (intr) wl_event_source_remove(intr);
  }
  wl_display_destroy(display);
  return status;
}
