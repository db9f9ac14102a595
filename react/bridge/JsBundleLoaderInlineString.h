#pragma once
// A bundle held in memory, given to the constructor and handed over on the first load. A later
// load has nothing left to hand over: it shows an error line instead.

#include <memory>

#include "bridge/JsBundleLoader.h"

namespace qx::react {

class JsBundleLoaderInlineString : public JsBundleLoader {
 public:
  explicit JsBundleLoaderInlineString(std::unique_ptr<const facebook::react::JSBigString> script);

 protected:
  void DoLoad() override;

 private:
  std::unique_ptr<const facebook::react::JSBigString> m_script;
};

}  // namespace qx::react
