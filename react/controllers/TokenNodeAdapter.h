#pragma once
// A node adapter that stands for an object which answers the adapter's questions itself but whose
// lifetime is not the list's: the list owns the token adapter, the object stays with its owner.
// The token forwards item count, size, building and release to the object and re-emits the
// object's item signals as its own, so the list hears of insertions, removals and moves.
//
// T provides GetItemCount, GetItemSize, BuildItem and ReleaseItem as CQXNodeAdapter declares them,
// and the three item signals ItemInserted, ItemRemoved and ItemMoved. The object must outlive the
// token, or take it out of its list before it goes.
//
// Threads: main thread only, like the list.

#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <utility>

#include "view/list/QxNodeAdapter.h"

namespace qx {

template <class T>
class TokenNodeAdapter : public CQXNodeAdapter {
 public:
  explicit TokenNodeAdapter(T* target) : m_target(target) {
    if (m_target == nullptr) return;
    m_target->ItemInserted.Connect(ItemInserted);
    m_target->ItemRemoved.Connect(ItemRemoved);
    m_target->ItemMoved.Connect(ItemMoved);
  }

  uint32_t GetItemCount() override { return m_target != nullptr ? m_target->GetItemCount() : 0u; }
  glm::vec3 GetItemSize(uint32_t index) override {
    return m_target != nullptr ? m_target->GetItemSize(index) : glm::vec3(0.0f);
  }
  std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) override {
    return m_target != nullptr ? m_target->BuildItem(index, manager) : nullptr;
  }
  void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) override {
    if (m_target != nullptr) m_target->ReleaseItem(index, std::move(node));
  }

  T* GetTarget() const { return m_target; }

 private:
  T* m_target;
};

}  // namespace qx
