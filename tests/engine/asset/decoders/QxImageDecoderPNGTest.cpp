/*
 * Runs the PNG decoder, and the asset front built on it, against generated files and checks
 * pixels, refusals, log messages and memory use. A generator script writes the files and their raw
 * straight-alpha pixels once per process, and the tests share that corpus read-only. Expected
 * pixels come from those raw files, passed through a local premultiply step where the decoder
 * premultiplies. Broken variants are made in the tests by cutting, flipping or splicing the bytes
 * of good files. Refusals are judged by a null result, often with the captured log, so the point
 * where a log capture starts or is cleared matters.
 */
#include "asset/decoders/QxImageDecoderPNG.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../QxImageFixtureSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "signal/task/QxTask.h"

namespace {

using qxtest::BitmapPixels;
using qxtest::PeakGrowthKb;

// One generated image: its size and its raw pixels, four bytes each, row by row from the top, so
// pixel (x, y) starts at byte (y * width + x) * 4.
struct Fixture {
  int width = 0;
  int height = 0;
  std::string rgba;  // straight alpha, as the file encodes it
};

// The corpus made once per run by tests/tools/make_png_fixtures.py with Python's zlib.
class PngCorpus {
 public:
  // The function-local static is built on the first call, so the generator runs once however many
  // tests ask for the corpus.
  static PngCorpus& Get() {
    static PngCorpus corpus;
    return corpus;
  }
  std::filesystem::path File(const std::string& name) const { return m_dir / (name + ".png"); }
  std::string Bytes(const std::string& name) const { return qxtest::ReadFile(File(name)); }
  const std::map<std::string, Fixture>& Cases() const { return m_cases; }
  // An unknown name throws std::out_of_range from at() instead of adding an empty case.
  const Fixture& Case(const std::string& name) const { return m_cases.at(name); }
  // An empty map stands for failure: it results both when the script exits with an error and when
  // it lists no image.
  bool Ok() const { return !m_cases.empty(); }

 private:
  // Passes the temporary directory to the script, which leaves NAME.png and NAME.rgba there and
  // prints one "name width height" triple per image. The body needs m_dir to exist already, which
  // holds because members are initialised before it runs.
  PngCorpus() {
    const auto made = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_png_fixtures.py").string()) + " " +
                                  qxtest::ShellQuote(m_dir.Path().string()));
    if (made.status != 0) return;
    std::istringstream lines(made.output);
    std::string name;
    Fixture fixture;
    // Extraction ends the loop at the end of the output or at the first token that does not fit.
    // Names therefore cannot contain spaces.
    while (lines >> name >> fixture.width >> fixture.height) {
      fixture.rgba = qxtest::ReadFile(m_dir / (name + ".rgba"));
      m_cases[name] = fixture;
    }
  }
  qxtest::TempDir m_dir;
  std::map<std::string, Fixture> m_cases;
};

// Multiplies each colour byte by alpha / 255, rounding down, and leaves alpha alone. For example,
// colour 200 with alpha 128 gives 200 * 128 / 255 = 100. The decoder's output is compared byte for
// byte with this, so its rounding has to agree.
std::string Premultiplied(std::string rgba) {
  // Writing the bound as i + 3 < size keeps an empty string from wrapping the unsigned arithmetic,
  // which size() - 3 would do.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // The cast to uint8_t matters where char is signed: alpha 0x80 would otherwise widen to a huge
    // unsigned number.
    const unsigned a = static_cast<uint8_t>(rgba[i + 3]);
    for (size_t k = 0; k < 3; ++k) rgba[i + k] = static_cast<char>(static_cast<uint8_t>(rgba[i + k]) * a / 255);
  }
  return rgba;
}

// Uses a fresh decoder for each call, so no result can depend on an earlier decode. With the
// default arguments it decodes without a task.
std::unique_ptr<CQXBitmap> DecodeBytes(const std::string& bytes, const CQXImageDecodeOptions& options = {},
                                       CQXTaskBase* task = nullptr) {
  CQXImageDecoderPNG decoder;
  return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options, task);
}

class PngDecoder : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing generator gives one
  // clear message rather than an exception from Case(). The corpus itself is already built by
  // then, through the member initialiser below.
  void SetUp() override { ASSERT_TRUE(PngCorpus::Get().Ok()) << "fixture generator failed"; }
  const PngCorpus& corpus = PngCorpus::Get();
  CQXImageDecoderPNG decoder;
};

// Every colour type and depth, from a file and from memory, premultiplied and straight, gives the
// pixels the file encodes; the Adam7 files share their plain twins' expected pixels.
TEST_F(PngDecoder, DecodesEveryKindToTheEncodedPixels) {
  for (const auto& [name, fixture] : corpus.Cases()) {
    SCOPED_TRACE(name);
    for (const bool premultiply : {true, false}) {
      CQXImageDecodeOptions options;
      options.premultiplyAlpha = premultiply;
      const std::string expected = premultiply ? Premultiplied(fixture.rgba) : fixture.rgba;
      auto fromFile = decoder.Decode(CQXString(corpus.File(name).string().c_str()), options, nullptr);
      auto fromMemory = DecodeBytes(corpus.Bytes(name), options);
      // Both sources go through the same checks, so a difference between the file and memory paths
      // shows up as a failure of one of them.
      for (const auto* bitmap : {fromFile.get(), fromMemory.get()}) {
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), fixture.width);
        EXPECT_EQ(bitmap->GetHeight(), fixture.height);
        EXPECT_EQ(bitmap->GetDepth(), 32);
        // Comparing inside EXPECT_TRUE keeps a mismatch from dumping two binary strings into the
        // test output.
        EXPECT_TRUE(BitmapPixels(*bitmap) == expected);
      }
    }
  }
  // A half-transparent red, worked out by hand.
  auto red = DecodeBytes(corpus.Bytes("halfred"));
  ASSERT_NE(red, nullptr);
  // Red 0xFF at alpha 0x80 gives 255 * 128 / 255 = 128 = 0x80. This checks the decoder without
  // relying on Premultiplied(). The explicit length is needed because the literal contains zero
  // bytes.
  EXPECT_EQ(BitmapPixels(*red), std::string("\x80\x00\x00\x80", 4));
}

TEST_F(PngDecoder, ScalesByNearestNeighbour) {
  auto pixelOf = [&](const std::string& name, int x, int y) {
    const Fixture& f = corpus.Case(name);
    return f.rgba.substr(static_cast<size_t>(y * f.width + x) * 4, 4);
  };
  CQXImageDecodeOptions half;
  half.targetWidth = 2;
  half.targetHeight = 2;
  auto down = DecodeBytes(corpus.Bytes("scale4"), half);
  ASSERT_NE(down, nullptr);
  // Halving keeps source columns and rows 0 and 2, the first of each pair, with no averaging.
  EXPECT_EQ(BitmapPixels(*down),
            pixelOf("scale4", 0, 0) + pixelOf("scale4", 2, 0) + pixelOf("scale4", 0, 2) + pixelOf("scale4", 2, 2));

  CQXImageDecodeOptions twice;
  twice.targetWidth = 4;
  twice.targetHeight = 4;
  auto up = DecodeBytes(corpus.Bytes("scale2"), twice);
  ASSERT_NE(up, nullptr);
  std::string expected;
  // Doubling repeats each source pixel in a 2 x 2 block: output columns 0 and 1 come from source
  // column 0, and 2 and 3 from column 1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) expected += pixelOf("scale2", x / 2, y / 2);
  EXPECT_EQ(BitmapPixels(*up), expected);

  // One axis given: the other keeps the image's own size.
  CQXImageDecodeOptions heightOnly;
  heightOnly.targetHeight = 10;
  auto squeezed = DecodeBytes(corpus.Bytes("scale20"), heightOnly);
  ASSERT_NE(squeezed, nullptr);
  EXPECT_EQ(squeezed->GetWidth(), 20);
  EXPECT_EQ(squeezed->GetHeight(), 10);
  // Output row 3 comes from source row 6, as the height is halved, while column 5 stays column 5.
  // Swapping the axes or scaling both would pick another pixel.
  EXPECT_EQ(BitmapPixels(*squeezed).substr(static_cast<size_t>(3 * 20 + 5) * 4, 4), pixelOf("scale20", 5, 6));
}

// Input that is not a whole PNG fails with the message of its kind and no bitmap; every prefix of a
// file and every single corrupted byte of the image data is survived (the sanitizer run checks
// that nothing leaks or reads out of bounds on the way out).
TEST_F(PngDecoder, RefusesBrokenInputCleanly) {
  qxtest::LogCapture log;
  const std::string full = corpus.Bytes("palette8");
  qxtest::TempDir dir;

  // Three bytes are fewer than the eight of a PNG signature. The file and memory paths report this
  // with different messages, so each is checked separately.
  qxtest::WriteFile(dir / "short.png", full.substr(0, 3));
  EXPECT_EQ(decoder.Decode(CQXString((dir / "short.png").string().c_str()), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("File is not a png."));

  EXPECT_EQ(DecodeBytes(full.substr(0, 3)), nullptr);
  EXPECT_TRUE(log.Contains("Error signaled in PNG library code."));

  // Long enough to hold a signature but not a matching one, which separates a wrong format from
  // input that is too short.
  EXPECT_EQ(DecodeBytes("GIF89a......"), nullptr);
  EXPECT_TRUE(log.Contains("Stream does not specify a png."));

  EXPECT_EQ(decoder.Decode(CQXString((dir / "absent.png").string().c_str()), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Could not open file:"));

  // The same library message was logged by the short memory input above, so without clearing, the
  // check after the truncated file would pass on the old entry.
  log.Clear();
  // Twenty bytes take away the 12-byte IEND chunk and the last eight bytes of the chunk before it.
  qxtest::WriteFile(dir / "truncated.png", full.substr(0, full.size() - 20));
  EXPECT_EQ(decoder.Decode(CQXString((dir / "truncated.png").string().c_str()), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Error signaled in PNG library code."));

  for (const std::string name : {"palette8", "rgba8_adam7", "grey1"}) {
    const std::string bytes = corpus.Bytes(name);
    // The longest prefix tried has size - 13 bytes, so it lacks IEND and at least one byte of the
    // chunk before. Prefixes that lose only part of IEND are left out, as the image data is
    // complete by then.
    for (size_t length = 1; length < bytes.size() - 12; ++length) {
      EXPECT_EQ(DecodeBytes(bytes.substr(0, length)), nullptr) << name << " cut at " << length;
    }
    // Every byte after the signature changed in turn: the CRCs catch most, the inflater the rest.
    for (size_t i = 8; i < bytes.size(); ++i) {
      std::string corrupt = bytes;
      // XOR with a nonzero constant changes the byte whatever its value, so no round of the loop
      // tests the intact file.
      corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
      auto bitmap = DecodeBytes(corrupt);
      // Either outcome is accepted, but a bitmap that does come back must still have the size of
      // the original image at four bytes per pixel.
      if (bitmap != nullptr) {
        EXPECT_EQ(bitmap->GetDataSize(), corpus.Case(name).width * corpus.Case(name).height * 4);
      }
    }
  }
}

// A chunk that declares far more bytes than the file holds (here 1.5 GB in a file of a few dozen)
// ends the decode at its header: nothing of the declared length is allocated, whatever the chunk.
TEST_F(PngDecoder, ChunksDeclaringMoreThanTheFileHoldsAreRefusedAtOnce) {
  const std::string image = corpus.Bytes("grey1");
  // Eight signature bytes plus the IHDR chunk: 4 for length, 4 for type, 13 of data and 4 of CRC.
  // Offset 33 is thus the first place where another chunk can stand.
  constexpr size_t kAfterHeader = 8 + 25;
  struct Case {
    const char* kind;
    size_t at;
  };
  // The first three cases put the chunk ahead of the image data; the last puts it after, just
  // before the 12-byte IEND.
  const Case cases[] = {
      {"tEXt", kAfterHeader},
      {"zTXt", kAfterHeader},
      {"iTXt", kAfterHeader},
      {"tEXt", image.size() - 12},
  };
  qxtest::TempDir dir;
  qxtest::LogCapture log;
  for (const Case& c : cases) {
    const std::string label = std::string(c.kind) + " at " + std::to_string(c.at);
    // The big-endian length 0x59682F00 is 1,500,000,000, but just nine data bytes follow:
    // "Comment", a zero byte and "x". Explicit lengths keep the embedded zeros, at which a plain
    // literal would be cut.
    const std::string lie = std::string("\x59\x68\x2F\x00", 4) + c.kind + std::string("Comment\0x", 9);
    const std::string bytes = image.substr(0, c.at) + lie + image.substr(c.at);
    qxtest::WriteFile(dir / "lie.png", bytes);
    const CQXString path((dir / "lie.png").string().c_str());
    // All four calls run inside the measured block, so the growth covers decoding and dimension
    // reading, from file and from memory.
    const long growth = PeakGrowthKb([&] {
      EXPECT_EQ(DecodeBytes(bytes), nullptr) << label;
      EXPECT_EQ(decoder.Decode(path, {}, nullptr), nullptr) << label;
      int width = 0, height = 0;
      const bool known = decoder.GetImageDimensions(path, width, height);
      // Dimensions can still be read when the bad chunk comes after the image data, because
      // reading them does not get that far. Ahead of the image data, it makes the read fail.
      EXPECT_EQ(known, c.at != kAfterHeader) << label;
      EXPECT_EQ(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int>(bytes.size()), width, height),
                known)
          << label;
    });
    // A negative growth means that the peak could not be measured. The skip leaves the test here,
    // after the first case's results were checked but before the other cases and the final log
    // check.
    if (growth < 0) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    // The limit is 64 MB in kB, far above ordinary decoding of this small image and far below the
    // roughly 1.46 million kB that the chunk declares.
    EXPECT_LT(growth, 64 * 1024) << label << ": kB allocated for the declared length";
  }
  EXPECT_TRUE(log.Contains("Error signaled in PNG library code."));
}

// A header that claims more pixels than any screen needs is refused before rows are allocated.
TEST_F(PngDecoder, RefusesOversizeImagesAndTargetsBeforeAllocating) {
  qxtest::LogCapture log;
  EXPECT_EQ(DecodeBytes(qxtest::ReadFile(corpus.File("rgba8").parent_path() / "huge_header.png")), nullptr);
  // Covers zero, negatives on either axis, and a product of 2^40 pixels, which overflows 32-bit
  // arithmetic although each side fits.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {-2, 5}, {5, -7}, {1 << 20, 1 << 20}}) {
    CQXImageDecodeOptions options;
    options.targetWidth = w;
    options.targetHeight = h;
    EXPECT_EQ(DecodeBytes(corpus.Bytes("rgba8"), options), nullptr) << w << " x " << h;
  }
  EXPECT_TRUE(log.Contains("Target size"));
}

TEST_F(PngDecoder, FillsAMatchingDestinationAndRefusesOthers) {
  const Fixture& f = corpus.Case("rgba8");
  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(f.width, f.height));
  CQXImageDecodeOptions options;
  options.destinationBitmap = &destination;
  auto bitmap = DecodeBytes(corpus.Bytes("rgba8"), options);
  ASSERT_NE(bitmap, nullptr);
  // Equal data pointers show that the decoder wrote straight into the caller's memory and returned
  // a bitmap that refers to it, so the caller's bitmap has to outlive the returned one.
  EXPECT_EQ(bitmap->GetData(), destination.GetData());
  EXPECT_EQ(BitmapPixels(destination), Premultiplied(f.rgba));
  bitmap.reset();
  EXPECT_NE(destination.GetData(), nullptr);  // the working bitmap never owned the caller's pixels

  qxtest::LogCapture log;
  CQXBitmap wrongSize;
  ASSERT_TRUE(wrongSize.Create(f.width - 1, f.height));
  options.destinationBitmap = &wrongSize;
  EXPECT_EQ(DecodeBytes(corpus.Bytes("rgba8"), options), nullptr);
  // The copy has the right width and height, so its 16-bit depth alone can cause the refusal.
  auto sixteen = destination.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  ASSERT_NE(sixteen, nullptr);
  options.destinationBitmap = sixteen.get();
  EXPECT_EQ(DecodeBytes(corpus.Bytes("rgba8"), options), nullptr);
  // Wrong size and wrong depth share one message, so the count must be exactly two, one for each
  // refusal.
  EXPECT_EQ(log.Count("Destination bitmap must be 32 bits"), 2u);
}

TEST_F(PngDecoder, CancelledDecodeStopsSilentlyAndAcknowledges) {
  qxtest::LogCapture log;
  qxtest::StopTask task;
  // Requested before the decode starts, so the outcome does not depend on timing.
  task.RequestCancellation();
  EXPECT_EQ(DecodeBytes(corpus.Bytes("tall_adam7"), {}, &task), nullptr);
  EXPECT_TRUE(task.HonouredCancellation());
  EXPECT_TRUE(log.Lines().empty());

  // The counterpart: a task with no request must neither stop the decode nor be marked as having
  // honoured one.
  qxtest::StopTask idle;
  EXPECT_NE(DecodeBytes(corpus.Bytes("tall_adam7"), {}, &idle), nullptr);
  EXPECT_FALSE(idle.HonouredCancellation());
}

TEST_F(PngDecoder, ReadsDimensionsFromHeaders) {
  int width = 0, height = 0;
  ASSERT_TRUE(decoder.GetImageDimensions(CQXString(corpus.File("palette4").string().c_str()), width, height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  const std::string bytes = corpus.Bytes("rgb8");
  ASSERT_TRUE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                         width, height));
  EXPECT_EQ(width, 9);
  EXPECT_EQ(height, 4);

  qxtest::LogCapture log;
  qxtest::TempDir dir;
  qxtest::WriteFile(dir / "text.png", "not a picture at all");
  EXPECT_FALSE(decoder.GetImageDimensions(CQXString((dir / "text.png").string().c_str()), width, height));
  // Twelve bytes hold the signature and the length field of the first chunk, but neither width nor
  // height.
  EXPECT_FALSE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), 12, width, height));
}

// ---- The image front: load parameters, colour modes, nine-patch handling.

class ImageFront : public PngDecoder {
 protected:
  // Decodes through the front and returns the texture's bitmap, or null if the decode failed or
  // gave another asset type; dynamic_cast passes a null asset through as null. The shared pointer
  // keeps the bitmap usable after the local asset is gone.
  std::shared_ptr<CQXBitmap> Load(const std::filesystem::path& path, const CQXAssetLoadParams* params) {
    auto asset = front.DecodeFromPath(CQXString(path.string().c_str()), params, nullptr);
    auto* texture = dynamic_cast<CQXAssetTexture*>(asset.get());
    return texture != nullptr ? texture->PeekBitmap() : nullptr;
  }
  CQXAssetDecoderPNG front;
};

TEST_F(ImageFront, LoadParamsDefaultsCloneAndEffectiveMode) {
  CQXImageAssetLoadParams params;
  EXPECT_EQ(params.GetTargetWidth(), -1);
  EXPECT_EQ(params.GetTargetHeight(), -1);
  EXPECT_FALSE(params.IsNinePatch());
  EXPECT_EQ(params.GetColorMode(), CQXImageAssetLoadParams::Default);
  CQXBitmap destination;
  // Every setting is moved off its default before cloning, so a field that Clone() forgot would
  // show up as a default value below.
  params.SetTargetSize(3, 4);
  params.SetNinePatch(true);
  params.SetDestinationBitmap(&destination);
  params.SetColorMode(CQXImageAssetLoadParams::RGB565Dithered);
  auto copy = params.Clone();
  // This has to pass before the static_cast below, which does no type check of its own.
  ASSERT_EQ(&copy->GetRuntimeTypeInfo(), &CQXImageAssetLoadParams::GetClassTypeInfo());
  const auto& image = static_cast<const CQXImageAssetLoadParams&>(*copy);
  EXPECT_EQ(image.GetTargetWidth(), 3);
  EXPECT_EQ(image.GetTargetHeight(), 4);
  EXPECT_TRUE(image.IsNinePatch());
  // Cloning copies the pointer, not the bitmap, so the destination must outlive the clones too.
  EXPECT_EQ(image.GetDestinationBitmap(), &destination);
  EXPECT_EQ(image.GetColorMode(), CQXImageAssetLoadParams::RGB565Dithered);
  EXPECT_NE(QxCreateByName<CQXAssetLoadParams>("CQXImageAssetLoadParams"), nullptr);
  EXPECT_EQ(CQXImageAssetLoadParams::GetEffectiveColorMode(CQXImageAssetLoadParams::Default),
            CQXImageAssetLoadParams::RGBA8888);
}

TEST_F(ImageFront, ChoosesByContentExtensionAndParams) {
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(front.CanDecode(signature, 8));
  EXPECT_FALSE(front.CanDecode(signature, 4));
  EXPECT_TRUE(front.SupportsExtension(CQXString("png")));
  EXPECT_FALSE(front.SupportsExtension(CQXString("jpg")));
  CQXImageAssetLoadParams image;
  CQXShaderObjectAssetLoadParams shader(0, 1);
  EXPECT_TRUE(front.SupportsLoadParams(&image));
  EXPECT_FALSE(front.SupportsLoadParams(&shader));
  // Null is refused here, yet decoding accepts null parameters and uses defaults, so this answer
  // says nothing about whether a load without parameters works.
  EXPECT_FALSE(front.SupportsLoadParams(nullptr));
  EXPECT_TRUE(front.SupportsType(CQXAssetTexture::GetClassTypeInfo()));
}

TEST_F(ImageFront, ConvertsToTheColourMode) {
  struct Case {
    // Held as a plain int and cast on use, so the table can list raw mode values, 9 among them,
    // next to the format that each must produce.
    int mode;
    CQXBitmap::ColorMode expected;
    int depth;
  };
  const Case cases[] = {{0, CQXBitmap::RGBA8888, 32}, {1, CQXBitmap::RGBA8888, 32}, {9, CQXBitmap::RGBA8888, 32},
                        {2, CQXBitmap::RGBA4444, 16}, {3, CQXBitmap::RGBA4444, 16}, {4, CQXBitmap::RGB565, 16},
                        {5, CQXBitmap::RGB565, 16}};
  // Despite its name this holds premultiplied pixels, which is what the front delivers by default.
  const std::string straight = Premultiplied(corpus.Case("rgba8").rgba);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CQXImageAssetLoadParams params;
    params.SetColorMode(static_cast<CQXImageAssetLoadParams::ColorMode>(c.mode));
    auto bitmap = Load(corpus.File("rgba8"), &params);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetColorMode(), c.expected);
    EXPECT_EQ(bitmap->GetDepth(), c.depth);
    // Pixels are compared just for the 32-bit modes; 16-bit modes drop low bits, so they could not
    // match the source exactly.
    if (c.depth == 32) {
      EXPECT_EQ(BitmapPixels(*bitmap), straight);
    }
  }
  // No parameters: the defaults (own size, 32 bits, premultiplied).
  auto plain = Load(corpus.File("rgba8"), nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(BitmapPixels(*plain), straight);
}

// Dithering would smear a nine-patch's border markers: a ".9.png" name or the flag on a memory
// load turns it off; the flag on a path load only keeps the CPU bitmap.
TEST_F(ImageFront, NinePatchIsNeverDithered) {
  qxtest::TempDir dir;
  const std::string bytes = corpus.Bytes("rgba8");
  // The same bytes go under three names, so differences between the path loads below come from the
  // name or the parameters, not the image.
  qxtest::WriteFile(dir / "frame.9.png", bytes);
  qxtest::WriteFile(dir / "frame.png", bytes);
  qxtest::WriteFile(dir / "frame.9.PNG", bytes);

  CQXImageAssetLoadParams plainMode;
  plainMode.SetColorMode(CQXImageAssetLoadParams::RGBA4444);
  CQXImageAssetLoadParams dithered;
  dithered.SetColorMode(CQXImageAssetLoadParams::RGBA4444Dithered);
  const std::string undithered = BitmapPixels(*Load(dir / "frame.png", &plainMode));
  const std::string withDither = BitmapPixels(*Load(dir / "frame.png", &dithered));
  // Without this guard the later comparisons could pass even if dithering did nothing.
  ASSERT_NE(undithered, withDither);  // the fixture is busy enough for dithering to show

  EXPECT_EQ(BitmapPixels(*Load(dir / "frame.9.png", &dithered)), undithered);
  // The suffix match is case-sensitive: the upper-case name is dithered like an ordinary image.
  EXPECT_EQ(BitmapPixels(*Load(dir / "frame.9.PNG", &dithered)), withDither);
  CQXImageAssetLoadParams flagged = dithered;
  flagged.SetNinePatch(true);
  EXPECT_EQ(BitmapPixels(*Load(dir / "frame.png", &flagged)), withDither);
  // A memory load has no file name to inspect, so the flag alone decides here.
  auto asset = front.DecodeFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &flagged, nullptr);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(BitmapPixels(*dynamic_cast<CQXAssetTexture&>(*asset).PeekBitmap()), undithered);
  EXPECT_EQ(dynamic_cast<CQXAssetTexture&>(*asset).GetHardwareOption(), 0u);
}

// The texture outlives the call, so it never keeps a pointer into the caller's bitmap.
TEST_F(ImageFront, DestinationBitmapIsFilledButNotShared) {
  const Fixture& f = corpus.Case("rgba8");
  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(f.width, f.height));
  CQXImageAssetLoadParams params;
  params.SetDestinationBitmap(&destination);
  auto bitmap = Load(corpus.File("rgba8"), &params);
  ASSERT_NE(bitmap, nullptr);
  // Different pointers but equal pixels: the front fills the caller's bitmap and gives the texture
  // its own copy.
  EXPECT_NE(bitmap->GetData(), destination.GetData());
  EXPECT_EQ(BitmapPixels(*bitmap), BitmapPixels(destination));
  EXPECT_EQ(BitmapPixels(destination), Premultiplied(f.rgba));
}

TEST_F(ImageFront, FailuresAndReloads) {
  qxtest::LogCapture log;
  qxtest::TempDir dir;
  // Forty bytes cover the signature and IHDR (33 bytes) plus seven bytes of the next chunk, so the
  // header is valid and the failure comes later.
  qxtest::WriteFile(dir / "broken.png", corpus.Bytes("rgb8").substr(0, 40));
  EXPECT_EQ(front.DecodeFromPath(CQXString((dir / "broken.png").string().c_str()), nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Image [" + (dir / "broken.png").string() + "] was not decoded successfully."));
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(front.DecodeFromMemory(junk, sizeof junk, nullptr, nullptr), nullptr);
  // The wording without a bracketed path cannot match the earlier file message, so this proves
  // that the memory load logged its own.
  EXPECT_TRUE(log.Contains("Image was not decoded successfully."));

  // A cancelled load fails without the front's message.
  log.Clear();
  qxtest::StopTask task;
  task.RequestCancellation();
  EXPECT_EQ(front.DecodeFromPath(CQXString(corpus.File("rgb8").string().c_str()), nullptr, &task), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  auto asset = front.DecodeFromPath(CQXString(corpus.File("rgb8").string().c_str()), nullptr, nullptr);
  ASSERT_NE(asset, nullptr);
  // No path is passed, so reloading relies on what the asset kept from its first load by path.
  EXPECT_TRUE(front.ReloadFromPath(asset, nullptr));
  const std::string other = corpus.Bytes("grey8");
  EXPECT_TRUE(front.ReloadFromMemory(asset, reinterpret_cast<const uint8_t*>(other.data()), other.size(), nullptr));
  // The first image is 9 pixels wide, so a width of 6 shows that the reload replaced the content
  // of the existing asset.
  EXPECT_EQ(dynamic_cast<CQXAssetTexture&>(*asset).GetWidth(), 6);
  EXPECT_FALSE(front.ReloadFromPath(nullptr, nullptr));
}

}  // namespace
