/*
 * Checks the sound, script, JSON and translation assets as plain holders of loaded data: how they
 * are found and made by class name, how they resolve their paths, what size they report and what
 * they let go of on unload. Tests that resolve a name or call Load first create a
 * FakeAssetServices, which installs itself as the process-wide services and marks an asset loaded
 * without content. The test then fills the asset by hand, so each expected size comes from data it
 * chose.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "asset/QxAssetJSON.h"
#include "asset/QxAssetScript.h"
#include "asset/QxAssetServices.h"
#include "asset/QxAssetSound.h"
#include "asset/QxAssetTranslation.h"
#include "foundation/QxRapidJSONUtility.h"
#include "foundation/QxTranslation.h"

namespace {

// Stands for the asset loader and locator: every load succeeds without filling anything, and a
// name resolves into a directory named after the asset's class.
class FakeAssetServices final : public IQXAssetServices {
 public:
  // Installs this object for the whole process, so it must exist before a name is resolved or an
  // asset loaded. The destructor sets null and does not put back an earlier instance, so two of
  // these must not overlap.
  FakeAssetServices() { IQXAssetServices::SetInstance(this); }
  ~FakeAssetServices() override { IQXAssetServices::SetInstance(nullptr); }

  bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return true; }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override { asset->SetLoaded(true); }
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) override {
    // A sound named "a" becomes "/assets/CQXAssetSound/a", so the path shows which class was
    // passed.
    return CQXString("/assets/" + assetType.GetName().GetStdString() + "/" + name.GetStdString());
  }
};

// The parse error is dropped here, so callers check the returned pointer before they use it.
std::shared_ptr<rapidjson::Document> ParseDocument(const std::string& text) {
  CQXParsingError error;
  std::unique_ptr<rapidjson::Document> document =
      CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(CQXString(text), error);
  return std::shared_ptr<rapidjson::Document>(std::move(document));
}

TEST(DataAssetTypeRecords, RegisteredByNameAndMadeByName) {
  const char* const names[] = {"CQXAssetSound", "CQXAssetScript", "CQXAssetJSON", "CQXAssetTranslation"};
  for (const char* name : names) {
    const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_TRUE(record->IsInstantiable()) << name;
    // The sound class also derives from IQXSound, yet its record lists CQXAsset alone.
    ASSERT_EQ(record->GetBasesTypeInfos().size(), 1u) << name;
    EXPECT_EQ(record->GetBasesTypeInfos()[0]->GetName(), "CQXAsset") << name;

    std::unique_ptr<CQXAsset> asset = QxCreateByName<CQXAsset>(name);
    ASSERT_NE(asset, nullptr) << name;
    // Compares addresses: the object must lead back to the very record that was found by name.
    EXPECT_EQ(asset->GetRuntimeTypeInfo(), record) << name;
    EXPECT_FALSE(asset->IsLoaded()) << name;
    EXPECT_EQ(asset->GetApproximateSize(), (CQXAssetSizeInfo{0, 0})) << name;
  }
}

TEST(DataAssetTypeRecords, SharedCastAndPathResolutionFollowTheKind) {
  FakeAssetServices services;
  // The order matters: the casts below use index 0 as the sound and index 2 as the JSON asset.
  const std::shared_ptr<CQXAsset> assets[] = {
      std::make_shared<CQXAssetSound>("a", 1), std::make_shared<CQXAssetScript>("a", 1),
      std::make_shared<CQXAssetJSON>("a", 1), std::make_shared<CQXAssetTranslation>("a", 1)};
  for (const std::shared_ptr<CQXAsset>& asset : assets) {
    const std::string kind = asset->GetRuntimeTypeInfo()->GetName().GetStdString();
    EXPECT_EQ(asset->GetPath(), CQXString("/assets/" + kind + "/a"));
  }
  // An absolute path must come back unchanged; passed through the fake it would have gained the
  // "/assets/CQXAssetScript/" prefix.
  EXPECT_EQ(std::make_shared<CQXAssetScript>("/abs/a.js", 0)->GetPath(), "/abs/a.js");

  // The sound has a second base; the cast must still land on the sound object.
  std::shared_ptr<CQXAssetSound> sound = QxAssetCast<CQXAssetSound>(assets[0]);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(static_cast<CQXAsset*>(sound.get()), assets[0].get());
  EXPECT_EQ(QxAssetCast<CQXAssetJSON>(assets[0]), nullptr);
  EXPECT_NE(QxAssetCast<CQXAssetJSON>(assets[2]), nullptr);
}

// Each kind filled, then unloaded while a user still holds its content: what it reports and what
// it keeps.
TEST(DataAssetSizes, SizesBeforeAndAfterUnload) {
  FakeAssetServices services;
  const std::vector<float> samples(200, 0.5f);
  auto translator = std::make_shared<CQXMOTranslator>();
  std::shared_ptr<rapidjson::Document> document =
      ParseDocument(R"({"title":")" + std::string(3000, 'x') + R"(","items":[1,2,3]})");
  ASSERT_NE(document, nullptr);
  // Read from the allocator instead of written as a constant, because the pool's own overhead
  // belongs to rapidjson.
  const uint32_t documentBytes = static_cast<uint32_t>(document->GetAllocator().Size());
  ASSERT_GE(documentBytes, 3000u) << "the long text lives in the document's pool";

  // One row per kind: fill runs after Load, and checkReleased after Unload; filled and released
  // are the sizes expected at those two points.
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
  // After unload the sound and the JSON asset report zero, while the script and the translation
  // still report their last size. The sound's 800 is 100 frames times 2 channels times 4 bytes.
  const Case cases[] = {
      {"sound", sound, [&] { ASSERT_TRUE(sound->SetSamples(samples.data(), 100, 2)); }, {800, 0}, {0, 0},
       [&] {
         EXPECT_EQ(sound->GetFrameCount(), 0u);
         EXPECT_EQ(sound->GetChannelCount(), 2u) << "the channel count is kept";
         EXPECT_EQ(sound->GetSamples(), nullptr);
       }},
      // "né" is three bytes: the size counts bytes, not characters.
      {"script", script, [&] { script->SetText("let né;"); }, {8, 0}, {8, 0},
       [&] { EXPECT_TRUE(script->GetText().IsEmpty()); }},
      {"json", json, [&] { json->SetDocument(document); }, {documentBytes, 0}, {0, 0},
       [&] {
         EXPECT_EQ(json->GetDocument(), nullptr);
         EXPECT_TRUE((*document)["items"].IsArray()) << "the holder keeps the document";
       }},
      {"translation", translation,
       [&] {
         // The translation is told its size; setting the translator afterwards must leave the 64
         // alone.
         translation->SetApproximateSize(64);
         translation->SetTranslator(translator);
       },
       {64, 0}, {64, 0},
       [&] {
         EXPECT_EQ(translation->GetTranslator(), nullptr);
         // The lambdas capture by reference and add no count, so 1 means the asset has dropped its
         // share.
         EXPECT_EQ(translator.use_count(), 1) << "only the holder keeps the translator";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.asset->Load());
    c.fill();
    EXPECT_EQ(c.asset->GetApproximateSize(), c.filled);
    c.asset->Unload();
    EXPECT_FALSE(c.asset->IsLoaded());
    EXPECT_EQ(c.asset->GetApproximateSize(), c.released);
    c.checkReleased();
  }
}

TEST(DataAssetSound, CopiesTheSamplesAndPlaysThroughTheSoundInterface) {
  std::vector<float> source = {0.f, 1.f, 2.f, 3.f, 4.f, 5.f};
  auto asset = std::make_shared<CQXAssetSound>();
  ASSERT_TRUE(asset->SetSamples(source.data(), 3, 2));
  // Changed after the call: the asset must still give 0 as its first sample below, which proves it
  // copied the buffer.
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
  // The source is valid in the first four rows, so only the counts can cause the refusal.
  // UINT32_MAX squared wraps to 1 in 32 bits, which would pass for a single sample; the product
  // needs 64 bits.
  const Case cases[] = {
      {"one past the limit", &one, CQXAssetSound::kMaxSampleCount + 1, 1},
      {"product wraps to 0 in 32 bits", &one, 0x80000000u, 2},
      {"product wraps to 0 in 32 bits, square", &one, 0x10000u, 0x10000u},
      {"largest counts", &one, UINT32_MAX, UINT32_MAX},
      {"no source for the samples", nullptr, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round expects exactly one log line, so lines from the round before must go.
    log.Clear();
    auto sound = std::make_shared<CQXAssetSound>();
    // Gives the asset a good buffer of 4 frames by 2 channels first, to show that a refused call
    // also drops the earlier samples and counts.
    const std::vector<float> previous(8, 0.25f);
    ASSERT_TRUE(sound->SetSamples(previous.data(), 4, 2));
    EXPECT_FALSE(sound->SetSamples(c.source, c.frames, c.channels));
    EXPECT_EQ(sound->GetSamples(), nullptr);
    EXPECT_EQ(sound->GetFrameCount(), 0u) << "a mixer must never see counts without samples";
    EXPECT_EQ(sound->GetChannelCount(), 0u);
    EXPECT_EQ(sound->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
    // Fatal on purpose, since the next lines index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].tag, "CQXAssetSound");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  }
}

TEST(DataAssetScript, SettingItsOwnTextKeepsIt) {
  auto script = std::make_shared<CQXAssetScript>();
  script->SetText("print(1)");
  // The text passed in is the one being replaced, so SetText must not lose it on the way; all 8
  // bytes remain.
  script->SetText(script->GetText());
  EXPECT_EQ(script->GetText(), "print(1)");
  EXPECT_EQ(script->GetApproximateSize(), (CQXAssetSizeInfo{8, 0}));
}

TEST(DataAssetJSON, SizeFollowsTheDocumentAsItGrows) {
  auto json = std::make_shared<CQXAssetJSON>();
  std::shared_ptr<rapidjson::Document> document = ParseDocument(R"({"a":1})");
  ASSERT_NE(document, nullptr);
  json->SetDocument(document);
  // The document grows below without the asset being told, so the size has to be worked out from
  // the shared document at each call.
  const uint32_t before = json->GetApproximateSize().mainMemory;
  const std::string big(70000, 'y');  // more than one chunk of the pool
  // The value is built with the document's allocator, which copies the 70000 characters into the
  // pool being measured.
  document->AddMember("b", rapidjson::Value(big.c_str(), document->GetAllocator()), document->GetAllocator());
  const CQXAssetSizeInfo after = json->GetApproximateSize();
  EXPECT_GE(after.mainMemory, before + 70000u);
  EXPECT_EQ(after.gpuMemory, 0u);
}

}  // namespace
