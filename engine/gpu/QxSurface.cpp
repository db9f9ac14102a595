/*
 * Forwards the surface's calls to the back end it owns, and itself keeps only the damage set for
 * the next swap and the count of swaps. CreateSurface hands the back end its option, size and
 * flags before Init, so that Init can use them. The GLES back end's Init goes on to the wrangler,
 * which needs a current GL context.
 */
#include "gpu/QxSurface.h"

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxRenderBackEnd.h"
#include "gpu/QxSurfacePriv.h"
#include "profiler/QxProfiler.h"

namespace {

constexpr CQXProfilerBlockDescriptor kCreateSurfaceBlock{"Create Rendering Surface", __FILE__, __LINE__,
                                                         EQXProfilerBlockType::Block, 0};

}  // namespace

CQXSurfacePriv::~CQXSurfacePriv() = default;

void CQXSurfacePriv::SwapBuffers() {}

void CQXSurfacePriv::SetSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

CQXSurfaceStrellan* CQXSurfacePriv::GetStrellanSurface() { return nullptr; }

int32_t CQXSurfacePriv::Init(int32_t) { return 0; }

void CQXSurfacePriv::Destroy() {}

void CQXSurfacePriv::OnRenderingThrottledChanged() {}

void CQXSurfacePriv::SetConfigFlags(uint8_t first, uint8_t second) {
  m_configFlag1 = first;
  m_configFlag2 = second;
}

int32_t CQXSurfaceBaseOpenGL::OpenglInitDisplay() { return 0; }

int32_t CQXSurfaceBaseOpenGL::InitGLWrangler(const char* label) {
  if (!QxGLWrangler::Init()) {
    QX_LOG(label, CQXLogSeverity::Error, "Unable to initialize QxGL Wrangler");
    return -1;
  }
  QxGLCheckError(label);
  return 0;
}

// The -1 of a failed detection is dropped here, so CreateSurface does not see it.
int32_t CQXSurfaceGLES::Init(int32_t) {
  OpenglInitDisplay();
  return 0;
}

int32_t CQXSurfaceGLES::OpenglInitDisplay() { return InitGLWrangler("CQXSurfaceGLES::OpenglInitDisplay"); }

CQXSurface::CQXSurface() {
  if (CQXRenderBackEnd::IsNull()) {
    m_priv = std::make_unique<CQXSurfaceNull>();
  } else {
    m_priv = QxCreatePlatformSurfacePriv();
  }
  m_priv->SetOwner(this);
}

// The back end must not be null: it is given its owner at once.
CQXSurface::CQXSurface(std::unique_ptr<CQXSurfacePriv> priv) : m_priv(std::move(priv)) { m_priv->SetOwner(this); }

// The back end is still whole here; m_priv deletes it after this body.
CQXSurface::~CQXSurface() { m_priv->Destroy(); }

void CQXSurface::SwapBuffers() {
  if (m_damaged) {
    m_priv->SwapBuffersWithDamage(m_damage.data(), static_cast<int32_t>(m_damage.size()));
  } else {
    m_priv->SwapBuffers();
  }
  // Only the flag is cleared; the old rectangles stay unread until the next assign, which can
  // reuse their storage.
  m_damaged = false;
  ++m_swapCount;
}

// The rectangles are copied, so the caller's array need not last until the swap. A count of 0 with
// rects not null still sets the flag, and the swap then passes on an empty list.
void CQXSurface::SetFrameDamage(const CQXScissorRect* rects, int32_t count) {
  m_damaged = rects != nullptr;
  if (rects != nullptr) m_damage.assign(rects, rects + count);
}

int32_t CQXSurface::GetBufferAge() const { return m_priv->GetBufferAge(); }

int32_t CQXSurface::GetWidth() const { return m_priv->GetWidth(); }

int32_t CQXSurface::GetHeight() const { return m_priv->GetHeight(); }

void CQXSurface::Resize(int32_t width, int32_t height) { m_priv->SetSize(width, height); }

CQXSurfaceStrellan* CQXSurface::GetStrellanSurface() const { return m_priv->GetStrellanSurface(); }

void CQXSurface::SetRenderingThrottled(bool throttled) {
  // Stored first, so that the hook below finds the new value; it runs even when the value is
  // unchanged.
  m_priv->SetRenderingThrottledFlag(throttled);
  m_priv->OnRenderingThrottledChanged();
}

bool CQXSurface::IsRenderingThrottled() const { return m_priv->IsRenderingThrottled(); }

namespace QxSurface {

std::unique_ptr<CQXSurface> CreateSurface(const CQXSurfaceCreationInfo& info, int32_t option) {
  const CQXProfilerScope block(kCreateSurfaceBlock);
  auto surface = std::make_unique<CQXSurface>();
  CQXSurfacePriv* priv = surface->GetPriv();
  priv->SetOption(option);
  priv->SetSize(info.width, info.height);
  priv->SetConfigFlags(info.configFlag1, info.configFlag2);
  // Returning null destroys the surface, so Destroy also runs on a back end whose Init failed.
  if (priv->Init(info.initArgument) != 0) return nullptr;
  return surface;
}

}  // namespace QxSurface
