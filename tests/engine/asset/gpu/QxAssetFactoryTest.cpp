// The texture and shader factories, loading through a loader with test decoders that the asset
// services hand out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../QxAssetLoaderTestSupport.h"
#include "../QxAssetLocatorTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxShaderFactory.h"
#include "asset/gpu/QxTextureFactory.h"

namespace {

using qxtest::TestDecoder;

// Connects the global asset services to the fixture's loader, which it borrows. Constructing it
// installs it as the current instance and destroying it clears that, so just one should exist at a
// time.
class LoaderServices final : public IQXAssetServices {
 public:
  explicit LoaderServices(CQXAssetLoader* loader) : m_loader(loader) { IQXAssetServices::SetInstance(this); }
  // Sets the instance to null and does not bring back an earlier one.
  ~LoaderServices() override { IQXAssetServices::SetInstance(nullptr); }
  bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return true; }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override { m_loader->LoadIntoAsset(asset); }
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& type) override {
    // Asks for the default locator on each call, so the one the fixture installs after this object
    // is built is still used.
    return CQXAssetLocator::GetDefault().ResolvePath(name, type);
  }
  CQXAssetLoader* GetAssetLoader() override { return m_loader; }

 private:
  CQXAssetLoader* m_loader;
};

// An asset folder with a drawable and a shader directory, the default locator on it, and a loader
// with a PNG-like texture decoder, a ".txt" decoder that claims textures but produces JSON assets,
// and a shader-object decoder.
class AssetFactory : public ::testing::Test {
 protected:
  AssetFactory() {
    // One file per case, each in the folder where the locator looks for its kind: textures under
    // drawable, shaders under shader.
    for (const char* file :
         {"drawable/default/a.png", "drawable/default/b.txt", "shader/default/v.vert", "shader/default/f.frag"}) {
      std::filesystem::create_directories((dir / file).parent_path());
      // The unnamed stream closes at the end of the statement, so the byte is on disk before a
      // test loads the file. The content is just "x": a load by path works without the decoder's
      // magic text.
      std::ofstream((dir / file).string()) << "x";
    }
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(dir.Path().string() + "/"));
    // Replaces a process-wide setting, which is why the destructor puts the saved one back.
    CQXAssetLocator::SetDefault(locator);
    texture = Add(CQXAssetTextureBase::GetClassTypeInfo(), {"png"}, "PNG",
                  [] { return std::make_shared<CQXAssetTexture>(); });
    // Registered for textures but makes JSON assets, so a load succeeds and the factory itself has
    // to notice the wrong class.
    notTexture =
        Add(CQXAssetTextureBase::GetClassTypeInfo(), {"txt"}, "TXT", [] { return std::make_shared<CQXAssetJSON>(); });
    shader = Add(CQXAssetShaderObject::GetClassTypeInfo(), {"vert", "frag"}, "",
                 [] { return std::make_shared<CQXAssetShaderObject>(); });
    // Drops whatever the setup logged, so tests count their own messages alone.
    log.Clear();
  }
  // Runs before the members are destroyed, so the saved locator is still there to copy from.
  ~AssetFactory() override { CQXAssetLocator::SetDefault(savedLocator); }

  // Hands the decoder to the loader but returns a plain pointer, so tests can read its calls or
  // make it fail. Moving the owner does not move the object, so the pointer holds as long as the
  // loader does.
  TestDecoder* Add(const CQXRuntimeTypeInfo& type, std::vector<CQXString> extensions, const char* magic,
                   std::function<std::shared_ptr<CQXAsset>()> make) {
    auto decoder = std::make_unique<TestDecoder>(type, std::move(extensions), magic, std::move(make));
    TestDecoder* raw = decoder.get();
    // AddDecoder is given a named owner of the base type, so the derived pointer is converted
    // first.
    std::unique_ptr<CQXAssetDecoder> owned = std::move(decoder);
    loader.AddDecoder(owned);
    return raw;
  }
  std::string At(const std::string& relative) const { return (dir / relative).string(); }
  // Leaves out lines below error severity and joins tag and message, so tests can compare whole
  // lists in order.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const auto& line : log.Lines()) {
      if (line.severity == CQXLogSeverity::Error) errors.push_back(line.tag + ": " + line.message);
    }
    return errors;
  }

  // Members are set up before the constructor body runs, so this copy is taken before the default
  // is replaced.
  const CQXAssetLocator savedLocator = CQXAssetLocator::GetDefault();
  qxtest::FakeDevice device{1280, 720, 120};
  qxtest::TempDir dir;
  // Declared before the services that point to it, so it is built first and destroyed after them.
  CQXAssetLoader loader{nullptr};
  LoaderServices services{&loader};
  // These three are borrowed from the loader and must not be deleted here.
  TestDecoder* texture;
  TestDecoder* notTexture;
  TestDecoder* shader;
  qxtest::LogCapture log;
};

// A load that yields nothing logs both lines in this order, as the missing asset then fails the
// texture check as well.
const std::vector<std::string> kNoTexture = {"CQXTextureFactory: Factory failed to produce texture.",
                                             "CQXTextureFactory: Produced asset is not a texture."};
const std::vector<std::string> kNotATexture = {"CQXTextureFactory: Produced asset is not a texture."};

TEST_F(AssetFactory, TextureEmptyPathMakesAnEmptyTexture) {
  std::shared_ptr<CQXAssetTextureBase> made = CQXTextureFactory::CreateTexture(CQXString());
  auto empty = std::dynamic_pointer_cast<CQXAssetTexture>(made);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->GetPath().IsEmpty());
  EXPECT_EQ(empty->GetUsage(), CQXAssetTextureBase::kUsageStatic);
  // The raw texture type is asked for, yet an empty path still yields the plain texture class.
  EXPECT_EQ(CQXTextureFactory::CreateTextureFromPath(CQXAssetTextureRaw::GetClassTypeInfo(), CQXString())
                ->GetRuntimeTypeInfo(),
            &CQXAssetTexture::GetClassTypeInfo());
  // The empty texture is made without reaching the decoder.
  EXPECT_TRUE(texture->Calls().empty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AssetFactory, TextureFromPath) {
  // A bare name goes through the locator, which finds it under drawable/default.
  std::shared_ptr<CQXAssetTextureBase> made = CQXTextureFactory::CreateTexture(CQXString("a.png"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetPath().GetStdString(), At("drawable/default/a.png"));
  EXPECT_TRUE(made->IsLoaded());

  // The second form takes the path as given.
  made = CQXTextureFactory::CreateTextureFromPath(CQXAssetTextureBase::GetClassTypeInfo(),
                                                  CQXString(At("drawable/default/a.png")));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(texture->Calls().back().path, At("drawable/default/a.png"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AssetFactory, TextureFailures) {
  // The lambdas put off each load until the loop has cleared the log. The second one leaves its
  // decoder failing, which does not touch the third case, as that one goes to the other decoder.
  const struct {
    const char* what;
    std::function<std::shared_ptr<CQXAssetTextureBase>()> create;
    std::vector<std::string> errors;
  } cases[] = {
      {"nothing loaded", [] { return CQXTextureFactory::CreateTexture(CQXString("missing.gif")); }, kNoTexture},
      {"decoder failed, second form",
       [this] {
         texture->fails = true;
         return CQXTextureFactory::CreateTextureFromPath(CQXAssetTextureBase::GetClassTypeInfo(),
                                                         CQXString(At("drawable/default/a.png")));
       },
       kNoTexture},
      {"not a texture", [] { return CQXTextureFactory::CreateTexture(CQXString("b.txt")); }, kNotATexture},
  };
  for (const auto& c : cases) {
    log.Clear();
    EXPECT_EQ(c.create(), nullptr) << c.what;
    std::vector<std::string> errors = Errors();
    // The loader's own message may come first.
    if (errors.size() > c.errors.size()) errors.erase(errors.begin(), errors.end() - c.errors.size());
    EXPECT_EQ(errors, c.errors) << c.what;
  }

  // Without a loader nothing is produced either.
  IQXAssetServices::SetInstance(nullptr);
  log.Clear();
  EXPECT_EQ(CQXTextureFactory::CreateTexture(CQXString("a.png")), nullptr);
  EXPECT_EQ(Errors(), kNoTexture);
  // Put back so that the fixture is taken down in the state it was built in.
  IQXAssetServices::SetInstance(&services);
}

TEST_F(AssetFactory, TextureFromEncodedBlock) {
  // Begins with the magic text of the texture decoder, which is how a block without a file name
  // finds its decoder.
  const std::string png = "PNG and its pixels";
  const auto* data = reinterpret_cast<const uint8_t*>(png.data());
  std::shared_ptr<CQXAssetTextureBase> made = CQXTextureFactory::CreateTextureFromBitmap(data, png.size());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsLoaded());
  // The decoder received the whole block, with the magic text still at its front.
  EXPECT_EQ(texture->Calls().back().bytes, png);

  // Empty without a message: a non-texture, no decoder, a failed decode.
  EXPECT_EQ(CQXTextureFactory::CreateTextureFromBitmap(reinterpret_cast<const uint8_t*>("TXT"), 3), nullptr);
  EXPECT_EQ(CQXTextureFactory::CreateTextureFromBitmap(reinterpret_cast<const uint8_t*>("GIF"), 3), nullptr);
  EXPECT_EQ(CQXTextureFactory::CreateTextureFromBitmap(CQXAssetTexture::GetClassTypeInfo(), nullptr, 3), nullptr);
  texture->fails = true;
  EXPECT_EQ(CQXTextureFactory::CreateTextureFromBitmap(data, png.size()), nullptr);
  // Unlike the loads by path, which log one or two errors, a failed block is reported by the null
  // result alone.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AssetFactory, ShaderProgramFromFiles) {
  std::shared_ptr<CQXAssetShaderProgram> program =
      CQXShaderFactory::CreateShaderProgram(CQXString("v.vert"), CQXString("f.frag"), 1);
  ASSERT_NE(program, nullptr);
  // A copy, so the indexes below refer to these two loads whatever is loaded later.
  const std::vector<TestDecoder::Call> calls = shader->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, At("shader/default/v.vert"));
  // The factory sets the shader type by position, 0 for the vertex file and 1 for the fragment
  // file, and passes the caller's last argument to both as the code type.
  EXPECT_EQ(calls[0].shaderType, 0);
  EXPECT_EQ(calls[0].codeType, 1);
  EXPECT_EQ(calls[1].path, At("shader/default/f.frag"));
  EXPECT_EQ(calls[1].shaderType, 1);
  EXPECT_EQ(calls[1].codeType, 1);
  EXPECT_EQ(program->GetShaders().size(), 2u);

  // This form skips the locator, so full paths are given; the code type 0 shows that the value is
  // not fixed.
  program = CQXShaderFactory::CreateShaderProgramFromPath(CQXString(At("shader/default/v.vert")),
                                                          CQXString(At("shader/default/f.frag")), 0);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(shader->Calls().back().codeType, 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AssetFactory, ShaderProgramWithAMissingFile) {
  const std::string vertexMessage =
      "CQXShaderFactory: Unable to create shader program from because the vertex file [%s] could not be loaded";
  const std::string fragmentMessage =
      "CQXShaderFactory: Unable to create shader program from because the fragment file [%s] could not be loaded";
  // Takes the text by value, so the template stays as it was, and swaps the two characters of "%s"
  // for the path. The text must contain the marker, or replace would throw.
  auto with = [](std::string text, const std::string& path) { return text.replace(text.find("%s"), 2, path); };

  // The fragment file is loaded even when the vertex file is missing; only the vertex is reported.
  EXPECT_EQ(
      CQXShaderFactory::CreateShaderProgramFromPath(CQXString("/nowhere/v.vert"), CQXString("/nowhere/f.frag"), 1),
      nullptr);
  // Both paths reached the decoder, so a missing vertex file does not cut the work short.
  EXPECT_EQ(shader->Calls().size(), 2u);
  // The last error is the factory's own; messages from the loads may stand before it.
  EXPECT_EQ(Errors().back(), with(vertexMessage, "/nowhere/v.vert"));
  EXPECT_EQ(log.Count("Unable to create shader program"), 1u);

  log.Clear();
  // The vertex file exists here, so the report moves on to the fragment.
  EXPECT_EQ(CQXShaderFactory::CreateShaderProgram(CQXString("v.vert"), CQXString("gone.frag"), 1), nullptr);
  EXPECT_EQ(log.Count("Unable to create shader program"), 1u);
  // The message quotes the name as the caller gave it, not a resolved path. The log keeps the tag
  // apart from the message, so the tag prefix is cut off before the search.
  EXPECT_TRUE(log.Contains(with(fragmentMessage, "gone.frag").substr(std::string("CQXShaderFactory: ").size())));
}

}  // namespace
