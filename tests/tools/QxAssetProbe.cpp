// Resolves asset names through the default asset locator for one device after another, the way the
// application sets the locator up at start and refreshes it when the surface changes, and prints
// what the locator logged and what each name resolved to.
//
//   qx_asset_probe <asset folder ending with "/"> <item>...
//
// An item is a device, "<width>x<height>@<dpi>" (pixels, dots per inch on both axes; the surface
// covers the screen), or a lookup, "<kind>:<name>" with kind texture, shader or json. The first
// device sets the asset folder on a new default locator; each later one refreshes a copy of the
// default and makes it the default. Every line the engine logs is printed with its severity
// letter. The search-path listings of one scan come grouped by type directory in name order, each
// group's warnings sorted before its listing, since the order of type and asset directories on
// disk is the file system's; the order inside a listing is the locator's own.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxAssetLocatorTestSupport.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLocator.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetTexture.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

// Keeps every line, of every tag and severity, as "<letter> <message>".
class KeepingPolicy final : public CQXLogPolicy {
 public:
  KeepingPolicy() {
    SetDefaultThreshold(CQXLogSeverity::Debug);
    ClearReportFlag(Severity);
    ClearReportFlag(TagName);
  }
  bool Start() override { return true; }
  void Stop() override {}
  bool IsStarted() const override { return true; }
  void WriteNow(const CQXLogRecord& record) override {
    m_lines.push_back(std::string(1, Letter(record.severity)) + " " + record.lineText.GetStdString());
  }
  std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

 private:
  static char Letter(CQXLogSeverity severity) {
    switch (severity) {
      case CQXLogSeverity::Fatal:
        return 'F';
      case CQXLogSeverity::Error:
        return 'E';
      case CQXLogSeverity::Warning:
        return 'W';
      case CQXLogSeverity::Info:
        return 'I';
      case CQXLogSeverity::Debug:
        return 'D';
      case CQXLogSeverity::Off:
        break;
    }
    return '?';
  }

  std::vector<std::string> m_lines;
};

constexpr const char* kHeading = "I Asset search paths for: ";
constexpr const char* kListed = "I         ";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Lines logged by one scan: each type directory's warnings and listing form a group; groups come
// out in type-directory name order, lines that follow no listing last.
void PrintScan(std::vector<std::string> lines) {
  struct Group {
    std::string type;
    std::vector<std::string> before;
    std::vector<std::string> listing;
  };
  std::vector<Group> groups;
  Group open;
  bool listing = false;
  for (std::string& line : lines) {
    if (StartsWith(line, kHeading)) {
      if (listing) groups.push_back(std::exchange(open, {}));
      open.type = line.substr(std::strlen(kHeading));
      open.listing.push_back(std::move(line));
      listing = true;
    } else if (listing && StartsWith(line, kListed)) {
      open.listing.push_back(std::move(line));
    } else {
      if (listing) groups.push_back(std::exchange(open, {}));
      listing = false;
      open.before.push_back(std::move(line));
    }
  }
  if (listing) groups.push_back(std::exchange(open, {}));
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.type < b.type; });
  groups.push_back(std::move(open));
  for (Group& group : groups) {
    std::sort(group.before.begin(), group.before.end());
    for (const std::string& line : group.before) std::printf("%s\n", line.c_str());
    for (const std::string& line : group.listing) std::printf("%s\n", line.c_str());
  }
}

const CQXRuntimeTypeInfo* KindType(const std::string& kind) {
  if (kind == "texture") return &CQXAssetTexture::GetClassTypeInfo();
  if (kind == "shader") return &CQXAssetShaderObject::GetClassTypeInfo();
  if (kind == "json") return &CQXAssetJSON::GetClassTypeInfo();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <asset folder/> <width>x<height>@<dpi> | <kind>:<name>...\n", argv[0]);
    return 2;
  }
  auto policy = std::make_shared<KeepingPolicy>();
  QxLogEnable();
  QxLogSetPolicy(policy);

  const CQXString folder(argv[1]);
  std::unique_ptr<qxtest::FakeDevice> device;
  for (int i = 2; i < argc; ++i) {
    const std::string item = argv[i];
    int width = 0;
    int height = 0;
    int dpi = 0;
    char end = '\0';
    if (std::sscanf(item.c_str(), "%dx%d@%d%c", &width, &height, &dpi, &end) == 3) {
      std::printf("device %dx%d at %d DPI\n", width, height, dpi);
      if (!device) {
        device = std::make_unique<qxtest::FakeDevice>(width, height, dpi);
        CQXAssetLocator locator;
        locator.SetAssetsPath(folder);
        CQXAssetLocator::SetDefault(locator);
      } else {
        device->Set(width, height, dpi);
        CQXAssetLocator copy = CQXAssetLocator::GetDefault();
        copy.Refresh();
        CQXAssetLocator::SetDefault(copy);
      }
      PrintScan(policy->Take());
      continue;
    }
    const size_t colon = item.find(':');
    const CQXRuntimeTypeInfo* type = colon == std::string::npos ? nullptr : KindType(item.substr(0, colon));
    if (type == nullptr || !device) {
      std::fprintf(stderr, "%s: neither a device nor, after one, a <texture|shader|json>:<name> lookup\n",
                   item.c_str());
      return 2;
    }
    const CQXString name(item.substr(colon + 1).c_str());
    const CQXString path = CQXAssetLocator::GetDefault().ResolvePath(name, *type);
    for (const std::string& line : policy->Take()) std::printf("%s\n", line.c_str());
    std::printf("%s -> %s\n", item.c_str(), path.GetCString());
  }
  // Nothing may log into the policy once main has returned.
  QxLogShutdown();
  return 0;
}
