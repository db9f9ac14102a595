/*
 * Remembers whether a load is the first, and supplies empty URLs for loaders that have none.
 */
#include "bridge/JsBundleLoader.h"

namespace qx::react {

void JsBundleLoader::Load(bool initialLoad) {
  // Set before DoLoad, which may reach the delegate before it returns, since ShouldResumeUpdates
  // reads the flag.
  m_initialLoad = initialLoad;
  DoLoad();
}

bool JsBundleLoader::ShouldResumeUpdates() const { return !m_initialLoad || IsAsynchronous(); }

const CQXUrl& JsBundleLoader::GetBundleUrl() const { return CQXUrl::GetEmpty(); }

const CQXUrl& JsBundleLoader::GetDebuggerProxyUrl() const { return CQXUrl::GetEmpty(); }

const CQXUrl& JsBundleLoader::GetDevToolsLaunchUrl() const { return CQXUrl::GetEmpty(); }

CQXUrl JsBundleLoader::MakeSourceUrl(const CQXString& text) {
  CQXUrl url;
  url.SetPath(text);
  return url;
}

}  // namespace qx::react
