/*
 * Publishes one process-wide pointer atomically; it is not owned, so whoever installs it keeps the
 * object alive.
 */
#include "asset/core/QxAssetServices.h"

#include <atomic>

namespace {
std::atomic<IQXAssetServices*> g_services{nullptr};
}  // namespace

IQXAssetServices* IQXAssetServices::GetInstance() { return g_services.load(std::memory_order_acquire); }

void IQXAssetServices::SetInstance(IQXAssetServices* services) {
  g_services.store(services, std::memory_order_release);
}
