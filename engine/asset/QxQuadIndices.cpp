/*
 * Grows an index buffer until it covers a requested number of quads. QxFillQuadIndices counts the
 * whole quads already held, rounds the request up to a block, applies the limits of the index
 * width, then copies the old indices and lets WriteQuads append the rest. The format chosen on the
 * buffer decides the index width in both steps.
 */
#include "asset/QxQuadIndices.h"

#include <cstring>
#include <limits>
#include <vector>

#include "asset/QxAssetBufferObjectData.h"
#include "foundation/QxLog.h"

namespace {

constexpr const char* kTag = "QxFillQuadIndices";
constexpr uint64_t kBlockQuads = 1024;
constexpr uint64_t kIndicesPerQuad = 6;
// 16,384 quads use the vertex indices 0 to 65,535, the last that 16 bits can hold.
constexpr uint64_t kMaxShortIndexQuads = 16384;

template <class Index>
void WriteQuads(uint8_t* out, uint64_t firstQuad, uint64_t endQuad) {
  for (uint64_t q = firstQuad; q < endQuad; ++q) {
    // With 16-bit indices the last permitted quad, 16383, has base 65532, so base + 3 is exactly
    // 65535 and the narrowing casts lose nothing.
    const Index base = static_cast<Index>(4 * q);
    const Index quad[kIndicesPerQuad] = {base,
                                         static_cast<Index>(base + 3),
                                         static_cast<Index>(base + 2),
                                         static_cast<Index>(base + 2),
                                         static_cast<Index>(base + 1),
                                         base};
    // The offset uses the absolute quad number, so out must be the start of the whole buffer, not
    // of the new part. Quad 1 in 16 bits lands at byte 12 as 4, 7, 6, 6, 5, 4.
    std::memcpy(out + q * sizeof(quad), quad, sizeof(quad));
  }
}

}  // namespace

uint32_t QxFillQuadIndices(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, uint32_t quadCount) {
  if (!buffer) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "No index buffer to fill");
    return 0;
  }
  const uint64_t indexSize = buffer->GetIndexFormat() == CQXAssetBufferObjectData::kIndexFormat32Bit ? 4 : 2;
  const uint64_t quadBytes = kIndicesPerQuad * indexSize;
  const std::vector<uint8_t>& bytes = buffer->GetData();
  // Division drops a trailing partial quad, which is then neither counted nor copied.
  const uint64_t held = bytes.size() / quadBytes;
  if (held >= quadCount) return static_cast<uint32_t>(held);

  // The 64-bit constant keeps the sum from wrapping near the 32-bit limit. A request for 1025
  // quads gives 2048.
  uint64_t wanted = (quadCount + kBlockQuads - 1) / kBlockQuads * kBlockQuads;
  if (indexSize == 2 && wanted > kMaxShortIndexQuads) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Warning, "16-bit indices reach %u quads, not %u",
          static_cast<uint32_t>(kMaxShortIndexQuads), quadCount);
    wanted = kMaxShortIndexQuads;
  }
  // The buffer's byte count is 32 bits wide: a larger request would wrap it.
  if (wanted * quadBytes > std::numeric_limits<uint32_t>::max()) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Cannot hold indices for %u quads", quadCount);
    return static_cast<uint32_t>(held);
  }
  // Reached when the 16-bit cap brought the request down to what is already there, such as 20,000
  // asked of a buffer holding 16,384.
  if (wanted <= held) return static_cast<uint32_t>(held);

  std::vector<uint8_t> grown(wanted * quadBytes);
  if (held > 0) std::memcpy(grown.data(), bytes.data(), held * quadBytes);
  if (indexSize == 4) {
    WriteQuads<uint32_t>(grown.data(), held, wanted);
  } else {
    WriteQuads<uint16_t>(grown.data(), held, wanted);
  }
  buffer->SetData(grown.data(), static_cast<uint32_t>(indexSize), static_cast<uint32_t>(wanted * kIndicesPerQuad));
  return static_cast<uint32_t>(wanted);
}
