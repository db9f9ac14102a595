#pragma once
// What changed on the screen from one frame to the next, and what a back buffer of a given age
// must have redrawn. Each frame hands in the items it draws on the screen (an identity, the screen
// rectangle its pixels stay in, a state that changes whenever its drawing does); an item that
// comes, goes, moves or changes damages its old and its new rectangle. An item that cannot tell
// its rectangle, and a frame marked whole, damage the whole screen.
//
// Rectangles are in screen pixels with the origin at the top left.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "gpu/QxRenderState.h"

// Damage as a few rectangles, so that two changes far apart redraw two small rectangles rather
// than the box between them. A rectangle that overlaps another, or whose union with it wastes
// little, joins it; past kMaxRects a new one joins the one whose union with it wastes least.
class CQXDamageRegion {
 public:
  static constexpr int32_t kMaxRects = 6;

  // An empty rectangle adds nothing.
  void Add(const CQXScissorRect& rect);
  void Add(const CQXDamageRegion& region);
  int32_t GetCount() const { return m_count; }
  const CQXScissorRect* begin() const { return m_rects; }
  const CQXScissorRect* end() const { return m_rects + m_count; }
  bool IsEmpty() const { return m_count == 0; }
  // The pixels the rectangles cover (they never overlap).
  int64_t GetArea() const;
  // The smallest rectangle that holds them all.
  CQXScissorRect GetBounds() const;

 private:
  CQXScissorRect m_rects[kMaxRects];
  int32_t m_count = 0;
};

class CQXDamageTracker {
 public:
  // The frames remembered: a buffer older than this is redrawn whole.
  static constexpr int32_t kHistory = 4;

  // A new size forgets everything: the next frame is whole.
  void SetScreenSize(int32_t width, int32_t height);
  void BeginFrame();
  // rect null: the item cannot tell where it draws.
  void AddItem(uint64_t identity, const CQXScissorRect* rect, uint64_t state);
  // The frame changes everything (or draws what items cannot describe).
  void DamageAll() { m_all = true; }
  // Compares the items with the last frame's; the result is the frame's damage. A frame in which
  // no item changed is whole: it was drawn for a change that the items do not show.
  void EndFrame();
  // Something drew over the last ended frame outside its items: that frame and the next are whole.
  void DamageAllAfterDraw();
  // The frame's damage, clipped to the screen; null when it is all of it.
  std::optional<CQXDamageRegion> GetFrameDamage() const;
  // What a back buffer that holds the frame of age frames ago (0: unknown content) must have
  // redrawn for the ended frame; null: all of it.
  std::optional<CQXDamageRegion> GetRegion(int32_t age) const;
  // Forgets every item and frame.
  void Reset();

 private:
  struct Item {
    CQXScissorRect rect;
    bool known = false;
    uint64_t state = 0;
    uint64_t frame = 0;
  };
  void Damage(const Item& item);

  std::unordered_map<uint64_t, Item> m_items;
  uint64_t m_frame = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_all = true;
  bool m_allNext = false;
  // Whether an item changed, on the screen or off it.
  bool m_changed = false;
  CQXDamageRegion m_damage;
  // The damage of the last frames, newest first; nullopt: whole.
  std::optional<CQXDamageRegion> m_history[kHistory];
  int32_t m_historyCount = 0;
};
