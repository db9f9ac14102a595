#pragma once
// The popup over a player's scrub bar that shows a playback time. Its template names the pieces:
// the text node "placeholder-time" and the timelines "ShowPopup" (played by ShowPopup), "HidePopup"
// (played by HidePopup; the view hides once it has played) and "Highlight" (played forward by
// SetHighlighted(true), in reverse by SetHighlighted(false)). A template that lacks one of them
// leaves the view hidden and without effect.
//
//   auto* popup = static_cast<CQXPlayerTimePopupView*>(CQXViewTemplate::CreateView(...));
//   popup->Init();             // hidden
//   popup->SetTime(3725000);   // "01:02:05"
//   popup->ShowPopup();
//
// Threads: main thread only.

#include <cstdint>

#include "animation/QxAnimationToggleController.h"
#include "foundation/string/QxString.h"
#include "view/QxSceneView.h"

class CQXAbstractTimeline;
class CQXTextSceneNode;

class CQXPlayerTimePopupView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPlayerTimePopupView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXPlayerTimePopupView();
  ~CQXPlayerTimePopupView() override;

  // The scene view's Init, then the template's pieces; false, logged, when one is missing. The
  // view is hidden afterwards either way.
  bool Init() override;

  // The time in whole seconds in the stored pattern (QxFormatDuration's "%hh%", "%mm%", "%ss%").
  virtual void SetTime(uint64_t timeMs);
  // The same in pattern; the stored pattern stays.
  virtual void SetTime(uint64_t timeMs, const CQXString& pattern);
  void SetTimeFormat(const CQXString& pattern) { m_pattern = pattern; }
  const CQXString& GetTimeFormat() const { return m_pattern; }
  // Plays "Highlight" forward (true) or back (false) when the flag changes.
  void SetHighlighted(bool highlighted);
  bool IsHighlighted() const { return m_highlighted; }
  void ShowPopup();
  void HidePopup();

  // Null when the template has none.
  CQXTextSceneNode* GetTimeTextNode() const { return m_timeText; }

 private:
  void ShowTime(uint64_t timeMs, const CQXString& pattern);
  void OnToggleStateChanged(CQXAnimationToggleController::State state);

  CQXAbstractTimeline* m_highlight = nullptr;
  CQXTextSceneNode* m_timeText = nullptr;
  bool m_highlighted = false;
  CQXAnimationToggleController m_toggle;
  bool m_toggleConnected = false;
  CQXString m_pattern;
};
