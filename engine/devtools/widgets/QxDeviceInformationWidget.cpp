/*
 * Gathers facts about the device, the running engine and the build, and turns them into coloured
 * lines of text in the widget. CreatePage is the entry point: it clears the text and calls
 * FillPages, which builds one Page at a time and hands it straight to WritePage. The page builders
 * only collect label and value pairs and do not touch the widget's text, so layout and default
 * colours are decided in WritePage alone. Runtime facts come from bridges and engine objects that
 * may be absent, while library, GLM and compiler facts are fixed by the preprocessor when this
 * source is compiled. A missing service becomes a red line on its page, and the remaining pages
 * are still built.
 */
#include "devtools/widgets/QxDeviceInformationWidget.h"

#include <sys/types.h>

#include <cstdio>
#include <glm/glm.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// Version macros of the libraries this build was compiled against, where their headers are found.
#if __has_include(<google/protobuf/stubs/common.h>)
#include <google/protobuf/stubs/common.h>
#endif
#if __has_include(<unicode/uvernum.h>)
#include <unicode/uvernum.h>
#endif
#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_FREETYPE_H
#endif
#if __has_include(<png.h>)
#include <png.h>
#endif
#if __has_include(<jpeglib.h>)
#include <jpeglib.h>
#endif
#if __has_include(<zlib.h>)
#include <zlib.h>
#endif
#if __has_include(<tinyxml2.h>)
#include <tinyxml2.h>
#endif
#if __has_include(<openssl/opensslv.h>)
#include <openssl/opensslv.h>
#endif
#if __has_include(<curl/curlver.h>)
#include <curl/curlver.h>
#endif
#if __has_include(<rapidjson/rapidjson.h>)
#include <rapidjson/rapidjson.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "animation/QxTimeline.h"
#include "app/QxApp.h"
#include "app/QxFramework.h"
#include "app/QxVersion.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "asset/core/QxAsset.h"
#include "composition/QxAEFilterStream.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxAny.h"
#include "foundation/value/QxDateTime.h"
#include "gpu/QxAABB.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxScreen.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "signal/signal/QxSignal.h"
#include "signal/task/QxThreadPools.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextEngine.h"
#include "text/QxTextureAtlas.h"
#include "view/QxSceneView.h"

namespace {

const char kGrey[] = "^555";
const char kWhite[] = "^999";
const char kRed[] = "^900";

// The format attribute sits on a separate declaration and lets the compiler check the arguments
// against the format string, so a wrong type, such as an int passed for %zu, is reported at build
// time.
CQXString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
CQXString Format(const char* format, ...) {
  // vsnprintf never writes past this buffer: a longer result is cut to 255 characters plus the
  // terminating null. That is ample for the numbers formatted here, but text of unbounded length,
  // such as paths or the extension list, has to be appended to a CQXString instead.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return CQXString(buffer);
}

// Concatenates the parts in order with nothing between them, so blanks and colour codes must be
// given as parts of their own. Each part has to be a null-terminated string.
CQXString Join(std::initializer_list<const char*> parts) {
  CQXString text;
  for (const char* part : parts) text.Append(part);
  return text;
}

// The colour code becomes part of the value itself. WritePage puts its white code in front, so the
// finished line starts with ^999^900 and the code nearest the text is the red one.
CQXString Missing(const char* message) { return Join({kRed, message}); }
CQXString Note(const char* note) { return Join({kGrey, note}); }
CQXString Unknown() { return Note("(Unknown)"); }
CQXString SupportedText(bool supported) { return CQXString(supported ? "Supported" : "Not Supported"); }
// Returns a separate object, so that a chain of Append calls can start from a getter's result
// without being applied to what the getter returned.
CQXString Str(const CQXString& text) { return text; }

}  // namespace

QX_RTTI_REGISTER(CQXDeviceInformationWidget);

// Gathers nothing yet: the facts are read in CreatePage, so constructing the widget does not need
// the app, the screen or the renderer to exist.
CQXDeviceInformationWidget::CQXDeviceInformationWidget()
    : CQXDevWidgetWithText(CQXString("Device Information"), CQXString("Information about this device.")) {
  SetCapturesInput(true);
}

CQXDeviceInformationWidget::~CQXDeviceInformationWidget() = default;

// The base class sets up its page first, because the calls after it work on the text. WritePage
// only adds lines and never removes any, so the text is emptied here before the pages are written;
// otherwise a second opening would add to the lines of the first.
void CQXDeviceInformationWidget::CreatePage() {
  CQXDevWidgetWithText::CreatePage();
  SetText(CQXString(), CQXGeometryBatch::TextStyle());
  FillPages();
}

// The order of the calls is the order on screen. Each page is built and written before the next
// one is started, and none depends on another, so pages can be moved or removed freely.
void CQXDeviceInformationWidget::FillPages() {
  WritePage(CreateGeneralPage());
  WritePage(CreateEnginePage());
  WritePage(CreateApplicationPage());
  WritePage(CreateScreenPage());
  WritePage(CreateRenderingSurfacePage());
  WritePage(CreateTextEnginePage());
  WritePage(CreateRenderingSystemPage());
  WritePage(CreateRenderingDeviceCapabilitiesPage());
  WritePage(CreateRenderingAPICapabilitiesPage());
  WritePage(CreateTypeHierarchiesPage());
  WritePage(CreateTypesPage());
  WritePage(CreateLibrariesPage());
  WritePage(CreateGLMFlagsPage());
  WritePage(CreateCompilationOptionsPage());
}

// Applies the default colours: grey for the label and its colon, white for the value. Codes
// already inside a label or value follow these defaults in the finished line, which is how notes
// and error lines get their own colour.
void CQXDeviceInformationWidget::WritePage(const Page& page) {
  // A builder can leave its page without entries, as the capability pages do when the record is
  // null. The title and spacers are then left out too, so no heading stands over nothing.
  if (page.entries.empty()) return;
  // Builds a text style that differs from the default only in scale: 2 for the title, 0.5 for the
  // gap below it and 1 for the entries and the closing line.
  auto style = [](float scale) {
    CQXGeometryBatch::TextStyle s;
    s.scale = scale;
    return s;
  };
  AddLine(page.title, style(2.0f));
  AddLine(CQXString(), style(0.5f));
  for (const Entry& entry : page.entries) {
    // An entry with neither text writes no line at all, so it cannot serve as a spacer.
    // CreateTypeHierarchiesPage uses a value of one blank for that purpose.
    if (entry.label.IsEmpty() && entry.value.IsEmpty()) continue;
    CQXString line;
    if (!entry.label.IsEmpty()) {
      line.Append(kGrey).Append(entry.label).Append(": ");
      // With a label present, an empty value is spelled out, so that a fact that was asked for but
      // came back empty can be told from one that was not listed. No white code is added, so the
      // word stays in the label's grey.
      if (entry.value.IsEmpty()) {
        line.Append("(Empty)");
      } else {
        line.Append(kWhite).Append(entry.value);
      }
    } else {
      // Entries without a label, such as notes and error messages, show the value alone with no
      // colon.
      line.Append(kWhite).Append(entry.value);
    }
    AddLine(line, style(1.0f));
  }
  AddLine(CQXString(), style(1.0f));
}

// ---- Pages ----

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateGeneralPage() {
  Page page{CQXString("General"), {}};
  // Each bridge on this page is looked up and tested on its own. A missing one costs a single red
  // line in place of its entries, and the sections after it still run.
  if (CQXDeviceInformationBridge* info = CQXPlatformBridgeLocator::GetDeviceInformationBridge()) {
    page.AddEntry(CQXString("Device Manufacturer"), info->GetDeviceManufacturer());
    page.AddEntry(CQXString("Device Model Name"), info->GetDeviceModelName());
    page.AddEntry(CQXString("Device Model ID"), info->GetDeviceModelID());
    page.AddEntry(CQXString("Device Name"), info->GetDeviceName());
    page.AddEntry(CQXString("Device UID"), info->GetDeviceUniqueID());
    page.AddEntry(CQXString("OS Name"), info->GetOSName());
    page.AddEntry(CQXString("OS Version"), info->GetOSVersion());
    page.AddEntry(CQXString("MAC Address"), info->GetMACAddress());
    page.AddEntry(CQXString("Has hardware back button"), CQXString(info->HasHardwareBackButton() ? "Yes" : "No"));
  } else {
    page.AddEntry(CQXString(), Missing("(No device information bridge found)"));
  }
  if (CQXDeviceTypeBridge* type = CQXPlatformBridgeLocator::GetDeviceTypeBridge()) {
    // Indexed by the bridge's device type, so the order of the names must match its numbering: 2
    // gives Handset. The table and the upper bound of 4 in the test below have to change together.
    static const char* const kTypes[] = {"Unknown", "Desktop", "Handset", "Tablet", "TV"};
    const int32_t value = type->GetDeviceType();
    // The range is tested before the table is read, so a negative value or one above 4 yields the
    // fallback text instead of an access outside the array.
    page.AddEntry(CQXString("Device type"), CQXString(value >= 0 && value <= 4 ? kTypes[value] : "Unhandled Type"));
  } else {
    page.AddEntry(CQXString(), Missing("(No device type bridge found)"));
  }
  // The count is signed and is checked before use: zero or a negative number is shown as unknown.
  // Cast to unsigned without that check, -1 would be printed as a huge number.
  const long processors = CQXThreadPools::GetLogicalProcessorCount();
  page.AddEntry(CQXString("Logical Processors Count"),
                processors > 0 ? Format("%u", static_cast<unsigned>(processors)) : Unknown());
  if (CQXLocaleBridge* locale = CQXPlatformBridgeLocator::GetLocaleBridge()) {
    CQXString language;
    CQXString country;
    // Fills both strings through its parameters, so they are declared first. One left empty is
    // shown as (Empty) by WritePage.
    locale->GetLocale(language, country);
    page.AddEntry(CQXString("Locale Language Code"), language);
    page.AddEntry(CQXString("Locale Country Code"), country);
  } else {
    page.AddEntry(CQXString(), Missing("(No system information bridge found)"));
  }
  if (CQXTimeZoneBridge* zone = CQXPlatformBridgeLocator::GetTimeZoneBridge()) {
    page.AddEntry(CQXString("Time Zone"), zone->GetTimeZone());
  } else {
    page.AddEntry(CQXString(), Missing("(No time zone bridge found)"));
  }
  // The time is taken while the page is being built and stored as text, so it stays at the moment
  // of opening, as the label says.
  page.AddEntry(CQXString("System Date (when this window was open)"), CQXDateTime().FormatString(CQXDateTime::ISO8601));
  return page;
}

// Compares with the literal placeholder name, which is what remains when the build did not
// substitute a real revision. Other text is passed through unchanged and is not checked for being
// a hash.
CQXString CQXDeviceInformationWidget::GetRevisionText(const CQXString& revision) {
  if (revision.IsEmpty() || revision == CQXString("QX_GIT_SHA1")) return CQXString("Unknown");
  return revision;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateEnginePage() {
  Page page{CQXString("Qorvex Engine"), {}};
  const CQXVersion& version = CQXBuildInformation::GetInstance();
  page.AddEntry(CQXString("Version"), version.ToString());
  page.AddEntry(CQXString("Build Date"), version.GetBuildDate());
  page.AddEntry(CQXString("Git Version Control SHA-1"), GetRevisionText(version.GetSourceRevision()));
  page.AddEntry(CQXString("Platform Type"), CQXString("Veltran Mira9"));
  // Derived from the pointer size of this build, not asked of the device: 8-byte pointers give 64
  // Bits and 4-byte pointers give 32 Bits. A 32-bit build therefore reports 32 even on 64-bit
  // hardware.
  page.AddEntry(CQXString("Memory Architecture"), Format("%zu Bits", sizeof(void*) * 8));
#ifdef NDEBUG
  // Chosen by NDEBUG, the macro that also switches off assert, as it is set for this source file.
  page.AddEntry(CQXString("Qorvex Engine Build Type"), CQXString("Release"));
#else
  page.AddEntry(CQXString("Qorvex Engine Build Type"), CQXString("Debug"));
#endif
  page.AddEntry(CQXString("Maximum AE layout version"),
                Format("%d.%d", QxMaxAELayoutMajorVersion, QxMaxAELayoutMinorVersion));
  // The mode is the constant 1, which GetLoadColorModeName turns into LoadColorMode::RGBA8888. It
  // is not read from the asset code, so a change of the default there has to be repeated here.
  page.AddEntry(CQXString("Default Asset Load Color Mode"), GetLoadColorModeName(1));
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateApplicationPage() {
  Page page{CQXString("Application"), {}};
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  // Every entry below calls into the app, so the page ends here with the one red line when there
  // is none.
  if (app == nullptr) {
    page.AddEntry(CQXString(), Missing("(No app instance found)"));
    return page;
  }
  // Indexed by the orientation number, so the order matters: 0 is Landscape, 2 is Automatic and 6
  // is Automatic Upright. A new orientation needs a name here and a higher bound in the test that
  // reads the table.
  static const char* const kOrientations[] = {"Landscape",        "Portrait",       "Automatic",
                                              "Landscape Right",  "Landscape Left", "Portrait Upright",
                                              "Automatic Upright"};
  const int32_t orientation = app->GetDefaultOrientation();
  page.AddEntry(CQXString("Version"), app->GetVersion());
  page.AddEntry(CQXString("Assets Path"), app->GetAssetsPath());
  page.AddEntry(CQXString("Data Path"), app->GetDataPath());
  page.AddEntry(CQXString("Cache Path"), app->GetCachePath());
  page.AddEntry(
      CQXString("External Path"),
      Str(app->GetExternalPath()).Append(kRed).Append(" (requires the WRITE_EXTERNAL_STORAGE permission on Android)"));
  page.AddEntry(CQXString("Default Orientation"),
                CQXString(orientation >= 0 && orientation <= 6 ? kOrientations[orientation] : "Unhandled Orientation"));
  page.AddEntry(CQXString("Default Status Bar Visibility"),
                CQXString(app->GetStatusBarHidden() != 0 ? "Hidden" : "Visible"));
  page.AddEntry(CQXString("Default Navigation Bar Visibility"),
                CQXString(app->GetNavigationBarHidden() != 0 ? "Hidden" : "Visible"));
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateScreenPage() {
  Page page{CQXString("Screen"), {}};
  // The screen describes the physical display in inches and DPI; the size in pixels comes from the
  // surface and is listed by CreateRenderingSurfacePage.
  CQXScreen* screen = CQXAppContext::GetInstance()->GetScreen();
  if (screen == nullptr) {
    page.AddEntry(CQXString(), Missing("(No screen instance found)"));
    return page;
  }
  // %.6g keeps at most six significant digits and drops trailing zeros: 5.5 is printed as 5.5 and
  // 2.44140625 as 2.44141.
  page.AddEntry(CQXString("Size (inches)"), Format("%.6g x %.6g", static_cast<double>(screen->GetWidthInches()),
                                                   static_cast<double>(screen->GetHeightInches())));
  page.AddEntry(CQXString("Diagonal Size (inches)"), Format("%.6g", static_cast<double>(screen->GetDiagonalInches())));
  page.AddEntry(CQXString("X Density (DPI)"), Format("%d", screen->GetHorizontalDPI()));
  page.AddEntry(CQXString("Y Density (DPI)"), Format("%d", screen->GetVerticalDPI()));
  page.AddEntry(CQXString(), Note("Note: the dimensions in inches and DPIs are not accurate on all platforms."));
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateRenderingSurfacePage() {
  Page page{CQXString("Rendering Surface"), {}};
  // The surface is fetched separately from the screen, so either page can report a missing object
  // while the other is filled.
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    page.AddEntry(CQXString(), Missing("(No rendering surface instance found)"));
    return page;
  }
  page.AddEntry(CQXString("Size (pixels)"), Format("%d x %d", surface->GetWidth(), surface->GetHeight()));
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateTextEnginePage() {
  Page page{CQXString("Text Engine"), {}};
  CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  // The framework is tested before it is asked for its text engine, so a missing framework and a
  // missing engine end in the same message.
  CQXTextEngine* engine = framework != nullptr ? framework->GetTextEngine() : nullptr;
  if (engine == nullptr) {
    page.AddEntry(CQXString(), Missing("(No text engine instance found)"));
  } else {
    const int count = engine->GetFontCount();
    page.AddEntry(CQXString("Loaded Fonts Count"), Format("%d", count));
    for (int i = 0; i < count; ++i) {
      const CQXTextEngine::FontInfo& font = engine->GetFontInfo(i);
      // Slots with a negative ID are passed over. The count printed above still includes them, so
      // it can be higher than the number of font lines that follow.
      if (font.fontId < 0) continue;
      CQXString label = Join({"Loaded Font '", kWhite});
      // The grey code comes back before the closing quote, because WritePage appends the colon
      // right after the label and sets no colour for it. Without it the quote and the colon would
      // take the white of the font name.
      label.Append(font.name).Append(kGrey).Append("'");
      // Opens with its own grey code, since WritePage puts a white one in front of each value.
      // From here the codes alternate: grey for the field names and white for the contents.
      CQXString value = Join({kGrey, "ID: ", kWhite});
      value.Append(Format("%d", font.fontId)).Append(kGrey).Append(", Family: ").Append(kWhite).Append(font.family);
      value.Append(kGrey).Append(", Style: ").Append(kWhite).Append(font.style);
      value.Append(kGrey).Append(", Filename: ").Append(kWhite).Append(font.path);
      page.AddEntry(label, value);
    }
    // Index 0 selects the plain text atlas and index 1, used further down, the SDF one. The sizes
    // come from the engine, so they are listed even when the atlas object itself does not exist.
    page.AddEntry(CQXString("Text Atlas Size (per side)"), Format("%hu", engine->GetTextAtlasSize(0)));
    if (CQXTextAtlas* atlas = engine->GetTextAtlas()) {
      page.AddEntry(CQXString("Text Atlas Usage"),
                    Format("%.6g%%", static_cast<double>(atlas->GetFillRatio()) * 100.0));
    } else {
      page.AddEntry(CQXString("Text Atlas Usage"), Note("(No text atlas found)"));
    }
    CQXSDFTextAtlas* sdf = engine->GetSDFTextAtlas();
    // Shared by the three entries that need the SDF atlas object. Each tests the pointer for
    // itself, so all the labels stay on the page when there is no atlas.
    const CQXString noSdf = Note("(No SDF text atlas found)");
    page.AddEntry(CQXString("SDF Font Size"), sdf != nullptr ? Format("%d", sdf->GetFontSize()) : noSdf);
    page.AddEntry(CQXString("SDF Radius"), sdf != nullptr ? Format("%d", sdf->GetRadius()) : noSdf);
    page.AddEntry(CQXString("SDF Text Atlas Size (per side)"), Format("%hu", engine->GetTextAtlasSize(1)));
    page.AddEntry(CQXString("SDF Text Atlas Usage"),
                  sdf != nullptr ? Format("%.6g%%", static_cast<double>(sdf->GetFillRatio()) * 100.0) : noSdf);
    CQXRenderSystem* system = CQXRenderSystem::GetInstance();
    CQXCapabilities* capabilities = system != nullptr ? system->GetCapabilities() : nullptr;
    // The system, its capabilities and the device record can each be missing, so every step is
    // guarded by the one before it. A null anywhere along the chain ends as a null record and is
    // shown below as Unknown, which is kept apart from Not Supported.
    const CQXCapabilityRecord* device = capabilities != nullptr ? capabilities->GetDeviceCapabilities() : nullptr;
    page.AddEntry(CQXString("Signed Distance Field (SDF) Text"),
                  CQXString(device == nullptr                  ? "Unknown"
                            : device->standardDerivatives != 0 ? "Supported"
                                                               : "Not Supported"));
  }
  // Stands outside the branch above because the mode comes from a free function and needs no text
  // engine.
  page.AddEntry(CQXString("Atlas Text Rendering Mode"), QxGetAtlasTextRenderingMode());
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateRenderingSystemPage() {
  Page page{CQXString("Rendering System"), {}};
  // A fixed text, not a query, so it is shown even when no render system exists.
  page.AddEntry(CQXString("Type"), CQXString("Open GL ES"));
  return page;
}

namespace {

// Common part of the two capability pages, with the flag choosing between the API record and the
// device record. Being a free function, it depends on Page and AddCapabilityEntries being public
// in the widget.
CQXDeviceInformationWidget::Page CapabilitiesPage(const char* title, bool api) {
  CQXDeviceInformationWidget::Page page{CQXString(title), {}};
  CQXRenderSystem* system = CQXRenderSystem::GetInstance();
  CQXCapabilities* capabilities = system != nullptr ? system->GetCapabilities() : nullptr;
  // No capabilities object gives a red line, while an existing object with a null record gives a
  // page without entries, which WritePage leaves out together with its title.
  if (capabilities == nullptr) {
    page.AddEntry(CQXString(), Missing("(No rendering system capabilities instance found)"));
    return page;
  }
  CQXDeviceInformationWidget::AddCapabilityEntries(
      api ? capabilities->GetAPICapabilities() : capabilities->GetDeviceCapabilities(), page);
  return page;
}

}  // namespace

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateRenderingDeviceCapabilitiesPage() {
  return CapabilitiesPage("Rendering Device Capabilities", false);
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateRenderingAPICapabilitiesPage() {
  return CapabilitiesPage("Rendering API Capabilities", true);
}

// Appends to the caller's page and leaves it untouched for a null record. Feature fields are
// integer flags where nonzero means supported; limits and bit sizes are printed as plain numbers.
void CQXDeviceInformationWidget::AddCapabilityEntries(const CQXCapabilityRecord* record, Page& page) {
  if (record == nullptr) return;
  const CQXCapabilityRecord& r = *record;
  page.AddEntry(CQXString("Vendor"), r.vendor);
  page.AddEntry(CQXString("Renderer"), r.renderer);
  page.AddEntry(CQXString("Version"), r.version);
  page.AddEntry(CQXString("Shading Language Version"), r.shadingLanguageVersion);
  page.AddEntry(CQXString("Frame Buffer Objects (FBOs)"), SupportedText(r.frameBufferObjects != 0));
  page.AddEntry(CQXString("Standard Derivatives"), SupportedText(r.standardDerivatives != 0));
  page.AddEntry(CQXString("32bit Indices"), SupportedText(r.indices32Bit != 0));
  page.AddEntry(CQXString("Looping Indices"), SupportedText(r.loopingIndices != 0));
  page.AddEntry(CQXString("Compressed Etc1 RGB8 Textures"), SupportedText(r.etc1RGB8Textures != 0));
  page.AddEntry(CQXString("Texture Format BGRA8888"), SupportedText(r.bgra8888Textures != 0));
  page.AddEntry(CQXString("Non-Power of Two (NPOT) Textures"), SupportedText(r.npotTextures != 0));
  page.AddEntry(CQXString("Non-Power of Two (NPOT) Mipmaps"), SupportedText(r.npotMipmaps != 0));
  page.AddEntry(CQXString("Non-Power of Two (NPOT) Mipmaps With Good Quality"),
                SupportedText(r.npotMipmapsGoodQuality != 0));
  page.AddEntry(CQXString("Depth Textures"), SupportedText(r.depthTextures != 0));
  page.AddEntry(CQXString("Packed Depth + Stencil"), SupportedText(r.packedDepthStencil != 0));
  page.AddEntry(CQXString("Largest Texture Size (per side)"), Format("%d", r.maxTextureSize));
  page.AddEntry(CQXString("Maximum Number of Vertex Attributes"), Format("%d", r.maxVertexAttributes));
  page.AddEntry(CQXString("Maximum Number of Vertex Uniform Vectors"), Format("%d", r.maxVertexUniformVectors));
  page.AddEntry(CQXString("Maximum Number of Fragment Uniform Vectors"), Format("%d", r.maxFragmentUniformVectors));
  page.AddEntry(CQXString("Minimum Number of Vary Vectors"), Format("%d", r.maxVaryingVectors));
  page.AddEntry(CQXString("Minimum Number of Combined Texture Image Units"),
                Format("%d", r.maxCombinedTextureImageUnits));
  page.AddEntry(CQXString("Minimum Number of Vertex Texture Image Units"), Format("%d", r.maxVertexTextureImageUnits));
  page.AddEntry(CQXString("Minimum Number of Fragment Texture Image Units"),
                Format("%d", r.maxFragmentTextureImageUnits));
  page.AddEntry(CQXString("Maximum Red Bit Size"), Format("%d", r.redBits));
  page.AddEntry(CQXString("Maximum Green Bit Size"), Format("%d", r.greenBits));
  page.AddEntry(CQXString("Maximum Blue Bit Size"), Format("%d", r.blueBits));
  page.AddEntry(CQXString("Maximum Alpha Bit Size"), Format("%d", r.alphaBits));
  page.AddEntry(CQXString("Maximum Depth Bit Size"), Format("%d", r.depthBits));
  page.AddEntry(CQXString("Maximum Stencil Bit Size"), Format("%d", r.stencilBits));
  // One extension a line, indented by four blanks.
  std::string extensions = "\n    ";
  // Replaces each blank in the blank-separated list with a line break and the indent, so GL_A GL_B
  // becomes two indented lines. The text starts with a break as well, which puts the first name
  // below the label instead of beside it.
  for (const char c : std::string(r.extensions.GetCString())) {
    if (c == ' ') {
      extensions += "\n    ";
    } else {
      extensions += c;
    }
  }
  page.AddEntry(CQXString("Extensions"), CQXString(extensions.c_str()));
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateTypeHierarchiesPage() {
  Page page{CQXString("Runtime Type Information Hierarchies"), {}};
  const CQXRuntimeTypeRegistry& registry = CQXRuntimeTypeInfo::GetRegistry();
  CQXRuntimeTypeInfoList roots = CQXRuntimeTypeInfo::GetRootTypes(registry);
  // Looked up by its registered name, so renaming the class without changing this string would
  // quietly end the reordering below. When no root matches, the list keeps its order.
  const CQXRuntimeTypeInfo* sceneNode = CQXRuntimeTypeInfo::FindByName("CQXSceneNode");
  // Moves the scene node type to the front and keeps the others in their order: A, B, S, C becomes
  // S, A, B, C. The break is required, because erase and insert invalidate the iterator and the
  // loop must not go on with it.
  for (auto it = roots.begin(); it != roots.end(); ++it) {
    if (*it == sceneNode) {
      roots.erase(it);
      roots.insert(roots.begin(), sceneNode);
      break;
    }
  }
  for (size_t i = 0; i < roots.size(); ++i) {
    // Puts an empty-looking line between two hierarchies, but not before the first. The value is
    // one blank because WritePage skips an entry whose label and value are both empty.
    if (i > 0) page.AddEntry(CQXString(), CQXString(" "));
    // PrintHierarchy is given the three colour codes and returns a whole tree as one text, so a
    // root and its descendants form a single entry without a label.
    page.AddEntry(CQXString(), CQXRuntimeTypeInfo::PrintHierarchy(registry, *roots[i], true, CQXString(kWhite),
                                                                  CQXString(kGrey), CQXString(kRed)));
  }
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateTypesPage() {
  Page page{CQXString("C/C++/Qorvex Engine Types"), {}};
  const uint32_t probe = 0x0A0B0C0D;
  // Looks at the byte stored at the lowest address. A little-endian machine keeps the least
  // significant byte there, 0x0D, and a big-endian one 0x0A. Reading an integer through a byte
  // pointer is permitted by the aliasing rules.
  const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 0x0D;
  page.AddEntry(CQXString("Endianness"),
                CQXString(little ? "Little Endian (0x0A0B0C0D is represented as {0x0D, 0x0C, 0x0B, 0x0A} in memory)"
                                 : "Big Endian (0x0A0B0C0D is represented as {0x0A, 0x0B, 0x0C, 0x0D} in memory)"));
  page.AddEntry(CQXString(), Note("Note: all sizes are in bytes."));
  struct Size {
    const char* name;
    size_t size;
  };
  // Sizes are worked out by the compiler for this build, so they follow its ABI and library
  // settings. The rows are listed in this order. The last two are computed as four 4-byte members,
  // 16 bytes each, not taken from a type, so they do not follow a change to one.
  const Size sizes[] = {
      {"char", sizeof(char)},
      {"wchar", sizeof(wchar_t)},
      {"bool", sizeof(bool)},
      {"short", sizeof(short)},
      {"unsigned short", sizeof(unsigned short)},
      {"int", sizeof(int)},
      {"unsigned int", sizeof(unsigned int)},
      {"long", sizeof(long)},
      {"unsigned long", sizeof(unsigned long)},
      {"long long", sizeof(long long)},
      {"unsigned long long", sizeof(unsigned long long)},
      {"float", sizeof(float)},
      {"double", sizeof(double)},
      {"long double", sizeof(long double)},
      {"void*", sizeof(void*)},
      {"intptr_t", sizeof(intptr_t)},
      {"uintptr_t", sizeof(uintptr_t)},
      {"size_t", sizeof(size_t)},
      {"ssize_t", sizeof(ssize_t)},
      {"time_t", sizeof(time_t)},
      {"glm::ivec2", sizeof(glm::ivec2)},
      {"glm::vec3", sizeof(glm::vec3)},
      {"glm::mat4", sizeof(glm::mat4)},
      {"std::string", sizeof(std::string)},
      {"CQXAABB", sizeof(CQXAABB)},
      {"CQXAny", sizeof(CQXAny)},
      {"CQXAsset", sizeof(CQXAsset)},
      {"std::atomic<bool>", sizeof(std::atomic<bool>)},
      {"std::atomic<int32_t>", sizeof(std::atomic<int32_t>)},
      {"std::atomic<uint64_t>", sizeof(std::atomic<uint64_t>)},
      {"std::atomic<bool*>", sizeof(std::atomic<bool*>)},
      {"CQXSceneNode", sizeof(CQXSceneNode)},
      {"CQXSceneView", sizeof(CQXSceneView)},
      {"std::shared_ptr<bool>", sizeof(std::shared_ptr<bool>)},
      {"CQXSignal<>", sizeof(CQXSignal<>)},
      {"CQXString", sizeof(CQXString)},
      {"CQXTimeline", sizeof(CQXTimeline)},
      {"CQXUrl", sizeof(CQXUrl)},
      {"QX_RECT", sizeof(int32_t) * 4},
      {"QX_FLOAT_RECT", sizeof(float) * 4},
  };
  for (const Size& size : sizes) {
    // The cast makes the size_t match %u on targets where size_t is wider than unsigned.
    page.AddEntry(Join({"Size of ", size.name}), Format("%u", static_cast<unsigned>(size.size)));
  }
  return page;
}

// Versions come from macros in the headers found at compile time, so they name what the engine was
// compiled against, not what a shared library reports at run time. Each test is made on the macro,
// so a header that was not found simply leads to the fallback text.
CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateLibrariesPage() {
  Page page{CQXString("Qorvex Engine Libraries Versions"), {}};
  const CQXString unused("Not used on this platform");
#ifdef GOOGLE_PROTOBUF_VERSION
  // The macro is one integer that packs the version parts together, and it is printed as it
  // stands, without dots.
  page.AddEntry(CQXString("Google Protocol Buffers (protobuf)"), Format("%d", GOOGLE_PROTOBUF_VERSION));
#else
  page.AddEntry(CQXString("Google Protocol Buffers (protobuf)"), unused);
#endif
  page.AddEntry(CQXString("GLM"),
                Format("%d.%d.%d.%d", GLM_VERSION_MAJOR, GLM_VERSION_MINOR, GLM_VERSION_PATCH, GLM_VERSION_REVISION));
#ifdef U_ICU_VERSION
  page.AddEntry(CQXString("ICU"), CQXString(U_ICU_VERSION));
#else
  page.AddEntry(CQXString("ICU"), unused);
#endif
#ifdef FREETYPE_MAJOR
  page.AddEntry(CQXString("FreeType"), Format("%d.%d.%d", FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH));
#else
  page.AddEntry(CQXString("FreeType"), unused);
#endif
#ifdef PNG_LIBPNG_VER_STRING
  page.AddEntry(CQXString("libpng"), CQXString(PNG_LIBPNG_VER_STRING));
#else
  page.AddEntry(CQXString("libpng"), unused);
#endif
#if defined(JPEG_LIB_VERSION_MAJOR)
  // Preferred when present, since it gives major and minor separately. The branch after it serves
  // headers that define only the combined number.
  page.AddEntry(CQXString("libjpeg"), Format("%d.%d", JPEG_LIB_VERSION_MAJOR, JPEG_LIB_VERSION_MINOR));
#elif defined(JPEG_LIB_VERSION)
  // The combined number holds the major version in the tens and the minor in the units: 62 is
  // shown as 6.2 and 80 as 8.0.
  page.AddEntry(CQXString("libjpeg"), Format("%d.%d", JPEG_LIB_VERSION / 10, JPEG_LIB_VERSION % 10));
#else
  page.AddEntry(CQXString("libjpeg"), unused);
#endif
#ifdef ZLIB_VERSION
  page.AddEntry(CQXString("zlib"), CQXString(ZLIB_VERSION));
#else
  page.AddEntry(CQXString("zlib"), unused);
#endif
#ifdef TIXML2_MAJOR_VERSION
  page.AddEntry(CQXString("tinyxml2"),
                Format("%d.%d.%d", TIXML2_MAJOR_VERSION, TIXML2_MINOR_VERSION, TIXML2_PATCH_VERSION));
#else
  page.AddEntry(CQXString("tinyxml2"), unused);
#endif
#ifdef OPENSSL_VERSION_TEXT
  std::string openssl = OPENSSL_VERSION_TEXT;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The eight characters removed are the name and its blank, which would repeat the label;
  // text that begins differently is kept whole.
  if (openssl.rfind("OpenSSL ", 0) == 0) openssl.erase(0, 8);
  page.AddEntry(CQXString("OpenSSL"), CQXString(openssl.c_str()));
#else
  page.AddEntry(CQXString("OpenSSL"), unused);
#endif
#ifdef LIBCURL_VERSION
  page.AddEntry(CQXString("curl"), CQXString(LIBCURL_VERSION));
#else
  page.AddEntry(CQXString("curl"), unused);
#endif
  page.AddEntry(CQXString("GLFW"), unused);
#ifdef RAPIDJSON_VERSION_STRING
  page.AddEntry(CQXString("RapidJSON"), CQXString(RAPIDJSON_VERSION_STRING));
#else
  page.AddEntry(CQXString("RapidJSON"), unused);
#endif
  // The profiler in libs/profiler has no version name of its own.
  page.AddEntry(CQXString("easy_profiler"), CQXString(""));
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateGLMFlagsPage() {
  Page page{CQXString("GLM Flags"), {}};
  page.AddEntry(CQXString("Version"),
                Format("%d.%d.%d.%d", GLM_VERSION_MAJOR, GLM_VERSION_MINOR, GLM_VERSION_PATCH, GLM_VERSION_REVISION));
#if defined(__clang__)
  // Clang has to be tested first because it also defines __GNUC__, and the reverse order would
  // report it as GCC.
  page.AddEntry(CQXString("Detected Compiler"), CQXString("Clang"));
#elif defined(__GNUC__)
  page.AddEntry(CQXString("Detected Compiler"), CQXString("GCC"));
#else
  page.AddEntry(CQXString("Detected Compiler"), CQXString("Other"));
#endif
  page.AddEntry(CQXString("Memory Model"), Format("%zu bits", sizeof(void*) * 8));
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  // The architecture is read from the compiler's target macros, not from GLM. AVX2 is tested
  // before SSE2 because a build with AVX2 enabled defines both, and the richer set is the one to
  // show.
  page.AddEntry(CQXString("Architecture"), CQXString("NEON instruction set"));
#elif defined(__AVX2__)
  page.AddEntry(CQXString("Architecture"), CQXString("AVX2 instruction set"));
#elif defined(__SSE2__)
  page.AddEntry(CQXString("Architecture"), CQXString("SSE2 instruction set"));
#else
  page.AddEntry(CQXString("Architecture"), CQXString("Pure C++"));
#endif
  // Extracts the two-digit year from the standard's date number: 202002 / 100 is 2020, and 2020 %
  // 100 is 20, giving C++20. __cplusplus is a long, hence %02ld.
  page.AddEntry(CQXString("Language"), Format("C++%02ld", (__cplusplus / 100) % 100));
#if defined(GLM_FORCE_SWIZZLE) || defined(GLM_SWIZZLE)
  // This and the switches below are preprocessor settings as seen by this source file. They
  // describe the whole engine only as long as the GLM macros are set for the entire build and not
  // in single files.
  page.AddEntry(CQXString("Swizzling Operators"), CQXString("Enabled"));
#else
  page.AddEntry(CQXString("Swizzling Operators"), CQXString("Disabled"));
#endif
#ifdef GLM_FORCE_UNRESTRICTED_GENTYPE
  page.AddEntry(CQXString("genType"), CQXString("Unrestricted"));
#else
  page.AddEntry(CQXString("genType"), CQXString("Restricted"));
#endif
#ifdef GLM_FORCE_DEPTH_ZERO_TO_ONE
  page.AddEntry(CQXString("Depth Clip Space"), CQXString("Zero to one"));
#else
  page.AddEntry(CQXString("Depth Clip Space"), CQXString("Negative one to one"));
#endif
#ifdef GLM_FORCE_LEFT_HANDED
  page.AddEntry(CQXString("Coordinates System"), CQXString("Left handed"));
#else
  page.AddEntry(CQXString("Coordinates System"), CQXString("Right handed"));
#endif
#ifdef GLM_FORCE_SIZE_T_LENGTH
  page.AddEntry(CQXString(".length() Return Type"), CQXString("size_t"));
#else
  page.AddEntry(CQXString(".length() Return Type"), CQXString("glm::length_t, an int as in GLSL"));
#endif
  return page;
}

CQXDeviceInformationWidget::Page CQXDeviceInformationWidget::CreateCompilationOptionsPage() {
  Page page{CQXString("Qorvex Engine Compilation Options"), {}};
  page.AddEntry(CQXString("C++ Version"), Format("%ld", static_cast<long>(__cplusplus)));
  // __VERSION__ is the compiler's own version string, so under Clang it holds Clang's text.
  page.AddEntry(CQXString("G++ Version"), CQXString(__VERSION__));
#ifdef __cpp_exceptions
  // The compiler defines this feature macro only while exceptions are enabled, so building with
  // -fno-exceptions selects the other branch. The RTTI entry works the same way with -fno-rtti.
  page.AddEntry(CQXString("C++ Exceptions"), SupportedText(true));
#else
  page.AddEntry(CQXString("C++ Exceptions"), SupportedText(false));
#endif
#ifdef __cpp_rtti
  page.AddEntry(CQXString("C++ RTTI"), SupportedText(true));
#else
  page.AddEntry(CQXString("C++ RTTI"), SupportedText(false));
#endif
  // The engine is built as C++20: every C++11 and C++14 language feature is there; runtime-sized
  // arrays never became standard.
  static const char* const kFeatures[] = {"C++11 auto",
                                          "C++11 Alias Templates",
                                          "C++11 alignas",
                                          "C++11 alignof",
                                          "C++11 Attributes",
                                          "C++11 Constant Expressions",
                                          "C++11 decltype",
                                          "C++11 decltype With Incomplete Return Types",
                                          "C++11 default Functions",
                                          "C++11 Default Template Arguments",
                                          "C++11 Delegating Constructors",
                                          "C++11 deleted Functions",
                                          "C++11 Explicit Conversion Functions",
                                          "C++11 Generalized Initializers",
                                          "C++11 Implicit Move Operators",
                                          "C++11 Inheriting Constructors",
                                          "C++11 Inline Namespaces",
                                          "C++11 Lambdas",
                                          "C++11 noexcept",
                                          "C++11 Non-Static Member Initialization",
                                          "C++11 override control",
                                          "C++11 Range for",
                                          "C++11 Raw String Literals",
                                          "C++11 Reference-Qualified Functions",
                                          "C++11 rvalue References",
                                          "C++11 SFINAE includes access control",
                                          "C++11 static_assert",
                                          "C++11 Strong Enums",
                                          "C++11 thread_local",
                                          "C++11 Trailing Return Types",
                                          "C++11 Unicode String Literals",
                                          "C++11 Unnamed Types as Template Arguments",
                                          "C++11 Unrestricted Unions",
                                          "C++11 User-defined Literals",
                                          "C++11 Variadic Templates",
                                          "C++1y Auto decltype",
                                          "C++1y Binary Literals",
                                          "C++1y Contextual Conversions",
                                          "C++1y Default Initializer for Aggregates",
                                          "C++1y Digit Separator",
                                          "C++1y Generalized Lambda Capture",
                                          "C++1y Generic Lambdas",
                                          "C++1y Relaxed constexpr",
                                          "C++1y Return Type Deduction",
                                          "C++1y Runtime-sized Arrays",
                                          "C++1y Variable Templates"};
  for (const char* feature : kFeatures) {
    // The features are not probed: every name is reported as supported except the one spelled out
    // here. The comparison goes by content through std::string, so that entry in the table and
    // this literal must stay identical, or it would be listed as supported.
    page.AddEntry(CQXString(feature), SupportedText(std::string(feature) != "C++1y Runtime-sized Arrays"));
  }
  page.AddEntry(CQXString("Function specializations fully supported"), CQXString("Yes"));
  return page;
}

// Maps the numeric mode to its display name. The numbering starts at 1, so 0 falls to the default
// like any other value outside 1 to 5.
CQXString CQXDeviceInformationWidget::GetLoadColorModeName(int32_t mode) {
  switch (mode) {
    case 1:
      return CQXString("LoadColorMode::RGBA8888");
    case 2:
      return CQXString("LoadColorMode::RGBA4444");
    case 3:
      return CQXString("LoadColorMode::RGBA4444FSDithered");
    case 4:
      return CQXString("LoadColorMode::RGB565");
    case 5:
      return CQXString("LoadColorMode::RGB565FSDithered");
    default:
      return CQXString("N/A");
  }
}
