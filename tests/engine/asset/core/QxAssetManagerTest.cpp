// The asset manager's registry and the system assets it makes, with the null renderer's buffers
// and programs and the recording factory's textures (QxAssetTestSupport.h).

#include "asset/core/QxAssetManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "asset/gpu/QxShaderFactory.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"

namespace {

namespace names = QxSystemAssetName;

// The system assets take the IDs below this one.
constexpr int32_t kSystemAssetCount = 58;

// Renames of managed assets reach the manager, as the framework's services do.
class RenameToManager {
 public:
  explicit RenameToManager(CQXAssetManager& manager) : m_services(manager, nullptr) {
    // The services are one pointer for the whole process, so only one of these objects should be
    // alive at a time: the destructor clears the pointer whoever set it last.
    IQXAssetServices::SetInstance(&m_services);
  }
  ~RenameToManager() { IQXAssetServices::SetInstance(nullptr); }

 private:
  CQXAssetManagerServices m_services;
};

// Makes an asset that no manager knows yet. An empty path makes it a virtual asset, and an empty
// name leaves it unnamed.
std::shared_ptr<CQXAsset> MakeAsset(const std::string& name, const std::string& path = "") {
  auto asset = std::make_shared<CQXAssetShaderObject>();
  asset->SetName(CQXString(name));
  asset->SetPath(CQXString(path), 0);
  return asset;
}

class AssetManager : public qxtest::AssetDrawTest {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    // The base class has to be set up first, because the constructor already makes the 58 system
    // assets with the renderer and factory then in place.
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<RenameToManager>(*manager);
  }
  void TearDown() override {
    // The services hold a reference to the manager and must go before it.
    services.reset();
    manager.reset();
    AssetDrawTest::TearDown();
  }

  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<RenameToManager> services;
};

TEST_F(AssetManager, ASecondAssetWithATakenPathIsRefusedAndStaysUnmanaged) {
  qxtest::LogCapture log;
  auto first = MakeAsset("first", "/assets/a.glsl");
  auto second = MakeAsset("second", "/assets/a.glsl");
  ASSERT_TRUE(manager->AddAsset(first));
  // System assets take the IDs 0 to 57, so the first asset a test adds gets 58.
  EXPECT_EQ(first->GetID(), kSystemAssetCount);

  EXPECT_FALSE(manager->AddAsset(second)) << "the caller's asset is not the one registered";
  EXPECT_TRUE(log.Contains("The asset [/assets/a.glsl] already exists in the asset manager"));
  EXPECT_EQ(second->GetID(), CQXAsset::InvalidID);
  EXPECT_EQ(manager->GetAsset(CQXString("second")), nullptr);
  EXPECT_EQ(manager->GetAssetByPath(CQXString("/assets/a.glsl")), first);
  // Virtual assets share the empty path, so it must not find one of them.
  EXPECT_EQ(manager->GetAssetByPath(CQXString()), nullptr);

  // Adding the managed asset again answers that it is there.
  log.Clear();
  // Adding the same object twice counts as success, since the asset is managed afterwards; a
  // different object with the same path does not.
  EXPECT_TRUE(manager->AddAsset(first));
  EXPECT_TRUE(log.Contains(
      "The asset with path:[/assets/a.glsl] name:[first] ID:[58] type:[CQXAssetShaderObject] " "already exists in the asset manager"));
  EXPECT_FALSE(manager->AddAsset(nullptr));
  EXPECT_TRUE(log.Contains("A non-null asset must be supplied when adding it to the asset manager"));
}

// An ID alone does not prove that an asset belongs to this manager. The stranger already carries
// 58 from the other manager, so it is refused here and nothing is registered under its name.
TEST_F(AssetManager, AnAssetWithAnIDFromAnotherManagerIsNotManagedHere) {
  CQXAssetManager other;
  auto asset = MakeAsset("elsewhere");
  ASSERT_TRUE(other.AddAsset(asset));
  EXPECT_FALSE(manager->AddAsset(asset));
  EXPECT_EQ(manager->GetAsset(CQXString("elsewhere")), nullptr);

  // Both managers hand out the same first free ID: removing the stranger here must not take out
  // the asset that holds that ID in this manager.
  auto local = MakeAsset("local");
  ASSERT_TRUE(manager->AddAsset(local));
  ASSERT_EQ(local->GetID(), asset->GetID());
  // Only a comparison of the object itself can tell the two apart, as both carry the ID 58.
  manager->RemoveAsset(asset);
  EXPECT_EQ(manager->GetAsset(CQXString("local")), local);
  EXPECT_EQ(local->GetID(), kSystemAssetCount);
}

TEST_F(AssetManager, NamesAreUniqueAmongLiveAssetsOnly) {
  qxtest::LogCapture log;
  auto first = MakeAsset("shared");
  ASSERT_TRUE(manager->AddAsset(first));
  auto second = MakeAsset("shared");
  EXPECT_FALSE(manager->AddAsset(second));
  EXPECT_TRUE(log.Contains("An asset named [shared] already exists in the asset manager."));
  EXPECT_EQ(second->GetID(), CQXAsset::InvalidID);

  // Released by every owner: the name no longer blocks adding or renaming.
  first.reset();
  // The manager keeps no owning reference to an asset added by a caller, so the last owner letting
  // go is enough to free the name.
  EXPECT_EQ(manager->GetAsset(CQXString("shared")), nullptr);
  auto other = MakeAsset("other");
  ASSERT_TRUE(manager->AddAsset(other));
  EXPECT_TRUE(other->SetName(CQXString("shared")));
  EXPECT_EQ(manager->GetAsset(CQXString("shared")), other);

  // The name is taken again, this time by the renamed asset. Only after that one moves back to
  // "other" can the second asset come in.
  EXPECT_FALSE(manager->AddAsset(second));
  ASSERT_TRUE(other->SetName(CQXString("other")));
  ASSERT_TRUE(manager->AddAsset(second));
  EXPECT_EQ(manager->GetAsset(CQXString("shared")), second);
}

// Counts the blocks of assets made through it that are not yet freed: an asset made by
// allocate_shared shares its block with the reference counts, so the block stays while any weak
// reference to the asset does.
template <class T>
struct CountingAllocator {
  using value_type = T;
  // The counter is held by pointer so that copies, including those made for another block type,
  // all count into the same number.
  explicit CountingAllocator(int64_t& live) : live(&live) {}
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) : live(other.live) {}
  // Counts blocks and not objects or bytes, so n plays no part in the count and has to be ignored
  // in the same way when the block is freed.
  T* allocate(size_t n) {
    ++*live;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* block, size_t n) {
    --*live;
    std::allocator<T>().deallocate(block, n);
  }
  // Allocators that share a counter are interchangeable: a block from one may be freed through the
  // other.
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const {
    return live == other.live;
  }
  int64_t* live;
};

// Assets streamed in and out leave nothing behind: the entries of expired assets are dropped as
// the maps grow, so what the manager holds stays flat however many assets went through it.
TEST_F(AssetManager, ExpiredEntriesAreDroppedSoStreamingStaysFlat) {
  // Must outlive every block made through the allocator, as freeing a block writes to it.
  int64_t live = 0;
  const CountingAllocator<CQXAssetShaderObject> allocator(live);
  auto keep = MakeAsset("kept", "/assets/kept.glsl");
  ASSERT_TRUE(manager->AddAsset(keep));
  constexpr int kStreamed = 100000;
  for (int i = 0; i < kStreamed; ++i) {
    // The only owner is this local, so the asset expires at the end of each round and just the
    // manager's weak entries can hold its block.
    auto asset = std::allocate_shared<CQXAssetShaderObject>(allocator);
    asset->SetName(CQXString(("streamed " + std::to_string(i)).c_str()));
    asset->SetPath(CQXString(("/assets/streamed" + std::to_string(i) + ".glsl").c_str()), 0);
    ASSERT_TRUE(manager->AddAsset(asset));
  }
  // The limit is 100000 / 50 = 2000 blocks. A few expired entries may wait for the next dropping,
  // but their number must not follow the number of assets streamed.
  EXPECT_LT(live, kStreamed / 50) << "blocks of expired assets still held";

  // Live assets and the reserved names are not touched by the dropping.
  EXPECT_EQ(manager->GetAsset(CQXString("kept")), keep);
  EXPECT_EQ(manager->GetAssetByPath(CQXString("/assets/kept.glsl")), keep);
  EXPECT_NE(manager->GetAsset(names::PROGRAM_3D_RGB), nullptr);
  EXPECT_FALSE(keep->SetName(names::PROGRAM_3D_RGB));
  EXPECT_EQ(manager->GetAssets().size(), static_cast<size_t>(kSystemAssetCount + 1));

  // The counter is this test's: the last entries go with the manager before it does.
  services.reset();
  // TearDown would come too late, because the counter is gone by then. Resetting both pointers
  // here frees the last blocks while it still exists, and the resets in TearDown then find nothing
  // to do.
  manager.reset();
  EXPECT_EQ(live, 0);
}

TEST_F(AssetManager, RenamesMoveTheNameEntryAndNeverReachAReservedName) {
  qxtest::LogCapture log;
  auto asset = MakeAsset("before");
  ASSERT_TRUE(manager->AddAsset(asset));
  // SetName on a managed asset asks the manager through the installed services, which is how the
  // name entry moves and how a refusal gets back to the caller.
  ASSERT_TRUE(asset->SetName(CQXString("after")));
  EXPECT_EQ(manager->GetAsset(CQXString("before")), nullptr);
  EXPECT_EQ(manager->GetAsset(CQXString("after")), asset);

  EXPECT_FALSE(asset->SetName(names::PROGRAM_3D_RGB));
  EXPECT_TRUE(log.Contains("Failed to set name to [PROGRAM_3D_RGB]."));
  // A refused rename leaves the old name in force, on the asset as well as in the manager.
  EXPECT_EQ(asset->GetName(), CQXString("after"));
  EXPECT_NE(manager->GetAsset(names::PROGRAM_3D_RGB), asset);

  // The reservation holds even when the system asset is no longer listed under its name.
  manager->RemoveAsset(manager->GetAsset(names::PROGRAM_3D_RGB));
  EXPECT_EQ(manager->GetAsset(names::PROGRAM_3D_RGB), nullptr);
  EXPECT_FALSE(manager->RenameAsset(CQXString("after"), names::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE, asset->GetID()));

  // An empty name only drops the entry.
  ASSERT_TRUE(asset->SetName(CQXString()));
  // The rename to an empty name succeeds and takes the old entry away, but makes no new one:
  // looking up an empty name finds nothing.
  EXPECT_EQ(manager->GetAsset(CQXString("after")), nullptr);
  EXPECT_EQ(manager->GetAsset(CQXString()), nullptr);
  EXPECT_TRUE(log.Contains("Supplied asset name cannot be empty."));
}

TEST_F(AssetManager, RemovingTwiceFindsNothingTheSecondTime) {
  qxtest::LogCapture log;
  auto asset = MakeAsset("gone", "/assets/gone.glsl");
  ASSERT_TRUE(manager->AddAsset(asset));
  manager->RemoveAsset(asset);
  EXPECT_EQ(asset->GetID(), CQXAsset::InvalidID);
  EXPECT_EQ(manager->GetAsset(CQXString("gone")), nullptr);
  EXPECT_EQ(manager->GetAssetByPath(CQXString("/assets/gone.glsl")), nullptr);
  const size_t count = manager->GetAssets().size();
  // After the first removal the asset carries the invalid ID, so the second call has no entry to
  // take out and the count stays as it was.
  manager->RemoveAsset(asset);
  EXPECT_EQ(manager->GetAssets().size(), count);
  manager->RemoveAsset(nullptr);
  EXPECT_TRUE(log.Contains("Cannot remove a null asset from the asset manager"));
  // Unmanaged again, it may come back with a new ID.
  ASSERT_TRUE(manager->AddAsset(asset));
  // IDs are not used again: the asset had 58 before its removal and gets 59 now.
  EXPECT_EQ(asset->GetID(), kSystemAssetCount + 1);
}

TEST_F(AssetManager, AnAssetWhosePreparationFailsLeavesWithTheInvalidID) {
  qxtest::LogCapture log;
  struct Case {
    const char* path;
    const char* message;
  };
  // A virtual asset is reported by its ID, one with a path by that path. The 58 in the first
  // message also shows that the ID is given out before the preparation runs.
  const Case cases[] = {
      {"", "Could not prepare the virtual asset [58]"},
      {"/assets/refused.png", "Could not prepare the asset [/assets/refused.png]"},
  };
  for (const Case& c : cases) {
    auto texture = std::make_shared<CQXAssetTexture>();
    // The recording factory makes no texture of this format, so the preparation fails after the
    // asset has been entered, and the manager must undo the entry.
    texture->SetFormat(qxtest::RecordingMaterialFactory::kRefusedFormat);
    texture->SetName(CQXString("refused"));
    texture->SetPath(CQXString(c.path), 0);
    EXPECT_FALSE(manager->AddAsset(texture)) << c.path;
    EXPECT_TRUE(log.Contains(c.message)) << c.path;
    EXPECT_EQ(texture->GetID(), CQXAsset::InvalidID) << c.path;
    EXPECT_EQ(manager->GetAsset(CQXString("refused")), nullptr) << c.path;
    // Unmanaged, it takes any name without asking the manager.
    EXPECT_TRUE(texture->SetName(names::CHECKERBOARD_TEXTURE)) << c.path;
  }
}

TEST_F(AssetManager, RemoveAllAssetsForgetsEveryNameButKeepsTheSystemAssetsAlive) {
  // Held weakly, so that the test itself does not keep the texture alive and the later check
  // speaks for the manager alone.
  std::weak_ptr<CQXAsset> checkerboard = manager->GetAsset(names::CHECKERBOARD_TEXTURE);
  ASSERT_FALSE(checkerboard.expired());
  auto user = MakeAsset("user", "/assets/user.glsl");
  ASSERT_TRUE(manager->AddAsset(user));

  manager->RemoveAllAssets();
  EXPECT_EQ(manager->GetAsset(names::CHECKERBOARD_TEXTURE), nullptr);
  EXPECT_EQ(manager->GetAssetByPath(CQXString("/assets/user.glsl")), nullptr);
  EXPECT_TRUE(manager->GetAssets().empty());
  EXPECT_EQ(user->GetID(), CQXAsset::InvalidID);
  ASSERT_FALSE(checkerboard.expired());
  EXPECT_EQ(checkerboard.lock()->GetID(), CQXAsset::InvalidID);
  // The answer does not depend on the ID, which is invalid by now.
  EXPECT_TRUE(manager->IsSystemAsset(checkerboard.lock()));
  // With the reservations gone, the name is free.
  EXPECT_TRUE(manager->AddAsset(MakeAsset("PROGRAM_3D_RGB")));
}

TEST_F(AssetManager, RemoveAssetsOfTypeTakesTheExactClassOnly) {
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetName(CQXString("plain"));
  auto raw = std::make_shared<CQXAssetTextureRaw>(0, 0);
  raw->SetName(CQXString("raw"));
  ASSERT_TRUE(manager->AddAsset(texture));
  ASSERT_TRUE(manager->AddAsset(raw));

  manager->RemoveAssetsOfType(CQXAssetTexture::GetClassTypeInfo());
  EXPECT_EQ(manager->GetAsset(CQXString("plain")), nullptr);
  // System assets are not spared: the crosshair is of the removed class and goes with the user's
  // texture, while the raw texture and the quad buffer are of other classes and stay.
  EXPECT_EQ(manager->GetAsset(names::CROSSHAIR_TEXTURE), nullptr);
  EXPECT_EQ(manager->GetAsset(CQXString("raw")), raw);
  EXPECT_NE(manager->GetAsset(names::NORMALIZED_QUAD_VBO), nullptr);
}

TEST_F(AssetManager, SizesAddUpAndSystemAssetsCanBeLeftOut) {
  const CQXAssetSizeInfo all = manager->GetTotalApproximateSize(true);
  // A new manager holds system assets only, so nothing is left to add up without them.
  EXPECT_EQ(manager->GetTotalApproximateSize(false), (CQXAssetSizeInfo{0, 0}));
  auto texture = std::make_shared<CQXAssetTexture>();
  auto bitmap = std::make_unique<CQXBitmap>();
  ASSERT_TRUE(bitmap->Create(4, 2));
  texture->SetBitmap(std::move(bitmap));
  ASSERT_TRUE(manager->AddAsset(texture));
  const uint32_t bytes = texture->GetApproximateSize().mainMemory;
  // The bitmap has 4 x 2 pixels of 4 bytes each, which makes 32 bytes.
  EXPECT_EQ(bytes, 32u);
  EXPECT_EQ(manager->GetTotalApproximateSize(false).mainMemory, bytes);
  EXPECT_EQ(manager->GetTotalApproximateSize(true).mainMemory, all.mainMemory + bytes);
}

// Class and name must fit together: GEOMETRY_BATCH_3 counts on a texture but not on a buffer, and
// GeometryBatchBuffer[2] the other way round. The dev panel's mark is found in the middle of a
// name too.
TEST_F(AssetManager, EngineAssetsAreToldApartByClassAndName) {
  struct Case {
    std::shared_ptr<CQXAsset> asset;
    const char* name;
    bool system;
  };
  const Case cases[] = {
      {std::make_shared<CQXAssetTexture>(), "GEOMETRY_BATCH_3", true},
      {std::make_shared<CQXAssetTextureRaw>(0, 0), "NVG:Dummy", true},
      {std::make_shared<CQXAssetBufferObjectData>(), "GEOMETRY_BATCH_3", false},
      {std::make_shared<CQXAssetBufferObjectData>(), "GeometryBatchBuffer[2]", true},
      {std::make_shared<CQXAssetTexture>(), "GeometryBatchBuffer[2]", false},
      {std::make_shared<CQXAssetShaderObject>(), "my QorvexEngineDevPanel icon", true},
      {std::make_shared<CQXAssetShaderObject>(), "NORMALIZED_QUAD_VBO", false},
  };
  for (const Case& c : cases) {
    // These assets were never added to the manager, so even the reserved NORMALIZED_QUAD_VBO can
    // be set. Carrying that name does not make the shader object a system asset; the managed
    // buffer below is one.
    c.asset->SetName(CQXString(c.name));
    EXPECT_EQ(manager->IsSystemAsset(c.asset), c.system) << c.name << " " << c.asset->GetRuntimeTypeInfo()->GetName();
  }
  EXPECT_TRUE(manager->IsSystemAsset(manager->GetAsset(names::NORMALIZED_QUAD_VBO)));
  EXPECT_FALSE(manager->IsSystemAsset(nullptr));
}

// Writes down the ID of each asset it is shown, as text and in the order of the visit. The list
// belongs to the test and must outlive the visitor.
class NameRecorder final : public CQXAssetVisitor {
 public:
  explicit NameRecorder(std::vector<std::string>* seen) : m_seen(seen) {}
  void Visit(const std::list<std::shared_ptr<CQXAsset>>& assets) override {
    for (const auto& asset : assets) m_seen->push_back(std::to_string(asset->GetID()));
  }

 private:
  std::vector<std::string>* m_seen;
};

TEST_F(AssetManager, VisitorsSeeTheLiveAssetsInIDOrderUntilTheyAreTakenBack) {
  std::vector<std::string> seen;
  // A null visitor must be harmless: the visit below runs as if it had not been added.
  manager->AddAssetVisitor(nullptr);
  auto owned = std::make_unique<NameRecorder>(&seen);
  // The manager takes the ownership, so this plain pointer is kept as the key for taking the
  // visitor back.
  NameRecorder* visitor = owned.get();
  manager->AddAssetVisitor(std::move(owned));
  // Leaves the visitors in place and does not reset the ID counter, so the assets added next get
  // 58 and 59.
  manager->RemoveAllAssets();
  auto a = MakeAsset("a");
  auto b = MakeAsset("b");
  ASSERT_TRUE(manager->AddAsset(b));
  ASSERT_TRUE(manager->AddAsset(a));
  manager->AddAsset(MakeAsset("released at once"));
  manager->VisitAssets();
  // Asset b was added first and has 58. The one released at once has no owner left and is not
  // shown.
  EXPECT_EQ(seen, (std::vector<std::string>{"58", "59"}));

  NameRecorder stranger(&seen);
  EXPECT_EQ(manager->RemoveAssetVisitor(&stranger), nullptr);
  EXPECT_EQ(manager->RemoveAssetVisitor(nullptr), nullptr);
  // The manager gives the ownership back, and the returned temporary destroys the visitor at the
  // end of this statement; the plain pointer must not be used after it.
  EXPECT_EQ(manager->RemoveAssetVisitor(visitor).get(), visitor);
  seen.clear();
  manager->VisitAssets();
  EXPECT_TRUE(seen.empty());
}

TEST_F(AssetManager, SurfaceLossAndReturnReachEveryLiveHardwareAsset) {
  // Runs the events queued while the manager was made, so that the counts below hold only what the
  // loss and the return add.
  RunDraw();
  auto user = MakeAsset("not hardware");
  ASSERT_TRUE(manager->AddAsset(user));
  // 2 quads, the index buffer, 18 programs and 3 textures; the 34 shader objects hold no GPU object.
  constexpr size_t kHardware = 24;
  constexpr size_t kPrograms = 18;
  manager->InvalidateHardwareAssets();
  EXPECT_EQ(CountQueued(CQXEvent::GPUInvalidateHandle), kHardware);
  // The invalidations have to run before the return is asked for, as they would in a drawn frame.
  RunDraw();
  manager->RestoreHardwareAssets();
  // All 24 get a new handle, but only 24 - 18 = 6 load their contents at once: the two quads, the
  // index buffer and the three textures.
  EXPECT_EQ(CountQueued(CQXEvent::GPUGenerateHandle), kHardware);
  // A built-in program that never drew is still left to its first draw.
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), kHardware - kPrograms);
}

TEST_F(AssetManager, DumpNamesVirtualAndUnnamedAssets) {
  manager->RemoveAllAssets();
  ASSERT_TRUE(manager->AddAsset(MakeAsset("", "")));
  auto named = MakeAsset("dumped", "/assets/dumped.glsl");
  ASSERT_TRUE(manager->AddAsset(named));
  qxtest::LogCapture log;
  manager->DumpAssets();
  // The first was released at once and is not listed.
  EXPECT_EQ(log.Count("Asset path:"), 1u);
  // The asset has no GPU object or loaded code of any weight, so its size is given as 0.
  EXPECT_TRUE(
      log.Contains("Asset path: /assets/dumped.glsl, Name: dumped, Type: CQXAssetShaderObject, Approx. Size: 0"));
  // Kept in a local, unlike the first one, so it is still alive when the dump runs.
  auto unnamed = MakeAsset("", "");
  ASSERT_TRUE(manager->AddAsset(unnamed));
  log.Clear();
  manager->DumpAssets();
  EXPECT_TRUE(log.Contains("Asset path: VIRTUAL, Name: UNNAMED, Type: CQXAssetShaderObject"));
}

TEST_F(AssetManager, ThreadsAddingRenamingAndRemovingAtOnceGetDistinctIDs) {
  constexpr int kThreads = 4;
  constexpr int kAssetsPerThread = 50;
  // Sized before the threads start and written by each thread in its own slot only, so the lists
  // need no lock.
  std::vector<std::vector<std::shared_ptr<CQXAsset>>> added(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAssetsPerThread; ++i) {
        // Thread and round make the name unique, for example "2:17", so no refusal can come from a
        // real clash.
        const std::string name = std::to_string(t) + ":" + std::to_string(i);
        auto asset = MakeAsset(name, "/assets/" + name);
        // A failure is not reported from the thread; it leaves that thread's list short, and the
        // count after the join shows it.
        if (!manager->AddAsset(asset)) continue;
        asset->SetName(CQXString(name + " renamed"));
        if (manager->GetAsset(CQXString(name + " renamed")) != asset) continue;
        // Of the 50 rounds the 25 even ones remove their asset again and the 25 odd ones keep it.
        if (i % 2 == 0) {
          manager->RemoveAsset(asset);
        } else {
          added[t].push_back(asset);
        }
        // The result is not needed. The call lets listing run against the adding and removing of
        // the other threads.
        manager->GetAssets();
      }
    });
  }
  // The lists may be read only after every thread has ended.
  for (std::thread& thread : threads) thread.join();

  std::set<int32_t> ids;
  for (const auto& assets : added) {
    EXPECT_EQ(assets.size(), static_cast<size_t>(kAssetsPerThread / 2));
    for (const auto& asset : assets) {
      ids.insert(asset->GetID());
      EXPECT_EQ(manager->GetAssetByPath(asset->GetPath()), asset);
    }
  }
  // 4 x 25 = 100 assets remain. A set drops duplicates, so a smaller size would mean that an ID
  // was given out twice.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kAssetsPerThread / 2));
  EXPECT_EQ(ids.count(CQXAsset::InvalidID), 0u);
  EXPECT_EQ(manager->GetAssets().size(), static_cast<size_t>(kSystemAssetCount + kThreads * kAssetsPerThread / 2));
}

// ---- system assets

TEST_F(AssetManager, EveryReservedNameFindsItsSystemAssetWithIDsInCreationOrder) {
  for (const CQXString* name : QxGetReservedSystemAssetNames()) {
    EXPECT_NE(manager->GetAsset(*name), nullptr) << name->GetStdString();
  }
  const std::vector<std::shared_ptr<CQXAsset>> assets = manager->GetAssets();
  // Stops the test on a wrong count, because the checks below index into the list, up to 57.
  ASSERT_EQ(assets.size(), static_cast<size_t>(kSystemAssetCount));
  // The shaders of a program are made right before it. PROGRAM_3D_RGB needs only a new fragment
  // shader, as VSHADER_3D is already there, so it adds two IDs, 6 and 7, where PROGRAM_3D_BGR
  // added three.
  const std::vector<const CQXString*> firstNames = {
      &names::NORMALIZED_QUAD_VBO, &names::NORMALIZED_QUAD_YFLIP_VBO,
      &names::TEXT_ATLAS_IBO,      &names::VSHADER_3D,
      &names::FSHADER_3D_BGR,      &names::PROGRAM_3D_BGR,
      &names::FSHADER_3D_RGB,      &names::PROGRAM_3D_RGB,
  };
  for (size_t id = 0; id < firstNames.size(); ++id) EXPECT_EQ(assets[id]->GetName(), *firstNames[id]) << id;
  EXPECT_EQ(assets[55]->GetName(), names::CHECKERBOARD_TEXTURE);
  EXPECT_EQ(assets[57]->GetName(), names::SMALL_CROSSHAIR_TEXTURE);
}

// Reads the contents of a buffer asset as floats. A missing asset or one of another class gives an
// empty list, so the caller's comparison fails instead of crashing.
std::vector<float> Floats(const std::shared_ptr<CQXAsset>& asset) {
  auto buffer = QxAssetCast<CQXAssetBufferObjectData>(asset);
  if (!buffer) return {};
  std::vector<float> values(buffer->GetData().size() / sizeof(float));
  // Copied instead of cast, so the bytes need no particular alignment.
  std::memcpy(values.data(), buffer->GetData().data(), values.size() * sizeof(float));
  return values;
}

TEST_F(AssetManager, TheQuadBuffersCoverTheUnitSquareInOppositeWindings) {
  auto quad = QxAssetCast<CQXAssetBufferObjectData>(manager->GetAsset(names::NORMALIZED_QUAD_VBO));
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->GetID(), 0);
  EXPECT_EQ(quad->GetBufferType(), IQXBufferData::kVertexData);
  EXPECT_EQ(quad->GetDataSize(), 80u);
  // 80 bytes are 20 floats: four vertices of five, where the last two repeat x and y. The corners
  // run (1,1), (0,1), (1,0), (0,0), so with y upward the first three turn counterclockwise. The
  // flipped buffer starts (1,0), (0,0), (1,1) and turns clockwise.
  EXPECT_EQ(Floats(quad), (std::vector<float>{1, 1, 0.1f, 1, 1, 0, 1, 0.1f, 0, 1, 1, 0, 0.1f, 1, 0, 0, 0, 0.1f, 0, 0}));
  EXPECT_EQ(Floats(manager->GetAsset(names::NORMALIZED_QUAD_YFLIP_VBO)),
            (std::vector<float>{1, 0, 0.1f, 1, 0, 0, 0, 0.1f, 0, 0, 1, 1, 0.1f, 1, 1, 0, 1, 0.1f, 0, 1}));
}

TEST_F(AssetManager, ProgramsShareShaderObjectsByNameNotBySource) {
  auto program = [&](const CQXString& name) { return QxAssetCast<CQXAssetShaderProgram>(manager->GetAsset(name)); };
  auto vertex = QxAssetCast<CQXAssetShaderObject>(manager->GetAsset(names::VSHADER_3D));
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(vertex->GetShaderType(), 0u);
  EXPECT_FALSE(vertex->IsFromDisk());
  for (const CQXString* name : {&names::PROGRAM_3D_BGR, &names::PROGRAM_3D_RGB, &names::PROGRAM_3D_SOLID}) {
    ASSERT_NE(program(*name), nullptr);
    ASSERT_EQ(program(*name)->GetShaders().size(), 2u);
    // Compares pointers: the three programs hold the very same vertex object and not equal copies.
    EXPECT_EQ(program(*name)->GetShaders()[0], vertex) << name->GetStdString();
  }
  EXPECT_EQ(program(names::PROGRAM_3D_RGB)->GetShaders()[1], manager->GetAsset(names::FSHADER_3D_RGB));
  EXPECT_EQ(program(names::PROGRAM_3D_RGB)->GetShaders()[1]->GetShaderType(), 1u);

  auto yuv = QxAssetCast<CQXAssetShaderObject>(manager->GetAsset(names::VSHADER_3D_YUV));
  ASSERT_NE(yuv, nullptr);
  // The other half of the rule: this shader has the same text but another name, so it is an object
  // of its own.
  EXPECT_NE(yuv, vertex);
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  uint32_t aSize = 0, bSize = 0;
  vertex->GetCode(&a, &aSize);
  yuv->GetCode(&b, &bSize);
  ASSERT_EQ(aSize, bSize);
  // The code comes as a pointer and a length, so the strings are built with the length and rely on
  // no closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), aSize), std::string(reinterpret_cast<const char*>(b), bSize));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), aSize), QxGetBuiltinShaders()[1].text);
  EXPECT_EQ(vertex->GetCodeType(), 1);

  std::vector<std::pair<std::string, int32_t>> attributes;
  for (const auto& attribute : program(names::PROGRAM_3D_TEXT)->GetAttributes()) {
    attributes.emplace_back(attribute.name.GetStdString(), attribute.location);
  }
  // The locations are part of the expectation: they are not simply counted up, as 2 is left out
  // between the second and the third attribute.
  EXPECT_EQ(attributes,
            (std::vector<std::pair<std::string, int32_t>>{
                {"QxVertexPosition", 0}, {"QxVertexTexCoord", 1}, {"QxVertexColor", 3}, {"QxAtlasPage", 4}}));
}

TEST_F(AssetManager, TheTextAtlasIndexBufferFollowsTheDeviceIndexSupport) {
  struct Case {
    uint8_t looping;
    uint8_t indices32Bit;
    uint8_t format;
    uint32_t indexSize;
    uint8_t batchIndices;
    uint8_t batchVertices;
  };
  // Looping support wins even if 32-bit indices are there too, and only then are the batch numbers
  // set: 6 indices for 4 vertices. Without looping, 32-bit support gives 4-byte indices, and with
  // neither they stay at 2 bytes.
  const Case cases[] = {
      {1, 1, 2, 2, 6, 4},
      {0, 1, 1, 4, 0, 0},
      {0, 0, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    CQXCapabilityRecord device;
    device.loopingIndices = c.looping;
    device.indices32Bit = c.indices32Bit;
    CQXGLBindingCache cache(&device);
    // The index format is settled while the manager is being made, so the cache is installed just
    // for that line and taken out before the checks.
    CQXGLBindingCache::Install(&cache);
    CQXAssetManager own;
    CQXGLBindingCache::Install(nullptr);
    auto indices = QxAssetCast<CQXAssetBufferObjectData>(own.GetAsset(names::TEXT_ATLAS_IBO));
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetID(), 2);
    EXPECT_EQ(indices->GetBufferType(), IQXBufferData::kIndexData);
    EXPECT_EQ(indices->GetIndexFormat(), c.format);
    EXPECT_EQ(indices->GetIndexBatchIndices(), c.batchIndices);
    EXPECT_EQ(indices->GetIndexBatchVertices(), c.batchVertices);
    // The number of indices is the same in each case and only their width changes: 6144 x 2 =
    // 12288 bytes or 6144 x 4 = 24576.
    EXPECT_EQ(indices->GetDataSize(), 6144u * c.indexSize) << int(c.format);
  }
  // Without a binding cache: 16-bit indices, quad by quad.
  auto indices = QxAssetCast<CQXAssetBufferObjectData>(manager->GetAsset(names::TEXT_ATLAS_IBO));
  // 6144 indices are 1024 quads of six. Each quad moves on by four vertices, so the last one
  // starts at 1023 x 4 = 4092, and as the pattern ends on its first vertex, 4092 is also the last
  // value.
  ASSERT_EQ(indices->GetData().size(), 6144u * 2);
  std::vector<uint16_t> values(6144);
  std::memcpy(values.data(), indices->GetData().data(), indices->GetData().size());
  EXPECT_EQ(std::vector<uint16_t>(values.begin(), values.begin() + 12),
            (std::vector<uint16_t>{0, 3, 2, 2, 1, 0, 4, 7, 6, 6, 5, 4}));
  EXPECT_EQ(values.back(), 4092);
}

// Pixel (x, y) of a texture's bitmap as red, green, blue, alpha bytes.
std::vector<int> Pixel(const std::shared_ptr<CQXAssetTexture>& texture, int x, int y) {
  const CQXBitmap& bitmap = *texture->PeekBitmap();
  // Rows are stepped by the stride and not by the width, as a row may be padded. The caller makes
  // sure that the bitmap exists and that x and y lie inside it.
  const uint8_t* pixel = bitmap.GetData() + y * bitmap.GetStride() + x * 4;
  return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

TEST_F(AssetManager, TheSystemTexturesHoldTheirPixelsAndSampling) {
  const std::vector<int> clear{0, 0, 0, 0};
  const std::vector<int> white{255, 255, 255, 255};
  const std::vector<int> black{0, 0, 0, 255};
  const std::vector<int> grey{188, 188, 188, 255};

  auto checkerboard = QxAssetCast<CQXAssetTexture>(manager->GetAsset(names::CHECKERBOARD_TEXTURE));
  ASSERT_NE(checkerboard, nullptr);
  ASSERT_NE(checkerboard->PeekBitmap(), nullptr);
  EXPECT_EQ(checkerboard->GetWidth(), 2);
  EXPECT_EQ(checkerboard->GetHeight(), 2);
  EXPECT_EQ(Pixel(checkerboard, 0, 0), clear);
  EXPECT_EQ(Pixel(checkerboard, 1, 0), white);
  EXPECT_EQ(Pixel(checkerboard, 0, 1), white);
  EXPECT_EQ(Pixel(checkerboard, 1, 1), clear);
  const CQXTextureParameters& sampling = checkerboard->GetTextureParameters();
  EXPECT_EQ(sampling.wrapS, 2);
  EXPECT_EQ(sampling.wrapT, 2);
  EXPECT_EQ(sampling.minFilter, 1);
  EXPECT_EQ(sampling.magFilter, 1);

  // One expected picture: a square of the given side and the pixels in it that are not
  // transparent.
  struct Crosshair {
    const CQXString& name;
    int side;
    std::vector<std::tuple<int, int, std::vector<int>>> marks;  // column, row, pixel
  };
  const Crosshair crosshairs[] = {
      {names::CROSSHAIR_TEXTURE,
       9,
       {{4, 0, black},
        {4, 1, grey},
        {4, 2, black},
        {4, 6, black},
        {4, 7, grey},
        {4, 8, black},
        {0, 4, black},
        {1, 4, grey},
        {2, 4, black},
        {6, 4, black},
        {7, 4, grey},
        {8, 4, black},
        {3, 3, grey},
        {5, 3, grey},
        {3, 5, grey},
        {5, 5, grey}}},
      {names::SMALL_CROSSHAIR_TEXTURE,
       5,
       {{2, 0, black},
        {2, 1, grey},
        {2, 3, grey},
        {2, 4, black},
        {0, 2, black},
        {1, 2, grey},
        {3, 2, grey},
        {4, 2, black}}},
  };
  for (const Crosshair& crosshair : crosshairs) {
    auto texture = QxAssetCast<CQXAssetTexture>(manager->GetAsset(crosshair.name));
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->PeekBitmap(), nullptr);
    EXPECT_EQ(texture->GetWidth(), crosshair.side);
    EXPECT_EQ(texture->GetTextureParameters().wrapS, 0);
    EXPECT_EQ(texture->GetTextureParameters().minFilter, 1);
    EXPECT_EQ(texture->GetTextureParameters().magFilter, 1);
    // The marks are exactly the opaque pixels; the centre is among the transparent ones.
    std::vector<std::vector<int>> expected(crosshair.side * crosshair.side, clear);
    // Lays the marks over a transparent picture stored row by row: mark (4, 1) of the 9 pixel
    // texture goes to index 1 x 9 + 4 = 13. Comparing the whole picture afterwards also catches a
    // pixel set where none belongs.
    for (const auto& [x, y, pixel] : crosshair.marks) expected[y * crosshair.side + x] = pixel;
    for (int y = 0; y < crosshair.side; ++y) {
      for (int x = 0; x < crosshair.side; ++x) {
        EXPECT_EQ(Pixel(texture, x, y), expected[y * crosshair.side + x])
            << crosshair.name.GetStdString() << " (" << x << ", " << y << ")";
      }
    }
  }
}

// A back end that refuses every texture: the three system textures fail their preparation.
class RefuseTextures final : public IQXMaterialFactory {
 public:
  // An empty pointer is how a factory reports that it could not make the object.
  std::shared_ptr<CQXBufferObject> CreateTexture(int32_t, int32_t, int32_t, int32_t) override { return {}; }
  std::shared_ptr<CQXBufferObject> CreateFramebuffer() override { return {}; }
  std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() override { return {}; }
  std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() override { return {}; }
};

TEST_F(AssetManager, ASystemAssetThatCannotBePreparedIsSkippedAndTheRestFollow) {
  qxtest::LogCapture log;
  RefuseTextures refuse;
  // The refusing factory serves only while the second manager makes its system assets. The
  // fixture's factory is put back before the checks, as the test's own factory lives on the stack.
  IQXMaterialFactory::SetInstance(&refuse);
  CQXAssetManager own;
  IQXMaterialFactory::SetInstance(&m_factory);
  EXPECT_EQ(own.GetAsset(names::CHECKERBOARD_TEXTURE), nullptr);
  EXPECT_EQ(own.GetAsset(names::SMALL_CROSSHAIR_TEXTURE), nullptr);
  EXPECT_NE(own.GetAsset(names::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE), nullptr);
  EXPECT_EQ(log.Count("Could not prepare the virtual asset"), 3u);
  // 58 - 3 = 55 remain: a failure takes out the one asset and does not stop the making of the
  // others.
  EXPECT_EQ(own.GetAssets().size(), static_cast<size_t>(kSystemAssetCount - 3));
  // Their IDs were given out all the same.
  auto later = MakeAsset("later");
  ASSERT_TRUE(own.AddAsset(later));
  // The failed textures used up 55 to 57, so the next asset still gets 58.
  EXPECT_EQ(later->GetID(), kSystemAssetCount);
}

// ---- shader factory

TEST(AssetShaderFactory, ProgramsFromSourceTextsHoldAVertexThenAFragmentObject) {
  // Both texts are arrays and not pointers, so sizeof gives their length including the closing
  // zero, which the - 1 takes off again. The further 8 cut from the fragment text is the word
  // "trailing".
  const char vertex[] = "void main() { gl_Position = vec4(0.0); }";
  const char fragment[] = "void main() { gl_FragColor = vec4(1.0); }trailing";
  // The lengths count the bytes that belong to each shader; nothing after them is read.
  auto program =
      CQXShaderFactory::CreateShaderProgramFromSource(vertex, sizeof(vertex) - 1, fragment, sizeof(fragment) - 1 - 8);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->GetShaders().size(), 2u);
  // Shader type 0 is the vertex shader and 1 the fragment shader, in the order in which the
  // program holds them.
  const std::pair<uint32_t, std::string> expected[] = {{0, vertex}, {1, "void main() { gl_FragColor = vec4(1.0); }"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& shader = program->GetShaders()[i];
    const uint8_t* code = nullptr;
    uint32_t size = 0;
    shader->GetCode(&code, &size);
    EXPECT_EQ(shader->GetShaderType(), expected[i].first);
    EXPECT_EQ(shader->GetCodeType(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(code), size), expected[i].second);
    EXPECT_EQ(shader->GetID(), CQXAsset::InvalidID) << "the factory registers nothing";
  }
  auto again = CQXShaderFactory::CreateShaderProgramFromObjects(program->GetShaders()[0], program->GetShaders()[1]);
  EXPECT_NE(again, program);
  // The second program is a new object built on the same two shader objects, which it shares with
  // the first instead of copying them.
  EXPECT_EQ(again->GetShaders(), program->GetShaders());
}

}  // namespace
