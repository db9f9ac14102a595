#pragma once
// N-patch images: a 32-bit bitmap whose outermost one-pixel frame is not drawn but says how the
// picture stretches. Opaque black (0xFF000000) in the top row and left column marks the columns
// and rows that may stretch, in the bottom row and right column the content area; every other
// frame pixel is fully transparent (0). The regions record is read from the frame once per bitmap;
// a grid mesh of any size is built from it, in which the fixed runs keep their pixel size on
// screen and the stretchable runs share what is left.
//
// Threads: the main (draw) thread only. A regions record is plain data owned by one scene node.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

class CQXBitmap;
class CQXMesh;

// One run of equal frame pixels along one edge.
struct CQXNPatchSegment {
  float length = 0.0f;  // bitmap pixels in the run
  // The run's far edge in pixels from the first interior pixel: its length plus those before it.
  float end = 0.0f;
  // A stretchable run's part of the edge's stretchable pixels; 0 for a fixed run.
  float share = 0.0f;
};

struct CQXNPatchRegions {
  // A usable n-patch: clear corners and nothing but clear or black on the frame. False for an
  // empty pointer and for a bitmap without pixels.
  static bool IsValidBitmap(const std::shared_ptr<CQXBitmap>& bitmap);
  // Fills the record from a valid bitmap's frame; nothing for an empty pointer.
  void Compute(const std::shared_ptr<CQXBitmap>& bitmap);

  uint32_t horizontalSegmentCount = 0;
  uint32_t verticalSegmentCount = 0;
  std::vector<CQXNPatchSegment> horizontalSegments;  // top row, left to right
  std::vector<CQXNPatchSegment> verticalSegments;    // left column, top to bottom
  uint32_t horizontalStretchPixels = 0;
  uint32_t verticalStretchPixels = 0;
  // The black pixels of the bottom row and right column; the whole width (height) when there are
  // none.
  int32_t contentMinX = 0;
  int32_t contentMinY = 0;
  int32_t contentMaxX = 0;
  int32_t contentMaxY = 0;
};

class CQXNPatchMesh {
 public:
  // (size.x / bitmap width, size.y / bitmap height, 1); (1, 1, 1) for an empty pointer.
  static glm::vec3 GetBitmapScale(const std::shared_ptr<CQXBitmap>& bitmap, const glm::vec3& size);
  // The mesh of a node of the given size and world scale showing the bitmap the record was
  // computed from, in the node's local units. Null (logged) without a bitmap, for a record with
  // no segments, or when the grid needs more vertices than 16-bit indices reach.
  static std::shared_ptr<CQXMesh> Create(const CQXNPatchRegions& regions, const std::shared_ptr<CQXBitmap>& bitmap,
                                         const glm::vec2& worldScale, const glm::vec3& size);
  // The grid in screen pixels for a bitmap drawn at scale times its size, with the matrix that
  // takes it back by that scale. Each mesh has vertex and index buffers of its own, which no
  // registry holds, so they go with the mesh. Scales below FLT_EPSILON count as FLT_EPSILON.
  static std::shared_ptr<CQXMesh> Build(const std::vector<CQXNPatchSegment>& horizontal,
                                        const std::vector<CQXNPatchSegment>& vertical, float bitmapWidth,
                                        float bitmapHeight, float scaleX, float scaleY);

  CQXNPatchMesh() = delete;
};
