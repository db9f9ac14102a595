#pragma once
// The focus engine the scene manager creates by class name and consults for keys it leaves
// unhandled, trackpad gestures and the focused view. The base answers "no focus" everywhere; the
// directional engine of the view library derives from it.
//
// Threads: the main thread only, like the scene manager.

#include <cstdint>

#include "foundation/QxRuntimeTypeInfo.h"
#include "foundation/QxScriptable.h"
#include "signal/QxSignal.h"

class CQXEvent;
class CQXKeyEvent;
class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;
class CQXTrackpadEvent;

class CQXFocusEngine : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFocusEngine, QX_RTTI_INSTANTIABLE)

 public:
  CQXFocusEngine() = default;
  ~CQXFocusEngine() override = default;
  CQXFocusEngine(const CQXFocusEngine&) = delete;
  CQXFocusEngine& operator=(const CQXFocusEngine&) = delete;

  // Emitted with the newly focused view, or null when focus was cleared.
  CQXSignal<CQXSceneView*> FocusChanged;

  // Records the manager and its LogicalRoot, then OnInit; false when either is null or OnInit fails.
  bool Init(CQXSceneManager* manager, CQXSceneNode* logicalRoot);
  CQXSceneManager* GetSceneManager() const { return m_manager; }
  CQXSceneNode* GetLogicalRoot() const { return m_logicalRoot; }

  // The per-frame step, after the draw list is built.
  virtual void Update() {}
  virtual void ClearFocus() {}
  // A key no node handled; true when it moved the focus.
  virtual bool HandleKeyNavigation(CQXKeyEvent* /*event*/) { return false; }
  virtual bool HandleTrackpadEvent(CQXTrackpadEvent* /*event*/) { return false; }
  // An update listener suspended input for this frame.
  virtual void OnInputSuspended() {}
  virtual CQXSceneNode* GetFocusedView() const { return nullptr; }
  virtual CQXSceneNode* ResolveFocusTarget(CQXSceneNode* view, uint32_t /*options*/) { return view; }
  virtual bool MoveFocus(int32_t /*direction*/, uint32_t /*options*/) { return false; }
  virtual bool CanBeFocused(const CQXSceneNode* /*node*/) const { return false; }

 protected:
  virtual bool OnInit() { return true; }

 private:
  CQXSceneManager* m_manager = nullptr;
  CQXSceneNode* m_logicalRoot = nullptr;
};

// The application's default focus engine; directional search joins it with the view library.
class CQXQorvexFocusEngine : public CQXFocusEngine {
  QX_RTTI_SCRIPTABLE_CLASS(CQXQorvexFocusEngine, QX_RTTI_INSTANTIABLE, CQXFocusEngine)

 public:
  CQXQorvexFocusEngine() = default;
};
