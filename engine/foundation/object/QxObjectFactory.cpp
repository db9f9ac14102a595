/*
 * Answers engine-wide questions through one registered host: creation by class name goes from host
 * to factory to object and gives null if either link is absent, and placeholders stay hidden
 * without a host.
 */
#include "foundation/object/QxObjectFactory.h"

#include <atomic>

namespace {
// Not owned: replacing the host does not delete the former one.
std::atomic<IQXObjectHost*> g_host{nullptr};
}  // namespace

IQXObjectHost* IQXObjectHost::GetInstance() { return g_host.load(std::memory_order_acquire); }

void IQXObjectHost::SetInstance(IQXObjectHost* host) { g_host.store(host, std::memory_order_release); }

void* QxObjectFactoryDetail::CreateFromFactory(const CQXRuntimeTypeInfo& base, const CQXString& className) {
  const IQXObjectHost* host = IQXObjectHost::GetInstance();
  IQXObjectFactory* factory = host != nullptr ? host->GetObjectFactory() : nullptr;
  return factory != nullptr ? factory->CreateObject(base, className) : nullptr;
}

bool QxShowPlaceholders() {
  const IQXObjectHost* host = IQXObjectHost::GetInstance();
  return host != nullptr && host->GetShowPlaceholders();
}
