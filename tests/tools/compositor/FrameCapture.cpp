/*
 * Keeps the newest frame as tightly packed 32-bit words and converts it to straight-alpha RGBA
 * when a PNG is asked for. Once Probe has set a point, Record also adds a note for each frame that
 * covers it, timed from the last MarkKey. TakeProbed hands the notes over and empties them.
 */
#include "FrameCapture.h"

#include <wayland-server-protocol.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "QxPngFile.h"

namespace qxfixture {

void FrameCapture::Record(int32_t width, int32_t height, int32_t stride, uint32_t format, const void* data) {
  ++m_count;
  m_width = width;
  m_height = height;
  m_format = format;
  m_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int32_t y = 0; y < height; ++y) {
    // Copied row by row because stride may be larger than width * 4; without the padding, a pixel
    // is found at y * width + x.
    std::memcpy(&m_pixels[static_cast<size_t>(y) * static_cast<size_t>(width)],
                bytes + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width) * 4);
  }
  // A frame too small to contain the point is counted but not noted.
  if (!m_probing || m_probeX >= width || m_probeY >= height) return;
  const uint32_t pixel = m_pixels[static_cast<size_t>(m_probeY) * static_cast<size_t>(width) + m_probeX];
  const auto after =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_keyTime).count();
  char note[48];
  std::snprintf(note, sizeof note, "%s%" PRId64 ":%06x", m_probed.empty() ? "" : " ", static_cast<int64_t>(after),
                pixel & 0xffffffu);
  m_probed += note;
}

void FrameCapture::Probe(int32_t x, int32_t y) {
  m_probing = true;
  m_probeX = x;
  m_probeY = y;
  m_probed.clear();
}

std::string FrameCapture::TakeProbed() { return std::exchange(m_probed, {}); }

const char* FrameCapture::FormatName() const {
  if (m_count == 0) return "none";
  return m_format == WL_SHM_FORMAT_ARGB8888 ? "ARGB8888" : "XRGB8888";
}

bool FrameCapture::WritePng(const std::string& path, std::string& error) const {
  if (m_count == 0) {
    error = "no frame";
    return false;
  }
  // Wayland's ARGB8888 is premultiplied; PNG keeps straight alpha.
  const bool hasAlpha = m_format == WL_SHM_FORMAT_ARGB8888;
  std::vector<uint8_t> rgba(m_pixels.size() * 4);
  for (size_t i = 0; i < m_pixels.size(); ++i) {
    const uint32_t p = m_pixels[i];
    // The top byte of XRGB8888 has no meaning, so alpha is set to opaque.
    unsigned a = hasAlpha ? p >> 24 : 255;
    unsigned c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
    for (int k = 0; k < 3; ++k) {
      // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
      // above its alpha would exceed 255, hence the clamp below.
      if (a != 0 && a != 255) c[k] = (c[k] * 255 + a / 2) / a;
      rgba[i * 4 + k] = static_cast<uint8_t>(c[k] > 255 ? 255 : c[k]);
    }
    rgba[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  if (!qxtest::WritePng(path, m_width, m_height, rgba)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace qxfixture
