#pragma once
// Makes the DRM configuration a video source's "drmScheme" and "drmInfo" ask for, which the video
// controller hands to the player with the source:
//   "fairplay"                          the JavaScript FairPlay relay (needs the component)
//   "istreamplanet_fairplay"            the self-run iStreamPlanet FairPlay exchange
//   "playready"                         PlayReady; "drmInfo" is the licence URL text
//   "widevine_modular"                  Widevine; "drmInfo" {"licenseAcquisitionUrl", "headers"}
//   "widevine_modular_custom_request"   the JavaScript Widevine relay (needs the component), with
//                                       the same "drmInfo"
//   "none"                              no configuration
// "headers" is an object of name → text or an array of [name, text] pairs; a later pair of a name
// replaces an earlier one, and any other shape gives no headers. A custom scheme function an
// application installs is asked first, for every scheme; a configuration it returns wins.
//
// A scheme that cannot be configured (a relay without component, "drmInfo" of the wrong type, an
// unknown scheme) is logged at FATAL under "DrmConfigurationFactory" and gives no configuration;
// the message is also handed back, for the video controller to report instead of preparing.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "dynamic/QxDynValue.h"
#include "player/QxAbstractVideoPlayer.h"

namespace qx::react {

class ReactComponent;

namespace DrmConfigurationFactory {

// The scheme that names no DRM.
inline constexpr const char* kNoDrmScheme = "none";

using CustomDrmSchemeFunction = std::function<std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration>(
    ReactComponent* component, const std::string& scheme, const qx::dyn::Value& drmInfo)>;

// failure, when given, receives the logged message of a scheme that could not be configured and is
// cleared otherwise.
std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration> Create(ReactComponent* component, const std::string& scheme,
                                                                 const qx::dyn::Value& drmInfo,
                                                                 std::string* failure = nullptr);

// Replaces the process-wide custom scheme function; an empty function removes it.
void SetCustomDrmSchemeFunction(CustomDrmSchemeFunction function);

}  // namespace DrmConfigurationFactory

}  // namespace qx::react
