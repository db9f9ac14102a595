/*
 * Chooses and fills the player's DRM configuration for a scheme name. Create asks the installed
 * custom function first, then compares the name with the built-in schemes, and passes ownership of
 * the result to the caller. Refusals go through DrmFactoryFail, which logs the text, copies it to
 * the caller's string and returns null. Both Widevine schemes share DrmApplyLicenseInfo for their
 * URL and headers. The only state kept between calls is the custom function.
 */
#include "drm/DrmConfigurationFactory.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "drm/FairPlayDrmHandlerModule.h"
#include "drm/ReactIStreamPlanetFairPlayDrmConfiguration.h"
#include "drm/WidevineCustomRequestDrmHandlerModule.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "player/QxDRMConfiguration.h"

namespace qx::react::DrmConfigurationFactory {

namespace {

using Configuration = CQXAbstractVideoPlayer::DRMConfiguration;
using HeaderPairs = std::vector<std::pair<CQXString, CQXString>>;

constexpr const char* kDrmFactoryTag = "DrmConfigurationFactory";

// The function lives in a local static, built on first use, so it can be installed during static
// initialisation too. Returning a reference lets Create read and SetCustomDrmSchemeFunction assign
// the same object.
CustomDrmSchemeFunction& DrmCustomSchemeFunction() {
  static CustomDrmSchemeFunction s_function;
  return s_function;
}

// Logs at FATAL and hands the message to the caller.
std::unique_ptr<Configuration> DrmFactoryFail(std::string* failure, const char* format, ...) {
  // vsnprintf cuts the text to 1023 characters plus the terminator, so an overlong scheme name
  // shortens the message instead of overrunning the buffer.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // The finished text is passed as an argument, not as the format, because a scheme name
  // containing '%' would otherwise be read as a conversion.
  QX_LOG(kDrmFactoryTag, CQXLogSeverity::Fatal, "%s", message);
  if (failure != nullptr) *failure = message;
  return nullptr;
}

// "headers": an object of name → text, or an array of [name, text] pairs; anything else, or any
// name or value that is not text, gives no headers.
HeaderPairs DrmHeaderPairs(const qx::dyn::Value& headers) {
  HeaderPairs pairs;
  if (headers.isObject()) {
    for (const qx::dyn::Member& member : headers.members()) {
      const qx::dyn::Value& name = member.key();
      const qx::dyn::Value& value = member.value();
      // One bad entry discards the pairs already gathered: {"A": "1", "B": 2} gives no headers at
      // all, not just A.
      if (!name.isString() || !value.isString()) return {};
      pairs.emplace_back(CQXString(std::string(name.getString())), CQXString(std::string(value.getString())));
    }
  } else if (headers.isArray()) {
    for (size_t index = 0; index < headers.size(); ++index) {
      const qx::dyn::Value& pair = headers[index];
      // The order of the tests matters: pair[0] and pair[1] are read only once pair is known to be
      // an array of exactly two.
      if (!pair.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) return {};
      pairs.emplace_back(CQXString(std::string(pair[0].getString())), CQXString(std::string(pair[1].getString())));
    }
  }
  return pairs;
}

void DrmApplyLicenseInfo(CQXLicenseAcquisitionDRMConfiguration& configuration, const qx::dyn::Value& drmInfo) {
  const qx::dyn::Value* url = drmInfo.find("licenseAcquisitionUrl");
  // A missing or non-text URL is no failure: the configuration keeps the URL it was built with,
  // and the headers are still applied.
  if (url != nullptr && url->isString())
    configuration.SetLicenseAcquisitionUrl(CQXUrl(CQXString(std::string(url->getString()))));
  const qx::dyn::Value* headers = drmInfo.find("headers");
  if (headers == nullptr) return;
  for (const auto& [name, value] : DrmHeaderPairs(*headers)) configuration.AddHeader(name, value);
}

}  // namespace

std::unique_ptr<Configuration> Create(ReactComponent* component, const std::string& scheme,
                                      const qx::dyn::Value& drmInfo, std::string* failure) {
  // Clearing first lets a caller reuse one string. After a null result, an empty string means
  // "none" was asked for, and a filled one means the scheme was refused.
  if (failure != nullptr) failure->clear();
  if (const CustomDrmSchemeFunction& custom = DrmCustomSchemeFunction()) {
    // Null from the custom function means it declines, and the built-in schemes are tried next; it
    // cannot report a failure text of its own.
    if (std::unique_ptr<Configuration> configuration = custom(component, scheme, drmInfo)) return configuration;
  }
  if (scheme == "fairplay") {
    if (component == nullptr) {
      return DrmFactoryFail(failure, "FairPlay DRM requires a react component to initialize.");
    }
    return std::make_unique<ReactFairPlayDrmConfiguration>(component);
  }
  if (scheme == "istreamplanet_fairplay") return std::make_unique<ReactIStreamPlanetFairPlayDrmConfiguration>();
  if (scheme == "playready") {
    if (!drmInfo.isString()) {
      return DrmFactoryFail(failure,
                            "Could not extract required information for PlayReady playback from 'drmInfo' property.");
    }
    auto configuration = std::make_unique<CQXPlayReadyDRMConfiguration>(CQXUrl(), CQXString());
    configuration->SetLicenseAcquisitionUrl(CQXUrl(CQXString(std::string(drmInfo.getString()))));
    return configuration;
  }
  if (scheme == "widevine_modular" || scheme == "widevine_modular_custom_request") {
    if (!drmInfo.isObject()) {
      return DrmFactoryFail(
          failure, "Could not extract required information for Widevine Modular playback from 'drmInfo' property.");
    }
    // Held through the base class that has the licence URL and headers, so that both Widevine
    // variants are filled by the same call below.
    std::unique_ptr<CQXLicenseAcquisitionDRMConfiguration> configuration;
    if (scheme == "widevine_modular") {
      configuration = std::make_unique<CQXWidevineModularDRMConfiguration>();
    } else if (component == nullptr) {
      return DrmFactoryFail(
          failure, "Widevien Modular DRM with custom request handling requires a react component to initialize.");
    } else {
      configuration = std::make_unique<ReactWidevineCustomRequestDrmConfiguration>(component);
    }
    DrmApplyLicenseInfo(*configuration, drmInfo);
    return configuration;
  }
  // Tested after the custom function, which may therefore supply a configuration even for "none".
  if (scheme == kNoDrmScheme) return nullptr;
  return DrmFactoryFail(
      failure,
      "DRM scheme '%s' does not match any of the expected options, and there is no custom DRM " "scheme function to handle scheme creation.",
      scheme.c_str());
}

void SetCustomDrmSchemeFunction(CustomDrmSchemeFunction function) { DrmCustomSchemeFunction() = std::move(function); }

}  // namespace qx::react::DrmConfigurationFactory
