/*
 * Gathers what the platform's bridges know about the device and hands it to JavaScript as
 * constants, promise answers and one event. Bridges are looked up at each use and not kept, so
 * each path checks for null itself: the constants fall back to a text, the promise methods reject.
 * Plain device texts share DeviceInfoText, and the numbered caption settings go through
 * DeviceInfoNameAt. A surface size change runs OnDimensionsChanged, which builds its value with
 * the same BuildDimensions that serves the constant.
 */
#include "modules/system/DeviceInfoModule.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "foundation/value/QxColor.h"
#include "utility/DimensionsConfiguration.h"

namespace qx::react {

namespace {

const std::string kDeviceInfoDidUpdateDimensions = "didUpdateDimensions";

// The text at value in names, the empty text outside it.
template <size_t N>
std::string DeviceInfoNameAt(const char* const (&names)[N], int32_t value) {
  // Valid values run from 0 to N - 1. With the three caption modes, 2 gives "unknown", while 3 and
  // -1 give the empty text instead of reading outside the table.
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "";
}

// A text of the device-information bridge, the empty text without one.
qx::dyn::Value DeviceInfoText(CQXString (CQXDeviceInformationBridge::*getter)()) {
  // The getter is a pointer to a member function, so this one lookup and null check serves each
  // constant that names its own getter.
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  return bridge != nullptr ? (bridge->*getter)().GetStdString() : std::string();
}

}  // namespace

DeviceInfoModule::DeviceInfoModule() { SetSupportedEvents({kDeviceInfoDidUpdateDimensions}); }

// The application may outlive the module: drop the connection before the members go.
DeviceInfoModule::~DeviceInfoModule() { DisconnectAll(); }

const std::string& DeviceInfoModule::GetStaticName() {
  static const std::string NAME = "DeviceInfo";
  return NAME;
}

void DeviceInfoModule::OnInitialized() {
  // Without an application at this moment no size change is followed later, because the connection
  // is tried only here. The "Dimensions" constant still works, as it reads DimensionsConfiguration
  // and not the application.
  if (CQXApp* app = CQXAppContext::GetInstance()->GetApp()) {
    app->SurfaceSizeChanged.Connect(*this, &DeviceInfoModule::OnDimensionsChanged);
  }
}

// The size comes from DimensionsConfiguration and not from the signal, so the configuration must
// already hold the new size when this slot runs.
void DeviceInfoModule::OnDimensionsChanged() { EmitEvent(kDeviceInfoDidUpdateDimensions, BuildDimensions()); }

qx::dyn::Value DeviceInfoModule::BuildDimensions() {
  // One copy supplies width, height and scale, so the three belong to the same reading.
  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  const qx::dyn::Value window = qx::dyn::Value::makeObject({{"width", static_cast<double>(dimensions.sizeX)},
                                                            {"height", static_cast<double>(dimensions.sizeY)},
                                                            {"scale", static_cast<double>(dimensions.pixelScale)},
                                                            {"fontScale", 1.0}});
  // The same value is used twice, so "window" and "screen" cannot differ within one answer.
  return qx::dyn::Value::makeObject({{"window", window}, {"screen", window}});
}

// Alpha comes last in the RGBA order: opaque red is "#FF0000FF", and the same red fully
// transparent is "#FF000000".
std::string DeviceInfoModule::ColorText(const CQXColor& color) {
  return color.ToHexString(CQXColor::RGBA).GetStdString();
}

void DeviceInfoModule::getAdvertisingId(Callback resolve, Callback reject) {
  CQXDeviceInformationBridge* bridge = CQXPlatformBridgeLocator::GetDeviceInformationBridge();
  if (bridge == nullptr) {
    reject({});
    return;
  }
  // The answer may come after this method has returned, so the lambda takes ownership of resolve.
  // It captures nothing of the module itself. Once the request is handed over, reject plays no
  // further part: whatever identifier arrives, an empty one included, resolves the promise.
  bridge->GetAdvertisingID(
      [resolve = std::move(resolve)](const CQXString& identifier) { resolve({identifier.GetStdString()}); });
}

void DeviceInfoModule::getClosedCaptionsStatus(Callback resolve, Callback reject) {
  CQXClosedCaptionsStatusBridge* bridge = CQXPlatformBridgeLocator::GetClosedCaptionsStatusBridge();
  if (bridge == nullptr) {
    reject({});
    return;
  }
  resolve({bridge->IsClosedCaptionsEnabled()});
}

void DeviceInfoModule::getClosedCaptionsStyle(Callback resolve, Callback reject) {
  CQXClosedCaptionsStylingBridge* bridge = CQXPlatformBridgeLocator::GetClosedCaptionsStylingBridge();
  if (bridge == nullptr) {
    reject({});
    return;
  }
  // The three tables are indexed by the numbers in the bridge's style, so the position of a name
  // is its meaning: fontType 2 reads "proportionalSansSerif" and edgeStyle 3 reads
  // "depressedEdges". Inserting or reordering names shifts what JavaScript is told for the entries
  // behind them; a new name belongs at the number the bridge uses for it.
  static const char* const kModes[] = {"styleFromContent", "styleFromUser", "unknown"};
  static const char* const kFontTypes[] = {"default",
                                           "monospaceSansSerif",
                                           "proportionalSansSerif",
                                           "monospaceWithSerif",
                                           "proportionalWithSerif",
                                           "casual",
                                           "cursive",
                                           "smallCapitals",
                                           "custom"};
  static const char* const kEdgeStyles[] = {"defaultEdges",   "noEdge",       "raisedEdges",
                                            "depressedEdges", "uniformEdges", "dropShadowedEdges"};
  // The style is copied once, so the entries below describe one and the same moment even if the
  // user changes the settings afterwards.
  const CQXClosedCaptionsStylingBridge::Style style = bridge->GetStyle();
  // A value is sent even when its "usesDefault" flag is true. The flags are passed along and not
  // applied here, so choosing between the default and the given value is left to JavaScript.
  resolve({qx::dyn::Value::makeObject({
      {"mode", DeviceInfoNameAt(kModes, style.mode)},
      {"fontType", DeviceInfoNameAt(kFontTypes, style.fontType)},
      {"customFontFamily", style.customFontFamily.GetStdString()},
      {"fontSizeFractionOfVideoHeight", static_cast<double>(style.fontSizeFractionOfVideoHeight)},
      {"characterColor", ColorText(style.characterColor)},
      {"edgeStyle", DeviceInfoNameAt(kEdgeStyles, style.edgeStyle)},
      {"edgeColor", ColorText(style.edgeColor)},
      {"characterBackgroundColor", ColorText(style.characterBackgroundColor)},
      {"windowColor", ColorText(style.windowColor)},
      {"usesDefaultFontSize", style.usesDefaultFontSize},
      {"usesDefaultCharacterColor", style.usesDefaultCharacterColor},
      {"usesDefaultEdgeColor", style.usesDefaultEdgeColor},
      {"usesDefaultCharacterBackgroundColor", style.usesDefaultCharacterBackgroundColor},
      {"usesDefaultWindowColor", style.usesDefaultWindowColor},
  })});
}

void DeviceInfoModule::getStoreCountry(Callback resolve, Callback reject) {
  CQXStoreInformationBridge* bridge = CQXPlatformBridgeLocator::GetStoreInformationBridge();
  if (bridge == nullptr) {
    reject({});
    return;
  }
  // An empty country still resolves, as the empty text; only a missing bridge rejects. This
  // differs from getTimeZone, which rejects an empty name.
  resolve({bridge->GetStoreCountry().GetStdString()});
}

void DeviceInfoModule::getTimeZone(Callback resolve, Callback reject) {
  CQXTimeZoneBridge* bridge = CQXPlatformBridgeLocator::GetTimeZoneBridge();
  // A missing bridge is turned into an empty name, so the single test below rejects both cases.
  const CQXString name = bridge != nullptr ? bridge->GetTimeZone() : CQXString();
  if (name.IsEmpty()) {
    reject({});
    return;
  }
  resolve({name.GetStdString()});
}

qx::dyn::Value DeviceInfoModule::GetDeviceId() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetDeviceModelID);
}

qx::dyn::Value DeviceInfoModule::GetDeviceLocale() const {
  CQXLocaleBridge* bridge = CQXPlatformBridgeLocator::GetLocaleBridge();
  CQXString language;
  CQXString country;
  // GetLocale fills both texts and returns whether it succeeded; on failure whatever it left in
  // them is ignored.
  if (bridge == nullptr || !bridge->GetLocale(language, country)) return std::string();
  // A part that is missing takes the hyphen with it: "en" and "US" give "en-US", "en" alone gives
  // "en", and "US" alone gives "US". When both are empty, this first test returns the empty
  // country.
  if (language.IsEmpty()) return country.GetStdString();
  if (country.IsEmpty()) return language.GetStdString();
  return language.GetStdString() + "-" + country.GetStdString();
}

qx::dyn::Value DeviceInfoModule::GetSystemName() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetOSName);
}

qx::dyn::Value DeviceInfoModule::GetSystemVersion() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetOSVersion);
}

qx::dyn::Value DeviceInfoModule::GetUniqueId() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetDeviceUniqueID);
}

// A desktop keeps its own name here, whereas FormFactorModule counts it as a TV. The spelling
// differs too: "Tv" here, "TV" there. Script code that compares these texts depends on both.
qx::dyn::Value DeviceInfoModule::GetDeviceType() const {
  CQXDeviceTypeBridge* bridge = CQXPlatformBridgeLocator::GetDeviceTypeBridge();
  if (bridge == nullptr) return "Unknown";
  switch (bridge->GetDeviceType()) {
    case CQXDeviceTypeBridge::Desktop:
      return "Desktop";
    case CQXDeviceTypeBridge::Handset:
      return "Handset";
    case CQXDeviceTypeBridge::Tablet:
      return "Tablet";
    case CQXDeviceTypeBridge::TV:
      return "Tv";
    // A type without a case of its own gets the same answer as a missing bridge.
    default:
      return "Unknown";
  }
}

qx::dyn::Value DeviceInfoModule::GetDeviceModel() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetDeviceModelName);
}

qx::dyn::Value DeviceInfoModule::GetDeviceManufacturer() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetDeviceManufacturer);
}

qx::dyn::Value DeviceInfoModule::GetDeviceName() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetDeviceName);
}

qx::dyn::Value DeviceInfoModule::GetMACAddress() const {
  return DeviceInfoText(&CQXDeviceInformationBridge::GetMACAddress);
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(DeviceInfoModule, getAdvertisingId);
QX_REACT_METHOD(DeviceInfoModule, getClosedCaptionsStatus);
QX_REACT_METHOD(DeviceInfoModule, getClosedCaptionsStyle);
QX_REACT_METHOD(DeviceInfoModule, getStoreCountry);
QX_REACT_METHOD(DeviceInfoModule, getTimeZone);

}  // namespace qx::react
