#pragma once
// A decoded sound: interleaved 32-bit float samples, frame by frame, as the audio engine mixes
// them. The WAV decoder fills it at the audio engine's sample rate.
//
// A sound holds at most kMaxSampleCount samples (frame count × channel count).
//
// Threads: filled by the thread that owns the asset (the main thread, or a decode worker before
// hand-over); once shared with a sound instance the audio thread reads it, so the samples must not
// change from then on.

#include <cstdint>
#include <memory>

#include "asset/core/QxAsset.h"
#include "asset/core/QxSound.h"

class CQXAssetSound : public CQXAsset, public IQXSound {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetSound, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  static constexpr uint32_t kMaxSampleCount = 0x1FFFFFFE;

  CQXAssetSound();
  CQXAssetSound(const CQXString& path, int resolve);
  ~CQXAssetSound() override;

  // Frees the previous samples and copies frameCount × channelCount samples from source; with a
  // zero count no buffer is kept. False, with an error logged and the sound left empty (both
  // counts 0), when the product exceeds kMaxSampleCount, source is null or memory runs out.
  bool SetSamples(const float* source, uint32_t frameCount, uint32_t channelCount);
  // Null when the sound holds no samples.
  const float* GetSamples() const override;
  uint32_t GetFrameCount() const override;
  uint32_t GetChannelCount() const override;

  CQXAssetSizeInfo GetApproximateSize() override;
  // Frees the samples and sets the frame count to 0; the channel count stays.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
