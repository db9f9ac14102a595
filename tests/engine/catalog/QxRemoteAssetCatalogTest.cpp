// Remote asset catalogues against a Python http.server peer on 127.0.0.1 (tests/tools/catalog_peer.py,
// which logs every request path): a manifest the test writes, PNGs made by ImageMagick, a
// composition and its timeline made by protoc, a WAV made by Python's wave module. The real HTTP
// service, locator, loader, decoders and asset manager do the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../asset/QxAssetTestSupport.h"
#include "../asset/QxImageFixtureSupport.h"
#include "../composition/QxCompositionFixtures.h"
#include "../network/QxNetworkTestPeer.h"
#include "QxLogCapture.h"
#include "QxPeerProcess.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/decoders/QxAssetDecoderWAV.h"
#include "asset/gpu/QxAssetTexture.h"
#include "catalog/QxRemoteAssetCatalog.h"
#include "composition/QxAECompositionReader.h"

namespace {

using CatalogEvents = std::vector<std::string>;

// The catalogue's signals in arrival order: "cancelled", "manifest", "completed",
// "manifest-failed:<type>", "failed:<type>:<item URL>".
class CatalogRecord : public CQXSignalHandler {
 public:
  // The record has to be connected before DownloadManifest is called, because that call already
  // signals "cancelled" for whatever came before it.
  explicit CatalogRecord(CQXRemoteAssetCatalog& catalog) {
    catalog.DownloadCompleted.Connect(*this, &CatalogRecord::OnCompleted);
    catalog.DownloadFailed.Connect(*this, &CatalogRecord::OnFailed);
    catalog.ManifestDownloadFailed.Connect(*this, &CatalogRecord::OnManifestFailed);
    catalog.DownloadCancelled.Connect(*this, &CatalogRecord::OnCancelled);
    catalog.ManifestDownloaded.Connect(*this, &CatalogRecord::OnManifest);
  }
  // The tests declare the record after its catalogue, so it is destroyed first. Disconnecting here
  // keeps the catalogue from calling handlers of an object that no longer exists.
  ~CatalogRecord() override { DisconnectAll(); }

  // "cancelled" and "manifest" are steps on the way and do not count as an end. Searching with
  // rfind from position 0 is a prefix test, so the type and URL after the word do not matter.
  // Events left from an earlier run would make this true at once, so a test that reuses a record
  // clears them first.
  bool Ended() const {
    for (const std::string& event : events) {
      if (event == "completed" || event.rfind("failed", 0) == 0 || event.rfind("manifest-failed", 0) == 0) return true;
    }
    return false;
  }

  CatalogEvents events;

 private:
  void OnCompleted(const CQXUrl&) { events.push_back("completed"); }
  // The failure type is written as its enumerator's number. A failure that concerns no single file
  // has an empty item URL, which gives text such as "failed:3:".
  void OnFailed(const CQXUrl&, const CQXRemoteAssetCatalog::FailureType type, const CQXUrl& item) {
    events.push_back("failed:" + std::to_string(type) + ":" + item.ToString().GetStdString());
  }
  void OnManifestFailed(const CQXUrl&, const CQXRemoteAssetCatalog::FailureType type) {
    events.push_back("manifest-failed:" + std::to_string(type));
  }
  void OnCancelled(const CQXUrl&) { events.push_back("cancelled"); }
  void OnManifest(const CQXUrl&) { events.push_back("manifest"); }
};

// Every file below the test's folder but the served tree and the request log, with its bytes: what
// the program wrote (the HTTP service's cache folder is "NetworkPersistentCache").
std::map<std::string, std::string> CatalogWrittenFiles(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // This stops the iterator from descending into the served tree, whose files the test itself
    // writes and which would otherwise show up as output of the program.
    if (relative == "served") it.disable_recursion_pending();
    if (!it->is_regular_file() || relative == "requests.log") continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The slash is part of the prefix, so a file that merely begins with the folder's name is not
// taken for a cache file.
bool CatalogIsCacheFile(const std::string& relative) { return relative.rfind("NetworkPersistentCache/", 0) == 0; }

// The manifest of the served folder, in the catalogue's format.
const char* const kCatalogManifest = R"({
  "manifest_version": "1.0.0",
  "minimum_engine_version": "1.0.0",
  "maximum_engine_version": "99.0.0-1",
  "asset_catalog": [
    {"name": "assets", "children": [
      {"name": "drawable", "children": [
        {"name": "default", "children": [{"name": "logo.png"}, {"name": "frame.9.png"}, {"name": "gone.png"}]}]},
      {"name": "layout", "children": [
        {"name": "default", "children": [{"name": "Menu.layout"}, {"name": "Menu.timeline"}, {"name": "Lone.layout"}]}]},
      {"name": "audio", "children": [{"name": "default", "children": [{"name": "beep.wav"}]}]}]}]})";

// Sets up the whole download path for one test: a served folder, a peer process that serves it,
// and a loader, manager and services installed as the process-wide instances. SetUp replaces the
// default locator, and TearDown puts the saved one back so that later tests in the process are not
// affected. Tests create catalogues, attach a CatalogRecord and drive both through Run.
class RemoteAssetCatalogTest : public qxtest::AssetDrawTest, public qxtest::HTTPServiceEnvironment {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    StartEnvironment();
    // A copy of the current default is kept for TearDown. The tests then start from a freshly
    // constructed locator, so a name cannot resolve through paths set up elsewhere.
    m_savedLocator = std::make_unique<CQXAssetLocator>(CQXAssetLocator::GetDefault());
    CQXAssetLocator::SetDefault(CQXAssetLocator());
    loader = std::make_unique<CQXAssetLoader>();
    std::vector<std::unique_ptr<CQXAssetDecoder>> decoders;
    decoders.push_back(std::make_unique<CQXAssetDecoderTimelineSource>());
    decoders.push_back(std::make_unique<CQXAssetDecoderTemplate>());
    decoders.push_back(std::make_unique<CQXAssetDecoderWAV>());
    decoders.push_back(std::make_unique<CQXAssetDecoderPNG>());
    for (auto& decoder : decoders) loader->AddDecoder(decoder);
    manager = std::make_unique<CQXAssetManager>();
    // The services are built on the manager and the loader, so both must exist first and must
    // outlive them.
    services = std::make_unique<CQXAssetManagerServices>(*manager, loader.get(), 44100);
    IQXAssetServices::SetInstance(services.get());
    IQXCompositionReader::SetInstance(&m_reader);

    // The peer's root is "served", while the manifest and the assets tree lie side by side in its
    // "dir" folder. Item URLs are formed relative to the manifest, so moving one without the other
    // would break the downloads.
    served = dir.Path() / "served";
    const std::filesystem::path assets = served / "dir" / "assets";
    for (const char* folder : {"drawable/default", "layout/default", "audio/default"}) {
      std::filesystem::create_directories(assets / folder);
    }
    // The width of 64 also identifies this picture: another test places an 8 pixel wide logo.png
    // in a local folder and tells the two apart by width.
    ASSERT_TRUE(qxtest::ConvertImage(qxtest::MakeRgbaImage(64, 32, std::vector<uint32_t>(64 * 32, 0xFF0000FF)),
                                     assets / "drawable/default/logo.png", ""));
    ASSERT_TRUE(qxtest::ConvertImage(qxtest::MakeRgbaImage(4, 4, std::vector<uint32_t>(16, 0x00FF00FF)),
                                     assets / "drawable/default/frame.9.png", ""));
    // The fixtures are installed under their own names and then renamed to the names that the
    // manifest lists. A layout and its timeline must keep the same stem, because the companion is
    // looked for as Menu.timeline beside Menu.layout.
    qxtest::CompositionFixtures::Get().Install("catalog_Menu", assets / "layout/default");
    std::filesystem::rename(assets / "layout/default/catalog_Menu.layout", assets / "layout/default/Menu.layout");
    std::filesystem::rename(assets / "layout/default/catalog_Menu.timeline", assets / "layout/default/Menu.timeline");
    qxtest::CompositionFixtures::Get().Install("catalog_Lone", assets / "layout/default");
    std::filesystem::rename(assets / "layout/default/catalog_Lone.layout", assets / "layout/default/Lone.layout");
    const std::string wav = (assets / "audio/default/beep.wav").string();
    // The script writes 441 frames, the count that the sound test expects back from the decoder. A
    // status other than 0 ends SetUp here, before the peer is started.
    ASSERT_EQ(
        qxtest::Run("echo '{\"rate\": 44100, \"channels\": 1, \"bits\": 16, \"frames\": 441}' | " +
                    qxtest::ShellQuote(qxtest::Python()) + " " +
                    qxtest::ShellQuote((qxtest::ToolsDir() / "make_wav.py").string()) + " " + qxtest::ShellQuote(wav))
            .status,
        0);
    // The manifest also lists gone.png, which none of the steps above creates, so that a test can
    // ask for a listed file the server lacks.
    WriteServed("dir/manifest.json", kCatalogManifest);
    // The log path has to be set before StartPeer, which passes it to the peer on its command
    // line.
    m_log = dir.Path() / "requests.log";
    StartPeer({});
  }

  // The peer goes first, so nothing is served while the rest is taken down. The global pointers
  // are cleared before the objects behind them are destroyed, and the services are released before
  // the manager and loader they were built on. The base classes' environment is closed last.
  void TearDown() override {
    m_peer.reset();
    IQXCompositionReader::SetInstance(nullptr);
    IQXAssetServices::SetInstance(nullptr);
    CQXAssetLocator::SetDefault(*m_savedLocator);
    services.reset();
    manager.reset();
    loader.reset();
    StopEnvironment();
    AssetDrawTest::TearDown();
  }

  void StartPeer(std::vector<std::string> extra) {
    // The old peer is stopped before the new one starts, so that a restart can ask for the same
    // port again. URLs built earlier in the test then still reach the server.
    m_peer.reset();
    std::vector<std::string> arguments{"--root", served.string(), "--log", m_log.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    m_peer = std::make_unique<qxtest::PeerProcess>("catalog_peer.py", arguments);
    // Port 0 means the peer did not come up. The assertion leaves only this function, so the
    // caller runs on with the old port value, though the test is already marked as failed.
    ASSERT_NE(m_peer->Port(), 0);
    port = m_peer->Port();
  }

  // The name must not begin with a slash: joining an absolute path to "served" would discard the
  // folder and name a file at the root of the disk.
  void WriteServed(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(qxtest::WriteFile(served / name, bytes));
  }

  // The port is read at the time of the call, so URLs must be built after the peer has started.
  // The path is appended as it stands and brings its own leading slash.
  CQXUrl Url(const std::string& path) const {
    return CQXUrl(CQXString("http://127.0.0.1:" + std::to_string(port) + path));
  }
  // The text takes the same route through CQXUrl as the item URLs in CatalogRecord, so the two can
  // be compared directly.
  std::string UrlText(const std::string& path) const { return Url(path).ToString().GetStdString(); }

  // The request paths the peer logged, in order.
  std::vector<std::string> Requests() const {
    // The log is read afresh on each call and still holds the earlier requests of the test.
    // Callers that want only the new ones note the size beforehand.
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Pumps the loop until the record shows an end and then drains it, so signals that arrive after
  // the end are recorded too and an unexpected extra one breaks the exact comparisons. The record
  // must hold no end event from an earlier run, or the wait is over before the download has begun.
  bool Run(CQXRemoteAssetCatalog& catalog, const CatalogRecord& record, const std::string& manifest) {
    catalog.DownloadManifest(Url(manifest));
    const bool ended = loop.RunUntil([&] { return record.Ended(); });
    loop.Drain();
    return ended;
  }

  static const CQXRuntimeTypeInfo& TextureType() { return CQXAssetTexture::GetClassTypeInfo(); }
  static const CQXRuntimeTypeInfo& LayoutType() { return CQXAssetViewTemplate::GetClassTypeInfo(); }

  std::unique_ptr<CQXAssetLoader> loader;
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
  std::filesystem::path served;
  uint16_t port = 0;
  // Captures messages for the whole test, so a check that some text is present or absent covers
  // everything since the last Clear.
  qxtest::LogCapture log;

 private:
  // Installed globally by address, so TearDown has to clear the global pointer before this member
  // is destroyed.
  CQXAECompositionReader m_reader;
  std::unique_ptr<CQXAssetLocator> m_savedLocator;
  std::filesystem::path m_log;
  std::unique_ptr<qxtest::PeerProcess> m_peer;
};

TEST_F(RemoteAssetCatalogTest, ListedAssetsDownloadOnceResolveIntoTheCatalogAndDecode) {
  const auto catalog = CQXRemoteAssetCatalog::Create("remote");
  // Creating a catalogue is enough to register it: the test never adds it to the manager itself.
  EXPECT_EQ(manager->GetRemoteCatalog(catalog->GetCatalogID()), catalog);
  CatalogRecord record(*catalog);
  // Assets are added by bare file name and type. Their folders become known only when the manifest
  // arrives.
  ASSERT_TRUE(catalog->AddAsset("logo.png", TextureType()));
  ASSERT_TRUE(catalog->AddAsset("Menu.layout", LayoutType()));
  ASSERT_TRUE(catalog->AddAsset("beep.wav", CQXAssetSound::GetClassTypeInfo()));
  ASSERT_TRUE(Run(*catalog, record, "/dir/manifest.json"));
  // The leading "cancelled" belongs to every download here: DownloadManifest signals it first even
  // when nothing was running.
  EXPECT_EQ(record.events, (CatalogEvents{"cancelled", "manifest", "completed"}));
  EXPECT_TRUE(catalog->IsManifestDownloaded());
  EXPECT_EQ(catalog->GetManifest().GetMaximumEngineVersion().GetMajor(), 99);
  // The layout brought its companion; its image source was listed already.
  EXPECT_EQ(catalog->GetDownloadList(),
            (std::vector<CQXString>{"Menu.layout", "Menu.timeline", "beep.wav", "logo.png"}));
  // The test adds logo.png once, so this message stems from the layout, which names the same
  // picture as its source. The second request to add it is reported and does not lead to a second
  // fetch.
  EXPECT_TRUE(log.Contains(
      "The asset named [logo.png] has already been added to the download list for the catalog " "named [remote]."));
  // Items lie beside the manifest, each fetched once after it, the companion after its layout. The
  // service fetches on several connections at once, so the others reach the server in any order.
  const std::vector<std::string> requests = Requests();
  // front() on an empty vector is undefined, so the test must stop here if nothing was logged.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "/dir/manifest.json");
  std::vector<std::string> fetched = requests;
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched,
            (std::vector<std::string>{"/dir/assets/audio/default/beep.wav", "/dir/assets/drawable/default/logo.png",
                                      "/dir/assets/layout/default/Menu.layout",
                                      "/dir/assets/layout/default/Menu.timeline", "/dir/manifest.json"}));
  // Looks in the unsorted list, which still has the order of arrival. With both paths present, the
  // smaller iterator is the earlier request.
  const auto at = [&requests](const char* path) { return std::find(requests.begin(), requests.end(), path); };
  EXPECT_LT(at("/dir/assets/layout/default/Menu.layout"), at("/dir/assets/layout/default/Menu.timeline"));

  const std::string id = std::to_string(catalog->GetCatalogID());
  const std::string logoPath = "catalog://" + id + ":abs/assets/drawable/default/logo.png";
  EXPECT_EQ(catalog->GetAssetPath("logo.png").GetStdString(), logoPath);
  // The relative path goes through the default locator, which has no assets folder set, and still
  // comes out as the catalogue's absolute path. The locator must therefore consult the live
  // catalogues.
  EXPECT_EQ(
      CQXAssetLocator::GetDefault().ResolvePath(catalog->GetRelativePath("logo.png"), TextureType()).GetStdString(),
      logoPath);

  const auto logo = QxAssetCast<CQXAssetTexture>(catalog->LoadAssetByName("logo.png"));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->GetWidth(), 64);
  EXPECT_TRUE(logo->IsLoaded());
  EXPECT_EQ(logo->GetName().GetStdString(), logoPath);
  EXPECT_EQ(manager->GetAssetByPath(CQXString(logoPath)), logo);
  // Reloading reads the downloaded bytes again.
  logo->Unload();
  EXPECT_TRUE(logo->Load());

  // The layout is decoded under its catalogue path, so its timeline is the catalogue's.
  const auto layout =
      QxAssetCast<CQXAssetViewTemplate>(loader->Load(LayoutType(), catalog->GetRelativePath("Menu.layout"), nullptr));
  ASSERT_NE(layout, nullptr);
  const auto timeline = layout->GetTemplate()->GetTimelineSource();
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->GetName().GetStdString(), "catalog://" + id + ":abs/assets/layout/default/Menu.timeline");
  EXPECT_FALSE(log.Contains("Timeline source"));

  const auto sound = QxAssetCast<CQXAssetSound>(catalog->LoadAssetByName("beep.wav"));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetFrameCount(), 441u);

  // Everything came from memory: no further request.
  EXPECT_EQ(Requests().size(), requests.size());
  // The logo is just one of four downloads held in memory, so a total that counts the bytes must
  // exceed its size.
  EXPECT_GT(catalog->GetApproximateSize().mainMemory, catalog->GetAssetData("logo.png").size());
}

TEST_F(RemoteAssetCatalogTest, NamesThatLookEncodedRoundTripThroughTheirPaths) {
  // Files whose names hold URL syntax: each must be fetched and found under its own name.
  const std::vector<std::string> names{"a%20b.png", "c+d.png", "e f.png", "g%zz#h?.png"};
  std::string listed;
  for (const std::string& name : names) {
    // Each odd name gets a copy of the logo, so a width of 64 later proves that the right kind of
    // file came back under that name.
    std::filesystem::copy_file(served / "dir/assets/drawable/default/logo.png",
                               served / "dir/assets/drawable/default" / name);
    listed += (listed.empty() ? "" : ", ") + std::string(R"({"name": ")") + name + "\"}";
  }
  WriteServed(
      "dir/odd.json",
      std::string(
          R"({"asset_catalog": [{"name": "assets", "children": [{"name": "drawable", )" R"("children": [{"name": "default", "children": [)") +
          listed + "]}]}]}]}");
  const auto catalog = CQXRemoteAssetCatalog::Create("odd");
  CatalogRecord record(*catalog);
  for (const std::string& name : names) ASSERT_TRUE(catalog->AddAsset(CQXString(name), TextureType()));
  ASSERT_TRUE(Run(*catalog, record, "/dir/odd.json"));
  EXPECT_EQ(record.events.back(), "completed");
  std::vector<std::string> fetched = Requests();
  std::sort(fetched.begin(), fetched.end());
  // A percent sign in a name is itself escaped, so "a%20b.png" is requested as "a%2520b.png". Sent
  // unescaped, it would be read by the server as "a b.png", a different file. "#" and "?" are
  // escaped as well, since they would otherwise end the path, while "+" has no special meaning
  // there and stays.
  EXPECT_EQ(fetched,
            (std::vector<std::string>{"/dir/assets/drawable/default/a%2520b.png",
                                      "/dir/assets/drawable/default/c+d.png", "/dir/assets/drawable/default/e%20f.png",
                                      "/dir/assets/drawable/default/g%25zz%23h%3F.png", "/dir/odd.json"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const CQXString path = catalog->GetAssetPath(CQXString(name));
    EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetPathKind(path), CQXAbstractRemoteAssetCatalog::Absolute);
    // The name must be decoded exactly once on the way back: a second pass would turn "a%20b.png"
    // into "a b.png", which is not in the list.
    EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetAssetNameFromPath(path).GetStdString(), name);
    const auto texture = QxAssetCast<CQXAssetTexture>(catalog->LoadAssetByName(CQXString(name)));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 64);
  }
  EXPECT_FALSE(log.Contains("not in the download list"));
}

TEST_F(RemoteAssetCatalogTest, AGoneCatalogueNoLongerCapturesItsNames) {
  // A local copy of logo.png, smaller than the served one.
  const std::filesystem::path local = dir.Path() / "local";
  std::filesystem::create_directories(local / "drawable/default");
  ASSERT_TRUE(qxtest::ConvertImage(qxtest::MakeRgbaImage(8, 8, std::vector<uint32_t>(64, 0x0000FFFF)),
                                   local / "drawable/default/logo.png", ""));
  CQXAssetLocator withLocal;
  withLocal.SetAssetsPath(CQXString(local.string() + "/"));
  CQXAssetLocator::SetDefault(withLocal);

  // Declared outside the block because the path has to outlive the catalogue that produced it.
  CQXString relative;
  {
    // Leaving the block drops the test's reference, and nothing is removed from the manager by
    // hand. If something else kept the catalogue alive, the name would still resolve into it
    // below.
    const auto catalog = CQXRemoteAssetCatalog::Create("gone");
    CatalogRecord record(*catalog);
    ASSERT_TRUE(catalog->AddAsset("logo.png", TextureType()));
    ASSERT_TRUE(Run(*catalog, record, "/dir/manifest.json"));
    relative = catalog->GetRelativePath("logo.png");
    // While the catalogue lives, it wins over the local file of the same name.
    ASSERT_TRUE(CQXAbstractRemoteAssetCatalog::IsCatalogPath(
        CQXAssetLocator::GetDefault().ResolvePath(relative, TextureType())));
  }
  // Released by its owner, with no Refresh since: the name is the local copy's again.
  const CQXString resolved = CQXAssetLocator::GetDefault().ResolvePath(relative, TextureType());
  EXPECT_EQ(resolved.GetStdString(), local.string() + "/drawable/default/logo.png");
  const auto texture = QxAssetCast<CQXAssetTexture>(loader->Load(TextureType(), relative, nullptr));
  ASSERT_NE(texture, nullptr);
  // Width 8 is the local picture; the served one would give 64.
  EXPECT_EQ(texture->GetWidth(), 8);
}

TEST_F(RemoteAssetCatalogTest, EdgeCasesOfTheDownloads) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // added as textures, or layouts when ending in ".layout"
    std::string manifest;            // empty: the empty URL
    CatalogEvents events;
    std::vector<std::string> logged;
  };
  WriteServed("dir/nothing.json", R"({"manifest_version": "1.0.0", "asset_catalog": []})");
  const std::string gone = UrlText("/dir/assets/drawable/default/gone.png");
  // The expected events are compared as whole lists, so a missing or additional signal fails the
  // case. A listed file that cannot be fetched stops the remaining downloads, which explains the
  // second "cancelled" before "failed:1". A companion timeline that the manifest does not list is
  // optional, so its failure is logged and the catalogue still completes.
  const Case cases[] = {
      {"the empty URL sends nothing", {"logo.png"}, "", {"cancelled", "manifest-failed:0"}, {}},
      {"a catalogue that lists nothing", {"logo.png"}, "/dir/nothing.json", {"cancelled", "manifest", "failed:3:"}, {}},
      {"a listed file the server lacks fails the catalogue",
       {"gone.png", "logo.png"},
       "/dir/manifest.json",
       {"cancelled", "manifest", "cancelled", "failed:1:" + gone},
       {}},
      {"an unlisted companion timeline is tried and its failure cancels nothing",
       {"Lone.layout"},
       "/dir/manifest.json",
       {"cancelled", "manifest", "completed"},
       {"The timeline [Lone.timeline], which the catalog named [edge] does not list, could not be downloaded from [" +
        UrlText("/dir/assets/layout/default/Lone.timeline") + "]; its layout goes without it."}},
      {"nothing listed completes at once", {}, "/dir/manifest.json", {"cancelled", "manifest", "completed"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    const size_t before = Requests().size();
    const auto catalog = CQXRemoteAssetCatalog::Create("edge");
    CatalogRecord record(*catalog);
    for (const std::string& name : c.names) {
      const bool layout = name.ends_with(".layout");
      ASSERT_TRUE(catalog->AddAsset(CQXString(name), layout ? LayoutType() : TextureType()));
    }
    // The empty URL is passed directly, because Url("") would still yield an address with host and
    // port. Draining is enough here, since the failure does not wait for an answer from the
    // server.
    if (c.manifest.empty()) {
      catalog->DownloadManifest(CQXUrl());
      loop.Drain();
      EXPECT_EQ(Requests().size(), before);
    } else {
      ASSERT_TRUE(Run(*catalog, record, c.manifest));
    }
    EXPECT_EQ(record.events, c.events);
    for (const std::string& text : c.logged) EXPECT_TRUE(log.Contains(text)) << text;
    // Removed while the test still holds it, so the next case, which creates a catalogue of the
    // same name, starts with a manager that no longer knows this one.
    manager->RemoveAsset(catalog);
  }
}

TEST_F(RemoteAssetCatalogTest, ListAndPathRules) {
  const auto first = CQXRemoteAssetCatalog::Create("first");
  const auto second = CQXRemoteAssetCatalog::Create("second");
  // IDs are handed out one after the other, and the manager lists catalogues in the order of their
  // creation.
  EXPECT_EQ(second->GetCatalogID(), first->GetCatalogID() + 1);
  EXPECT_EQ(manager->GetRemoteCatalogs(), (std::vector<std::shared_ptr<CQXAbstractRemoteAssetCatalog>>{first, second}));

  CatalogRecord record(*first);
  EXPECT_TRUE(first->AddAsset("frame.9.png", TextureType()));
  EXPECT_FALSE(first->AddAsset("frame.9.png", TextureType()));
  EXPECT_FALSE(first->AddAsset("", TextureType()));
  EXPECT_TRUE(log.Contains("The asset could not be added to the catalog named [first] since the assetName is empty."));
  // Adding while the manifest is on its way cancels it.
  first->DownloadManifest(Url("/dir/manifest.json"));
  EXPECT_TRUE(first->AddAsset("logo.png", TextureType()));
  // The first "cancelled" comes from starting the download, the second from AddAsset. The loop has
  // not run in between, so both are signalled directly within those calls.
  EXPECT_EQ(record.events, (CatalogEvents{"cancelled", "cancelled"}));
  record.events.clear();
  ASSERT_TRUE(Run(*first, record, "/dir/manifest.json"));
  ASSERT_EQ(record.events.back(), "completed");

  // A nine-patch texture is decoded as one without being asked; parameters of another class
  // cannot carry the mark.
  const auto frame = QxAssetCast<CQXAssetTexture>(first->LoadAssetByName("frame.9.png"));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetWidth(), 4);
  const CQXString framePath = first->GetAssetPath("frame.9.png");
  CQXAssetLoadParams plain;
  EXPECT_EQ(first->LoadAsset(framePath, &plain), nullptr);
  EXPECT_TRUE(log.Contains("Could not apply 'is npatch' flag to asset load request with path [" +
                           framePath.GetStdString() + "] due to incompatible incoming CQXAssetLoadParams."));

  const std::string id = std::to_string(first->GetCatalogID());
  const std::string otherID = std::to_string(second->GetCatalogID());
  struct PathCase {
    std::string path;
    std::string logged;
  };
  // Each path fails for one reason. The first names a file that this catalogue does hold, but
  // under the other catalogue's ID; the second has the right ID and an unlisted name; the third
  // has another scheme.
  for (const PathCase& c :
       {PathCase{"catalog://" + otherID + ":abs/assets/drawable/default/logo.png",
                 "does not match this catalog named [first] with ID [" + id + "]."},
        PathCase{"catalog://" + id + ":abs/assets/drawable/default/none.png",
                 "The asset name [none.png] is not in the download list for the catalog named [first]."},
        PathCase{"http://127.0.0.1/logo.png", "is not a valid catalog path."}}) {
    SCOPED_TRACE(c.path);
    log.Clear();
    EXPECT_EQ(first->LoadAsset(CQXString(c.path), nullptr), nullptr);
    EXPECT_TRUE(log.Contains(c.logged));
  }

  // A host that is no plain decimal number names no catalogue, not catalogue 0.
  for (const std::string host : {"x", "+0", "0x0", "", "18446744073709551616"}) {
    SCOPED_TRACE(host);
    // The 7 is a marker: a failed parse has to leave the output untouched. The last host is 2^64,
    // one more than a uint64_t can hold, and must be refused rather than wrap around to 0.
    uint64_t parsed = 7;
    const std::string path = "catalog://" + host + ":abs/assets/drawable/default/logo.png";
    EXPECT_FALSE(CQXAbstractRemoteAssetCatalog::GetCatalogID(CQXString(path), &parsed));
    EXPECT_EQ(parsed, 7u);
    log.Clear();
    EXPECT_EQ(loader->LoadFromPath(TextureType(), CQXString(path), nullptr), nullptr);
    EXPECT_TRUE(log.Contains("names no catalog"));
  }
  uint64_t parsed = 0;
  // 2^64 - 1 is the largest ID that fits, so it marks the accepted side of the limit tested above.
  EXPECT_TRUE(CQXAbstractRemoteAssetCatalog::GetCatalogID("catalog://18446744073709551615:rel/a", &parsed));
  EXPECT_EQ(parsed, UINT64_MAX);
  EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetPathKind("catalog://1:abs/a"), CQXAbstractRemoteAssetCatalog::Absolute);
  EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetPathKind("catalog://1:rel/a"), CQXAbstractRemoteAssetCatalog::Relative);
  EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetPathKind("catalog://1/a"), CQXAbstractRemoteAssetCatalog::Unknown);
  // The path is split at its slashes and the last segment is decoded, so "c%2Bd.png" gives
  // "c+d.png" and the folder "a%20b" plays no part.
  EXPECT_EQ(CQXAbstractRemoteAssetCatalog::GetAssetNameFromPath("catalog://1:rel/a%20b/c%2Bd.png").GetStdString(),
            "c+d.png");

  // Clearing forgets the manifest, the list and the downloaded bytes.
  first->ClearManifest();
  EXPECT_FALSE(first->IsManifestDownloaded());
  EXPECT_TRUE(first->GetManifest().IsEmpty());
  EXPECT_TRUE(first->GetDownloadList().empty());
  log.Clear();
  // After clearing, a request for data returns an empty vector and a log message instead of
  // failing hard.
  EXPECT_TRUE(first->GetAssetData("logo.png").empty());
  EXPECT_TRUE(log.Contains(
      "Cannot get the data for the asset named [logo.png] because it is not in the download list " "for the catalog named [first]."));

  // Gone from the manager, a catalogue is no longer found by ID.
  manager->RemoveAsset(second);
  // The test still owns the second catalogue here, so it is the removal and not its destruction
  // that makes the lookup return null.
  EXPECT_EQ(manager->GetRemoteCatalog(second->GetCatalogID()), nullptr);
}

TEST_F(RemoteAssetCatalogTest, BadManifestsFailClearlyAndKeepTheEarlierOne) {
  const auto catalog = CQXRemoteAssetCatalog::Create("kept");
  CatalogRecord record(*catalog);
  ASSERT_TRUE(catalog->AddAsset("logo.png", TextureType()));
  ASSERT_TRUE(Run(*catalog, record, "/dir/manifest.json"));
  // The tree and the logo's bytes are copied, not referenced, so they stay as a yardstick while
  // the cases below try to replace them.
  const CQXAssetManifestItem good = catalog->GetManifestRoot();
  const std::vector<uint8_t> logo = catalog->GetAssetData("logo.png");
  ASSERT_FALSE(logo.empty());

  const std::string goodText(kCatalogManifest);
  // The good catalogue with one more item of that name at the top.
  const auto withItem = [&](const std::string& name) {
    // The item is inserted in front of "assets", with its name passed as a quoted JSON literal.
    // The version fields of the good text are cut away, so an accepted manifest of this kind has
    // no version. The search text must match the manifest's spacing exactly; a miss makes substr
    // throw.
    return std::string(R"({"asset_catalog": [{"name": )") + name + R"(, "children": [{"name": "x"}]}, )" +
           goodText.substr(goodText.find("{\"name\": \"assets\""));
  };
  // The 10,000 openings come to 180,000 bytes, far below the size limit, so this text does reach
  // the JSON parser. None of them is closed.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += R"({"asset_catalog":[)";
  // Taken after the first good run, so what that run wrote is already included and later
  // differences stem from the cases.
  const std::map<std::string, std::string> writtenBefore = CatalogWrittenFiles(dir.Path());
  const auto passwdTime = std::filesystem::last_write_time("/etc/passwd");
  struct Case {
    const char* what;
    std::string body;  // empty: nothing served (a JSON 404)
    std::string event;
    std::string logged;
    const char* path = nullptr;  // the peer's own answer at that path, else a file written here
  };
  // In the 20 MiB case the padding is spaces, which JSON permits before a document, so only the
  // limit of 16 MiB can reject it. The three "completed" cases are accepted manifests from which
  // the one bad item is dropped with its child.
  const Case cases[] = {
      {"not JSON", "<html>oops</html>", "manifest-failed:2", "is not valid JSON."},
      {"truncated", goodText.substr(0, goodText.size() / 2), "manifest-failed:2", "is not valid JSON."},
      {"a JSON 404", "", "manifest-failed:1", ""},
      {"no catalogue", R"({"manifest_version": "2.0.0"})", "manifest-failed:2",
       "The root structure 'asset_catalog' not found in the JSON document."},
      {"no object", "[1, 2]", "manifest-failed:2", "The root structure 'asset_catalog' not found"},
      {"20 MiB", std::string(20 << 20, ' ') + goodText, "manifest-failed:2", "more than the 16777216 bytes allowed."},
      // Never ends: the transfer stops at the limit instead of filling the memory.
      {"endless", "", "manifest-failed:2", "has more than the 16777216 bytes allowed.", "/dir/endless.json"},
      {"10,000 deep", deep, "manifest-failed:2", "is not valid JSON."},
      {"a climb", withItem(R"("../../x")"), "completed", "The item name [../../x] is not a plain file or folder name"},
      {"a path", withItem(R"("/etc/passwd")"), "completed", "The item name [/etc/passwd] is not a plain"},
      {"a NUL", withItem(R"("a\u0000b")"), "completed", "The item name [a] is not a plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    record.events.clear();
    const size_t before = Requests().size();
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index, as in "/dir/bad0.json". Each case therefore has a URL of its own.
    const std::string name = c.path != nullptr ? c.path : "/dir/bad" + std::to_string(&c - cases) + ".json";
    // The leading slash is cut off because WriteServed wants a name relative to the served folder.
    // An empty body writes nothing, so the peer answers with its 404 or with its own content for
    // that path.
    if (!c.body.empty()) WriteServed(name.substr(1), c.body);
    ASSERT_TRUE(Run(*catalog, record, name));
    EXPECT_EQ(record.events.back(), c.event);
    if (!c.logged.empty()) EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    // The tree is the good one, bad items dropped, and the names still resolve into it; nothing but
    // the manifest (and, once it is accepted, the dropped bytes of the listed logo) was asked for.
    EXPECT_EQ(catalog->GetManifestRoot(), good);
    // A refused manifest must leave the old version, 1.0.0, in place. The accepted ones carry no
    // version field and would read as 0, so they are left out.
    if (c.event != "completed") EXPECT_EQ(catalog->GetManifest().GetManifestVersion().GetMajor(), 1);
    EXPECT_EQ(catalog->GetAssetData("logo.png"), logo);
    EXPECT_EQ(catalog->GetAssetPath("logo.png").GetStdString(),
              "catalog://" + std::to_string(catalog->GetCatalogID()) + ":abs/assets/drawable/default/logo.png");
    const std::vector<std::string> requests = Requests();
    // The request at index "before" is the manifest itself, so the check starts one further on.
    for (size_t i = before + 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i], "/dir/assets/drawable/default/logo.png");
    }
  }
  // Nothing was written but into the HTTP service's cache folder.
  std::map<std::string, std::string> writtenAfter = CatalogWrittenFiles(dir.Path());
  // The cache folder may change from run to run, so its files are taken out of both sides before
  // they are compared.
  std::erase_if(writtenAfter, [](const auto& file) { return CatalogIsCacheFile(file.first); });
  std::map<std::string, std::string> expected = writtenBefore;
  std::erase_if(expected, [](const auto& file) { return CatalogIsCacheFile(file.first); });
  EXPECT_EQ(writtenAfter, expected);
  // Two levels above served/dir is the test's own folder, which is where "../../x" would lead. The
  // file map holds regular files only, so this check catches a folder of that name as well.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x"));
  EXPECT_EQ(std::filesystem::last_write_time("/etc/passwd"), passwdTime);
}

TEST_F(RemoteAssetCatalogTest, AHostileLayoutFetchesNothingOutsideTheCatalogueFolder) {
  // Its sources name files above the folder; each resolves by its last segment to a listed file,
  // and each "passwdN.layout" is a layout whose unlisted timeline is tried beside the name it came
  // by: ".../etc/passwdN.timeline".
  const std::filesystem::path drawable = served / "dir/assets/drawable/default";
  qxtest::CompositionFixtures::Get().Install("catalog_Climb", served / "dir/assets/layout/default");
  std::string listed = R"({"name": "passwd"})";
  // The six layouts are copies of Lone.layout under new names. They are listed in the manifest,
  // but their timelines are not, so each timeline's address has to be built from the path its
  // layout was named by.
  for (int i = 1; i <= 6; ++i) {
    const std::string layout = "passwd" + std::to_string(i) + ".layout";
    std::filesystem::copy_file(served / "dir/assets/layout/default/Lone.layout", drawable / layout);
    listed += R"(, {"name": ")" + layout + "\"}";
  }
  WriteServed("dir/assets/drawable/default/passwd", "a listed file");
  // What the attacker is after: within the peer's reach, outside the catalogue's folder.
  std::filesystem::create_directories(served / "etc");
  // These files really exist on the server, so a request that left the catalogue's folder would
  // succeed and bring back data that starts with "root:". The listed file named passwd has other
  // content, which lets the last loop tell them apart.
  WriteServed("etc/passwd", "root:x:0:0");
  for (int i = 1; i <= 6; ++i) WriteServed("etc/passwd" + std::to_string(i) + ".timeline", "root:x:0:0");
  WriteServed(
      "dir/climb.json",
      R"({"asset_catalog": [{"name": "assets", "children": [)" R"({"name": "layout", "children": [{"name": "default", "children": [{"name": "catalog_Climb.layout"}]}]},)" R"({"name": "drawable", "children": [{"name": "default", "children": [)" +
          listed + "]}]}]}]}");
  const auto catalog = CQXRemoteAssetCatalog::Create("climb");
  CatalogRecord record(*catalog);
  ASSERT_TRUE(catalog->AddAsset("catalog_Climb.layout", LayoutType()));
  ASSERT_TRUE(Run(*catalog, record, "/dir/climb.json"));
  EXPECT_EQ(record.events.back(), "completed");

  // The layout, its timeline, its seven sources and the six timelines of theirs.
  EXPECT_EQ(catalog->GetDownloadList().size(), 1u + 1 + 7 + 6);
  std::vector<std::string> fetched = Requests();
  // Checked on the raw log, before duplicates are removed, so a single request outside /dir/ is
  // enough to fail.
  for (const std::string& request : fetched) EXPECT_EQ(request.rfind("/dir/", 0), 0u) << request;
  // A companion timeline that failed is tried again when the layouts' sources start.
  std::sort(fetched.begin(), fetched.end());
  // unique removes only neighbouring duplicates, which is why the list is sorted first.
  fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
  const std::string folder = "/dir/assets/drawable/default/";
  // Steps upward end at /dir/ at the latest, as in "/dir/etc/passwd1.timeline". A host name or
  // "http:" in a source is treated as an ordinary folder name below the layout's folder, so no
  // request goes to another address.
  EXPECT_EQ(fetched,
            (std::vector<std::string>{
                folder + "127.0.0.1/etc/passwd4.timeline", folder + "etc/passwd3.timeline",
                folder + "http:/127.0.0.1/etc/passwd5.timeline", folder + "passwd", folder + "passwd1.layout",
                folder + "passwd2.layout", folder + "passwd3.layout", folder + "passwd4.layout",
                folder + "passwd5.layout", folder + "passwd6.layout", "/dir/assets/layout/default/catalog_Climb.layout",
                "/dir/assets/layout/default/catalog_Climb.timeline", "/dir/climb.json", "/dir/etc/passwd1.timeline",
                "/dir/etc/passwd2.timeline", "/dir/etc/passwd6.timeline"}));
  for (const CQXString& name : catalog->GetDownloadList()) {
    const std::vector<uint8_t>& data = catalog->GetAssetData(name);
    EXPECT_EQ(std::string(data.begin(), data.end()).find("root:"), std::string::npos) << name.GetStdString();
  }
}

TEST_F(RemoteAssetCatalogTest, AServerKilledMidBodyFailsTheItemAndARestartCompletes) {
  // The peer is restarted on the port already in use by the test's URLs, now told to break off
  // this one file halfway.
  StartPeer({"--port", std::to_string(port), "--cut", "dir/assets/drawable/default/logo.png"});
  const auto catalog = CQXRemoteAssetCatalog::Create("cut");
  CatalogRecord record(*catalog);
  ASSERT_TRUE(catalog->AddAsset("logo.png", TextureType()));
  ASSERT_TRUE(Run(*catalog, record, "/dir/manifest.json"));
  // A transfer that breaks off is reported with the same type, 1, as a file that the server does
  // not have, and it too cancels the rest first.
  EXPECT_EQ(record.events, (CatalogEvents{"cancelled", "manifest", "cancelled",
                                          "failed:1:" + UrlText("/dir/assets/drawable/default/logo.png")}));
  EXPECT_TRUE(catalog->GetAssetData("logo.png").empty());
  // The half that arrived is kept nowhere, in memory or on disk.
  std::ifstream png(served / "dir/assets/drawable/default/logo.png", std::ios::binary);
  const std::string logo{std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()};
  const std::string half = logo.substr(0, logo.size() / 2);
  // An empty half would be found in every file, and a very short one could match by chance, so the
  // search below needs a piece of some length.
  ASSERT_GT(half.size(), 32u);
  // The HTTP service's cache folder is searched too, so a partial body must not remain there
  // either. The served tree is skipped, since the complete picture lies in it.
  for (const auto& [name, bytes] : CatalogWrittenFiles(dir.Path())) {
    EXPECT_EQ(bytes.find(half), std::string::npos) << name;
  }

  StartPeer({"--port", std::to_string(port)});
  // The old "failed" event would otherwise satisfy Ended at once, and Run would return before the
  // second download had finished.
  record.events.clear();
  ASSERT_TRUE(Run(*catalog, record, "/dir/manifest.json"));
  EXPECT_EQ(record.events.back(), "completed");
  EXPECT_FALSE(catalog->GetAssetData("logo.png").empty());
}

}  // namespace
