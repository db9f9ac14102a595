#pragma once
// Conditions and their evaluator: an evaluator waits for several independent events and fires
// once all of them have happened.
//
//   CQXCondition scriptLoaded, runtimeReady;
//   CQXConditionEvaluator ready;
//   ready.AddCondition(&scriptLoaded);
//   ready.AddCondition(&runtimeReady);
//   ready.AllConditionsMet.Connect(...);
//   scriptLoaded.SetSatisfied();  // nothing yet
//   runtimeReady.SetSatisfied();  // fires, then both are clear again
//
// Each event is a CQXCondition, a flag its owner sets with SetSatisfied. When the last condition
// of an evaluator is satisfied, the evaluator emits AllConditionsMet and clears every condition,
// so it fires again only once all of them have been satisfied anew. Neither owns the other: a
// condition that goes leaves its evaluator, an evaluator that goes clears and releases its
// conditions.
//
// Threads: no locks. A condition and its evaluator are used on one thread at a time (whoever sets
// conditions on several threads must bring the calls to one thread first); AllConditionsMet
// reaches slots of other threads through their event dispatchers like any signal.

#include <vector>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXConditionEvaluator;

class CQXCondition : public CQXSignalHandler, public CQXScriptableObject {
 public:
  CQXCondition() = default;
  // Leaves its evaluator, which does not evaluate again until another condition is set.
  ~CQXCondition() override;
  CQXCondition(const CQXCondition&) = delete;
  CQXCondition& operator=(const CQXCondition&) = delete;

  // Sets the flag and has the evaluator, if any, check whether all its conditions are met.
  void SetSatisfied();
  bool IsSatisfied() const { return m_satisfied; }
  // The evaluator that holds this condition, or null.
  CQXConditionEvaluator* GetEvaluator() const { return m_evaluator; }

 private:
  friend class CQXConditionEvaluator;

  bool m_satisfied = false;
  CQXConditionEvaluator* m_evaluator = nullptr;
};

class CQXConditionEvaluator : public CQXScriptableObject {
 public:
  // Emitted when every condition is satisfied, before they are cleared. A slot called at once must
  // not destroy the evaluator.
  CQXSignal<> AllConditionsMet;

  CQXConditionEvaluator() = default;
  // Clears every condition and releases it.
  ~CQXConditionEvaluator() override;
  CQXConditionEvaluator(const CQXConditionEvaluator&) = delete;
  CQXConditionEvaluator& operator=(const CQXConditionEvaluator&) = delete;

  // Appends the condition (null is ignored), which keeps its flag. A condition held by an evaluator
  // (this one included) moves: it leaves that one first, so it is never held twice.
  void AddCondition(CQXCondition* condition);
  // When every condition is satisfied (also when there are none): emits AllConditionsMet, then
  // clears every condition. SetSatisfied calls it.
  void Evaluate();

  const std::vector<CQXCondition*>& GetConditions() const { return m_conditions; }

 private:
  friend class CQXCondition;

  void RemoveCondition(CQXCondition* condition);

  std::vector<CQXCondition*> m_conditions;
};
