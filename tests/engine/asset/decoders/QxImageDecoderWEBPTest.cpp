/*
 * Compares the WebP decoder with pictures that the cwebp and dwebp tools make while the tests run.
 * A corpus built on first use writes test patterns, encodes them, and keeps dwebp's decode as the
 * reference; the fixture borrows that corpus and stops a test at once when a tool failed. The
 * tests then send the encoded bytes or paths through the decoder and compare pixels with a
 * tolerance of zero or one. Refusals are checked by a null result, in several tests together with
 * the captured log text.
 */
#include "asset/decoders/QxImageDecoderWEBP.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../QxImageFixtureSupport.h"
#include "../QxImageToolFixtures.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "signal/task/QxTask.h"

namespace {

using qxtest::BitmapPixels;
using qxtest::Quoted;

// WebP files made once per run by cwebp, each with dwebp's own decode of it (straight RGBA) as the
// reference.
class WebpCorpus {
 public:
  // The function-local static is built on the first call and lives until the program exits, so the
  // tools run once however many tests ask, and the temporary folder stays in place between tests.
  static WebpCorpus& Get() {
    static WebpCorpus corpus;
    return corpus;
  }
  std::filesystem::path File(const std::string& name) const { return m_dir / (name + ".webp"); }
  std::string Bytes(const std::string& name) const { return qxtest::ReadFile(File(name)); }
  // A name that was never encoded makes at() throw instead of adding an empty reference.
  const qxtest::RawImage& Reference(const std::string& name) const { return m_references.at(name); }
  const std::vector<std::string>& Names() const { return m_names; }
  // dwebp's decode of "large" resized to 50 x 80.
  const qxtest::RawImage& Resized() const { return m_resized; }
  bool Ok() const { return m_ok; }

 private:
  // Writes the three source patterns, then encodes and decodes each variant. Failures are gathered
  // in m_ok instead of thrown, because a constructor cannot use a fatal gtest assertion; the
  // fixture's SetUp reports them.
  WebpCorpus() {
    const auto photo = m_dir / "photo.ppm";
    const auto alpha = m_dir / "alpha.pam";
    const auto large = m_dir / "large.ppm";
    qxtest::WriteFile(photo, qxtest::PnmBytes(qxtest::Pattern(48, 32, false)));
    qxtest::WriteFile(alpha, qxtest::PnmBytes(qxtest::Pattern(40, 24, true)));
    qxtest::WriteFile(large, qxtest::PnmBytes(qxtest::Pattern(100, 80, false)));
    // A map is walked in key order, so Names() runs from alpha_lossless to lossy. The -exact flag
    // keeps the colours under fully transparent pixels, which cwebp may otherwise change and which
    // a straight-alpha comparison would notice.
    const std::map<std::string, std::string> commands = {
        {"lossy", "-q 90 " + Quoted(photo)},       {"lossless", "-lossless " + Quoted(photo)},
        {"alpha_lossy", "-q 90 " + Quoted(alpha)}, {"alpha_lossless", "-lossless -exact " + Quoted(alpha)},
        {"large", "-q 80 " + Quoted(large)},
    };
    m_ok = true;
    for (const auto& [name, arguments] : commands) {
      const auto reference = m_dir / (name + ".pam");
      // m_ok stands last so that && does not skip the tools after an earlier failure, yet one
      // failure keeps the flag false to the end. dwebp is skipped when cwebp has produced nothing
      // for it.
      m_ok = qxtest::Tool("cwebp -quiet " + arguments + " -o " + Quoted(File(name))) &&
             qxtest::Tool("dwebp -quiet " + Quoted(File(name)) + " -pam -o " + Quoted(reference)) && m_ok;
      m_references[name] = qxtest::ReadPnm(qxtest::ReadFile(reference));
      m_names.push_back(name);
    }
    const auto resized = m_dir / "resized.pam";
    // The source is 100 x 80, so this halves the width alone and leaves the rows as they are.
    m_ok = qxtest::Tool("dwebp -quiet " + Quoted(File("large")) + " -resize 50 80 -pam -o " + Quoted(resized)) && m_ok;
    m_resized = qxtest::ReadPnm(qxtest::ReadFile(resized));
  }
  qxtest::TempDir m_dir;
  std::map<std::string, qxtest::RawImage> m_references;
  qxtest::RawImage m_resized;
  std::vector<std::string> m_names;
  bool m_ok = false;
};

class WebpDecoder : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no test compares against
  // missing references.
  void SetUp() override { ASSERT_TRUE(corpus.Ok()) << "fixture tools failed"; }
  // The decoder gets a pointer into the caller's string, so the string must live through the call;
  // a temporary argument does, as it lasts to the end of the full expression.
  std::unique_ptr<CQXBitmap> FromMemory(const std::string& bytes, const CQXImageDecodeOptions& options = {},
                                        CQXTaskBase* task = nullptr) {
    return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options,
                          task);
  }
  // Shared by all tests and const here, so one test cannot disturb the references of another.
  const WebpCorpus& corpus = WebpCorpus::Get();
  CQXImageDecoderWEBP decoder;
};

// Lossy and lossless, with and without alpha, from a file and from memory: straight pixels are
// dwebp's; premultiplied ones differ from a truncating premultiplication of dwebp's by libwebp's
// rounding only; pictures without alpha are opaque.
TEST_F(WebpDecoder, DecodesEveryKindAsDwebpDoes) {
  for (const std::string& name : corpus.Names()) {
    SCOPED_TRACE(name);
    const qxtest::RawImage& reference = corpus.Reference(name);
    // The -pam output has four channels even for the opaque pictures, which lets one comparison
    // serve all names.
    ASSERT_EQ(reference.channels, 4);
    for (const bool premultiply : {true, false}) {
      CQXImageDecodeOptions options;
      options.premultiplyAlpha = premultiply;
      auto fromFile = decoder.Decode(CQXString(corpus.File(name).string().c_str()), options, nullptr);
      auto fromMemory = FromMemory(corpus.Bytes(name), options);
      // These are borrowed pointers; the two unique_ptrs above keep the bitmaps alive for the
      // loop.
      for (const auto* bitmap : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetDepth(), 32);
        EXPECT_EQ(bitmap->GetWidth(), reference.width);
        EXPECT_EQ(bitmap->GetHeight(), reference.height);
        // Straight pixels must match exactly. With premultiplying, colour 201 at alpha 100 gives
        // 78.8, which truncates to 78 but rounds to 79, hence the allowance of 1.
        EXPECT_LE(qxtest::MaxDifference(BitmapPixels(*bitmap), qxtest::Rgba(reference, premultiply)),
                  premultiply ? 1 : 0);
      }
    }
  }
  auto opaque = FromMemory(corpus.Bytes("lossy"));
  ASSERT_NE(opaque, nullptr);
  const std::string pixels = BitmapPixels(*opaque);
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 and i / 4 names the pixel. The
  // character literal matters: where char is signed, comparing with the integer 0xFF would never
  // be equal.
  for (size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], '\xFF') << "pixel " << i / 4;

  // libwebp writes four bytes per pixel whatever depth a caller names: a store of smaller cells
  // would be overrun, so the decode is 32-bit for every depth.
  for (const int depth : {16, 24}) {
    CQXImageDecodeOptions options;
    options.bitDepth = depth;
    auto bitmap = FromMemory(corpus.Bytes("alpha_lossless"), options);
    ASSERT_NE(bitmap, nullptr) << depth;
    // The options leave premultiplying at its default, so the reference is premultiplied too and
    // the rounding allowance of 1 applies again.
    EXPECT_LE(qxtest::MaxDifference(BitmapPixels(*bitmap), qxtest::Rgba(corpus.Reference("alpha_lossless"), true)), 1);
  }
}

// One target side keeps the image's own other side; libwebp's scaler resamples as dwebp's does.
TEST_F(WebpDecoder, ScalesThroughTheLibrary) {
  CQXImageDecodeOptions options;
  // With the height unset, 100 x 80 becomes 50 x 80, not 50 x 40: the proportions are not kept.
  options.targetWidth = 50;
  auto bitmap = FromMemory(corpus.Bytes("large"), options);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 50);
  EXPECT_EQ(bitmap->GetHeight(), 80);
  // The reference is left straight although the decode uses default options; "large" has no alpha,
  // so premultiplying would change nothing.
  EXPECT_LE(qxtest::MaxDifference(BitmapPixels(*bitmap), qxtest::Rgba(corpus.Resized(), false)), 1);
}

// A cut stream would leave rows unwritten: every cut is refused rather than returned with those
// rows. Damaged bytes end cleanly either way.
TEST_F(WebpDecoder, RefusesCutAndDamagedStreamsCleanly) {
  qxtest::LogCapture log;
  for (const std::string name : {"lossy", "lossless", "alpha_lossy"}) {
    const std::string bytes = corpus.Bytes(name);
    // Starts at the empty stream and stops one byte short of the full file, which would decode.
    for (size_t length = 0; length < bytes.size(); ++length) {
      EXPECT_EQ(FromMemory(bytes.substr(0, length)), nullptr) << name << " cut at " << length;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::string damaged = bytes;
      // XOR with 0x5A flips four bits, so the byte is sure to change. Each round starts from a
      // fresh copy, so exactly one byte is wrong at a time.
      damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
      auto bitmap = FromMemory(damaged);
      // Damage in pixel data may still decode, so both outcomes pass; a returned bitmap must have
      // a store that fits its size, for example 48 x 32 x 4 = 6144 bytes.
      if (bitmap != nullptr) {
        EXPECT_EQ(bitmap->GetDepth(), 32);
        EXPECT_EQ(bitmap->GetWidth() * bitmap->GetHeight() * 4, bitmap->GetDataSize());
      }
    }
  }
  EXPECT_TRUE(log.Contains("Failed to decode image (status: 7)."));  // not enough data
  EXPECT_TRUE(log.Contains("Decode - Stream does not specify a webp."));

  // Emptied so that the checks below cannot be met by messages from the loops above.
  log.Clear();
  EXPECT_EQ(decoder.Decode(nullptr, 10, {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Decode - Pointer to data is null"));
  EXPECT_EQ(decoder.Decode(CQXString(), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Decode - Path specified is null"));
  qxtest::TempDir dir;
  // Sixty bytes still hold the 12-byte RIFF and WEBP signature, so the refusal comes from the
  // missing rest and not from an unknown format.
  qxtest::WriteFile(dir / "cut.webp", corpus.Bytes("lossless").substr(0, 60));
  EXPECT_EQ(decoder.Decode(CQXString((dir / "cut.webp").string().c_str()), {}, nullptr), nullptr);
  EXPECT_EQ(decoder.Decode(CQXString((dir / "absent.webp").string().c_str()), {}, nullptr), nullptr);
}

TEST_F(WebpDecoder, FillsAMatchingDestinationAndRefusesOthers) {
  const qxtest::RawImage& reference = corpus.Reference("alpha_lossless");
  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(reference.width, reference.height));
  CQXImageDecodeOptions options;
  options.destinationBitmap = &destination;
  auto bitmap = FromMemory(corpus.Bytes("alpha_lossless"), options);
  ASSERT_NE(bitmap, nullptr);
  // Equal addresses show that the decode wrote straight into the caller's pixels instead of a new
  // store.
  EXPECT_EQ(bitmap->GetData(), destination.GetData());
  // The returned bitmap goes first, so the next comparison also shows that destroying it leaves
  // the caller's pixels in place.
  bitmap.reset();
  EXPECT_LE(qxtest::MaxDifference(BitmapPixels(destination), qxtest::Rgba(reference, true)), 1);

  qxtest::LogCapture log;
  CQXBitmap shorter;
  ASSERT_TRUE(shorter.Create(reference.width, reference.height - 1));
  // Same 40 x 24 size but 16 bits per pixel, so this one fails on depth while the other fails on
  // its 23 rows.
  auto sixteen = destination.CopyAndChangeColorMode(CQXBitmap::RGBA4444, CQXBitmap::None);
  for (CQXBitmap* wrong : {&shorter, sixteen.get()}) {
    options.destinationBitmap = wrong;
    EXPECT_EQ(FromMemory(corpus.Bytes("alpha_lossless"), options), nullptr);
  }
  // One message for each of the two wrong destinations.
  EXPECT_EQ(log.Count("Destination bitmap must be 32 bits of 40 x 24 pixels."), 2u);

  // The texture outlives the load, so it keeps a copy, never the caller's pixels.
  CQXAssetDecoderWEBP front;
  front.SetImageDecoder(std::make_unique<CQXImageDecoderWEBP>());
  CQXImageAssetLoadParams params;
  params.SetDestinationBitmap(&destination);
  const std::string bytes = corpus.Bytes("alpha_lossless");
  auto asset = front.DecodeFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &params, nullptr);
  ASSERT_NE(asset, nullptr);
  // The cast to a reference throws if the asset is of another class, so the test cannot go on with
  // a wrong type.
  auto texture = dynamic_cast<CQXAssetTexture&>(*asset).PeekBitmap();
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->GetData(), destination.GetData());
  EXPECT_EQ(BitmapPixels(*texture), BitmapPixels(destination));
}

TEST_F(WebpDecoder, CancelledDecodeStopsSilentlyAndAcknowledges) {
  qxtest::LogCapture log;
  qxtest::StopTask task;
  // Requested before the decode starts, so the outcome does not depend on timing.
  task.RequestCancellation();
  EXPECT_EQ(FromMemory(corpus.Bytes("large"), {}, &task), nullptr);
  EXPECT_TRUE(task.HonouredCancellation());
  // An empty log is what separates a cancelled decode from a failed one, since both return null.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(WebpDecoder, RecognisesStreamsAndReadsDimensions) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  // The explicit lengths are needed because the literals contain zero bytes, at which a plain
  // conversion would stop. The rows vary one thing each: a full header, one byte short, another
  // form type, another container tag.
  const Case cases[] = {{std::string("RIFF\x10\0\0\0WEBP", 12), true},
                        {std::string("RIFF\x10\0\0\0WEB", 11), false},
                        {std::string("RIFF\x10\0\0\0WAVE", 12), false},
                        {std::string("RIFX\x10\0\0\0WEBP", 12), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        decoder.CanDecode(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<unsigned>(c.bytes.size())),
        c.accepted)
        << c.bytes;
  }

  int width = 0, height = 0;
  ASSERT_TRUE(decoder.GetImageDimensions(CQXString(corpus.File("large").string().c_str()), width, height));
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 80);
  const std::string bytes = corpus.Bytes("alpha_lossy");
  ASSERT_TRUE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                         width, height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 24);

  qxtest::LogCapture log;
  // Eight bytes cover the RIFF tag and the size field but end before the WEBP tag.
  EXPECT_FALSE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), 8, width, height));
  EXPECT_TRUE(log.Contains("GetImageDimensions - Could not get image dimensions."));
  qxtest::TempDir dir;
  qxtest::WriteFile(dir / "empty.webp", "");
  EXPECT_FALSE(decoder.GetImageDimensions(CQXString((dir / "empty.webp").string().c_str()), width, height));
}

}  // namespace
