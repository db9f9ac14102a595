#pragma once
// A bar with a thumb that shows a value from 0 to 1, built from a template: the "ScrollStart"
// timeline is scrubbed to place the thumb (the child "Thumb"), "ThumbSize" sizes the thumb,
// "ScrollShow" and "ScrollHide" with an auto-hide delay make the bar appear while the value
// changes. The user may drag the thumb, swipe along the bar on a trackpad or step it with the
// arrow keys, so the bar is also a slider; listeners and signals hear of those changes only,
// never of SetValue.
//
// The thumb covers a share of the track (the thumb size): values 0 and 1 put its centre half a
// thumb in from either end, i.e. the position timeline at thumb size × 0.5 and 1 − thumb size ×
// 0.5. A template "focusable" property makes the bar focusable (QxFocusRequirement.h).
//
// Threads: the main thread only, like every view.

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>

#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

class CQXScrollBarViewPriv;

class CQXScrollBarView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScrollBarView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // After the bar stored and showed the value.
    virtual void OnValueChanged(CQXScrollBarView* view, float value) = 0;
    // A pointer, trackpad or key interaction began (ended).
    virtual void OnChangeStarted(CQXScrollBarView* view) = 0;
    virtual void OnChangeEnded(CQXScrollBarView* view) = 0;
  };

  // The same three, as signals.
  CQXSignal<float> ValueChanged;
  CQXSignal<> ChangeStarted;
  CQXSignal<> ChangeEnded;

  CQXScrollBarView();
  ~CQXScrollBarView() override;

  // The scene view's Init, then the bar's parts; without a "ScrollStart" timeline (logged) or a
  // "Thumb" child the bar stays inert, its setters doing nothing.
  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // Shows the bar (when it auto-hides) and places the thumb; tells nobody.
  void SetValue(float value);
  float GetValue() const;
  // A share of the track, 0 to 1; needs the "ThumbSize" timeline.
  void SetThumbSize(float size);
  float GetThumbSize() const;
  // Needs the "ScrollShow" and "ScrollHide" timelines; 0 without a delay set.
  void SetAutoHideDelay(uint64_t milliseconds);
  uint64_t GetAutoHideDelay() const;
  // Not owned; null is ignored (logged on removal).
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // The unit vector on screen from the thumb at value 0 to the thumb at value 1.
  glm::vec2 GetTrackDirection() const;

 protected:
  void OnFocusOut() override;
  void OnWorldTransformChanged() override;
  // A moving thumb dirties the bar: the value is read back from the position timeline then, in
  // the frame the timeline moved.
  void OnPostUpdate() override;

 private:
  friend class CQXScrollBarViewPriv;
  std::unique_ptr<CQXScrollBarViewPriv> m_priv;
};
