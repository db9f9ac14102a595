#pragma once
// The renderer's shadow copy of the GL fixed-function state. Setting an item never calls GL: each
// item remembers whether it changed since it was last sent, and Apply, which the renderer runs
// right before every draw and clear, sends only the changed items in a fixed order. Nested drawing
// (render targets, masks, vector paths) saves an item with Push and restores it with Pop.
//
// The GL kind sends to the current context; the null kind keeps the same data and sends nothing.
// The renderer owns the one render state; the rest of the engine changes its items directly.
//
// Threads: the main (draw) thread only; the GL kind's Apply needs the GL context current.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/value/QxColor.h"

// Rectangles are stored with a top-left origin, as the scene sees the target; Apply turns them
// into GL's bottom-left origin with the target height.
struct CQXViewport {
  CQXViewport() = default;
  CQXViewport(int32_t x_, int32_t y_, int32_t width_, int32_t height_) : x(x_), y(y_), width(width_), height(height_) {}
  void Set(int32_t x_, int32_t y_, int32_t width_, int32_t height_) { *this = CQXViewport(x_, y_, width_, height_); }

  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const CQXViewport&) const = default;
};

struct CQXScissorRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const CQXScissorRect&) const = default;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// The overlap of two rectangles; an empty rectangle at the origin when they do not overlap.
inline CQXScissorRect QxIntersectScissorRects(const CQXScissorRect& a, const CQXScissorRect& b) {
  const int32_t left = a.x > b.x ? a.x : b.x;
  const int32_t top = a.y > b.y ? a.y : b.y;
  const int32_t right = a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width;
  const int32_t bottom = a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height;
  if (left < right && top < bottom) return CQXScissorRect{left, top, right - left, bottom - top};
  return CQXScissorRect{};
}

// The smallest rectangle that holds both; an empty one adds nothing.
inline CQXScissorRect QxUniteScissorRects(const CQXScissorRect& a, const CQXScissorRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  const int32_t left = a.x < b.x ? a.x : b.x;
  const int32_t top = a.y < b.y ? a.y : b.y;
  const int32_t right = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
  const int32_t bottom = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
  return CQXScissorRect{left, top, right - left, bottom - top};
}

// One cached setting. A new item is changed and forced, so the first Apply sends it even when it
// is set to the value it already holds. Values compare with their own ==, which for colours
// allows FLT_EPSILON per channel.
template <typename T>
class CQXRenderStateItem {
 public:
  explicit CQXRenderStateItem(const T& value) : m_value(value) {}

  const T& Get() const { return m_value; }
  // An item that is already changed stays changed; an equal value only counts when forced.
  void Set(const T& value) {
    if (m_changed == 0) m_changed = (value == m_value) ? m_forced : 1;
    m_value = value;
  }
  void Push() { m_stack.push_back(m_value); }
  // Restores the last pushed value with the rule of Set; nothing when nothing was pushed.
  void Pop() {
    if (m_stack.empty()) return;
    T value = m_stack.back();
    m_stack.pop_back();
    Set(value);
  }
  size_t StackDepth() const { return m_stack.size(); }

  bool IsChanged() const { return m_changed != 0; }
  bool IsForced() const { return m_forced != 0; }
  // Sends the item again at the next Apply, for when GL state was changed behind the cache.
  void MarkChanged() {
    m_changed = 1;
    m_forced = 1;
  }
  void ClearChanged() {
    m_changed = 0;
    m_forced = 0;
  }

 private:
  uint8_t m_changed = 1;
  uint8_t m_forced = 1;
  T m_value;
  std::vector<T> m_stack;
};

class CQXRenderState {
 public:
  // The GL or the null kind, as the render system's null-renderer choice says. The target size is
  // the application surface's until the renderer binds another target.
  static std::unique_ptr<CQXRenderState> Create(int32_t targetWidth, int32_t targetHeight);

  virtual ~CQXRenderState() = default;
  CQXRenderState(const CQXRenderState&) = delete;
  CQXRenderState& operator=(const CQXRenderState&) = delete;

  // Sends the changed items and clears their flags.
  virtual void Apply() = 0;
  // Every item is sent again at the next Apply.
  void Invalidate();
  // While a bound is set, GL scissors to it whatever the scissor items say (a rectangle of theirs
  // is clipped by it): a frame that redraws only part of the screen. Null takes it away.
  void SetScissorBound(const CQXScissorRect* bound);
  const CQXScissorRect* GetScissorBound() const { return m_hasScissorBound ? &m_scissorBound : nullptr; }

  // Blend modes: 0 off, 1 premultiplied source over, 2..16 the renderer's special modes (masks use
  // 5 and 6; 7 blends by the blend colour's alpha).
  CQXRenderStateItem<CQXViewport>& Viewport() { return m_viewport; }
  CQXRenderStateItem<CQXColor>& ClearColor() { return m_clearColor; }
  CQXRenderStateItem<bool>& ScissorTest() { return m_scissorTest; }
  CQXRenderStateItem<CQXScissorRect>& ScissorRect() { return m_scissorRect; }
  CQXRenderStateItem<bool>& DepthTest() { return m_depthTest; }
  CQXRenderStateItem<bool>& DepthWrite() { return m_depthWrite; }
  // 0..7: never, less, equal, less or equal, greater, not equal, greater or equal, always.
  CQXRenderStateItem<int32_t>& DepthFunction() { return m_depthFunction; }
  CQXRenderStateItem<bool>& StencilTest() { return m_stencilTest; }
  // 0..8; the low two stencil bits count windings, bit L + 1 marks clip nesting level L.
  CQXRenderStateItem<int32_t>& StencilMode() { return m_stencilMode; }
  CQXRenderStateItem<uint8_t>& StencilLevel() { return m_stencilLevel; }
  CQXRenderStateItem<bool>& Blending() { return m_blending; }
  CQXRenderStateItem<bool>& ColorWrite() { return m_colorWrite; }
  CQXRenderStateItem<int32_t>& BlendMode() { return m_blendMode; }
  CQXRenderStateItem<CQXColor>& BlendColor() { return m_blendColor; }
  // 0 none, 1 front faces, 2 back faces.
  CQXRenderStateItem<int32_t>& CullMode() { return m_cullMode; }
  // 0 clockwise, 1 counter-clockwise.
  CQXRenderStateItem<int32_t>& FrontFace() { return m_frontFace; }
  // 0 triangles, 1 triangle strip, 2 points; read by the draw calls, never sent by Apply.
  CQXRenderStateItem<int32_t>& PrimitiveType() { return m_primitiveType; }

  // The height of the bound target flips rectangles into GL's origin.
  int32_t GetTargetWidth() const { return m_targetWidth; }
  int32_t GetTargetHeight() const { return m_targetHeight; }
  void SetTargetSize(int32_t width, int32_t height) {
    m_targetWidth = width;
    m_targetHeight = height;
  }

 protected:
  CQXRenderState(int32_t targetWidth, int32_t targetHeight);

 private:
  CQXRenderStateItem<CQXViewport> m_viewport{CQXViewport{}};
  CQXRenderStateItem<CQXColor> m_clearColor{CQXColor(0.0f, 0.0f, 0.0f, 0.0f)};
  CQXRenderStateItem<bool> m_scissorTest{false};
  CQXRenderStateItem<CQXScissorRect> m_scissorRect{CQXScissorRect{}};
  CQXScissorRect m_scissorBound;
  bool m_hasScissorBound = false;
  int32_t m_targetWidth = 0;
  int32_t m_targetHeight = 0;
  CQXRenderStateItem<bool> m_depthTest{false};
  CQXRenderStateItem<bool> m_depthWrite{false};
  CQXRenderStateItem<int32_t> m_depthFunction{3};
  CQXRenderStateItem<bool> m_stencilTest{false};
  CQXRenderStateItem<int32_t> m_stencilMode{0};
  CQXRenderStateItem<uint8_t> m_stencilLevel{0};
  CQXRenderStateItem<bool> m_blending{true};
  CQXRenderStateItem<bool> m_colorWrite{false};
  CQXRenderStateItem<int32_t> m_blendMode{1};
  CQXRenderStateItem<CQXColor> m_blendColor{CQXColor(0.0f, 0.0f, 0.0f, 0.0f)};
  CQXRenderStateItem<int32_t> m_cullMode{2};
  CQXRenderStateItem<int32_t> m_frontFace{1};
  CQXRenderStateItem<int32_t> m_primitiveType{0};
};

class CQXRenderStateGL2 final : public CQXRenderState {
 public:
  CQXRenderStateGL2(int32_t targetWidth, int32_t targetHeight) : CQXRenderState(targetWidth, targetHeight) {}
  void Apply() override;
};

class CQXRenderStateNull final : public CQXRenderState {
 public:
  CQXRenderStateNull(int32_t targetWidth, int32_t targetHeight) : CQXRenderState(targetWidth, targetHeight) {}
  void Apply() override {}
};
