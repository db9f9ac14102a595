// A "Video" component on the player the engine makes when no factory is set: the set-top player on
// GStreamer, with a clip gst-launch-1.0 makes at test time (videotestsrc 320x240, 30/s, 5 s,
// jpegenc, qtmux faststart) in the asset folder's video/default. The box's sink is missing here, so
// the video goes to "fakesink" with "sync" on and the clip plays in clock time. Playback is started
// on the component's player, as the video module does when JavaScript asks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ComponentsTestSupport.h"
#include "player/QxAbstractVideoPlayer.h"
#include "shadow/ShadowVideo.h"
#include "utility/ViewBuilder.h"

namespace qxtest {
namespace {

class VideoSetTopPlayerTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    qx::react::SetVideoPlayerFactory({});
    const std::filesystem::path folder = AssetsPath() + "video/default";
    std::filesystem::create_directories(folder);
    const std::string make =
        "gst-launch-1.0 -q videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,framerate=30/1 ! " "jpegenc ! qtmux faststart=true ! filesink location=" +
        ShellQuote((folder / "clip.mp4").string());
    ASSERT_EQ(qxtest::Run(make).status, 0) << make;
    Rescan();
  }

  // Application passes in real time until done() holds; false after a limit meant only to end a
  // hung test. The player's reports arrive through the application's queued events.
  bool RunUntil(const std::function<bool()>& done, int seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Frame();
      ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The events raised so far, without the tag, kept in order.
  std::vector<std::string>& Events() {
    for (const std::string& event : bridge.TakeEvents()) m_events.push_back(event.substr(event.find(' ') + 1));
    return m_events;
  }
  bool Raised(const std::string& name) {
    for (const std::string& event : Events()) {
      if (event.rfind(name + " ", 0) == 0) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> m_events;
};

TEST_F(VideoSetTopPlayerTest, TheClipPlaysToItsEndWithTheComponentsEvents) {
  auto* video = Make<qx::react::ShadowVideo>("Video", qx::dyn::parseJson(R"({"src": {"uri": "clip.mp4"}})"));
  CQXAbstractVideoPlayer* player = video->GetVideoPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetName(), CQXString("Qorvex Labs Mira Nine"));

  // Prepared paused: the pipeline prerolls and the stream is ready, and stays paused.
  ASSERT_TRUE(RunUntil([&] { return Raised("onReady"); })) << testing::PrintToString(Events());
  EXPECT_EQ(player->GetPlayerState().playbackState, CQXAbstractVideoPlayer::PlaybackState::Paused);
  EXPECT_FALSE(Raised("onPlaying"));

  player->Play();
  const bool completed = RunUntil([&] { return Raised("onPlaybackComplete") || Raised("onErrorOccurred"); });
  ASSERT_TRUE(completed) << testing::PrintToString(Events());
  player->Stop();
  const std::vector<std::string> events = Events();

  // The stream's course, with the positions and the duration taken out.
  std::vector<std::string> course;
  std::vector<uint64_t> times;
  std::vector<std::string> durations;
  const std::regex time(R"(onCurrentTimeUpdated \{"time":(\d+)\})");
  for (const std::string& event : events) {
    std::smatch match;
    if (std::regex_match(event, match, time)) {
      times.push_back(std::stoull(match[1].str()));
    } else if (event.rfind("onDurationChanged ", 0) == 0) {
      durations.push_back(event);
    } else if (event.rfind("onAvailable", 0) != 0) {
      course.push_back(event);
    }
  }
  EXPECT_EQ(course, (std::vector<std::string>{
                        R"(onStateChanged {"playbackState":"paused","mediaState":"preparing"})",
                        "onPreparing {}",
                        R"(onStateChanged {"playbackState":"paused","mediaState":"ready"})",
                        "onReady {}",
                        R"(onStateChanged {"playbackState":"playing","mediaState":"ready"})",
                        "onPlaying {}",
                        "onPlaybackComplete {}",
                        R"(onStateChanged {"playbackState":"paused","mediaState":"ready"})",
                        R"(onStateChanged {"playbackState":"paused","mediaState":"unloaded"})",
                        "onFinalized {}",
                    }));
  EXPECT_EQ(durations, (std::vector<std::string>{R"(onDurationChanged {"duration":5000})"}));
  // Progress once a second of the clip, rising, within the duration.
  EXPECT_GE(times.size(), 4u) << testing::PrintToString(events);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << testing::PrintToString(times);
  ASSERT_FALSE(times.empty());
  EXPECT_GE(times.back(), 4000u);
  EXPECT_LE(times.back(), 5000u);
}

}  // namespace
}  // namespace qxtest
