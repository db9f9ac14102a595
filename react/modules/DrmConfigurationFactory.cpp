/*
 * Gives null for every scheme and reads neither the component nor drmInfo; the scheme only decides
 * whether an error is logged.
 */
#include "modules/DrmConfigurationFactory.h"

#include "foundation/diagnostics/QxLog.h"

namespace qx::react::DrmConfigurationFactory {

std::unique_ptr<CQXAbstractVideoPlayer::DRMConfiguration> Create(ReactComponent* /*component*/,
                                                                 const std::string& scheme,
                                                                 const qx::dyn::Value& /*drmInfo*/) {
  if (scheme != kNoDrmScheme) {
    QxLog("", "", 0, "DrmConfigurationFactory", CQXLogSeverity::Error,
          "DRM scheme '%s' cannot be configured in this build; the source is not prepared.", scheme.c_str());
  }
  // Null covers both cases, so the result alone does not tell "none" from a refused scheme.
  return nullptr;
}

}  // namespace qx::react::DrmConfigurationFactory
