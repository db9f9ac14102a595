#pragma once
// Image fixtures made at test time by ImageMagick's convert from a PAM the test writes, so the
// expected pixels are known exactly.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "bitmap/QxBitmap.h"
#include "signal/task/QxTask.h"

namespace qxtest {

// Straight RGBA pixels, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::string rgba;

  std::string Pixel(int x, int y) const { return rgba.substr(static_cast<size_t>(y * width + x) * 4, 4); }
};

inline RgbaImage MakeRgbaImage(int width, int height, const std::vector<uint32_t>& colors) {
  RgbaImage image{width, height, {}};
  for (uint32_t color : colors) {
    for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<char>(color >> shift & 0xFF));
  }
  return image;
}

inline bool WritePam(const RgbaImage& image, const std::filesystem::path& path) {
  const std::string header = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  return WriteFile(path, header + image.rgba);
}

// Writes the image as a PAM and converts it with the options (given after the input, so they
// apply to it) into the output; false when convert fails.
inline bool ConvertImage(const RgbaImage& image, const std::filesystem::path& output, const std::string& options) {
  const std::filesystem::path pam = output.string() + ".pam";
  return WritePam(image, pam) &&
         Run("convert " + ShellQuote(pam.string()) + " " + options + " " + ShellQuote(output.string()) + " >/dev/null")
                 .status == 0;
}

inline std::string BitmapPixels(const CQXBitmap& bitmap) {
  return std::string(reinterpret_cast<const char*>(bitmap.GetData()), static_cast<size_t>(bitmap.GetDataSize()));
}

// A task a decode polls for cancellation; the test cancels it and reads whether the decode
// acknowledged the stop.
class StopTask final : public CQXTaskBase {
 public:
  using CQXTaskBase::HonouredCancellation;

 protected:
  void DoExecute() override {}
};

// How far the process's resident memory peaked above where it stood when the work began, in kB;
// -1 where the peak cannot be reset.
inline long PeakGrowthKb(const std::function<void()>& work) {
  auto resident = [](const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1L;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const long before = resident("VmRSS:");
  work();
  return resident("VmHWM:") - before;
}

}  // namespace qxtest
