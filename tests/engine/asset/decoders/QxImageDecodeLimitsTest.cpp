#include "asset/decoders/QxImageDecodeBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../QxImageFixtureSupport.h"
#include "../QxImageToolFixtures.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/decoders/QxImageDecoder.h"
#include "asset/decoders/QxImageDecoderGIF.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "asset/decoders/QxImageDecoderPNG.h"
#include "asset/decoders/QxImageDecoderTGA.h"
#include "asset/decoders/QxImageDecoderWEBP.h"
#include "bitmap/QxBitmap.h"
#include "signal/task/QxTask.h"

namespace {

using qxtest::PeakGrowthKb;
using qxtest::Quoted;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The shared budget and texture side for one test, put back afterwards.
class SharedLimits {
 public:
  SharedLimits(uint64_t budget, int32_t side) {
    CQXImageDecodeBudget::GetShared().SetLimit(budget);
    CQXImageDecoder::SetMaxTextureSide(side);
  }
  ~SharedLimits() {
    CQXImageDecodeBudget::GetShared().SetLimit(CQXImageDecodeBudget::kDefaultBytes);
    CQXImageDecoder::SetMaxTextureSide(0);
  }
  SharedLimits(const SharedLimits&) = delete;
  SharedLimits& operator=(const SharedLimits&) = delete;
};

void PutLE16(std::string& bytes, size_t at, int value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutBE16(std::string& bytes, size_t at, int value) {
  bytes[at] = static_cast<char>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void PutBE32(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(const std::string& kind, const std::string& data) {
  std::string chunk;
  PutBE32(chunk, static_cast<uint32_t>(data.size()));
  chunk += kind + data;
  PutBE32(chunk, Crc32(kind + data));
  return chunk;
}

// A PNG of a few dozen bytes whose header claims an RGB image of width x height.
std::string PngClaiming(int width, int height) {
  std::string header;
  PutBE32(header, static_cast<uint32_t>(width));
  PutBE32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", std::string(16, '\0')) +
         PngChunk("IEND", "");
}

// Small files the real tools write, whose headers are then made to claim width x height.
class ToolImages {
 public:
  static ToolImages& Get() {
    static ToolImages images;
    return images;
  }
  bool Ok() const { return m_ok; }
  std::string Claiming(const std::string& format, int width, int height) const {
    if (format == "png") return PngClaiming(width, height);
    std::string bytes = qxtest::ReadFile(m_dir / ("small." + format));
    if (format == "jpg") {
      const size_t frame = bytes.find("\xFF\xC0", 2);
      PutBE16(bytes, frame + 5, height);
      PutBE16(bytes, frame + 7, width);
    } else if (format == "webp") {
      // The lossy frame header after "RIFF", its size, "WEBP", "VP8 ", its size and the frame tag
      // and start code: 14-bit width and height.
      PutLE16(bytes, 26, width);
      PutLE16(bytes, 28, height);
    } else if (format == "gif") {
      PutLE16(bytes, 6, width);
      PutLE16(bytes, 8, height);
    } else {
      PutLE16(bytes, 12, width);
      PutLE16(bytes, 14, height);
    }
    return bytes;
  }
  std::filesystem::path File(const std::string& name) const { return m_dir / name; }

 private:
  ToolImages() {
    const auto source = m_dir / "small.ppm";
    qxtest::WriteFile(source, qxtest::PnmBytes(qxtest::Pattern(16, 16, false)));
    m_ok = qxtest::Tool("cjpeg -quality 90 " + Quoted(source) + " > " + Quoted(m_dir / "small.jpg")) &&
           qxtest::Tool("cwebp -quiet " + Quoted(source) + " -o " + Quoted(m_dir / "small.webp")) &&
           qxtest::Tool("convert " + Quoted(source) + " " + Quoted(m_dir / "small.gif")) &&
           qxtest::Tool("convert " + Quoted(source) + " " + Quoted(m_dir / "small.tga")) &&
           qxtest::ReadFile(m_dir / "small.webp").substr(12, 4) == "VP8 ";
  }
  qxtest::TempDir m_dir;
  bool m_ok = false;
};

std::string Messages(const qxtest::LogCapture& log) {
  std::string text;
  for (const auto& line : log.Lines()) text += line.message + "\n";
  return text;
}

std::unique_ptr<CQXImageDecoder> DecoderFor(const std::string& format) {
  if (format == "png") return std::make_unique<CQXImageDecoderPNG>();
  if (format == "jpg") return std::make_unique<CQXImageDecoderJPG>();
  if (format == "webp") return std::make_unique<CQXImageDecoderWEBP>();
  if (format == "gif") return std::make_unique<CQXImageDecoderGIF>();
  return std::make_unique<CQXImageDecoderTGA>();
}

std::unique_ptr<CQXBitmap> Decode(CQXImageDecoder& decoder, const std::string& bytes,
                                  const CQXImageDecodeOptions& options = {}, CQXTaskBase* task = nullptr) {
  return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options, task);
}

class ImageDecodeCaps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(images.Ok()) << "fixture tools failed"; }
  const ToolImages& images = ToolImages::Get();
};

// Every format's header is believed only as far as the renderer and the budget allow: a file of a
// few hundred bytes claiming a picture wider than the largest texture, or one whose decode needs
// more than the whole budget, fails naming its size, and nothing of that size is allocated.
TEST_F(ImageDecodeCaps, AHeaderClaimingMoreThanTheCapsFailsNamingItsSizeUnallocated) {
  struct Case {
    int width, height;
    uint64_t budget;
    int32_t side;
    std::string message;
  };
  const Case cases[] = {
      {8192, 1024, CQXImageDecodeBudget::kDefaultBytes, 0,
       "Image 8192x1024 is larger than the largest texture (4096x4096)."},
      {1024, 8000, CQXImageDecodeBudget::kDefaultBytes, 2048,
       "Image 1024x8000 is larger than the largest texture (2048x2048)."},
      {8192, 4096, 64 * kMiB, 16384, "Image 8192x4096 is larger than the image decode budget ("},
  };
  for (const std::string format : {"png", "jpg", "webp", "gif", "tga"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(format + " " + c.message);
      SharedLimits limits(c.budget, c.side);
      qxtest::LogCapture log;
      const std::string bytes = images.Claiming(format, c.width, c.height);
      auto decoder = DecoderFor(format);
      const long growth = PeakGrowthKb([&] { EXPECT_EQ(Decode(*decoder, bytes), nullptr); });
      EXPECT_TRUE(log.Contains(c.message)) << Messages(log);
      if (growth >= 0) EXPECT_LT(growth, 16 * 1024) << "kB allocated for the claimed size";
    }
  }
}

// A target larger than the largest texture is refused, whatever the image's own size.
TEST_F(ImageDecodeCaps, ATargetLargerThanTheLargestTextureIsRefused) {
  SharedLimits limits(CQXImageDecodeBudget::kDefaultBytes, 0);
  qxtest::LogCapture log;
  CQXImageDecodeOptions options;
  options.targetWidth = 5000;
  options.targetHeight = 10;
  CQXImageDecoderJPG decoder;
  EXPECT_EQ(Decode(decoder, images.Claiming("jpg", 16, 16), options), nullptr);
  EXPECT_TRUE(log.Contains("Image 16x16 decoded to 5000x10 is larger than the largest texture (4096x4096)."))
      << Messages(log);
}

// With a smaller target libjpeg reduces the picture itself (M/8 of each side) before the nearest
// neighbour picks: the pixels are djpeg's own scaled decode, and a large picture never exists at
// its own size.
TEST_F(ImageDecodeCaps, JpegDecodesScaledWhenTheTargetIsSmaller) {
  const auto photo = images.File("photo.ppm");
  const auto jpeg = images.File("photo.jpg");
  const auto half = images.File("half.pnm");
  qxtest::WriteFile(photo, qxtest::PnmBytes(qxtest::Pattern(48, 32, false)));
  ASSERT_TRUE(qxtest::Tool("cjpeg -quality 92 " + Quoted(photo) + " > " + Quoted(jpeg)));
  ASSERT_TRUE(qxtest::Tool("djpeg -scale 1/2 -pnm " + Quoted(jpeg) + " > " + Quoted(half)));
  CQXImageDecoderJPG decoder;
  CQXImageDecodeOptions options;
  options.targetWidth = 24;
  options.targetHeight = 16;
  auto scaled = Decode(decoder, qxtest::ReadFile(jpeg), options);
  ASSERT_NE(scaled, nullptr);
  EXPECT_TRUE(qxtest::BitmapPixels(*scaled) == qxtest::Rgba(qxtest::ReadPnm(qxtest::ReadFile(half)), false));

  const auto big = images.File("big.jpg");
  ASSERT_TRUE(qxtest::Tool("convert -size 4000x3000 xc:'#3366CC' -quality 90 " + Quoted(big)));
  const std::string bytes = qxtest::ReadFile(big);
  options.targetWidth = 500;
  options.targetHeight = 375;
  std::unique_ptr<CQXBitmap> small;
  const long growth = PeakGrowthKb([&] { small = Decode(decoder, bytes, options); });
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->GetWidth(), 500);
  EXPECT_EQ(small->GetHeight(), 375);
  const std::string pixels = qxtest::BitmapPixels(*small);
  EXPECT_LE(qxtest::MaxDifference(pixels.substr(0, 4), std::string("\x33\x66\xCC\xFF", 4)), 2);
  // The picture at its own size would take 46 MiB.
  if (growth >= 0) EXPECT_LT(growth, 12 * 1024);
}

// The budget itself: more than the limit fails at once; what does not fit beside the reservations
// alive waits until one ends; a cancelled task stops waiting.
TEST(ImageDecodeBudget, ReservationsWaitForRoomAndRefuseWhatCanNeverFit) {
  CQXImageDecodeBudget budget(100);
  CQXImageDecodeBudget::Reservation first;
  EXPECT_FALSE(budget.Reserve(101, nullptr, first));
  ASSERT_TRUE(budget.Reserve(60, nullptr, first));
  EXPECT_EQ(budget.GetInFlight(), 60u);

  CQXImageDecodeBudget::Reservation second;
  auto waiting = std::async(std::launch::async, [&] { return budget.Reserve(50, nullptr, second); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  first.Release();
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(budget.GetInFlight(), 50u);
  EXPECT_EQ(budget.GetPeak(), 60u);

  qxtest::StopTask task;
  CQXImageDecodeBudget::Reservation third;
  auto cancelled = std::async(std::launch::async, [&] { return budget.Reserve(60, &task, third); });
  EXPECT_EQ(cancelled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  task.RequestCancellation();
  EXPECT_FALSE(cancelled.get());
  EXPECT_EQ(third.GetBytes(), 0u);

  // A reservation moved keeps its bytes once; destroyed, it gives them back.
  {
    CQXImageDecodeBudget::Reservation moved = std::move(second);
    EXPECT_EQ(budget.GetInFlight(), 50u);
  }
  EXPECT_EQ(budget.GetInFlight(), 0u);
}

// Real decodes on many threads share the program's budget: together they never hold more than it,
// none fails for want of room, and a decode that finds the budget taken waits, then succeeds.
TEST_F(ImageDecodeCaps, DecodesInFlightKeepToTheSharedBudgetAndWaitForRoom) {
  const auto file = images.File("gradient.png");
  ASSERT_TRUE(qxtest::Tool("convert -size 512x512 gradient:red-blue " + Quoted(file)));
  const std::string bytes = qxtest::ReadFile(file);
  // One decode: a 1 MiB bitmap and 768 kB of rows.
  const uint64_t limit = 4 * kMiB;
  SharedLimits limits(limit, 0);
  CQXImageDecodeBudget& budget = CQXImageDecodeBudget::GetShared();

  constexpr int kThreads = 8;
  std::vector<std::future<int>> decodes;
  decodes.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    decodes.push_back(std::async(std::launch::async, [&] {
      CQXImageDecoderPNG decoder;
      int decoded = 0;
      for (int i = 0; i < 4; ++i) decoded += Decode(decoder, bytes) != nullptr ? 1 : 0;
      return decoded;
    }));
  }
  for (auto& decode : decodes) EXPECT_EQ(decode.get(), 4);
  EXPECT_LE(budget.GetPeak(), limit);
  EXPECT_GT(budget.GetPeak(), 2 * kMiB) << "decodes ran side by side";
  EXPECT_EQ(budget.GetInFlight(), 0u);

  CQXImageDecodeBudget::Reservation taken;
  ASSERT_TRUE(budget.Reserve(limit - kMiB, nullptr, taken));
  auto waiting = std::async(std::launch::async, [&] {
    CQXImageDecoderPNG decoder;
    return Decode(decoder, bytes);
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  taken.Release();
  auto bitmap = waiting.get();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 512);
}

}  // namespace
