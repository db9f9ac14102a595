#pragma once
// The frames that clients present to the fixture compositor: how many there were, the size and
// format of the last one, and a copy of its pixels to write as PNG.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qxfixture {

class FrameCapture {
 public:
  // Counts a presented frame and keeps a copy of it. format is a wl_shm format (ARGB8888 or
  // XRGB8888, whose pixels are 32-bit words in host order); stride is in bytes.
  void Record(int32_t width, int32_t height, int32_t stride, uint32_t format, const void* data);

  uint64_t Count() const { return m_count; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  // "ARGB8888", "XRGB8888", or "none" before the first frame.
  const char* FormatName() const;

  // Writes the last frame as an 8-bit RGBA PNG (alpha 255 for XRGB8888). False with a reason when
  // there is no frame yet or the file cannot be written.
  bool WritePng(const std::string& path, std::string& error) const;

  // From now on, each frame notes when it came (after the last key sent) and its colour at the
  // point (x, y), so that a test can tell which frame first showed a key's effect.
  void Probe(int32_t x, int32_t y);
  // A key went to the client now.
  void MarkKey() { m_keyTime = std::chrono::steady_clock::now(); }
  // The frames noted since the last call, "<microseconds after the key>:<rrggbb>" each, separated
  // by spaces; the notes are then forgotten.
  std::string TakeProbed();

 private:
  uint64_t m_count = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint32_t m_format = 0;
  std::vector<uint32_t> m_pixels;  // rows packed, m_width words each
  bool m_probing = false;
  int32_t m_probeX = 0;
  int32_t m_probeY = 0;
  std::chrono::steady_clock::time_point m_keyTime;
  std::string m_probed;
};

}  // namespace qxfixture
