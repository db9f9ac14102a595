/*
 * Tests a transform hierarchy from both ends: through CQXTransform handles, which set values and
 * parents, and through the CQXTransformSystem that stores the components. Edits and moves leave
 * stale marks, and either UpdateAll or a read of a single matrix clears them, so the tests
 * repeatedly edit, inspect the marks, update and then compare matrices. Expected matrices are
 * built separately with GLM from the stored position, rotation, scale, pivot and orientation. Ids
 * pair an index with a generation, and refused or missed calls are checked by return value,
 * unchanged state and captured log text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "QxLogCapture.h"
#include "scene/transform/QxTransform.h"
#include "scene/transform/QxTransformSystem.h"

namespace {

// The local matrix composed step by step with GLM's own functions.
glm::mat4 GlmLocal(const CQXTransformComponent& c) {
  // GLM multiplies each step on the right, so a point meets them in reverse: pivot offset, scale,
  // Z, Y and X rotation, orientation, then position. Swapping any two non-commuting steps changes
  // the expected result of the matrix tests.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), c.position) * glm::mat4_cast(c.orientation);
  m = glm::rotate(m, glm::radians(c.rotation.x), glm::vec3(1, 0, 0));
  m = glm::rotate(m, glm::radians(c.rotation.y), glm::vec3(0, 1, 0));
  m = glm::rotate(m, glm::radians(c.rotation.z), glm::vec3(0, 0, 1));
  m = glm::scale(m, c.scale);
  return glm::translate(m, -c.pivot);
}

::testing::AssertionResult Near(const glm::mat4& actual, const glm::mat4& expected) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // The tolerance is absolute for small elements and relative for large ones: an expected 0.5
      // allows 2e-4, an expected 50 allows 0.01.
      const float tolerance = 2e-4f * std::max(1.0f, std::fabs(expected[c][r]));
      // Written as a negated "within tolerance" test so that a NaN element fails too; a plain
      // "greater than" comparison would be false for NaN and let it through.
      if (!(std::fabs(actual[c][r] - expected[c][r]) <= tolerance)) {
        return ::testing::AssertionFailure()
               << "element [" << c << "][" << r << "] is " << actual[c][r] << ", expected " << expected[c][r];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Fixture that gives each test a new system. Handles and system are both given the address of the
// slot, not of the system, so a test can replace or reset the system while the slot itself stays
// in place.
class TransformSystemTest : public ::testing::Test {
 protected:
  // The slot is still null while the system's constructor runs, because the assignment happens
  // only after make_unique returns.
  TransformSystemTest() { slot = std::make_unique<CQXTransformSystem>(&slot); }

  // Without a parent the new transform stays where creation puts it, directly under the root. The
  // handle belongs to the caller, and a refused SetParent fails the test but still returns the
  // handle.
  std::unique_ptr<CQXTransform> Make(const CQXTransform* parent = nullptr) {
    auto transform = std::make_unique<CQXTransform>(&slot);
    if (parent != nullptr) {
      EXPECT_TRUE(transform->SetParent(parent));
    }
    return transform;
  }
  CQXTransformSystem& System() { return *slot; }
  // Which of the transforms have stale world matrices, as a string of 0s and 1s.
  std::string WorldDirty(std::initializer_list<const CQXTransform*> transforms) {
    std::string marks;
    for (const CQXTransform* t : transforms) marks += System().IsWorldDirty(t->GetId()) ? '1' : '0';
    return marks;
  }

  std::unique_ptr<CQXTransformSystem> slot;
};

// The root already occupies index 0, so 511 creations fill the 512 entries exactly and the next
// one, index 512, forces growth to 1024.
TEST_F(TransformSystemTest, IdsStayValidWhenTheStoreDoubles) {
  EXPECT_EQ(System().GetCount(), 1u);
  EXPECT_EQ(System().GetCapacity(), 512u);
  EXPECT_EQ(System().GetRootId(), (CQXTransformId{0, 0}));

  std::vector<CQXTransformId> ids;
  for (uint32_t i = 1; i <= 511; ++i) {
    ids.push_back(System().Create());
    // Each x holds its own index, so an entry lost or misplaced by the growth shows up in the
    // later loop. Ids are kept rather than component pointers, and the components are looked up
    // again after growing.
    System().GetComponent(ids.back())->position.x = static_cast<float>(i);
  }
  EXPECT_EQ(ids.front(), (CQXTransformId{1, 0}));
  EXPECT_EQ(System().GetCapacity(), 512u);
  ids.push_back(System().Create());
  EXPECT_EQ(ids.back(), (CQXTransformId{512, 0}));
  EXPECT_EQ(System().GetCapacity(), 1024u);
  EXPECT_EQ(System().GetCount(), 513u);
  EXPECT_EQ(System().GetDescendantCount(System().GetRootId()), 512u);
  for (uint32_t i = 1; i <= 511; ++i) {
    const CQXTransformComponent* c = System().GetComponent(ids[i - 1]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->position.x, static_cast<float>(i));
  }
  // Ids nobody was given name nothing.
  EXPECT_FALSE(System().IsValid(CQXTransformId{513, 0}));
  // Index 5 is in use, but at generation 0, so the generation alone makes this id invalid.
  EXPECT_FALSE(System().IsValid(CQXTransformId{5, 1}));
}

// The second transform reuses index 1 with generation 1. The old handle still carries (1,0), which
// must miss instead of reaching the new holder of the entry.
TEST_F(TransformSystemTest, ADestroyedTransformIsNotFoundAndItsEntryComesBackNextGeneration) {
  auto first = Make();
  ASSERT_EQ(first->GetId(), (CQXTransformId{1, 0}));
  first->Destroy();
  auto second = Make();
  EXPECT_EQ(second->GetId(), (CQXTransformId{1, 1}));
  EXPECT_EQ(System().GetComponent(CQXTransformId{1, 0}), nullptr);

  qxtest::LogCapture log;
  EXPECT_EQ(first->GetPosition(), glm::vec3(0.0f));
  // A missed read returns zero for scale, not one, while orientation and world matrix fall back to
  // identity.
  EXPECT_EQ(first->GetScale(), glm::vec3(0.0f));
  EXPECT_EQ(first->GetOrientation(), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(first->GetWorldMatrix(), glm::mat4(1.0f));
  EXPECT_FALSE(first->SetPosition(glm::vec3(4, 5, 6)));
  EXPECT_FALSE(first->SetParent(second.get()));
  // Six calls miss, yet this message is expected five times. Unknown ids given to the system's
  // SetParent are reported as "Index not found" instead, as the reparenting test shows.
  EXPECT_EQ(log.Count("Component not found for transform ID: (1,0)"), 5u);
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().front().tag, "CQXTransform");
  EXPECT_EQ(log.Lines().front().severity, CQXLogSeverity::Error);
  EXPECT_EQ(second->GetPosition(), glm::vec3(0.0f));  // the new holder of the entry is untouched
  EXPECT_EQ(System().GetCount(), 2u);
}

TEST_F(TransformSystemTest, DestroyRemovesTheWholeSubtreeAndLeavesTheMarksOfOthers) {
  auto a = Make();
  auto b = Make(a.get());
  auto c = Make(b.get());
  auto d = Make();
  auto e = Make(d.get());
  d->SetPosition(glm::vec3(3, 0, 0));
  e->SetPosition(glm::vec3(0, 4, 0));
  System().UpdateAll();
  // Stale marks are placed on both sides of the coming removal: b's must vanish with its subtree,
  // while e's must survive it.
  e->SetPosition(glm::vec3(0, 5, 0));
  b->SetPosition(glm::vec3(0, 6, 0));

  a->Destroy();
  EXPECT_FALSE(System().IsValid(a->GetId()));
  EXPECT_FALSE(System().IsValid(b->GetId()));
  EXPECT_FALSE(System().IsValid(c->GetId()));
  // The root, d and e remain; a, b and c are gone although only a was destroyed by name.
  EXPECT_EQ(System().GetCount(), 3u);
  EXPECT_EQ(System().GetDescendantCount(System().GetRootId()), 2u);
  EXPECT_EQ(WorldDirty({d.get(), e.get()}), "01");
  EXPECT_TRUE(System().IsLocalDirty(e->GetId()));
  // The freed slots are taken again, last freed first, by transforms that start stale.
  auto f = Make(d.get());
  EXPECT_EQ(f->GetId(), (CQXTransformId{3, 1}));  // c, the deepest, went last
  EXPECT_EQ(WorldDirty({d.get(), e.get(), f.get()}), "011");
  System().UpdateAll();
  // d's x of 3 plus e's edited y of 5; the 5 shows that the edit made before the removal was not
  // lost.
  EXPECT_EQ(glm::vec3(e->GetWorldMatrix()[3]), glm::vec3(3, 5, 0));
  EXPECT_EQ(WorldDirty({d.get(), e.get(), f.get()}), "000");

  // The root and unknown ids are ignored.
  System().Destroy(System().GetRootId());
  // a's id is already stale here, so a second destroy must leave the root, d, e and f in place.
  System().Destroy(a->GetId());
  EXPECT_EQ(System().GetCount(), 4u);
}

TEST_F(TransformSystemTest, SettersMarkOnlyRealChanges) {
  auto parent = Make();
  auto child = Make(parent.get());
  auto other = Make();
  parent->SetPosition(glm::vec3(1, 2, 3));
  // UpdateAll returns true when it had something to recompute, and false further down when nothing
  // was stale.
  EXPECT_TRUE(System().UpdateAll());
  ASSERT_EQ(WorldDirty({parent.get(), child.get(), other.get()}), "000");

  EXPECT_FALSE(parent->SetPosition(glm::vec3(1.0f + 0.5e-7f, 2.0f, 3.0f)));
  // Unit scale and identity orientation are what a new transform starts with, so setting them
  // again is no change and must not mark anything.
  EXPECT_FALSE(parent->SetScale(glm::vec3(1.0f)));
  EXPECT_FALSE(parent->SetOrientation(glm::quat(1, 0, 0, 0)));
  EXPECT_FALSE(System().IsLocalDirty(parent->GetId()));
  EXPECT_EQ(WorldDirty({parent.get(), child.get(), other.get()}), "000");
  EXPECT_FALSE(System().UpdateAll());
  EXPECT_EQ(parent->GetPosition(), glm::vec3(1, 2, 3));

  // A change marks the local matrix of the transform and the world matrices of its subtree.
  EXPECT_TRUE(parent->SetPivot(glm::vec3(0, 0, 2e-7f)));
  EXPECT_TRUE(System().IsLocalDirty(parent->GetId()));
  EXPECT_FALSE(System().IsLocalDirty(child->GetId()));
  EXPECT_EQ(WorldDirty({parent.get(), child.get(), other.get()}), "110");
  EXPECT_TRUE(other->SetRotation(glm::vec3(0, 0, 90)));
  EXPECT_EQ(WorldDirty({parent.get(), child.get(), other.get()}), "111");
  EXPECT_FALSE(System().IsWorldDirty(System().GetRootId()));
  // Marking the root is a no-op: its local matrix stays clean.
  System().MarkDirty(System().GetRootId());
  EXPECT_FALSE(System().IsLocalDirty(System().GetRootId()));
}

TEST_F(TransformSystemTest, ReparentingIntoOwnSubtreeOrUnknownIdsIsRefusedAndChangesNothing) {
  auto a = Make();
  auto b = Make(a.get());
  auto c = Make(b.get());
  auto d = Make();
  System().UpdateAll();
  // Records each transform's parent index and descendant count, so that comparing two snapshots
  // reveals a refused call that altered the links or counts halfway.
  auto snapshot = [&] {
    std::vector<uint32_t> state;
    for (const auto* t : {a.get(), b.get(), c.get(), d.get()}) {
      state.push_back(System().GetComponent(t->GetId())->parent.index);
      state.push_back(System().GetDescendantCount(t->GetId()));
    }
    return state;
  };
  const auto before = snapshot();

  qxtest::LogCapture log;
  EXPECT_FALSE(a->SetParent(c.get()));
  EXPECT_TRUE(log.Contains("Cannot be parented to a child transform: transformID (1,0), parentID (3,0)"));
  EXPECT_FALSE(b->SetParent(b.get()));
  // Everything descends from the root, so moving the root under d is refused as a cycle, with the
  // same message as the two cases above. That makes three.
  EXPECT_FALSE(System().SetParent(System().GetRootId(), d->GetId()));
  EXPECT_EQ(log.Count("Cannot be parented to a child transform"), 3u);
  EXPECT_FALSE(System().SetParent(CQXTransformId{9, 0}, d->GetId()));
  EXPECT_TRUE(log.Contains("Index not found for transform ID: (9,0)"));
  // Index 2 belongs to b at generation 0; asking for generation 5 makes the parent unknown.
  EXPECT_FALSE(System().SetParent(d->GetId(), CQXTransformId{2, 5}));
  EXPECT_TRUE(log.Contains("Index not found for transform ID: (2,5)"));
  EXPECT_EQ(log.Lines().back().tag, "CQXTransformSystem");
  // A handle of another system whose id happens to name a transform here.
  std::unique_ptr<CQXTransformSystem> otherSlot;
  otherSlot = std::make_unique<CQXTransformSystem>(&otherSlot);
  CQXTransform foreign(&otherSlot);
  // Both ids are (1,0), so comparing ids cannot tell the handles apart. SetParent must also notice
  // that the parent belongs to another system, or d would silently land under a.
  ASSERT_EQ(foreign.GetId(), a->GetId());
  EXPECT_FALSE(d->SetParent(&foreign));
  EXPECT_EQ(log.Count("Index not found for transform ID: (1,0)"), 1u);

  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(WorldDirty({a.get(), b.get(), c.get(), d.get()}), "0000");
  EXPECT_TRUE(System().IsDescendantOf(c->GetId(), a->GetId()));
  EXPECT_TRUE(System().IsDescendantOf(c->GetId(), System().GetRootId()));
  // Descent is strict: a transform is not its own descendant.
  EXPECT_FALSE(System().IsDescendantOf(a->GetId(), a->GetId()));
  EXPECT_FALSE(System().IsDescendantOf(d->GetId(), a->GetId()));
}

TEST_F(TransformSystemTest, ReparentingMovesTheSubtreeAndKeepsTheCounts) {
  // root: a(a1, a2), b(b1(b11)), c
  auto a = Make();
  auto a1 = Make(a.get());
  auto a2 = Make(a.get());
  auto b = Make();
  auto b1 = Make(b.get());
  auto b11 = Make(b1.get());
  auto c = Make();
  // Lists the descendant counts of a, a1, a2, b, b1, b11 and c in that order, then the number of
  // direct children of the root.
  const auto counts = [&] {
    std::vector<uint32_t> result;
    for (const CQXTransform* t : {a.get(), a1.get(), a2.get(), b.get(), b1.get(), b11.get(), c.get()})
      result.push_back(System().GetDescendantCount(t->GetId()));
    result.push_back(System().GetComponent(System().GetRootId())->childCount);
    return result;
  };
  ASSERT_EQ(counts(), (std::vector<uint32_t>{2, 0, 0, 2, 1, 0, 0, 3}));

  EXPECT_TRUE(b1->SetParent(a1.get()));
  // b1 brings b11 along, so a rises from 2 to 4 and a1 from 0 to 2, while b drops from 2 to 0. The
  // root's three children are unaffected.
  EXPECT_EQ(counts(), (std::vector<uint32_t>{4, 2, 0, 0, 1, 0, 0, 3}));
  EXPECT_TRUE(System().IsDescendantOf(b11->GetId(), a->GetId()));
  EXPECT_FALSE(System().IsDescendantOf(b11->GetId(), b->GetId()));
  EXPECT_TRUE(a1->SetParent(c.get()));
  EXPECT_TRUE(a2->SetParent(a.get()));   // the same parent: stays its child
  EXPECT_TRUE(b11->SetParent(c.get()));  // up to its grandparent's sibling, within c's subtree
  // c holds a1, b1 and b11, so its count is 3 both before and after b11 leaves b1; only b1's count
  // falls, from 1 to 0.
  EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 1, 0, 0, 0, 0, 3, 3}));
  EXPECT_EQ(System().GetComponent(c->GetId())->childCount, 2u);
  EXPECT_TRUE(a->SetParent(b.get()));
  EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 1, 0, 2, 0, 0, 3, 2}));
  EXPECT_EQ(System().GetDescendantCount(System().GetRootId()), 7u);
  // The new parent's world reaches the moved subtree at the next update.
  b->SetPosition(glm::vec3(1, 0, 0));
  a2->SetPosition(glm::vec3(0, 2, 0));
  System().UpdateAll();
  // Reads the stored matrix directly, so it relies on the UpdateAll before it. b contributes x =
  // 1, a2 contributes y = 2 and a adds nothing.
  EXPECT_EQ(glm::vec3(System().GetComponent(a2->GetId())->worldMatrix[3]), glm::vec3(1, 2, 0));
}

// A move marks the moved subtree's world matrices stale; every other matrix stays as it was
// computed, and an update recomputes the subtree under the new parent.
TEST_F(TransformSystemTest, AMoveMarksOnlyTheMovedSubtree) {
  auto a = Make();
  auto a1 = Make(a.get());
  auto b = Make();
  auto b1 = Make(b.get());
  auto c = Make();
  System().UpdateAll();
  b1->SetPosition(glm::vec3(5, 0, 0));
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "00010");

  EXPECT_TRUE(a1->SetParent(c.get()));
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "01010");
  // The local matrix does not depend on the parent, so a move leaves it clean and only the world
  // matrix goes stale.
  EXPECT_FALSE(System().IsLocalDirty(a1->GetId()));
  EXPECT_TRUE(System().IsLocalDirty(b1->GetId()));
  System().UpdateAll();
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "00000");

  c->SetPosition(glm::vec3(0, 7, 0));  // c and a1 stale
  EXPECT_TRUE(c->SetParent(a.get()));
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "01001");
  // A single transform read between frames leaves the rest of its parent's subtree stale.
  a->SetPosition(glm::vec3(1, 0, 0));
  // The read recomputes a and then c, giving (1,0,0) + (0,7,0). a1 lies below c, outside that
  // chain, and stays stale.
  EXPECT_EQ(glm::vec3(c->GetWorldMatrix()[3]), glm::vec3(1, 7, 0));
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "01000");
  System().UpdateAll();
  EXPECT_EQ(WorldDirty({a.get(), a1.get(), b.get(), b1.get(), c.get()}), "00000");
  EXPECT_TRUE(
      Near(System().GetComponent(a1->GetId())->worldMatrix, glm::translate(glm::mat4(1.0f), glm::vec3(1, 7, 0))));
}

TEST_F(TransformSystemTest, LocalMatrixMatchesGlmComposition) {
  struct Case {
    const char* name;
    glm::vec3 position, rotation, scale, pivot;
    glm::quat orientation;
  };
  // GLM's quaternion constructor takes w first, so this is the identity rotation.
  const glm::quat identity(1, 0, 0, 0);
  const Case cases[] = {
      {"pivot under scale", {10, 0, 0}, {0, 0, 0}, {2, 2, 2}, {1, 0, 0}, identity},
      {"one Euler angle", {0, 5, 0}, {0, 0, 90}, {1, 1, 1}, {0, 0, 0}, identity},
      {"three Euler angles", {1, 2, 3}, {30, -45, 60}, {1, 2, 3}, {4, 5, 6}, identity},
      {"orientation before Euler",
       {-7, 0.5f, 2},
       {10, 0, -20},
       {0.5f, 1, 1},
       {1, 1, 0},
       glm::angleAxis(glm::radians(35.0f), glm::normalize(glm::vec3(1, 2, 3)))},
      {"orientation only",
       {0, 0, 0},
       {0, 0, 0},
       {1, 1, 1},
       {0, 0, 0},
       glm::angleAxis(glm::radians(120.0f), glm::vec3(0, 1, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Make();
    t->SetPosition(c.position);
    t->SetRotation(c.rotation);
    t->SetScale(c.scale);
    t->SetPivot(c.pivot);
    t->SetOrientation(c.orientation);
    const glm::mat4 local = t->GetLocalMatrix();
    EXPECT_TRUE(Near(local, GlmLocal(*System().GetComponent(t->GetId()))));
    // Compared exactly, not within a tolerance: the bottom row of an affine matrix must be
    // precisely (0,0,0,1).
    EXPECT_EQ(glm::row(local, 3), glm::vec4(0, 0, 0, 1));
    EXPECT_FALSE(System().IsLocalDirty(t->GetId()));
    // Reading the local matrix clears the local mark only; the world matrix has not been computed
    // yet.
    EXPECT_TRUE(System().IsWorldDirty(t->GetId()));
  }
  auto t = Make();
  t->SetPosition(glm::vec3(10, 0, 0));
  t->SetPivot(glm::vec3(1, 0, 0));
  t->SetScale(glm::vec3(2, 2, 2));
  // The pivot is subtracted before scaling, so the translation is 10 + 2 * (0 - 1) = 8.
  // Subtracting it after scaling would give 9.
  EXPECT_EQ(glm::vec3(t->GetLocalMatrix()[3]), glm::vec3(8, 0, 0));
}

// A random forest built, reparented, edited and pruned through handles, checked against the same
// forest composed recursively with GLM; the test keeps its own record of who is whose parent.
TEST_F(TransformSystemTest, WorldMatricesMatchARecursiveGlmCompositionThroughEdits) {
  // Captures across all seeds, as does the refusal count, so the two totals can be compared once
  // at the end.
  qxtest::LogCapture log;
  size_t refusals = 0;
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    slot = std::make_unique<CQXTransformSystem>(&slot);
    // Fixed seeds make a failure repeatable with the same standard library; the distributions may
    // yield other values under a different one.
    std::mt19937 random(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // Returns an index from 0 to n - 1. n must not be 0, since n - 1 would wrap around to a huge
    // bound.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };

    std::vector<std::unique_ptr<CQXTransform>> live;
    // A null parent stands for the root. Entries of destroyed transforms are not erased, but a new
    // handle that reuses an old address overwrites its entry as soon as it is added.
    std::map<const CQXTransform*, const CQXTransform*> parentOf;
    auto isUnder = [&](const CQXTransform* t, const CQXTransform* ancestor) {
      for (const CQXTransform* p = parentOf[t]; p != nullptr; p = parentOf[p]) {
        if (p == ancestor) return true;
      }
      return false;
    };
    // Changes one randomly chosen property. Scales stay within 0.5 to 2, so no matrix collapses,
    // and the rotation axis has y = 1, so normalize never receives a zero vector.
    auto edit = [&](CQXTransform& t) {
      switch (pick(5)) {
        case 0:
          t.SetPosition({uniform(-50, 50), uniform(-50, 50), uniform(-5, 5)});
          break;
        case 1:
          t.SetRotation({uniform(-180, 180), uniform(-180, 180), uniform(-180, 180)});
          break;
        case 2:
          t.SetScale({uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)});
          break;
        case 3:
          t.SetPivot({uniform(-3, 3), uniform(-3, 3), 0});
          break;
        default:
          t.SetOrientation(
              glm::angleAxis(glm::radians(uniform(-90, 90)), glm::normalize(glm::vec3(uniform(0.1f, 1), 1, 0))));
      }
    };
    // The lambda receives itself as an argument because it cannot name itself. It follows the
    // test's own parent record and never reads a stored matrix, so wrong links or stale results in
    // the system cannot leak into the expected value.
    auto worldOf = [&](auto&& self, const CQXTransform* t) -> glm::mat4 {
      if (t == nullptr) return glm::mat4(1.0f);
      return self(self, parentOf[t]) * GlmLocal(*System().GetComponent(t->GetId()));
    };
    // Reads stored matrices without triggering a recompute, so call it only after UpdateAll. A
    // failed ASSERT here leaves the lambda, not the whole test.
    auto checkAll = [&] {
      for (const auto& t : live) {
        const CQXTransformComponent* c = System().GetComponent(t->GetId());
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(Near(c->worldMatrix, worldOf(worldOf, t.get())));
      }
    };

    for (int round = 0; round < 6; ++round) {
      for (int i = 0; i < 12; ++i) {
        // The empty check must come first, because pick cannot take 0; pruning may have removed
        // every transform in the previous round.
        const CQXTransform* parent = live.empty() || pick(4) == 0 ? nullptr : live[pick(live.size())].get();
        live.push_back(Make(parent));
        parentOf[live.back().get()] = parent;
        edit(*live.back());
      }
      for (int i = 0; i < 8; ++i) {
        CQXTransform* t = live[pick(live.size())].get();
        CQXTransform* p = pick(5) == 0 ? nullptr : live[pick(live.size())].get();
        // Refusal is due exactly when the target is t itself or lies below t. Moving to the root,
        // or to the current parent again, is allowed.
        const bool allowed = p != t && !(p != nullptr && isUnder(p, t));
        EXPECT_EQ(t->SetParent(p), allowed);
        if (allowed) parentOf[t] = p;
        refusals += allowed ? 0 : 1;
      }
      System().UpdateAll();
      checkAll();

      // Edits read back one transform at a time bring its chain up to date and leave the rest.
      for (int i = 0; i < 10; ++i) edit(*live[pick(live.size())]);
      for (int i = 0; i < 5; ++i) {
        CQXTransform& t = *live[pick(live.size())];
        ASSERT_TRUE(Near(t.GetWorldMatrix(), worldOf(worldOf, &t)));
        // Walks from the transform up to its topmost ancestor: the single read must have cleared
        // both marks at every step, since each ancestor's matrix enters the result.
        for (const CQXTransform* p = &t; p != nullptr; p = parentOf[p]) {
          EXPECT_FALSE(System().IsWorldDirty(p->GetId()));
          EXPECT_FALSE(System().IsLocalDirty(p->GetId()));
        }
      }
      System().UpdateAll();
      checkAll();

      // Prune a subtree, with marks standing before and behind it.
      for (int i = 0; i < 4; ++i) edit(*live[pick(live.size())]);
      const CQXTransform* doomed = live[pick(live.size())].get();
      // The pointer is const only to match the parent record; the handle itself is not const, so
      // the cast is legal.
      const_cast<CQXTransform*>(doomed)->Destroy();
      std::vector<std::unique_ptr<CQXTransform>> kept;
      for (auto& t : live) {
        // The handles of destroyed transforms still exist at this point, so their ids and recorded
        // parents can be consulted. They are released when live is replaced after the loop.
        if (t.get() == doomed || isUnder(t.get(), doomed)) {
          EXPECT_FALSE(System().IsValid(t->GetId()));
        } else {
          kept.push_back(std::move(t));
        }
      }
      live = std::move(kept);
      // The extra one is the root, which has no handle in live.
      EXPECT_EQ(System().GetCount(), live.size() + 1);
      System().UpdateAll();
      checkAll();
    }
  }
  EXPECT_EQ(log.Count("Cannot be parented to a child transform"), refusals);
  // Together with the count above, this shows that each refusal logs one line and that no other
  // call logs anything.
  EXPECT_EQ(log.Lines().size(), refusals);
}

TEST_F(TransformSystemTest, AHandleOutlivingItsSystemReportsTheMiss) {
  auto t = Make();
  // The slot becomes null while the handle keeps its address, so calls must detect the absent
  // system. Capture starts afterwards and therefore sees only what the handle reports.
  slot.reset();
  qxtest::LogCapture log;
  EXPECT_EQ(t->GetLocalMatrix(), glm::mat4(1.0f));
  EXPECT_FALSE(t->SetScale(glm::vec3(2)));
  t->Destroy();
  // The matrix read and the setter each report a miss; Destroy on a vanished system does not
  // report this one.
  EXPECT_EQ(log.Count("Component not found for transform ID: (1,0)"), 2u);
}

}  // namespace
