#pragma once
// The scroll controller of every scrolling-view axis: it adds magnets, lines at fixed offsets in
// the window, and magnet points (content coordinates of item edges or centres) that the lines
// attract. When the content comes to rest, or a release plans a fling, the resting distance is
// changed so that the nearest point lands exactly on a line. The owner decides which points and
// lines exist; this class decides which target is taken.
//
// Points of the begin list are attracted by the begin line only, those of the end list by the end
// line only, shared points by both. In crossing mode the first point that the planned motion
// carries across a line wins over the nearest one.
//
// Threads: the main thread only, as its base.

#include <cstdint>
#include <vector>

#include "view/scroll/QxScrollController.h"

class CQXMagnetScrollController : public CQXScrollController {
 public:
  enum MagnetKind : int32_t {
    BeginMagnet = 0,
    EndMagnet = 1,
    // A single line in the begin slot; the end line goes.
    CenterMagnet = 2,
  };
  enum PointKind : int32_t {
    BeginPoint = 0,
    EndPoint = 1,
    SharedPoint = 2,
  };

  CQXMagnetScrollController() = default;
  ~CQXMagnetScrollController() override = default;

  // Other kinds are ignored.
  void SetMagnet(int32_t kind, float offset);
  void SetCenterMagnet(float offset) { SetMagnet(CenterMagnet, offset); }
  void SetBeginEndMagnets(float begin, float end);
  void ClearMagnets();
  bool HasMagnet() const { return m_beginMagnet || m_endMagnet; }
  bool HasBeginMagnet() const { return m_beginMagnet; }
  bool HasEndMagnet() const { return m_endMagnet; }
  float GetBeginOffset() const { return m_beginOffset; }
  float GetEndOffset() const { return m_endOffset; }
  // The end offset for side 1, the begin offset otherwise.
  float GetMagnetOffset(int32_t side) const { return side == 1 ? m_endOffset : m_beginOffset; }

  // Other kinds are ignored.
  void AddMagnetPoint(int32_t kind, float point);
  void ClearMagnetPoints();
  const std::vector<float>& GetMagnetPoints(int32_t kind) const;
  void SetCrossingMode(bool crossing) { m_crossingMode = crossing; }
  bool IsCrossingMode() const { return m_crossingMode; }

  // The distance from the current position that ends a move by delta with a point on a line (or,
  // when that would leave the window, with the content on the nearer window edge).
  float GetMagnetDistance(float delta);
  float GetSettleDistance() override { return GetMagnetDistance(0.0f); }

 protected:
  bool ClampFlingDistance(float& distance, int32_t direction) override;

 private:
  bool HasLine(int32_t side) const { return side == 1 ? m_endMagnet : m_beginMagnet; }
  float MagnetGap(int32_t side, float position, float point) const;
  float CloserGap(int32_t side, float position, float best, float point) const;
  float NearestGap(const std::vector<float>& points, int32_t side, float delta, float best) const;
  bool CrossedPoint(int32_t direction, int32_t side, float point, float delta, float& best) const;
  bool NearestCrossing(const std::vector<float>& points, int32_t direction, int32_t side, float delta,
                       float& distance) const;

  int32_t m_fallbackDirection = 0;
  bool m_beginMagnet = false;
  bool m_endMagnet = false;
  float m_beginOffset = 0.0f;
  float m_endOffset = 0.0f;
  std::vector<float> m_beginPoints;
  std::vector<float> m_endPoints;
  std::vector<float> m_sharedPoints;
  bool m_crossingMode = false;
};
