// Scene views in focus navigation: explicit links, the default-focus redirect and the search
// hooks the focus engine asks views for.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "QxSceneViewTestSupport.h"
#include "view/QxFocus.h"

namespace {

using qxtest::SceneViewFixture;

constexpr int32_t kDown = 1;
constexpr int32_t kForward = 4;
constexpr int32_t kReverse = 5;

class Observer : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode*, int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

// Installs a search that answers a fixed view for the scope, recording the roots it was asked.
class ScopedFinder {
 public:
  explicit ScopedFinder(CQXSceneView* answer) {
    CQXFocus::SetTargetFinder(
        [this, answer](CQXSceneNode* root, const CQXFocusRegion&, int32_t, const CQXFocusCandidateFilter&) {
          roots.push_back(root);
          return answer;
        });
  }
  ~ScopedFinder() { CQXFocus::SetTargetFinder(nullptr); }
  std::vector<CQXSceneNode*> roots;
};

class SceneViewFocusTest : public SceneViewFixture {
 protected:
  // A staged scene view holding focusable views a, b and c.
  void SetUp() override {
    SceneViewFixture::SetUp();
    auto root = View("root");
    for (const char* name : {"a", "b", "c"}) {
      auto child = View(name);
      child->SetFocusable(true);
      m_views.push_back(static_cast<CQXSceneView*>(root->AddChild(std::move(child))));
    }
    m_root = Stage(std::move(root));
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
  ScopedFinder finder(m_views[2]);
  a->SetNextFocus(b, kDown);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), b);
  EXPECT_TRUE(finder.roots.empty());

  a->SetNextFocus(a, kDown);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), nullptr);

  // A link the filter or visibility refuses falls through to the search from the focus root.
  a->SetNextFocus(b, kDown);
  m_root->SetFocusRoot(true);
  CQXFocusCandidateFilter refuseB{[b](const CQXSceneView* view) { return view != b; }};
  EXPECT_EQ(a->FindNextFocusFromView(kDown, refuseB), m_views[2]);
  b->Hide();
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), m_views[2]);
  EXPECT_EQ(finder.roots, (std::vector<CQXSceneNode*>{m_root, m_root}));
}

TEST_F(SceneViewFocusTest, ADefaultFocusViewTakesTheFocusGivenToItsParent) {
  CQXSceneView* b = m_views[1];
  EXPECT_FALSE(m_root->HasDefaultFocus());
  m_root->SetDefaultFocusView(b);
  EXPECT_TRUE(m_root->HasDefaultFocus());
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), b);
  // A focusable view takes the focus itself.
  EXPECT_EQ(b->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), b);

  // Without a default and a search, nothing inside is found.
  m_root->SetDefaultFocusView(nullptr);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), nullptr);
  {
    ScopedFinder finder(m_views[2]);
    EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), m_views[2]);
  }

  // A default focus view that is gone counts as none.
  m_root->SetDefaultFocusView(b);
  std::unique_ptr<CQXSceneNode> gone = m_root->RemoveChild(b);
  gone.reset();
  EXPECT_FALSE(m_root->HasDefaultFocus());
  EXPECT_EQ(m_root->GetDefaultFocusView(), nullptr);
}

TEST_F(SceneViewFocusTest, DefaultFocusViewsInACycleGiveNoTarget) {
  CQXSceneView* a = m_views[0];
  a->SetFocusable(false);
  m_root->SetDefaultFocusView(a);
  a->SetDefaultFocusView(m_root);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), nullptr);
  // The cycle leaves nothing behind: once it is broken, the default is followed again.
  a->SetFocusable(true);
  a->SetDefaultFocusView(nullptr);
  EXPECT_EQ(m_root->GetFocusTarget(kForward, 0, CQXFocusRegion(), CQXFocusCandidateFilter()), a);
}

TEST_F(SceneViewFocusTest, AnAncestorWithADefaultSearchesWithinBeforeTheFocusRoot) {
  CQXSceneView* a = m_views[0];
  m_root->SetDefaultFocusView(m_views[1]);
  ScopedFinder finder(m_views[2]);
  EXPECT_EQ(a->FindNextFocusFromView(kDown, CQXFocusCandidateFilter()), m_views[2]);
  EXPECT_EQ(finder.roots, (std::vector<CQXSceneNode*>{m_root}));
}

TEST_F(SceneViewFocusTest, AChangeOfFocusabilityIsReportedOnce) {
  Observer observer;
  m_manager->SetNodeObserver(&observer);
  CQXSceneView* a = m_views[0];
  a->SetFocusable(true);
  a->SetFocusable(false);
  a->SetFocusable(false);
  m_manager->SetNodeObserver(nullptr);
  EXPECT_EQ(observer.codes, (std::vector<int32_t>{19}));
  EXPECT_FALSE(a->IsFocusable());
}

}  // namespace
