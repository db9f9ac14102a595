#pragma once
// How many times, on average, each part of the screen is covered by the drawn layers of a scene
// tree: every visible node that draws adds its screen quad, weighted by what it draws (a mesh, a
// decorated view's background, its mask clip and its border), and the sum over the screen area
// less one is the overdraw factor. With a heat map the quads are sampled once per cell of a coarse
// 16-bit bitmap and every cell ends up coloured by its count; without one the exact polygon areas
// are summed.
//
// One calculator runs one computation: make it, call Compute once, drop it.
//
// The overdraw widget publishes its latest figure process-wide (SetCurrentOverdraw) so that the
// statistics overlay shows it instead of computing its own.
//
// Threads: the main thread only, like the scene graph it walks.

#include <array>
#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>

#include "gpu/QxAABB.h"

class CQXBitmap;
class CQXSceneNode;

class CQXOverdrawCalculator {
 public:
  // A screen box and the same box as a polygon: min, (max x, min y), max, (min x, max y).
  struct ClipRecord {
    CQXAABB box;
    std::array<glm::vec2, 4> polygon;
  };

  // heatMap, when given, must be a 16-bit bitmap in colour mode RGBA4444 that the caller keeps
  // alive during Compute; each of its pixels is one cellSize × cellSize cell of the screen.
  CQXOverdrawCalculator(CQXSceneNode* root, CQXBitmap* heatMap, uint32_t cellSize);
  ~CQXOverdrawCalculator();
  CQXOverdrawCalculator(const CQXOverdrawCalculator&) = delete;
  CQXOverdrawCalculator& operator=(const CQXOverdrawCalculator&) = delete;

  // The average overdraw factor: 0 when every part of the screen is drawn once. With a heat map,
  // every cell is left holding the colour of its count. A heat map that is not 16 bits per pixel
  // or a cell size of 0 are refused (logged) and the computation runs without the heat map.
  float Compute();

  // The steps of Compute: a node and its subtree, children first; and the current node's projected
  // quad sampled into the heat map's cells inside the clip with the node's weight.
  void VisitNode(CQXSceneNode* node);
  void RasterizeQuad(const ClipRecord& clip, float weight);

  // The colour a cell count is shown in (RGBA4444, red in the highest bits).
  static uint16_t HeatMapColor(uint32_t count);

  // The process-wide published overdraw: set by the overdraw widget after each computation,
  // invalidated when it goes off; read by the statistics overlay.
  static void SetCurrentOverdraw(float overdraw);
  static void InvalidateCurrentOverdraw();
  static bool IsCurrentOverdrawValid();
  static float GetCurrentOverdraw();

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
