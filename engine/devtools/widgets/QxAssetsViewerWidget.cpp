/*
 * Builds a page that lists the asset manager's assets by size, with totals per category above
 * them. Show takes one snapshot: it sorts the assets, folds runs of batch buffers into one row,
 * classifies the rows and sums the sizes for the coloured bar and the summary boxes. Clicks come
 * back as signals: a box filters the rows, and a row plays its sound or opens the zoom view. The
 * page, list, box and zoom pointers are set between Show and Hide, and handlers check them for
 * null. The summary must stay the list's first child, since filtering skips index 0.
 */
#include "devtools/widgets/QxAssetsViewerWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "animation/QxTimelineBackingStore.h"
#include "app/QxAudioEngine.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetBif.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/decoders/QxBif.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetHardware.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "bitmap/QxBitmap.h"
#include "foundation/string/QxStringParsing.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxViewTemplate.h"

namespace {

using Flag = CQXGeoView::LayoutFlag;
using ViewerType = EQXAssetsViewerAssetType;

constexpr glm::vec2 kViewerDefaultSize{100.0f, 100.0f};
const CQXColor kViewerWhite{1.0f, 1.0f, 1.0f, 1.0f};
const CQXColor kViewerClear{0.0f, 0.0f, 0.0f, 0.0f};
const CQXColor kViewerHighlight{1.0f, 1.0f, 1.0f, 0.1f};
const CQXColor kViewerPage{0.0f, 0.0f, 0.0f, 0.75f};
// Names that start with this prefix are folded into one row when they follow each other in the
// sorted list; the index buffer named below keeps a row of its own.
const char* const kViewerBatchBufferPrefix = "GeometryBatchBuffer[";
const char* const kViewerBatchIndexName = "GeometryBatchBuffer[Index]";

struct ViewerCategoryRow {
  const char* name;
  uint8_t r, g, b, a;
};
// Indexed by the numeric value of EQXAssetsViewerAssetType, so the rows must keep the enum's order
// and a new category needs its row at its own number. The colour serves both the bar segment and
// the swatch in the summary box.
constexpr ViewerCategoryRow kViewerCategories[] = {
    {"Textures", 0, 0, 255, 255},
    {"Timelines", 0, 255, 0, 255},
    {"Buffers", 255, 165, 0, 255},
    {"View Templates", 255, 0, 0, 255},
    {"Framebuffers", 255, 0, 255, 255},
    {"Shaders", 0, 255, 255, 255},
    {"System", 255, 255, 0, 255},
    {"Other", 128, 128, 128, 255},
    {"Remote Asset Catalogs", 255, 182, 193, 255},
    {"* Total *", 128, 128, 128, 255},
    {"Sounds", 128, 128, 128, 255},
    {"Scripts", 128, 128, 128, 255},
    {"BIFs", 128, 128, 128, 255},
    {"Translations", 128, 128, 128, 255},
};

// Asks the asset services first and falls back to the framework. Null when neither has a manager,
// so callers must check.
CQXAssetManager* ViewerAssetManager() {
  if (IQXAssetServices* services = IQXAssetServices::GetInstance()) {
    if (CQXAssetManager* manager = services->GetAssetManager()) return manager;
  }
  CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  return framework != nullptr ? framework->GetAssetManager() : nullptr;
}

CQXAudioEngine* ViewerAudioEngine() {
  CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  return framework != nullptr ? framework->GetAudioEngine() : nullptr;
}

// Without a manager no asset counts as a system asset.
bool IsViewerSystemAsset(const std::shared_ptr<CQXAsset>& asset) {
  CQXAssetManager* manager = ViewerAssetManager();
  return manager != nullptr && manager->IsSystemAsset(asset);
}

template <class T>
bool IsViewerKind(const std::shared_ptr<CQXAsset>& asset) {
  return QxAssetCast<T>(asset) != nullptr;
}

// The result is borrowed from the shared_ptr and is valid while the caller holds the asset; null
// when the asset is no catalog.
const CQXAbstractRemoteAssetCatalog* AsViewerCatalog(const std::shared_ptr<CQXAsset>& asset) {
  return dynamic_cast<const CQXAbstractRemoteAssetCatalog*>(asset.get());
}

// Main and GPU memory together, the key of the sort and the base of the totals. The asset must not
// be null.
uint32_t ViewerSizeSum(const std::shared_ptr<CQXAsset>& asset) {
  const CQXAssetSizeInfo info = asset->GetApproximateSize();
  return info.mainMemory + info.gpuMemory;
}

// "GeometryBatchBuffer[3]" matches and "GeometryBatchBuffer[Index]" does not. The prefix has to
// stand at the start of the name, hence the comparison with 0.
bool IsViewerBatchBufferRunMember(const CQXString& name) {
  return name.IndexOf(kViewerBatchBufferPrefix) == 0 && name != CQXString(kViewerBatchIndexName);
}

std::string ViewerDecimal(uint64_t value) { return std::to_string(value); }

std::string ViewerPrintf6g(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(value));
  return text;
}

// Precision 6, trailing zeros and a trailing point removed.
std::string ViewerAspectText(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.6f", static_cast<double>(value));
  std::string result = text;
  // 1920 / 1080 gives 1.777778, 1.500000 becomes 1.5 and 2.000000 becomes 2. A height of zero
  // gives a text such as inf, which has no point and is left alone.
  if (result.find('.') != std::string::npos) {
    while (!result.empty() && result.back() == '0') result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
  }
  return result;
}

// Cuts what comes before the first assets folder and keeps the separator after it, as the folder
// text is 8 characters long and the cut is at 7: "/data/assets/ui/a.png" becomes "[...]/ui/a.png".
// Paths without such a folder are shown whole.
std::string ViewerShortenedPath(const CQXString& path) {
  if (path.IsEmpty()) return "(No path)";
  const std::string& text = path.GetStdString();
  size_t p = text.find("/assets/");
  if (p == std::string::npos) p = text.find("\\assets\\");
  if (p == std::string::npos) return text;
  return "[...]" + text.substr(p + 7);
}

const char* ViewerWrapText(int32_t wrap) {
  switch (wrap) {
    case 0:
      return "Clamp To Edge";
    case 1:
      return "Mirror";
    case 2:
      return "Repeat";
    default:
      return "Unknown";
  }
}

const char* ViewerFilterText(int32_t filter) {
  switch (filter) {
    case 0:
      return "Linear";
    case 1:
      return "Nearest";
    default:
      return "Unknown";
  }
}

const char* ViewerColorModeText(int32_t mode) {
  switch (mode) {
    case 0:
      return "RGBA8888";
    case 1:
      return "RGBA4444";
    case 2:
      return "RGB565";
    default:
      return "Unknown";
  }
}

// The format value is the index into the name list, so the order of the names matters; a value
// outside 0 to 6 gives "Unknown".
const char* ViewerFormatText(int32_t format) {
  static const char* const kNames[] = {"RGBA8888", "RGBA4444", "RGB565", "DEPTHSTENCIL_COMPONENT_24_8",
                                       "BGRA8888", "R8",       "RG88"};
  return format >= 0 && format < 7 ? kNames[format] : "Unknown";
}

// Takes a texture, a framebuffer or both. With both, the texture supplies the resolution and the
// framebuffer adds its attachments; without a texture the framebuffer's own size is printed. In
// the text, ^ and three digits set the colour: ^555 grey for labels, ^999 white for values.
void ViewerAppendTextureInfo(std::string& out, const std::shared_ptr<CQXAssetTextureBase>& texture,
                             const std::shared_ptr<CQXAssetFramebuffer>& framebuffer) {
  if (texture) {
    const int32_t width = texture->GetWidth();
    const int32_t height = texture->GetHeight();
    const CQXTextureParameters& parameters = texture->GetTextureParameters();
    out += "\n^555Resolution: ^999" + std::to_string(width) + " x " + std::to_string(height);
    if (parameters.mipmapping) out += " (Mipmapped)";
    out +=
        " ^555(Aspect Ratio: ^999" + ViewerAspectText(static_cast<float>(width) / static_cast<float>(height)) + "^555)";
    out += "\n^555Usage: ^999";
    switch (texture->GetUsage()) {
      case 0:
        out += "Static (will never be modified again)";
        break;
      case 1:
        out += "Dynamic (can be modified)";
        break;
      case 2:
        out += "Render Target";
        break;
      default:
        out += "Unknown";
        break;
    }
    out += std::string("\n^555Wrapping: S: ^999") + ViewerWrapText(parameters.wrapS) + "^555, T: ^999" +
           ViewerWrapText(parameters.wrapT);
    out += std::string("\n^555Filtering: Minification: ^999") + ViewerFilterText(parameters.minFilter) +
           "^555, Magnification: ^999" + ViewerFilterText(parameters.magFilter);
    // Plain textures alone are asked for a bitmap; for other texture classes the line is left out,
    // rather than reporting a missing bitmap.
    if (auto plain = std::dynamic_pointer_cast<CQXAssetTexture>(texture)) {
      const std::shared_ptr<CQXBitmap>& bitmap = plain->GetBitmap();
      if (bitmap) {
        out += std::string("\n^555Bitmap color mode: ^999") +
               ViewerColorModeText(static_cast<int32_t>(bitmap->GetColorMode()));
      } else {
        out += "\n^555(No bitmap in CPU memory)";
      }
    }
    out += std::string("\n^555GPU color space: ^999") + ViewerFormatText(texture->GetFormat());
    if (auto raw = std::dynamic_pointer_cast<CQXAssetTextureRaw>(texture)) {
      static const char* const kModes[] = {
          "Private (memory is managed by the asset)", "Shared (memory is managed by the application)",
          "Direct (direct video memory)", "Volatile (data is invalidated after access)"};
      const int32_t mode = raw->GetDataMode();
      out += std::string("\n^555Memory access: ^999") + (mode >= 0 && mode < 4 ? kModes[mode] : "Unknown");
      out += "\n^555Pitch: ^999" + std::to_string(raw->GetRowLength()) + " bits";
    }
  }
  if (!framebuffer) return;
  if (!texture) {
    int32_t width = 0;
    int32_t height = 0;
    framebuffer->GetSize(width, height);
    out += "\n^555Resolution: ^999" + ViewerDecimal(static_cast<uint32_t>(width)) + " x " +
           ViewerDecimal(static_cast<uint32_t>(height));
  }
  const bool color = framebuffer->HasAttachment(0);
  const bool depth = framebuffer->HasAttachment(1);
  out += "\n^555Attachments: ^999";
  if (color && depth) {
    out += "Color^555, ^999Depth+Stencil";
  } else if (color) {
    out += "Color";
  } else if (depth) {
    out += "Depth+Stencil";
  } else {
    out += "^555(None)";
  }
}

void ViewerAppendTimelineInfo(std::string& out, const std::shared_ptr<CQXAssetTimelineSource>& source) {
  // Bound by reference instead of copied, because the use count printed at the end would otherwise
  // include this function's own copy.
  const std::shared_ptr<IQXTimelineBackingStore>& held = source->GetBackingStore();
  const auto* store = dynamic_cast<const CQXTimelineBackingStore*>(held.get());
  if (store == nullptr) {
    out += "\n^999No associated timeline object";
    return;
  }
  const uint32_t longest = store->GetDuration();
  out += "\n^555Longest Track Length: ^999" + ViewerDecimal(longest) + " ms ^555(^999" +
         QxAssetsViewer::FormatDuration(longest).GetStdString() + "^555)";
  // Adds up the tracks' own lengths, while the set keeps distinct names: tracks named a, a and b
  // print as 3 tracks with 2 unique targets. A null track is skipped here but still included in
  // the track count.
  uint64_t total = 0;
  std::set<std::string> names;
  const uint32_t trackCount = store->GetTrackCount();
  for (uint32_t i = 0; i < trackCount; ++i) {
    const CQXTimelineTrack* track = store->GetTrack(static_cast<int32_t>(i));
    if (track == nullptr) continue;
    total += track->GetDuration();
    names.insert(track->GetName().GetStdString());
  }
  out += "\n^555Total Tracks Length: ^999" + ViewerDecimal(total) + " ms ^555(^999" +
         QxAssetsViewer::FormatDuration(total).GetStdString() + "^555)";
  out += "\n^555Tracks: ^999" + ViewerDecimal(trackCount) + " ^555(Unique Target Names: ^999" +
         ViewerDecimal(names.size()) + "^555)";
  const uint32_t markerCount = store->GetMarkerCount();
  out += "\n^555Markers: ^999" + ViewerDecimal(markerCount);
  if (markerCount > 0) {
    out += " ^555(^999";
    for (uint32_t i = 0; i < markerCount; ++i) {
      if (i > 0) out += "^555, ^999";
      out += store->GetMarkerName(i).GetStdString();
    }
    out += "^555)";
  }
  // Counts the holders of the store, whoever they are, which is why the figure is called
  // approximate.
  out += "\n^555Approximate Instantiated Timelines: ^999" + std::to_string(held.use_count());
}

void ViewerAppendViewTemplateInfo(std::string& out, const std::shared_ptr<CQXAssetViewTemplate>& asset) {
  const std::shared_ptr<IQXViewTemplate>& view = asset->GetTemplate();
  if (!view) {
    out += "\n^999No associated template object";
    return;
  }
  // Background colour and child templates are read through the concrete class; for another
  // implementation of the interface full is null and both are shown as none.
  const auto* full = dynamic_cast<const CQXViewTemplate*>(view.get());
  out += "\n^555Size: ^999" + ViewerPrintf6g(view->GetWidth()) + " x " + ViewerPrintf6g(view->GetHeight());
  out += "\n^555Default camera distance: ^999" + ViewerPrintf6g(view->GetDefaultCameraDistance());
  out += "\n^555Template name: ^999" + view->GetName().GetStdString();
  const CQXString& className = view->GetClassName();
  out += "\n^555View class: ^999" +
         (className.IsEmpty() ? std::string("^555(None -- defaults to CQXSceneView)") : className.GetStdString());
  CQXColor background;
  out += "\n^555Background color: ^999";
  if (full != nullptr && full->GetBackgroundColor(&background)) {
    out += background.ToHexString(CQXColor::RGBA).GetStdString();
  } else {
    out += "^555(None)";
  }
  const size_t properties = view->GetProperties().size();
  if (properties != 0) {
    out += "\n^555Properties count: ^999" + ViewerDecimal(properties);
  } else {
    out += "\n^555Properties count: (None)";
  }
  if (full != nullptr && !full->GetChildTemplates().empty()) {
    const auto& children = full->GetChildTemplates();
    out += "\n^555Child templates: ^999" + ViewerDecimal(children.size()) + " ^555(^999";
    bool first = true;
    for (const CQXString& child : children) {
      if (!first) out += "^555, ^999";
      first = false;
      out += child.GetStdString();
    }
    out += "^555)";
  } else {
    out += "\n^555Child templates: (None)";
  }
}

// Answers "Yes" for decoded assets as soon as the manager finds one entry of the download list by
// its path; it does not mean that the whole list is in memory. Without a manager the answer is
// "No".
void ViewerAppendCatalogInfo(std::string& out, const CQXAbstractRemoteAssetCatalog& catalog) {
  const std::vector<CQXString> names = catalog.GetDownloadList();
  const char* decoded = "No";
  if (CQXAssetManager* manager = ViewerAssetManager()) {
    for (const CQXString& name : names) {
      if (manager->GetAssetByPath(catalog.GetAssetPath(name))) {
        decoded = "Yes";
        break;
      }
    }
  }
  out += "\n^555Catalog ID: ^999" + ViewerDecimal(catalog.GetCatalogID());
  // The URL may carry credentials; the password never reaches the screen.
  out += "\n^555Catalog URL: ^999" + catalog.GetURL().ToString(CQXUrl::All & ~CQXUrl::Password).GetStdString();
  out += "\n^555Download List Entries: ^999" + ViewerDecimal(names.size());
  out += std::string("\n^555Manifest Downloaded: ^999") + (catalog.IsManifestDownloaded() ? "Yes" : "No");
  out += std::string("\n^555Decoded Assets In Memory: ^999") + decoded;
}

// Appends the details of the first kind that matches and returns that kind. Unlike ClassifyAsset
// it does not look at system assets, so a system texture comes back as Texture here and its row
// gets the texture details.
ViewerType ViewerAppendAssetKindInfo(std::string& out, const std::shared_ptr<CQXAsset>& asset) {
  if (auto texture = QxAssetCast<CQXAssetTextureBase>(asset)) {
    ViewerAppendTextureInfo(out, texture, nullptr);
    return ViewerType::Texture;
  }
  if (auto framebuffer = QxAssetCast<CQXAssetFramebuffer>(asset)) {
    // The colour attachment, if there is one, is described like any texture; the framebuffer is
    // passed as well for the list of attachments.
    ViewerAppendTextureInfo(out, framebuffer->HasAttachment(0) ? framebuffer->GetAttachment(0) : nullptr, framebuffer);
    return ViewerType::Framebuffer;
  }
  if (auto timeline = QxAssetCast<CQXAssetTimelineSource>(asset)) {
    ViewerAppendTimelineInfo(out, timeline);
    return ViewerType::Timeline;
  }
  if (auto view = QxAssetCast<CQXAssetViewTemplate>(asset)) {
    ViewerAppendViewTemplateInfo(out, view);
    return ViewerType::ViewTemplate;
  }
  if (auto buffer = QxAssetCast<CQXAssetBufferObjectData>(asset)) {
    const uint8_t type = buffer->GetBufferType();
    const uint8_t usage = buffer->GetUsage();
    out += std::string("\n^555Buffer type: ^999") + (type == 0 ? "Vertex" : type == 1 ? "Index" : "Unknown");
    out += std::string("\n^555Usage: ^999") + (usage == 0   ? "Static (the buffer should not be modified)"
                                               : usage == 1 ? "Dynamic (the buffer can be modified)"
                                                            : "Unknown");
    out += "\n^555Buffer size: ^999" + ViewerDecimal(buffer->GetDataSize()) + " bytes";
    return ViewerType::Buffer;
  }
  if (auto shader = QxAssetCast<CQXAssetShaderObject>(asset)) {
    const uint32_t type = shader->GetShaderType();
    const int32_t code = shader->GetCodeType();
    out += std::string("\n^555Shader type: ^999") + (type == 0   ? "Vertex"
                                                     : type == 1 ? "Fragment"
                                                     : type == 2 ? "Compute"
                                                                 : "Unknown");
    out += std::string("\n^555Code type: ^999") + (code == 0   ? "Precompiled Binary"
                                                   : code == 1 ? "Uncompiled Source"
                                                               : "Unknown");
    out += std::string("\n^555Is from disk? ^999") + (shader->IsFromDisk() ? "Yes" : "No");
    return ViewerType::Shader;
  }
  if (IsViewerKind<CQXAssetShaderProgram>(asset)) return ViewerType::Shader;
  CQXAudioEngine* audio = ViewerAudioEngine();
  // The duration needs the engine's sample rate. Without an audio engine a sound passes the
  // remaining tests and is described as Other, with no details.
  if (audio != nullptr) {
    if (auto sound = QxAssetCast<CQXAssetSound>(asset)) {
      const uint32_t frames = sound->GetFrameCount();
      const uint32_t rate = audio->GetSampleRate();
      // Whole seconds at the engine's rate: 100000 frames at 44100 give 2. A rate of 0 prints 0
      // instead of dividing by it.
      out += "\n^555Duration: ^999" + ViewerDecimal(rate != 0 ? frames / rate : 0) +
             " seconds ^555(at sample rate of " + ViewerDecimal(rate) + ")";
      out += "\n^555Frames: ^999" + ViewerDecimal(frames);
      out += "\n^555Channels: ^999" + ViewerDecimal(sound->GetChannelCount()) + " ^555(device has " +
             ViewerDecimal(audio->GetChannelCount()) + " channels)";
      return ViewerType::Sound;
    }
  }
  if (auto script = QxAssetCast<CQXAssetScript>(asset)) {
    // Lower case first, so that "Main.JS" is recognised as well.
    const CQXString lower = script->GetPath().ToLower();
    const bool javascript = lower.EndsWith(".js") || lower.EndsWith(".jsx");
    const std::string& text = script->GetText().GetStdString();
    out += std::string("\n^555Script type: ^999") + (javascript ? "Javascript" : "Unknown");
    // Counts newline characters, so a last line without one is not included.
    out +=
        "\n^555Lines of code: ^999" + ViewerDecimal(static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')));
    return ViewerType::Script;
  }
  if (auto bif = QxAssetCast<CQXAssetBif>(asset)) {
    const std::shared_ptr<IQXThumbnailIndex>& reader = bif->GetBif();
    const auto* index = dynamic_cast<const CQXBif*>(reader.get());
    if (index != nullptr) {
      const uint32_t images = index->GetImageCount();
      // One less than the image count; the test for 0 keeps the unsigned subtraction from wrapping
      // round on an empty index.
      out += "\n^555Entries: ^999" + ViewerDecimal(images > 0 ? images - 1 : 0) + "\n^555Time between images: ^999" +
             ViewerDecimal(index->GetInterval()) + " ms";
    } else {
      out += "\n^999No associated BIF object";
    }
    return ViewerType::Bif;
  }
  if (IsViewerKind<CQXAssetTranslation>(asset)) return ViewerType::Translation;
  if (const CQXAbstractRemoteAssetCatalog* catalog = AsViewerCatalog(asset)) {
    ViewerAppendCatalogInfo(out, *catalog);
    return ViewerType::RemoteCatalog;
  }
  return ViewerType::Other;
}

}  // namespace

// ---- Texts ----

namespace QxAssetsViewer {

// A number outside the table gives an empty name here and white in GetAssetTypeColor, so an
// unlisted category is still drawn.
CQXString GetAssetTypeName(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(std::size(kViewerCategories))) return CQXString();
  return CQXString(kViewerCategories[type].name);
}

CQXColor GetAssetTypeColor(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(std::size(kViewerCategories))) return kViewerWhite;
  const ViewerCategoryRow& row = kViewerCategories[type];
  return CQXColor(row.r / 255.0f, row.g / 255.0f, row.b / 255.0f, row.a / 255.0f);
}

// Builds the colour code used in the texts, one digit per channel from 0 to 9. Orange (255, 165,
// 0) gives 10, 6.47 and 0, which round and clamp to "^960"; grey 128 gives 5.02 and so "^555".
CQXString GetAssetTypeMarkup(int32_t type) {
  const CQXColor color = GetAssetTypeColor(type);
  std::string text = "^";
  for (float channel : {color.GetRed(), color.GetGreen(), color.GetBlue()}) {
    const int digit = std::min(9, static_cast<int>(std::lround(channel * 10.0f)));
    text += static_cast<char>('0' + std::max(0, digit));
  }
  return CQXString(text);
}

// The first match wins, and the system test comes first, so a system texture counts under System
// and not under Textures. The result is stored in the row and is what the totals and the filter go
// by.
EQXAssetsViewerAssetType ClassifyAsset(const std::shared_ptr<CQXAsset>& asset) {
  if (IsViewerSystemAsset(asset)) return ViewerType::System;
  if (IsViewerKind<CQXAssetTextureBase>(asset)) return ViewerType::Texture;
  if (IsViewerKind<CQXAssetTimelineSource>(asset)) return ViewerType::Timeline;
  if (IsViewerKind<CQXAssetBufferObjectData>(asset)) return ViewerType::Buffer;
  if (IsViewerKind<CQXAssetViewTemplate>(asset)) return ViewerType::ViewTemplate;
  if (IsViewerKind<CQXAssetShaderObject>(asset) || IsViewerKind<CQXAssetShaderProgram>(asset))
    return ViewerType::Shader;
  if (IsViewerKind<CQXAssetFramebuffer>(asset)) return ViewerType::Framebuffer;
  if (IsViewerKind<CQXAssetSound>(asset)) return ViewerType::Sound;
  if (IsViewerKind<CQXAssetScript>(asset)) return ViewerType::Script;
  if (IsViewerKind<CQXAssetBif>(asset)) return ViewerType::Bif;
  if (IsViewerKind<CQXAssetTranslation>(asset)) return ViewerType::Translation;
  if (AsViewerCatalog(asset) != nullptr) return ViewerType::RemoteCatalog;
  return ViewerType::Other;
}

// Order for std::sort: larger first, then class name, then asset name, so batch buffers of equal
// size and class come next to each other for the folding in CreateView. Sizes are read anew at
// each comparison and must not change during the sort; null assets are not allowed.
bool CompareAssetsBySize(const std::shared_ptr<CQXAsset>& a, const std::shared_ptr<CQXAsset>& b) {
  const uint32_t sa = ViewerSizeSum(a);
  const uint32_t sb = ViewerSizeSum(b);
  if (sa != sb) return sa > sb;
  const int byClass =
      a->GetRuntimeTypeInfo()->GetName().GetStdString().compare(b->GetRuntimeTypeInfo()->GetName().GetStdString());
  if (byClass != 0) return byClass < 0;
  return a->GetName().GetStdString() < b->GetName().GetStdString();
}

// Composes the text beside a row's thumbnail. The caller supplies the reference count, since it
// knows which references are its own. The kind goes to displayed if that is not null; a null asset
// gives an empty text and Other.
CQXString DescribeAsset(const std::shared_ptr<CQXAsset>& asset, uint32_t instanceCount, long references,
                        EQXAssetsViewerAssetType* displayed) {
  if (!asset) {
    if (displayed != nullptr) *displayed = ViewerType::Other;
    return CQXString();
  }
  std::string out = "^555Name: ^999";
  out += asset->GetName().IsEmpty() ? std::string("(No name)") : asset->GetName().GetStdString();
  // A folded row names one asset and stands for several, so the number is added, as in "(3
  // instances)", and the sizes further down are multiplied by it.
  if (instanceCount != 1) out += " (" + ViewerDecimal(instanceCount) + " instances)";
  if (IsViewerSystemAsset(asset)) out += "^555 <^999System Asset^555>";
  out += "\n^555Path: ^999" + ViewerShortenedPath(asset->GetPath());
  out += "\n^555Type: ^999" + asset->GetRuntimeTypeInfo()->GetName().GetStdString();
  out += std::string("^555 (^999") + (asset->IsLoaded() ? "Loaded" : "Not Loaded");
  if (auto hardware = QxAssetCast<CQXAssetHardware>(asset)) {
    out += std::string("^555, ^999") + (hardware->IsGPULoaded() ? "On GPU" : "Not on GPU");
  }
  out += "^555)";
  const CQXAssetSizeInfo size = asset->GetApproximateSize();
  out += "\n^555Approximate Size: ^999";
  const uint32_t sum = size.mainMemory + size.gpuMemory;
  // A sum of zero is taken as not known rather than as an empty asset. Otherwise the total comes
  // first and the GPU share after it, both for all instances.
  if (sum != 0) {
    out += QxFormatByteSize(static_cast<uint32_t>(sum * instanceCount)).GetStdString() + " ^555(on GPU: ^999" +
           QxFormatByteSize(static_cast<uint32_t>(size.gpuMemory * instanceCount)).GetStdString() + "^555)";
  } else {
    out += "(Unknown)";
  }
  out += "\n^555References: ^999" + std::to_string(references);
  const ViewerType kind = ViewerAppendAssetKindInfo(out, asset);
  if (displayed != nullptr) *displayed = kind;
  return CQXString(std::move(out));
}

CQXString FormatDuration(uint64_t milliseconds) {
  if (milliseconds >= 60000) {
    return CQXString::FromFloatWithPrecision(1, true, false, static_cast<double>(milliseconds) / 60000.0) +
           CQXString(" minutes");
  }
  return CQXString::FromFloatWithPrecision(1, true, false, static_cast<double>(milliseconds) / 1000.0) +
         CQXString(" seconds");
}

}  // namespace QxAssetsViewer

// ---- Summary ----

CQXAssetsViewerSummaryBarView::CQXAssetsViewerSummaryBarView(const glm::vec2& position, const glm::vec2& size,
                                                             const CQXAssetsViewerCategoryMap& categories)
    : CQXGeoView(position, size), m_categories(categories) {}

// Draws the categories as adjoining segments, their widths in proportion to their sizes. The Total
// entry supplies the divisor and gets no segment; without it just the background is drawn. With
// 600 pixels available and a total of 200 MB, a category of 50 MB gets 150 pixels.
void CQXAssetsViewerSummaryBarView::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  CQXGeoView::Draw(batch);
  const auto total = m_categories.find(ViewerType::Total);
  if (total == m_categories.end()) return;
  const float s = GetWorldScale();
  const glm::vec2 origin = GetWorldPosition();
  const float available = (size.x - 6.0f) * s;
  const float height = (size.y - 4.0f) * s;
  const float totalSize = static_cast<float>(total->second.size);
  float x = origin.x + 2.0f * s;
  const float y = origin.y + 2.0f * s;
  for (const auto& [category, totals] : m_categories) {
    if (category == ViewerType::Total) continue;
    // An empty total gives every segment no width rather than a division by zero.
    const float width = totalSize > 0.0f ? available / totalSize * static_cast<float>(totals.size) : 0.0f;
    const CQXColor color = QxAssetsViewer::GetAssetTypeColor(static_cast<int32_t>(category));
    batch.AddRect(glm::vec4(x, y, width, height), color);
    // Size in units of 1048576 bytes. The label is left out where it would not fit: four
    // characters at scale 1 need more than 9 * 4 + 2 = 38 pixels. It is drawn in the segment's
    // inverse colour to stand out.
    const CQXString label = CQXString::FromFloatWithPrecision(
        1, true, false, static_cast<float>(static_cast<double>(totals.size) * (1.0 / 1048576.0)));
    const float L = static_cast<float>(label.GetLength());
    if (width > 9.0f * L * s + 2.0f) {
      batch.DrawText(label, glm::vec2(x + width / 2.0f - 9.0f * L * s / 2.0f, y + height / 2.0f - 16.0f * s / 2.0f), s,
                     CQXColor(1.0f - color.GetRed(), 1.0f - color.GetGreen(), 1.0f - color.GetBlue(), color.GetAlpha()),
                     CQXGeometryBatch::EffectDropShadow);
    }
    // Moves on even when the label was left out, so that the next segment joins this one.
    x += width;
  }
}

CQXAssetsViewerSummaryItemView::CQXAssetsViewerSummaryItemView(const glm::vec2& position, const glm::vec2& size,
                                                               EQXAssetsViewerAssetType category, int32_t count,
                                                               uint64_t totalSize)
    : CQXGeoButton(position, size), m_category(category), m_count(count), m_size(totalSize) {
  padding = 10.0f;
}

CQXString CQXAssetsViewerSummaryItemView::GetText() const {
  std::string first = QxAssetsViewer::GetAssetTypeName(static_cast<int32_t>(m_category)).ToUpper().GetStdString();
  // The two block characters take the category's colour and act as the legend of the bar. Total
  // has no segment there, so it has no swatch.
  if (m_category != ViewerType::Total) {
    first += " " + QxAssetsViewer::GetAssetTypeMarkup(static_cast<int32_t>(m_category)).GetStdString() + "\u2588\u2588";
  }
  return CQXString(first + "\n^555Assets Count: ^999" + ViewerDecimal(static_cast<uint32_t>(m_count)) +
                   "\n^555Total Size: ^999" + QxFormatByteSize(m_size).GetStdString());
}

// Draws the three lines of GetText one by one to control their distances. With padding 10 they
// start at 10, 28 and 44 units from the top, inside the box height of 70 that CreateView gives.
void CQXAssetsViewerSummaryItemView::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  CQXGeoButton::Draw(batch);
  const float s = GetWorldScale();
  glm::vec2 at = GetWorldPosition() + glm::vec2(padding * s, padding * s);
  const CQXString text = GetText();
  const std::vector<CQXString> lines = text.Split(CQXString("\n"), true, CQXString::All);
  const float steps[] = {0.0f, 18.0f, 16.0f};
  // The limit of 3 matches the steps array; a further line in GetText would need a further step
  // here.
  for (size_t i = 0; i < lines.size() && i < 3; ++i) {
    at.y += steps[i] * s;
    batch.DrawText(lines[i], at, s, kViewerWhite, CQXGeometryBatch::EffectNone);
  }
}

// ---- Widget ----

QX_RTTI_REGISTER(CQXAssetsViewerWidget);

CQXAssetsViewerWidget::CQXAssetsViewerWidget()
    : CQXDevWidgetWithPage(CQXString("Assets Viewer"), CQXString("View loaded assets and memory usage.")) {
  // While the widget is On, the panel then consumes all keys and pointer input after offering them
  // here, so nothing beneath the page reacts.
  SetCapturesInput(true);
}

// Drops the views without the VisibilityChanged signal and without the filter reset that Hide
// performs.
CQXAssetsViewerWidget::~CQXAssetsViewerWidget() {
  m_zoom.reset();
  m_summaryItems.reset();
  m_list.reset();
  m_page.reset();
}

// An open page is torn down first, so calling Show again takes a fresh list of assets;
// VisibilityChanged is then emitted twice, once by Hide and once here.
void CQXAssetsViewerWidget::Show() {
  Hide();
  CreateView();
  VisibilityChanged.Emit();
}

// Does nothing and emits nothing when no page is open. The signal comes last, so a listener
// already finds the page gone and the filter back at Total, which lets the next page start with
// all rows visible.
void CQXAssetsViewerWidget::Hide() {
  if (!m_page) return;
  m_list.reset();
  m_summaryItems.reset();
  m_zoom.reset();
  m_page.reset();
  m_filter = ViewerType::Total;
  VisibilityChanged.Emit();
}

bool CQXAssetsViewerWidget::HandleKeyEvent(const CQXKeyEvent& event) {
  // With the zoom view open, the release of a key closes it and is consumed; the press before it
  // still goes to the base class.
  if (m_zoom && event.GetType() == CQXEvent::KeyUp) {
    CloseZoomView();
    return true;
  }
  return CQXDevWidgetWithPage::HandleKeyEvent(event);
}

bool CQXAssetsViewerWidget::HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                               uint8_t pointerId, uint8_t flags) {
  // The same rule for the pointer: the release closes the zoom view and is not passed on, while
  // presses and moves reach the base class and so can steer the focus point.
  if (type == CQXEvent::ActionUp && m_zoom) {
    CloseZoomView();
    return true;
  }
  return CQXDevWidgetWithPage::HandlePointerInput(x, y, z, button, type, pointerId, flags);
}

// Steps back one level at a time: first the zoom view, then the widget itself, which leaves as if
// its row in the panel had been clicked. The event is consumed in both cases.
bool CQXAssetsViewerWidget::OnBackButtonPressed() {
  if (m_zoom) {
    CloseZoomView();
  } else {
    NotifyClicked();
  }
  return true;
}

void CQXAssetsViewerWidget::CloseZoomView() {
  if (!m_zoom) return;
  // The page holds the zoom view as a child, so releasing the member alone would leave it on
  // screen.
  if (const std::shared_ptr<CQXGeoView> parent = m_zoom->GetParent()) parent->RemoveChild(m_zoom);
  m_zoom.reset();
}

// Reached from a row's button through AssetSelected. A sound is played and opens nothing; textures
// and framebuffers with a colour attachment open the zoom view; other kinds are ignored, as is a
// sound without an audio engine.
void CQXAssetsViewerWidget::OnAssetSelected(const std::shared_ptr<CQXAsset>& asset) {
  if (!m_page || GetState() != On || !asset) return;
  std::shared_ptr<CQXAssetTextureBase> texture = QxAssetCast<CQXAssetTextureBase>(asset);
  if (!texture) {
    CQXAudioEngine* audio = ViewerAudioEngine();
    if (audio != nullptr) {
      if (auto sound = QxAssetCast<CQXAssetSound>(asset)) {
        audio->PlaySound(sound, 1.0f);
        return;
      }
    }
    if (auto framebuffer = QxAssetCast<CQXAssetFramebuffer>(asset)) {
      if (framebuffer->HasAttachment(0)) texture = framebuffer->GetAttachment(0);
    }
  }
  if (!texture) return;
  // The zoom view gets the asset and not the texture found above, because its previews look the
  // texture up again when they draw. It is added to the page beside the content, so it covers the
  // list instead of scrolling with it.
  auto zoom = std::make_shared<CQXAssetsViewerZoomView>(asset);
  zoom->BuildContents();
  m_page->AddChild(zoom);
  m_zoom = zoom;
}

void CQXAssetsViewerWidget::OnSummaryItemClicked(const std::shared_ptr<CQXGeoButton>& item) {
  if (!m_list) return;
  auto box = std::dynamic_pointer_cast<CQXAssetsViewerSummaryItemView>(item);
  if (!box) return;
  ViewerType category = box->GetCategory();
  // A click on the category already in force lifts the filter again by going back to Total.
  if (category == m_filter) category = ViewerType::Total;
  m_filter = category;
  if (m_summaryItems) {
    // Clears the highlight on all boxes first, which also removes it from the one chosen before;
    // the new choice is marked afterwards.
    for (const auto& child : m_summaryItems->GetChildren()) child->backgroundColor = kViewerClear;
  }
  if (category != ViewerType::Total) box->backgroundColor = kViewerHighlight;
  const auto& children = m_list->GetChildren();
  // Starts at 1 because child 0 is the summary, which has to stay visible for the filter to be
  // changed. Rows are hidden rather than removed, so lifting the filter needs no new list.
  for (size_t i = 1; i < children.size(); ++i) {
    auto row = std::dynamic_pointer_cast<CQXAssetViewerItemView>(children[i]);
    children[i]->visible = category == ViewerType::Total || (row && row->GetCategory() == category);
  }
}

// The cast leaves out the summary at the head of the list. Rows hidden by the filter are included.
std::vector<std::shared_ptr<CQXAssetViewerItemView>> CQXAssetsViewerWidget::GetRows() const {
  std::vector<std::shared_ptr<CQXAssetViewerItemView>> rows;
  if (!m_list) return rows;
  for (const auto& child : m_list->GetChildren()) {
    if (auto row = std::dynamic_pointer_cast<CQXAssetViewerItemView>(child)) rows.push_back(row);
  }
  return rows;
}

// Relies on CreateView: the summary is the list's first child, and the Total box is the last thing
// added to the summary itself, since the other boxes go into m_summaryItems.
std::shared_ptr<CQXAssetsViewerSummaryItemView> CQXAssetsViewerWidget::GetTotalItem() const {
  if (!m_list || m_list->GetChildren().empty()) return nullptr;
  const auto& summary = m_list->GetChildren().front()->GetChildren();
  return summary.empty() ? nullptr : std::dynamic_pointer_cast<CQXAssetsViewerSummaryItemView>(summary.back());
}

// Builds the views from the outside in, then the rows, and the summary last because it needs the
// totals from the row loop. Called from Show after Hide has released the old views.
void CQXAssetsViewerWidget::CreateView() {
  m_page = std::make_shared<CQXGeoScene>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  m_page->layoutFlags = Flag::FillHeight | Flag::FillWidth;
  m_page->backgroundColor = kViewerPage;

  auto content = std::make_shared<CQXGeoScene>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  content->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
  content->padding = 10.0f;
  m_page->AddChild(content);

  auto header = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), glm::vec2(0.0f, 50.0f));
  header->layoutFlags = Flag::Horizontal | Flag::FitHeight | Flag::FillWidth;
  content->AddChild(header);

  auto title = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  title->layoutFlags = Flag::FitHeight | Flag::FillWidth | Flag::CenterVertically;
  CQXGeometryBatch::TextStyle titleStyle;
  titleStyle.scale = 2.0f;
  titleStyle.wrapMode = CQXGeometryBatch::WrapWords;
  titleStyle.color = kViewerWhite;
  title->SetText(GetTitle(), titleStyle);
  header->AddChild(title);

  auto close = std::make_shared<CQXGeoCloseButton>(50.0f);
  close->layoutFlags = Flag::CenterVertically;
  close->Clicked.Connect(*this, &CQXAssetsViewerWidget::OnCloseClicked);
  header->AddChild(close);

  m_list = std::make_shared<CQXGeoList>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  m_list->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
  content->AddChild(m_list);

  std::vector<std::shared_ptr<CQXAsset>> assets;
  // The vector holds a reference to the assets while the page is built and releases it on return.
  // After that the row's own reference remains, the one that GetText subtracts. Without a manager
  // the page comes up with an empty list.
  if (CQXAssetManager* manager = ViewerAssetManager()) assets = manager->GetAssets();
  std::sort(assets.begin(), assets.end(), &QxAssetsViewer::CompareAssetsBySize);

  CQXAssetsViewerCategoryMap categories;
  int32_t counted = 0;
  uint64_t totalSize = 0;
  uint32_t run = 1;
  for (size_t i = 0; i < assets.size(); ++i) {
    const std::shared_ptr<CQXAsset>& asset = assets[i];
    uint32_t instances = 1;
    if (IsViewerBatchBufferRunMember(asset->GetName())) {
      // Folds neighbours in the sorted list. For three batch buffers in a row, run goes from 1 to
      // 3 while the first two are skipped; the third gets the row with 3 instances and run starts
      // again at 1. An asset of another name between them ends the run.
      if (i + 1 < assets.size() && IsViewerBatchBufferRunMember(assets[i + 1]->GetName())) {
        ++run;
        continue;
      }
      instances = run;
      run = 1;
    }
    // A folded row is counted with the size of its last buffer times the number of instances, and
    // the category and the total get the same figure, so the bar's segments add up to its full
    // width.
    const uint32_t size = static_cast<uint32_t>(instances * ViewerSizeSum(asset));
    counted += static_cast<int32_t>(instances);
    totalSize += size;
    const ViewerType category = QxAssetsViewer::ClassifyAsset(asset);
    // The entry is created when a category first occurs, so categories without assets get neither
    // a segment nor a box.
    CQXAssetsViewerCategoryTotals& totals = categories[category];
    totals.count += static_cast<int32_t>(instances);
    totals.size += size;

    // The row must be complete before its button is attached. A click then travels from the button
    // to the row, which adds its asset and emits AssetSelected to the widget.
    auto row = std::make_shared<CQXAssetViewerItemView>(asset, category, instances);
    row->AddChild(row->GetButton());
    row->GetButton()->Clicked.Connect(*row, &CQXAssetViewerItemView::OnButtonClicked);
    row->AssetSelected.Connect(*this, &CQXAssetsViewerWidget::OnAssetSelected);
    m_list->AddChild(row);
  }
  // Added after the loop and also for an empty list, because the bar draws no segments without
  // this entry.
  CQXAssetsViewerCategoryTotals& all = categories[ViewerType::Total];
  all.count = counted;
  all.size = totalSize;

  auto summary = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  summary->layoutFlags = Flag::Vertical | Flag::FitHeight | Flag::FillWidth;
  // Inserted at index 0 although the rows exist already; OnSummaryItemClicked and GetTotalItem
  // depend on this place.
  m_list->AddChild(summary, 0);

  auto sentence = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  sentence->layoutFlags = Flag::FitHeight | Flag::FillWidth;
  sentence->SetText(CQXString("Assets are sorted in decreasing order of size."), true);
  summary->AddChild(sentence);

  auto bar =
      std::make_shared<CQXAssetsViewerSummaryBarView>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 48.0f), categories);
  bar->backgroundColor = kViewerWhite;
  bar->layoutFlags = Flag::FillWidth;
  summary->AddChild(bar);

  m_summaryItems = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), kViewerDefaultSize);
  m_summaryItems->layoutFlags = Flag::Wrap | Flag::Horizontal | Flag::FitHeight | Flag::FillWidth;
  summary->AddChild(m_summaryItems);

  for (const auto& [category, totals] : categories) {
    auto box = std::make_shared<CQXAssetsViewerSummaryItemView>(glm::vec2(0.0f, 0.0f), glm::vec2(220.0f, 70.0f),
                                                                category, totals.count, totals.size);
    // The Total box is not a filter: it takes no focus, has no click handler and stands below the
    // wrapping group of category boxes, directly in the summary.
    if (category == ViewerType::Total) {
      box->focusState = CQXGeoView::NotFocusable;
      summary->AddChild(box);
    } else {
      box->Clicked.Connect(*this, &CQXAssetsViewerWidget::OnSummaryItemClicked);
      m_summaryItems->AddChild(box);
    }
  }
}
