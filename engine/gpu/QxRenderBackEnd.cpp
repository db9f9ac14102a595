/*
 * Holds the choice in a lone atomic flag, relaxed since it publishes no other data.
 */
#include "gpu/QxRenderBackEnd.h"

#include <atomic>

namespace {

std::atomic<bool> g_nullBackEnd{false};

}  // namespace

bool CQXRenderBackEnd::IsNull() { return g_nullBackEnd.load(std::memory_order_relaxed); }

void CQXRenderBackEnd::SetNull(bool isNull) { g_nullBackEnd.store(isNull, std::memory_order_relaxed); }
