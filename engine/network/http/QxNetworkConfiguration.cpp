/*
 * Works out the folder of the on-disk response cache from the application's cache path on every
 * call, so a changed path is picked up the next time it is asked for.
 */
#include "network/http/QxNetworkConfiguration.h"

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "foundation/diagnostics/QxLog.h"

CQXString CQXNetworkConfiguration::GetPersistentCachePath() {
  constexpr const char* kTag = "CQXNetworkConfiguration";
  const CQXAppPaths* paths = CQXAppContext::GetInstance()->GetAppPaths();
  const CQXString applicationPath = paths != nullptr ? paths->GetCachePath() : CQXString();
  if (applicationPath.IsEmpty()) {
    QX_LOG(kTag, CQXLogSeverity::Debug, "No application cache path has been set.");
    // The remembered path stays as it was, so if the same application path comes back later, no
    // update is logged.
    return CQXString();
  }
  const CQXString candidate = applicationPath + "NetworkPersistentCache";
  if (candidate != m_persistentCachePath) {
    if (!m_persistentCachePath.IsEmpty()) {
      QX_LOG(kTag, CQXLogSeverity::Debug, "Updating persistent cache path from '%s' to '%s.'",
             m_persistentCachePath.GetCString(), candidate.GetCString());
    }
    m_persistentCachePath = candidate;
  }
  return m_persistentCachePath;
}
