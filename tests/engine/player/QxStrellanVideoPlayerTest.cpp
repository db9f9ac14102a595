// The set-top player on GStreamer with a clip that gst-launch-1.0 makes at test time (videotestsrc
// 320x240, 30/s, 5 s, jpegenc, qtmux faststart), played from a file and from a Python peer on
// 127.0.0.1 that sends at a set pace, stalls or dies mid-body; and with the clips a user would
// play (tests/tools/make_video_fixture.py: H.264/AAC MP4, whole and cut short, VP8/Vorbis WebM,
// a DASH and a Smooth Streaming presentation served by Python's http.server). The box's sink is
// missing here, so the video goes to "fakesink" with "sync" on and playback keeps clock time. The
// player's signals reach the test thread through its event loop.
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

#include "QxFakeSinkElement.h"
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
  static const bool registered = QxRegisterFakeSinkElement(kBufferingProbeSink, "QxBufferingProbeSink", nullptr,
                                                           [](GTypeInstance* instance, gpointer) {
                                                             // In clock time, as the player's own fallback sink.
                                                             g_object_set(instance, "sync", TRUE, nullptr);
                                                             g_bufferingProbe = GST_ELEMENT(instance);
                                                           });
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

// The pipeline the probe sink is in; null while the sink is in none. Unreferenced by the caller.
GstElement* ProbePipeline() {
  GstElement* sink = g_bufferingProbe.load();
  if (sink == nullptr) return nullptr;
  auto* top = static_cast<GstObject*>(gst_object_ref(sink));
  while (GstObject* parent = gst_object_get_parent(top)) {
    gst_object_unref(top);
    top = parent;
  }
  if (!GST_IS_PIPELINE(top)) {
    gst_object_unref(top);
    return nullptr;
  }
  return GST_ELEMENT(top);
}

// The state the probe's pipeline is in or going to.
GstState ProbePipelineTarget() {
  GstElement* pipeline = ProbePipeline();
  if (pipeline == nullptr) return GST_STATE_VOID_PENDING;
  GstState state = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  gst_element_get_state(pipeline, &state, &pending, 0);
  gst_object_unref(pipeline);
  return pending != GST_STATE_VOID_PENDING ? pending : state;
}

// The source element playbin made for the current stream, found from the probe sink; null while
// the sink is not in the pipeline. Unreferenced by the caller.
GstElement* CurrentSourceElement() {
  GstElement* pipeline = ProbePipeline();
  if (pipeline == nullptr) return nullptr;
  GstElement* playbin = gst_bin_get_by_name(GST_BIN(pipeline), "player");
  gst_object_unref(pipeline);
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
    // Clips as a user's would be: H.264 with AAC in MP4 (whole, and 6 s of which only 40 % of the
    // bytes arrived), VP8 with Vorbis in WebM, and DASH and Smooth Streaming presentations of
    // fragmented MP4.
    MakeVideoFixture("mp4 " + qxtest::ShellQuote((*s_dir / "h264.mp4").string()) + " --seconds 3");
    MakeVideoFixture("mp4 " + qxtest::ShellQuote((*s_dir / "cut.mp4").string()) + " --seconds 6 --keep 0.4");
    MakeVideoFixture("webm " + qxtest::ShellQuote((*s_dir / "vp8.webm").string()) + " --seconds 3");
    const qxtest::CommandResult dash =
        MakeVideoFixture("dash " + qxtest::ShellQuote((*s_dir / "dash").string()) + " --seconds 4");
    s_dashDurationMs = std::stoull(dash.output);
    const qxtest::CommandResult smooth =
        MakeVideoFixture("smooth " + qxtest::ShellQuote((*s_dir / "smooth").string()) + " --seconds 4");
    s_smoothDurationMs = std::stoull(smooth.output);
  }
  static void TearDownTestSuite() {
    delete s_clip;
    delete s_dir;
  }
  // The clip's kind, 20 s long (made on first use).
  static std::filesystem::path LongClip() {
    const std::filesystem::path path = *s_dir / "long.mp4";
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(
          qxtest::Run(
              "gst-launch-1.0 -q videotestsrc num-buffers=600 ! " "video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc ! qtmux faststart=true ! " "filesink location=" +
              qxtest::ShellQuote(path.string()))
              .status,
          0);
    }
    return path;
  }
  static qxtest::CommandResult MakeVideoFixture(const std::string& arguments) {
    qxtest::CommandResult result =
        qxtest::Run(qxtest::Python() + " " +
                    qxtest::ShellQuote((qxtest::ToolsDir() / "make_video_fixture.py").string()) + " " + arguments);
    EXPECT_EQ(result.status, 0) << arguments;
    return result;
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

  void Prepare(const CQXUrl& url, PlaybackState initial = PlaybackState::Playing, uint64_t startTimeMs = 0,
               Format format = Format::MP4) {
    std::unique_ptr<Player::DRMConfiguration> drm;
    player->Prepare(url, format, initial, drm, startTimeMs);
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
  static uint64_t s_dashDurationMs;
  static uint64_t s_smoothDurationMs;
  SetTopLoop loop;
  std::unique_ptr<SetTopProbe> player;
  std::unique_ptr<SetTopSignals> signals;
};

qxtest::TempDir* GstPlayerTest::s_dir = nullptr;
std::filesystem::path* GstPlayerTest::s_clip = nullptr;
uint64_t GstPlayerTest::s_dashDurationMs = 0;
uint64_t GstPlayerTest::s_smoothDurationMs = 0;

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
  EXPECT_EQ(signals->names, (std::vector<std::string>{"State Preparing", "Preparing", "State Ready/Paused", "Ready",
                                                      "State Ready/Playing", "Playing", "PlaybackComplete",
                                                      "State Ready/Paused", "State Unloaded", "Finalized"}));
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

// Each kind of source a user would play runs to its end through GStreamer's own demuxers; the
// DASH and Smooth Streaming presentations come from Python's http.server and are sought into
// their second fragment.
TEST_F(GstPlayerTest, EachKindOfSourcePlaysToItsEnd) {
  qxtest::PeerProcess server("static_file_peer.py", {s_dir->Path().string()});
  ASSERT_NE(server.Port(), 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* name;
    CQXUrl url;
    Format format;
    uint64_t durationMs;
    uint64_t seekMs;
  } cases[] = {
      {"MP4 with H.264 and AAC", FileUrl(*s_dir / "h264.mp4"), Format::MP4, 3000, 0},
      {"WebM with VP8 and Vorbis", FileUrl(*s_dir / "vp8.webm"), Format::MP4, 3000, 0},
      {"DASH over HTTP", CQXUrl((address + "/dash/manifest.mpd").c_str()), Format::DASH, s_dashDurationMs, 2500},
      {"Smooth Streaming over HTTP", CQXUrl((address + "/smooth/Manifest").c_str()), Format::Smooth, s_smoothDurationMs,
       2500},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    signals->names.clear();
    signals->durations.clear();
    testing::internal::CaptureStdout();
    Prepare(test.url, PlaybackState::Playing, 0, test.format);
    const bool playing = WaitFor("Playing");
    std::vector<uint64_t> afterSeek;
    if (playing && test.seekMs != 0) {
      loop.RunUntil([&] { return player->GetCurrentTimeMs_() > 0; });
      player->Seek(test.seekMs);
    }
    const bool completed = loop.RunUntil([&] {
      if (test.seekMs != 0) afterSeek.push_back(player->GetCurrentTimeMs_());
      return signals->Has("PlaybackComplete") || !signals->errors.empty();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(playing && completed) << out;
    EXPECT_TRUE(signals->errors.empty()) << signals->errors[0].message.GetStdString();
    // The longer stream sets the duration: AAC ends on a whole frame of 1024 samples.
    EXPECT_NEAR(player->GetDurationMs_(), test.durationMs, 25);
    ASSERT_FALSE(signals->durations.empty());
    EXPECT_EQ(signals->durations.back(), player->GetDurationMs_());
    if (test.seekMs != 0) {
      // From the seek on, the position never falls behind its target.
      EXPECT_GE(*std::min_element(afterSeek.begin(), afterSeek.end()), test.seekMs)
          << testing::PrintToString(afterSeek);
    }
    player->Stop();
  }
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

// Whatever the player sees of a stall mid-stream and after it.
std::vector<std::string> PlaybackSignals(const std::vector<std::string>& names) {
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    if (name.find("Buffering") != std::string::npos || name.find("Ready/") != std::string::npos || name == "Playing" ||
        name == "Paused" || name == "ErrorOccurred" || name == "State Unloaded") {
      seen.push_back(name);
    }
  }
  return seen;
}

// The player becomes ready with 10 s of a network stream buffered and keeps that much ahead while
// it plays, so a stall mid-stream shows once it outlasts that: the 5 s clip never fills the buffer
// before its end, and a stall is shown on a clip of the same kind 20 s long, sent at four times its
// rate, which stops for 12 s at its 12th second.
TEST_F(GstPlayerTest, AStalledStreamBuffersAndResumes) {
  const uint64_t size = std::filesystem::file_size(LongClip());
  qxtest::PeerProcess peer("video_stream_peer.py", {LongClip().string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=" + std::to_string(size / 5) +
                                          "&stall_at=" + std::to_string(size * 3 / 5) + "&stall_for=12")
                     .c_str()));
  // Where playback stood when the buffer ran dry, and where it went on from.
  uint64_t stalledAt = 0;
  const bool resumed = loop.RunUntil(
      [&] {
        if (stalledAt == 0 && signals->Has("BufferingStarted")) stalledAt = player->GetCurrentTimeMs_();
        return signals->Has("BufferingEnded") || !signals->errors.empty();
      },
      60);
  const uint64_t resumedAt = player->GetCurrentTimeMs_();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(resumed) << out;
  player->Stop();
  // The pipeline waited while it buffered: nothing of the stream was skipped.
  EXPECT_GT(stalledAt, 0u);
  EXPECT_LT(resumedAt, stalledAt + 1000) << stalledAt;
  EXPECT_EQ(PlaybackSignals(signals->names),
            (std::vector<std::string>{"State Ready/Paused", "State Ready/Playing", "Playing", "State Ready/Buffering",
                                      "BufferingStarted", "BufferingEnded", "State Ready/Playing", "Playing",
                                      "State Ready/Paused", "State Unloaded"}));
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackPlaying\n"), std::string::npos) << out;
}

// A server that stops sending mid-stream and never goes on: once the buffer has run dry the player
// buffers, and when nothing has arrived for its stall time-out it reports the stall and stops; the
// next stream plays.
TEST_F(GstPlayerTest, AStreamWhoseServerStopsSendingIsAnErrorAfterTheStallTimeOut) {
  EXPECT_EQ(player->GetStallTimeoutMs(), 30000u);
  player->SetStallTimeoutMs(1500);
  const uint64_t size = std::filesystem::file_size(LongClip());
  qxtest::PeerProcess peer("video_stream_peer.py", {LongClip().string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=" + std::to_string(size / 5) +
                                          "&stall_at=" + std::to_string(size * 3 / 5) + "&stall_for=3600")
                     .c_str()));
  const bool failed = loop.RunUntil([&] { return !signals->errors.empty(); }, 60);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(failed) << out;
  EXPECT_EQ(PlaybackSignals(signals->names),
            (std::vector<std::string>{"State Ready/Paused", "State Ready/Playing", "Playing", "State Ready/Buffering",
                                      "BufferingStarted", "ErrorOccurred", "BufferingEnded", "State Ready/Paused",
                                      "State Unloaded"}));
  ASSERT_EQ(signals->errors.size(), 1u);
  EXPECT_EQ(signals->errors[0].errorCode, Player::ErrorCode::PlaybackError);
  EXPECT_EQ(signals->errors[0].message.GetStdString(), "The stream stalled: nothing arrived for 1500 ms");
  EXPECT_EQ(signals->errors[0].nativePlayerErrorCode.GetStdString(),
            std::string(g_quark_to_string(GST_RESOURCE_ERROR)) + ":" + std::to_string(GST_RESOURCE_ERROR_READ));
  EXPECT_NE(out.find("Error: The stream stalled: nothing arrived for 1500 ms\n"), std::string::npos) << out;

  signals->names.clear();
  Prepare(FileUrl(*s_clip));
  EXPECT_TRUE(WaitFor("Playing"));
  player->Stop();
  EXPECT_EQ(signals->errors.size(), 1u);
}

// A paused network stream that is sought refills from a new request, which the peer stalls before
// its first byte: the pipeline reports the refill as buffering, and the player goes back to
// paused when it has ended.
TEST_F(GstPlayerTest, AStallWhilePausedEndsPaused) {
  const uint64_t size = std::filesystem::file_size(LongClip());
  qxtest::PeerProcess peer("video_stream_peer.py", {LongClip().string()});
  ASSERT_NE(peer.Port(), 0);
  testing::internal::CaptureStdout();
  Prepare(CQXUrl(PeerUrl(peer.Port(), "?rate=" + std::to_string(size / 5) + "&stall_at=0&stall_for=2").c_str()),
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
  EXPECT_EQ(PlaybackSignals(signals->names),
            (std::vector<std::string>{"State Ready/Buffering", "BufferingStarted", "BufferingEnded",
                                      "State Ready/Paused", "Paused", "State Unloaded"}));
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackPaused\n"), std::string::npos) << out;
}

// Buffering percentages as the bus reports them to a ready player: below 100 (0 included) the
// buffer must refill, and a playing pipeline waits paused; 100 ends it, in the state playback had
// when it began. A request to play while the buffer refills waits for it. Each report is followed
// by the state it leaves; one that changes nothing is given time to arrive.
TEST_F(GstPlayerTest, BufferingReportsMoveAReadyPlayerByTheirPercentage) {
  RegisterBufferingProbeSink();
  const ScopedBufferingProbeSink probe;
  constexpr int kPlay = -1;  // a step that asks the player to play
  struct Step {
    int percent;
    const char* state;
    GstState pipeline;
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
      {"playing: 100 nothing, 0 buffers, 50 and 99 keep buffering, 100 resumes playing",
       PlaybackState::Playing,
       {{100, playing, GST_STATE_PLAYING},
        {0, buffering, GST_STATE_PAUSED},
        {50, buffering, GST_STATE_PAUSED},
        {99, buffering, GST_STATE_PAUSED},
        {100, playing, GST_STATE_PLAYING}},
       {buffering, "BufferingStarted", "BufferingEnded", playing, "Playing"}},
      {"paused before the stall: 49 buffers, 100 returns to paused",
       PlaybackState::Paused,
       {{49, buffering, GST_STATE_PAUSED}, {100, paused, GST_STATE_PAUSED}},
       {buffering, "BufferingStarted", "BufferingEnded", paused, "Paused"}},
      {"paused, asked to play while buffering: plays once the buffer is full",
       PlaybackState::Paused,
       {{20, buffering, GST_STATE_PAUSED}, {kPlay, buffering, GST_STATE_PAUSED}, {100, playing, GST_STATE_PLAYING}},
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
      if (step.percent == kPlay) {
        player->Play();
      } else {
        PostBuffering(step.percent);
      }
      if (before == step.state) loop.RunFor(200);
      loop.RunUntil([&] { return StateText(player->GetPlayerState()) == step.state; }, 10);
      EXPECT_EQ(StateText(player->GetPlayerState()), step.state) << "after " << step.percent << " %";
      EXPECT_EQ(ProbePipelineTarget(), step.pipeline) << "after " << step.percent << " %";
    }
    loop.RunFor(100);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(signals->names, test.signals) << out;
    EXPECT_NE(out.find("ZAQ PLAYER: TransitionToPlaybackBuffering\n"), std::string::npos) << out;
    EXPECT_NE(out.find(test.signals.back() == "Playing" ? "ZAQ PLAYER: TransitionToPlaybackPlaying\n"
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

// A pause asked for while a seek is still being carried out (an application that pauses on the
// first time update at its target, which the seek reports at once) holds: the picture stays at
// the target instead of playing on.
TEST_F(GstPlayerTest, APauseRightAfterASeekHolds) {
  Prepare(FileUrl(LongClip()), PlaybackState::Playing);
  ASSERT_TRUE(WaitFor("Playing"));
  ASSERT_TRUE(loop.RunUntil([&] { return player->GetCurrentTimeMs_() > 500; }));
  for (const int delayMs : {0, 1, 3, 10, 30}) {
    player->Play();
    loop.RunFor(300);
    const uint64_t target = delayMs % 2 == 0 ? 4000 : 12000;
    player->Seek(target);
    if (delayMs != 0) loop.RunFor(delayMs);
    player->Pause();
    loop.RunFor(600);
    const uint64_t settled = player->GetCurrentTimeMs_();
    loop.RunFor(900);
    const uint64_t later = player->GetCurrentTimeMs_();
    EXPECT_EQ(later, settled) << "paused " << delayMs << " ms after the seek to " << target;
    EXPECT_LT(later, target + 400) << "paused " << delayMs << " ms after the seek to " << target;
  }
  EXPECT_EQ(signals->errors.size(), 0u);
}

// Each error names its cause: the message GStreamer's element gave (for a file that is not there,
// the source's own, not the failed state change it caused), or the player's own for a stream that
// ends before its duration.
TEST_F(GstPlayerTest, AStreamThatFailsReportsOneErrorWithItsCauseUnloadsAndTheNextPrepares) {
  qxtest::PeerProcess peer("video_stream_peer.py", {s_clip->string()});
  ASSERT_NE(peer.Port(), 0);
  qxtest::PeerProcess server("static_file_peer.py", {s_dir->Path().string()});
  ASSERT_NE(server.Port(), 0);
  const std::string resourceError = g_quark_to_string(GST_RESOURCE_ERROR);
  const std::string streamError = g_quark_to_string(GST_STREAM_ERROR);
  const struct {
    const char* name;
    CQXUrl url;
    std::string message;
    std::string native;
  } cases[] = {
      {"missing file", FileUrl(*s_dir / "missing.mp4"), "Resource not found.",
       resourceError + ":" + std::to_string(GST_RESOURCE_ERROR_NOT_FOUND)},
      {"HTTP 404", CQXUrl(("http://127.0.0.1:" + std::to_string(server.Port()) + "/missing.mp4").c_str()),
       "File not found", resourceError + ":" + std::to_string(GST_RESOURCE_ERROR_NOT_FOUND)},
      {"cut short", FileUrl(*s_dir / "cut.mp4"), "The stream ended at ",
       streamError + ":" + std::to_string(GST_STREAM_ERROR_FAILED)},
      {"random bytes", FileUrl(*s_dir / "random.mp4"), "", streamError + ":"},
      {"unknown sample entry", FileUrl(*s_dir / "unknown.mp4"), "", "-error-quark:"},
      {"server dies mid-body", CQXUrl(PeerUrl(peer.Port(), "?rate=400000&die_at=600000").c_str()), "",
       streamError + ":"},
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
    const std::string message = error.message.GetStdString();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.substr(0, test.message.size()), test.message) << message;
    const std::string native = error.nativePlayerErrorCode.GetStdString();
    EXPECT_NE(native.find(test.native), std::string::npos) << native << " " << message;
    EXPECT_FALSE(signals->Has("PlaybackComplete"));
    EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
    // The stream unloads once, and its end is the stop's.
    EXPECT_EQ(signals->Count("State Unloaded"), 1u);
    EXPECT_EQ(signals->names.back(), "Finalized");
    EXPECT_NE(out.find("Error: "), std::string::npos) << out;

    signals->names.clear();
    Prepare(FileUrl(*s_clip));
    EXPECT_TRUE(WaitFor("Playing"));
    player->Stop();
  }
}

// A file that is not there fails the change to PAUSED, and its source has said why on the bus by
// then; the "Video" thread may have taken that message already. Whichever way it went, the cause
// is what the player reports, every time.
TEST_F(GstPlayerTest, AMissingFileIsReportedAsNotFoundWhicheverThreadTookTheMessage) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    signals->errors.clear();
    testing::internal::CaptureStdout();
    Prepare(FileUrl(*s_dir / "missing.mp4"));
    const bool failed = loop.RunUntil([&] { return !signals->errors.empty(); });
    loop.RunFor(20);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed);
    ASSERT_EQ(signals->errors.size(), 1u);
    EXPECT_EQ(signals->errors[0].message.GetStdString(), "Resource not found.");
    EXPECT_EQ(player->GetPlayerState().mediaState, MediaState::Unloaded);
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
  EXPECT_EQ(signals->Count("State Unloaded"), 1u);
  EXPECT_EQ(signals->names.back(), "Finalized");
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

// Run by hand, from any directory and without QX_SOURCE_DIR, the network tests still start their
// peers.
TEST(SetTopPlayerPeers, StartWithoutTheSourceDirVariableFromAnyDirectory) {
  const char* set = std::getenv("QX_SOURCE_DIR");
  const std::string saved = set != nullptr ? set : "";
  const std::filesystem::path cwd = std::filesystem::current_path();
  ::unsetenv("QX_SOURCE_DIR");
  std::filesystem::current_path("/");
  {
    qxtest::PeerProcess peer("video_stream_peer.py", {"/dev/null"});
    EXPECT_NE(peer.Port(), 0);
  }
  std::filesystem::current_path(cwd);
  if (set != nullptr) ::setenv("QX_SOURCE_DIR", saved.c_str(), 1);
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
  // It follows the rectangle of its view, where it moves the player's plane.
  EXPECT_TRUE(surface->HasCapability(CQXVideoSurface::FollowsRectangle));
  surface->SetVideoRectangle(10, 20, 300, 200);
}

}  // namespace
