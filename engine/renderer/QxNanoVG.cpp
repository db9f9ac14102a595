/*
 * These functions make a vector context around the engine's own back end and reach it again later
 * through the context's GetRenderer. The context owns the back end from creation on, so resetting
 * the context pointer ends both. Calls that take a raw context pointer do nothing when it is null.
 */
#include "renderer/QxNanoVG.h"

#include <atomic>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxNanoVGBackEnd.h"

namespace {

const char* const kNanoVGTag = "QxNanoVG";

std::atomic<unsigned long long> g_unnamedContexts{0};

// The cast gives null for a context built on another kind of renderer, so setting a model matrix
// there has no effect.
QxNanoVGBackEnd* BackEndOf(CQXVgContext* context) {
  return context != nullptr ? dynamic_cast<QxNanoVGBackEnd*>(context->GetRenderer()) : nullptr;
}

}  // namespace

QxNanoVGContext QxNanoVGCreate(uint32_t flags, CQXString name) {
  // Successive unnamed contexts become "0", "1" and so on, which keeps their asset names apart.
  if (name.IsEmpty()) name = CQXString::FromValue(g_unnamedContexts.fetch_add(1));
  auto backEnd = std::make_unique<QxNanoVGBackEnd>(std::move(name), flags);
  return CQXVgContext::Create(std::move(backEnd), (flags & QxNanoVGAntiAlias) != 0);
}

QxNanoVGContext QxNanoVGCreateContext(const CQXString& name) {
  QxNanoVGContext context = QxNanoVGCreate(QxNanoVGAntiAlias | QxNanoVGStencilStrokes, name);
  if (!context) QX_LOG(kNanoVGTag, CQXLogSeverity::Error, "Failed to create NanoVG context.");
  return context;
}

void QxNanoVGDeleteContext(QxNanoVGContext& context) { context.reset(); }

void QxNanoVGSetModelMatrix(CQXVgContext* context, const glm::mat4& matrix) {
  if (QxNanoVGBackEnd* backEnd = BackEndOf(context)) backEnd->SetModelMatrix(matrix);
}

void QxNanoVGRedraw(CQXVgContext* context) {
  if (context != nullptr) context->Replay();
}

void QxNanoVGFillColorImage(CQXVgContext* context, int32_t image, const QxVgColor& color) {
  if (context == nullptr) return;
  QxVgPaint paint = CQXVgContext::ColorPaint(color);
  paint.image = image;
  context->SetFillPaint(paint);
}
