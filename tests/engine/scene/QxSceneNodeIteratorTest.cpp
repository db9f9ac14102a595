// Scene node iterators: the orders of both walks, forwards and backwards, from the root and from
// inside the tree, and where they stop and compare equal.

#include <gtest/gtest.h>

#include <string>

#include "QxSceneNodeTestSupport.h"
#include "scene/node/QxSceneNodeIterator.h"

namespace {

using It = CQXSceneNodeIterator;

// R with children P (children P1, P2) and Q.
class SceneNodeIterator : public qxtest::SceneNodeFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    m_root = Make("R");
    m_p = AddTo(*m_root, "P");
    m_p1 = AddTo(*m_p, "P1");
    AddTo(*m_p, "P2");
    m_q = AddTo(*m_root, "Q");
  }

  static std::string Name(const CQXSceneNode* node) { return node != nullptr ? node->GetName().GetStdString() : "end"; }

  // The names met from begin with Next until the end.
  static std::string Forward(CQXSceneNode* start, It::Mode mode) {
    std::string names;
    for (It it = It::Begin(start, mode); it.GetNode() != nullptr; it.Next()) names += Name(*it) + " ";
    return names;
  }

  // The names met from the end with Previous until the iterator stops moving.
  static std::string Backward(CQXSceneNode* start, It::Mode mode) {
    std::string names;
    const CQXSceneNode* last = nullptr;
    for (It it = It::End(start, mode);;) {
      it.Previous();
      if (it.GetNode() == nullptr || it.GetNode() == last) break;
      last = it.GetNode();
      names += Name(last) + " ";
    }
    return names;
  }

  std::unique_ptr<CQXSceneNode> m_root;
  CQXSceneNode* m_p = nullptr;
  CQXSceneNode* m_p1 = nullptr;
  CQXSceneNode* m_q = nullptr;
};

TEST_F(SceneNodeIterator, WalksEachModeForwardsAndBackwardsWithinTheStartNode) {
  struct Case {
    const char* start;
    It::Mode mode;
    const char* forward;
    const char* backward;
  };
  const Case cases[] = {
      {"R", It::DepthFirst, "R P P1 P2 Q ", "Q P2 P1 P R "},
      {"P", It::DepthFirst, "P P1 P2 ", "P2 P1 P "},  // never climbs above the start node
      {"P1", It::DepthFirst, "P1 ", "P1 "},
      {"R", It::ImmediateChildren, "P Q ", "Q P "},
      {"P1", It::ImmediateChildren, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " mode " << c.mode);
    CQXSceneNode* start = std::string(c.start) == "R" ? m_root.get() : m_root->FindNode(c.start);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Forward(start, c.mode), c.forward);
    EXPECT_EQ(Backward(start, c.mode), c.backward);
  }
}

TEST_F(SceneNodeIterator, StepsAnswerWhetherTheWalkEnded) {
  It depth = It::Begin(m_p1, It::DepthFirst);
  EXPECT_TRUE(depth.Next());
  EXPECT_EQ(*depth, nullptr);
  EXPECT_TRUE(depth.Next());  // stays at the end
  EXPECT_FALSE(depth.Previous());
  EXPECT_EQ(*depth, m_p1);
  EXPECT_TRUE(depth.Previous());  // at the start node already
  EXPECT_EQ(*depth, m_p1);

  It children = It::Begin(m_root.get(), It::ImmediateChildren);
  EXPECT_FALSE(children.Next());
  EXPECT_EQ(*children, m_q);
  EXPECT_TRUE(children.Previous());  // landed on the first child
  EXPECT_EQ(*children, m_p);
  EXPECT_TRUE(children.Previous());
  EXPECT_EQ(*children, m_p);
}

TEST_F(SceneNodeIterator, AdvanceStopsAtEitherEndAndTheArithmeticFormsMoveCopies) {
  AddTo(*m_root, "S");  // three children: P, Q, S
  It it = It::Begin(m_root.get(), It::ImmediateChildren);
  const It moved = it + 2;
  EXPECT_EQ(*it, m_p);
  EXPECT_EQ(Name(*moved), "S");

  it.Advance(5);
  EXPECT_EQ(it, It::End(m_root.get(), It::ImmediateChildren));
  it.Advance(-5);
  EXPECT_EQ(*it, m_p);
  EXPECT_EQ(*(It::End(m_root.get(), It::ImmediateChildren) - 1), m_root->GetChild(2));

  It depth = It::Begin(m_root.get(), It::DepthFirst);
  depth.Advance(3);
  EXPECT_EQ(Name(*depth), "P2");
  depth.Advance(-2);
  EXPECT_EQ(*depth, m_p);
  depth.Advance(100);
  EXPECT_EQ(depth, It::End(m_root.get(), It::DepthFirst));
}

TEST_F(SceneNodeIterator, EqualityComparesModeStartAndPlace) {
  // A finished depth-first walk is the end iterator.
  It walked = It::Begin(m_root.get(), It::DepthFirst);
  while (!walked.Next()) {
  }
  EXPECT_EQ(walked, It::End(m_root.get(), It::DepthFirst));

  // A node without children: begin is end at once.
  EXPECT_EQ(It::Begin(m_p1, It::ImmediateChildren), It::End(m_p1, It::ImmediateChildren));

  // Same place, different paths: P reached from R is not P as a start node.
  EXPECT_NE(It::Begin(m_root.get(), It::DepthFirst) + 1, It::Begin(m_p, It::DepthFirst));
  EXPECT_NE(It::Begin(m_root.get(), It::DepthFirst), It::Begin(m_root.get(), It::ImmediateChildren));
  EXPECT_NE(It::End(m_root.get(), It::ImmediateChildren), It::End(m_p, It::ImmediateChildren));
  EXPECT_EQ(It::Begin(m_root.get(), It::DepthFirst) + 2, It::Begin(m_root.get(), It::DepthFirst) + 2);

  // Indices at or past the current child count all stand for the end.
  It pastEnd = It::End(m_root.get(), It::ImmediateChildren);
  std::unique_ptr<CQXSceneNode> removed = m_root->RemoveChild(m_q);
  EXPECT_EQ(pastEnd, It::End(m_root.get(), It::ImmediateChildren));
  EXPECT_EQ(*pastEnd, nullptr);
}

TEST_F(SceneNodeIterator, ACopyWalksOnItsOwn) {
  It original = It::Begin(m_root.get(), It::DepthFirst);
  original.Next();
  It copy = original;
  copy.Advance(2);
  EXPECT_EQ(*original, m_p);
  EXPECT_EQ(Name(*copy), "P2");
  copy = original;
  EXPECT_EQ(copy, original);
}

}  // namespace
