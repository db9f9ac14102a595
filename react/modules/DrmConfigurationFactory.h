#pragma once
// Makes the DRM configuration a video source's "drmScheme" and "drmInfo" ask for. This build makes
// none: "none" plays the source without DRM, and any other scheme is logged (ERROR, tag
// "DrmConfigurationFactory") and gives no configuration, which the video controller takes as "do
// not prepare this source" rather than playing protected content without its licence.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "dynamic/QxDynValue.h"
#include "player/QxAbstractVideoPlayer.h"

namespace qx::react {

class ReactComponent;

namespace DrmConfigurationFactory {

// The scheme that names no DRM.
inline constexpr const char* kNoDrmScheme = "none";

std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration> Create(ReactComponent* component, const std::string& scheme,
                                                                 const qx::dyn::Value& drmInfo);

}  // namespace DrmConfigurationFactory

}  // namespace qx::react
