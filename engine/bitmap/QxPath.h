#pragma once
// A vector path of move, line, cubic and close segments, flattened on request into a polyline with
// bounds. The path interpolator of the animations walks the flattened points; the CPU canvas
// fills and strokes them.
//
// Building never flattens: after MoveTo/LineTo/CubicTo/Close the flattened list is stale until
// Flatten runs. The shape factories return flattened paths.
//
// Threads: no locking; a path is built and read on one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

struct CQXPathPoint {
  float x = 0.0f;
  float y = 0.0f;
};

struct CQXFlatPoint {
  float x = 0.0f;
  float y = 0.0f;
  // Set on the first point of every contour.
  bool move = false;
};

// Min x, min y, max x, max y of the flattened points.
struct CQXPathBounds {
  float minX = 2147483648.0f;
  float minY = 2147483648.0f;
  float maxX = -2147483648.0f;
  float maxY = -2147483648.0f;
};

class CQXPath {
 public:
  class Segment {
   public:
    enum Type : int32_t { Move = 0, Line = 1, Cubic = 2, Close = 3 };

    explicit Segment(Type type) : m_type(type) {}
    virtual ~Segment() = default;

    Type GetType() const { return m_type; }
    // A zero point past the end.
    CQXPathPoint GetPoint(uint32_t index) const { return index < m_points.size() ? m_points[index] : CQXPathPoint{}; }
    uint32_t GetPointCount() const { return static_cast<uint32_t>(m_points.size()); }
    void AddPoint(const CQXPathPoint& point) { m_points.push_back(point); }

   private:
    Type m_type;
    std::vector<CQXPathPoint> m_points;
  };

  CQXPath();
  // The hints size nothing; they are kept for callers that pass them.
  CQXPath(int32_t hintA, int32_t hintB);
  virtual ~CQXPath();
  CQXPath(const CQXPath&) = delete;
  CQXPath& operator=(const CQXPath&) = delete;

  bool MoveTo(const CQXPathPoint& point);
  bool LineTo(const CQXPathPoint& point);
  bool CubicTo(const CQXPathPoint& control1, const CQXPathPoint& control2, const CQXPathPoint& end);
  bool Close();

  // Rebuilds the flattened points and their bounds from the segments.
  bool Flatten();

  const std::vector<CQXFlatPoint>& GetPoints() const;
  uint32_t GetPointCount() const;
  // Null past the end.
  const Segment* GetSegment(uint32_t index) const;
  uint32_t GetSegmentCount() const;
  const CQXPathBounds& GetBounds() const;
  // The bounds truncated toward zero: min x, min y, max x, max y.
  void GetBounds(int32_t out[4]) const;

  static std::unique_ptr<CQXPath> CreateLine(const CQXPathPoint& a, const CQXPathPoint& b);
  static std::unique_ptr<CQXPath> CreateRectangle(float x, float y, float width, float height);
  // Radii larger than half the size are cut to half the size.
  static std::unique_ptr<CQXPath> CreateRoundedRectangle(float x, float y, float width, float height, float radiusX,
                                                         float radiusY);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
