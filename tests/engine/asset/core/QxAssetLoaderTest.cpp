/*
 * Tests how the loader keeps its decoders, picks one for a request and loads through it without a
 * thread pool. The choice tries the file extension first and then the content, asking later
 * decoders before earlier ones, so the order in which the fixture registers its four test decoders
 * decides many of the expected results. The tests hold raw pointers to those decoders, to compare
 * them with the loader's choice and to read the calls they recorded. Paths, messages and loaded
 * flags are checked through temporary files, a log capture and a default locator that the fixture
 * puts back. The last test goes through the asset services with a loader of its own.
 */
#include "asset/core/QxAssetLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../QxAssetLoaderTestSupport.h"
#include "../QxAssetLocatorTestSupport.h"
#include "../QxAssetTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetSound.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetTexture.h"

namespace {

using qxtest::TestDecoder;
using qxtest::TextureClass;

// Four bytes: the hex escape ends at 89 because P is not a hex digit.
const std::string kPngMagic = "\x89PNG";

// Builds the factory a test decoder gets for its assets; each call makes a new object, converted
// to the base-class pointer.
template <class Asset>
std::function<std::shared_ptr<CQXAsset>()> Make() {
  return [] { return std::make_shared<Asset>(); };
}

// A loader with decoders registered in the program's order for the kinds the tests use, so that
// it asks them video, PNG, shader object, JSON: JSON refuses parameters and the shader-object
// decoder's content test accepts everything, as the real ones do.
class AssetLoader : public ::testing::Test {
 protected:
  // Registers in the reverse of the order in which the decoders are asked, since the last one
  // added is asked first. Moving a line here changes which decoder wins wherever several accept
  // the same content.
  AssetLoader() {
    json = Add(std::make_unique<TestDecoder>(CQXAssetJSON::GetClassTypeInfo(), std::vector<CQXString>{"json"}, "{",
                                             Make<CQXAssetJSON>()));
    json->acceptsParams = false;
    shader =
        Add(std::make_unique<TestDecoder>(CQXAssetShaderObject::GetClassTypeInfo(),
                                          std::vector<CQXString>{"vert", "frag"}, "*", Make<CQXAssetShaderObject>()));
    png = Add(std::make_unique<TestDecoder>(CQXAssetTextureBase::GetClassTypeInfo(), std::vector<CQXString>{"png"},
                                            kPngMagic, Make<CQXAssetTexture>()));
    video = Add(std::make_unique<TestDecoder>(CQXAssetSound::GetClassTypeInfo(), std::vector<CQXString>{"mp4"}, "ftyp",
                                              Make<CQXAssetSound>()));
  }
  // Restoring in the destructor also covers tests that an ASSERT ends early; otherwise the
  // temporary folder would stay the default for later tests.
  ~AssetLoader() override { CQXAssetLocator::SetDefault(savedLocator); }

  // Passes ownership to the loader and returns a plain pointer, which is good for as long as the
  // loader keeps the decoder.
  TestDecoder* Add(std::unique_ptr<TestDecoder> decoder) {
    TestDecoder* raw = decoder.get();
    std::unique_ptr<CQXAssetDecoder> owned = std::move(decoder);
    loader.AddDecoder(owned);
    return raw;
  }

  // Writes a file below the temporary folder and answers its path.
  CQXString Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = dir / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(file.string(), std::ios::binary) << content;
    return CQXString(file.string());
  }
  // Content of at least the sniffed 128 bytes, starting with head.
  static std::string Padded(const std::string& head) { return head + std::string(200, ' '); }

  // Makes the temporary folder the default locator's asset folder.
  void UseAsAssetFolder() {
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(dir.Path().string() + "/"));
    CQXAssetLocator::SetDefault(locator);
  }

  // A copy, taken while the fixture is being built and so before UseAsAssetFolder can replace the
  // default.
  const CQXAssetLocator savedLocator = CQXAssetLocator::GetDefault();
  qxtest::FakeDevice device{1280, 720, 120};
  qxtest::TempDir dir;
  qxtest::LogCapture log;
  // Has no pool. The one asynchronous request made on it is refused with -1.
  CQXAssetLoader loader{nullptr};
  TestDecoder* json;
  TestDecoder* shader;
  TestDecoder* png;
  TestDecoder* video;
};

// Asking for the base class leaves the choice open to decoders of each kind.
const CQXRuntimeTypeInfo& Any() { return CQXAsset::GetClassTypeInfo(); }

// ---- The decoder list ----

TEST_F(AssetLoader, AddAndRemoveDecoders) {
  EXPECT_EQ(loader.GetDecoderCount(), 4u);

  std::unique_ptr<CQXAssetDecoder> none;
  loader.AddDecoder(none);
  EXPECT_EQ(log.Count("No decoder specified."), 1u);
  EXPECT_EQ(log.Lines().back().tag, "CQXAssetLoader::AddDecoder");
  EXPECT_EQ(loader.RemoveDecoder(nullptr), nullptr);
  EXPECT_EQ(log.Lines().back().tag, "CQXAssetLoader::RemoveDecoder");

  // The same object again stays with the caller.
  std::unique_ptr<CQXAssetDecoder> again(png);
  loader.AddDecoder(again);
  EXPECT_EQ(again.get(), png);
  static_cast<void>(again.release());
  EXPECT_EQ(loader.GetDecoderCount(), 4u);

  // Removing null has just logged a message, whereas removing a decoder that was never added must
  // log nothing.
  log.Clear();
  TestDecoder stranger(Any(), {}, "", Make<CQXAssetJSON>());
  EXPECT_EQ(loader.RemoveDecoder(&stranger), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  // A later decoder is asked first; a removed one is the caller's again and the others keep
  // their order.
  TestDecoder* late = Add(std::make_unique<TestDecoder>(CQXAssetTextureBase::GetClassTypeInfo(),
                                                        std::vector<CQXString>{"png"}, "", Make<CQXAssetTexture>()));
  // Both late and png take this extension, so the answer shows who is asked first.
  EXPECT_EQ(loader.GetDecoder(TextureClass(), CQXString("a.png"), nullptr), late);
  std::unique_ptr<CQXAssetDecoder> removed = loader.RemoveDecoder(late);
  EXPECT_EQ(removed.get(), late);
  EXPECT_EQ(loader.GetDecoder(TextureClass(), CQXString("a.png"), nullptr), png);
  EXPECT_EQ(loader.GetDecoderCount(), 4u);
}

TEST_F(AssetLoader, DecoderExtensions) {
  EXPECT_EQ(shader->GetExtension().GetStdString(), "vert");
  EXPECT_EQ(shader->GetExtensions().size(), 2u);
  EXPECT_TRUE(shader->SupportsExtension(CQXString("frag")));
  // The test is case-sensitive; upper-case file names work because the loader lowers the extension
  // before asking.
  EXPECT_FALSE(shader->SupportsExtension(CQXString("FRAG")));
  TestDecoder bare(Any(), {}, "", Make<CQXAssetJSON>());
  EXPECT_TRUE(bare.GetExtension().IsEmpty());
}

// ---- Choosing a decoder ----

TEST_F(AssetLoader, DecoderForPath) {
  const CQXString pngFile = Write("blob", Padded(kPngMagic));
  // Not a PNG inside: only the catch-all content test takes it, the PNG extension would not.
  const CQXString compressed = Write("atlas.compressed.png", Padded("GIF89a"));
  const CQXString jsonText = Write("data.txt", Padded("{\"a\": 1}"));
  const CQXShaderObjectAssetLoadParams params(0, 1);
  // Each row follows the two passes. The clip asked for as a texture matches video by extension,
  // is refused for its class, and then has no file to read content from, so the result is null.
  // The text file has no decoder for txt; its content passes by video and PNG and stops at the
  // catch-all shader decoder, before JSON is asked.
  struct Case {
    const char* what;
    const CQXRuntimeTypeInfo& type;
    CQXString path;
    const CQXAssetLoadParams* params;
    TestDecoder* expected;
  } cases[] = {
      {"extension lower-cased", TextureClass(), CQXString("/nowhere/Logo.PNG"), nullptr, png},
      {"no dot: content", TextureClass(), pngFile, nullptr, png},
      {"compressed.png is an extension of its own: content", TextureClass(), compressed, nullptr, shader},
      {"any class for CQXAsset", Any(), CQXString("/nowhere/clip.mp4"), nullptr, video},
      {"class refused, missing file", TextureClass(), CQXString("/nowhere/clip.mp4"), nullptr, nullptr},
      {"parameters refused by extension, missing file", CQXAssetJSON::GetClassTypeInfo(), CQXString("/nowhere/a.json"),
       &params, nullptr},
      {"content pass asks neither class nor parameters", CQXAssetJSON::GetClassTypeInfo(), jsonText, &params, shader},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loader.GetDecoder(c.type, c.path, c.params), c.expected) << c.what;
  }
  // A file that cannot be opened is no error.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AssetLoader, DecoderForPathFailures) {
  EXPECT_EQ(loader.GetDecoder(TextureClass(), CQXString(), nullptr), nullptr);
  EXPECT_TRUE(log.Contains("GetDecoder - No path given for CQXAssetTexture"));

  // The brace would suit JSON, but a file must supply 128 bytes for the content pass, so 100 bytes
  // end in an error and no decoder.
  const CQXString shortFile = Write("short.bin", std::string(100, '{'));
  EXPECT_EQ(loader.GetDecoder(Any(), shortFile, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Could not read " + shortFile.GetStdString() + ". Read 100 bytes, expected 128 bytes"));
  EXPECT_EQ(log.Lines().back().severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines().back().tag, "CQXAssetLoader");
}

TEST_F(AssetLoader, DecoderForBlockAndExtensionForData) {
  const std::string block = Padded(kPngMagic);
  const auto* data = reinterpret_cast<const uint8_t*>(block.data());
  EXPECT_EQ(loader.GetDecoder(TextureClass(), data, block.size(), nullptr), png);
  // The class and parameter tests hold for blocks.
  const auto* braces = reinterpret_cast<const uint8_t*>("{}");
  // The JSON decoder refuses the bytes, and the shader decoder, which takes all content, is
  // refused for its class.
  EXPECT_EQ(loader.GetDecoder(CQXAssetJSON::GetClassTypeInfo(), data, block.size(), nullptr), nullptr);
  // Two bytes are enough for a block; the 128-byte minimum concerns files.
  EXPECT_EQ(loader.GetDecoder(CQXAssetJSON::GetClassTypeInfo(), braces, 2, nullptr), json);
  const CQXAssetLoadParams params;
  EXPECT_EQ(loader.GetDecoder(CQXAssetJSON::GetClassTypeInfo(), braces, 2, &params), nullptr);
  // With the class left open, the shader decoder is asked before JSON and takes the braces.
  EXPECT_EQ(loader.GetDecoder(Any(), braces, 2, nullptr), shader);
  EXPECT_EQ(loader.GetDecoder(Any(), nullptr, 10, nullptr), nullptr);

  EXPECT_EQ(loader.GetExtensionForData(data, block.size()).GetStdString(), "png");
  // Naming the class rules out the shader decoder, so the same braces now lead to JSON.
  EXPECT_EQ(loader.GetExtensionForData(CQXAssetJSON::GetClassTypeInfo(), reinterpret_cast<const uint8_t*>("{}"), 2)
                .GetStdString(),
            "json");
  EXPECT_TRUE(loader.GetExtensionForData(nullptr, 4).IsEmpty());
  // PNG content, but no registered decoder makes scripts, so the extension is empty.
  EXPECT_TRUE(loader.GetExtensionForData(CQXAssetScript::GetClassTypeInfo(), data, block.size()).IsEmpty());
}

// ---- Synchronous loads ----

TEST_F(AssetLoader, LoadResolvesThroughTheLocator) {
  // One byte will do, because the extension alone finds the decoder and the content is not looked
  // at.
  const CQXString file = Write("drawable/default/logo.png", "x");
  UseAsAssetFolder();
  const CQXShaderObjectAssetLoadParams params(1, 1);

  std::shared_ptr<CQXAsset> asset = loader.Load(TextureClass(), CQXString("logo.png"), &params);
  ASSERT_NE(QxAssetCast<CQXAssetTexture>(asset), nullptr);
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(asset->GetPath(), file);
  // The loader fills in the path and the loaded flag, but leaves the name empty and the ID
  // invalid.
  EXPECT_TRUE(asset->GetName().IsEmpty());
  EXPECT_EQ(asset->GetID(), CQXAsset::InvalidID);
  ASSERT_EQ(png->Calls().size(), 1u);
  EXPECT_EQ(png->Calls()[0].path, file.GetStdString());
  EXPECT_EQ(png->Calls()[0].paramsType, &CQXShaderObjectAssetLoadParams::GetClassTypeInfo());
  EXPECT_FALSE(png->Calls()[0].hadTask);
}

TEST_F(AssetLoader, LoadFailures) {
  // Too short for the content pass, where the catch-all shader decoder would take it.
  const CQXString missing = Write("drawable/default/a.gif", "GIF89a");
  Write("drawable/default/b.png", "x");
  const CQXString captions = Write("drawable/default/captions.vtt", Padded("WEBVTT"));
  UseAsAssetFolder();
  // No decoder takes gif by extension, and 6 bytes are too few for the content pass. The message
  // names the resolved path, not the name asked for.
  EXPECT_EQ(loader.Load(TextureClass(), CQXString("a.gif"), nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No decoder for asset: \"" + missing.GetStdString() + "\"."));

  // A failing decoder leaves its own messages only; the next request tries again.
  log.Clear();
  png->fails = true;
  EXPECT_EQ(loader.Load(TextureClass(), CQXString("b.png"), nullptr), nullptr);
  EXPECT_FALSE(log.Contains("No decoder"));
  png->fails = false;
  // Shows that a failure is not remembered: the decoder is called a second time for the same name,
  // which gives the two calls counted below.
  EXPECT_NE(loader.Load(TextureClass(), CQXString("b.png"), nullptr), nullptr);
  EXPECT_EQ(png->Calls().size(), 2u);

  // A file of no class the loader knows (a video source named captions.vtt, say), asked for as a
  // class of its own: the content pass reaches the catch-all shader decoder, which is not asked to
  // decode it; a warning says what the file is not.
  log.Clear();
  // The padded file has 206 bytes, so unlike the GIF above it gets through the content pass. Load,
  // LoadFromPath and LoadFromPathAsync must each refuse the shader decoder's class, giving one
  // warning apiece and three lines in all.
  EXPECT_EQ(loader.Load(TextureClass(), CQXString("captions.vtt"), nullptr), nullptr);
  EXPECT_EQ(loader.LoadFromPath(TextureClass(), captions, nullptr), nullptr);
  EXPECT_EQ(loader.LoadFromPathAsync(TextureClass(), captions, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(shader->Calls().empty());
  EXPECT_EQ(log.Lines().size(), 3u);
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.severity, CQXLogSeverity::Warning);
    EXPECT_EQ(line.message, "Asset \"" + captions.GetStdString() + "\" is not a CQXAssetTexture.");
  }
}

TEST_F(AssetLoader, LoadFromPathAndMemory) {
  const CQXString file = Write("clip.mp4", "x");
  std::shared_ptr<CQXAsset> clip = loader.LoadFromPath(file, nullptr);
  ASSERT_NE(QxAssetCast<CQXAssetSound>(clip), nullptr);
  EXPECT_TRUE(clip->IsLoaded());
  EXPECT_EQ(clip->GetPath(), file);

  // No decoder: null without a message.
  EXPECT_EQ(loader.LoadFromPath(TextureClass(), CQXString("/nowhere/clip.mp4"), nullptr), nullptr);
  EXPECT_EQ(loader.LoadFromMemory(TextureClass(), reinterpret_cast<const uint8_t*>("GIF89a"), 6, nullptr), nullptr);
  EXPECT_EQ(loader.LoadFromMemory(TextureClass(), nullptr, 6, nullptr), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  const std::string block = Padded(kPngMagic);
  std::shared_ptr<CQXAsset> texture =
      loader.LoadFromMemory(TextureClass(), reinterpret_cast<const uint8_t*>(block.data()), block.size(), nullptr);
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->IsLoaded());
  // An asset from memory has no file behind it, so its path stays empty.
  EXPECT_TRUE(texture->GetPath().IsEmpty());
  EXPECT_EQ(png->Calls().back().bytes, block);
}

TEST_F(AssetLoader, CatalogPathsWithoutTheirCatalog) {
  // No catalog with id 7 is set up here, so the load ends before the PNG decoder is called,
  // although the extension would suit it.
  const CQXString path("catalog://7:abs/assets/drawable/default/logo.png");
  EXPECT_EQ(loader.LoadFromPath(TextureClass(), path, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("A catalog with id [7] could not be found."));
  EXPECT_TRUE(png->Calls().empty());

  log.Clear();
  auto asset = std::make_shared<CQXAssetTexture>(path, 0, CQXAssetTextureBase::kUsageStatic);
  // Set beforehand to show that a load failing on its catalog clears the flag.
  asset->SetLoaded(true);
  EXPECT_FALSE(loader.LoadIntoAsset(asset));
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_TRUE(log.Contains("A catalog with id [7] could not be found."));
}

TEST_F(AssetLoader, LoadIntoAsset) {
  const CQXString file = Write("t.png", "x");
  auto asset = std::make_shared<CQXAssetTexture>(file, 0, CQXAssetTextureBase::kUsageStatic);
  EXPECT_TRUE(loader.LoadIntoAsset(asset));
  EXPECT_TRUE(asset->IsLoaded());
  // Loading into an existing asset is recorded under reloads, apart from the calls that create a
  // new one.
  EXPECT_EQ(png->reloads, std::vector<std::string>{file.GetStdString()});

  png->reloadSucceeds = false;
  EXPECT_FALSE(loader.LoadIntoAsset(asset));
  // The earlier success does not last: once a decoder was found and failed, the asset counts as
  // not loaded.
  EXPECT_FALSE(asset->IsLoaded());

  // The asset's stored parameters take part in the choice: JSON refuses them, and the content
  // pass finds no file. The loaded flag is then left alone.
  auto data = std::make_shared<CQXAssetJSON>();
  // The path must name a file that does not exist. With 128 readable bytes the content pass, which
  // ignores parameters, would reach the catch-all shader decoder.
  data->SetPath(CQXString("/nowhere/d.json"), 0);
  data->SetLoadParams(std::make_unique<CQXAssetLoadParams>());
  data->SetLoaded(true);
  EXPECT_FALSE(loader.LoadIntoAsset(data));
  EXPECT_TRUE(data->IsLoaded());
  EXPECT_TRUE(json->reloads.empty());
  EXPECT_EQ(loader.GetDecoderForAsset(nullptr), nullptr);
}

// CQXAsset::Load reaches the loader through the program's asset services.
class AssetLoaderServices : public qxtest::AssetDrawTest {};

TEST_F(AssetLoaderServices, AssetLoadGoesThroughTheLoader) {
  CQXAssetLoader loader;
  auto decoder = std::make_unique<TestDecoder>(CQXAssetTextureBase::GetClassTypeInfo(), std::vector<CQXString>{"png"},
                                               "", Make<CQXAssetTexture>());
  TestDecoder* png = decoder.get();
  std::unique_ptr<CQXAssetDecoder> owned = std::move(decoder);
  loader.AddDecoder(owned);
  CQXAssetManager manager;
  CQXAssetManagerServices services(manager, &loader);
  // Installs a program-wide pointer to a local object, so it is set back to null before the
  // services, the manager and the loader go out of scope.
  IQXAssetServices::SetInstance(&services);
  EXPECT_EQ(services.GetAssetLoader(), &loader);

  auto asset = std::make_shared<CQXAssetTexture>(CQXString("/nowhere/u.png"), 0, CQXAssetTextureBase::kUsageStatic);
  // The file does not exist, but the png extension picks the decoder and the test decoder only
  // records the request, so the load succeeds.
  EXPECT_TRUE(asset->Load());
  EXPECT_EQ(png->reloads, std::vector<std::string>{"/nowhere/u.png"});
  IQXAssetServices::SetInstance(nullptr);
}

}  // namespace
