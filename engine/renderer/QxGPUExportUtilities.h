#pragma once
// Reads a render target's pixels back into a bitmap (tests, screenshots, the automation server).
//
// Threads: the main (draw) thread, with the context current.

#include <memory>

#include "gpu/QxRenderState.h"

class CQXBitmap;
class CQXRenderTarget;

namespace QxGPUExportUtilities {

// The rectangle (in GL's bottom-left origin) as a top-down 32-bit RGBA bitmap; null when an
// offscreen target is smaller than the rectangle. With swap, a screen target's buffers are
// swapped before and after, so that the frame just drawn is read. The null renderer gives green.
std::unique_ptr<CQXBitmap> ReadPixels(CQXRenderTarget& target, const CQXViewport& rect, bool swap);
// The target's whole viewport, with swap.
std::unique_ptr<CQXBitmap> ReadPixels(CQXRenderTarget& target);

}  // namespace QxGPUExportUtilities
