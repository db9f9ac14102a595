/*
 * Tests the JPEG decoder against an independent one: command-line tools make a small set of JPEG
 * files, djpeg decodes each to reference pixels, and the tests compare the decoder's output with
 * them. The set is a shared static, while each test gets a fresh decoder from the fixture.
 * Damaged, cut, oversized and cancelled input must give a null bitmap, with the captured log
 * telling which refusal took place. The last test goes through the asset decoder that wraps the
 * image decoder and produces a texture.
 */
#include "asset/decoders/QxImageDecoderJPG.h"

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

// JPEG files made once per run by cjpeg (and ImageMagick for CMYK), each with djpeg's own decode of
// it as the reference.
class JpegCorpus {
 public:
  static JpegCorpus& Get() {
    static JpegCorpus corpus;
    return corpus;
  }
  std::filesystem::path File(const std::string& name) const { return m_dir / (name + ".jpg"); }
  std::string Bytes(const std::string& name) const { return qxtest::ReadFile(File(name)); }
  // djpeg's decode as RGBA.
  const std::string& Reference(const std::string& name) const { return m_references.at(name); }
  const std::vector<std::string>& Names() const { return m_names; }
  bool Ok() const { return m_ok; }

 private:
  // Fatal assertions cannot be used in a constructor, so tool failures are gathered in m_ok and
  // turned into a test failure by SetUp.
  JpegCorpus() {
    const auto photo = m_dir / "photo.ppm";
    const auto tall = m_dir / "tall.ppm";
    // Tests rely on these sizes: 48 x 32 for the photo in the destination checks, 8 x 100 for the
    // tall picture in the scaling table.
    qxtest::WriteFile(photo, qxtest::PnmBytes(qxtest::Pattern(48, 32, false)));
    qxtest::WriteFile(tall, qxtest::PnmBytes(qxtest::Pattern(8, 100, false)));
    // Each command writes its JPEG to standard output, since the loop below appends the
    // redirection to the file. The map also fixes the order of m_names, which is alphabetical.
    const std::map<std::string, std::string> commands = {
        {"baseline", "cjpeg -quality 92 " + Quoted(photo)},
        {"progressive", "cjpeg -quality 92 -progressive " + Quoted(photo)},
        {"grey", "cjpeg -grayscale " + Quoted(photo)},
        {"restarts", "cjpeg -sample 1x1 -restart 1 " + Quoted(photo)},
        {"tall", "cjpeg -quality 95 -sample 1x1 " + Quoted(tall)},
        {"cmyk", "convert " + Quoted(photo) + " -colorspace CMYK -quality 95 jpg:-"},
        {"red_cmyk", "convert -size 16x8 xc:red -colorspace CMYK -quality 100 jpg:-"},
    };
    m_ok = true;
    for (const auto& [name, command] : commands) {
      // m_ok stands last so that a failure sticks but does not short-circuit the tools for the
      // remaining names. When making the JPEG fails, djpeg is not run for it.
      m_ok = qxtest::Tool(command + " > " + Quoted(File(name))) &&
             qxtest::Tool("djpeg -pnm " + Quoted(File(name)) + " > " + Quoted(m_dir / (name + ".pnm"))) && m_ok;
      m_references[name] = qxtest::Rgba(qxtest::ReadPnm(qxtest::ReadFile(m_dir / (name + ".pnm"))), false);
      m_names.push_back(name);
    }
  }
  qxtest::TempDir m_dir;
  std::map<std::string, std::string> m_references;
  std::vector<std::string> m_names;
  bool m_ok = false;
};

class JpegDecoder : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test compares against missing
  // references.
  void SetUp() override { ASSERT_TRUE(corpus.Ok()) << "fixture tools failed"; }
  std::unique_ptr<CQXBitmap> FromMemory(const std::string& bytes, const CQXImageDecodeOptions& options = {},
                                        CQXTaskBase* task = nullptr) {
    return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options,
                          task);
  }
  std::unique_ptr<CQXBitmap> FromFile(const std::filesystem::path& path, const CQXImageDecodeOptions& options = {}) {
    return decoder.Decode(CQXString(path.string().c_str()), options, nullptr);
  }
  const JpegCorpus& corpus = JpegCorpus::Get();
  CQXImageDecoderJPG decoder;
};

// Colour (4:2:0 and 4:4:4 with restart markers), progressive, grey and Adobe CMYK files give the
// pixels djpeg gives, opaque, from a file and from memory. djpeg rounds the CMYK product where the
// decoder truncates, hence the tolerance of one.
TEST_F(JpegDecoder, DecodesEveryKindAsDjpegDoes) {
  for (const std::string& name : corpus.Names()) {
    SCOPED_TRACE(name);
    const std::string& expected = corpus.Reference(name);
    auto fromFile = FromFile(corpus.File(name));
    auto fromMemory = FromMemory(corpus.Bytes(name));
    for (const auto* bitmap : {fromFile.get(), fromMemory.get()}) {
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetDepth(), 32);
      // Width and height are not compared for each file, so the byte count checks the area: 48 x
      // 32 pixels must give 6144 bytes.
      EXPECT_EQ(static_cast<size_t>(bitmap->GetDataSize()), expected.size());
      EXPECT_LE(qxtest::MaxDifference(BitmapPixels(*bitmap), expected), name.find("cmyk") != std::string::npos ? 1 : 0);
    }
  }
  // The stored Adobe CMYK of pure red is c = 255, m = 0, y = 0, k = 255.
  auto red = FromMemory(corpus.Bytes("red_cmyk"));
  ASSERT_NE(red, nullptr);
  // Each channel is the stored ink times k over 255: red is 255 * 255 / 255 = 255, green and blue
  // are 0 * 255 / 255 = 0. These divide exactly, so no tolerance is needed.
  EXPECT_EQ(BitmapPixels(*red).substr(0, 4), std::string("\xFF\x00\x00\xFF", 4));
  auto grey = FromMemory(corpus.Bytes("grey"));
  ASSERT_NE(grey, nullptr);
  const std::string greyPixels = BitmapPixels(*grey);
  for (size_t i = 0; i < greyPixels.size(); i += 4) {
    ASSERT_TRUE(greyPixels[i] == greyPixels[i + 1] && greyPixels[i] == greyPixels[i + 2] && greyPixels[i + 3] == '\xFF')
        << "pixel " << i / 4;
  }
}

// Source line D (from 1) fills rows trunc((D - 1) * th / H) to trunc(D * th / H); columns step by
// W / tw. Checked against the unscaled decode of the 8 x 100 file.
TEST_F(JpegDecoder, ScalesByWholeSourceLinesAndColumns) {
  const std::string full = BitmapPixels(*FromMemory(corpus.Bytes("tall")));
  const auto pixel = [&](int x, int y) { return full.substr(static_cast<size_t>(y * 8 + x) * 4, 4); };
  struct Case {
    int width, height;
    int (*sourceRow)(int);
    std::vector<int> sourceColumns;
  };
  // A width of -1 keeps the source's 8 columns even though the height changes; the proportions are
  // not preserved. For width 3 the step is 8 / 3, so the columns are 0, trunc(2.67) = 2 and
  // trunc(5.33) = 5.
  const Case cases[] = {
      {-1, 50, [](int r) { return 2 * r + 1; }, {0, 1, 2, 3, 4, 5, 6, 7}},
      {-1, 200, [](int r) { return r / 2; }, {0, 1, 2, 3, 4, 5, 6, 7}},
      {3, 100, [](int r) { return r; }, {0, 2, 5}},
      {16, 30, [](int r) { return (r * 10 + 9) / 3; }, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CQXImageDecodeOptions options;
    options.targetWidth = c.width;
    options.targetHeight = c.height;
    auto bitmap = FromMemory(corpus.Bytes("tall"), options);
    ASSERT_NE(bitmap, nullptr);
    // Taken from the column list because c.width may be -1.
    const int width = static_cast<int>(c.sourceColumns.size());
    ASSERT_EQ(bitmap->GetWidth(), width);
    ASSERT_EQ(bitmap->GetHeight(), c.height);
    std::string expected;
    for (int r = 0; r < c.height; ++r)
      for (int column : c.sourceColumns) expected += pixel(column, c.sourceRow(r));
    EXPECT_TRUE(BitmapPixels(*bitmap) == expected);
  }
}

// Every cut of a file and every single changed byte ends cleanly (the sanitizer run checks that the
// working bitmap and the library's buffers are freed on each way out). A cut inside the coded
// data is refused rather than padded with grey; only the end marker may be missing.
TEST_F(JpegDecoder, RefusesCutAndDamagedStreamsCleanly) {
  qxtest::LogCapture log;
  for (const std::string name : {"baseline", "progressive", "grey", "restarts"}) {
    const std::string bytes = corpus.Bytes(name);
    // The longest cut drops the two-byte end marker and one byte of coded data; the shortest is
    // empty input.
    for (size_t length = 0; length + 2 < bytes.size(); ++length) {
      EXPECT_EQ(FromMemory(bytes.substr(0, length)), nullptr) << name << " cut at " << length;
    }
    auto withoutEnd = FromMemory(bytes.substr(0, bytes.size() - 2));
    ASSERT_NE(withoutEnd, nullptr) << name;
    EXPECT_EQ(BitmapPixels(*withoutEnd), corpus.Reference(name)) << name;
    // Starts after the two-byte start marker, so the damage falls on what follows it.
    for (size_t i = 2; i < bytes.size(); ++i) {
      std::string damaged = bytes;
      // XOR with a nonzero value changes any byte; a marker's 0xFF becomes 0xA5 and is no longer a
      // marker.
      damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
      auto bitmap = FromMemory(damaged);
      if (bitmap != nullptr) {
        EXPECT_EQ(bitmap->GetDepth(), 32);
        // Damage may alter the size in the header, so a bitmap that does come back is held to 2^26
        // pixels of four bytes.
        EXPECT_LE(bitmap->GetDataSize(), 4 * (1 << 26));
      }
    }
  }
  // Both ways of refusing must have occurred somewhere in the loops: an error raised by the
  // library, and data that ran out after decoding had begun.
  EXPECT_TRUE(log.Contains("Signaled in JPG library code."));
  EXPECT_TRUE(log.Contains("Image data ended before the picture was complete."));

  // Cleared so that the checks below cannot be met by messages from the loops above.
  log.Clear();
  qxtest::TempDir dir;
  qxtest::WriteFile(dir / "cut.jpg", corpus.Bytes("baseline").substr(0, 100));
  EXPECT_EQ(FromFile(dir / "cut.jpg"), nullptr);
  EXPECT_TRUE(log.Contains("Error signaled in JPG library code."));
  EXPECT_EQ(FromFile(dir / "absent.jpg"), nullptr);
  EXPECT_TRUE(log.Contains("Could not open file."));
  EXPECT_EQ(decoder.Decode(CQXString(), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No filename given."));
  EXPECT_EQ(decoder.Decode(nullptr, -5, {}, nullptr), nullptr);
}

TEST_F(JpegDecoder, ChecksSizesAndTheDestinationBeforeDecoding) {
  qxtest::LogCapture log;
  // The frame header's height and width (after the 0xFFC0 marker, length and precision) set to 60000.
  std::string huge = corpus.Bytes("baseline");
  const size_t frame = huge.find("\xFF\xC0", 2);
  ASSERT_NE(frame, std::string::npos);
  // The offset of 5 skips the marker (2 bytes), the segment length (2) and the precision (1).
  // 0xEA60 is 60000, and the product of the two sides is 3.6 thousand million pixels, more than a
  // signed 32-bit integer holds.
  huge.replace(frame + 5, 4, std::string("\xEA\x60\xEA\x60", 4));
  EXPECT_EQ(FromMemory(huge), nullptr);
  EXPECT_TRUE(log.Contains("Image 60000x60000 is larger than the largest image decoded"));

  CQXImageDecodeOptions zero;
  zero.targetWidth = 0;
  EXPECT_EQ(FromMemory(corpus.Bytes("baseline"), zero), nullptr);
  // The height was left unset, and the message shows 32: the image's own height has been filled in
  // before the size is checked.
  EXPECT_TRUE(log.Contains("Target size 0 x 32 is not supported."));

  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(48, 32));
  CQXImageDecodeOptions into;
  into.destinationBitmap = &destination;
  auto bitmap = FromMemory(corpus.Bytes("baseline"), into);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetData(), destination.GetData());
  // Releasing the result first shows that it does not own the pixels: the destination must still
  // hold them afterwards.
  bitmap.reset();
  EXPECT_EQ(BitmapPixels(destination), corpus.Reference("baseline"));

  CQXBitmap narrow;
  ASSERT_TRUE(narrow.Create(47, 32));
  auto sixteen = destination.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  // One bitmap is a single column too narrow, the other has the right size but 16 bits; each must
  // be refused with the same message.
  for (CQXBitmap* wrong : {&narrow, sixteen.get()}) {
    into.destinationBitmap = wrong;
    EXPECT_EQ(FromMemory(corpus.Bytes("baseline"), into), nullptr);
  }
  EXPECT_EQ(log.Count("Destination bitmap must be 32 bits of 48 x 32 pixels."), 2u);
}

TEST_F(JpegDecoder, CancelledDecodeStopsSilentlyAndAcknowledges) {
  qxtest::LogCapture log;
  qxtest::StopTask task;
  // Requested before the decode starts, so the decoder has to notice it by itself and return null.
  task.RequestCancellation();
  EXPECT_EQ(FromMemory(corpus.Bytes("progressive"), {}, &task), nullptr);
  EXPECT_TRUE(task.HonouredCancellation());
  // An empty log tells a cancelled decode from a failed one, which reports an error.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(JpegDecoder, ReadsDimensionsFromHeaders) {
  int width = 0, height = 0;
  ASSERT_TRUE(decoder.GetImageDimensions(CQXString(corpus.File("tall").string().c_str()), width, height));
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 100);
  const std::string bytes = corpus.Bytes("progressive");
  ASSERT_TRUE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                         width, height));
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 32);

  // The library's errors give false, never an exit of the program.
  qxtest::LogCapture log;
  qxtest::TempDir dir;
  qxtest::WriteFile(dir / "text.jpg", "not a picture at all");
  EXPECT_FALSE(decoder.GetImageDimensions(CQXString((dir / "text.jpg").string().c_str()), width, height));
  EXPECT_TRUE(log.Contains("Could not read header."));
  // The first 20 bytes of a valid file end before the frame header that holds the size.
  EXPECT_FALSE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()), 20, width, height));
  EXPECT_TRUE(log.Contains("Signaled in JPG library code."));
}

// The asset decoder the application registers for ".jpg" and ".jpeg".
TEST_F(JpegDecoder, AssetDecoderChoosesByContentAndFillsTextures) {
  CQXAssetDecoderJPG front;
  front.SetImageDecoder(std::make_unique<CQXImageDecoderJPG>());
  const uint8_t start[] = {0xFF, 0xD8, 0xFF};
  EXPECT_TRUE(front.CanDecode(start, 3));
  // A single matching byte is not enough to recognise the format.
  EXPECT_FALSE(front.CanDecode(start, 1));
  EXPECT_EQ(&front.GetRuntimeTypeInfo(), &CQXAssetDecoderJPG::GetClassTypeInfo());

  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(48, 32));
  CQXImageAssetLoadParams params;
  params.SetDestinationBitmap(&destination);
  auto asset = front.DecodeFromPath(CQXString(corpus.File("baseline").string().c_str()), &params, nullptr);
  ASSERT_NE(asset, nullptr);
  // The cast to a reference throws if the asset is not a texture, which fails the test.
  auto bitmap = dynamic_cast<CQXAssetTexture&>(*asset).PeekBitmap();
  ASSERT_NE(bitmap, nullptr);
  // Different addresses show that the texture does not share the caller's pixels, so later changes
  // to the destination leave it alone.
  EXPECT_NE(bitmap->GetData(), destination.GetData());
  EXPECT_EQ(BitmapPixels(*bitmap), corpus.Reference("baseline"));
  EXPECT_EQ(BitmapPixels(destination), corpus.Reference("baseline"));
}

}  // namespace
