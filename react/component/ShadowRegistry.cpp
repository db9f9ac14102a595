#include "component/ShadowRegistry.h"

#include <optional>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {

constexpr const char* kShadowRegistryTag = "ShadowRegistry";

}  // namespace

ShadowRegistry::ShadowRegistry() { m_nodes.max_load_factor(1.0f); }

ShadowRegistry::~ShadowRegistry() { Clear(); }

ShadowRegistry::ShadowRegistry(ShadowRegistry&& other) noexcept : m_nodes(std::move(other.m_nodes)) {
  other.m_nodes.clear();
}

ShadowRegistry& ShadowRegistry::operator=(ShadowRegistry&& other) noexcept {
  if (this != &other) {
    Clear();
    m_nodes = std::move(other.m_nodes);
    other.m_nodes.clear();
  }
  return *this;
}

void ShadowRegistry::Add(std::unique_ptr<ReactComponent> node) {
  if (node == nullptr) {
    return;
  }
  const uint64_t tag = node->GetTag();
  // try_emplace leaves node untouched when the tag is taken, so the newcomer goes with it.
  m_nodes.try_emplace(tag, std::move(node));
}

ReactComponent* ShadowRegistry::Get(uint64_t tag) const {
  const auto found = m_nodes.find(tag);
  return found != m_nodes.end() ? found->second.get() : nullptr;
}

void ShadowRegistry::DestroySubtree(uint64_t tag) {
  QX_PROFILER_BLOCK("Destroying Subtree");
  ReactComponent* node = Get(tag);
  if (node == nullptr) {
    QX_LOG(kShadowRegistryTag, CQXLogSeverity::Error, "%s: Tag %llu not found!", "Assertion failed",
           static_cast<unsigned long long>(tag));
    return;
  }
  DismantleChildren(*node);
  node->RemoveFromParent();
  m_nodes.erase(tag);
}

void ShadowRegistry::DismantleChildren(ReactComponent& node) {
  // Each child is detached before it is deleted, so every hook sees a live parent and child.
  node.RemoveAllChildren([this](ReactComponent& child) { DismantleChildren(child); },
                         [this](ReactComponent& child) { m_nodes.erase(child.GetTag()); });
}

void ShadowRegistry::Clear() {
  QX_PROFILER_BLOCK("Destroying Registry");
  std::optional<size_t> previousSize;
  while (!m_nodes.empty()) {
    // A pass that destroyed nothing means no node is a root: the links form a cycle.
    if (previousSize == m_nodes.size()) {
      QX_LOG(kShadowRegistryTag, CQXLogSeverity::Error, "Failed to destroy all children. Infinite loop detected!");
      break;
    }
    previousSize = m_nodes.size();
    for (const auto& [tag, node] : m_nodes) {
      if (node->GetParent() == nullptr) {
        DestroySubtree(tag);
        break;
      }
    }
  }
  m_nodes.clear();
}

std::unique_ptr<ReactComponent> CreateShadowNode(const CQXString& className) {
  return QxCreateByName<ReactComponent>(className);
}

}  // namespace qx::react
