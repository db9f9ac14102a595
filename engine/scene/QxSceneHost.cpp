/*
 * Keeps one process-wide host pointer without owning it, so whoever installs a host must replace
 * it or set null before destroying that host.
 */
#include "scene/QxSceneHost.h"

namespace {
IQXSceneHost* g_applicationHost = nullptr;
}  // namespace

IQXSceneHost* IQXSceneHost::GetApplicationHost() { return g_applicationHost; }

void IQXSceneHost::SetApplicationHost(IQXSceneHost* host) { g_applicationHost = host; }
