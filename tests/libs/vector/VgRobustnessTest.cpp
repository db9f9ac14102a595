/*
 * Feeds the context random commands and checks only the structure of what it records, since no
 * exact output can be predicted. Each round sets a random stroke style, adds 1 to 12 path
 * commands, fills and strokes, then looks at every draw. A round may record no draw at all, which
 * is accepted.
 */
#include <gtest/gtest.h>

#include <random>

#include "QxVgRecordingRenderer.h"

namespace {

using qxtest::VgRecordedDraw;
using qxtest::VgRecordingContext;

// Random paths of awkward numbers: repeated points, reversals, huge and tiny values, every cap and
// join. The context must neither crash nor hand over broken ranges.
TEST(VgRobustness, RandomPathsOfAwkwardNumbersTessellateSafely) {
  // Zero and one are listed twice to make repeated points likelier. Squaring 1e30 overflows a
  // float, so lengths can become infinite although every input is finite.
  const float values[] = {0.0f, 0.0f, 1.0f, 1.0f, 1e-7f, -3.0f, 10.0f, 10.0001f, 50.0f, 1e6f, -1e6f, 1e30f, -1e30f};
  // The fixed seed makes a failing round repeatable with the same build. The order in which the
  // pick() calls of one argument list run is unspecified, so another compiler may see other paths.
  std::mt19937 random(1234);
  auto pick = [&]() { return values[random() % std::size(values)]; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    VgRecordingContext vg(round % 3 != 0, round % 2 == 0 ? 1.0f : 2.0f);
    vg->SetLineCap(static_cast<EQXVgLineCap>(random() % 3));
    vg->SetLineJoin(static_cast<EQXVgLineJoin>(random() % 3));
    vg->SetStrokeWidth(pick());
    vg->SetMiterLimit(pick());
    const int commands = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < commands; ++i) {
      switch (random() % 8) {
        case 0:
          vg->MoveTo(pick(), pick());
          break;
        case 1:
        case 2:
          vg->LineTo(pick(), pick());
          break;
        case 3:
          vg->BezierTo(pick(), pick(), pick(), pick(), pick(), pick());
          break;
        case 4:
          vg->ClosePath();
          break;
        case 5:
          vg->PathWinding(random() % 2 ? EQXVgWinding::Solid : EQXVgWinding::Hole);
          break;
        case 6:
          vg->RoundedRectVarying(pick(), pick(), pick(), pick(), pick(), pick(), pick(), pick());
          break;
        default:
          vg->Ellipse(pick(), pick(), pick(), pick());
          break;
      }
    }
    vg->Fill();
    vg->Stroke();
    for (const VgRecordedDraw& draw : vg.recording.draws) {
      EXPECT_FALSE(draw.paths.empty()) << "no call without paths";
      for (const qxtest::VgRecordedPath& path : draw.paths) {
        EXPECT_TRUE(path.fill.empty() || path.fill.size() >= 3u);
        EXPECT_EQ(path.stroke.size() % 2, 0u) << "a strip of pairs";
      }
    }
  }
}

}  // namespace
