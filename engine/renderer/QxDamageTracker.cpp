#include "renderer/QxDamageTracker.h"

void CQXDamageTracker::SetScreenSize(int32_t width, int32_t height) {
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  Reset();
}

void CQXDamageTracker::Reset() {
  m_items.clear();
  m_historyCount = 0;
  m_all = true;
  m_allNext = false;
}

void CQXDamageTracker::BeginFrame() {
  ++m_frame;
  m_damage = CQXScissorRect{};
  m_all = m_allNext || m_historyCount == 0;
  m_allNext = false;
}

void CQXDamageTracker::Damage(const Item& item) {
  if (!item.known) {
    m_all = true;
    return;
  }
  m_damage = QxUniteScissorRects(m_damage, item.rect);
}

void CQXDamageTracker::AddItem(uint64_t identity, const CQXScissorRect* rect, uint64_t state) {
  Item now;
  now.known = rect != nullptr;
  if (rect != nullptr) now.rect = *rect;
  now.state = state;
  now.frame = m_frame;
  // A node may draw several items in one frame; each later one of the frame takes a key of its own.
  uint64_t key = identity;
  auto found = m_items.find(key);
  while (found != m_items.end() && found->second.frame == m_frame) {
    key = key * 0x9E3779B97F4A7C15ull + 1;
    found = m_items.find(key);
  }
  if (found == m_items.end()) {
    Damage(now);
    m_items.emplace(key, now);
    return;
  }
  Item& before = found->second;
  if (before.known != now.known || before.state != now.state || !(before.rect == now.rect)) {
    Damage(before);
    Damage(now);
  }
  before = now;
}

void CQXDamageTracker::EndFrame() {
  for (auto it = m_items.begin(); it != m_items.end();) {
    if (it->second.frame != m_frame) {
      Damage(it->second);
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
  // A frame is drawn only when something changed; finding nothing means a change no item shows.
  if (m_damage.IsEmpty()) m_all = true;
  for (int32_t i = kHistory - 1; i > 0; --i) m_history[i] = m_history[i - 1];
  m_history[0] = GetFrameDamage();
  if (m_historyCount < kHistory) ++m_historyCount;
}

void CQXDamageTracker::DamageAllAfterDraw() {
  m_all = true;
  m_allNext = true;
  if (m_historyCount > 0) m_history[0].reset();
}

std::optional<CQXScissorRect> CQXDamageTracker::GetFrameDamage() const {
  if (m_all) return std::nullopt;
  return QxIntersectScissorRects(m_damage, CQXScissorRect{0, 0, m_width, m_height});
}

std::optional<CQXScissorRect> CQXDamageTracker::GetRegion(int32_t age) const {
  if (age <= 0 || age > m_historyCount) return std::nullopt;
  CQXScissorRect region;
  for (int32_t i = 0; i < age; ++i) {
    if (!m_history[i]) return std::nullopt;
    region = QxUniteScissorRects(region, *m_history[i]);
  }
  return region;
}
