/*
 * Links conditions and their evaluator by raw pointers in both directions and keeps the two ends
 * in step, so either side may be destroyed first.
 */
#include "signal/signal/QxCondition.h"

#include <algorithm>

CQXCondition::~CQXCondition() {
  if (m_evaluator != nullptr) m_evaluator->RemoveCondition(this);
}

void CQXCondition::SetSatisfied() {
  m_satisfied = true;
  if (m_evaluator != nullptr) m_evaluator->Evaluate();
}

CQXConditionEvaluator::~CQXConditionEvaluator() {
  for (CQXCondition* condition : m_conditions) {
    // Without the null pointer below, the condition's destructor would later call RemoveCondition
    // on an evaluator that is gone.
    condition->m_satisfied = false;
    condition->m_evaluator = nullptr;
  }
  m_conditions.clear();
}

void CQXConditionEvaluator::AddCondition(CQXCondition* condition) {
  if (condition == nullptr) return;
  // RemoveCondition nulls the back pointer, so it has to run before the new one is set.
  if (condition->m_evaluator != nullptr) condition->m_evaluator->RemoveCondition(condition);
  condition->m_evaluator = this;
  m_conditions.push_back(condition);
}

void CQXConditionEvaluator::Evaluate() {
  for (const CQXCondition* condition : m_conditions) {
    if (!condition->m_satisfied) return;
  }
  AllConditionsMet.Emit();
  for (CQXCondition* condition : m_conditions) condition->m_satisfied = false;
}

void CQXConditionEvaluator::RemoveCondition(CQXCondition* condition) {
  const auto found = std::find(m_conditions.begin(), m_conditions.end(), condition);
  if (found != m_conditions.end()) m_conditions.erase(found);
  condition->m_evaluator = nullptr;
}
