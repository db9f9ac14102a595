/*
 * Keeps one process-wide factory pointer that Create calls for each new animation; its acquire
 * load pairs with the release store in SetFactory.
 */
#include "scene/node/QxNodeAnimation.h"

#include <atomic>

namespace {
std::atomic<IQXNodeAnimation::Factory> g_factory{nullptr};
}  // namespace

void IQXNodeAnimation::SetFactory(Factory factory) { g_factory.store(factory, std::memory_order_release); }

std::unique_ptr<IQXNodeAnimation> IQXNodeAnimation::Create() {
  const Factory factory = g_factory.load(std::memory_order_acquire);
  return factory != nullptr ? factory() : nullptr;
}
