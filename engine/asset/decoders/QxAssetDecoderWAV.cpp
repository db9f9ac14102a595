/*
 * Turns WAV data into the interleaved float samples of a sound asset. Files are read whole into
 * memory and then take the same path as blocks: ConvertSamples walks the chunks to the sample
 * data, checks the format against the bytes present, converts to float, resamples if the rates
 * differ and hands the frames to the sound in one final call. Because that call comes last,
 * earlier failures leave the sound untouched. The output rate is asked of the asset services on
 * each load, and a load fails while it is 0.
 */
#include "asset/decoders/QxAssetDecoderWAV.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"

QX_RTTI_REGISTER(CQXAssetDecoderWAV);

namespace {

constexpr const char* kAssetDecoderWAVTag = "CQXAssetDecoderWAV";
constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The resampler keeps a history for this many channels; further channels come out silent.
constexpr uint32_t kResampledChannels = 8;

// Assembled byte by byte, so little-endian fields read the same at any alignment and on any host.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct Format {
  uint16_t tag = kFormatPCM;
  int16_t channels = 0;
  // Stays 0 until a "fmt " chunk is read; ConvertSamples takes 0 as no format seen.
  uint32_t rate = 0;
  int16_t bits = 16;
};

// The "fmt " body; false when it is too short to hold the fixed fields.
bool ReadFormat(const uint8_t* body, uint32_t bodySize, Format& format) {
  if (bodySize < 16) return false;
  format.tag = Read16(body);
  // A count above 32767 turns negative here and is refused later together with zero.
  format.channels = static_cast<int16_t>(Read16(body + 2));
  format.rate = Read32(body + 4);
  // The byte rate and block size in bytes 8 to 13 are not used; ConvertSamples derives the frame
  // layout from channels and bits.
  format.bits = static_cast<int16_t>(Read16(body + 14));
  // An extensible header names the real format in the first two bytes of its sub-format GUID.
  if (format.tag == kFormatExtensible && bodySize >= 26) format.tag = Read16(body + 24);
  return true;
}

// One sample as a float; the caller has checked bits and the format.
float ConvertSample(const uint8_t* p, int bits, bool isFloat) {
  switch (bits) {
    case 8:
      // Eight-bit samples are unsigned with silence at 128: 255 gives 127/127 = 1, and 0 gives
      // -128/127, a little under -1.
      return static_cast<float>(static_cast<int>(p[0]) - 128) / 127.0f;
    case 16:
      return static_cast<float>(static_cast<int16_t>(Read16(p))) / 32767.0f;
    case 24: {
      int32_t value = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      // Extends the sign from bit 23: 0xFFFFFF is 16777215, less 16777216 gives -1.
      if ((value & 0x800000) != 0) value -= 0x1000000;
      return static_cast<float>(value) * (1.0f / 8388608.0f);
    }
    default: {
      const uint32_t word = Read32(p);
      if (!isFloat) return static_cast<float>(static_cast<int32_t>(word)) * (1.0f / 2147483648.0f);
      float value;
      // Copies the bit pattern; a numeric cast would convert the integer's value instead.
      std::memcpy(&value, &word, sizeof(value));
      return value;
    }
  }
}

// Four-point Catmull-Rom resampling of interleaved frames to outFrames frames; output frames the
// input does not reach stay 0.
void Resample(const float* in, uint32_t frames, uint32_t channels, uint32_t sourceRate, uint32_t outputRate, float* out,
              uint64_t outFrames) {
  // Input frames to advance per output frame: 22050 to 44100 Hz gives 0.5.
  const float ratio = static_cast<float>(sourceRate) / static_cast<float>(outputRate);
  const uint32_t resampled = std::min(channels, kResampledChannels);
  // The last four input frames of each channel, oldest first; an output frame lies between the
  // middle two, at fraction t.
  float history[kResampledChannels][4] = {};
  float t = 0.0f;
  uint32_t entered = 0;
  bool first = true;
  uint64_t inputLeft = frames;
  uint64_t inputIndex = 0;
  uint64_t j = 0;
  while (inputLeft > 0 && j < outFrames) {
    // Three frames are enough to start: the oldest slot is still 0 and the first frame sits in the
    // second. At ratio 0.5 the first output has t = 0 and so equals the first input frame.
    if (entered >= 3) {
      for (uint32_t c = 0; c < resampled; ++c) {
        const float x0 = history[c][0], x1 = history[c][1], x2 = history[c][2], x3 = history[c][3];
        const float c1 = (x2 - x0) * 0.5f;
        const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
        const float c3 = 1.5f * (x1 - x2) + (x3 - x0) * 0.5f;
        // The cubic meets x1 at t = 0 and x2 at t = 1 but can overshoot in between, hence the
        // clamp.
        const float y = x1 + t * (c1 + t * (c2 + t * c3));
        out[j * channels + c] = std::clamp(y, -1.0f, 1.0f);
      }
      ++j;
    }
    t += ratio;
    while (t >= 1.0f) {
      const float* frame = in + inputIndex * channels;
      for (uint32_t c = 0; c < resampled; ++c) {
        history[c][0] = history[c][1];
        history[c][1] = history[c][2];
        history[c][2] = history[c][3];
        history[c][3] = frame[c];
      }
      ++inputIndex;
      if (first) {
        t = -1.0f;
        first = false;
      } else {
        t -= 1.0f;
      }
      if (entered < 3) ++entered;
      // Returning as soon as the input is used up keeps inputIndex from passing the end of the
      // input.
      if (--inputLeft == 0) return;
    }
  }
}

std::shared_ptr<CQXAssetSound> AsSound(const std::shared_ptr<CQXAsset>& asset) {
  return QxAssetCast<CQXAssetSound>(asset);
}

// Gives 0 when there are no services, which ConvertSamples refuses.
uint32_t OutputRate() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAudioSampleRate() : 0;
}

bool LoadFile(CQXAssetSound& sound, const CQXString& path) {
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kAssetDecoderWAVTag, CQXLogSeverity::Error, "Failed to open asset: %s", path.GetCString());
    return false;
  }
  // A length of -1 stands for a failed seek: the read is skipped and the load fails without the
  // message an empty file gets.
  const int64_t length = QxSeekFile(file, 0, QxSeekEnd) == 0 ? QxTellFile(file) : -1;
  if (length == 0) {
    QX_LOG(kAssetDecoderWAVTag, CQXLogSeverity::Error, "Asset appears to be empty: %s", path.GetCString());
    QxCloseFile(file);
    return false;
  }
  size_t count = 0;
  char* bytes = length > 0 ? CQXFile::ReadWholeFile(file, count, 0) : nullptr;
  QxCloseFile(file);
  const bool whole = bytes != nullptr && static_cast<uint64_t>(count) == static_cast<uint64_t>(length);
  const bool converted =
      whole && CQXAssetDecoderWAV::ConvertSamples(sound, reinterpret_cast<const uint8_t*>(bytes), count, OutputRate());
  // The buffer is released after the conversion has read it, whether or not that succeeded; free
  // accepts null.
  std::free(bytes);
  return converted;
}

}  // namespace

CQXAssetDecoderWAV::CQXAssetDecoderWAV() : CQXAssetDecoder(CQXAssetSound::GetClassTypeInfo()) {
  SetExtensions({"wav", "wave"});
}

CQXAssetDecoderWAV::~CQXAssetDecoderWAV() = default;

bool CQXAssetDecoderWAV::CanDecode(const uint8_t* data, size_t size) const {
  return data != nullptr && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

bool CQXAssetDecoderWAV::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderWAV::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                             CQXTaskBase*) {
  auto sound = std::make_shared<CQXAssetSound>();
  if (!LoadFile(*sound, path)) return nullptr;
  return sound;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderWAV::DecodeFromMemory(const uint8_t* data, size_t size,
                                                               const CQXAssetLoadParams*, CQXTaskBase*) {
  auto sound = std::make_shared<CQXAssetSound>();
  if (!ConvertSamples(*sound, data, size, OutputRate())) return nullptr;
  return sound;
}

bool CQXAssetDecoderWAV::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetSound> sound = AsSound(asset);
  return sound != nullptr && LoadFile(*sound, sound->GetPath());
}

bool CQXAssetDecoderWAV::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                          CQXTaskBase*) {
  const std::shared_ptr<CQXAssetSound> sound = AsSound(asset);
  return sound != nullptr && ConvertSamples(*sound, data, size, OutputRate());
}

bool CQXAssetDecoderWAV::ConvertSamples(CQXAssetSound& sound, const uint8_t* data, size_t size, uint32_t outputRate) {
  if (data == nullptr) return false;
  Format format;
  const uint8_t* cursor = data;
  size_t left = size;
  const uint8_t* samples = nullptr;
  uint32_t dataSize = 0;
  // In a plain file with a 16-byte format body, the RIFF header takes 12 bytes and "fmt " takes 8
  // + 16, so "data" starts at byte 36 and the samples at byte 44.
  while (left >= 4 && samples == nullptr) {
    if (std::memcmp(cursor, "RIFF", 4) == 0) {
      // The RIFF size covers the chunks inside it, so only the 12-byte header is stepped over, not
      // a body.
      if (left < 12) return false;
      cursor += 12;
      left -= 12;
      continue;
    }
    if (left < 8) return false;
    const uint32_t chunkSize = Read32(cursor + 4);
    if (std::memcmp(cursor, "data", 4) == 0) {
      samples = cursor + 8;
      left -= 8;
      dataSize = chunkSize;
      break;
    }
    // Every other chunk, "fmt " included, is stepped over whole, as its header says; an odd size
    // has no pad byte after it.
    const uint64_t step = 8 + static_cast<uint64_t>(chunkSize);
    // Must come before ReadFormat: it proves that the whole body lies inside the block. The 64-bit
    // step keeps a chunk size near 4 GiB from wrapping.
    if (step > left) return false;
    if (std::memcmp(cursor, "fmt ", 4) == 0 && !ReadFormat(cursor + 8, chunkSize, format)) return false;
    cursor += step;
    left -= static_cast<size_t>(step);
  }
  // Without a "fmt " chunk ahead of the samples the rate is still 0, and it is a divisor below.
  if (samples == nullptr || format.rate == 0) return false;

  // Everything a division or an allocation below depends on is checked first.
  const int bits = format.bits;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (format.channels <= 0) return false;
  const bool isFloat = format.tag == kFormatFloat;
  if (format.tag != kFormatPCM && !isFloat) return false;
  if (isFloat && bits != 32) return false;
  const uint32_t channels = static_cast<uint32_t>(format.channels);
  const size_t bytesPerSample = static_cast<size_t>(bits / 8);
  // Bytes short of a sample and samples short of a frame are dropped: 10 bytes of 16-bit stereo
  // make 5 samples, 2 frames and 4 used samples.
  const uint64_t sampleCount = dataSize / bytesPerSample;
  if (sampleCount * bytesPerSample > left) return false;
  const uint64_t frameCount = sampleCount / channels;
  const uint64_t usedSamples = frameCount * channels;
  if (usedSamples > CQXAssetSound::kMaxSampleCount) return false;

  // Checked after the format, so the message appears for data that passed those tests.
  if (outputRate == 0) {
    QX_LOG(kAssetDecoderWAVTag, CQXLogSeverity::Error, "Failed to populate sound. Audio Engine not initialized.");
    return false;
  }
  uint64_t outFrames = frameCount;
  if (format.rate != outputRate) {
    // Multiplying first keeps precision: 441 frames at 44100 Hz become 480 at 48000 Hz. Both
    // factors are below 2^32, so the product fits 64 bits.
    outFrames = frameCount * outputRate / format.rate;
    // Raising the rate can push a sound over the limit that its input met.
    if (outFrames * channels > CQXAssetSound::kMaxSampleCount) return false;
  }

  std::vector<float> converted;
  std::vector<float> resampled;
  try {
    converted.resize(static_cast<size_t>(usedSamples));
    // The zero fill is what makes frames and channels that Resample does not write silent.
    if (format.rate != outputRate) resampled.assign(static_cast<size_t>(outFrames * channels), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint64_t i = 0; i < usedSamples; ++i) {
    converted[static_cast<size_t>(i)] = ConvertSample(samples + i * bytesPerSample, bits, isFloat);
  }
  if (format.rate == outputRate) {
    // At equal rates the converted samples go over as they are; the clamp is part of Resample.
    return sound.SetSamples(converted.data(), static_cast<uint32_t>(frameCount), channels);
  }
  Resample(converted.data(), static_cast<uint32_t>(frameCount), channels, format.rate, outputRate, resampled.data(),
           outFrames);
  return sound.SetSamples(resampled.data(), static_cast<uint32_t>(outFrames), channels);
}
