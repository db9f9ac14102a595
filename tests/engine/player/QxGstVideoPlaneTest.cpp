// The set-top player's video plane under real headless weston: a sink that sets its window up only
// once it has started, as the box's own sink may, and drops what it was given before, still gets
// the plane's surface and the view's rectangle at every start of a stream: the first one and a
// replay after a stop, where the view's rectangle has not changed and so is not reported anew.
#include <fcntl.h>
#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QxFakeSinkElement.h"
#include "QxTestFixtures.h"
#include "foundation/string/QxUrl.h"
#include "gstreamer/QxGstVideoPlane.h"
#include "gstreamer/QxStrellanVideoPlayer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using Player = CQXAbstractVideoPlayer;

// What the last sink made kept of what it was given.
struct KeptByLateSink {
  guintptr handle = 0;
  int rectangle[4] = {0, 0, 0, 0};
};

std::mutex g_lateSinkMutex;
KeptByLateSink g_lateSink;

// A sink is ready for its window once it has opened (READY or later).
bool Opened(GstVideoOverlay* overlay) { return GST_STATE(GST_ELEMENT(overlay)) >= GST_STATE_READY; }

void InitLateOverlay(gpointer iface, gpointer) {
  auto* overlay = static_cast<GstVideoOverlayInterface*>(iface);
  overlay->set_window_handle = [](GstVideoOverlay* sink, guintptr handle) {
    std::lock_guard<std::mutex> lock(g_lateSinkMutex);
    if (Opened(sink)) g_lateSink.handle = handle;
  };
  overlay->set_render_rectangle = [](GstVideoOverlay* sink, gint x, gint y, gint width, gint height) {
    std::lock_guard<std::mutex> lock(g_lateSinkMutex);
    if (!Opened(sink)) return;
    const int rectangle[4] = {x, y, width, height};
    std::memcpy(g_lateSink.rectangle, rectangle, sizeof rectangle);
  };
}

constexpr const char* kLateWindowSink = "qxlatewindowsink";

void RegisterLateWindowSink() {
  static const GInterfaceInfo overlay = {InitLateOverlay, nullptr, nullptr};
  static const bool registered = QxRegisterFakeSinkElement(
      kLateWindowSink, "QxLateWindowSink", nullptr,
      [](GTypeInstance* instance, gpointer) {
        g_object_set(instance, "sync", TRUE, nullptr);
        std::lock_guard<std::mutex> lock(g_lateSinkMutex);
        g_lateSink = KeptByLateSink();
      },
      GST_TYPE_VIDEO_OVERLAY, &overlay);
  ASSERT_TRUE(registered);
}

KeptByLateSink LateSink() {
  std::lock_guard<std::mutex> lock(g_lateSinkMutex);
  return g_lateSink;
}

// weston with its headless back end on a socket of its own, and one surface of a client of it: the
// program's window, for the plane.
class HeadlessWindow {
 public:
  HeadlessWindow() {
    const std::string weston = qxtest::Run("command -v weston").output;
    if (weston.empty()) return;
    const std::filesystem::path socket = m_runtime.Path() / "wayland-qx";
    m_weston = fork();
    if (m_weston == 0) {
      setsid();
      const int quiet = open("/dev/null", O_RDWR);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("DISPLAY");
      const std::string path = weston.substr(0, weston.find('\n'));
      execl(path.c_str(), path.c_str(), "--backend=headless-backend.so", "--socket=wayland-qx", "--idle-time=0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_display = wl_display_connect(socket.c_str());
    if (m_display == nullptr) return;
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
          if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            *static_cast<wl_compositor**>(data) =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
          }
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(m_registry, &listener, &m_compositor);
    wl_display_roundtrip(m_display);
    if (m_compositor != nullptr) m_surface = wl_compositor_create_surface(m_compositor);
  }
  ~HeadlessWindow() {
    if (m_surface != nullptr) wl_surface_destroy(m_surface);
    if (m_compositor != nullptr) wl_compositor_destroy(m_compositor);
    if (m_registry != nullptr) wl_registry_destroy(m_registry);
    if (m_display != nullptr) wl_display_disconnect(m_display);
    if (m_weston > 0) {
      kill(m_weston, SIGTERM);
      waitpid(m_weston, nullptr, 0);
    }
  }
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  wl_display* Display() const { return m_display; }
  wl_surface* Surface() const { return m_surface; }

 private:
  qxtest::TempDir m_runtime;
  pid_t m_weston = -1;
  wl_display* m_display = nullptr;
  wl_registry* m_registry = nullptr;
  wl_compositor* m_compositor = nullptr;
  wl_surface* m_surface = nullptr;
};

// While it lives: the plane's window, the late sink as the player's video sink, and an event loop
// for the test thread, where the player lives.
class LateSinkSetUp {
 public:
  explicit LateSinkSetUp(const HeadlessWindow& window)
      : m_sinkName(CQXStrellanVideoPlayer::GetVideoSinkName()), m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXGstVideoPlane::SetWindow(window.Display(), window.Surface());
    CQXStrellanVideoPlayer::SetVideoSinkName(kLateWindowSink);
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  ~LateSinkSetUp() {
    m_dispatcher->ClearEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    CQXStrellanVideoPlayer::SetVideoSinkName(m_sinkName);
    CQXGstVideoPlane::SetWindow(nullptr, nullptr);
  }
  LateSinkSetUp(const LateSinkSetUp&) = delete;
  LateSinkSetUp& operator=(const LateSinkSetUp&) = delete;

  // Dispatches until done() holds; false after a limit meant only to end a hung test.
  bool DispatchUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      m_dispatcher->ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::string m_sinkName;
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

}  // namespace

TEST(GstPlayerVideoPlane, ASinkThatTakesItsWindowOnlyOnceStartedGetsItAtEveryStart) {
  RegisterLateWindowSink();
  qxtest::TempDir folder;
  const std::filesystem::path clip = folder.Path() / "clip.mp4";
  ASSERT_EQ(
      qxtest::Run(
          "gst-launch-1.0 -q videotestsrc num-buffers=90 ! " "video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! qtmux ! filesink location=" +
          qxtest::ShellQuote(clip.string()))
          .status,
      0);
  HeadlessWindow window;
  if (window.Surface() == nullptr) GTEST_SKIP() << "headless weston cannot run here";
  LateSinkSetUp setUp(window);
  ASSERT_TRUE(CQXGstVideoPlane::IsAvailable());

  CQXStrellanVideoPlayer player;
  player.Init();
  auto* surface = dynamic_cast<CQXVideoSurfacePlatform*>(player.GetVideoSurface());
  ASSERT_NE(surface, nullptr);
  surface->SetVideoRectangle(40, 60, 320, 240);
  guintptr firstHandle = 0;
  for (const char* start : {"first start", "replay after a stop"}) {
    SCOPED_TRACE(start);
    std::unique_ptr<Player::DRMConfiguration> drm;
    player.Prepare(CQXUrl(CQXString(("file://" + clip.string()).c_str())), Player::StreamingFormat::MP4,
                   Player::PlaybackState::Paused, drm, 0);
    ASSERT_TRUE(setUp.DispatchUntil([] { return LateSink().handle != 0 && LateSink().rectangle[2] != 0; }));
    const KeptByLateSink kept = LateSink();
    EXPECT_NE(kept.handle, 0u);
    EXPECT_EQ(std::vector<int>(kept.rectangle, kept.rectangle + 4), (std::vector<int>{40, 60, 320, 240}));
    if (firstHandle == 0) firstHandle = kept.handle;
    EXPECT_EQ(kept.handle, firstHandle);
    player.Stop();
  }
}
