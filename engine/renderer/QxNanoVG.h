#pragma once
// Vector drawing contexts whose output is drawn by the engine renderer. A context records the
// tessellated calls of a frame (between BeginFrame and EndFrame) and draws them at EndFrame; the
// recording stays until the next BeginFrame or CancelFrame, so QxNanoVGRedraw draws an unchanged
// frame again without tessellating anything.

#include "foundation/string/QxString.h"
#include "vector/QxVgContext.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

// Creation flags.
enum EQXNanoVGFlags : uint32_t {
  QxNanoVGAntiAlias = 1 << 0,
  QxNanoVGStencilStrokes = 1 << 1,
  QxNanoVGFonts = 1 << 3,  // kept for callers; the vector library draws no text
};

// Image codes that turn a convex fill into a clip-mask operation (QxNanoVGFillColorImage).
enum EQXNanoVGMask : int32_t {
  QxNanoVGMaskBeginDraw = -1,  // draw the shape and clip what follows to it (opens a level)
  QxNanoVGMaskBegin = -2,      // clip what follows to the shape, without drawing it
  QxNanoVGMaskAdd = -3,        // add the shape to the current clip
  QxNanoVGMaskEnd = -4,        // remove the shape's area and close the level
  QxNanoVGMaskSubtract = -5,   // remove the shape's area from the current clip
};

using QxNanoVGContext = std::unique_ptr<CQXVgContext>;

// A context drawing through the engine renderer; its buffers and textures are registered with the
// framework's asset manager under names made from name (a process-wide counter when empty).
// Null when the context cannot be made.
QxNanoVGContext QxNanoVGCreate(uint32_t flags, CQXString name);
// QxNanoVGCreate with anti-aliasing and stencil strokes; logs when it fails.
QxNanoVGContext QxNanoVGCreateContext(const CQXString& name);
void QxNanoVGDeleteContext(QxNanoVGContext& context);
// The model matrix every draw of the context is made with.
void QxNanoVGSetModelMatrix(CQXVgContext* context, const glm::mat4& matrix);
// Draws the calls recorded at the last frame again.
void QxNanoVGRedraw(CQXVgContext* context);
// Sets the fill paint to a plain colour carrying an image code (see EQXNanoVGMask).
void QxNanoVGFillColorImage(CQXVgContext* context, int32_t image, const QxVgColor& color);
