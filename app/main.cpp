// lumo_qorvex: reads the command line, opens the window on the Wayland compositor, makes the
// engine surface and the application, and runs the frame loop until SIGINT, SIGTERM, SIGHUP or a
// broken connection. Errors go to standard output, and so does the progress in verbose mode
// ("--verbose"); these lines are part of the program's observable behaviour.
//
// The frame loop updates the application only when something may have changed (display events,
// posted work, a due key repeat, the engine clock's listeners, a frame callback) and draws and
// swaps only when the update found a change; a still screen costs nothing. Frames are paced by
// frame callbacks: while one is pending the loop waits, in a poll that every signal ends. A frame
// drawn while the application's answer to input is still being worked out by script (a key's
// focus step, which React then restyles) is held back until the answer has come, at most
// --input-frame-wait milliseconds, so that the key's whole effect shows in the first frame after it.

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App.h"
#include "app/QxDataPath.h"
#include "appcontext/QxAppContext.h"
#include "asset/decoders/QxImageDecodeBudget.h"
#include "bridge/JsBundleDefaults.h"
#include "cxxreact/NativeToJsBridge.h"
#include "device/QxStartupHeapLinux.h"
#include "egl/QxSurfaceStrellan.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "gstreamer/QxGstVideoPlane.h"
#include "gstreamer/QxStrellanVideoPlayer.h"
#include "jsi/JSCRuntime.h"
#include "network/QxMaximumBodySize.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/time/QxTime.h"
#include "storage/QxPreferences.h"
#include "storage/QxSecureStorageBridge.h"
#include "wayland/QxWaylandInput.h"
#include "wayland/QxWaylandWindow.h"

namespace {

constexpr int32_t kSurfaceWidth = 1280;
constexpr int32_t kSurfaceHeight = 720;
constexpr int32_t kSurfaceDensity = 120;
// The EGL back end of the engine surface.
constexpr int32_t kSurfaceBackEnd = 1;
// The longest sleep while the engine clock has listeners to advance.
constexpr int kFramePeriodMs = 16;
// How long script may run in one go before it is stopped (--js-time-limit).
constexpr uint32_t kDefaultScriptTimeLimitMs = 10000;
// How large script's heap may grow before the script is stopped (--js-heap-limit): room for a large
// application's heap on a box of 1 GB beside the compositor, the video pipeline and the engine's
// textures, which a runaway script would otherwise take from them.
constexpr uint32_t kDefaultScriptHeapLimitMiB = 256;
// How long a frame that input changed may wait for the application's answer to that input: half a
// frame at 60 Hz, so that a slow script costs a key its frame at most that much later.
constexpr uint32_t kDefaultInputFrameWaitMs = 8;
// Seconds the teardown after a signal may take before the program ends without it. The teardown
// waits for JavaScript a bounded time, so this only ends a teardown held up by something else. The
// sanitizer build does the same work several times slower (a hundred thousand views take it some
// seven seconds to destroy, against one and a half here).
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kTeardownSeconds = 20;
#else
constexpr unsigned kTeardownSeconds = 4;
#endif

// Set once the signal handlers are in; cleared by a signal.
volatile sig_atomic_t g_running = 0;
// The loop's eventfd while the loop runs, else -1: a signal wakes the loop through it, so that a
// signal arriving just before the loop starts to wait is not missed.
volatile sig_atomic_t g_wakeFd = -1;

// Destroyed after main returns in reverse order, the application before the surface it draws on;
// the end of the loop releases both earlier, while the GL context is still current.
std::unique_ptr<CQXSurface> g_surface;
// --full-redraw: every frame drawn and presented whole, to compare with and to fall back on.
bool g_fullRedraw = false;
// --assume-preserved-buffer: tests take the back buffer as holding the last frame (see
// CQXSurfaceStrellan::SetAssumePreservedBuffer), so that frames are redrawn in part where the
// display tells no buffer age.
bool g_assumePreserved = false;
std::unique_ptr<CQXApp> g_app;

// A frame held back for the application's answer to input (CQXApp::IsAnswerToInputPending).
struct InputFrameHold {
  std::chrono::milliseconds wait{kDefaultInputFrameWaitMs};
  // Since when the frame waits; unset while none does.
  std::optional<std::chrono::steady_clock::time_point> since;
  // The wait for the pending answer ran out: no further frame waits for it.
  bool expired = false;
};
InputFrameHold g_inputFrameHold;

void SetTerminalCanonical(bool canonical);

// Only async-signal-safe calls here: the teardown did not end in time.
void teardownAlarmHandler(int) {
  static const char line[] = "lumo_qorvex: the teardown did not end in time; exiting\n";
  ssize_t written = write(STDOUT_FILENO, line, sizeof line - 1);
  (void)written;
  SetTerminalCanonical(true);
  _exit(1);
}

// Only async-signal-safe calls here.
void signalHandler(int signum) {
  char line[48] = "signalHandler: signum ";
  size_t length = strlen(line);
  char digits[12];
  size_t count = 0;
  unsigned value = signum < 0 ? 0u : static_cast<unsigned>(signum);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < sizeof digits);
  while (count > 0) line[length++] = digits[--count];
  line[length++] = '\n';
  ssize_t written = GetWaylandWindow()->verbose ? write(STDOUT_FILENO, line, length) : 0;
  const bool first = g_running != 0;
  g_running = 0;
  // The program ends within kTeardownSeconds of the first signal whatever holds the teardown up; a
  // later signal does not put that off.
  if (first) {
    signal(SIGALRM, teardownAlarmHandler);
    alarm(kTeardownSeconds);
  }
  const int wakeFd = g_wakeFd;
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    written = write(wakeFd, &one, sizeof one);
  }
  (void)written;
}

void PrintUsage() {
  puts("usage:");
  puts(" lumo_qorvex [options]");
  puts("where [options] are:");
  puts("  --shell : use wl_simple_shell protocol");
  puts("  --display <name> : wayland display to connect to");
  puts("  --verbose : verbose log info");
  puts("  --automation-port <n> : UI-automation server port (default 12345, 0 switches it off)");
  puts("  --automation-address <dotted IPv4> : address the automation server listens on (default 127.0.0.1)");
  puts("  --dev-server-address <host[:port]> : development server of remote bundles (default 127.0.0.1:8081)");
  puts("  --secure-storage-key-file <path> : read the key of the secure storage from the file");
  puts("  --secure-storage-key <text> : key of the secure storage (default: the key file, QX_SECURE_STORAGE_KEY,");
  puts("                                the built-in key); a key on the command line shows in process listings");
  puts("  --video-sink <element> : GStreamer video sink of the player (default westerossink; else the window's plane)");
  puts("  --lookup-url <url> : look the development server up there before the React application starts");
  puts("  --asset-catalog <url> : take the composition from the remote asset catalogue of that manifest");
  puts("  --js-time-limit <ms> : stop a script that runs longer in one go (default 10000, 0 switches it off)");
  puts("  --input-frame-wait <ms> : how long a frame that input changed waits for script's answer to it (default 8)");
  puts("  --js-heap-limit <MiB> : stop a script whose heap grows that large (default 256, 0 switches it off)");
  puts("  --image-decode-budget <MiB> : the most memory the image decodes in flight hold together (default 160, 0");
  puts("                              switches it off); an image that needs more by itself fails to load");
  puts(
      "  --max-body-size <bytes> : the most bytes of one HTTP answer or WebSocket message (default 67108864, 0 " "switches it off)");
  puts("  --full-redraw : draw and present every frame whole (default: only what changed since the buffer was shown)");
  puts(
      "  --assume-preserved-buffer : for tests, take the back buffer as holding the last frame where the display tells");
  puts("                              neither its age nor that it is preserved");
  puts("  -? : show usage");
  puts("");
}

std::string AssetPath() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) {
    puts("getcwd() error");
    return "assets/";
  }
  return std::string(buffer) + "/assets/";
}

void SetTerminalCanonical(bool canonical) {
  termios attributes;
  if (tcgetattr(STDIN_FILENO, &attributes) != 0) return;
  if (canonical) {
    attributes.c_lflag |= ICANON | ECHO;
  } else {
    attributes.c_lflag &= ~(ICANON | ECHO);
    attributes.c_cc[VMIN] = 1;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &attributes);
}

void ApplyLogSeverity(bool verbose) {
  std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy();
  std::shared_ptr<CQXPreferences> preferences =
      policy ? std::dynamic_pointer_cast<CQXPreferences>(policy->GetPreferences()) : nullptr;
  if (!preferences) preferences = std::make_shared<CQXPreferences>();
  preferences->Set("TAG_GENERAL", verbose ? "DEBUG" : "ERROR");
  QxLogSetPreferences(preferences);
}

void SetLogSeverity(bool verbose) {
  ApplyLogSeverity(verbose);
  QxWaylandTrace("\n\n\nZAQWEL: SETTING LOGGING SEVERITY TO DEBUG !!!!\n\n");
}

// The application goes before the surface it draws on.
void ReleaseEngine() {
  QxWaylandSetKeyTarget(nullptr);
  g_app.reset();
  g_surface.reset();
}

// Work queued on the draw loop (the GPU uploads and releases that updates, and assets arriving from
// other threads, post there) is done only by a draw.
void RedrawForDrawLoopWork() {
  const std::shared_ptr<CQXEventDispatcher> drawLoop = CQXEventDispatcher::GetDrawDispatcher();
  CQXSceneManager* sceneManager = g_app->GetSceneManager();
  if (drawLoop && sceneManager && drawLoop->GetQueuedEventCount() != 0) sceneManager->RequestRedraw();
}

// Whether the frame is drawn now: the update found a change, or one was found while the frame was
// held back, and no pending answer to input holds it (any longer).
bool FrameDue(bool changed) {
  InputFrameHold& hold = g_inputFrameHold;
  const bool pending = g_app->IsAnswerToInputPending();
  if (!pending) hold.expired = false;
  if (!changed && !hold.since) return false;
  if (pending && !hold.expired) {
    const auto now = std::chrono::steady_clock::now();
    if (!hold.since) hold.since = now;
    if (now - *hold.since < hold.wait) return false;
    hold.expired = true;
  }
  hold.since.reset();
  return true;
}

// One update; a frame is drawn, its callback requested and the buffers swapped only when the
// update found a change (or found one before, while the frame was held back).
void renderFrame(WaylandWindow& window) {
  const bool force = window.refreshDue;
  window.refreshDue = false;
  RedrawForDrawLoopWork();
  // Each update builds the draw list anew, and only when it finds a change: a frame held back for
  // an answer to input is built again by each update until one draws it (else the frame drawn at
  // the end of the wait would have an empty list, and show whatever the back buffer held).
  if (g_inputFrameHold.since) {
    if (CQXSceneManager* sceneManager = g_app->GetSceneManager()) sceneManager->RequestRedraw();
  }
  window.frameReady = FrameDue(g_app->Update(force, true));
  if (!window.frameReady) return;
  g_app->Draw();
  QxWaylandRequestFrame(window);
  g_app->FinishFrame();
}

// Work posted to the application's event loops (from any thread) and signals wake the frame loop
// through an eventfd, so the loop never sleeps on the display while work is waiting.
class LoopWaker {
 public:
  LoopWaker() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
      puts("error: eventfd failed; the loop wakes on display events only");
      return;
    }
    g_wakeFd = m_fd;
    for (const std::shared_ptr<CQXEventDispatcher>& dispatcher :
         {CQXEventDispatcher::GetDefaultDispatcher(), CQXEventDispatcher::GetDrawDispatcher()}) {
      if (!dispatcher) continue;
      const int fd = m_fd;
      dispatcher->SetPostHook([fd] {
        const uint64_t one = 1;
        ssize_t written = write(fd, &one, sizeof one);
        (void)written;
      });
      m_dispatchers.push_back(dispatcher);
    }
  }
  ~LoopWaker() {
    for (const std::shared_ptr<CQXEventDispatcher>& dispatcher : m_dispatchers) dispatcher->SetPostHook(nullptr);
    g_wakeFd = -1;
    if (m_fd >= 0) close(m_fd);
  }
  LoopWaker(const LoopWaker&) = delete;
  LoopWaker& operator=(const LoopWaker&) = delete;

  int GetFd() const { return m_fd; }

 private:
  int m_fd;
  std::vector<std::shared_ptr<CQXEventDispatcher>> m_dispatchers;
};

// How long the loop may sleep: until the next key repeat, the next tick of the engine clock's
// listeners (timers and animations advance only in updates), or not at all when an update is due
// already. While a frame waits for its callback, only the key repeats count: the callback ends the
// wait. A frame held back for an answer to input waits at most the rest of its time.
int SleepMs(const WaylandWindow& window) {
  int timeoutMs = QxWaylandKeyRepeatDueInMs();
  if (QxWaylandFramePending(window)) return timeoutMs;
  if (const auto& since = g_inputFrameHold.since) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*since + g_inputFrameHold.wait - std::chrono::steady_clock::now());
    const int leftMs = static_cast<int>(std::max<int64_t>(0, left.count()));
    return timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
  }
  if (window.frameReady || window.refreshDue) return 0;
  if (QxGetFrameworkTime().HasUpdateListeners()) {
    timeoutMs = timeoutMs < 0 ? kFramePeriodMs : std::min(timeoutMs, kFramePeriodMs);
  }
  return timeoutMs;
}

void RunFrameLoop(WaylandWindow& window) {
  LoopWaker waker;
  bool updateDue = false;
  while (g_running) {
    QxWaylandCheckKeyRepeat();
    bool woken = false;
    const int dispatched = QxWaylandDispatch(window, waker.GetFd(), SleepMs(window), woken);
    if (dispatched < 0) {
      puts("error: lost the connection to the Wayland compositor");
      break;
    }
    if (!g_running) break;
    // Input may have changed what is drawn without posting anything (the developer panel takes
    // keys directly); an update that finds nothing changed costs little and draws nothing.
    updateDue = updateDue || woken || dispatched > 0 || window.frameReady || window.refreshDue ||
                g_inputFrameHold.since.has_value();
    if (updateDue && !QxWaylandFramePending(window)) {
      updateDue = false;
      window.frameReady = false;
      renderFrame(window);
    }
  }
}

// Steps of the start that end with status 1 return it; 0 when the loop may run.
int StartEngine(WaylandWindow& window, const std::string& assetPath, const AutomationSettings& automation,
                const std::string& lookupUrl, const std::string& catalogUrl) {
  QxWaylandTrace("\nZAQ: Set Asset folder path: %s\n", assetPath.c_str());
  CQXSurfaceCreationInfo info;
  info.width = kSurfaceWidth;
  info.height = kSurfaceHeight;
  g_surface = QxSurface::CreateSurface(info, kSurfaceBackEnd);
  if (!g_surface) return 1;
  g_app.reset(CreateApp(automation, lookupUrl, catalogUrl));
  if (!g_app) {
    ReleaseEngine();
    return 1;
  }
  g_app->SetSurfaceSize(kSurfaceWidth, kSurfaceHeight, kSurfaceDensity, kSurfaceDensity);
  g_app->SetSurface(g_surface.get());
  g_app->SetAssetsPath(assetPath.c_str());
  g_app->SetDataPath(QxChooseDataPath("/usb/", "lumo_qorvex"));
  g_app->SetExternalPath("/usb/");
  // Init logs what it sets up (the automation server, the bundle to run) and may start the
  // application, whose threads log while Init returns: these lines are judged by the chosen
  // severity, not by the default one, which drops every line below an error.
  ApplyLogSeverity(window.verbose);
  QxWaylandTrace("lumo_qorvex: Init...\n");
  if (!g_app->Init()) {
    ReleaseEngine();
    return 1;
  }
  QxWaylandTrace("lumo_qorvex: Running...\n");
  SetLogSeverity(window.verbose);

  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  CQXSurfaceStrellan* strellan = surface ? surface->GetStrellanSurface() : nullptr;
  if (!strellan) {
    puts("error: Surface is not a CQXSurfaceStrellan type!");
    ReleaseEngine();
    return 1;
  }
  strellan->SetPartialRedraw(!g_fullRedraw);
  strellan->SetAssumePreservedBuffer(g_assumePreserved);
  strellan->SetNativeHandles(window.eglDisplay, window.eglSurface);
  if (CQXRenderSystem* renderSystem = CQXRenderSystem::GetInstance()) {
    if (IQXRenderer* renderer = renderSystem->GetRenderer()) renderer->SetPartialRedraw(!g_fullRedraw);
  }
  QxWaylandSetKeyTarget(g_app.get());

  // Raised before the handlers go in: a signal during the first frame must still end the loop.
  g_running = 1;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  // A service manager stops the program with SIGTERM and a closed terminal sends SIGHUP: each ends
  // it as SIGINT does, with the teardown that gives the terminal back.
  for (const int signum : {SIGINT, SIGTERM, SIGHUP}) sigaction(signum, &action, nullptr);
  SetTerminalCanonical(false);
  // The automation server's "closeapp" ends the program at once, without the teardown; the
  // terminal is given back all the same.
  std::at_quick_exit([] { SetTerminalCanonical(true); });

  g_app->SetRenderingThrottled(false);
  window.refreshDue = true;
  renderFrame(window);
  QxReleaseStartupHeap();
  return 0;
}

// The value of an option that takes one, or null (with the error printed) when it is missing.
const char* OptionValue(int argc, char** argv, int& i) {
  if (i + 1 >= argc) {
    printf("error: %s needs a value\n", argv[i]);
    return nullptr;
  }
  return argv[++i];
}

bool ParsePort(const char* text, int32_t& port) {
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 65535) {
    printf("error: --automation-port takes a port number from 0 to 65535, not \"%s\"\n", text);
    return false;
  }
  port = static_cast<int32_t>(value);
  return true;
}

bool ParseAddress(const char* text, std::string& address) {
  in_addr parsed;
  if (inet_pton(AF_INET, text, &parsed) != 1) {
    printf("error: --automation-address takes a dotted IPv4 address, not \"%s\"\n", text);
    return false;
  }
  address = text;
  return true;
}

// The value of a limit, from 0 to UINT32_MAX of its unit.
bool ParseScriptLimit(const char* option, const char* unit, const char* text, uint32_t& limit) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = strtoul(text, &end, 10);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || value > UINT32_MAX) {
    printf("error: %s takes %s from 0 to %u, not \"%s\"\n", option, unit, UINT32_MAX, text);
    return false;
  }
  limit = static_cast<uint32_t>(value);
  return true;
}

bool ParseMaximumBodySize(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0) {
    printf("error: --max-body-size takes a number of bytes, not \"%s\"\n", text);
    return false;
  }
  QxSetMaximumBodySize(value);
  return true;
}

bool ParseDevServerAddress(const char* text) {
  if (!qx::react::SetDefaultDevServerAddress(text)) {
    printf("error: --dev-server-address takes host[:port] with a port from 1 to 65535, not \"%s\"\n", text);
    return false;
  }
  return true;
}

void Teardown(WaylandWindow& window) {
  QxWaylandTrace("lumo_qorvex: exiting...\n");
  SetTerminalCanonical(true);
  QxWaylandTeardown(window);
  QxWaylandTrace("lumo_qorvex: exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Before the driver is loaded: its set-up allocates much of what start-up touches.
  QxReserveStartupHeap();
  // Whoever reads the output (a log collector, a test) sees each line as it is printed.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  WaylandWindow& window = *GetWaylandWindow();
  window = WaylandWindow{};
  // Known before the first line, which only verbose mode prints; the loop below reads the rest.
  window.verbose = std::any_of(argv + 1, argv + argc, [](const char* arg) { return strcmp(arg, "--verbose") == 0; });
  const std::string assetPath = AssetPath();
  QxWaylandTrace("Lumo_Qorvex: v1.0\n\nUsing asset path: [%s]", assetPath.c_str());
  const char* displayName = nullptr;
  AutomationSettings automation;
  std::string lookupUrl;
  std::string catalogUrl;
  uint32_t scriptTimeLimitMs = kDefaultScriptTimeLimitMs;
  uint32_t scriptHeapLimitMiB = kDefaultScriptHeapLimitMiB;
  uint32_t imageDecodeBudgetMiB = static_cast<uint32_t>(CQXImageDecodeBudget::kDefaultBytes >> 20);
  const char* secureStorageKey = nullptr;
  const char* secureStorageKeyFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--shell") == 0) {
      window.useShell = true;
    } else if (strcmp(arg, "--display") == 0) {
      if (i + 1 >= argc) break;
      displayName = argv[++i];
    } else if (strcmp(arg, "--automation-port") == 0 || strcmp(arg, "--automation-address") == 0) {
      const char* value = OptionValue(argc, argv, i);
      const bool valid =
          value != nullptr && (strcmp(arg, "--automation-port") == 0 ? ParsePort(value, automation.port)
                                                                     : ParseAddress(value, automation.address));
      if (!valid) {
        Teardown(window);
        return 1;
      }
    } else if (strcmp(arg, "--dev-server-address") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr || !ParseDevServerAddress(value)) {
        Teardown(window);
        return 1;
      }
    } else if (strcmp(arg, "--secure-storage-key") == 0 || strcmp(arg, "--secure-storage-key-file") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr) {
        Teardown(window);
        return 1;
      }
      (strcmp(arg, "--secure-storage-key") == 0 ? secureStorageKey : secureStorageKeyFile) = value;
    } else if (strcmp(arg, "--video-sink") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr) {
        Teardown(window);
        return 1;
      }
      CQXStrellanVideoPlayer::SetVideoSinkName(value);
    } else if (strcmp(arg, "--lookup-url") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr) {
        Teardown(window);
        return 1;
      }
      lookupUrl = value;
    } else if (strcmp(arg, "--asset-catalog") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr) {
        Teardown(window);
        return 1;
      }
      catalogUrl = value;
    } else if (strcmp(arg, "--js-time-limit") == 0 || strcmp(arg, "--js-heap-limit") == 0) {
      const char* value = OptionValue(argc, argv, i);
      const bool time = strcmp(arg, "--js-time-limit") == 0;
      if (value == nullptr ||
          !ParseScriptLimit(arg, time ? "milliseconds" : "MiB", value, time ? scriptTimeLimitMs : scriptHeapLimitMiB)) {
        Teardown(window);
        return 1;
      }
    } else if (strcmp(arg, "--input-frame-wait") == 0) {
      const char* value = OptionValue(argc, argv, i);
      uint32_t waitMs = 0;
      if (value == nullptr || !ParseScriptLimit(arg, "milliseconds", value, waitMs)) {
        Teardown(window);
        return 1;
      }
      g_inputFrameHold.wait = std::chrono::milliseconds(waitMs);
    } else if (strcmp(arg, "--image-decode-budget") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr || !ParseScriptLimit(arg, "MiB", value, imageDecodeBudgetMiB)) {
        Teardown(window);
        return 1;
      }
    } else if (strcmp(arg, "--max-body-size") == 0) {
      const char* value = OptionValue(argc, argv, i);
      if (value == nullptr || !ParseMaximumBodySize(value)) {
        Teardown(window);
        return 1;
      }
    } else if (strcmp(arg, "--full-redraw") == 0) {
      g_fullRedraw = true;
    } else if (strcmp(arg, "--assume-preserved-buffer") == 0) {
      g_assumePreserved = true;
    } else if (strcmp(arg, "-?") == 0) {
      PrintUsage();
      Teardown(window);
      return 0;
    }
  }

  CQXString storageKey;
  CQXString storageKeyError;
  if (!CQXSecureStorageBridgeBase::ChooseEncryptionKey(secureStorageKeyFile, secureStorageKey,
                                                       getenv(CQXSecureStorageBridgeBase::kKeyEnvironmentVariable),
                                                       storageKey, storageKeyError)) {
    printf("error: the secure storage key: %s\n", storageKeyError.GetCString());
    Teardown(window);
    return 1;
  }
  CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(storageKey);

  facebook::jsc::setExecutionTimeLimit(std::chrono::milliseconds(scriptTimeLimitMs));
  facebook::jsc::setHeapLimit(uint64_t{scriptHeapLimitMiB} * 1024 * 1024);
  CQXImageDecodeBudget::GetShared().SetLimit(imageDecodeBudgetMiB != 0 ? uint64_t{imageDecodeBudgetMiB} << 20
                                                                       : UINT64_MAX);

  const int connected = QxWaylandConnect(window, displayName);
  if (connected != 0) {
    Teardown(window);
    return connected;
  }
  QxWaylandInitEgl(window);
  QxWaylandCreateWindow(window);
  // The window stands in for the box's video plane: the players' video goes below its surface.
  CQXGstVideoPlane::SetWindow(window.display, window.surface);
  if (const int status = StartEngine(window, assetPath, automation, lookupUrl, catalogUrl); status != 0) return status;

  RunFrameLoop(window);
  ReleaseEngine();
  CQXGstVideoPlane::SetWindow(nullptr, nullptr);
  Teardown(window);
  // A JavaScript thread that never stopped still runs, and may need what the static destructors
  // would take from it: the process ends without them.
  if (facebook::react::jsThreadsLeftBehind() != 0) {
    fflush(stdout);
    _exit(0);
  }
  return 0;
}
