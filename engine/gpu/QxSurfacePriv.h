#pragma once
// The back ends of CQXSurface. CQXSurfacePriv keeps what every back end stores; the GL back ends
// derive from CQXSurfaceBaseOpenGL, which runs GL detection when the display is initialised.

#include <cstdint>
#include <memory>

#include "gpu/QxSurface.h"

class CQXSurfacePriv {
 public:
  virtual ~CQXSurfacePriv();
  virtual void SwapBuffers();
  // The count rectangles at rects (top-left origin) are what changed; a back end that cannot say
  // so swaps it all.
  virtual void SwapBuffersWithDamage(const CQXScissorRect* rects, int32_t count) {
    (void)rects;
    (void)count;
    SwapBuffers();
  }
  // 0: unknown (see CQXSurface::GetBufferAge).
  virtual int32_t GetBufferAge() const { return 0; }
  virtual void SetSize(int32_t width, int32_t height);
  virtual CQXSurfaceStrellan* GetStrellanSurface();
  // 0 when the back end is ready; anything else makes surface creation fail.
  virtual int32_t Init(int32_t argument);
  // Called by the surface before it deletes the back end.
  virtual void Destroy();
  virtual void OnRenderingThrottledChanged();

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  void SetConfigFlags(uint8_t first, uint8_t second);
  uint8_t GetConfigFlag1() const { return m_configFlag1; }
  uint8_t GetConfigFlag2() const { return m_configFlag2; }
  void SetOption(int32_t option) { m_option = option; }
  int32_t GetOption() const { return m_option; }
  void SetRenderingThrottledFlag(bool throttled) { m_renderingThrottled = throttled ? 1 : 0; }
  bool IsRenderingThrottled() const { return m_renderingThrottled != 0; }
  void SetOwner(CQXSurface* owner) { m_owner = owner; }
  CQXSurface* GetOwner() const { return m_owner; }

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint8_t m_configFlag1 = 0;
  uint8_t m_configFlag2 = 0;
  int32_t m_option = 0;
  uint8_t m_renderingThrottled = 1;
  CQXSurface* m_owner = nullptr;
};

class CQXSurfaceBaseOpenGL : public CQXSurfacePriv {
 public:
  // Prepares GL on the current context: 0 when ready, -1 when not.
  virtual int32_t OpenglInitDisplay();

 protected:
  // Runs QxGLWrangler::Init: 0 on success (pending GL errors logged under label), else -1 after
  // logging "Unable to initialize QxGL Wrangler" with label as tag.
  static int32_t InitGLWrangler(const char* label);
};

// A generic OpenGL ES back end for a context that someone else presents: it never swaps.
class CQXSurfaceGLES : public CQXSurfaceBaseOpenGL {
 public:
  // Runs OpenglInitDisplay and succeeds whatever it gave, so a failed detection is only logged.
  int32_t Init(int32_t argument) override;
  int32_t OpenglInitDisplay() override;
};

// The back end of the null renderer: stores its size and does nothing else.
class CQXSurfaceNull : public CQXSurfacePriv {};

// The set-top port's back end for a surface (defined in platform/egl).
std::unique_ptr<CQXSurfacePriv> QxCreatePlatformSurfacePriv();
