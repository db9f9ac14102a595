#pragma once
// Decoded sound data as the audio engine mixes it: interleaved 32-bit float samples. The sound
// asset type implements it.
//
// Threads: read by the audio thread while it mixes; the data must not change once shared.

#include <cstdint>

// Decoded sound data.
class IQXSound {
 public:
  virtual ~IQXSound() = default;
  virtual uint32_t GetChannelCount() const = 0;
  virtual uint32_t GetFrameCount() const = 0;
  // GetFrameCount × GetChannelCount samples, frame by frame.
  virtual const float* GetSamples() const = 0;
};
