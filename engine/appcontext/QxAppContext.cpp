/*
 * Keeps one heap-allocated context behind a file-level pointer and hands out what the setters
 * stored, logging a warning for whatever is still null. After Destroy, pointers from an earlier
 * GetInstance dangle, so fetch the context anew.
 */
#include "appcontext/QxAppContext.h"

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxScreen.h"

namespace {

constexpr const char* kAppContextTag = "CQXAppContext";
CQXAppContext* g_context = nullptr;

// Passes value through unchanged, so a getter warns and returns in one expression; callers still
// handle null.
template <typename T>
T* WarnWhenNull(T* value, const char* message) {
  if (value == nullptr) {
    QX_LOG(kAppContextTag, CQXLogSeverity::Warning, "%s", message);
  }
  return value;
}

}  // namespace

CQXAppContext* CQXAppContext::GetInstance() {
  if (g_context == nullptr) {
    g_context = new CQXAppContext;
  }
  return g_context;
}

void CQXAppContext::Destroy() {
  delete g_context;
  g_context = nullptr;
}

CQXAppContext::CQXAppContext() = default;
// Defined here because deleting m_screen needs the complete CQXScreen, which the header only
// forward-declares.
CQXAppContext::~CQXAppContext() = default;

CQXApp* CQXAppContext::GetApp() const { return WarnWhenNull(m_app, "Undefined application object"); }
const CQXAppPaths* CQXAppContext::GetAppPaths() const {
  return WarnWhenNull(m_appPaths, "Undefined application object");
}
CQXSurface* CQXAppContext::GetSurface() const { return WarnWhenNull(m_surface, "Undefined surface"); }
CQXScreen* CQXAppContext::GetScreen() const { return WarnWhenNull(m_screen.get(), "Undefined screen"); }

void CQXAppContext::SetScreen(std::unique_ptr<CQXScreen> screen) { m_screen = std::move(screen); }
