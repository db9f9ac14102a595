#pragma once
// The rendering surface: the engine's handle on the window it draws into. It knows the surface
// size, presents the back buffer at the end of each frame and, when created, runs GL version and
// extension detection on the context that the program has made current. The work is done by a
// back end chosen when the surface is made: the set-top port's EGL back end (CQXSurfaceStrellan,
// platform/egl), or the null back end when the render system's null renderer is chosen.
//
// Threads: the main (draw) thread only; nothing is locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/QxRenderState.h"

class CQXSurfacePriv;
class CQXSurfaceStrellan;

// What a surface is made from. Only the size means something to the back ends; the two flags
// and the Init argument are handed on as they are.
struct CQXSurfaceCreationInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t configFlag1 = 0;
  uint8_t configFlag2 = 0;
  int32_t initArgument = 0;
};

class CQXSurface {
 public:
  CQXSurface();
  // On a back end of the caller's (a test's buffers, a window of another kind).
  explicit CQXSurface(std::unique_ptr<CQXSurfacePriv> priv);
  // Lets the back end release what it holds, then deletes it.
  virtual ~CQXSurface();
  CQXSurface(const CQXSurface&) = delete;
  CQXSurface& operator=(const CQXSurface&) = delete;

  // Presents the frame (the back end's swap; the null back end does nothing), telling the
  // compositor only the damage set for it when the back end can; then the damage is whole again.
  virtual void SwapBuffers();
  // The frame to be presented changed only in the count rectangles at rects (screen pixels, origin
  // at the top left; none: nowhere); rects null: everywhere, as it is until set.
  void SetFrameDamage(const CQXScissorRect* rects, int32_t count);
  // How many frames ago the back buffer about to be drawn was last presented, when the back end
  // can tell: 1 the last frame, 2 the one before; 0 when its content is unknown.
  int32_t GetBufferAge() const;
  // Swaps so far: a buffer age counts every one of them, frames or not.
  uint64_t GetSwapCount() const { return m_swapCount; }

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // Records a new window size; nothing else changes.
  void Resize(int32_t width, int32_t height);

  // The EGL back end, or null when the surface has another one.
  CQXSurfaceStrellan* GetStrellanSurface() const;

  // Whether the frame loop paces itself (true when made); the back end is told of every change.
  void SetRenderingThrottled(bool throttled);
  bool IsRenderingThrottled() const;

  CQXSurfacePriv* GetPriv() const { return m_priv.get(); }

 private:
  std::unique_ptr<CQXSurfacePriv> m_priv;
  std::vector<CQXScissorRect> m_damage;
  bool m_damaged = false;
  uint64_t m_swapCount = 0;
};

namespace QxSurface {

// Makes a surface of the given size and initialises its back end, which runs GL detection for
// the GL back ends. Null only when the back end's Init fails; a failed GL detection is logged and
// still gives a surface.
std::unique_ptr<CQXSurface> CreateSurface(const CQXSurfaceCreationInfo& info, int32_t option);

}  // namespace QxSurface
