/*
 * Names the module and builds it from a bundle URL, which becomes text once, at creation, and
 * stays fixed from then on.
 */
#include "modules/system/SourceCodeModule.h"

#include "foundation/string/QxUrl.h"

namespace qx::react {

const std::string& SourceCodeModule::GetStaticName() {
  static const std::string NAME = "SourceCode";
  return NAME;
}

std::unique_ptr<NativeModuleBase> SourceCodeModule::Create(const CQXUrl& bundleUrl) {
  return std::make_unique<SourceCodeModule>(bundleUrl.ToString(CQXUrl::All, false).GetStdString());
}

}  // namespace qx::react
