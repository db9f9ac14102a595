// The set-top player on GStreamer with a clip that gst-launch-1.0 makes at test time (videotestsrc
// 320x240, 30/s, 5 s, jpegenc, qtmux faststart), played from a file and from a Python peer on
// 127.0.0.1 that sends at a set pace, stalls or dies mid-body. The box's sink is missing here, so
// the video goes to "fakesink" with "sync" on and playback keeps clock time. The player's signals
// reach the test thread through its event loop.
#include <dirent.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetVideo.h"
#include "gstreamer/QxStrellanVideoPlayer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using Player = CQXAbstractVideoPlayer;
using MediaState = Player::MediaState;
using PlaybackState = Player::PlaybackState;
using Format = Player::StreamingFormat;
using DrmType = Player::DRMConfiguration::Type;

// The protected operations the tests read.
class SetTopProbe : public CQXStrellanVideoPlayer {
 public:
  using CQXStrellanVideoPlayer::GetCurrentTimeMs_;
  using CQXStrellanVideoPlayer::GetDurationMs_;
  using CQXStrellanVideoPlayer::GetName_;
  using CQXStrellanVideoPlayer::Mute_;
  using CQXStrellanVideoPlayer::Seek_;
  using CQXStrellanVideoPlayer::SelectAudioTrack_;
  using CQXStrellanVideoPlayer::SelectClosedCaptionsTrack_;
  using CQXStrellanVideoPlayer::SetMaxBitrate_;
  using CQXStrellanVideoPlayer::SetUserAgent_;
  using CQXStrellanVideoPlayer::SetVideoMetadata_;
  using CQXStrellanVideoPlayer::SupportsFormat_;
};

// An event loop for the test thread, where the player lives.
class SetTopLoop {
 public:
  SetTopLoop() : m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  ~SetTopLoop() {
    m_dispatcher->ClearEvents();
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  }
  SetTopLoop(const SetTopLoop&) = delete;
  SetTopLoop& operator=(const SetTopLoop&) = delete;

  // Dispatches until done() holds; false after a limit meant only to end a hung test.
  bool RunUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      m_dispatcher->ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Dispatches for a while.
  void RunFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    RunUntil([&] { return std::chrono::steady_clock::now() > end; });
  }

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

std::string StateText(const Player::PlayerState& state) {
  static const char* kMedia[] = {"Unloaded", "Preparing", "Ready"};
  static const char* kPlayback[] = {"Playing", "Paused", "Buffering"};
  std::string text = std::string("State ") + kMedia[static_cast<int>(state.mediaState)];
  if (state.mediaState == MediaState::Ready)
    text += std::string("/") + kPlayback[static_cast<int>(state.playbackState)];
  return text;
}

// Every public signal of a player, in the order it came.
struct SetTopSignals : CQXSignalHandler {
  explicit SetTopSignals(Player& player) {
    player.Preparing.Connect(*this, [this] { Add("Preparing"); });
    player.Ready.Connect(*this, [this] { Add("Ready"); });
    player.Playing.Connect(*this, [this] { Add("Playing"); });
    player.Paused.Connect(*this, [this] { Add("Paused"); });
    player.BufferingStarted.Connect(*this, [this] { Add("BufferingStarted"); });
    player.BufferingEnded.Connect(*this, [this] { Add("BufferingEnded"); });
    player.PlaybackComplete.Connect(*this, [this] { Add("PlaybackComplete"); });
    player.Finalized.Connect(*this, [this] { Add("Finalized"); });
    player.StateChanged.Connect(*this, [this](const Player::PlayerState& state) { Add(StateText(state)); });
    player.DurationChanged.Connect(*this, [this](uint64_t duration) { durations.push_back(duration); });
    player.ErrorOccurred.Connect(*this, [this](const Player::Error& error) {
      errors.push_back(error);
      Add("ErrorOccurred");
    });
  }
  ~SetTopSignals() override { DisconnectAll(); }
  void Add(const std::string& name) { names.push_back(name); }
  bool Has(const std::string& name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
  size_t Count(const std::string& name) const { return std::count(names.begin(), names.end(), name); }

  std::vector<std::string> names;
  std::vector<uint64_t> durations;
  std::vector<Player::Error> errors;
};

// Threads of this process with the given name.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) ++count;
  }
  ::closedir(tasks);
  return count;
}

// The video sink some tests give the player: "fakesink" with "sync" on, in all but its name.
// Through the last one made a test posts buffering messages of chosen percentages on the
// pipeline's bus, as a network source's queue would (a real stream picks its percentages itself,
// and a file never buffers), or finds the pipeline's other elements. The bus watch, the "Video"
// thread and the player's handling are the real ones.
constexpr const char* kBufferingProbeSink = "qxbufferingprobesink";
std::atomic<GstElement*> g_bufferingProbe{nullptr};

void RegisterBufferingProbeSink() {
  static const bool registered = [] {
    gst_init(nullptr, nullptr);
    GstElementFactory* fake = gst_element_factory_find("fakesink");
    if (fake == nullptr) return false;
    auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(fake)));
    gst_object_unref(fake);
    if (loaded == nullptr) return false;
    const GType parent = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    GTypeQuery query;
    g_type_query(parent, &query);
    const GType type = g_type_register_static_simple(
        parent, "QxBufferingProbeSink", query.class_size, nullptr, query.instance_size,
        [](GTypeInstance* instance, gpointer) {
          // In clock time, as the player's own fallback sink.
          g_object_set(instance, "sync", TRUE, nullptr);
          g_bufferingProbe = GST_ELEMENT(instance);
        },
        static_cast<GTypeFlags>(0));
    return gst_element_register(nullptr, kBufferingProbeSink, GST_RANK_NONE, type) == TRUE;
  }();
  ASSERT_TRUE(registered);
}

// The probe sink is the players' video sink while this lives.
class ScopedBufferingProbeSink {
 public:
  ScopedBufferingProbeSink() : m_previous(CQXStrellanVideoPlayer::GetVideoSinkName()) {
    CQXStrellanVideoPlayer::SetVideoSinkName(kBufferingProbeSink);
  }
  ~ScopedBufferingProbeSink() { CQXStrellanVideoPlayer::SetVideoSinkName(m_previous); }
  ScopedBufferingProbeSink(const ScopedBufferingProbeSink&) = delete;
  ScopedBufferingProbeSink& operator=(const ScopedBufferingProbeSink&) = delete;

 private:
  std::string m_previous;
};

void PostBuffering(int percent) {
  GstElement* sink = g_bufferingProbe.load();
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(gst_element_post_message(sink, gst_message_new_buffering(GST_OBJECT(sink), percent)));
}

// The source element playbin made for the current stream, found from the probe sink; null while
// the sink is not in the pipeline. Unreferenced by the caller.
GstElement* CurrentSourceElement() {
  GstElement* sink = g_bufferingProbe.load();
  if (sink == nullptr) return nullptr;
  auto* top = static_cast<GstObject*>(gst_object_ref(sink));
  while (GstObject* parent = gst_object_get_parent(top)) {
    gst_object_unref(top);
    top = parent;
  }
  GstElement* playbin = gst_bin_get_by_name(GST_BIN(top), "player");
  gst_object_unref(top);
  if (playbin == nullptr) return nullptr;
  GstElement* source = nullptr;
  g_object_get(playbin, "source", &source, nullptr);
  gst_object_unref(playbin);
  return source;
}

// The element factory of the given name is gone from GStreamer's registry while this lives, so
// that no element of it can be made; it is put back afterwards.
class ScopedMissingElementFactory {
 public:
  explicit ScopedMissingElementFactory(const char* name) {
    gst_init(nullptr, nullptr);
    m_feature = gst_registry_lookup_feature(gst_registry_get(), name);
    if (m_feature != nullptr) gst_registry_remove_feature(gst_registry_get(), m_feature);
  }
  ~ScopedMissingElementFactory() {
    if (m_feature == nullptr) return;
    gst_registry_add_feature(gst_registry_get(), m_feature);
    gst_object_unref(m_feature);
  }
  ScopedMissingElementFactory(const ScopedMissingElementFactory&) = delete;
  ScopedMissingElementFactory& operator=(const ScopedMissingElementFactory&) = delete;
  bool Removed() const { return m_feature != nullptr; }

 private:
  GstPluginFeature* m_feature = nullptr;
};

CQXUrl FileUrl(const std::filesystem::path& path) {
  CQXAssetVideo asset;
  asset.SetVideoPath(qxtest::PathText(path));
  return asset.GetVideoPath();
}

class GstPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    // A space in the name: the file URL carries it percent-encoded.
    s_clip = new std::filesystem::path(*s_dir / "test clip.mp4");
    const std::string make =
        "gst-launch-1.0 -q videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,framerate=30/1 ! " "jpegenc ! qtmux faststart=true ! filesink location=" +
        qxtest::ShellQuote(s_clip->string());
    ASSERT_EQ(qxtest::Run(make).status, 0);
    // The same clip whose sample entry names a codec no decoder knows.
    const std::string patch = qxtest::Python() + " -c " +
                              qxtest::ShellQuote(
                                  "import sys\n"
                                  "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                                  "i = d.find(b'jpeg', d.find(b'stsd'))\n"
                                  "d[i:i + 4] = b'zqx9'\n"
                                  "open(sys.argv[2], 'wb').write(d)\n") +
                              " " + qxtest::ShellQuote(s_clip->string()) + " " +
                              qxtest::ShellQuote((*s_dir / "unknown.mp4").string());
    ASSERT_EQ(qxtest::Run(patch).status, 0);
    ASSERT_EQ(
        qxtest::Run("head -c 200000 /dev/urandom > " + qxtest::ShellQuote((*s_dir / "random.mp4").string())).status, 0);
  }
  static void TearDownTestSuite() {
    delete s_clip;
    delete s_dir;
  }

  void SetUp() override {
    player = std::make_unique<SetTopProbe>();
    player->Init();
    signals = std::make_unique<SetTopSignals>(*player);
  }
  void TearDown() override {
    signals.reset();
    player.reset();
  }

  void Prepare(const CQXUrl& url, PlaybackState initial = PlaybackState::Playing, uint64_t startTimeMs = 0) {
    std::unique_ptr<Player::DRMConfiguration> drm;
    player->Prepare(url, Format::MP4, initial, drm, startTimeMs);
  }
  void Prepare(const std::shared_ptr<CQXAssetVideo>& asset) {
    std::unique_ptr<Player::DRMConfiguration> drm;
    player->Prepare(asset, Format::MP4, PlaybackState::Playing, drm, 0);
  }
  bool WaitFor(const std::string& name, int seconds = 30) {
    return loop.RunUntil([&] { return signals->Has(name); }, seconds);
  }
  std::string PeerUrl(uint16_t port, const std::string& query) {
    return "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4" + query;
  }

  static qxtest::TempDir* s_dir;
  static std::filesystem::path* s_clip;
  SetTopLoop loop;
  std::unique_ptr<SetTopProbe> player;
  std::unique_ptr<SetTopSignals> signals;
};

qxtest::TempDir* GstPlayerTest::s_dir = nullptr;
std::filesystem::path* GstPlayerTest::s_clip = nullptr;

TEST_F(GstPlayerTest, PlaysAFileToTheEndThenStops) {
  auto asset = std::make_shared<CQXAssetVideo>();
  asset->SetVideoPath(qxtest::PathText(*s_clip));
  testing::internal::CaptureStdout();
  Prepare(asset);
  EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Preparing);
  ASSERT_TRUE(WaitFor("Playing"));

  // Positions rise within the duration while the clip plays.
  std::vector<uint64_t> positions;
  ASSERT_TRUE(loop.RunUntil([&] {
    const uint64_t position = player->GetCurrentTimeMs_();
    if (positions.empty() || positions.back() != position) positions.push_back(position);
    return signals->Has("PlaybackComplete");
  }));
  EXPECT_EQ(player->GetDurationMs_(), 5000u);
  EXPECT_GE(positions.size(), 5u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LE(positions.back(), 5000u);
  EXPECT_GE(positions.back(), 4000u);
  EXPECT_EQ(signals->durations, std::vector<uint64_t>{5000});

  player->Stop();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
  EXPECT_EQ(signals->names,
            (std::vector<std::string>{"State Preparing", "Preparing", "State Ready/Paused", "Ready",
                                      "State Ready/Playing", "Playing", "PlaybackComplete", "State Ready/Paused",
                                      "State Unloaded", "Finalized", "State Unloaded"}));
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToMediaPreparing\n"), std::string::npos) << out;
  EXPECT_NE(out.find("video url: file://"), std::string::npos) << out;
  EXPECT_NE(out.find("test%20clip.mp4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToMediaReady\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Time: 0:00:0"), std::string::npos) << out;
  EXPECT_LT(out.find("ZAQ PLAYER: TransitionToMediaPreparing"), out.find("ZAQ PLAYER: TransitionToMediaReady"));
}

TEST_F(GstPlayerTest, PlaysFromAPacedHttpPeer) {
  qxtest::PeerProcess peer("video_stream_peer.py", {s_clip->string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=1000000&token=s3cret").c_str()));
  const bool completed = WaitFor("PlaybackComplete");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(completed) << out;
  EXPECT_EQ(player->GetDurationMs_(), 5000u);
  player->Stop();
  EXPECT_EQ(signals->errors.size(), 0u);
  EXPECT_EQ(signals->Count("Ready"), 1u);
  EXPECT_EQ(signals->Count("Finalized"), 1u);
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToMediaReady\n"), std::string::npos) << out;
  EXPECT_NE(out.find("video url: http://127.0.0.1:"), std::string::npos) << out;
  // The query's tokens stay out of the output.
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_EQ(out.find("rate="), std::string::npos) << out;
}

// LUMO_PROXY names the source's proxy: the peer answers whatever it is asked, so the stream plays
// although nothing listens at the address of the URL.
TEST_F(GstPlayerTest, TheProxyOfTheEnvironmentCarriesTheStream) {
  qxtest::PeerProcess proxy("video_stream_peer.py", {s_clip->string()});
  ASSERT_NE(proxy.Port(), 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
  ::setenv("LUMO_PROXY", ("http://viewer:s3cret@127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(qxtest::FreePort(), "").c_str()));
  const bool completed = WaitFor("PlaybackComplete");
  const std::string out = testing::internal::GetCapturedStdout();
  player->Stop();
  ::unsetenv("LUMO_PROXY");
  EXPECT_TRUE(completed) << out;
  // Shown without its credentials.
  EXPECT_NE(out.find("The proxy is " + address + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

// The player buffers 10 s of a network stream, which the 5 s clip never fills before its end:
// the stall is shown on a clip of the same kind 20 s long.
TEST_F(GstPlayerTest, AStalledStreamBuffersAndResumes) {
  const std::filesystem::path longClip = *s_dir / "long.mp4";
  ASSERT_EQ(
      qxtest::Run(
          "gst-launch-1.0 -q videotestsrc num-buffers=600 ! " "video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! qtmux faststart=true ! " "filesink location=" +
          qxtest::ShellQuote(longClip.string()))
          .status,
      0);
  const uint64_t size = std::filesystem::file_size(longClip);
  qxtest::PeerProcess peer("video_stream_peer.py", {longClip.string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  // Twice the clip's rate, then nothing for 6 s from the middle on.
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=" + std::to_string(size / 10) + "&stall_at=" + std::to_string(size / 2) +
                                          "&stall_for=6")
                     .c_str()));
  const bool resumed = loop.RunUntil([&] { return signals->Has("BufferingEnded") || !signals->errors.empty(); }, 60);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(resumed) << out;
  player->Stop();
  std::vector<std::string> seen;
  for (const std::string& name : signals->names) {
    if (name.find("Buffering") != std::string::npos || name.find("Ready/") != std::string::npos || name == "Playing") {
      seen.push_back(name);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"State Ready/Paused", "State Ready/Playing", "Playing",
                                            "State Ready/Buffering", "BufferingStarted", "BufferingEnded",
                                            "State Ready/Playing", "Playing", "State Ready/Paused"}));
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackPlaying\n"), std::string::npos) << out;
}

// A paused network stream that is sought refills from a new request, which the peer stalls before
// its first byte: the pipeline reports the refill as buffering, and the player goes back to
// paused when it has ended.
TEST_F(GstPlayerTest, AStallWhilePausedEndsPaused) {
  const std::filesystem::path longClip = *s_dir / "long.mp4";
  if (!std::filesystem::exists(longClip)) {
    ASSERT_EQ(
        qxtest::Run(
            "gst-launch-1.0 -q videotestsrc num-buffers=600 ! " "video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! qtmux faststart=true ! " "filesink location=" +
            qxtest::ShellQuote(longClip.string()))
            .status,
        0);
  }
  const uint64_t size = std::filesystem::file_size(longClip);
  qxtest::PeerProcess peer("video_stream_peer.py", {longClip.string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=" + std::to_string(size / 10) + "&stall_at=0&stall_for=2").c_str()),
          PlaybackState::Paused);
  const bool ready = WaitFor("Ready", 60);
  loop.RunFor(1000);
  signals->names.clear();
  player->Seek(15000);
  const bool refilled = loop.RunUntil([&] { return signals->Has("BufferingEnded") || !signals->errors.empty(); }, 30);
  loop.RunFor(300);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ready) << out;
  ASSERT_TRUE(refilled) << testing::PrintToString(signals->names) << out;
  player->Stop();
  std::vector<std::string> seen;
  for (const std::string& name : signals->names) {
    if (name.find("Buffering") != std::string::npos || name.find("Ready/") != std::string::npos || name == "Playing" ||
        name == "Paused") {
      seen.push_back(name);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"State Ready/Buffering", "BufferingStarted", "BufferingEnded",
                                            "State Ready/Paused", "Paused"}));
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackPaused\n"), std::string::npos) << out;
}

// Buffering percentages as the bus reports them to a ready player: 1-49 start buffering, above 50
// ends it, 0 and 50 change nothing; buffering ends in the state playback had when it began. Each
// report is followed by the state it leaves; one that changes nothing is given time to arrive.
TEST_F(GstPlayerTest, BufferingReportsMoveAReadyPlayerByTheirPercentage) {
  RegisterBufferingProbeSink();
  const ScopedBufferingProbeSink probe;
  struct Step {
    int percent;
    const char* state;
  };
  const char* const playing = "State Ready/Playing";
  const char* const paused = "State Ready/Paused";
  const char* const buffering = "State Ready/Buffering";
  const struct {
    const char* name;
    PlaybackState initial;
    std::vector<Step> steps;
    std::vector<std::string> signals;
  } cases[] = {
      {"playing: 0 and 50 nothing, 49 buffers, 50 keeps buffering, 51 resumes playing",
       PlaybackState::Playing,
       {{0, playing}, {50, playing}, {49, buffering}, {50, buffering}, {51, playing}},
       {buffering, "BufferingStarted", "BufferingEnded", playing, "Playing"}},
      {"paused before the stall: 49 buffers, 51 returns to paused",
       PlaybackState::Paused,
       {{49, buffering}, {51, paused}},
       {buffering, "BufferingStarted", "BufferingEnded", paused, "Paused"}},
      {"not buffering: 100 and 51 change nothing; 49 twice buffers once",
       PlaybackState::Playing,
       {{100, playing}, {51, playing}, {49, buffering}, {49, buffering}, {51, playing}},
       {buffering, "BufferingStarted", "BufferingEnded", playing, "Playing"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    g_bufferingProbe = nullptr;
    Prepare(FileUrl(*s_clip), test.initial);
    ASSERT_TRUE(WaitFor(test.initial == PlaybackState::Playing ? "Playing" : "Ready"));
    signals->names.clear();
    testing::internal::CaptureStdout();
    for (const Step& step : test.steps) {
      const std::string before = StateText(player->GetPlayerState());
      PostBuffering(step.percent);
      if (before == step.state) loop.RunFor(200);
      loop.RunUntil([&] { return StateText(player->GetPlayerState()) == step.state; }, 10);
      EXPECT_EQ(StateText(player->GetPlayerState()), step.state) << "after " << step.percent << " %";
    }
    loop.RunFor(100);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(signals->names, test.signals) << out;
    EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
    EXPECT_NE(out.find(test.initial == PlaybackState::Playing ? "ZAQ PLAYER: TransitionToPlaybackPlaying\n"
                                                              : "ZAQ PLAYER: TransitionToPlaybackPaused\n"),
              std::string::npos)
        << out;
    player->Stop();
  }
  EXPECT_EQ(signals->errors.size(), 0u);
}

// Without LUMO_PROXY nothing is printed and the source keeps the proxy it chose itself.
TEST_F(GstPlayerTest, WithoutTheProxyVariableTheSourceIsLeftAlone) {
  RegisterBufferingProbeSink();
  const ScopedBufferingProbeSink probe;
  ::unsetenv("LUMO_PROXY");
  qxtest::PeerProcess peer("video_stream_peer.py", {s_clip->string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "").c_str()));
  const bool playing = WaitFor("Playing");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(playing) << out;
  EXPECT_EQ(out.find("The proxy is"), std::string::npos) << out;
  // The sink joins the pipeline once the stream's video is linked, which may come after the
  // stream buffered enough to play.
  GstElement* source = nullptr;
  ASSERT_TRUE(loop.RunUntil([&] { return (source = CurrentSourceElement()) != nullptr; }, 10));
  ASSERT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(source), "proxy"), nullptr);
  gchar* proxy = nullptr;
  g_object_get(source, "proxy", &proxy, nullptr);
  const char* own = std::getenv("http_proxy");
  EXPECT_EQ(std::string(proxy != nullptr ? proxy : ""), std::string(own != nullptr ? own : ""));
  g_free(proxy);
  gst_object_unref(source);
  player->Stop();
}

// The player takes a seek's target as its position at once; what the pipeline's own position
// queries publish afterwards shows where it really plays from.
TEST_F(GstPlayerTest, StartsAtTheStartTimeAndClampsSeeksToTheDuration) {
  Prepare(FileUrl(*s_clip), PlaybackState::Playing, 3000);
  ASSERT_TRUE(WaitFor("Playing"));
  std::vector<uint64_t> positions;
  ASSERT_TRUE(loop.RunUntil([&] {
    const uint64_t position = player->GetCurrentTimeMs_();
    if (positions.empty() ? position != 0 : positions.back() != position) positions.push_back(position);
    return !positions.empty() && positions.back() > 3000 && positions.back() < 5000;
  })) << testing::PrintToString(positions);
  EXPECT_GE(*std::min_element(positions.begin(), positions.end()), 3000u) << testing::PrintToString(positions);
  ASSERT_TRUE(loop.RunUntil([&] { return player->GetDurationMs_() != 0; }));

  player->Seek(10000);
  EXPECT_EQ(player->GetCurrentTimeMs_(), 5000u);
  ASSERT_TRUE(WaitFor("PlaybackComplete", 5));
  EXPECT_EQ(signals->errors.size(), 0u);
}

TEST_F(GstPlayerTest, AStreamThatFailsReportsOneErrorUnloadsAndTheNextPrepares) {
  qxtest::PeerProcess peer("video_stream_peer.py", {s_clip->string()});
  ASSERT_NE(peer.Port(), 0);
  const struct {
    const char* name;
    CQXUrl url;
  } cases[] = {
      {"missing file", FileUrl(*s_dir / "missing.mp4")},
      {"random bytes", FileUrl(*s_dir / "random.mp4")},
      {"unknown sample entry", FileUrl(*s_dir / "unknown.mp4")},
      {"server dies mid-body", CQXUrl(PeerUrl(peer.Port(), "?rate=400000&die_at=600000").c_str())},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    signals->names.clear();
    signals->errors.clear();
    testing::internal::CaptureStdout();
    Prepare(test.url);
    const bool failed = loop.RunUntil([&] { return !signals->errors.empty(); });
    loop.RunFor(300);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed) << out;
    ASSERT_EQ(signals->errors.size(), 1u) << out;
    const Player::Error& error = signals->errors[0];
    EXPECT_EQ(error.errorCode, Player::ErrorCode::PlaybackError);
    EXPECT_FALSE(error.message.IsEmpty());
    const std::string native = error.nativePlayerErrorCode.GetStdString();
    EXPECT_NE(native.find("-error-quark:"), std::string::npos) << native;
    EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
    EXPECT_EQ(signals->names.back(), "State Unloaded");
    EXPECT_EQ(signals->Count("Finalized"), 1u);
    EXPECT_NE(out.find("Error: "), std::string::npos) << out;

    signals->names.clear();
    Prepare(FileUrl(*s_clip));
    EXPECT_TRUE(WaitFor("Playing"));
    player->Stop();
  }
}

// Without "playbin" no pipeline can be built: one playback error, the player unloads without a hang,
// and once the element is back the next Prepare plays.
TEST_F(GstPlayerTest, APipelineThatCannotBeBuiltReportsOneErrorUnloadsAndTheNextPrepares) {
  testing::internal::CaptureStdout();
  {
    const ScopedMissingElementFactory missing("playbin");
    ASSERT_TRUE(missing.Removed());
    Prepare(FileUrl(*s_clip));
    loop.RunFor(300);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(signals->errors.size(), 1u) << out;
  const Player::Error& error = signals->errors[0];
  EXPECT_EQ(error.errorCode, Player::ErrorCode::PlaybackError);
  EXPECT_EQ(error.message.GetStdString(), "Unable to create the player pipeline");
  EXPECT_EQ(error.nativePlayerErrorCode.GetStdString(),
            std::string(g_quark_to_string(GST_CORE_ERROR)) + ":" + std::to_string(GST_CORE_ERROR_MISSING_PLUGIN));
  EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
  EXPECT_EQ(signals->names.front(), "State Preparing");
  EXPECT_EQ(signals->names.back(), "State Unloaded");
  EXPECT_EQ(signals->Count("Finalized"), 1u);
  EXPECT_FALSE(signals->Has("Ready"));
  EXPECT_NE(out.find("Error: unable to create playbin instance\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: unable to create player pipeline\n"), std::string::npos) << out;

  signals->names.clear();
  Prepare(FileUrl(*s_clip));
  EXPECT_TRUE(WaitFor("Playing"));
  player->Stop();
  EXPECT_EQ(signals->errors.size(), 1u);
}

TEST_F(GstPlayerTest, OneVideoThreadServesEveryCycleAndEndsWithThePlayer) {
  const int before = ThreadsNamed("Video");
  for (int cycle = 0; cycle < 50; ++cycle) {
    Prepare(FileUrl(*s_clip));
    if (cycle % 10 == 0) ASSERT_TRUE(WaitFor("Playing"));
    player->Stop();
    ASSERT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
  }
  EXPECT_EQ(ThreadsNamed("Video"), before + 1);
  EXPECT_EQ(signals->Count("Finalized"), 50u);
  EXPECT_EQ(signals->errors.size(), 0u);

  signals->names.clear();
  Prepare(FileUrl(*s_clip));
  ASSERT_TRUE(WaitFor("Playing"));
  signals.reset();
  player.reset();
  EXPECT_EQ(ThreadsNamed("Video"), before);
  loop.RunFor(300);
}

TEST(SetTopPlayerFormats, AcceptsMp4SmoothAndDashAndPlayReadyOnlyForSmoothAndDash) {
  SetTopProbe player;
  const struct {
    Format format;
    DrmType drm;
    bool supported;
  } cases[] = {
      {Format::HLS, DrmType::None, false},
      {Format::HLS, DrmType::PlayReady, false},
      {Format::MP4, DrmType::None, true},
      {Format::MP4, DrmType::PlayReady, false},
      {Format::Smooth, DrmType::None, true},
      {Format::Smooth, DrmType::PlayReady, true},
      {Format::DASH, DrmType::None, true},
      {Format::DASH, DrmType::PlayReady, true},
      {Format::DASH, DrmType::WidevineModular, false},
      {Format::Smooth, DrmType::FairPlay, false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(player.SupportsFormat_(test.format, test.drm), test.supported)
        << static_cast<int>(test.format) << " with DRM " << static_cast<int>(test.drm);
  }
}

TEST(SetTopPlayerFormats, IgnoredOperationsLogNothingButMetadataWarns) {
  SetTopProbe player;
  qxtest::LogCapture log;
  player.Seek_(1000);
  EXPECT_TRUE(player.SelectAudioTrack_(3));
  EXPECT_TRUE(player.SelectClosedCaptionsTrack_(3));
  player.Mute_(true);
  player.SetMaxBitrate_(1000);
  player.SetUserAgent_(CQXString("agent"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(player.GetDurationMs_(), 0u);
  EXPECT_EQ(player.GetCurrentTimeMs_(), 0u);
  player.SetVideoMetadata({});
  EXPECT_TRUE(log.Contains("SetVideoMetadata is not implemented for this player. Video metadata was not set."));
  EXPECT_EQ(std::string(player.GetName_().GetStdString()), "Qorvex Labs Mira Nine");
}

TEST(SetTopPlayerFormats, TheSurfaceIsAHoleThatCarriesThePlayersCaptions) {
  SetTopProbe player;
  player.Init();
  auto* surface = dynamic_cast<CQXVideoSurfacePlatform*>(player.GetVideoSurface());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetCapabilities() & CQXVideoSurface::RenderToTexture, 0u);
  ASSERT_NE(player.GetClosedCaptionsDispatcher(), nullptr);
  EXPECT_EQ(surface->GetClosedCaptionsDispatcher(), player.GetClosedCaptionsDispatcher());
  surface->SetVideoRectangle(10, 20, 300, 200);  // the sink's plane does not move with it
}

}  // namespace
