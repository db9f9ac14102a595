// The auto-linear layout: the orientation it chooses from the surface, the constraints or code, the
// inverted choice, the gravity that turns with it, and the resize that asks for a new measure.

#include <gtest/gtest.h>

#include <string>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "layout/QxAutoLinearLayout.h"
#include "layout/QxLayoutSurface.h"

namespace {

using qxtest::AtMost;
using qxtest::Exactly;
using qxtest::Unspecified;
using Orientation = CQXLinearLayout::Orientation;

// A surface with a fixed size that a test changes by writing m_width and m_height. Writing them
// does not emit m_changed, so a test that wants a resize noticed has to emit the signal itself.
class FakeSurface : public IQXLayoutSurface {
 public:
  bool GetSurfaceSize(int32_t& width, int32_t& height) const override {
    width = m_width;
    height = m_height;
    return true;
  }
  CQXSignal<int32_t, int32_t>& GetSurfaceSizeChanged() override { return m_changed; }

  int32_t m_width = 1280;
  int32_t m_height = 720;
  CQXSignal<int32_t, int32_t> m_changed;
};

class AutoLinearLayout : public qxtest::LayoutFixture {
 protected:
  void SetUp() override {
    qxtest::LayoutFixture::SetUp();
    QxSetLayoutSurface(&m_surface);
  }
  void TearDown() override {
    // The surface registered in SetUp is a member of this fixture, so the pointer is withdrawn
    // before the fixture, and m_surface with it, is destroyed.
    QxSetLayoutSurface(nullptr);
    qxtest::LayoutFixture::TearDown();
  }

  // The words go on the root before ConfigureFromAttachedNode, which is what reads them. The
  // layout is a local of the caller and m_root is replaced between cases, so each caller detaches
  // the layout before its loop goes round.
  void Attach(CQXAutoLinearLayout& layout, qxtest::Words words) {
    qxtest::SetWords(*m_root, words);
    Child("c0", glm::vec3(100.0f, 40.0f, 1.0f));
    layout.Attach(m_root.get());
    layout.ConfigureFromAttachedNode();
  }

  FakeSurface m_surface;
};

// A surface wider than high gives Horizontal and a higher one Vertical; the square 720 x 720
// counts as Horizontal. Inverting swaps the answer, so 1280 x 720 becomes Vertical.
TEST_F(AutoLinearLayout, SurfaceShapeChoosesTheOrientation) {
  const struct {
    int32_t width;
    int32_t height;
    bool invert;
    Orientation expected;
  } cases[] = {
      {1280, 720, false, CQXLinearLayout::Horizontal}, {720, 1280, false, CQXLinearLayout::Vertical},
      {720, 720, false, CQXLinearLayout::Horizontal},  {1280, 720, true, CQXLinearLayout::Vertical},
      {720, 1280, true, CQXLinearLayout::Horizontal},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::to_string(entry.width) + "x" + std::to_string(entry.height));
    m_root = Make("root");
    m_surface.m_width = entry.width;
    m_surface.m_height = entry.height;
    CQXAutoLinearLayout layout;
    Attach(layout, {{"condition", "Surface"}, {"invert-condition", entry.invert ? "true" : "false"}});
    // Both constraints are the same 500, so they favour neither axis and the expected change
    // between cases can come only from the surface and the invert word.
    Pass(layout, Exactly(500), Exactly(500));
    EXPECT_EQ(layout.GetOrientation(), entry.expected);
    layout.Detach();
  }
}

// With one axis limited, the limit decides: x gives Vertical, y gives Horizontal, z gives Shaft.
// With no limit the node's own size decides, 50 x 80 giving Vertical and 80 x 50 Horizontal. With
// x and y both limited the longer one wins, so 100 by 300 is Vertical.
TEST_F(AutoLinearLayout, MeasureSpecsChooseTheUnconstrainedAxis) {
  const struct {
    CQXMeasureSpec x;
    CQXMeasureSpec y;
    CQXMeasureSpec z;
    const char* size;  // the node's own width and height
    Orientation expected;
  } cases[] = {
      {AtMost(300), Unspecified(), Unspecified(), "", CQXLinearLayout::Vertical},
      {Unspecified(), Exactly(200), Unspecified(), "", CQXLinearLayout::Horizontal},
      {Unspecified(), Unspecified(), AtMost(50), "", CQXLinearLayout::Shaft},
      {Unspecified(), Unspecified(), Unspecified(), "tall", CQXLinearLayout::Vertical},
      {Unspecified(), Unspecified(), Unspecified(), "wide", CQXLinearLayout::Horizontal},
      {Exactly(100), Exactly(300), Unspecified(), "", CQXLinearLayout::Vertical},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(testing::Message() << entry.x.mode << entry.y.mode << entry.z.mode << entry.size);
    m_root = Make("root");
    const std::string size = entry.size;
    if (size == "tall") m_root->SetSize(glm::vec3(50.0f, 80.0f, 0.0f), false);
    if (size == "wide") m_root->SetSize(glm::vec3(80.0f, 50.0f, 0.0f), false);
    CQXAutoLinearLayout layout;
    // "measure" and "measure-spec" are the same word.
    Attach(layout, {{"condition", size == "wide" ? "measure" : "measure-spec"}});
    EXPECT_EQ(layout.GetSwitchCondition(), CQXAutoLinearLayout::MeasureSpec);
    Pass(layout, entry.x, entry.y, entry.z);
    EXPECT_EQ(layout.GetOrientation(), entry.expected);
    layout.Detach();
  }
}

// Turning swaps the gravity components of the old and the new main axis and leaves the third
// alone. From (0, 0.5, 1), Horizontal to Vertical swaps x and y to give (0.5, 0, 1), and
// Horizontal to Shaft swaps x and z to give (1, 0.5, 0). With the same orientation, or with
// flipping off, nothing moves.
TEST_F(AutoLinearLayout, GravityTurnsWithTheOrientation) {
  const struct {
    Orientation from;
    Orientation to;
    bool flip;
    glm::vec3 expected;
  } cases[] = {
      {CQXLinearLayout::Horizontal, CQXLinearLayout::Vertical, true, {0.5f, 0.0f, 1.0f}},
      {CQXLinearLayout::Horizontal, CQXLinearLayout::Shaft, true, {1.0f, 0.5f, 0.0f}},
      {CQXLinearLayout::Vertical, CQXLinearLayout::Shaft, true, {0.0f, 1.0f, 0.5f}},
      {CQXLinearLayout::Vertical, CQXLinearLayout::Vertical, true, {0.0f, 0.5f, 1.0f}},
      {CQXLinearLayout::Horizontal, CQXLinearLayout::Vertical, false, {0.0f, 0.5f, 1.0f}},
  };
  for (const auto& entry : cases) {
    m_root = Make("root");
    CQXAutoLinearLayout layout;
    Attach(layout, {{"condition", "programmatic"}, {"invert-condition", "true"}});
    layout.SetFlipGravity(entry.flip);
    layout.SetOrientation(entry.from);
    Pass(layout, Exactly(500), Exactly(500));
    // Gravity is set only after a pass has settled the starting orientation. Set earlier, it could
    // itself be turned on the way to that orientation, and the expected values would no longer
    // hold.
    layout.SetGravity(glm::vec3(0.0f, 0.5f, 1.0f));
    layout.SetOrientation(entry.to);
    Pass(layout, Exactly(500), Exactly(500));
    // Inverting leaves a programmatic choice alone.
    EXPECT_EQ(layout.GetOrientation(), entry.to);
    EXPECT_EQ(layout.GetGravity(), entry.expected);
    // The next measure keeps the orientation and the gravity.
    Pass(layout, Exactly(500), Exactly(500));
    // A swap done twice restores (0, 0.5, 1), so a turn repeated on each measure would show here.
    EXPECT_EQ(layout.GetGravity(), entry.expected);
    layout.Detach();
  }
}

TEST_F(AutoLinearLayout, ASurfaceResizeAsksForAMeasureOnlyWhenFollowingTheSurface) {
  for (const char* condition : {"surface", "measure", "programmatic"}) {
    SCOPED_TRACE(condition);
    m_root = Make("root");
    CQXAutoLinearLayout layout;
    Attach(layout, {{"condition", condition}});
    Pass(layout, Exactly(500), Exactly(500));
    // The earlier attach and pass may have left a request on the root. Clearing it means that the
    // level read below comes from the signal alone.
    m_root->InvalidateLayout(CQXSceneNode::LayoutNone);
    m_surface.m_changed.Emit(720, 1280);
    EXPECT_EQ(m_root->GetLayoutStateLevel(),
              std::string(condition) == "surface" ? CQXSceneNode::LayoutMeasure : CQXSceneNode::LayoutNone);
    layout.Detach();
  }
}

TEST_F(AutoLinearLayout, AnUnsupportedConditionFallsBackToTheSurface) {
  qxtest::LogCapture log;
  CQXAutoLinearLayout layout;
  // Starting from Programmatic shows that the bad word really writes Surface, instead of leaving
  // the former condition in place.
  layout.SetSwitchCondition(CQXAutoLinearLayout::Programmatic);
  Attach(layout, {{"condition", "Sideways"}});
  EXPECT_EQ(layout.GetSwitchCondition(), CQXAutoLinearLayout::Surface);
  // The word was given as "Sideways" but is logged in lower case, since it is lowered before it is
  // compared.
  EXPECT_EQ(log.Count("Unsupported condition [sideways] -- defaulting to 'surface'."), 1u);
  layout.Detach();
}

}  // namespace
