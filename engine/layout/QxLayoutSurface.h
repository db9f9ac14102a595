#pragma once
// The application's surface as the layouts see it. The application sits above the layouts, so it
// installs this (QxSetLayoutSurface) and removes it at teardown; while none is installed there is
// no surface size and no resize signal.
//
// Threads: the main thread only.

#include <cstdint>

#include "signal/signal/QxSignal.h"

class IQXLayoutSurface {
 public:
  virtual ~IQXLayoutSurface() = default;
  // False while there is no surface.
  virtual bool GetSurfaceSize(int32_t& width, int32_t& height) const = 0;
  // Emitted with the new width and height when the surface is resized.
  virtual CQXSignal<int32_t, int32_t>& GetSurfaceSizeChanged() = 0;
};

// Null while none is installed. Not owned.
IQXLayoutSurface* QxGetLayoutSurface();
void QxSetLayoutSurface(IQXLayoutSurface* surface);
