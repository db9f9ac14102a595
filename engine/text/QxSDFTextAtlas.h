#pragma once
// The signed-distance-field glyph atlas. Each glyph gets a cell radius pixels larger than the
// glyph on every side; the cell first shows the glyph's plain coverage, and its distance field
// replaces it once computed. Fields are computed as tasks on the framework's system thread pool,
// on copies of the glyph, and come back through the task's future to this atlas's thread, which
// alone writes the bitmap. One field serves every pixel size of a glyph.
//
// A field that arrives after Clear (or a new Init) belongs to a cell that no longer exists and is
// dropped, so it never lands on the glyph that took the cell over.
//
// Threads: the thread that made the atlas (the main thread) for every method; that thread's event
// dispatcher must run for fields to arrive. Must not be destroyed on another thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "text/QxTextAtlas.h"

// The input of one distance-field task: the side of the square work image, where the glyph sits
// in it, the distance range and the glyph's region in the atlas.
struct CQXSDFGenerationData {
  int32_t size = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t radius = 0;
  QX_REGION region;
};

class CQXSDFTextAtlas : public CQXAbstractTextAtlas, public CQXSignalHandler {
 public:
  // fontSize: the pixel size glyphs are rasterised at for this atlas; radius: the distance range
  // in pixels and the padding (below 1 it is taken as 1, logged).
  CQXSDFTextAtlas(int32_t fontSize, int32_t radius);
  ~CQXSDFTextAtlas() override;

  // The base checks with the cell (2 x radius larger than the region) inside the atlas; writes the
  // coverage into the middle of the cell, appends the entry for the whole cell, stores its index
  // into data's glyph key and queues the glyph's distance field. Without a system pool, or when it
  // refuses the task, the cell keeps the coverage.
  void SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                 int32_t pitch) override;
  bool Init(int32_t width, int32_t height) override;
  // Same font and glyph index, at any pixel size.
  bool MatchGlyph(const CQXGlyphKey& a, const CQXGlyphKey& b) const override;

  int32_t GetFontSize() const;
  int32_t GetRadius() const;
  // Fields queued and neither written nor dropped yet.
  size_t GetPendingFieldCount() const;

  // Emitted on the atlas's thread after a field was written and marked for upload: the owner has
  // the scene drawn again.
  CQXSignal<> FieldWritten;

  // The task's work: the size x size distance bytes of the glyph (its rows packed width bytes
  // apart at the start of the work image), 128 on the edge, rising inside, saturating radius
  // pixels away from the edge.
  static std::vector<uint8_t> ComputeDistanceField(const CQXSDFGenerationData& data, const std::vector<uint8_t>& work);

 protected:
  void OnEntriesDropped() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
