/*
 * Tests the asset base class, its load parameters, its type records and shader objects against a
 * fake of the services interface. Constructing the fake installs it as the global instance, so an
 * asset's Load, SetName or path resolution reaches it without being handed a reference. The tests
 * then compare two sides: the state the asset reports and the counters or name table kept by the
 * fake. Failures and warnings are checked through a log capture, which is created before the calls
 * whose lines it has to see.
 */
#include "asset/core/QxAsset.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "asset/gpu/QxAssetTextureRaw.h"

namespace {

// Stands for the asset manager, loader and locator: a name table of managed assets, a loader
// that counts its calls and succeeds as told, and a resolver that prefixes the class name.
class FakeAssetServices final : public IQXAssetServices {
 public:
  // The destructor sets the instance to null instead of restoring an earlier one, so two fakes
  // must not overlap in lifetime.
  FakeAssetServices() { IQXAssetServices::SetInstance(this); }
  ~FakeAssetServices() override { IQXAssetServices::SetInstance(nullptr); }

  bool RenameAsset(CQXAsset& asset, const CQXString& oldName, const CQXString& newName) override {
    ++renames;
    // The refusal comes before the table is touched, so a rejected rename leaves both entries as
    // they were. An empty new name skips this check and merely drops the old entry. An asset's own
    // current name would also be refused here, so SetName has to filter that case out before
    // asking.
    if (!newName.IsEmpty() && names.count(newName.GetStdString()) != 0) return false;
    names.erase(oldName.GetStdString());
    if (!newName.IsEmpty()) names[newName.GetStdString()] = &asset;
    return true;
  }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override {
    ++loads;
    // The outcome is reported through the loaded flag alone. Leaving the flag unset is how a
    // failed load looks to the asset.
    if (loadSucceeds) asset->SetLoaded(true);
  }
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo& assetType) override {
    ++resolves;
    // For example, "logo.png" asked for by a CQXAssetShaderObject becomes
    // "/assets/CQXAssetShaderObject/logo.png".
    return CQXString("/assets/" + assetType.GetName().GetStdString() + "/" + name.GetStdString());
  }

  // Adds the asset the way the manager does.
  void Manage(CQXAsset& asset, int32_t id) {
    // An ID other than InvalidID is what makes SetName consult the manager. The entry uses the
    // name held at this moment, so name the asset before calling this.
    asset.SetID(id);
    names[asset.GetName().GetStdString()] = &asset;
  }

  // Pointers are not owned and are compared by address, never dereferenced.
  std::map<std::string, CQXAsset*> names;
  bool loadSucceeds = true;
  int renames = 0;
  int loads = 0;
  int resolves = 0;
};

// Counts the hooks Load and Unload run.
class CountingAsset final : public CQXAsset {
 public:
  void OnLoaded() override { ++loadedHooks; }
  void ReleaseData() override { ++releases; }
  int loadedHooks = 0;
  int releases = 0;
};

// ---- The asset base ----

TEST(Asset, NewAssetDefaults) {
  // The base and three derived kinds are held as base pointers, so one loop can check that no
  // derived constructor changes the shared defaults.
  const std::shared_ptr<CQXAsset> assets[] = {std::make_shared<CQXAsset>(), std::make_shared<CQXAssetShaderObject>(),
                                              std::make_shared<CQXAssetTextureFramebuffer>(),
                                              std::make_shared<CQXAssetBufferObjectData>()};
  for (const std::shared_ptr<CQXAsset>& asset : assets) {
    const char* name = asset->GetRuntimeTypeInfo()->GetName().GetCString();
    EXPECT_EQ(asset->GetID(), CQXAsset::InvalidID) << name;
    EXPECT_EQ(CQXAsset::InvalidID, -1);
    EXPECT_TRUE(asset->GetName().IsEmpty()) << name;
    EXPECT_TRUE(asset->GetPath().IsEmpty()) << name;
    EXPECT_FALSE(asset->IsLoaded()) << name;
    EXPECT_EQ(asset->GetApproximateSize(), (CQXAssetSizeInfo{0, 0})) << name;
    EXPECT_EQ(asset->GetLoadParams(), nullptr) << name;
  }
}

// An asset with no path has nothing to fetch: Load sets the flag itself, skipping both the loader
// and OnLoaded, and Unload leaves the flag and the data alone.
TEST(Asset, VirtualAssetLoadsAtOnceAndNeverUnloads) {
  FakeAssetServices services;
  auto asset = std::make_shared<CountingAsset>();
  EXPECT_TRUE(asset->Load());
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(services.loads, 0);
  EXPECT_EQ(asset->loadedHooks, 0);
  asset->Unload();
  EXPECT_TRUE(asset->IsLoaded());
  EXPECT_EQ(asset->releases, 0);
}

TEST(Asset, FileBackedLoadGoesThroughTheLoaderOnceUntilUnloaded) {
  FakeAssetServices services;
  auto asset = std::make_shared<CountingAsset>();
  // The 0 stores the path as given, without resolving it. Having a path is what sends Load to the
  // loader.
  asset->SetPath("/data/a.json", 0);
  EXPECT_TRUE(asset->Load());
  // The asset is already loaded, so this call succeeds without reaching the loader, and both
  // counts stay at 1.
  EXPECT_TRUE(asset->Load());
  EXPECT_EQ(services.loads, 1);
  EXPECT_EQ(asset->loadedHooks, 1);

  asset->Unload();
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(asset->releases, 1);
  // The path survives Unload, which is what lets the next Load fetch the asset again.
  EXPECT_EQ(asset->GetPath(), "/data/a.json");
  EXPECT_TRUE(asset->Load());
  EXPECT_EQ(services.loads, 2);
  EXPECT_EQ(asset->loadedHooks, 2);
}

TEST(Asset, FailedLoadLogsThePathAndTriesAgainNextTime) {
  qxtest::LogCapture log;
  struct Case {
    const char* name;
    bool installLoader;
    bool loadSucceeds;
    bool shared;
  };
  const Case cases[] = {
      {"decoder failed", true, false, true},
      {"no loader installed", false, false, true},
      {"not held by a shared pointer", true, true, false},
  };
  for (const Case& c : cases) {
    // One capture serves all the cases, so it is emptied to make the single-line check below count
    // the current case alone.
    log.Clear();
    // Scoped to the loop body, so the fake of the previous case is gone and the instance is null
    // again when the case without a loader runs.
    std::unique_ptr<FakeAssetServices> services;
    if (c.installLoader) {
      services = std::make_unique<FakeAssetServices>();
      services->loadSucceeds = c.loadSucceeds;
    }
    CountingAsset plain;
    auto shared = std::make_shared<CountingAsset>();
    CountingAsset& asset = c.shared ? *shared : plain;
    asset.SetPath("/data/missing.json", 0);
    EXPECT_FALSE(asset.Load()) << c.name;
    EXPECT_FALSE(asset.IsLoaded()) << c.name;
    EXPECT_EQ(asset.loadedHooks, 0) << c.name;
    // Stops the test here on a mismatch, because the next lines index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u) << c.name;
    EXPECT_EQ(log.Lines()[0].tag, "CQXAsset");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(log.Lines()[0].message, "Failed to load asset: /data/missing.json");
    if (services) {
      EXPECT_EQ(services->loads, c.shared ? 1 : 0) << c.name;
    }
  }
}

TEST(Asset, SetNameOfManagedAndUnmanagedAssets) {
  qxtest::LogCapture log;
  FakeAssetServices services;
  auto first = std::make_shared<CQXAsset>();
  auto second = std::make_shared<CQXAsset>();
  ASSERT_TRUE(first->SetName("first"));
  ASSERT_TRUE(second->SetName("second"));
  EXPECT_EQ(services.renames, 0) << "unmanaged assets do not ask the manager";
  services.Manage(*first, 0);
  services.Manage(*second, 1);

  EXPECT_TRUE(first->SetName("first"));
  EXPECT_EQ(services.renames, 0) << "the current name is not a rename";

  // "second" is taken in the table, so RenameAsset refuses and the asset keeps its old name.
  EXPECT_FALSE(first->SetName("second"));
  EXPECT_EQ(first->GetName(), "first");
  EXPECT_EQ(services.names.at("first"), first.get());
  EXPECT_EQ(
      log.Count(
          "Failed to set name to [second]. This asset is managed by the asset manager and an asset named " "[second] already exists in the asset manager. Assets in the asset manager must be uniquely named."),
      1u);

  // Clearing the name of a managed asset is allowed. It removes the "first" entry and adds none
  // under the empty name.
  EXPECT_TRUE(first->SetName(""));
  EXPECT_TRUE(first->GetName().IsEmpty());
  EXPECT_EQ(services.names.count("first"), 0u);

  auto unmanaged = std::make_shared<CQXAsset>();
  EXPECT_TRUE(unmanaged->SetName("second")) << "duplicates are fine outside the manager";
  EXPECT_EQ(unmanaged->GetName(), "second");
}

TEST(Asset, ManagedRenameFailsWithoutAnAssetManager) {
  qxtest::LogCapture log;
  auto asset = std::make_shared<CQXAsset>();
  // Any ID but InvalidID marks the asset as managed. With no services installed there is nobody to
  // approve the rename, so it fails with one log line.
  asset->SetID(3);
  EXPECT_FALSE(asset->SetName("other"));
  EXPECT_TRUE(asset->GetName().IsEmpty());
  EXPECT_EQ(log.Lines().size(), 1u);
  // Back to unmanaged, the same name is now set directly without a manager.
  asset->SetID(CQXAsset::InvalidID);
  EXPECT_TRUE(asset->SetName("other"));
}

TEST(Asset, SetPathResolvesNamesOnlyWhenAskedAndNotEmpty) {
  struct Case {
    const char* path;
    int resolve;
    bool installed;
    const char* stored;
  };
  // Resolving happens for the value 1 exactly: 2 stores the text unchanged, just as 0 does. An
  // empty path stays empty, and without services the name is stored as it came.
  const Case cases[] = {
      {"logo.png", 1, true, "/assets/CQXAssetShaderObject/logo.png"},
      {"", 1, true, ""},
      {"logo.png", 0, true, "logo.png"},
      {"logo.png", 2, true, "logo.png"},
      {"logo.png", 1, false, "logo.png"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FakeAssetServices> services;
    if (c.installed) services = std::make_unique<FakeAssetServices>();
    // The path is handed to the constructor, yet the resolved result must carry the derived class
    // name, not that of the base.
    auto asset = std::make_shared<CQXAssetShaderObject>(c.path, c.resolve);
    EXPECT_EQ(asset->GetPath(), c.stored) << c.path << " " << c.resolve;
    if (services) {
      // A stored path equal to the input means the resolver was not asked, so the expected count
      // is 0; otherwise it is 1.
      EXPECT_EQ(services->resolves, c.stored == std::string(c.path) ? 0 : 1) << c.path;
    }
  }
}

// Counts its destructions.
class TrackedParams final : public CQXAssetLoadParams {
 public:
  explicit TrackedParams(int* destroyed) : m_destroyed(destroyed) {}
  ~TrackedParams() override { ++*m_destroyed; }

 private:
  // Points at the test's counter, which must outlive the parameters because the destructor writes
  // to it.
  int* m_destroyed;
};

TEST(Asset, LoadParamsAreOwnedAndReplaced) {
  // Declared outside the inner scope, since the second destruction happens when that scope ends.
  int destroyed = 0;
  {
    auto asset = std::make_shared<CQXAsset>();
    asset->SetLoadParams(std::make_unique<TrackedParams>(&destroyed));
    // The raw pointer is kept to compare identity after ownership has moved to the asset.
    auto* second = new TrackedParams(&destroyed);
    asset->SetLoadParams(std::unique_ptr<CQXAssetLoadParams>(second));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(asset->GetLoadParams(), second);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(AssetLoadParams, ShaderObjectParamsCloneAndAnswerTheirRecord) {
  CQXShaderObjectAssetLoadParams params(1, 0);
  // Cloned through the base, as an asynchronous load copies the parameters it is given.
  const std::unique_ptr<CQXAssetLoadParams> copy = static_cast<const CQXAssetLoadParams&>(params).Clone();
  // Succeeds only if Clone, called through the base, produced the derived type with its fields and
  // not a sliced base object.
  const auto* clone = dynamic_cast<const CQXShaderObjectAssetLoadParams*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetShaderType(), 1u);
  EXPECT_EQ(clone->GetCodeType(), 0);
  const CQXAssetLoadParams& base = params;
  // Records are compared by address, so a class must answer the same record object each time.
  EXPECT_EQ(&base.GetRuntimeTypeInfo(), &CQXShaderObjectAssetLoadParams::GetClassTypeInfo());
  EXPECT_TRUE(base.GetRuntimeTypeInfo().IsA(&CQXAssetLoadParams::GetClassTypeInfo()));
  EXPECT_EQ(&CQXAssetLoadParams().GetRuntimeTypeInfo(), &CQXAssetLoadParams::GetClassTypeInfo());
}

// ---- Type records ----

TEST(AssetTypeRecords, RegisteredByNameWithTheirBaseAndInstantiability) {
  struct Case {
    const char* name;
    const char* base;
    bool instantiable;
  };
  // A null base marks a root type. The last column is independent of whether C++ code can
  // construct the class: CQXAsset is false here, yet other tests build it with make_shared.
  const Case cases[] = {
      {"CQXAsset", nullptr, false},
      {"CQXAssetHardware", "CQXAsset", false},
      {"CQXAssetTextureBase", "CQXAssetHardware", false},
      {"CQXAssetTexture", "CQXAssetTextureBase", true},
      {"CQXAssetTextureFramebuffer", "CQXAssetTextureBase", true},
      {"CQXAssetTextureRaw", "CQXAssetTextureBase", false},
      {"CQXAssetFramebuffer", "CQXAssetHardware", true},
      {"CQXAssetBufferObjectData", "CQXAssetHardware", true},
      {"CQXAssetShaderProgram", "CQXAssetHardware", true},
      {"CQXAssetShaderObject", "CQXAsset", true},
      {"CQXAssetLoadParams", nullptr, true},
      {"CQXShaderObjectAssetLoadParams", "CQXAssetLoadParams", false},
  };
  for (const Case& c : cases) {
    const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName(c.name);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->GetName(), c.name);
    EXPECT_EQ(record->IsInstantiable(), c.instantiable) << c.name;
    const CQXRuntimeTypeInfoList& bases = record->GetBasesTypeInfos();
    if (c.base == nullptr) {
      EXPECT_TRUE(bases.empty()) << c.name;
    } else {
      ASSERT_EQ(bases.size(), 1u) << c.name;
      EXPECT_EQ(bases[0]->GetName(), c.base) << c.name;
    }
  }
}

TEST(AssetTypeRecords, CreateByNameMakesDefaultObjects) {
  std::unique_ptr<CQXAsset> texture = QxCreateByName<CQXAsset>("CQXAssetTexture");
  ASSERT_NE(texture, nullptr);
  auto* typed = QxRuntimeCast<CQXAssetTexture>(texture.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetUsage(), 0);
  // The pointer is typed as the base, so the record is what shows which class was really created.
  EXPECT_EQ(texture->GetRuntimeTypeInfo(), &CQXAssetTexture::GetClassTypeInfo());

  std::unique_ptr<CQXAsset> framebuffer = QxCreateByName<CQXAsset>("CQXAssetFramebuffer");
  ASSERT_NE(framebuffer, nullptr);
  EXPECT_TRUE(framebuffer->IsLoaded()) << "a framebuffer has no file and is loaded from the start";
}

TEST(AssetTypeRecords, SharedCastFollowsTheObjectsRecord) {
  std::shared_ptr<CQXAsset> asset = std::make_shared<CQXAssetTextureFramebuffer>(8, 4, 0);
  std::shared_ptr<CQXAssetTextureBase> texture = QxAssetCast<CQXAssetTextureBase>(asset);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), 8);
  // The two owners are asset and texture. The casts below make temporaries that release their
  // share at the end of their statement.
  EXPECT_EQ(asset.use_count(), 2) << "the cast shares ownership";
  EXPECT_NE(QxAssetCast<CQXAssetHardware>(asset), nullptr);
  EXPECT_EQ(QxAssetCast<CQXAssetTexture>(asset), nullptr) << "a sibling kind";
  EXPECT_EQ(QxAssetCast<CQXAssetShaderObject>(asset), nullptr);
  EXPECT_EQ(QxAssetCast<CQXAsset>(std::shared_ptr<CQXAsset>()), nullptr);
}

// ---- Shader objects ----

TEST(AssetShaderObject, DefaultsAndCode) {
  qxtest::LogCapture log;
  auto shader = std::make_shared<CQXAssetShaderObject>();
  EXPECT_EQ(shader->GetCodeType(), 1);
  EXPECT_EQ(shader->GetShaderType(), 0u);
  EXPECT_FALSE(shader->IsFromDisk());
  // Starts at a nonzero value so that reading 0 proves GetCode wrote to it.
  uint32_t size = 99;
  shader->GetCode(nullptr, &size);
  EXPECT_EQ(size, 0u);

  shader->SetCode("void;", 5, 1);
  const uint8_t* code = nullptr;
  shader->GetCode(&code, &size);
  ASSERT_EQ(size, 5u);
  // The text is rebuilt from pointer and length, because the buffer is not promised to end in a
  // null character.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(code), size), "void;");
  EXPECT_EQ(shader->GetApproximateSize(), (CQXAssetSizeInfo{5, 0}));
  EXPECT_TRUE(log.Lines().empty()) << "reading with the size logs nothing";

  // Size zero discards the five bytes stored earlier and logs a warning, but the new code type 0
  // still takes effect.
  shader->SetCode("x", 0, 0);
  shader->GetCode(nullptr, &size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(shader->GetCodeType(), 0);
  EXPECT_EQ(shader->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXAssetShaderObject");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
  EXPECT_EQ(log.Lines()[0].message,
            "Setting code of size zero merely clears the existing memory, is this what you wanted?");

  log.Clear();
  shader->SetCode("abc", 3, 1);
  // Reset so that the pointer left from the earlier read cannot satisfy the check.
  code = nullptr;
  shader->GetCode(&code, nullptr);
  EXPECT_NE(code, nullptr) << "the pointer is still answered";
  EXPECT_EQ(
      log.Count(
          "Reading code without getting its size is a dangerous operation! This buffer will likely not be " "a null-terminated string."),
      1u);
}

TEST(AssetShaderObject, UnloadEmptiesTheCode) {
  FakeAssetServices services;
  auto shader = std::make_shared<CQXAssetShaderObject>("a.vert", 0);
  ASSERT_TRUE(shader->Load());
  // The fake loader sets the loaded flag without supplying any data, so the code is put in by hand
  // to give Unload something to release.
  shader->SetCode("abcd", 4, 1);
  shader->Unload();
  uint32_t size = 1;
  shader->GetCode(nullptr, &size);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(shader->IsLoaded());
}

}  // namespace
