#include "renderer/QxDrawList.h"

void CQXDrawList::AddCallback(std::function<void()> callback) {
  if (!callback) return;
  m_callbacks.push_back(std::move(callback));
  m_entries.push_back({Callback, nullptr, &m_callbacks.back()});
}

void CQXDrawList::Reset() {
  m_entries.clear();
  m_callbacks.clear();
}
