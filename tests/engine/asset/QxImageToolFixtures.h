#pragma once
// For the image decoder tests whose fixtures the real encoders make at test time: pictures written
// as PNM/PAM for the encoders, the reference decoders' PNM/PAM output read back, and pixel
// comparisons with a tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "QxTestFixtures.h"

namespace qxtest {

// Rows top to bottom, channels interleaved: 1 grey, 3 RGB, 4 RGBA (straight alpha).
struct RawImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::string pixels;
};

// A photo-like test picture: gradients, a checker of hard edges for the codecs' ringing, and
// with alpha a ramp from clear to opaque across the width.
inline RawImage Pattern(int width, int height, bool alpha) {
  RawImage image{width, height, alpha ? 4 : 3, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels += static_cast<char>(x * 255 / std::max(1, width - 1));
      image.pixels += static_cast<char>(y * 255 / std::max(1, height - 1));
      image.pixels += static_cast<char>(((x / 8 + y / 8) % 2) != 0 ? 210 : 40);
      if (alpha) image.pixels += static_cast<char>(x * 255 / std::max(1, width - 1));
    }
  }
  return image;
}

inline std::string PnmBytes(const RawImage& image) {
  std::ostringstream out;
  if (image.channels == 4) {
    out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  } else {
    out << (image.channels == 1 ? "P5\n" : "P6\n") << image.width << " " << image.height << "\n255\n";
  }
  return out.str() + image.pixels;
}

// P5, P6 and P7 with 8-bit samples; an empty image for anything else.
inline RawImage ReadPnm(const std::string& bytes) {
  RawImage image;
  std::istringstream in(bytes);
  std::string magic;
  in >> magic;
  int maxValue = 0;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH")
        in >> image.width;
      else if (key == "HEIGHT")
        in >> image.height;
      else if (key == "DEPTH")
        in >> image.channels;
      else if (key == "MAXVAL")
        in >> maxValue;
      else
        in.ignore(1 << 20, '\n');
    }
  } else if (magic == "P5" || magic == "P6") {
    image.channels = magic == "P5" ? 1 : 3;
    in >> image.width >> image.height >> maxValue;
  }
  in.get();  // the one whitespace byte before the samples
  const size_t size = static_cast<size_t>(image.width) * image.height * image.channels;
  if (maxValue != 255 || size == 0 || bytes.size() - static_cast<size_t>(in.tellg()) < size) return {};
  image.pixels = bytes.substr(static_cast<size_t>(in.tellg()), size);
  return image;
}

// As 32-bit RGBA, optionally premultiplied (truncating, as the decoders do).
inline std::string Rgba(const RawImage& image, bool premultiply) {
  std::string out;
  out.reserve(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i + image.channels <= image.pixels.size(); i += image.channels) {
    const auto at = [&](int k) { return static_cast<unsigned>(static_cast<uint8_t>(image.pixels[i + k])); };
    const unsigned r = at(0), g = image.channels >= 3 ? at(1) : r, b = image.channels >= 3 ? at(2) : r;
    const unsigned a = image.channels == 4 ? at(3) : 255;
    for (unsigned c : {r, g, b}) out += static_cast<char>(premultiply ? c * a / 255 : c);
    out += static_cast<char>(a);
  }
  return out;
}

// The largest difference of two samples; 256 when the sizes differ.
inline int MaxDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    most = std::max(most, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
  }
  return most;
}

// Runs a shell command; the test fails, with the command, when it does.
inline bool Tool(const std::string& command) {
  const CommandResult result = Run(command);
  EXPECT_EQ(result.status, 0) << command;
  return result.status == 0;
}

inline std::string Quoted(const std::filesystem::path& path) { return ShellQuote(path.string()); }

}  // namespace qxtest
