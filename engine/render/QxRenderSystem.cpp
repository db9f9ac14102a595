/*
 * Keeps the back-end choice in one atomic flag; relaxed order is enough because no other data is
 * published through it.
 */
#include "render/QxRenderSystem.h"

#include <atomic>

namespace {

std::atomic<bool> g_nullRenderer{false};

}  // namespace

bool CQXRenderSystem::IsNullRenderer() { return g_nullRenderer.load(std::memory_order_relaxed); }

void CQXRenderSystem::SetNullRenderer(bool nullRenderer) {
  g_nullRenderer.store(nullRenderer, std::memory_order_relaxed);
}
