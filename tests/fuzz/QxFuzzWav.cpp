// The WAV decoder: any bytes either decode or are refused. A decoded sound holds no more samples
// than a sound may, has channels, and every sample it holds can be read.

#include <cmath>
#include <cstdint>
#include <memory>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/core/QxAssetSound.h"
#include "asset/decoders/QxAssetDecoderWAV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  static const uint32_t kRates[] = {22050, 44100, 48000};
  const uint32_t engineRate = kRates[size % 3];
  CQXAssetSound sound;
  if (!CQXAssetDecoderWAV::ConvertSamples(sound, data, size, engineRate)) return 0;
  const uint64_t count = static_cast<uint64_t>(sound.GetFrameCount()) * sound.GetChannelCount();
  QX_FUZZ_CHECK(count <= CQXAssetSound::kMaxSampleCount);
  QX_FUZZ_CHECK(sound.GetChannelCount() > 0);
  QX_FUZZ_CHECK((count == 0) == (sound.GetSamples() == nullptr));
  double sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const float value = sound.GetSamples()[i];
    sum += std::isfinite(value) ? value : 0.0;
  }
  QX_FUZZ_CHECK(!std::isnan(sum));
  return 0;
}
