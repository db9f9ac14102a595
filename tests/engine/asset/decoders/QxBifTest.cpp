/*
 * Checks the reader of thumbnail index files, and the decoder that puts such a reader into an
 * asset, against files a generator script writes to a temporary directory. Tests start from a good
 * file and then overwrite single fields or cut it short. The two layers differ on failure: a
 * reader empties itself when a load fails, while an asset keeps its earlier reader when a reload
 * fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QxDecoderTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxBif.h"

namespace {

using qxtest::Bytes;
using qxtest::RunGenerator;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
// Writes the value with its lowest byte first: 70 becomes the bytes 70, 0, 0, 0. The four bytes
// must already exist, as the string is not extended.
void Put32(std::string& file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = char((value >> (8 * i)) & 0xFF);
}

class BifIndexTest : public ::testing::Test {
 protected:
  // A file made by make_bif.py: its bytes, kept at path.
  std::string Make(const std::string& recipe) {
    RunGenerator("make_bif.py", path, recipe);
    return qxtest::ReadFile(path);
  }

  qxtest::TempDir dir;
  // Declared after dir because its initial value is built from dir, and members are initialised in
  // declaration order.
  std::filesystem::path path = dir / "thumbs.bif";
  // Each image is a pair of start, in interval units, and content. With 1000 ms a unit the images
  // start at 0, 10000 and 20000 ms.
  static constexpr const char* kThree = R"({"interval":1000,"images":[[0,"first"],[10,"second!"],[20,"3"]]})";
};

// Three images ten index units apart at 1000 ms a unit: each time falls in the period of one image,
// times past the last image's start stay on it, and each image's bytes come back exactly.
TEST_F(BifIndexTest, MapsTimesToImagesAndHandsOutTheirBytes) {
  Make(kThree);
  CQXAssetDecoderBif decoder;
  const std::shared_ptr<CQXAssetBif> asset =
      QxAssetCast<CQXAssetBif>(decoder.DecodeFromPath(path.string(), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  // Does what the loader would do after a decode. On an asset not marked loaded, the getters below
  // would ask for a load first.
  asset->SetLoaded(true);
  EXPECT_EQ(asset->GetApproximateSize().mainMemory, std::filesystem::file_size(path));

  // Pairs of time and expected index, on both sides of each boundary; the largest 64-bit time
  // shows that nothing is narrowed before the lookup.
  const std::vector<std::pair<uint64_t, uint32_t>> times = {{0, 0},     {9999, 0},  {10000, 1},     {19999, 1},
                                                            {20000, 2}, {25000, 2}, {UINT64_MAX, 2}};
  for (const auto& [time, index] : times) EXPECT_EQ(asset->GetIndexForTime(time), index) << time;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(asset->GetThumbnailData(0, &bytes));
  EXPECT_EQ(Text(bytes), "first");
  ASSERT_TRUE(asset->GetThumbnailData(1, &bytes));
  EXPECT_EQ(Text(bytes), "second!");
  ASSERT_TRUE(asset->GetThumbnailData(2, &bytes));
  EXPECT_EQ(Text(bytes), "3");
  // Index 3 is the end entry, which closes the last image and is not an image itself.
  EXPECT_FALSE(asset->GetThumbnailData(3, &bytes));
  EXPECT_FALSE(asset->GetThumbnailData(0, nullptr));
}

// A file whose first image starts late: times before it answer the first image.
TEST_F(BifIndexTest, TimesBeforeTheFirstImageAnswerIt) {
  // At 500 ms a unit the images start at 4 * 500 = 2000 and 6 * 500 = 3000 ms, so 1000 lies before
  // both and 2999 is the last moment of the first.
  const std::string file = Make(R"({"interval":500,"images":[[4,"a"],[6,"b"]]})");
  CQXBif reader;
  ASSERT_TRUE(reader.LoadFromMemory(Bytes(file), file.size()));
  EXPECT_EQ(reader.GetInterval(), 500u);
  EXPECT_EQ(reader.GetIndexForTime(1000), 0u);
  EXPECT_EQ(reader.GetIndexForTime(2999), 0u);
  EXPECT_EQ(reader.GetIndexForTime(3000), 1u);
}

// Every refused file leaves an empty reader, which answers as one that never loaded.
TEST_F(BifIndexTest, RefusesBrokenHeadersAndIndexes) {
  const std::string good = Make(kThree);
  // The index follows a 64 byte header and has 8 bytes an entry, a time and then an offset, so the
  // end entry after three images begins at byte 88.
  const size_t endEntry = 64 + 8 * 3;
  struct Case {
    const char* name;
    std::string file;
  };
  // Works on a fresh copy each time, so every altered file differs from the good one in a single
  // field.
  auto with = [&](size_t offset, uint32_t value) {
    std::string file = good;
    Put32(file, offset, value);
    return file;
  };
  // Offsets pick the entry and the field: 64 + 16 is the third entry's time, where 5 follows the
  // second's 10, and 64 + 8 + 4 is the second entry's offset. Writing 30 over the end entry's time
  // turns it into an ordinary entry, so the index never ends.
  const std::vector<Case> cases = {
      {"interval 0", with(16, 0)},
      {"no images", with(12, 0)},
      {"wrong magic", with(0, 0x46494288)},
      {"end offset one past the file", with(endEntry + 4, uint32_t(good.size() + 1))},
      {"index cut short", good.substr(0, 64 + 8 * 2)},
      {"header cut short", good.substr(0, 40)},
      {"no end entry within N + 1 entries", with(endEntry, 30)},
      {"times that go back", with(64 + 16, 5)},
      {"offsets that go back", with(64 + 8 + 4, 70)},
      {"end entry first", with(64, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXBif reader;
    // A good load first, so the checks below prove that the failed one emptied the reader: the
    // good file would answer 1 for 15000 ms.
    ASSERT_TRUE(reader.LoadFromMemory(Bytes(good), good.size()));
    EXPECT_FALSE(reader.LoadFromMemory(Bytes(c.file), c.file.size()));
    EXPECT_EQ(reader.GetImageCount(), 0u);
    EXPECT_EQ(reader.GetIndexForTime(15000), 0u);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(reader.GetThumbnailData(0, &bytes));
  }
  CQXBif reader;
  EXPECT_FALSE(reader.LoadFromMemory(nullptr, 100));
  EXPECT_EQ(reader.GetInterval(), 1000u);
}

TEST_F(BifIndexTest, AcceptsAnEndOffsetAtTheFileEndAndAnEarlyEndEntry) {
  std::string file = Make(kThree);
  CQXBif reader;
  ASSERT_TRUE(reader.LoadFromMemory(Bytes(file), file.size()));
  EXPECT_EQ(reader.GetImageCount(), 3u);
  // The header promises five images; the end entry after three ends the index there.
  Put32(file, 12, 5);
  ASSERT_TRUE(reader.LoadFromMemory(Bytes(file), file.size()));
  EXPECT_EQ(reader.GetImageCount(), 3u);
  EXPECT_EQ(reader.GetIndexForTime(99999), 2u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(reader.GetThumbnailData(2, &bytes));
  EXPECT_EQ(Text(bytes), "3");
  // A count no file could hold ends at the end entry too, without room made for the count.
  Put32(file, 12, 0xFFFFFFFF);
  ASSERT_TRUE(reader.LoadFromMemory(Bytes(file), file.size()));
  EXPECT_EQ(reader.GetImageCount(), 3u);
}

TEST_F(BifIndexTest, FileFailuresLogAndLeaveAnEmptyReader) {
  qxtest::LogCapture log;
  // A file that does not exist passes silently, while the empty file below opens but has no usable
  // size and is logged.
  CQXBif missing((dir / "missing.bif").string());
  EXPECT_EQ(missing.GetImageCount(), 0u);
  EXPECT_TRUE(log.Lines().empty());

  qxtest::WriteFile(path, "");
  CQXBif empty(path.string());
  EXPECT_TRUE(log.Contains("Error: Could not determine the size of '" + path.string() + "'"));
  EXPECT_EQ(empty.GetIndexForTime(5), 0u);
}

TEST_F(BifIndexTest, DecoderChoosesByMagicAndKeepsTheReaderOnFailedReloads) {
  const std::string file = Make(kThree);
  CQXAssetDecoderBif decoder;
  // A block of 64 bytes is a header with no index behind it, so the decoder wants at least one
  // byte more.
  EXPECT_FALSE(decoder.CanDecode(Bytes(file), 64));
  EXPECT_TRUE(decoder.CanDecode(Bytes(file), 65));
  EXPECT_FALSE(decoder.CanDecode(Bytes(std::string(65, 'x')), 65));
  EXPECT_TRUE(decoder.SupportsExtension("bif"));
  CQXAssetLoadParams params;
  EXPECT_FALSE(decoder.SupportsLoadParams(&params));

  std::shared_ptr<CQXAsset> asset = decoder.DecodeFromMemory(Bytes(file), file.size(), nullptr, nullptr);
  ASSERT_NE(asset, nullptr);
  const std::shared_ptr<CQXAssetBif> bif = QxAssetCast<CQXAssetBif>(asset);
  bif->SetLoaded(true);
  // Cut inside the first index entry: long enough, and with the right magic, to be taken on, but
  // refused by the reader. Since a failed load empties a reader, the new bytes must not be loaded
  // into the one the asset holds.
  const std::string broken = file.substr(0, 70);
  EXPECT_FALSE(decoder.ReloadFromMemory(asset, Bytes(broken), broken.size(), nullptr));
  EXPECT_EQ(bif->GetIndexForTime(10000), 1u);
  EXPECT_EQ(decoder.DecodeFromMemory(Bytes(broken), broken.size(), nullptr, nullptr), nullptr);
  EXPECT_FALSE(decoder.ReloadFromMemory(std::make_shared<CQXAssetBif>(), nullptr, 0, nullptr));
}

}  // namespace
