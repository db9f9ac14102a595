// The focus search: which candidate a spatial search picks, reading order with its 15 px rows,
// what the collection gathers, the container retry, and the engines' answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxViewFocusTestSupport.h"
#include "view/QxFocus.h"
#include "view/focus/QxFocusEngines.h"
#include "view/focus/QxFocusZoneView.h"

namespace {

// Feeds hand-placed boxes to the static CQXFocus searches and compares the views that come back,
// mostly by name. Tests of a single search step build the candidate list themselves from views
// that stand in no scene, so the geometry passed in decides the answer. Tests of the collection
// and of the whole search place boxes in the fixture's scene, run Frame, and then set focus with
// Request, because the focused view changes what is collected. Rect holds a top left corner and a
// size, with y growing downwards, and RegionOf turns it into the region the searches take.
struct Rect {
  float x, y, w, h;
};

// The corners run from (x, y) to (x + w, y + h); z from 0 to 1 gives the box some depth instead of
// leaving it flat.
CQXFocusRegion RegionOf(const Rect& r) {
  return CQXFocusRegion(CQXAABB(glm::vec3(r.x, r.y, 0.0f), glm::vec3(r.x + r.w, r.y + r.h, 1.0f)));
}

class FocusSearch : public qxtest::ViewFocusFixture {
 protected:
  // A search without a result becomes "none", so a failed expectation prints a name instead of
  // dereferencing null.
  std::string NameOf(const CQXSceneView* view) { return view != nullptr ? view->GetName().GetStdString() : "none"; }

  // The names of the candidates below root, in collection order.
  std::vector<std::string> Collect(CQXSceneNode* root, const CQXFocusRegion& clip = CQXFocusRegion()) {
    // Left at its default, clip restricts nothing. The names keep the list's order, so
    // expectations on them check the order as well as the content.
    CQXFocusCandidateList list;
    CQXFocus::CollectCandidates(root, list, clip, CQXFocusCandidateFilter(), nullptr);
    std::vector<std::string> names;
    for (const CQXFocusCandidate& candidate : list) names.push_back(NameOf(candidate.view));
    return names;
  }
};

// Origin O is (500, 300)–(600, 400); t = 15.
TEST_F(FocusSearch, TheSpatialSearchPrefersOverlapThenDistanceThenTheLateralGap) {
  const Rect origin{500.0f, 300.0f, 100.0f, 100.0f};
  struct Case {
    const char* what;
    // Held as a plain integer because the table also passes Forward, which the spatial search must
    // answer with no view.
    int32_t direction;
    std::vector<Rect> candidates;
    int expected;  // index into candidates, -1 for none
  };
  // Each row isolates one rule. Row 1: the box at x 300 is only 10 px above O but beside its
  // columns, so the one 190 px above wins. Row 4: the left edge is 120 px past O's, the right edge
  // only 10. Row 6: distances 100 and 110 count as equal, so top 290 beats 300. Row 7: lateral
  // gaps are 200 and 20, so the second wins although it is 250 px down against 50.
  const Case cases[] = {
      {"an overlapping candidate beats a nearer one that does not overlap",
       CQXFocus::Up,
       {{300.0f, 240.0f, 100.0f, 50.0f}, {500.0f, 60.0f, 100.0f, 50.0f}},
       1},
      {"within t of either edge is not beyond", CQXFocus::Down, {{500.0f, 310.0f, 100.0f, 100.0f}}, -1},
      {"just past t on both edges is", CQXFocus::Down, {{500.0f, 316.0f, 100.0f, 100.0f}}, 0},
      {"one edge past is not enough", CQXFocus::Left, {{380.0f, 300.0f, 210.0f, 100.0f}}, -1},
      {"overlapping: the nearer wins when the distances differ by t",
       CQXFocus::Right,
       {{730.0f, 300.0f, 100.0f, 100.0f}, {700.0f, 320.0f, 100.0f, 100.0f}},
       1},
      {"overlapping, distances within t: the smaller top wins",
       CQXFocus::Right,
       {{700.0f, 300.0f, 100.0f, 100.0f}, {710.0f, 290.0f, 100.0f, 100.0f}},
       1},
      {"neither overlaps: the lateral gap counts before the distance",
       CQXFocus::Down,
       {{800.0f, 450.0f, 100.0f, 50.0f}, {620.0f, 650.0f, 100.0f, 50.0f}},
       1},
      {"equal candidates: the first stays",
       CQXFocus::Left,
       {{200.0f, 300.0f, 100.0f, 100.0f}, {200.0f, 300.0f, 100.0f, 100.0f}},
       0},
      {"a sequential direction is no spatial one", CQXFocus::Forward, {{500.0f, 500.0f, 100.0f, 100.0f}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Candidates hold raw pointers, so the views must outlive both the search and the comparison
    // below.
    std::vector<std::unique_ptr<CQXSceneView>> views;
    CQXFocusCandidateList list;
    for (const Rect& r : c.candidates) {
      views.push_back(std::make_unique<CQXSceneView>());
      list.push_back(CQXFocusCandidate{views.back().get(), RegionOf(r)});
    }
    const CQXFocusCandidate found = CQXFocus::FindSpatialTarget(RegionOf(origin), c.direction, list);
    // No target is reported as a candidate whose view is null, which is what -1 stands for in the
    // table.
    EXPECT_EQ(found.view, c.expected < 0 ? nullptr : views[static_cast<size_t>(c.expected)].get());
  }
}

TEST_F(FocusSearch, ReadingOrderTakesTopsWithin15PixelsAsOneRowOrderedFromTheLeft) {
  // Tops 100, 114, 105: one row. 200 and 214: the next. 230 is 30 below 200: a row of its own,
  // although it lies left of the rest.
  Box("c", 500.0f, 105.0f, 100.0f, 50.0f);
  // The boxes are added out of reading order, so the order of the children alone cannot produce
  // the expected result. "f" is also 16 px below "e", just too far to join its row.
  Box("b", 300.0f, 114.0f, 100.0f, 50.0f);
  Box("a", 100.0f, 100.0f, 100.0f, 50.0f);
  Box("e", 300.0f, 214.0f, 100.0f, 50.0f);
  Box("d", 100.0f, 200.0f, 100.0f, 50.0f);
  Box("f", 0.0f, 230.0f, 100.0f, 50.0f);
  Frame();

  std::vector<std::string> order;
  CQXSceneView* view = CQXFocus::FindFirstFocusTarget(m_scene, CQXFocusCandidateFilter());
  ASSERT_NE(view, nullptr);
  // Six views and seven steps: the seventh entry shows the walk wrapping from "f" back to "a".
  for (int i = 0; i < 7; ++i) {
    order.push_back(NameOf(view));
    ASSERT_TRUE(Request(view));
    // The focused view's own region marks the place from which the walk goes on, since the
    // collection leaves that view out.
    view = CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(view), CQXFocus::Forward, CQXFocusCandidateFilter());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "a"}));

  // Reverse from nothing gives the last; with noWrap the ends stop the walk.
  m_manager->ClearFocus();
  EXPECT_EQ(NameOf(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(), CQXFocus::Reverse, CQXFocusCandidateFilter())),
            "f");
  // The second argument turns wrapping off. From "f", Forward then gives null instead of "a",
  // while Reverse still reaches "e".
  const CQXFocusCandidateFilter noWrap(nullptr, true);
  CQXSceneView* f = static_cast<CQXSceneView*>(m_scene->FindNode(CQXString("f")));
  ASSERT_TRUE(Request(f));
  EXPECT_EQ(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(f), CQXFocus::Forward, noWrap), nullptr);
  EXPECT_EQ(NameOf(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(f), CQXFocus::Reverse, noWrap)), "e");
}

// The search changes the caller's list: it sorts it and inserts an entry with a null view for the
// origin. Tops 100, 105 and 110 form one row, so the left edges decide: a at 100, the marker at
// 200, b at 300. Forward takes the entry after the marker. Code that reads the list afterwards
// must expect the extra null entry.
TEST_F(FocusSearch, TheSequentialSearchLeavesTheMarkerInTheSortedList) {
  CQXSceneView a;
  CQXSceneView b;
  CQXFocusCandidateList list{{&b, RegionOf({300.0f, 100.0f, 100.0f, 50.0f})},
                             {&a, RegionOf({100.0f, 105.0f, 100.0f, 50.0f})}};
  const CQXFocusCandidate found = CQXFocus::FindSequentialTarget(RegionOf({200.0f, 110.0f, 50.0f, 50.0f}),
                                                                 CQXFocus::Forward, list, CQXFocusCandidateFilter());
  EXPECT_EQ(found.view, &b);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].view, &a);
  EXPECT_EQ(list[1].view, nullptr);
  EXPECT_EQ(list[2].view, &b);
}

// Positions of children are in their parent's space.
TEST_F(FocusSearch, TheCollectionGathersVisibleViewsInPostOrderAndContainersWhole) {
  // Children come before their parent, hence p1, p2, p. "quiet" is missing because it is not
  // focusable, and z1 because its zone represents it.
  CQXSceneView* p = Box("p", 100.0f, 100.0f, 400.0f, 200.0f);
  Box("p1", 10.0f, 10.0f, 100.0f, 50.0f, true, p);
  Box("p2", 200.0f, 10.0f, 100.0f, 50.0f, true, p);
  Box("quiet", 10.0f, 100.0f, 100.0f, 50.0f, false, p);
  auto* zone = Box<CQXFocusZoneView>("zone", 600.0f, 100.0f, 300.0f, 200.0f, false);
  CQXSceneView* z1 = Box("z1", 10.0f, 10.0f, 100.0f, 50.0f, true, zone);
  CQXSceneView* hidden = Box("hidden", 100.0f, 400.0f, 300.0f, 100.0f);
  Box("h1", 10.0f, 10.0f, 100.0f, 50.0f, true, hidden);
  // Hiding the parent takes the focusable "h1" out of the collection too.
  hidden->Hide();
  Frame();

  // The zone stands for its content whatever its own flags; the root is never a candidate.
  EXPECT_EQ(Collect(m_scene), (std::vector<std::string>{"p1", "p2", "p", "zone"}));
  EXPECT_EQ(Collect(p), (std::vector<std::string>{"p1", "p2"}));
  // The focused view is left out; focus inside a container leaves the container out.
  ASSERT_TRUE(Request(static_cast<CQXSceneView*>(p->FindNode(CQXString("p1")))));
  EXPECT_EQ(Collect(m_scene), (std::vector<std::string>{"p2", "p", "zone"}));
  ASSERT_TRUE(Request(z1, CQXSceneView::ForcedFocusRoot));
  // "p1" is back because focus has moved on to z1.
  EXPECT_EQ(Collect(m_scene), (std::vector<std::string>{"p1", "p2", "p"}));
  // A clip box keeps the candidates whose boxes meet it with some area.
  EXPECT_EQ(Collect(m_scene, RegionOf({250.0f, 0.0f, 1000.0f, 140.0f})), (std::vector<std::string>{"p2", "p"}));
  // A hidden root or one outside the scenes gives nothing.
  EXPECT_TRUE(Collect(hidden).empty());
  auto loose = View("loose");
  EXPECT_TRUE(Collect(loose.get()).empty());
}

// To the right of "origin" stand "empty", "next" and "full", 100, 300 and 500 px away. "empty" is
// the nearest candidate but has nothing to focus inside, so the search goes on to "next". Once
// that is unfocusable, the answer is the container "full" itself, not "inside"; the caller still
// has to enter it.
TEST_F(FocusSearch, AContainerWithNothingFocusableIsSkippedAndOneWithSomethingIsTheAnswer) {
  CQXSceneView* origin = Box("origin", 100.0f, 300.0f, 100.0f, 100.0f);
  auto* empty = Box<CQXFocusZoneView>("empty", 300.0f, 300.0f, 100.0f, 100.0f, false);
  Box("unfocusable", 10.0f, 10.0f, 50.0f, 50.0f, false, empty);
  Box("next", 500.0f, 300.0f, 100.0f, 100.0f);
  auto* full = Box<CQXFocusZoneView>("full", 700.0f, 300.0f, 100.0f, 100.0f, false);
  Box("inside", 10.0f, 10.0f, 50.0f, 50.0f, true, full);
  Frame();
  ASSERT_TRUE(Request(origin));
  EXPECT_EQ(
      NameOf(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(origin), CQXFocus::Right, CQXFocusCandidateFilter())),
      "next");
  static_cast<CQXSceneView*>(m_scene->FindNode(CQXString("next")))->SetFocusable(false);
  EXPECT_EQ(
      NameOf(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(origin), CQXFocus::Right, CQXFocusCandidateFilter())),
      "full");
  // "full" is still reachable to the right, so the null comes from the direction value: it gets no
  // fallback direction.
  EXPECT_EQ(CQXFocus::FindFocusTarget(m_scene, CQXFocusRegion(origin), 6, CQXFocusCandidateFilter()), nullptr);
}

// Names are joined from the lowest bit up: 6 is 2 + 4 and 24 is 8 + 16. Zero has a text of its own
// instead of an empty string.
TEST_F(FocusSearch, EligibilityNamesTheSetBitsInOrder) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "CAN_BE_FOCUSED"},
      {1, "VIEW_NULL"},
      {6, "VIEW_NOT_FOCUSABLE & VIEW_INVISIBLE"},
      {24, "VIEW_NOT_STAGED & FOCUS_ENGINE_SPECIFIC"},
      {31, "VIEW_NULL & VIEW_NOT_FOCUSABLE & VIEW_INVISIBLE & VIEW_NOT_STAGED & FOCUS_ENGINE_SPECIFIC"},
  };
  for (const auto& [flags, text] : cases) EXPECT_EQ(CQXFocus::EligibilityToString(flags), text) << flags;
}

TEST_F(FocusSearch, TheNullEngineFocusesNothing) {
  CQXSceneView* a = Box("a", 100.0f, 100.0f, 100.0f, 100.0f);
  // A separate manager is built with the null engine's type, leaving the fixture's manager alone.
  // The view is visible, focusable and in the scene, so the refusals below come from the engine;
  // even the forced rule does not get past it.
  CQXSceneManager manager(&CQXNullFocusEngine::GetClassTypeInfo());
  CQXFocusEngine* engine = manager.GetFocusEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetEligibility(a), CQXFocusEngine::FOCUS_ENGINE_SPECIFIC);
  EXPECT_FALSE(engine->RequestFocus(a, CQXSceneView::ForcedFocusRoot));
  EXPECT_FALSE(engine->MoveFocus(CQXFocus::Forward, CQXFocusCandidateFilter()));
  EXPECT_EQ(engine->FindNextFocus(a, CQXFocus::Forward, CQXFocusCandidateFilter()), nullptr);
  EXPECT_EQ(engine->GetFocusedView(), nullptr);
  // The default engine is the application's, found by name with the two others.
  EXPECT_NE(CQXRuntimeTypeInfo::FindByName("CQXQorvexFocusEngine"), nullptr);
  EXPECT_NE(CQXRuntimeTypeInfo::FindByName("CQXNullFocusEngine"), nullptr);
  // The base engine has type information but cannot be created from it; a manager needs one of the
  // concrete types.
  EXPECT_FALSE(CQXFocusEngine::GetClassTypeInfo().IsInstantiable());
}

}  // namespace
