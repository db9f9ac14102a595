#pragma once
// Puts an activity indicator on a scene of its own at a layer of the scene manager: the scene is
// loaded from a view template whose root is a CQXActivityIndicatorView, staged when the indicator
// is shown (optionally with a time-out) and unstaged once the indicator has finished hiding.
//
// Threads: the main thread, like every view controller; the time-out is an engine timer.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"
#include "viewcontroller/QxViewController.h"

class CQXActivityIndicatorView;

class CQXActivityIndicatorViewController : public CQXViewController {
 public:
  // The time-out given to ShowWithTimeout elapsed.
  CQXSignal<> TimedOut;
  // The indicator finished hiding and its scene left the stage.
  CQXSignal<> IndicatorHidden;

  // On the application's scene manager.
  CQXActivityIndicatorViewController(const CQXString& sceneName, const CQXString& templateName, int32_t layer);
  // Over the whole surface.
  CQXActivityIndicatorViewController(CQXSceneManager* manager, const CQXString& sceneName,
                                     const CQXString& templateName, int32_t layer);
  // In a region of the surface; all four 0 is the whole surface.
  CQXActivityIndicatorViewController(CQXSceneManager* manager, const CQXString& sceneName,
                                     const CQXString& templateName, int32_t layer, int32_t x, int32_t y, int32_t width,
                                     int32_t height);
  ~CQXActivityIndicatorViewController() override;

  // Nothing when shown; otherwise shows the view (built on first use), stages its scene and starts
  // the indicator.
  void AnimateIn() override;
  // Nothing unless shown; otherwise drops a pending time-out and stops the indicator, which hides
  // itself.
  void AnimateOut() override;
  // TimedOut after milliseconds unless hidden before; a second call counts from zero again.
  virtual void ShowWithTimeout(int32_t milliseconds);

  // Null until built, and when the template's root is no activity indicator.
  CQXActivityIndicatorView* GetIndicator() const;

 protected:
  // The indicator animates itself.
  void OnViewBuilt() override {}
  // Loads the scene into the region and adds it to the scene manager under the scene name.
  CQXSceneView* BuildView() override;

 private:
  void StopTimeout();
  void OnTimeout(int timerId);
  void OnIndicatorStopped();

  std::shared_ptr<CQXSceneNodeProxy> m_indicator;
  CQXTimer m_timeout;
  CQXString m_sceneName;
  CQXString m_templateName;
  int32_t m_layer;
  CQXSceneManager::Rect m_region;
};
