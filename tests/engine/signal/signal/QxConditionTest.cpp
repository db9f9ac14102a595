// Conditions and their evaluator: when it fires, how it re-arms, and what happens to either side
// when the other goes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "signal/signal/QxCondition.h"

namespace {

// An evaluator over two conditions that counts its firings and notes what the slot saw.
struct ConditionPair {
  ConditionPair() {
    evaluator->AddCondition(first.get());
    evaluator->AddCondition(second.get());
    evaluator->AllConditionsMet.Connect([this] {
      ++fired;
      satisfiedDuringSlot = (!first || first->IsSatisfied()) && (!second || second->IsSatisfied());
    });
  }

  std::unique_ptr<CQXCondition> first = std::make_unique<CQXCondition>();
  std::unique_ptr<CQXCondition> second = std::make_unique<CQXCondition>();
  std::unique_ptr<CQXConditionEvaluator> evaluator = std::make_unique<CQXConditionEvaluator>();
  int fired = 0;
  bool satisfiedDuringSlot = false;
};

TEST(ConditionTest, FiresOnceWhenBothAreSatisfiedInEitherOrderThenWaitsForBothAgain) {
  for (const bool firstFirst : {true, false}) {
    SCOPED_TRACE(firstFirst ? "first, then second" : "second, then first");
    ConditionPair pair;
    CQXCondition& early = firstFirst ? *pair.first : *pair.second;
    CQXCondition& late = firstFirst ? *pair.second : *pair.first;

    early.SetSatisfied();
    early.SetSatisfied();
    EXPECT_EQ(pair.fired, 0);
    EXPECT_TRUE(early.IsSatisfied());

    late.SetSatisfied();
    EXPECT_EQ(pair.fired, 1);
    // The slot runs before the evaluator re-arms.
    EXPECT_TRUE(pair.satisfiedDuringSlot);
    EXPECT_FALSE(pair.first->IsSatisfied());
    EXPECT_FALSE(pair.second->IsSatisfied());

    // Setting one again does not fire: both must be set anew.
    late.SetSatisfied();
    EXPECT_EQ(pair.fired, 1);
    early.SetSatisfied();
    EXPECT_EQ(pair.fired, 2);
  }
}

TEST(ConditionTest, AConditionThatGoesLeavesItsEvaluatorWithoutMakingItFire) {
  ConditionPair pair;
  pair.first->SetSatisfied();
  pair.second.reset();
  EXPECT_EQ(pair.fired, 0);
  EXPECT_EQ(pair.evaluator->GetConditions(), (std::vector<CQXCondition*>{pair.first.get()}));

  // The remaining condition alone now makes the evaluator fire, on its next SetSatisfied.
  pair.first->SetSatisfied();
  EXPECT_EQ(pair.fired, 1);
  EXPECT_FALSE(pair.first->IsSatisfied());
}

TEST(ConditionTest, AnEvaluatorThatGoesClearsAndReleasesItsConditions) {
  ConditionPair pair;
  pair.first->SetSatisfied();
  pair.evaluator.reset();
  EXPECT_FALSE(pair.first->IsSatisfied());
  EXPECT_EQ(pair.first->GetEvaluator(), nullptr);
  EXPECT_EQ(pair.second->GetEvaluator(), nullptr);

  // Without an evaluator the flag is only set, and stays.
  pair.first->SetSatisfied();
  pair.second->SetSatisfied();
  EXPECT_TRUE(pair.first->IsSatisfied());
  EXPECT_TRUE(pair.second->IsSatisfied());
  EXPECT_EQ(pair.fired, 0);
}

TEST(ConditionTest, AnAddedConditionKeepsItsFlagAndMovesRatherThanBeingHeldTwice) {
  ConditionPair pair;
  CQXCondition satisfied;
  satisfied.SetSatisfied();
  CQXConditionEvaluator other;
  int otherFired = 0;
  other.AllConditionsMet.Connect([&] { ++otherFired; });

  other.AddCondition(&satisfied);
  EXPECT_TRUE(satisfied.IsSatisfied());
  EXPECT_EQ(otherFired, 0);

  // Moving to the pair's evaluator takes it out of the other one; adding it again keeps one entry.
  pair.evaluator->AddCondition(&satisfied);
  pair.evaluator->AddCondition(&satisfied);
  EXPECT_TRUE(other.GetConditions().empty());
  EXPECT_EQ(pair.evaluator->GetConditions(),
            (std::vector<CQXCondition*>{pair.first.get(), pair.second.get(), &satisfied}));
  EXPECT_EQ(satisfied.GetEvaluator(), pair.evaluator.get());

  pair.first->SetSatisfied();
  pair.second->SetSatisfied();
  EXPECT_EQ(pair.fired, 1);
  EXPECT_FALSE(satisfied.IsSatisfied());
  // The pair's evaluator goes first and releases it, so its own destructor has nothing to leave.
  pair.evaluator.reset();
  EXPECT_EQ(satisfied.GetEvaluator(), nullptr);
}

TEST(ConditionTest, AnEvaluatorWithoutConditionsFiresWheneverItEvaluates) {
  CQXConditionEvaluator evaluator;
  int fired = 0;
  evaluator.AllConditionsMet.Connect([&] { ++fired; });
  evaluator.Evaluate();
  evaluator.Evaluate();
  EXPECT_EQ(fired, 2);
}

}  // namespace
