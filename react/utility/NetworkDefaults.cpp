/*
 * Supplies two start-up defaults, a certificate file path derived from the running application and
 * a network configuration with cookies enabled.
 */
#include "utility/NetworkDefaults.h"

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

CQXString GetDefaultCertificateBundlePath() {
  const CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  if (app == nullptr) {
    QX_LOG("NetworkDefaults", CQXLogSeverity::Error,
           "No application: there is no asset path to find the certificate bundle in.");
    return {};
  }
  // Joined without a separator: "assets/" gives "assets/cacert.pem". Whether the file exists is
  // not checked here.
  return app->GetAssetsPath() + "cacert.pem";
}

CQXNetworkConfiguration MakeDefaultNetworkConfiguration() {
  CQXNetworkConfiguration configuration;
  configuration.SetCookieJarEnabled(true);
  return configuration;
}

}  // namespace qx::react
