#pragma once
// A panel that slides along one axis of its parent between a closed and an open position: moved
// by Open, Close, Hide and Show, or dragged by a pointer and then settled at the nearer end.
//
// The template places the drawer partly outside its parent; Init learns from that placement on
// which side the drawer lives (the open direction) and how far it travels: by exactly the part
// that sticks out. Movements are the node's own property animations of its x or y position.
//
// Threads: the main thread only, like every view.

#include <cstdint>

#include "scene/node/QxSceneNode.h"
#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

class CQXTimeInterpolator;

class CQXDrawerView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDrawerView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  // HiddenClosed and HiddenOpen: hidden (or hiding), and the state that Show restores.
  enum class State : int32_t { Closed = 0, Open = 1, Opening = 2, Closing = 3, HiddenClosed = 4, HiddenOpen = 5 };
  // The way opening moves the drawer: Up and Down along y, Right and Left along x.
  enum OpenDirection : int32_t { Up = 0, Down = 1, Right = 2, Left = 3 };

  // The open fraction of the travel while a drag moves the drawer.
  CQXSignal<float> DragProgress;
  CQXSignal<> Opened;
  CQXSignal<> Closed;
  // Every state change, also to the same state.
  CQXSignal<State> StateChanged;

  CQXDrawerView();
  ~CQXDrawerView() override;

  // The scene view's Init, then a pick mesh, the pointer events and the open direction from the
  // placement in the parent.
  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // Ends a movement of the drawer's own position x or y; other nodes and properties are ignored.
  virtual void OnPropertyAnimationFinished(CQXSceneNode* node, CQXSceneNode::PropertyAnimation::Type type);
  virtual void Open();
  virtual void Close();
  // These hide CQXSceneNode::Show and Hide on purpose: a hidden drawer also leaves its parent's
  // area, and a shown one comes back to the state it was hidden in.
  virtual void Show();
  virtual void Hide();

  // Only while Closed (logged otherwise): the closed position becomes the current one and the
  // open position lies distance away in the direction.
  void SetDrawerOpenDirection(int32_t direction, float distance);
  int32_t GetDrawerOpenDirection() const { return m_openDirection; }
  void SetState(State state);
  State GetState() const { return m_state; }
  float GetClosedPosition() const { return m_closedPosition; }
  float GetOpenPosition() const { return m_openPosition; }
  float GetHiddenPosition() const { return m_hiddenPosition; }

 private:
  bool IsHorizontal() const { return m_openDirection == Right || m_openDirection == Left; }
  CQXSceneNode::PropertyAnimation::Type GetAxisProperty() const;
  float GetAxisPosition() const;
  void SetAxisPosition(float value);
  // From the current axis position to target over milliseconds.
  void AnimateTo(float target, uint64_t milliseconds, CQXTimeInterpolator* interpolator);
  // Positions too close together to divide by: the drawer has nowhere to go.
  bool HasTravel() const;
  // The drawer's open fraction at the current axis position.
  float GetOpenFraction() const;
  bool HandlePointerEvent(CQXActionEvent& event);
  void Settle();

  int32_t m_openDirection = Up;
  State m_state = State::Closed;
  float m_lastPointerCoordinate = 0.0f;
  float m_pressPosition = 0.0f;
  float m_closedPosition = 0.0f;
  float m_openPosition = 0.0f;
  float m_hiddenPosition = 0.0f;
  float m_settleThreshold = 0.25f;
  uint32_t m_animationDuration = 500;
  CQXTimeInterpolator* m_openingInterpolator;
  CQXTimeInterpolator* m_closingInterpolator;
  bool m_pressed = false;
};
