// A remote catalogue's manifest of 10,000 files: parsed into the manifest tree, merged into a
// locator by Refresh and every file resolved to its catalogue path, against the same name -> path
// map built straight from the parsed RapidJSON document. Prints the medians and their ratio.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "../QxBenchMedians.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/gpu/QxAssetTexture.h"
#include "catalog/QxAssetManifest.h"

namespace {

constexpr int kCatalogBenchFiles = 10000;

// The record is a function pointer, so the type info is fetched only when the manifest is built,
// not while the table itself is initialised.
struct CatalogBenchFolder {
  const char* type;
  const char* extension;
  const CQXRuntimeTypeInfo& (*record)();
};

// Rows are picked by file index modulo 3, and the manifest builder sizes its name lists and loops
// for exactly three rows, so a new row needs those changed too.
const CatalogBenchFolder kCatalogBenchFolders[] = {
    {"drawable", ".png", []() -> const CQXRuntimeTypeInfo& { return CQXAssetTexture::GetClassTypeInfo(); }},
    {"layout", ".layout", []() -> const CQXRuntimeTypeInfo& { return CQXAssetViewTemplate::GetClassTypeInfo(); }},
    {"audio", ".wav", []() -> const CQXRuntimeTypeInfo& { return CQXAssetSound::GetClassTypeInfo(); }},
};

// The type is held by pointer, so the record behind it must outlive the manifest.
struct CatalogBenchEntry {
  CQXString name;
  const CQXRuntimeTypeInfo* type;
};

// The manifest text and its files, each in one of the three type folders' "default".
struct CatalogBenchManifest {
  std::string json;
  std::vector<CatalogBenchEntry> entries;

  CatalogBenchManifest() {
    std::vector<std::string> files[3];
    // Files are dealt to the folders in turn: file_0.png to drawable, file_1.layout to layout,
    // file_2.wav to audio, file_3.png to drawable again. With 10,000 files that gives 3,334, 3,333
    // and 3,333. The entries keep this mixed order while the JSON groups names by folder, so
    // successive lookups switch type.
    for (int i = 0; i < kCatalogBenchFiles; ++i) {
      const CatalogBenchFolder& folder = kCatalogBenchFolders[i % 3];
      const std::string name = "file_" + std::to_string(i) + folder.extension;
      files[i % 3].push_back(name);
      entries.push_back({CQXString(name), &folder.record()});
    }
    // Leaves the document, the catalogue array, the "assets" item and its children array open; the
    // last append after the loop closes these four.
    json = R"({"manifest_version":"1.0.0","asset_catalog":[{"name":"assets","children":[)";
    for (int f = 0; f < 3; ++f) {
      if (f > 0) json += ",";
      json += std::string(R"({"name":")") + kCatalogBenchFolders[f].type +
              R"(","children":[{"name":"default","children":[)";
      for (size_t i = 0; i < files[f].size(); ++i) {
        if (i > 0) json += ",";
        json += R"({"name":")" + files[f][i] + "\"}";
      }
      // Closes the "default" children and item, then the type's children and item.
      json += "]}]}";
    }
    json += "]}]}";
  }
};

// Built on the first call, which both benchmarks make before their timed loop, so generating the
// text is not measured.
const CatalogBenchManifest& GetCatalogBenchManifest() {
  static const CatalogBenchManifest manifest;
  return manifest;
}

// A catalogue that holds a parsed manifest, as one does once its manifest has arrived.
class CatalogBenchCatalog final : public CQXAbstractRemoteAssetCatalog {
 public:
  // Replaced on every pass of the benchmark, before the locator refreshes.
  CQXAssetManifest manifest;
  const CQXAssetManifestItem& GetManifestRoot() const override { return manifest.GetRootItem(); }
  CQXUrl GetURL() const override { return {}; }
  bool IsManifestDownloaded() const override { return true; }
  std::vector<CQXString> GetDownloadList() const override { return {}; }
  CQXString GetAssetPath(const CQXString&) const override { return {}; }
  const std::vector<uint8_t>& GetAssetData(const CQXString&) const override {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::vector<uint8_t> none;
    return none;
  }
  std::shared_ptr<CQXAsset> LoadAsset(const CQXString&, const CQXAssetLoadParams*) override { return nullptr; }
};

void BM_CatalogParseRefreshResolve(benchmark::State& state) {
  const CatalogBenchManifest& input = GetCatalogBenchManifest();
  CQXAssetManager manager;
  CQXAssetManagerServices services(manager);
  IQXAssetServices::SetInstance(&services);
  const auto catalog = std::make_shared<CatalogBenchCatalog>();
  manager.AddAsset(catalog);
  // The local assets folder is an empty one, so it has no files of its own to offer the locator.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "qx_catalog_bench_assets";
  std::filesystem::create_directories(empty);
  CQXAssetLocator locator;
  locator.SetAssetsPath(CQXString(empty.string() + "/"));
  std::vector<CQXString> relative;
  // Worked out before timing starts. The order matches the entries, because the loop below pairs
  // both by index.
  for (const CatalogBenchEntry& entry : input.entries) relative.push_back(catalog->GetRelativePath(entry.name));
  size_t found = 0;
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(input.json.data(), input.json.size());
    // The new tree must be in place before Refresh, and Refresh must run before any path is
    // resolved.
    catalog->manifest = CQXAssetManifestParser::Parse(document);
    locator.Refresh();
    for (size_t i = 0; i < relative.size(); ++i) {
      const CQXString path = locator.ResolvePath(relative[i], *input.entries[i].type);
      // Adds 1 for a path of the absolute catalogue kind and 0 for any other.
      found += CQXAbstractRemoteAssetCatalog::GetPathKind(path) == CQXAbstractRemoteAssetCatalog::Absolute;
    }
  }
  // Every file must resolve on every pass: two passes need 20,000 hits, and a single miss reports
  // an error instead of a time.
  if (found != static_cast<size_t>(kCatalogBenchFiles) * state.iterations()) state.SkipWithError("unresolved");
  // The services object is a local, so the global pointer is cleared before it goes out of scope.
  IQXAssetServices::SetInstance(nullptr);
  std::filesystem::remove_all(empty);
}

void BM_CatalogPlainMap(benchmark::State& state) {
  const CatalogBenchManifest& input = GetCatalogBenchManifest();
  size_t found = 0;
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(input.json.data(), input.json.size());
    std::unordered_map<std::string, std::string> paths;
    for (const auto& root : document["asset_catalog"].GetArray()) {
      for (const auto& type : root["children"].GetArray()) {
        for (const auto& folder : type["children"].GetArray()) {
          const std::string prefix = std::string("catalog://0:abs/assets/") + type["name"].GetString() + "/" +
                                     folder["name"].GetString() + "/";
          for (const auto& file : folder["children"].GetArray()) {
            // The bare file name is enough as a key because each name carries its own index;
            // emplace would keep only the first of two equal names.
            paths.emplace(file["name"].GetString(), prefix + file["name"].GetString());
          }
        }
      }
    }
    // Looks up by name alone, without the type, and adds 1 or 0 per entry.
    for (const CatalogBenchEntry& entry : input.entries) found += paths.count(entry.name.GetStdString());
  }
  if (found != static_cast<size_t>(kCatalogBenchFiles) * state.iterations()) state.SkipWithError("unresolved");
}

BENCHMARK(BM_CatalogParseRefreshResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPlainMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  // The names must match the registered benchmark functions exactly.
  const double catalog = reporter.Cpu("BM_CatalogParseRefreshResolve");
  const double plain = reporter.Cpu("BM_CatalogPlainMap");
  // Both medians must be above zero for the ratio to mean anything; 30 ms against 10 ms would
  // print 3.0.
  if (catalog > 0 && plain > 0) {
    std::printf("10,000 files: parse + refresh + resolve %.2f ms, RapidJSON name -> path map %.2f ms, ratio %.1f\n",
                catalog, plain, catalog / plain);
  }
  return 0;
}
