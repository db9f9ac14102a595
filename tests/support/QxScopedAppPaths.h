#pragma once
// Makes folders the current application's asset and data folders for the life of the object, for
// tests that load local files without an application: "file" URLs are loaded only below those
// folders. The application recorded in the context stays; the previous folders come back at the
// end.

#include <string>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"

namespace qxtest {

class ScopedAppPaths {
 public:
  explicit ScopedAppPaths(const std::string& assetsPath, const std::string& dataPath = std::string()) {
    CQXAppContext* context = CQXAppContext::GetInstance();
    m_previousApp = context->GetApp();
    m_previousPaths = context->GetAppPaths();
    m_paths.SetAssetsPath(CQXString(assetsPath));
    m_paths.SetDataPath(CQXString(dataPath));
    context->SetApp(m_previousApp, &m_paths);
  }
  ~ScopedAppPaths() { CQXAppContext::GetInstance()->SetApp(m_previousApp, m_previousPaths); }
  ScopedAppPaths(const ScopedAppPaths&) = delete;
  ScopedAppPaths& operator=(const ScopedAppPaths&) = delete;

 private:
  CQXApp* m_previousApp = nullptr;
  const CQXAppPaths* m_previousPaths = nullptr;
  CQXAppPaths m_paths;
};

}  // namespace qxtest
