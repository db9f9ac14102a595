#pragma once
// The focus engines of the view library. CQXQorvexFocusEngine, the application's default, hands
// every operation to its focus state (QxFocusState.h) and re-emits the state's focus changes;
// CQXNullFocusEngine focuses nothing and reports every view as not handled by it. Both are created
// by class name ("CQXQorvexFocusEngine", "CQXNullFocusEngine") by the scene manager.
//
// Threads: the main thread only, like the scene manager that owns the engine.

#include <cstdint>
#include <memory>

#include "scene/manager/QxFocusEngine.h"

class CQXFocusState;

class CQXQorvexFocusEngine : public CQXFocusEngine {
  QX_RTTI_SCRIPTABLE_CLASS(CQXQorvexFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)

 public:
  CQXQorvexFocusEngine();
  ~CQXQorvexFocusEngine() override;

  void Update() override;
  void ClearFocus() override;
  void HandleKeyEvent(const CQXKeyEvent& event) override;
  void HandleTrackpadEvent(const CQXTrackpadEvent& event) override;
  void CancelGesture() override;
  CQXSceneNode* GetFocusedView() const override;
  CQXSceneNode* FindNextFocus(CQXSceneNode* from, int32_t direction, const CQXFocusCandidateFilter& filter) override;
  bool RequestFocus(CQXSceneNode* view, int32_t rule) override;
  bool MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter) override;
  uint32_t GetEligibility(const CQXSceneNode* view) const override;

 protected:
  // A new focus state for the root node, whose changes the engine's FocusChanged re-emits.
  bool Initialize() override;

 private:
  std::unique_ptr<CQXFocusState> m_state;
};

class CQXNullFocusEngine : public CQXFocusEngine {
  QX_RTTI_SCRIPTABLE_CLASS(CQXNullFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)
};
