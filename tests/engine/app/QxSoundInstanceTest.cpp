/*
 * Checks playback at three levels: the mixing function alone, the engine with its instances, and
 * an instance that has no engine. Test sounds are ramps whose sample values tell their frame and
 * channel, so a mixed value shows which source frame was read. The engine tests call Mix
 * themselves through Pull, so a position moves only when a test asks for frames; the threaded test
 * instead mixes on a second thread. The framework is destroyed after each engine test, so the
 * tests share no playback state.
 */
#include "app/QxSoundInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "app/QxFramework.h"

namespace {

class TestSound : public IQXSound {
 public:
  TestSound(uint32_t channels, std::vector<float> samples) : channels(channels), samples(std::move(samples)) {}
  // frames frames of channels channels; sample value = frame index + channel / 10.
  static std::shared_ptr<TestSound> Ramp(uint32_t channels, uint32_t frames) {
    std::vector<float> samples;
    // Samples are interleaved frame by frame: Ramp(2, 100) holds 0.0, 0.1, 1.0, 1.1 and so on up
    // to 99.0, 99.1.
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < channels; ++c) samples.push_back(static_cast<float>(f) + static_cast<float>(c) / 10.0f);
    return std::make_shared<TestSound>(channels, std::move(samples));
  }
  uint32_t GetChannelCount() const override { return channels; }
  // Needs a channel count above zero; 200 samples in 2 channels are 100 frames.
  uint32_t GetFrameCount() const override { return static_cast<uint32_t>(samples.size() / channels); }
  const float* GetSamples() const override { return samples.data(); }
  uint32_t channels;
  std::vector<float> samples;
};

TEST(AppSoundMixing, EachChannelLayoutMixesAsItShould) {
  // Mixing adds to what the output holds. A mono source goes to every output channel, and a mono
  // output takes the average of the source channels: 0.3, 0.6 and 0.9 give 1 + 0.5 * 0.6 = 1.3.
  // Otherwise channels pair by index: surplus source channels are dropped, and output channels
  // without a source keep their 1.0.
  const struct {
    uint32_t dst;
    uint32_t src;
    std::vector<float> in;   // one frame
    std::vector<float> out;  // the output frame after mixing into 1s at volume 0.5
  } cases[] = {
      {2, 2, {0.4f, 0.8f}, {1.2f, 1.4f}},
      {2, 1, {0.4f}, {1.2f, 1.2f}},
      {1, 2, {0.4f, 0.8f}, {1.3f}},
      {1, 3, {0.3f, 0.6f, 0.9f}, {1.3f}},
      {2, 3, {0.4f, 0.8f, 2.0f}, {1.2f, 1.4f}},
      {3, 1, {0.4f}, {1.2f, 1.2f, 1.2f}},
      {3, 2, {0.4f, 0.8f}, {1.2f, 1.4f, 1.0f}},
      {3, 4, {0.4f, 0.8f, 0.2f, 2.0f}, {1.2f, 1.4f, 1.1f}},
      {4, 3, {0.4f, 0.8f, 0.2f}, {1.2f, 1.4f, 1.1f, 1.0f}},
  };
  for (const auto& c : cases) {
    std::vector<float> output(c.dst, 1.0f);
    EXPECT_EQ(QxMixSoundFrames(output.data(), 1, c.dst, c.in.data(), 0.5f, 1, 0, c.src, false), 1u);
    for (size_t i = 0; i < output.size(); ++i)
      EXPECT_FLOAT_EQ(output[i], c.out[i]) << c.dst << " from " << c.src << " channel " << i;
  }
}

TEST(AppSoundMixing, LoopingWrapsAndASoundWithoutFramesMixesNothing) {
  auto sound = TestSound::Ramp(1, 100);
  std::vector<float> output(64, 0.0f);
  // From position 64, 36 frames remain, so output 35 is source frame 99 and output 36 is frame 0
  // again. The other 28 frames leave the returned position at 28.
  EXPECT_EQ(QxMixSoundFrames(output.data(), 64, 1, sound->GetSamples(), 1.0f, 100, 64, 1, true), 28u);
  EXPECT_FLOAT_EQ(output[35], 99.0f);
  EXPECT_FLOAT_EQ(output[36], 0.0f);
  EXPECT_FLOAT_EQ(output[63], 27.0f);
  // With no frames a looping sound has nowhere to wrap to, so the call must return without reading
  // the null samples.
  EXPECT_EQ(QxMixSoundFrames(output.data(), 64, 1, nullptr, 1.0f, 0, 0, 1, true), 0u);
}

// The framework with its (silent) audio engine; the tests pull mixed buffers themselves.
class AppSound : public ::testing::Test {
 protected:
  void SetUp() override { engine = CQXFramework::GetInstance()->GetAudioEngine(); }
  void TearDown() override { CQXFramework::DestroyInstance(); }
  // Mixes chunk frames of the engine's two channels.
  std::vector<float> Pull(uint32_t chunk) {
    // The buffer starts at 7, not at silence, so zeros seen by a test prove that Mix overwrites
    // what was there.
    std::vector<float> output(chunk * 2, 7.0f);
    engine->Mix(output.data(), chunk);
    return output;
  }
  CQXAudioEngine* engine = nullptr;
};

TEST_F(AppSound, ASoundThatDoesNotLoopFinishesOnceAndRewinds) {
  ASSERT_NE(engine, nullptr);
  auto instance = engine->CreateSoundInstance(TestSound::Ramp(2, 100));
  int finished = 0;
  instance->Finished.Connect([&] { ++finished; });
  instance->Play();
  EXPECT_TRUE(instance->IsActive());
  Pull(64);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(instance->GetPosition(), 64u);
  const std::vector<float> second = Pull(64);
  EXPECT_FLOAT_EQ(second[0], 64.0f);
  // Index 71 is the second channel of output frame 35: source frame 64 + 35 = 99, plus 0.1 for the
  // channel.
  EXPECT_FLOAT_EQ(second[71], 99.1f);
  EXPECT_FLOAT_EQ(second[72], 0.0f);  // after the end: silence
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(instance->IsPlaying());
  EXPECT_FALSE(instance->IsActive());
  EXPECT_EQ(instance->GetPosition(), 0u);
  Pull(64);
  EXPECT_EQ(finished, 1);
}

TEST_F(AppSound, ALoopingSoundGoesRoundAndKeepsPlaying) {
  auto instance = engine->CreateSoundInstance(TestSound::Ramp(1, 100));
  instance->SetLooping(true);
  instance->Play();
  Pull(64);
  const std::vector<float> second = Pull(64);
  EXPECT_FLOAT_EQ(second[0], 64.0f);  // mono on both channels
  EXPECT_FLOAT_EQ(second[1], 64.0f);
  // Index 72 is output frame 36, where source frame 100 wraps to 0.
  EXPECT_FLOAT_EQ(second[72], 0.0f);
  EXPECT_EQ(instance->GetPosition(), 28u);
  EXPECT_TRUE(instance->IsPlaying());
}

TEST_F(AppSound, PauseKeepsThePositionAndStopRewinds) {
  auto instance = engine->CreateSoundInstance(TestSound::Ramp(2, 100));
  instance->SetVolume(0.5f);
  instance->Play();
  Pull(10);
  instance->Pause();
  EXPECT_FALSE(instance->IsActive());
  // Pulling while paused gives silence and leaves the position at 10, which the next pull relies
  // on.
  EXPECT_EQ(Pull(4), std::vector<float>(8, 0.0f));
  instance->Play();
  EXPECT_FLOAT_EQ(Pull(1)[0], 5.0f);  // frame 10 at half volume
  instance->Stop();
  EXPECT_EQ(instance->GetPosition(), 0u);
  instance->Play();
  EXPECT_FLOAT_EQ(Pull(1)[1], 0.05f);

  // A shorter sound than the position stops the instance.
  Pull(30);
  // The position is 31 here, one frame and then 30, which lies past the 20 frames of the new
  // sound.
  instance->SetSound(TestSound::Ramp(2, 20));
  EXPECT_FALSE(instance->IsPlaying());
  EXPECT_EQ(instance->GetPosition(), 0u);
}

TEST_F(AppSound, PlayedSoundsShareAPoolThatGrowsOnlyAsFarAsNeeded) {
  auto sound = TestSound::Ramp(2, 10);
  for (int i = 0; i < 3; ++i) engine->PlaySound(sound, 1.0f);
  EXPECT_EQ(engine->GetPooledInstanceCount(), 3u);
  EXPECT_EQ(engine->GetActiveStreamCount(), 3u);
  EXPECT_FLOAT_EQ(Pull(1)[0], 0.0f);
  // Each sound has 9 of its 10 frames left, so this pull finishes all three and frees their
  // instances for the next PlaySound.
  Pull(16);
  EXPECT_EQ(engine->GetActiveStreamCount(), 0u);
  engine->PlaySound(sound, 1.0f);
  EXPECT_EQ(engine->GetPooledInstanceCount(), 3u);
  EXPECT_EQ(engine->GetActiveStreamCount(), 1u);
  engine->ClearCaches();
  EXPECT_EQ(engine->GetPooledInstanceCount(), 0u);
}

// The platform's audio thread mixes while the main thread plays, pauses, stops and swaps sounds:
// the two take the engine's and the instances' locks without deadlock or race.
TEST_F(AppSound, MixingOnAnAudioThreadWhileTheMainThreadPlays) {
  auto shortSound = TestSound::Ramp(1, 50);
  auto longSound = TestSound::Ramp(2, 5000);
  auto instance = engine->CreateSoundInstance(longSound);
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> output(128);
    while (running.load()) engine->Mix(output.data(), 64);
  });
  for (int i = 0; i < 2000; ++i) {
    instance->Play();
    engine->PlaySound(shortSound, 0.5f);
    if (i % 3 == 0) instance->Pause();
    if (i % 5 == 0) instance->Stop();
    // The sounds differ in length and channel count, so a swap changes both while the other thread
    // may be mixing.
    if (i % 7 == 0) instance->SetSound(i % 2 ? shortSound : longSound);
    instance->SetLooping(i % 2 == 0);
  }
  running.store(false);
  // The thread must end before the test does, since TearDown destroys the engine it mixes with.
  audio.join();
  instance->Stop();
  EXPECT_FALSE(instance->IsPlaying());
}

TEST(AppSoundWithoutEngine, OperationsLogAndDoNothing) {
  qxtest::LogCapture capture;
  CQXSoundInstance instance;
  instance.Play();
  instance.Pause();
  instance.Stop();
  EXPECT_TRUE(capture.Contains("Failed to play sound. Audio Engine not initialized."));
  EXPECT_TRUE(capture.Contains("Failed to pause sound. Audio Engine not initialized."));
  EXPECT_TRUE(capture.Contains("Failed to stop sound. Audio Engine not initialized."));
  EXPECT_FALSE(instance.IsPlaying());
}

}  // namespace
