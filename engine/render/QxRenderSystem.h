#pragma once
// The render system: the process-wide owner of the drawing back end.
//
// For now it holds the one process-wide choice that the surface and the capabilities read when
// they are made: whether the null back end (no GL call at all) stands in for the GL one. Nothing
// in the program sets it, so the GL back end is the one in use; a tool or test that wants the
// null back end sets it before anything of the rendering layer is created.
//
// Threads: the flag may be read from any thread; it is written before the render system exists.

class CQXRenderSystem {
 public:
  CQXRenderSystem() = delete;

  static bool IsNullRenderer();
  static void SetNullRenderer(bool nullRenderer);
};
