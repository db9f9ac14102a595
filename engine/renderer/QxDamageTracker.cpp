#include "renderer/QxDamageTracker.h"

namespace {

int64_t AreaOf(const CQXScissorRect& rect) { return rect.IsEmpty() ? 0 : int64_t{rect.width} * rect.height; }

// The pixels the union of two rectangles holds that neither of them does.
int64_t WasteOf(const CQXScissorRect& a, const CQXScissorRect& b) {
  return AreaOf(QxUniteScissorRects(a, b)) - AreaOf(a) - AreaOf(b) + AreaOf(QxIntersectScissorRects(a, b));
}

// A pass of its own costs a walk of the draw list; a union that wastes less than this many pixels,
// or less than half what the two hold, is redrawn at less cost.
constexpr int64_t kLittleWaste = 64 * 64;

bool JoinsWith(const CQXScissorRect& a, const CQXScissorRect& b) {
  if (!QxIntersectScissorRects(a, b).IsEmpty()) return true;
  const int64_t waste = WasteOf(a, b);
  return waste <= kLittleWaste || waste * 2 <= AreaOf(a) + AreaOf(b);
}

}  // namespace

void CQXDamageRegion::Add(const CQXScissorRect& rect) {
  if (rect.IsEmpty()) return;
  CQXScissorRect grown = rect;
  // A union may reach rectangles that the new one alone did not: look at them all again.
  for (int32_t i = 0; i < m_count;) {
    if (JoinsWith(m_rects[i], grown)) {
      grown = QxUniteScissorRects(grown, m_rects[i]);
      m_rects[i] = m_rects[--m_count];
      i = 0;
    } else {
      ++i;
    }
  }
  if (m_count < kMaxRects) {
    m_rects[m_count++] = grown;
    return;
  }
  int32_t best = 0;
  for (int32_t i = 1; i < m_count; ++i)
    if (WasteOf(m_rects[i], grown) < WasteOf(m_rects[best], grown)) best = i;
  const CQXScissorRect joined = QxUniteScissorRects(m_rects[best], grown);
  m_rects[best] = m_rects[--m_count];
  Add(joined);
}

void CQXDamageRegion::Add(const CQXDamageRegion& region) {
  for (const CQXScissorRect& rect : region) Add(rect);
}

int64_t CQXDamageRegion::GetArea() const {
  int64_t area = 0;
  for (const CQXScissorRect& rect : *this) area += AreaOf(rect);
  return area;
}

CQXScissorRect CQXDamageRegion::GetBounds() const {
  CQXScissorRect bounds;
  for (const CQXScissorRect& rect : *this) bounds = QxUniteScissorRects(bounds, rect);
  return bounds;
}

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
  m_damage = CQXDamageRegion{};
  m_changed = false;
  m_all = m_allNext || m_historyCount == 0;
  m_allNext = false;
}

void CQXDamageTracker::Damage(const Item& item) {
  m_changed = true;
  if (!item.known) {
    m_all = true;
    return;
  }
  m_damage.Add(QxIntersectScissorRects(item.rect, CQXScissorRect{0, 0, m_width, m_height}));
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
  if (!m_changed) m_all = true;
  for (int32_t i = kHistory - 1; i > 0; --i) m_history[i] = m_history[i - 1];
  m_history[0] = GetFrameDamage();
  if (m_historyCount < kHistory) ++m_historyCount;
}

void CQXDamageTracker::DamageAllAfterDraw() {
  m_all = true;
  m_allNext = true;
  if (m_historyCount > 0) m_history[0].reset();
}

std::optional<CQXDamageRegion> CQXDamageTracker::GetFrameDamage() const {
  if (m_all) return std::nullopt;
  return m_damage;
}

std::optional<CQXDamageRegion> CQXDamageTracker::GetRegion(int32_t age) const {
  if (age <= 0 || age > m_historyCount) return std::nullopt;
  CQXDamageRegion region;
  for (int32_t i = 0; i < age; ++i) {
    if (!m_history[i]) return std::nullopt;
    region.Add(*m_history[i]);
  }
  return region;
}
