/*
 * Turns text lines from standard input into calls on the compositor and the seat, and prints the
 * replies, all from callbacks of the Wayland event loop. Bytes collect in one buffer, and whole
 * lines are taken from it and run in order as long as no wait is pending. A wait stops that loop;
 * a frame, a focus change or a timer later ends it, which sends the owed reply and resumes with
 * the buffered lines. The constructor hooks the callbacks, and Start must create the timers before
 * a command runs, because waits arm them.
 */
#include "ControlChannel.h"

#include "Compositor.h"
#include "Seat.h"

#include <unistd.h>
#include <wayland-server-core.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qxfixture {

namespace {

// Accepts the text only if the whole of it is a number that fits T: "12x", an empty word and "-1"
// for an unsigned T all give false. The value may be changed even then, as "12x" leaves 12 in it.
template <typename T>
bool Parse(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Leaves down untouched when the word is neither of the two.
bool ParseState(const std::string& text, bool& down) {
  if (text != "down" && text != "up") return false;
  down = text == "down";
  return true;
}

}  // namespace

// Event sources and callbacks hold a raw pointer to this object, so it must stay at one address
// while they exist.
struct ControlChannel::Priv {
  // One wait at a time; None is the state in which lines may be run.
  enum class Wait { None, Frames, Focus, Idle };

  wl_display* display = nullptr;
  Compositor* compositor = nullptr;
  Seat* seat = nullptr;
  wl_event_source* input = nullptr;
  wl_event_source* timeout = nullptr;
  wl_event_source* quiet = nullptr;  // ends a wait-idle
  // Kept after the command has been handled, since OnFrame restarts the quiet timer with it.
  int quietMs = 0;
  std::string buffered;  // input not yet handled
  bool inputClosed = false;
  Wait wait = Wait::None;
  // A total since the start, not an increment: with 5 frames recorded, waiting for 5 ends at once
  // and waiting for 6 needs one more.
  uint64_t waitFrames = 0;
  wl_event_source* check = nullptr;  // idle source of a pending CheckWait

  // The flush matters because standard output is fully buffered on a pipe: without it a test would
  // wait for a reply that is still in the buffer.
  void Reply(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  void HandleLines();
  // Runs one command; a wait it starts holds back the next ones.
  void Handle(const std::string& line);
  void StartWait(Wait kind, const std::string& timeoutText);
  void CheckWait();
  void EndWait(const std::string& reply);
  std::string FramesText() const {
    const FrameCapture& f = compositor->Frames();
    std::ostringstream out;
    out << f.Count() << ' ' << f.Width() << ' ' << f.Height() << ' ' << f.FormatName();
    return out.str();
  }

  // Frames and focus change while clients' requests run; the wait is looked at afterwards, so
  // that commands it releases never run in the middle of a request.
  void ScheduleCheck() {
    // One queued check covers several events, as CheckWait reads the state only when it runs.
    if (wait == Wait::None || check) return;
    check = wl_event_loop_add_idle(
        wl_display_get_event_loop(display),
        [](void* data) {
          Priv* p = static_cast<Priv*>(data);
          // An idle source runs once and is then gone, so the pointer is dropped first. CheckWait
          // may run commands that need a new check, and the destructor must not remove a dead
          // source.
          p->check = nullptr;
          p->CheckWait();
        },
        this);
  }

  // Each frame restarts the quiet period: with 100 ms, frames at 0 and 60 ms end the wait at 160
  // ms.
  void OnFrame() {
    if (wait == Wait::Idle) wl_event_source_timer_update(quiet, quietMs);
    ScheduleCheck();
  }

  static int OnInput(int fd, uint32_t mask, void* data);
  static int OnTimeout(void* data);
  static int OnQuiet(void* data);
};

int ControlChannel::Priv::OnInput(int fd, uint32_t mask, void* data) {
  Priv* p = static_cast<Priv*>(data);
  char chunk[4096];
  // One read per call, so that it does not block; what is left over makes the loop call again. A
  // hangup without readable data counts as end of input.
  const ssize_t n = (mask & WL_EVENT_READABLE) ? read(fd, chunk, sizeof chunk) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (n <= 0) {
    // A closed input would keep waking the loop. The pointer is cleared so that the destructor
    // does not remove the source again.
    wl_event_source_remove(p->input);
    p->input = nullptr;
    p->inputClosed = true;
  } else {
    p->buffered.append(chunk, static_cast<size_t>(n));
  }
  p->HandleLines();
  return 0;
}

int ControlChannel::Priv::OnTimeout(void* data) {
  Priv* p = static_cast<Priv*>(data);
  p->EndWait(p->wait == Wait::Focus ? "error timeout" : "error timeout " + p->FramesText());
  return 0;
}

int ControlChannel::Priv::OnQuiet(void* data) {
  Priv* p = static_cast<Priv*>(data);
  if (p->wait == Wait::Idle) p->EndWait("ok " + p->FramesText());
  return 0;
}

// Takes each line out of the buffer before running it, because Handle can come back here through
// StartWait, CheckWait and EndWait when a wait is already fulfilled. The inner call then goes on
// with the following lines, and the outer loop finds whatever remains. A part line stays buffered
// until its newline arrives.
void ControlChannel::Priv::HandleLines() {
  size_t end;
  while (wait == Wait::None && (end = buffered.find('\n')) != std::string::npos) {
    std::string line = buffered.substr(0, end);
    buffered.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Handle(line);
  }
  // The test is gone once its last command is answered: so is the compositor.
  if (inputClosed && wait == Wait::None) wl_display_terminate(display);
}

// A bad timeout is answered at once and leaves wait at None, so the next lines go on.
void ControlChannel::Priv::StartWait(Wait kind, const std::string& timeoutText) {
  int ms = 0;
  if (!Parse(timeoutText, ms) || ms <= 0) {
    Reply("error timeout must be a positive number of milliseconds");
    return;
  }
  wait = kind;
  // Armed before the check, so that EndWait can disarm it if the condition already holds.
  wl_event_source_timer_update(timeout, ms);
  CheckWait();
}

// Idle is not handled here; only its timers end it. The second test reads wait afresh, since the
// first EndWait may have run commands that began another wait.
void ControlChannel::Priv::CheckWait() {
  if (wait == Wait::Frames && compositor->Frames().Count() >= waitFrames) EndWait("ok " + FramesText());
  if (wait == Wait::Focus && seat->KeyboardFocused()) EndWait("ok");
}

// The wait is cleared before HandleLines, which would otherwise run nothing, and the reply goes
// out before later commands add theirs. An interval of 0 disarms a timer.
void ControlChannel::Priv::EndWait(const std::string& reply) {
  wait = Wait::None;
  wl_event_source_timer_update(timeout, 0);
  wl_event_source_timer_update(quiet, 0);
  Reply(reply);
  HandleLines();
}

// Picks the command by its name and argument count, so "key 30" is reported as unknown rather than
// with the usage text. Words are split at white space, so a capture path cannot contain any.
void ControlChannel::Priv::Handle(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return;
  const std::string& command = words[0];
  const size_t args = words.size() - 1;
  std::string error;
  bool down = false;

  if (command == "key" && args == 2) {
    uint32_t code = 0;
    if (!Parse(words[1], code) || !ParseState(words[2], down)) {
      Reply("error usage: key <evdev code> down|up");
    } else {
      // Marked before the event is sent, so that a probed delay includes the sending.
      compositor->Frames().MarkKey();
      Reply(seat->Key(code, down, error) ? "ok" : "error " + error);
    }
  } else if (command == "key-name" && args == 2) {
    uint32_t code = 0;
    if (!ParseState(words[2], down)) {
      Reply("error usage: key-name <keysym name> down|up");
    } else if (!seat->KeyCodeForName(words[1], code, error)) {
      Reply("error " + error);
    } else {
      compositor->Frames().MarkKey();
      Reply(seat->Key(code, down, error) ? "ok " + std::to_string(code) : "error " + error);
    }
  } else if (command == "pointer" && args == 3 && words[1] == "motion") {
    double x = 0, y = 0;
    if (!Parse(words[2], x) || !Parse(words[3], y)) {
      Reply("error usage: pointer motion <x> <y>");
    } else {
      Reply(seat->PointerMotion(x, y, error) ? "ok" : "error " + error);
    }
  } else if (command == "pointer" && args == 3 && words[1] == "button") {
    uint32_t button = 0;
    if (!Parse(words[2], button) || !ParseState(words[3], down)) {
      Reply("error usage: pointer button <code> down|up");
    } else {
      Reply(seat->PointerButton(button, down, error) ? "ok" : "error " + error);
    }
  } else if (command == "pointer" && args == 3 && words[1] == "axis") {
    uint32_t axis = 0;
    double value = 0;
    if (!Parse(words[2], axis) || !Parse(words[3], value)) {
      Reply("error usage: pointer axis <0|1> <value>");
    } else {
      Reply(seat->PointerAxis(axis, value, error) ? "ok" : "error " + error);
    }
  } else if (command == "repeat" && args == 2) {
    int32_t rate = 0, delay = 0;
    if (!Parse(words[1], rate) || !Parse(words[2], delay) || rate < 0 || delay < 0) {
      Reply("error usage: repeat <rate> <delay>");
    } else {
      seat->SetRepeat(rate, delay);
      Reply("ok");
    }
  } else if (command == "capture" && args == 1) {
    const FrameCapture& frames = compositor->Frames();
    if (frames.WritePng(words[1], error)) {
      Reply("ok " + std::to_string(frames.Width()) + " " + std::to_string(frames.Height()));
    } else {
      Reply("error " + error);
    }
  } else if (command == "frames" && args == 0) {
    Reply("ok " + FramesText());
  } else if (command == "wait-frames" && args == 2) {
    if (!Parse(words[1], waitFrames)) {
      Reply("error usage: wait-frames <count> <timeout ms>");
    } else {
      StartWait(Wait::Frames, words[2]);
    }
  } else if (command == "wait-focus" && args == 1) {
    StartWait(Wait::Focus, words[1]);
  } else if (command == "wait-idle" && args == 2) {
    if (!Parse(words[1], quietMs) || quietMs <= 0) {
      Reply("error usage: wait-idle <quiet ms> <timeout ms>");
    } else {
      StartWait(Wait::Idle, words[2]);
      // StartWait may have refused the timeout, so the quiet timer starts only if the wait did.
      // Silence counts from this command: with no frame at all, "wait-idle 200 2000" succeeds
      // after 200 ms.
      if (wait == Wait::Idle) wl_event_source_timer_update(quiet, quietMs);
    }
  } else if (command == "probe" && args == 2) {
    int32_t x = 0, y = 0;
    // Negative coordinates must be refused here, as Record checks only the upper bounds before it
    // indexes the pixels.
    if (!Parse(words[1], x) || !Parse(words[2], y) || x < 0 || y < 0) {
      Reply("error usage: probe <x> <y>");
    } else {
      compositor->Frames().Probe(x, y);
      Reply("ok");
    }
  } else if (command == "probed" && args == 0) {
    const std::string probed = compositor->Frames().TakeProbed();
    Reply(probed.empty() ? "ok" : "ok " + probed);
  } else if (command == "frame-callbacks" && args == 1 && (words[1] == "hold" || words[1] == "release")) {
    compositor->HoldFrameCallbacks(words[1] == "hold");
    Reply("ok");
  } else if (command == "frame-callbacks" && args == 1 && words[1] == "step") {
    compositor->StepFrameCallbacks();
    Reply("ok");
  } else if (command == "output-mode" && args == 2) {
    int32_t width = 0, height = 0;
    if (!Parse(words[1], width) || !Parse(words[2], height) || width <= 0 || height <= 0) {
      Reply("error usage: output-mode <width> <height>");
    } else {
      compositor->SetOutputMode(width, height);
      Reply("ok");
    }
  } else if (command == "quit" && args == 0) {
    Reply("ok");
    wl_display_terminate(display);
  } else {
    Reply("error unknown command: " + line);
  }
}

// Both callbacks keep a raw pointer to Priv, so neither object may report a frame or focus change
// once this channel is destroyed.
ControlChannel::ControlChannel(wl_display* display, Compositor& compositor, Seat& seat)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->display = display;
  m_priv->compositor = &compositor;
  m_priv->seat = &seat;
  compositor.onFrame = [p = m_priv.get()] { p->OnFrame(); };
  seat.onFocusChanged = [p = m_priv.get()] { p->ScheduleCheck(); };
}

// Needs the display's event loop to be alive still. Sources that were never created or are already
// finished are null.
ControlChannel::~ControlChannel() {
  if (m_priv->input) wl_event_source_remove(m_priv->input);
  if (m_priv->timeout) wl_event_source_remove(m_priv->timeout);
  if (m_priv->quiet) wl_event_source_remove(m_priv->quiet);
  if (m_priv->check) wl_event_source_remove(m_priv->check);
}

// After a failure, the sources that were created are left to the destructor. Regular files cannot
// be watched by epoll, so input redirected from one gives false.
bool ControlChannel::Start() {
  wl_event_loop* loop = wl_display_get_event_loop(m_priv->display);
  m_priv->timeout = wl_event_loop_add_timer(loop, Priv::OnTimeout, m_priv.get());
  m_priv->quiet = wl_event_loop_add_timer(loop, Priv::OnQuiet, m_priv.get());
  m_priv->input = wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, Priv::OnInput, m_priv.get());
  return m_priv->timeout && m_priv->quiet && m_priv->input;
}

}  // namespace qxfixture
