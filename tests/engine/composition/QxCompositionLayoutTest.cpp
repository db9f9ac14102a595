// End to end: a protoc-made composition whose root names a wrapping row layout and whose layers
// carry their child words is built, loaded as a scene and laid out by the scene manager; with a
// move time the layout's moves animate on a fixed-step clock, and the view's In timeline ends at
// the place the layout gives.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "QxCompositionTestSupport.h"

namespace {

using CompositionLayout = qxtest::CompositionScene;

// The layers' positions, "name (x, y)" each, in layer order.
std::string Positions(CQXSceneNode& view) {
  std::string text;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    const glm::vec3& position = view.FindNode(CQXString(name))->GetPosition();
    if (!text.empty()) text += " ";
    text += std::string(name) + " (" + std::to_string(static_cast<int>(std::lround(position.x))) + ", " +
            std::to_string(static_cast<int>(std::lround(position.y))) + ")";
  }
  return text;
}

// comp_view_row.txtpb: a 500 × 400 view in a row that wraps, spacing 10, five 200 × 100 layers;
// "e" keeps to the right of its line; "b" is slid in by the In timeline (keys x -90 → 500 over
// 500 ms), so the layout leaves it to the timeline and makes its place the slide's end.
TEST_F(CompositionLayout, ARowFromACompositionLaysOutAnimatesAndEndsItsInTimelineAtTheLayout) {
  InstallComposition("view_row");
  Rescan();
  std::unique_ptr<CQXSceneNode> scene = m_manager->LoadScene(CQXString("view_row.layout"), CQXSceneManager::None,
                                                             CQXSceneManager::Start, CQXSceneManager::Start, 0);
  ASSERT_NE(scene, nullptr);
  auto* view = QxRuntimeCast<CQXSceneView>(scene.get());
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->GetLayout(), nullptr);
  ASSERT_TRUE(m_manager->AddScene(CQXString("row"), scene, 0, false, nullptr));
  ASSERT_TRUE(m_manager->StageScene(CQXString("row")));

  m_manager->Update(false, false);
  EXPECT_EQ(Positions(*view), "a (0, 0) b (-90, 0) c (0, 110) d (210, 110) e (300, 220)");

  // The slide is moved to end at b's place, 210: every key shifts by 210 - 500.
  CQXAbstractTimeline* in = view->GetInTimeline();
  ASSERT_NE(in, nullptr);
  const struct {
    uint64_t time;
    const char* positions;
  } slide[] = {{0, "a (0, 0) b (-380, 0) c (0, 110) d (210, 110) e (300, 220)"},
               {250, "a (0, 0) b (-85, 0) c (0, 110) d (210, 110) e (300, 220)"},
               {500, "a (0, 0) b (210, 0) c (0, 110) d (210, 110) e (300, 220)"}};
  for (const auto& step : slide) {
    in->SeekToTime(step.time);
    EXPECT_EQ(Positions(*view), step.positions) << step.time;
  }

  // Narrowed to 300, one child a line: the moves glide over the move time, 300 ms, eased in and out.
  Clock().SetFixedTimeStep(50000);
  view->SetSize(glm::vec3(300.0f, 400.0f, 0.1f));
  m_manager->Update(false, false);
  std::vector<std::string> frames;
  for (int i = 0; i < 6; ++i) {
    Clock().Update();
    m_manager->Update(false, false);
    frames.push_back(Positions(*view));
  }
  EXPECT_EQ(frames[2], "a (0, 0) b (105, 55) c (0, 165) d (105, 220) e (200, 330)");
  EXPECT_EQ(frames[5], "a (0, 0) b (0, 110) c (0, 220) d (0, 330) e (100, 440)");
  for (int i = 1; i < 6; ++i) {
    EXPECT_LT(view->FindNode(CQXString("d"))->GetPosition().x, 210.0f) << i;
  }
}

}  // namespace
