#pragma once
// The "SourceCode" module: tells JavaScript where the running bundle came from, as its only
// export, the constant "scriptURL". The bridge registers it itself at every start, made from the
// URL of the bundle loader in use then.

#include <memory>
#include <string>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

class CQXUrl;

namespace qx::react {

class SourceCodeModule : public NativeModule<SourceCodeModule>, public CQXSignalHandler {
 public:
  explicit SourceCodeModule(std::string scriptUrl) : m_scriptUrl(std::move(scriptUrl)) {}

  static const std::string& GetStaticName();
  // The module for a bundle loaded from bundleUrl, printed whole and as written; an empty URL
  // (a bundle given as a string) gives the empty text.
  static std::unique_ptr<NativeModuleBase> Create(const CQXUrl& bundleUrl);

  qx::dyn::Value GetScriptURL() const { return m_scriptUrl; }
  QX_REACT_CONSTANT(SourceCodeModule, "scriptURL", GetScriptURL);

 private:
  const std::string m_scriptUrl;
};

}  // namespace qx::react
