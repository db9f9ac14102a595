/*
 * Holds a decoded sound as one float buffer and the two counts that describe it. SetSamples
 * empties the sound first and writes the counts last, so a failed call never leaves counts without
 * a buffer. The size is worked out from the counts on request.
 */
#include "asset/core/QxAssetSound.h"

#include <algorithm>
#include <new>

#include "foundation/diagnostics/QxLog.h"

namespace {
constexpr const char* kAssetSoundTag = "CQXAssetSound";
}  // namespace

struct CQXAssetSound::Priv {
  uint32_t frameCount = 0;
  uint32_t channelCount = 0;
  std::unique_ptr<float[]> samples;
};

CQXAssetSound::CQXAssetSound() : m_priv(std::make_unique<Priv>()) {}

CQXAssetSound::CQXAssetSound(const CQXString& path, int resolve) : CQXAssetSound() { SetPath(path, resolve); }

CQXAssetSound::~CQXAssetSound() = default;

bool CQXAssetSound::SetSamples(const float* source, uint32_t frameCount, uint32_t channelCount) {
  // The old buffer is freed before the copy, so source must not point into this sound's own
  // samples.
  m_priv->samples.reset();
  m_priv->frameCount = 0;
  m_priv->channelCount = 0;
  // Computed in 64 bits: the 32-bit product of two decoded counts wraps round to a small buffer.
  const uint64_t sampleCount = static_cast<uint64_t>(frameCount) * channelCount;
  // The limit also bounds the byte size: 0x1FFFFFFE × 4 = 0x7FFFFFF8, which fits 32 bits.
  if (sampleCount > kMaxSampleCount) {
    QX_LOG(kAssetSoundTag, CQXLogSeverity::Error,
           "Unable to hold %u frames of %u channels: a sound holds at most %u samples.", frameCount, channelCount,
           kMaxSampleCount);
    return false;
  }
  if (sampleCount != 0) {
    if (source == nullptr) {
      QX_LOG(kAssetSoundTag, CQXLogSeverity::Error, "Unable to set %u frames of %u channels from no samples.",
             frameCount, channelCount);
      return false;
    }
    // The nothrow form returns null when memory runs out, so the failure reaches the log and the
    // false result.
    m_priv->samples.reset(new (std::nothrow) float[sampleCount]);
    if (!m_priv->samples) {
      QX_LOG(kAssetSoundTag, CQXLogSeverity::Error, "Out of memory for %u frames of %u channels.", frameCount,
             channelCount);
      return false;
    }
    std::copy_n(source, sampleCount, m_priv->samples.get());
  }
  // Reached with a zero product too: 0 frames of 2 channels keeps no buffer but a channel count of
  // 2.
  m_priv->frameCount = frameCount;
  m_priv->channelCount = channelCount;
  return true;
}

const float* CQXAssetSound::GetSamples() const { return m_priv->samples.get(); }

uint32_t CQXAssetSound::GetFrameCount() const { return m_priv->frameCount; }

uint32_t CQXAssetSound::GetChannelCount() const { return m_priv->channelCount; }

CQXAssetSizeInfo CQXAssetSound::GetApproximateSize() {
  // Fits 32 bits: SetSamples keeps the product at or below kMaxSampleCount.
  return {m_priv->frameCount * m_priv->channelCount * 4, 0};
}

void CQXAssetSound::ReleaseData() {
  m_priv->samples.reset();
  m_priv->frameCount = 0;
}
