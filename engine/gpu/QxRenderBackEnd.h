#pragma once
// Which drawing back end the process uses: the GL one, or the null one that keeps every state and
// makes no GL call at all. The rendering layer reads the choice wherever it makes something of
// the back end (the surface, the capabilities, the render state, the factories); it is set through
// the render system (CQXRenderSystem::SetNullRenderer) before anything of the back end exists.
// Nothing in the program sets it, so the GL back end is the one in use.
//
// Threads: read from any thread; written before the render system exists.

class CQXRenderBackEnd {
 public:
  CQXRenderBackEnd() = delete;

  static bool IsNull();
  static void SetNull(bool isNull);
};
