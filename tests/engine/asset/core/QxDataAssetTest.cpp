/*
 * Exercises the asset kinds that hold data, from sounds and scripts to view templates and
 * thumbnail indexes, without real files or a scene layer. A load travels from an asset's Load or
 * one of its getters to the services object the test installed, whose decode callback may fill the
 * asset with a fake; the test then checks content, reported size and the number of loads. The
 * services sit in one global slot, so a test that loads or resolves names creates them before it
 * uses the assets. The fakes report sizes chosen by the test, which keeps the expected figures
 * exact.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetVideo.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/string/QxTranslation.h"

namespace {

// Stands for the asset loader and locator: a load runs decode when one is given (a false answer
// is a failed load) and otherwise succeeds without filling anything; a name resolves into a
// directory named after the asset's class.
class DecodingAssetServices final : public IQXAssetServices {
 public:
  // Installs this object in the global slot, and the destructor empties the slot again. Two of
  // these alive at once would clash: the second takes over, and whichever is destroyed first
  // leaves no services for the other.
  DecodingAssetServices() { IQXAssetServices::SetInstance(this); }
  ~DecodingAssetServices() override { IQXAssetServices::SetInstance(nullptr); }

  // Counts the attempts, failed ones included, because the increment comes before decode runs.
  int loads = 0;
  std::function<bool(const std::shared_ptr<CQXAsset>&)> decode;

  bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return true; }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override {
    ++loads;
    // The flag goes up after decode has returned true, so an asset whose decode fails stays
    // unloaded and its next loading getter tries again.
    if (!decode || decode(asset)) asset->SetLoaded(true);
  }
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) override {
    // The name "a" of a CQXAssetSound becomes "/assets/CQXAssetSound/a", so a path shows which
    // class was passed in.
    return CQXString("/assets/" + assetType.GetName().GetStdString() + "/" + name.GetStdString());
  }
};

// An address that stands for an object of a layer this folder cannot reach; compared, never
// dereferenced.
template <class T>
T* StandIn() {
  // There is one static per T, so repeated calls for the same type give the same address and
  // results can be compared with EXPECT_EQ.
  static char object;
  return reinterpret_cast<T*>(&object);
}

class FakeViewTemplate final : public IQXViewTemplate {
 public:
  struct Build {
    CQXSceneManager* manager;
    std::weak_ptr<CQXAssetViewTemplate> asset;  // weak: the asset holds this template
  };

  explicit FakeViewTemplate(uint32_t bytes) : m_bytes(bytes) {}
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>&) override {}
  uint32_t GetSizeInBytes() const override { return m_bytes; }
  CQXSceneView* CreateView(CQXSceneManager* manager,
                           const std::shared_ptr<CQXAssetViewTemplate>& asset) const override {
    // Records the call and returns a fixed address; a test recognises a successful build by that
    // address and reads the arguments from builds.
    builds.push_back({manager, asset});
    return StandIn<CQXSceneView>();
  }

  // Mutable because CreateView is const in the interface yet has to record its calls.
  mutable std::vector<Build> builds;

 private:
  uint32_t m_bytes;
};

class FakeBackingStore final : public IQXTimelineBackingStore {
 public:
  explicit FakeBackingStore(uint32_t bytes) : m_bytes(bytes) {}
  uint32_t GetSizeInBytes() const override { return m_bytes; }

 private:
  uint32_t m_bytes;
};

// One image a second, each image's bytes its index.
class FakeThumbnailIndex final : public IQXThumbnailIndex {
 public:
  FakeThumbnailIndex(uint32_t images, size_t bytes) : m_images(images), m_bytes(bytes) {}
  size_t GetDataSize() const override { return m_bytes; }
  uint32_t GetIndexForTime(uint64_t timeMs) const override {
    // The division and the clamp run in 64 bits, so a huge time cannot wrap before it is limited.
    // With 5 images, 2500 ms gives 2 and 90000 ms gives 4. The image count must be at least 1,
    // since 0 - 1 would wrap to the largest index.
    return static_cast<uint32_t>(std::min<uint64_t>(timeMs / 1000, m_images - 1));
  }
  bool GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) const override {
    if (index >= m_images) return false;
    // Index 4 yields {4, 4, 4}. A refused index returns earlier and leaves the caller's vector as
    // it was.
    out->assign(3, static_cast<uint8_t>(index));
    return true;
  }

 private:
  uint32_t m_images;
  // Given by the test and not derived from the image count, so a reader of many gigabytes can be
  // simulated without allocating anything.
  size_t m_bytes;
};

// The parsing error is dropped; callers assert that the result is not null before they use it.
// Shared ownership lets a test keep the document after the asset has let go of it.
std::shared_ptr<rapidjson::Document> ParseDocument(const std::string& text) {
  CQXParsingError error;
  std::unique_ptr<rapidjson::Document> document =
      CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(CQXString(text), error);
  return std::shared_ptr<rapidjson::Document>(std::move(document));
}

TEST(DataAssetTypeRecords, RegisteredByNameAndMadeByName) {
  struct Kind {
    const char* name;
    CQXAssetSizeInfo size;  // of a new asset
  };
  // The video kind reports 224 bytes before any address is set, while the other kinds start at
  // zero.
  const Kind kinds[] = {
      {"CQXAssetSound", {0, 0}},          {"CQXAssetScript", {0, 0}},  {"CQXAssetJSON", {0, 0}},
      {"CQXAssetTranslation", {0, 0}},    {"CQXAssetVideo", {224, 0}}, {"CQXAssetViewTemplate", {0, 0}},
      {"CQXAssetTimelineSource", {0, 0}}, {"CQXAssetBif", {0, 0}},
  };
  for (const Kind& kind : kinds) {
    const char* name = kind.name;
    const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_TRUE(record->IsInstantiable()) << name;
    // An ASSERT, because the next line indexes the first base. The sound class also has a second
    // base, yet its record lists CQXAsset alone.
    ASSERT_EQ(record->GetBasesTypeInfos().size(), 1u) << name;
    EXPECT_EQ(record->GetBasesTypeInfos()[0]->GetName(), "CQXAsset") << name;

    std::unique_ptr<CQXAsset> asset = QxCreateByName<CQXAsset>(name);
    ASSERT_NE(asset, nullptr) << name;
    // Compares addresses: the made object must point at the very record that FindByName returned,
    // not at an equal copy.
    EXPECT_EQ(asset->GetRuntimeTypeInfo(), record) << name;
    EXPECT_FALSE(asset->IsLoaded()) << name;
    EXPECT_EQ(asset->GetApproximateSize(), kind.size) << name;
  }
}

TEST(DataAssetTypeRecords, SharedCastAndPathResolutionFollowTheKind) {
  // Declared before the assets, since GetPath on a relative name needs ResolvePath of the
  // installed services.
  DecodingAssetServices services;
  const std::shared_ptr<CQXAsset> assets[] = {
      std::make_shared<CQXAssetSound>("a", 1),         std::make_shared<CQXAssetScript>("a", 1),
      std::make_shared<CQXAssetJSON>("a", 1),          std::make_shared<CQXAssetTranslation>("a", 1),
      std::make_shared<CQXAssetVideo>("a", 1),         std::make_shared<CQXAssetViewTemplate>("a", 1),
      std::make_shared<CQXAssetTimelineSource>("a", 1)};
  for (const std::shared_ptr<CQXAsset>& asset : assets) {
    const std::string kind = asset->GetRuntimeTypeInfo()->GetName().GetStdString();
    EXPECT_EQ(asset->GetPath(), CQXString("/assets/" + kind + "/a"));
  }
  // An absolute name is its own path: it gets no "/assets/CQXAssetScript" prefix.
  EXPECT_EQ(std::make_shared<CQXAssetScript>("/abs/a.js", 0)->GetPath(), "/abs/a.js");

  // The sound has a second base; the cast must still land on the sound object.
  std::shared_ptr<CQXAssetSound> sound = QxAssetCast<CQXAssetSound>(assets[0]);
  ASSERT_NE(sound, nullptr);
  // Converting the sound back to its CQXAsset base must give the original address. With two bases,
  // a cast that only reinterpreted the pointer could end up at the wrong subobject.
  EXPECT_EQ(static_cast<CQXAsset*>(sound.get()), assets[0].get());
  // Entry 0 is the sound, so casting it to JSON gives null; entry 2 is the JSON asset and passes.
  EXPECT_EQ(QxAssetCast<CQXAssetJSON>(assets[0]), nullptr);
  EXPECT_NE(QxAssetCast<CQXAssetJSON>(assets[2]), nullptr);
}

// Each kind filled, then unloaded while a user still holds its content: what it reports and what
// it keeps.
TEST(DataAssetSizes, SizesBeforeAndAfterUnload) {
  DecodingAssetServices services;
  // 100 frames of 2 channels need 200 floats, and at 4 bytes each that is the 800 bytes expected
  // of the filled sound.
  const std::vector<float> samples(200, 0.5f);
  auto translator = std::make_shared<CQXMOTranslator>();
  std::shared_ptr<rapidjson::Document> document =
      ParseDocument(R"({"title":")" + std::string(3000, 'x') + R"(","items":[1,2,3]})");
  ASSERT_NE(document, nullptr);
  // Taken from the pool at run time, because the bytes rapidjson uses depend on its own layout and
  // not just on the text. The 3000 character title gives a lower bound that shows the figure is
  // not trivially small.
  const uint32_t documentBytes = static_cast<uint32_t>(document->GetAllocator().Size());
  ASSERT_GE(documentBytes, 3000u) << "the long text lives in the document's pool";

  // One row per kind: fill supplies the content after a load, filled and released are the sizes
  // expected before and after Unload, and checkReleased looks at what remains.
  struct Case {
    const char* name;
    std::shared_ptr<CQXAsset> asset;
    std::function<void()> fill;
    CQXAssetSizeInfo filled;
    CQXAssetSizeInfo released;
    std::function<void()> checkReleased;
  };
  auto sound = std::make_shared<CQXAssetSound>("s.wav", 0);
  auto script = std::make_shared<CQXAssetScript>("s.js", 0);
  auto json = std::make_shared<CQXAssetJSON>("d.json", 0);
  auto translation = std::make_shared<CQXAssetTranslation>("t.mo", 0);
  auto video = std::make_shared<CQXAssetVideo>("v.video", 0);
  auto viewTemplate = std::make_shared<CQXAssetViewTemplate>("menu.layout", 0);
  auto timelineSource = std::make_shared<CQXAssetTimelineSource>("menu.timeline", 0);
  // Made empty and then given its path, unlike the assets above, whose constructors take the name.
  auto bif = std::make_shared<CQXAssetBif>();
  bif->SetPath("trick.bif", 0);
  auto templateContent = std::make_shared<FakeViewTemplate>(4096);
  auto store = std::make_shared<FakeBackingStore>(300);
  auto reader = std::make_shared<FakeThumbnailIndex>(10, 70000);
  // The lambdas capture the locals by reference, so they add no owners. That matters for the
  // use_count checks, where 1 means the test's own variable is the last holder.
  const Case cases[] = {
      {"sound",
       sound,
       [&] { ASSERT_TRUE(sound->SetSamples(samples.data(), 100, 2)); },
       {800, 0},
       {0, 0},
       [&] {
         EXPECT_EQ(sound->GetFrameCount(), 0u);
         EXPECT_EQ(sound->GetChannelCount(), 2u) << "the channel count is kept";
         EXPECT_EQ(sound->GetSamples(), nullptr);
       }},
      // "né" is three bytes: the size counts bytes, not characters.
      {"script",
       script,
       [&] { script->SetText("let né;"); },
       {8, 0},
       {8, 0},
       [&] { EXPECT_TRUE(script->GetText().IsEmpty()); }},
      {"json",
       json,
       [&] { json->SetDocument(document); },
       {documentBytes, 0},
       {0, 0},
       [&] {
         // The asset drops its reference, but the local document still owns the parsed values, so
         // they stay readable after the unload.
         EXPECT_EQ(json->GetDocument(), nullptr);
         EXPECT_TRUE((*document)["items"].IsArray()) << "the holder keeps the document";
       }},
      {"translation",
       translation,
       [&] {
         // The size is set by hand and SetTranslator leaves it alone, so 64 is reported both while
         // the translator is held and after it is dropped.
         translation->SetApproximateSize(64);
         translation->SetTranslator(translator);
       },
       {64, 0},
       {64, 0},
       [&] {
         EXPECT_EQ(translation->GetTranslator(), nullptr);
         EXPECT_EQ(translator.use_count(), 1) << "only the holder keeps the translator";
       }},
      {"video",
       video,
       [&] { video->SetVideoPath("/media/a.mp4"); },
       {224, 0},
       {224, 0},
       [&] { EXPECT_EQ(video->GetVideoPath().GetPath(), "/media/a.mp4") << "the address is kept"; }},
      // The stored size stays after the template is dropped, as for the other base-rule kinds.
      {"view template",
       viewTemplate,
       [&] { viewTemplate->SetTemplate(templateContent); },
       {4096, 0},
       {4096, 0},
       [&] { EXPECT_EQ(templateContent.use_count(), 1) << "only the holder keeps the template"; }},
      {"timeline source",
       timelineSource,
       [&] { timelineSource->SetBackingStore(store); },
       {300, 0},
       {300, 0},
       [&] { EXPECT_EQ(store.use_count(), 1) << "only the holder keeps the store"; }},
      {"thumbnail index",
       bif,
       [&] { bif->SetBif(reader); },
       {70000, 0},
       {0, 0},
       [&] { EXPECT_EQ(reader.use_count(), 1) << "only the holder keeps the reader"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No decode is set in this test, so Load succeeds and leaves the asset empty; fill then puts
    // the content in, as a decoder would.
    ASSERT_TRUE(c.asset->Load());
    c.fill();
    EXPECT_EQ(c.asset->GetApproximateSize(), c.filled);
    c.asset->Unload();
    EXPECT_FALSE(c.asset->IsLoaded());
    // Kinds that measure their content on request, or reset the size, fall to zero here; the
    // others go on reporting their stored figure although the content is gone.
    EXPECT_EQ(c.asset->GetApproximateSize(), c.released);
    c.checkReleased();
  }
}

TEST(DataAssetSound, CopiesTheSamplesAndPlaysThroughTheSoundInterface) {
  std::vector<float> source = {0.f, 1.f, 2.f, 3.f, 4.f, 5.f};
  auto asset = std::make_shared<CQXAssetSound>();
  ASSERT_TRUE(asset->SetSamples(source.data(), 3, 2));
  // Changed after the call: the asset must still answer 0 for the first sample, which shows that
  // it holds its own copy and not the caller's buffer.
  source[0] = 9.f;
  std::shared_ptr<IQXSound> sound = asset;
  EXPECT_EQ(sound->GetFrameCount(), 3u);
  EXPECT_EQ(sound->GetChannelCount(), 2u);
  ASSERT_NE(sound->GetSamples(), nullptr);
  EXPECT_EQ(std::vector<float>(sound->GetSamples(), sound->GetSamples() + 6),
            (std::vector<float>{0.f, 1.f, 2.f, 3.f, 4.f, 5.f}));

  // A zero count keeps no buffer but both counts; the source is not read.
  ASSERT_TRUE(asset->SetSamples(nullptr, 100, 0));
  EXPECT_EQ(asset->GetSamples(), nullptr);
  EXPECT_EQ(asset->GetFrameCount(), 100u);
  EXPECT_EQ(asset->GetChannelCount(), 0u);
  EXPECT_EQ(asset->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
}

TEST(DataAssetSound, RefusesCountsItCannotHold) {
  qxtest::LogCapture log;
  const float one = 1.f;
  struct Case {
    const char* name;
    const float* source;
    uint32_t frames;
    uint32_t channels;
  };
  // The wrapping rows are the dangerous ones. 0x80000000 * 2 and 0x10000 * 0x10000 are both 2^32,
  // which is 0 in 32 bits and would pass for an empty sound; UINT32_MAX squared wraps to 1, which
  // the single source float would even satisfy. The limit therefore has to be tested on a wider
  // product.
  const Case cases[] = {
      {"one past the limit", &one, CQXAssetSound::kMaxSampleCount + 1, 1},
      {"product wraps to 0 in 32 bits", &one, 0x80000000u, 2},
      {"product wraps to 0 in 32 bits, square", &one, 0x10000u, 0x10000u},
      {"largest counts", &one, UINT32_MAX, UINT32_MAX},
      {"no source for the samples", nullptr, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto sound = std::make_shared<CQXAssetSound>();
    // The sound is filled first, so the checks below show that a refusal clears the old samples
    // and counts instead of leaving them in place.
    const std::vector<float> previous(8, 0.25f);
    ASSERT_TRUE(sound->SetSamples(previous.data(), 4, 2));
    EXPECT_FALSE(sound->SetSamples(c.source, c.frames, c.channels));
    EXPECT_EQ(sound->GetSamples(), nullptr);
    EXPECT_EQ(sound->GetFrameCount(), 0u) << "a mixer must never see counts without samples";
    EXPECT_EQ(sound->GetChannelCount(), 0u);
    EXPECT_EQ(sound->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
    // Exactly one line per refusal; the ASSERT also guards the indexing that follows.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "CQXAssetSound");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  }
}

TEST(DataAssetScript, SettingItsOwnTextKeepsIt) {
  auto script = std::make_shared<CQXAssetScript>();
  script->SetText("print(1)");
  // The argument may refer to the very text being replaced, so the setter must not destroy the old
  // text before it has taken the new one. The 8 bytes checked below are the length of "print(1)".
  script->SetText(script->GetText());
  EXPECT_EQ(script->GetText(), "print(1)");
  EXPECT_EQ(script->GetApproximateSize(), (CQXAssetSizeInfo{8, 0}));
}

TEST(DataAssetJSON, SizeFollowsTheDocumentAsItGrows) {
  auto json = std::make_shared<CQXAssetJSON>();
  std::shared_ptr<rapidjson::Document> document = ParseDocument(R"({"a":1})");
  ASSERT_NE(document, nullptr);
  // The document is handed over once and then grown from outside. The size has to be worked out at
  // each request, since a figure stored here would be out of date after AddMember.
  json->SetDocument(document);
  const uint32_t before = json->GetApproximateSize().mainMemory;
  const std::string big(70000, 'y');  // more than one chunk of the pool
  document->AddMember("b", rapidjson::Value(big.c_str(), document->GetAllocator()), document->GetAllocator());
  const CQXAssetSizeInfo after = json->GetApproximateSize();
  // A lower bound and not an exact sum, because the new member's own entry and alignment take pool
  // bytes besides the 70000 of the text.
  EXPECT_GE(after.mainMemory, before + 70000u);
  EXPECT_EQ(after.gpuMemory, 0u);
}

TEST(DataAssetVideo, AddressIsAFileUrlOfTheEncodedPath) {
  auto video = std::make_shared<CQXAssetVideo>();
  EXPECT_TRUE(video->GetVideoPath().IsEmpty());
  // The space and the '#' are the interesting characters: encoded they become %20 and %23, and
  // GetPath(true) turns them back. An unencoded '#' would cut the path short and begin a fragment.
  video->SetVideoPath("/media/my movie#1.mp4");
  EXPECT_EQ(video->GetVideoPath().GetScheme(), "file");
  EXPECT_EQ(video->GetVideoPath().GetPath(), "/media/my%20movie%231.mp4");
  EXPECT_EQ(video->GetVideoPath().GetPath(true), "/media/my movie#1.mp4");
  EXPECT_TRUE(video->GetVideoPath().GetFragment().IsEmpty()) << "a '#' in a file name starts no fragment";
  // A second call replaces the whole address, so nothing of the earlier path may be left in it.
  video->SetVideoPath("/b.mp4");
  EXPECT_EQ(video->GetVideoPath(), CQXUrl("file:/b.mp4"));
}

// Each loading getter loads a released file-backed asset again without the caller asking, and
// loads no further once loaded.
TEST(DataAssetLoadOnDemand, GettersLoadAReleasedAssetAgain) {
  DecodingAssetServices services;
  // Tries the kinds in turn; a cast to the wrong kind gives null, so just the matching branch runs
  // and fills the asset with fresh content.
  services.decode = [](const std::shared_ptr<CQXAsset>& asset) {
    if (auto viewTemplate = QxAssetCast<CQXAssetViewTemplate>(asset)) {
      viewTemplate->SetTemplate(std::make_shared<FakeViewTemplate>(10));
    } else if (auto source = QxAssetCast<CQXAssetTimelineSource>(asset)) {
      source->SetBackingStore(std::make_shared<FakeBackingStore>(20));
    } else if (auto bif = QxAssetCast<CQXAssetBif>(asset)) {
      bif->SetBif(std::make_shared<FakeThumbnailIndex>(5, 30));
    }
    return true;
  };
  auto viewTemplate = std::make_shared<CQXAssetViewTemplate>("menu.layout", 0);
  auto source = std::make_shared<CQXAssetTimelineSource>("menu.timeline", 0);
  auto bif = std::make_shared<CQXAssetBif>();
  bif->SetPath("trick.bif", 0);
  struct Case {
    const char* name;
    std::shared_ptr<CQXAsset> asset;
    std::function<bool()> getHolds;  // runs the getter; whether it answered content
  };
  // Shared by reference with the thumbnail row, which expects three bytes of value 4 for index 4.
  std::vector<uint8_t> bytes;
  const Case cases[] = {
      {"view template", viewTemplate, [&] { return viewTemplate->GetTemplate() != nullptr; }},
      {"timeline source", source, [&] { return source->GetBackingStore() != nullptr; }},
      {"thumbnail index", bif, [&] { return bif->GetBif() != nullptr; }},
      {"thumbnail bytes", bif, [&] { return bif->GetThumbnailData(4, &bytes) && bytes == std::vector<uint8_t>(3, 4); }},
      {"thumbnail index for a time", bif, [&] { return bif->GetIndexForTime(2500) == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row because three of them share one asset, and because the counts 1 and 2
    // below are per row.
    services.loads = 0;
    c.asset->Unload();
    EXPECT_TRUE(c.getHolds());
    // The second call finds the asset loaded and must not load again, hence one load in total for
    // the pair.
    EXPECT_TRUE(c.getHolds());
    EXPECT_EQ(services.loads, 1);
    c.asset->Unload();
    EXPECT_TRUE(c.getHolds());
    EXPECT_EQ(services.loads, 2);
  }
}

// A file that cannot be loaded: the getters answer nothing and the thumbnail queries their
// neutral answers, every call trying the load again.
TEST(DataAssetLoadOnDemand, UnloadableFileAnswersNothing) {
  DecodingAssetServices services;
  services.decode = [](const std::shared_ptr<CQXAsset>&) { return false; };
  qxtest::LogCapture log;
  auto bif = std::make_shared<CQXAssetBif>();
  bif->SetPath("missing.bif", 0);
  // A recognisable filling of two sevens, which shows that a failed query leaves the caller's
  // buffer untouched.
  std::vector<uint8_t> bytes(2, 7);
  EXPECT_EQ(bif->GetIndexForTime(90000), 0u);
  EXPECT_FALSE(bif->GetThumbnailData(0, &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(2, 7));
  EXPECT_EQ(bif->GetBif(), nullptr);
  EXPECT_EQ(std::make_shared<CQXAssetTimelineSource>("missing.timeline", 0)->GetBackingStore(), nullptr);
  EXPECT_EQ(std::make_shared<CQXAssetViewTemplate>("missing.layout", 0)->GetTemplate(), nullptr);
  // Three calls on the same index plus one on each of the other two assets. A failure is not
  // remembered, so the three calls on one asset cost three attempts.
  EXPECT_EQ(services.loads, 5);
  // The pattern stops at "missing." so that it matches all three file names.
  EXPECT_EQ(log.Count("Failed to load asset: missing."), 5u);
}

TEST(DataAssetContent, ClearingTheContentSetsTheSizeByKind) {
  auto viewTemplate = std::make_shared<CQXAssetViewTemplate>();
  viewTemplate->SetTemplate(std::make_shared<FakeViewTemplate>(10));
  // Clearing a template resets the size to zero, unlike Unload, which keeps the stored figure.
  // Timeline sources follow the same rule.
  viewTemplate->SetTemplate(nullptr);
  EXPECT_EQ(viewTemplate->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));

  auto source = std::make_shared<CQXAssetTimelineSource>();
  source->SetBackingStore(std::make_shared<FakeBackingStore>(20));
  source->SetBackingStore(nullptr);
  EXPECT_EQ(source->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));

  // An empty reader leaves the size as it was; a reader beyond 32 bits reports the most it can.
  auto bif = std::make_shared<CQXAssetBif>();
  bif->SetBif(std::make_shared<FakeThumbnailIndex>(1, 30));
  bif->SetBif(nullptr);
  EXPECT_EQ(bif->GetApproximateSize(), (CQXAssetSizeInfo{30, 0}));
  EXPECT_EQ(bif->GetBif(), nullptr);
  if constexpr (sizeof(size_t) > 4) {
    // 2^33 bytes cut down to 32 bits would be 0, so the expected UINT32_MAX separates a limited
    // size from a truncated one. The shift needs a size_t wider than 32 bits, hence the condition.
    bif->SetBif(std::make_shared<FakeThumbnailIndex>(1, size_t{1} << 33));
    EXPECT_EQ(bif->GetApproximateSize(), (CQXAssetSizeInfo{UINT32_MAX, 0}));
  }
}

TEST(DataAssetViewTemplate, BuildsTheViewFromTheTemplateKeepingTheAsset) {
  DecodingAssetServices services;
  std::shared_ptr<FakeViewTemplate> content;
  // Each load makes a new template and leaves it in content, so the test can tell which load
  // produced the template that a view was built from.
  services.decode = [&](const std::shared_ptr<CQXAsset>& asset) {
    content = std::make_shared<FakeViewTemplate>(10);
    QxAssetCast<CQXAssetViewTemplate>(asset)->SetTemplate(content);
    return true;
  };
  auto asset = std::make_shared<CQXAssetViewTemplate>("menu.layout", 0);
  CQXSceneManager* manager = StandIn<CQXSceneManager>();

  // Nothing was loaded beforehand: BuildView itself has to bring the template in before it can ask
  // it for a view.
  EXPECT_EQ(asset->BuildView(manager), StandIn<CQXSceneView>());
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->builds.size(), 1u);
  EXPECT_EQ(content->builds[0].manager, manager);
  EXPECT_EQ(content->builds[0].asset.lock(), asset) << "the view keeps the asset it was built from";

  // Unloaded, the next build reads the file again and builds from the new template.
  asset->Unload();
  // Keeps the old template alive, so the new one cannot be allocated at the same address and the
  // comparison below is meaningful.
  const std::shared_ptr<FakeViewTemplate> first = content;
  EXPECT_EQ(asset->BuildView(manager), StandIn<CQXSceneView>());
  EXPECT_EQ(services.loads, 2);
  EXPECT_NE(content, first);
  EXPECT_EQ(content->builds.size(), 1u);
}

TEST(DataAssetViewTemplate, WithoutATemplateNoViewIsBuilt) {
  DecodingAssetServices services;
  services.decode = [](const std::shared_ptr<CQXAsset>&) { return false; };
  qxtest::LogCapture log;
  struct Case {
    const char* name;
    std::shared_ptr<CQXAssetViewTemplate> asset;
    // The named asset costs one attempt; the one made in memory has no file to read, so no load
    // may be tried for it.
    int loads;
  };
  // A file that cannot be read, and an asset made in memory that was never given a template.
  const Case cases[] = {
      {"unloadable file", std::make_shared<CQXAssetViewTemplate>("missing.layout", 0), 1},
      {"in memory", std::make_shared<CQXAssetViewTemplate>(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.loads = 0;
    log.Clear();
    EXPECT_EQ(c.asset->BuildView(StandIn<CQXSceneManager>()), nullptr);
    EXPECT_EQ(services.loads, c.loads);
    // Counts this message and not all lines, because a failed load logs a line of its own first.
    // The view message comes last, so the next line can take it from the back.
    ASSERT_EQ(log.Count("Unable to create view due to an invalid view template"), 1u);
    const qxtest::CapturedLine line = log.Lines().back();
    EXPECT_EQ(line.tag, "CQXAssetViewTemplate");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
}

TEST(DataAssetViewTemplate, EmptyTemplateAssetNeedsNoFile) {
  DecodingAssetServices services;
  auto content = std::make_shared<FakeViewTemplate>(16);
  std::shared_ptr<CQXAsset> asset = std::make_shared<CQXAssetEmptyViewTemplate>(content);
  // The empty template asset reports its parent's type record, which is why the cast to
  // CQXAssetViewTemplate below accepts it.
  EXPECT_EQ(asset->GetRuntimeTypeInfo(), &CQXAssetViewTemplate::GetClassTypeInfo());
  std::shared_ptr<CQXAssetViewTemplate> viewTemplate = QxAssetCast<CQXAssetViewTemplate>(asset);
  ASSERT_NE(viewTemplate, nullptr);
  EXPECT_TRUE(asset->GetPath().IsEmpty());
  EXPECT_EQ(asset->GetApproximateSize(), (CQXAssetSizeInfo{16, 0}));

  EXPECT_EQ(viewTemplate->BuildView(StandIn<CQXSceneManager>()), StandIn<CQXSceneView>());
  ASSERT_EQ(content->builds.size(), 1u);
  EXPECT_EQ(content->builds[0].asset.lock(), viewTemplate);
  // Unload must have no effect here: without a path the template could not be read again, so the
  // asset stays loaded and keeps its content.
  asset->Unload();
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(viewTemplate->GetTemplate(), content);
  EXPECT_EQ(services.loads, 0);
}

}  // namespace
