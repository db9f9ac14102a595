// The composition decoders (view templates and timeline sources) over a stand-in composition
// reader, and the in-memory stream they read blocks through. The stand-in serves "files" from a
// map and takes any stream that opens with the right magic, so no composition schema is needed.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "QxDecoderTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxCompositionReader.h"

namespace {

using CQXAEFilterUtilities::MemoryIStream;
using qxtest::Bytes;

// The length is given because these are raw bytes and not plain text. The hex escape ends at "L",
// which is no hex digit, so the four characters are 'Q', 'x', 1 and 'L'; a letter from A to F
// there would be swallowed by the escape.
const std::string kLayoutMagic("Qx\x01L", 4);
const std::string kTimelineMagic("Qx\x01T", 4);

// The message's line, if it was logged.
std::optional<qxtest::CapturedLine> Logged(const qxtest::LogCapture& log, const std::string& message) {
  // Needs the whole message to match, unlike Contains, and returns a copy of the first match so
  // that the tag and severity can be checked as well.
  for (const qxtest::CapturedLine& line : log.Lines()) {
    if (line.message == message) return line;
  }
  return std::nullopt;
}

class FakeTimelineStore final : public IQXTimelineBackingStore {
 public:
  explicit FakeTimelineStore(uint32_t bytes) : m_bytes(bytes) {}
  uint32_t GetSizeInBytes() const override { return m_bytes; }

 private:
  uint32_t m_bytes;
};

class DecoderFakeViewTemplate final : public IQXViewTemplate {
 public:
  explicit DecoderFakeViewTemplate(uint32_t bytes) : m_bytes(bytes) {}
  // Keeps every source it is handed, so a test can tell no call from one call, and one call from a
  // repeated one.
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) override { sources.push_back(source); }
  uint32_t GetSizeInBytes() const override { return m_bytes; }
  CQXSceneView* CreateView(CQXSceneManager*, const std::shared_ptr<CQXAssetViewTemplate>&) const override {
    return nullptr;
  }

  std::vector<std::shared_ptr<CQXAssetTimelineSource>> sources;

 private:
  uint32_t m_bytes;
};

// Installed for its lifetime. A stream is valid when it opens with the magic of its kind; the
// product's size estimate is the stream's length. Every call is recorded as "<call> <argument>",
// a stream's argument being its bytes.
class FakeCompositionReader final : public IQXCompositionReader {
 public:
  // The reader is a member of the fixture, so it is installed before a test body starts and
  // removed when the fixture is destroyed.
  FakeCompositionReader() { IQXCompositionReader::SetInstance(this); }
  ~FakeCompositionReader() override { IQXCompositionReader::SetInstance(nullptr); }

  std::shared_ptr<IQXViewTemplate> LoadViewTemplate(const CQXString& path) override {
    // Recorded before the content is looked at, so failed loads appear in calls too.
    calls.push_back("LoadViewTemplate " + path.GetStdString());
    return MakeTemplate(File(path));
  }
  std::shared_ptr<IQXViewTemplate> CreateViewTemplateFromStream(std::istream& stream) override {
    // The stream is drained once and its bytes kept, since both the record and the product need
    // them.
    const std::string bytes = Read(stream);
    calls.push_back("CreateViewTemplateFromStream " + bytes);
    return MakeTemplate(bytes);
  }
  std::shared_ptr<IQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString& path) override {
    calls.push_back("LoadTimelineBackingStore " + path.GetStdString());
    return MakeStore(File(path));
  }
  std::shared_ptr<IQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream) override {
    const std::string bytes = Read(stream);
    calls.push_back("CreateTimelineBackingStoreFromStream " + bytes);
    return MakeStore(bytes);
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> calls;

 private:
  std::string File(const CQXString& path) const {
    const auto found = files.find(path.GetStdString());
    // An unknown path reads as an empty string, which fails the magic test, so a missing file and
    // a broken one both end as null.
    return found != files.end() ? found->second : std::string();
  }
  static std::string Read(std::istream& stream) {
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  static std::shared_ptr<IQXViewTemplate> MakeTemplate(const std::string& bytes) {
    // A string shorter than four bytes simply compares unequal, so short and empty input is
    // refused without a separate length test.
    if (bytes.compare(0, 4, kLayoutMagic) != 0) return nullptr;
    return std::make_shared<DecoderFakeViewTemplate>(static_cast<uint32_t>(bytes.size()));
  }
  static std::shared_ptr<IQXTimelineBackingStore> MakeStore(const std::string& bytes) {
    if (bytes.compare(0, 4, kTimelineMagic) != 0) return nullptr;
    return std::make_shared<FakeTimelineStore>(static_cast<uint32_t>(bytes.size()));
  }
};

// ---- The in-memory stream ----

TEST(CompositionStream, MagicsAreTheFourOpeningBytes) {
  EXPECT_EQ(CQXAEFilterUtilities::GetLayoutMagic().GetStdString(), kLayoutMagic);
  EXPECT_EQ(CQXAEFilterUtilities::GetTimelineMagic().GetStdString(), kTimelineMagic);
}

TEST(CompositionStream, SeeksAndReadsWithinTheBlockInPlace) {
  std::string block(100, '\0');
  // Each byte holds its own position, so a byte read tells where the stream stood. The values stay
  // below 128 and are thus positive as char as well.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
  MemoryIStream stream(block.data(), block.size());

  stream.seekg(0, std::ios_base::end);
  EXPECT_EQ(stream.tellg(), 100);
  stream.seekg(50);
  // Relative to the current position: 50 - 10 leaves the stream at 40.
  stream.seekg(-10, std::ios_base::cur);
  EXPECT_EQ(stream.tellg(), 40);
  stream.seekg(12);
  EXPECT_EQ(stream.get(), 12) << "the thirteenth byte";

  // Read in place: a change to the caller's block is what the stream reads next.
  block[13] = 'x';
  EXPECT_EQ(stream.get(), 'x');

  // A seek outside the block is refused and leaves the read position.
  stream.seekg(101);
  EXPECT_TRUE(stream.fail());
  // The fail bit has to be cleared first, because tellg answers -1 and seekg does nothing while it
  // is set.
  stream.clear();
  EXPECT_EQ(stream.tellg(), 14);
  stream.seekg(-1, std::ios_base::beg);
  EXPECT_TRUE(stream.fail());
  stream.clear();
  // 100 - 101 is -1, one before the start, reached from the end this time.
  stream.seekg(-101, std::ios_base::end);
  EXPECT_TRUE(stream.fail());
  stream.clear();
  EXPECT_EQ(stream.tellg(), 14);

  // A read past the end stops at it.
  stream.seekg(95);
  char out[10] = {};
  // Ten bytes are asked for at position 95 of 100, so five arrive and the read sets both the eof
  // and the fail bit.
  stream.read(out, sizeof(out));
  EXPECT_EQ(stream.gcount(), 5);
  EXPECT_TRUE(stream.eof());
  EXPECT_EQ(std::string(out, 5), block.substr(95, 5));
  // Needed before the seek, which would otherwise be skipped because of the fail bit.
  stream.clear();
  stream.seekg(0);
  EXPECT_EQ(stream.get(), 0);

  // The (begin, end) form covers exactly its range.
  MemoryIStream middle(block.data() + 10, block.data() + 20);
  middle.seekg(0, std::ios_base::end);
  EXPECT_EQ(middle.tellg(), 10);
  middle.seekg(0);
  EXPECT_EQ(middle.get(), 10);

  // The typed zero selects the pointer and size form; a plain 0 could also be taken as a null end
  // pointer and make the call ambiguous.
  MemoryIStream empty(nullptr, size_t{0});
  EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
}

// ---- The decoders ----

class TemplateDecoderTest : public qxtest::AssetDrawTest {
 protected:
  // Builds the chain a template decoder uses to find its companion: the services lead to the
  // manager and the loader, and the loader owns a timeline decoder of its own. The fixture's
  // timelines member is a separate decoder that tests call directly.
  void SetUp() override {
    AssetDrawTest::SetUp();
    manager = std::make_unique<CQXAssetManager>();
    std::unique_ptr<CQXAssetDecoder> timelines = std::make_unique<CQXAssetDecoderTimelineSource>();
    loader.AddDecoder(timelines);
    services = std::make_unique<CQXAssetManagerServices>(*manager, &loader);
    IQXAssetServices::SetInstance(services.get());
  }
  // Takes things down in reverse: the global slot is emptied first, then the services go, and then
  // the manager they refer to.
  void TearDown() override {
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    AssetDrawTest::TearDown();
  }

  // The template of a decoded asset, which the loader would have marked loaded.
  static DecoderFakeViewTemplate* TemplateOf(const std::shared_ptr<CQXAsset>& asset) {
    const std::shared_ptr<CQXAssetViewTemplate> viewTemplate = QxAssetCast<CQXAssetViewTemplate>(asset);
    if (viewTemplate == nullptr) return nullptr;
    // Without this the getter would treat the asset as released and ask for a load instead of
    // returning the decoded template.
    viewTemplate->SetLoaded(true);
    // The cast is valid because the fake reader makes no other kind of template. The pointer does
    // not own the template, so it may be used as long as the asset still holds it.
    return static_cast<DecoderFakeViewTemplate*>(viewTemplate->GetTemplate().get());
  }

  CQXAssetLoader loader;
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
  FakeCompositionReader reader;
  CQXAssetDecoderTemplate templates;
  CQXAssetDecoderTimelineSource timelines;
};

TEST_F(TemplateDecoderTest, ContentTestsNeedTheMagicAndTheLength) {
  // Exactly 12 bytes, the shortest block the template decoder accepts; with 11 it refuses. The
  // timeline decoder is content with the four magic bytes alone.
  const std::string layout12 = kLayoutMagic + std::string(8, '\0');
  struct Case {
    const CQXAssetDecoder* decoder;
    std::string block;
    bool expected;
  };
  // The other rows keep a sufficient length and change the magic, down to a lower-case letter, so
  // each refusal has one cause.
  const std::vector<Case> cases = {
      {&templates, layout12, true},
      {&templates, layout12.substr(0, 11), false},
      {&templates, kTimelineMagic + std::string(8, '\0'), false},
      {&templates, std::string("Qx\x01l", 4) + std::string(8, '\0'), false},
      {&timelines, kTimelineMagic, true},
      {&timelines, kTimelineMagic.substr(0, 3), false},
      {&timelines, kLayoutMagic + std::string(8, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.decoder->CanDecode(Bytes(c.block), c.block.size()), c.expected)
        << c.decoder->GetRuntimeTypeInfo().GetName() << " on " << c.block.size() << " bytes";
  }
  // The lengths would be enough, so it is the null pointer that is refused.
  EXPECT_FALSE(templates.CanDecode(nullptr, 12));
  EXPECT_FALSE(timelines.CanDecode(nullptr, 4));
  EXPECT_TRUE(templates.SupportsExtension("layout"));
  EXPECT_TRUE(timelines.SupportsExtension("timeline"));
}

// The companion is loaded once, named by its path and managed; a second template with the same
// companion, from a block into an asset at the same path, gets the managed one.
TEST_F(TemplateDecoderTest, ATemplateFindsItsCompanionTimelineSource) {
  const std::string layout = kLayoutMagic + std::string(16, 'L');
  reader.files["/lib/Menu.layout"] = layout;
  // Four magic bytes and six more make the 10 bytes expected of the store below.
  reader.files["/lib/Menu.timeline"] = kTimelineMagic + "tracks";
  qxtest::LogCapture log;

  const std::shared_ptr<CQXAsset> first = templates.DecodeFromPath("/lib/Menu.layout", nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetPath().GetStdString(), "/lib/Menu.layout");
  DecoderFakeViewTemplate* firstTemplate = TemplateOf(first);
  ASSERT_NE(firstTemplate, nullptr);
  EXPECT_EQ(first->GetApproximateSize().mainMemory, layout.size());
  ASSERT_EQ(firstTemplate->sources.size(), 1u);
  const std::shared_ptr<CQXAssetTimelineSource> source = firstTemplate->sources[0];
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetName().GetStdString(), "/lib/Menu.timeline");
  EXPECT_EQ(source->GetPath().GetStdString(), "/lib/Menu.timeline");
  // This asset did not pass through TemplateOf, so the flag shows that the companion came in
  // through the loader.
  EXPECT_TRUE(source->IsLoaded());
  EXPECT_EQ(manager->GetAsset("/lib/Menu.timeline"), source);
  EXPECT_EQ(source->GetBackingStore()->GetSizeInBytes(), 10u);
  // The template is read first and its companion after it, and each file once.
  EXPECT_EQ(reader.calls, (std::vector<std::string>{"LoadViewTemplate /lib/Menu.layout",
                                                    "LoadTimelineBackingStore /lib/Menu.timeline"}));
  EXPECT_FALSE(log.Contains("Reusing existing timeline source"));

  // Emptied so that the list checked below shows the second template's calls alone, with no
  // further load of the companion.
  reader.calls.clear();
  auto second = std::make_shared<CQXAssetViewTemplate>(CQXString("/lib/Menu.layout"), 0);
  // A block carries no file name, so the companion's name has to come from the path of the asset
  // being filled.
  ASSERT_TRUE(templates.ReloadFromMemory(second, Bytes(layout), layout.size(), nullptr));
  DecoderFakeViewTemplate* secondTemplate = TemplateOf(second);
  ASSERT_EQ(secondTemplate->sources.size(), 1u);
  EXPECT_EQ(secondTemplate->sources[0], source);
  EXPECT_EQ(reader.calls, std::vector<std::string>{"CreateViewTemplateFromStream " + layout});
  const auto reused = Logged(log, "Reusing existing timeline source [/lib/Menu.timeline]");
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->tag, "CQXAssetDecoderTemplate");
  EXPECT_EQ(reused->severity, CQXLogSeverity::Debug);
}

// The companion's name for each template path; none exists, which is logged and leaves the
// template without a timeline source but decoded.
TEST_F(TemplateDecoderTest, AMissingCompanionIsLoggedAndTheTemplateStillDecodes) {
  const std::string layout = kLayoutMagic + std::string(8, '\0');
  struct Case {
    std::optional<std::string> path;  // none: decoded from a block into an asset without a path
    std::string companion;
  };
  // Only the last extension is replaced, so "a.b.layout" keeps its "a.b"; a path without one gets
  // the extension appended, and an asset without a path leaves the bare extension as the name.
  const std::vector<Case> cases = {
      {"/lib/Intro.layout", "/lib/Intro.timeline"},
      {"Intro", "Intro.timeline"},
      {"a.b.layout", "a.b.timeline"},
      {std::nullopt, ".timeline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.companion);
    // A new capture for every row, so a message from an earlier row cannot satisfy the checks of a
    // later one.
    qxtest::LogCapture log;
    reader.calls.clear();
    std::shared_ptr<CQXAsset> asset;
    if (c.path) {
      reader.files[*c.path] = layout;
      asset = templates.DecodeFromPath(CQXString(*c.path), nullptr, nullptr);
    } else {
      asset = templates.DecodeFromMemory(Bytes(layout), layout.size(), nullptr, nullptr);
    }
    DecoderFakeViewTemplate* viewTemplate = TemplateOf(asset);
    ASSERT_NE(viewTemplate, nullptr);
    // Empty means SetTimelineSource was not called at all, not that it was called with null.
    EXPECT_TRUE(viewTemplate->sources.empty());
    EXPECT_EQ(reader.calls.back(), "LoadTimelineBackingStore " + c.companion);
    const auto missing = Logged(log, "Timeline source [" + c.companion + "] could not be found.");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->tag, "CQXAssetDecoderTemplate");
    EXPECT_EQ(missing->severity, CQXLogSeverity::Error);
    // The failed companion must not stay managed, or a later template would be given an asset with
    // no content.
    EXPECT_EQ(manager->GetAssetByPath(CQXString(c.companion)), nullptr);
  }
}

TEST_F(TemplateDecoderTest, ParametersAreIgnoredWithAWarning) {
  const std::string layout = kLayoutMagic + std::string(8, '\0');
  CQXAssetLoadParams params;
  // Parameters make the decoder answer that it does not support the load, but a decode called
  // directly with them goes on and only warns, as the rest of the test shows.
  EXPECT_FALSE(templates.SupportsLoadParams(&params));
  EXPECT_FALSE(timelines.SupportsLoadParams(&params));
  EXPECT_TRUE(templates.SupportsLoadParams(nullptr));

  qxtest::LogCapture log;
  // The decoded asset is a temporary that is gone after this statement, so the pointer is compared
  // here and not kept.
  EXPECT_NE(TemplateOf(templates.DecodeFromMemory(Bytes(layout), layout.size(), &params, nullptr)), nullptr);
  const auto warning = Logged(log, "Asset parameters are not used when decoding composition templates.");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->tag, "CQXAssetDecoderTemplate");
  EXPECT_EQ(warning->severity, CQXLogSeverity::Warning);
}

TEST_F(TemplateDecoderTest, TimelineSourcesTakeTheStoreAndItsSize) {
  // 4 + 7 = 11 bytes; the fake store reports the whole length, magic included, and the asset has
  // to take that figure over.
  const std::string timeline = kTimelineMagic + "markers";
  reader.files["/lib/Menu.timeline"] = timeline;
  qxtest::LogCapture log;

  std::shared_ptr<CQXAssetTimelineSource> source =
      QxAssetCast<CQXAssetTimelineSource>(timelines.DecodeFromPath("/lib/Menu.timeline", nullptr, nullptr));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetPath().GetStdString(), "/lib/Menu.timeline");
  EXPECT_EQ(source->GetApproximateSize().mainMemory, timeline.size());

  source = QxAssetCast<CQXAssetTimelineSource>(
      timelines.DecodeFromMemory(Bytes(timeline), timeline.size(), nullptr, nullptr));
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->GetPath().IsEmpty());
  EXPECT_EQ(source->GetApproximateSize().mainMemory, timeline.size());
  EXPECT_EQ(reader.calls.back(), "CreateTimelineBackingStoreFromStream " + timeline);

  // A block that is not a timeline fails and keeps what the asset held.
  source->SetLoaded(true);
  const IQXTimelineBackingStore* store = source->GetBackingStore().get();
  // Long enough for a timeline but with the layout's magic, so the reader turns it down for its
  // kind and not for its length.
  const std::string bad = kLayoutMagic;
  EXPECT_FALSE(timelines.ReloadFromMemory(source, Bytes(bad), bad.size(), nullptr));
  EXPECT_EQ(source->GetBackingStore().get(), store);
  EXPECT_TRUE(log.Contains("Timeline backing store could not be loaded from memory"));
}

// A template reloads from its path; a timeline source from its name, or its path when unnamed.
TEST_F(TemplateDecoderTest, ReloadsReadTheirFileAndRefuseOtherClasses) {
  reader.files["/lib/Menu.layout"] = kLayoutMagic + std::string(8, '\0');
  reader.files["/lib/Menu.timeline"] = kTimelineMagic;
  // The same file name without the directory is a separate entry, so the recorded call shows
  // whether the name or the path was used.
  reader.files["Menu.timeline"] = kTimelineMagic + "named";

  auto viewTemplate = std::make_shared<CQXAssetViewTemplate>(CQXString("/lib/Menu.layout"), 0);
  // A name that differs from the path and has no file behind it: a reload that went by name would
  // fail.
  viewTemplate->SetName("Menu");
  EXPECT_TRUE(templates.ReloadFromPath(viewTemplate, nullptr));
  // Looks at the first call, because the search for the companion adds another after it.
  EXPECT_EQ(reader.calls.front(), "LoadViewTemplate /lib/Menu.layout");

  auto source = std::make_shared<CQXAssetTimelineSource>(CQXString("/lib/Menu.timeline"), 0);
  reader.calls.clear();
  EXPECT_TRUE(timelines.ReloadFromPath(source, nullptr));
  source->SetName("Menu.timeline");
  EXPECT_TRUE(timelines.ReloadFromPath(source, nullptr));
  EXPECT_EQ(reader.calls, (std::vector<std::string>{"LoadTimelineBackingStore /lib/Menu.timeline",
                                                    "LoadTimelineBackingStore Menu.timeline"}));

  reader.calls.clear();
  // The sound has the path of an existing layout, and the block below is a valid layout, so for
  // the template decoder the asset's class is the only reason left to refuse.
  const std::shared_ptr<CQXAsset> sound = std::make_shared<CQXAssetSound>(CQXString("/lib/Menu.layout"), 0);
  const std::string layout = reader.files["/lib/Menu.layout"];
  for (CQXAssetDecoder* decoder : std::vector<CQXAssetDecoder*>{&templates, &timelines}) {
    SCOPED_TRACE(decoder->GetRuntimeTypeInfo().GetName().GetStdString());
    EXPECT_FALSE(decoder->ReloadFromPath(sound, nullptr));
    EXPECT_FALSE(decoder->ReloadFromMemory(sound, Bytes(layout), layout.size(), nullptr));
    EXPECT_FALSE(decoder->ReloadFromPath(nullptr, nullptr));
    EXPECT_FALSE(decoder->ReloadFromMemory(nullptr, Bytes(layout), layout.size(), nullptr));
  }
  // The refusal comes before the file or block is read, so the reader has seen none of these
  // calls.
  EXPECT_TRUE(reader.calls.empty());
}

// Without a reader (before the composition layer installs one) every decode fails with its
// decoder's message.
TEST_F(TemplateDecoderTest, WithoutAReaderDecodesFailWithTheirMessages) {
  // Takes the fixture's reader out of the slot although the object lives on. Nothing has to be put
  // back, as its destructor empties the slot again anyway.
  IQXCompositionReader::SetInstance(nullptr);
  const std::string layout = kLayoutMagic + std::string(8, '\0');
  const std::string timeline = kTimelineMagic;
  struct Case {
    std::function<std::shared_ptr<CQXAsset>()> decode;
    std::string tag;
    std::string message;
  };
  // The decodes are wrapped in lambdas so that each runs inside its own row's log capture and not
  // while the table is being built.
  const std::vector<Case> cases = {
      {[&] { return templates.DecodeFromPath("/lib/Menu.layout", nullptr, nullptr); }, "CQXAssetDecoderTemplate",
       "Could not import the composition template [/lib/Menu.layout]"},
      {[&] { return templates.DecodeFromMemory(Bytes(layout), layout.size(), nullptr, nullptr); },
       "CQXAssetDecoderTemplate", "Could not import the composition template from memory."},
      {[&] { return timelines.DecodeFromPath("/lib/Menu.timeline", nullptr, nullptr); },
       "CQXAssetDecoderTimelineSource", "Timeline backing store [/lib/Menu.timeline] could not be loaded."},
      {[&] { return timelines.DecodeFromMemory(Bytes(timeline), timeline.size(), nullptr, nullptr); },
       "CQXAssetDecoderTimelineSource", "Timeline backing store could not be loaded from memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    qxtest::LogCapture log;
    EXPECT_EQ(c.decode(), nullptr);
    const auto line = Logged(log, c.message);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->tag, c.tag);
    EXPECT_EQ(line->severity, CQXLogSeverity::Error);
  }
  // The detached fake must have recorded nothing, which shows that the decoders ask for the
  // installed reader at each call and keep no earlier pointer.
  EXPECT_TRUE(reader.calls.empty());
}

}  // namespace
