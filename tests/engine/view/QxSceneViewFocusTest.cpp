// Scene views in focus navigation: explicit links, the default-focus redirect and the search
// hooks the focus engine asks views for.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "QxViewFocusTestSupport.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxFocus.h"

namespace {

constexpr int32_t kDown = 1;
constexpr int32_t kForward = 4;
constexpr int32_t kReverse = 5;

class Observer : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode*, int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

class SceneViewFocusTest : public qxtest::ViewFocusFixture {
 protected:
  // A view "root" in the staged scene holding focusable views a, b and c in a column, 100 px
  // apart.
  void SetUp() override {
    ViewFocusFixture::SetUp();
    m_root = Box("root", 0.0f, 0.0f, 0.0f, 0.0f, false);
    for (const char* name : {"a", "b", "c"})
      m_views.push_back(
          Box(name, 100.0f, 100.0f * static_cast<float>(m_views.size() + 1), 200.0f, 50.0f, true, m_root));
    Frame();
  }

  CQXSceneView* m_root = nullptr;
  std::vector<CQXSceneView*> m_views;
};

TEST_F(SceneViewFocusTest, TheSequentialLinksGoBothWaysAndAreUndoneOnRelinking) {
  CQXSceneView* a = m_views[0];
  CQXSceneView* b = m_views[1];
  CQXSceneView* c = m_views[2];
  a->SetNextFocus(b, kForward);
  EXPECT_EQ(a->GetNextFocus(kForward), b);
  EXPECT_EQ(b->GetNextFocus(kReverse), a);
  a->SetNextFocus(c, kForward);
  EXPECT_EQ(b->GetNextFocus(kReverse), nullptr);
  EXPECT_EQ(c->GetNextFocus(kReverse), a);
  c->SetNextFocus(b, kReverse);
  EXPECT_EQ(a->GetNextFocus(kForward), nullptr);
  EXPECT_EQ(b->GetNextFocus(kForward), c);

  // A link to the view itself has no back link; a spatial link has none at all.
  a->SetNextFocus(a, kForward);
  EXPECT_EQ(a->GetNextFocus(kForward), a);
  EXPECT_EQ(a->GetNextFocus(kReverse), nullptr);
  b->SetNextFocus(a, kDown);
  EXPECT_EQ(a->GetNextFocus(0), nullptr);
  // Out of range: ignored.
  a->SetNextFocus(b, 6);
  EXPECT_EQ(a->GetNextFocus(6), nullptr);
}

TEST_F(SceneViewFocusTest, AnExplicitLinkWinsOverTheSearchButNeverLeadsBackToTheView) {
  CQXSceneView* a = m_views[0];
  CQXSceneView* b = m_views[1];
  CQXSceneView* c = m_views[2];
  a->SetNextFocus(c, kDown);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), c);

  a->SetNextFocus(a, kDown);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), nullptr);

  // A link the filter or visibility refuses falls through to the search from the focus root,
  // which passes over the refused view too.
  a->SetNextFocus(b, kDown);
  CQXFocusCandidateFilter refuseB([b](const CQXSceneView* view) { return view != b; });
  EXPECT_EQ(a->FindNextFocusFromView(kDown, refuseB), c);
  b->Hide();
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), c);
  b->Show();
  a->SetNextFocus(nullptr, kDown);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), b);
}

TEST_F(SceneViewFocusTest, ADefaultFocusViewTakesTheFocusGivenToItsParent) {
  CQXSceneView* b = m_views[1];
  EXPECT_FALSE(m_root->HasDefaultFocus());
  m_root->SetDefaultFocusView(b);
  EXPECT_TRUE(m_root->HasDefaultFocus());
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), b);
  EXPECT_EQ(Focused(), b);
  // Once focus is inside, the view itself gives no target; the focused view still takes it.
  EXPECT_EQ(b->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), b);
  m_root->SetDefaultFocusView(nullptr);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), nullptr);

  // Without a default the search inside gives the first view in reading order.
  m_manager->ClearFocus();
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), m_views[0]);

  // A default focus view that is gone counts as none.
  m_root->SetDefaultFocusView(b);
  std::unique_ptr<CQXSceneNode> gone = m_root->RemoveChild(b);
  gone.reset();
  EXPECT_FALSE(m_root->HasDefaultFocus());
  EXPECT_EQ(m_root->GetDefaultFocusView(), nullptr);
}

TEST_F(SceneViewFocusTest, DefaultFocusViewsInACycleGiveNoTarget) {
  for (CQXSceneView* view : m_views) view->SetFocusable(false);
  CQXSceneView* a = m_views[0];
  m_root->SetDefaultFocusView(a);
  a->SetDefaultFocusView(m_root);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), nullptr);
  // The cycle leaves nothing behind: once it is broken, the default is followed again.
  a->SetFocusable(true);
  a->SetDefaultFocusView(nullptr);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), a);
}

TEST_F(SceneViewFocusTest, AnAncestorWithADefaultSearchesWithinBeforeTheFocusRoot) {
  // x lies outside root, between a and b: the nearest view below a on the whole screen.
  CQXSceneView* x = Box("x", 100.0f, 160.0f, 200.0f, 30.0f);
  Frame();
  CQXSceneView* a = m_views[0];
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), x);
  m_root->SetDefaultFocusView(m_views[2]);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), m_views[1]);
}

TEST_F(SceneViewFocusTest, AChangeOfFocusabilityIsReportedOnce) {
  Observer observer;
  m_manager->SetNodeObserver(&observer);
  CQXSceneView* a = m_views[0];
  a->SetFocusable(true);
  a->SetFocusable(false);
  a->SetFocusable(false);
  m_manager->SetNodeObserver(nullptr);
  EXPECT_EQ(observer.codes, (std::vector<int32_t>{QxNodeFocusableChanged}));
  EXPECT_FALSE(a->IsFocusable());
}

}  // namespace
