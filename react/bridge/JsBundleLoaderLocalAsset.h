#pragma once
// A bundle file in the asset folder, read whole into memory on each load. A file that cannot be
// opened or read to its end is shown as an error line that names its path.

#include "bridge/JsBundleLoader.h"
#include "foundation/string/QxString.h"

namespace qx::react {

class JsBundleLoaderLocalAsset : public JsBundleLoader {
 public:
  // kDefaultLocalBundleName.
  JsBundleLoaderLocalAsset();
  // A name relative to the asset folder, with "/" between its folders.
  explicit JsBundleLoaderLocalAsset(CQXString name);

  // The bundle URL becomes the file URL of the name under the default asset locator's folder.
  void SetBundleName(CQXString name);

  const CQXUrl& GetBundleUrl() const override { return m_bundleUrl; }

 protected:
  void DoLoad() override;

 private:
  // The error line with the path, and the error logged.
  void ReportUnreadable(const CQXString& path, const std::string& reason);

  CQXUrl m_bundleUrl;
};

}  // namespace qx::react
