// The React application's default certificate-bundle path and network configuration, with an
// application whose asset path the test sets.
#include <gtest/gtest.h>

#include "QxLogCapture.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "utility/NetworkDefaults.h"

namespace qx::react {
namespace networkdefaultstest {

class PathsOnlyApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

TEST(NetworkDefaultsTest, TheCertificateBundleLiesDirectlyInTheAssetPath) {
  {
    PathsOnlyApp app;
    app.SetAssetsPath("/opt/program/assets/");
    EXPECT_EQ(GetDefaultCertificateBundlePath(), "/opt/program/assets/cacert.pem");
    // No separator is added: a path without the trailing "/" runs into the file name.
    app.SetAssetsPath("/opt/program/assets");
    EXPECT_EQ(GetDefaultCertificateBundlePath(), "/opt/program/assetscacert.pem");
  }
  CQXAppContext::Destroy();
  qxtest::LogCapture log;
  EXPECT_EQ(GetDefaultCertificateBundlePath(), "");
  EXPECT_EQ(log.Count("No application"), 1u);
  CQXAppContext::Destroy();
}

TEST(NetworkDefaultsTest, TheConfigurationDiffersFromTheEnginesOnlyInTheCookieJar) {
  const CQXNetworkConfiguration engine;
  CQXNetworkConfiguration configuration = MakeDefaultNetworkConfiguration();
  EXPECT_FALSE(engine.IsCookieJarEnabled());
  EXPECT_TRUE(configuration.IsCookieJarEnabled());
  EXPECT_EQ(configuration.GetResponseCacheSize(), 7340032u);
  EXPECT_EQ(configuration.GetPersistentCacheSize(), 52428800u);
  EXPECT_EQ(configuration.GetPersistentCacheSize(), engine.GetPersistentCacheSize());
  EXPECT_EQ(configuration.IsHeuristicExpiryEnabled(), engine.IsHeuristicExpiryEnabled());
}

}  // namespace networkdefaultstest
}  // namespace qx::react
