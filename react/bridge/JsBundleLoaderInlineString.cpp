/*
 * Hands its in-memory script to the delegate within the load call itself.
 */
#include "bridge/JsBundleLoaderInlineString.h"

#include "profiler/QxProfiler.h"

namespace qx::react {

JsBundleLoaderInlineString::JsBundleLoaderInlineString(std::unique_ptr<const facebook::react::JSBigString> script)
    : m_script(std::move(script)) {}

void JsBundleLoaderInlineString::DoLoad() {
  QX_PROFILER_BLOCK("Loading Inline Bundle");
  Delegate* delegate = GetDelegate();
  delegate->ShowLoadingScreen();
  if (!m_script) {
    delegate->ShowErrorScreen({"The inline bundle was handed over on the first load; there is none to load again."});
    return;
  }
  // The move empties m_script before the delegate's code runs, so even a reload made from inside
  // OnBundleLoaded meets the error branch.
  delegate->OnBundleLoaded(std::move(m_script), MakeSourceUrl("Inline String"));
}

}  // namespace qx::react
