#pragma once
// The focus engine the scene manager creates by class name and consults for keys no view handled,
// trackpad gestures and the focused view. This base is not instantiable; its operations answer as
// an engine that focuses nothing. The view library's engines derive from it (CQXQorvexFocusEngine,
// the application's default, and CQXNullFocusEngine, view/focus/QxFocusEngines.h).
//
// The scene graph sits below the view library, so views pass through this interface as their
// scene nodes; the engines take a node that is no scene view as one that cannot take focus.
//
// Threads: the main thread only, like the scene manager.

#include <cstdint>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXKeyEvent;
class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;
class CQXTrackpadEvent;
struct CQXFocusCandidateFilter;

class CQXFocusEngine : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFocusEngine, QX_RTTI_NON_INSTANTIABLE)

 public:
  // Why a view cannot take focus: a bit set, 0 when it can.
  enum Eligibility : uint32_t {
    CAN_BE_FOCUSED = 0,
    VIEW_NULL = 1,
    VIEW_NOT_FOCUSABLE = 2,
    VIEW_INVISIBLE = 4,
    VIEW_NOT_STAGED = 8,
    FOCUS_ENGINE_SPECIFIC = 16,
  };

  CQXFocusEngine() = default;
  ~CQXFocusEngine() override = default;
  CQXFocusEngine(const CQXFocusEngine&) = delete;
  CQXFocusEngine& operator=(const CQXFocusEngine&) = delete;

  // Emitted with the newly focused view, or null when focus was cleared.
  CQXSignal<CQXSceneView*> FocusChanged;

  // Records the manager and its root node, then Initialize.
  bool Init(CQXSceneManager* manager, CQXSceneNode* rootNode);
  CQXSceneManager* GetSceneManager() const { return m_manager; }
  CQXSceneNode* GetRootNode() const { return m_rootNode; }

  // On every scene update: checks the focused view and repairs focus.
  virtual void Update() {}
  virtual void ClearFocus() {}
  // A KeyDown no view consumed.
  virtual void HandleKeyEvent(const CQXKeyEvent& /*event*/) {}
  // Every trackpad event, after the scene manager delivered it to its trackpad target.
  virtual void HandleTrackpadEvent(const CQXTrackpadEvent& /*event*/) {}
  // Drops the queued moves of a swipe.
  virtual void CancelGesture() {}
  virtual CQXSceneNode* GetFocusedView() const { return nullptr; }
  // A search only: focus does not move.
  virtual CQXSceneNode* FindNextFocus(CQXSceneNode* /*from*/, int32_t /*direction*/,
                                      const CQXFocusCandidateFilter& /*filter*/) {
    return nullptr;
  }
  // rule: CQXSceneView::FocusRootRule.
  virtual bool RequestFocus(CQXSceneNode* /*view*/, int32_t /*rule*/) { return false; }
  virtual bool MoveFocus(int32_t /*direction*/, const CQXFocusCandidateFilter& /*filter*/) { return false; }
  // Eligibility bits.
  virtual uint32_t GetEligibility(const CQXSceneNode* /*view*/) const { return FOCUS_ENGINE_SPECIFIC; }

  bool CanBeFocused(const CQXSceneNode* view) const { return GetEligibility(view) == CAN_BE_FOCUSED; }
  // The focused view when it is view or below it, else null.
  CQXSceneNode* GetFocusedViewWithin(const CQXSceneNode* view) const;

 protected:
  virtual bool Initialize() { return true; }

 private:
  CQXSceneManager* m_manager = nullptr;
  CQXSceneNode* m_rootNode = nullptr;
};
