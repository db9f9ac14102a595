/*
 * Holds one process-wide reader pointer without owning it; the release store lets an acquiring
 * thread see the finished object.
 */
#include "asset/decoders/QxCompositionReader.h"

#include <atomic>

namespace {
std::atomic<IQXCompositionReader*> g_reader{nullptr};
}  // namespace

IQXCompositionReader* IQXCompositionReader::GetInstance() { return g_reader.load(std::memory_order_acquire); }

void IQXCompositionReader::SetInstance(IQXCompositionReader* reader) {
  g_reader.store(reader, std::memory_order_release);
}
