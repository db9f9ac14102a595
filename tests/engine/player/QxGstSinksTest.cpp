// The sinks the set-top player builds: every one synchronised to the clock, so that a clip played
// into a sink named on the command line takes its own length; a missing sink falls back (without a
// window, to "fakesink"), said once; the audio goes to the machine's default output, or, with no
// sound device, to a sink that plays nowhere, said once. The sound devices are the registry's:
// the test hides the machine's own and adds a stand-in of its own where it needs one.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxFakeSinkElement.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetVideo.h"
#include "gstreamer/QxGstSinks.h"
#include "gstreamer/QxStrellanVideoPlayer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

constexpr const char* kNoSoundDeviceLine =
    "This machine has no sound device: the audio of videos plays nowhere, in clock time.";

std::string FactoryOf(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr ? GST_OBJECT_NAME(factory) : "";
}

bool Synchronised(GstElement* element) {
  gboolean sync = FALSE;
  g_object_get(element, "sync", &sync, nullptr);
  return sync == TRUE;
}

// The machine's audio outputs (elements that automatic sinks would try) are out of reach while
// this lives: their rank is none, which automatic sinks skip.
class ScopedHiddenAudioOutputs {
 public:
  ScopedHiddenAudioOutputs() {
    gst_init(nullptr, nullptr);
    GList* factories = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    for (GList* item = factories; item != nullptr; item = item->next) {
      auto* feature = GST_PLUGIN_FEATURE(item->data);
      m_hidden.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)), gst_plugin_feature_get_rank(feature));
      gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    }
    gst_plugin_feature_list_free(factories);
  }
  ~ScopedHiddenAudioOutputs() {
    for (auto& [feature, rank] : m_hidden) {
      gst_plugin_feature_set_rank(feature, rank);
      gst_object_unref(feature);
    }
  }
  ScopedHiddenAudioOutputs(const ScopedHiddenAudioOutputs&) = delete;
  ScopedHiddenAudioOutputs& operator=(const ScopedHiddenAudioOutputs&) = delete;

 private:
  std::vector<std::pair<GstPluginFeature*, guint>> m_hidden;
};

// A sound device that always opens while this lives: "fakesink" registered as an audio sink, of
// primary rank until the object goes.
class ScopedStandInSoundDevice {
 public:
  ScopedStandInSoundDevice() {
    static const bool registered = QxRegisterFakeSinkElement(
        kStandInSoundDevice, "QxStandInSoundDevice",
        [](gpointer klass, gpointer) {
          gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Stand-in sound device", "Sink/Audio",
                                                "Takes audio as a sound device would", "lumo_qorvex tests");
        },
        nullptr);
    EXPECT_TRUE(registered);
    m_feature = gst_registry_lookup_feature(gst_registry_get(), kStandInSoundDevice);
    if (m_feature != nullptr) gst_plugin_feature_set_rank(m_feature, GST_RANK_PRIMARY);
  }
  ~ScopedStandInSoundDevice() {
    if (m_feature == nullptr) return;
    gst_plugin_feature_set_rank(m_feature, GST_RANK_NONE);
    gst_object_unref(m_feature);
  }
  ScopedStandInSoundDevice(const ScopedStandInSoundDevice&) = delete;
  ScopedStandInSoundDevice& operator=(const ScopedStandInSoundDevice&) = delete;

  static constexpr const char* kStandInSoundDevice = "qxstandinsounddevice";

 private:
  GstPluginFeature* m_feature = nullptr;
};

TEST(GstPlayerSinks, EverySinkIsSynchronisedAndAMissingOneFallsBackOnce) {
  gst_init(nullptr, nullptr);
  qxtest::LogCapture log;
  for (const char* name : {"fakesink", "fakevideosink", "qxnosuchvideosink", "qxnosuchvideosink"}) {
    SCOPED_TRACE(name);
    GstElement* sink = QxGstMakeVideoSink(name, "vsink");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(std::string(GST_OBJECT_NAME(sink)), "vsink");
    EXPECT_EQ(FactoryOf(sink), std::string(name).find("nosuch") != std::string::npos ? "fakesink" : name);
    EXPECT_TRUE(Synchronised(sink));
    gst_object_unref(sink);
  }
  EXPECT_EQ(
      log.Count("The video sink \"qxnosuchvideosink\" is missing: the video goes to \"fakesink\" with " "\"sync\" on."),
      1u);
}

TEST(GstPlayerSinks, WithoutASoundDeviceTheAudioPlaysNowhereInClockTimeSaidOnce) {
  ScopedHiddenAudioOutputs hidden;
  qxtest::LogCapture log;
  CQXGstAudioOutput output;
  for (int pipeline = 0; pipeline < 2; ++pipeline) {
    GstElement* sink = output.MakeSink("asink");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(FactoryOf(sink), "fakeaudiosink");
    EXPECT_TRUE(Synchronised(sink));
    gst_object_unref(sink);
  }
  EXPECT_FALSE(output.HasDevice());
  EXPECT_EQ(log.Count(kNoSoundDeviceLine), 1u);
}

TEST(GstPlayerSinks, WithASoundDeviceTheAudioGoesToTheDefaultOutput) {
  ScopedHiddenAudioOutputs hidden;
  ScopedStandInSoundDevice device;
  qxtest::LogCapture log;
  CQXGstAudioOutput output;
  GstElement* sink = output.MakeSink("asink");
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(FactoryOf(sink), "autoaudiosink");
  ASSERT_NE(gst_element_set_state(sink, GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(sink));
  GValue child = G_VALUE_INIT;
  ASSERT_EQ(gst_iterator_next(children, &child), GST_ITERATOR_OK);
  EXPECT_EQ(FactoryOf(GST_ELEMENT(g_value_get_object(&child))), ScopedStandInSoundDevice::kStandInSoundDevice);
  g_value_unset(&child);
  gst_iterator_free(children);
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
  EXPECT_EQ(log.Count(kNoSoundDeviceLine), 0u);
}

// A clip played into the sink the command line names takes its own length: the sink keeps the
// clock.
TEST(GstPlayerSinks, AClipInANamedSinkPlaysInClockTime) {
  qxtest::TempDir dir;
  const std::filesystem::path clip = dir / "clip.mp4";
  ASSERT_EQ(
      qxtest::Run(
          "gst-launch-1.0 -q videotestsrc num-buffers=60 ! video/x-raw,width=160,height=120,framerate=30/1 " "! jpegenc ! qtmux faststart=true ! filesink location=" +
          qxtest::ShellQuote(clip.string()))
          .status,
      0);
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
  const std::string previous = CQXStrellanVideoPlayer::GetVideoSinkName();
  CQXStrellanVideoPlayer::SetVideoSinkName("fakesink");
  {
    CQXStrellanVideoPlayer player;
    player.Init();
    struct Watch : CQXSignalHandler {
      ~Watch() override { DisconnectAll(); }
      std::chrono::steady_clock::time_point playing;
      std::chrono::steady_clock::time_point complete;
      bool done = false;
    } watch;
    player.Playing.Connect(watch, [&watch] { watch.playing = std::chrono::steady_clock::now(); });
    player.PlaybackComplete.Connect(watch, [&watch] {
      watch.complete = std::chrono::steady_clock::now();
      watch.done = true;
    });
    auto asset = std::make_shared<CQXAssetVideo>();
    asset->SetVideoPath(qxtest::PathText(clip));
    std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration> drm;
    player.Prepare(asset, CQXAbstractVideoPlayer::StreamingFormat::MP4, CQXAbstractVideoPlayer::PlaybackState::Playing,
                   drm, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!watch.done && std::chrono::steady_clock::now() < limit) {
      dispatcher->ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(watch.done);
    // A sink off the clock swallows the two seconds at once.
    EXPECT_GE(watch.complete - watch.playing, std::chrono::milliseconds(1800));
    player.Stop();
  }
  CQXStrellanVideoPlayer::SetVideoSinkName(previous);
  dispatcher->ClearEvents();
  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
}

}  // namespace
