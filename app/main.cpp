// lumo_qorvex: reads the command line, opens the window on the Wayland compositor, makes the
// engine surface and the application, and runs the frame loop until SIGINT or a broken
// connection. Progress and errors go to standard output; these lines are part of the program's
// observable behaviour.

#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "app/QxAppContext.h"
#include "app/QxDataPath.h"
#include "egl/QxSurfaceStrellan.h"
#include "foundation/QxLog.h"
#include "render/QxSurface.h"
#include "signal/QxEventDispatcher.h"
#include "signal/QxTime.h"
#include "storage/QxPreferences.h"
#include "wayland/QxWaylandInput.h"
#include "wayland/QxWaylandWindow.h"

namespace {

constexpr int32_t kSurfaceWidth = 1280;
constexpr int32_t kSurfaceHeight = 720;
constexpr int32_t kSurfaceDensity = 120;
// The EGL back end of the engine surface.
constexpr int32_t kSurfaceBackEnd = 1;
// The longest sleep while the engine clock has listeners to advance or a frame is due.
constexpr int kFramePeriodMs = 16;

volatile sig_atomic_t g_running = 0;

// Destroyed after main returns in reverse order, the application before the surface it draws on;
// the end of the loop releases both earlier, while the GL context is still current.
std::unique_ptr<CQXSurface> g_surface;
std::unique_ptr<CQXApp> g_app;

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
  ssize_t written = write(STDOUT_FILENO, line, length);
  (void)written;
  g_running = 0;
}

void PrintUsage() {
  puts("usage:");
  puts(" lumo_qorvex [options]");
  puts("where [options] are:");
  puts("  --shell : use wl_simple_shell protocol");
  puts("  --display <name> : wayland display to connect to");
  puts("  --verbose : verbose log info");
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

void SetLogSeverity(bool verbose) {
  std::shared_ptr<CQXLogPolicy> policy = QxLogGetPolicy();
  std::shared_ptr<CQXPreferences> preferences =
      policy ? std::dynamic_pointer_cast<CQXPreferences>(policy->GetPreferences()) : nullptr;
  if (!preferences) preferences = std::make_shared<CQXPreferences>();
  preferences->Set("TAG_GENERAL", verbose ? "DEBUG" : "ERROR");
  QxLogSetPreferences(preferences);
  printf(verbose ? "\n\n\nZAQWEL: SETTING LOGGING SEVERITY TO DEBUG !!!!\n\n"
                 : "\n\n\nZAQWEL: SETTING LOGGING SEVERITY TO ERROR !!!!\n\n");
}

// The application goes before the surface it draws on.
void ReleaseEngine() {
  QxWaylandSetKeyTarget(nullptr);
  g_app.reset();
  g_surface.reset();
}

void renderFrame(WaylandWindow& window) {
  window.frameReady = g_app->Update(true, true);
  g_app->Draw();
  QxWaylandRequestFrame(window);
  g_app->FinishFrame();
}

// Work posted to the application's event loops (from any thread) wakes the frame loop through an
// eventfd, so the loop never sleeps on the display while work is waiting.
class LoopWaker {
 public:
  LoopWaker() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_fd < 0) {
      puts("error: eventfd failed; the loop wakes on display events only");
      return;
    }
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
    if (m_fd >= 0) close(m_fd);
  }
  LoopWaker(const LoopWaker&) = delete;
  LoopWaker& operator=(const LoopWaker&) = delete;

  int GetFd() const { return m_fd; }

 private:
  int m_fd;
  std::vector<std::shared_ptr<CQXEventDispatcher>> m_dispatchers;
};

void RunFrameLoop(WaylandWindow& window) {
  LoopWaker waker;
  while (g_running) {
    QxWaylandCheckKeyRepeat(window);
    int timeoutMs = QxWaylandKeyRepeatDueInMs();
    // Timers and animations advance with the engine clock, which only an update moves on.
    if (window.frameReady || QxGetFrameworkTime().HasUpdateListeners()) {
      timeoutMs = timeoutMs < 0 ? kFramePeriodMs : std::min(timeoutMs, kFramePeriodMs);
    }
    bool woken = false;
    if (QxWaylandDispatch(window, waker.GetFd(), timeoutMs, woken) < 0) break;
    if (!g_running) break;
    if (window.frameReady || woken) {
      window.frameReady = false;
      renderFrame(window);
    }
  }
}

// Steps of the start that end with status 1 return it; 0 when the loop may run.
int StartEngine(WaylandWindow& window, const std::string& assetPath) {
  printf("\nZAQ: Set Asset folder path: %s\n", assetPath.c_str());
  CQXSurfaceCreationInfo info;
  info.width = kSurfaceWidth;
  info.height = kSurfaceHeight;
  g_surface = QxSurface::CreateSurface(info, kSurfaceBackEnd);
  if (!g_surface) return 1;
  g_app.reset(CreateApp());
  if (!g_app) {
    ReleaseEngine();
    return 1;
  }
  g_app->SetSurfaceSize(kSurfaceWidth, kSurfaceHeight, kSurfaceDensity, kSurfaceDensity);
  g_app->SetSurface(g_surface.get());
  g_app->SetAssetsPath(assetPath.c_str());
  g_app->SetDataPath(QxChooseDataPath("/usb/", "lumo_qorvex"));
  g_app->SetExternalPath("/usb/");
  puts("lumo_qorvex: Init...");
  if (!g_app->Init()) {
    ReleaseEngine();
    return 1;
  }
  puts("lumo_qorvex: Running...");
  SetLogSeverity(window.verbose);

  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  CQXSurfaceStrellan* strellan = surface ? surface->GetStrellanSurface() : nullptr;
  if (!strellan) {
    puts("error: Surface is not a CQXSurfaceStrellan type!");
    ReleaseEngine();
    return 1;
  }
  strellan->SetNativeHandles(window.eglDisplay, window.eglSurface);
  QxWaylandSetKeyTarget(g_app.get());

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  SetTerminalCanonical(false);

  g_app->SetRenderingThrottled(false);
  renderFrame(window);
  g_running = 1;
  return 0;
}

void Teardown(WaylandWindow& window) {
  puts("lumo_qorvex: exiting...");
  SetTerminalCanonical(true);
  QxWaylandTeardown(window);
  puts("lumo_qorvex: exit");
}

}  // namespace

int main(int argc, char** argv) {
  // Whoever reads the output (a log collector, a test) sees each line as it is printed.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string assetPath = AssetPath();
  printf("Lumo_Qorvex: v1.0\n\nUsing asset path: [%s]", assetPath.c_str());

  WaylandWindow& window = *GetWaylandWindow();
  window = WaylandWindow{};
  const char* displayName = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--shell") == 0) {
      window.useShell = true;
    } else if (strcmp(arg, "--display") == 0) {
      if (i + 1 >= argc) break;
      displayName = argv[++i];
    } else if (strcmp(arg, "--verbose") == 0) {
      window.verbose = true;
    } else if (strcmp(arg, "-?") == 0) {
      PrintUsage();
      Teardown(window);
      return 0;
    }
  }

  const int connected = QxWaylandConnect(window, displayName);
  if (connected != 0) {
    Teardown(window);
    return connected;
  }
  QxWaylandInitEgl(window);
  QxWaylandCreateWindow(window);
  if (const int status = StartEngine(window, assetPath); status != 0) return status;

  RunFrameLoop(window);
  ReleaseEngine();
  Teardown(window);
  return 0;
}
