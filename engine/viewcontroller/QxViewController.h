#pragma once
// The base of every controller that owns one scene view and shows and hides it with an In and an
// Out animation: the subclass builds the view (BuildView); the base plays the view's "In" and
// "Out" timelines (or its recursive "AnimationIn" and "AnimationOut" groups), tracks whether the
// view is shown, gives up the focus held inside a view being hidden and, when destroyed, takes the
// view out of the scene manager and deletes it later.
//
// The completion of either animation reaches OnAnimateInCompleted or OnAnimateOutCompleted through
// a queued connection, so it never runs inside the timeline's update; a view without such a
// timeline completes at the next dispatch after the animation was asked for.
//
// Lives here rather than with the views: controllers are the application's (screens and their
// transitions, the React screen) and reach the application's scene manager, while the view layer
// below cannot see the application.
//
// Threads: the main thread; the completions come through the event dispatcher of the controller's
// thread.

#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAbstractTimeline;
class CQXSceneManager;
class CQXSceneNodeProxy;
class CQXSceneView;
class CQXTimelineProxy;

class CQXViewController : public CQXScriptableObject, public CQXSignalHandler {
 public:
  // Plays one timeline in one direction and reports its completion; without a timeline, Play
  // reports completion at once.
  class TimelineHelper : public CQXSignalHandler {
   public:
    enum Direction : int32_t { Forward = 0, Reverse = 1 };

    TimelineHelper();
    ~TimelineHelper() override;

    // Follows the completion of the direction: forward completion for 0, reverse for 1, none for
    // any other value. The timeline is not owned; one that is destroyed reads as none.
    void SetTimeline(CQXAbstractTimeline* timeline, int32_t direction);
    CQXAbstractTimeline* GetTimeline() const;
    int32_t GetDirection() const { return m_direction; }
    void Play();

    CQXSignal<> Completed;

   private:
    void OnTimelineCompleted();

    std::shared_ptr<CQXTimelineProxy> m_timeline;
    int32_t m_direction = Forward;
  };

  // The view is built on first use.
  explicit CQXViewController(CQXSceneManager* manager);
  // With a view built elsewhere.
  CQXViewController(CQXSceneManager* manager, CQXSceneView* view);
  // A view that is a root scene of the manager leaves it and is deleted later; any other view is
  // left alone.
  ~CQXViewController() override;
  CQXViewController(const CQXViewController&) = delete;
  CQXViewController& operator=(const CQXViewController&) = delete;

  // Builds the view; false (logged) when BuildView gives none.
  virtual bool Init();
  // Not called by the base.
  virtual void OnControllerHook(int32_t /*value*/) {}
  // Builds the view first when there is none, plays the In animation, marks the controller shown.
  virtual void AnimateIn();
  // Nothing unless shown: plays the Out animation, clears a focus held inside the view (when asked
  // to) and marks the controller not shown at once.
  virtual void AnimateOut();
  // The names screens and indicators use for the two.
  void Show() { AnimateIn(); }
  void Hide() { AnimateOut(); }
  virtual bool IsShown() const { return m_shown; }
  // Null until built, and once the view is destroyed.
  virtual CQXSceneView* GetView() const;

  void SetShown(bool shown) { m_shown = shown; }
  void SetClearsFocusOnHide(bool clears) { m_clearsFocusOnHide = clears; }
  bool ClearsFocusOnHide() const { return m_clearsFocusOnHide; }
  CQXSceneManager* GetSceneManager() const { return m_sceneManager; }
  CQXAbstractTimeline* GetInTimeline() const;
  CQXAbstractTimeline* GetOutTimeline() const;

 protected:
  virtual void OnAnimateInCompleted() {}
  virtual void OnAnimateOutCompleted() {}
  // Takes the view's In and Out timelines for the helpers.
  virtual void OnViewBuilt();
  // The subclass's view, or null; the controller does not own it (see the destructor).
  virtual CQXSceneView* BuildView() = 0;

 private:
  void ConnectHelpers();

  CQXSceneManager* m_sceneManager;
  std::shared_ptr<CQXSceneNodeProxy> m_view;
  TimelineHelper m_inHelper;
  TimelineHelper m_outHelper;
  bool m_clearsFocusOnHide = true;
  bool m_shown = false;
};
