#pragma once
// A developer widget that shows an engine scene view in the panel's widgets view, brought in and
// out by the view's in and out timelines through an ON/OFF toggle. The widget is On while the
// toggle is ON; the view is made on the way in and destroyed once the way out has played.
//
// Threads: the main thread only.

#include <memory>

#include "animation/QxAnimationToggleController.h"
#include "devtools/QxDevWidget.h"

class CQXPushButtonView;
class CQXSceneView;

class CQXDevWidgetWithView : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDevWidgetWithView, QX_RTTI_NON_INSTANTIABLE, CQXDevWidget)

 public:
  CQXDevWidgetWithView(const CQXString& title, const CQXString& description);
  ~CQXDevWidgetWithView() override;

  void OnClicked() override;
  void RefreshState() override;

  // The view to show; null leaves the widget Off.
  virtual std::unique_ptr<CQXSceneView> CreateView() = 0;
  // Removes the view from the widgets view and deletes it.
  virtual void DestroyView();
  virtual void OnViewShown() {}
  virtual void OnViewHidden() {}

  CQXSceneView* GetView() const { return m_view; }
  CQXAnimationToggleController& GetToggleController() const { return *m_toggle; }

 private:
  void OnToggleStateChanged(CQXAnimationToggleController::State state);
  // The view's "Btn-Close" push button, or null (logged when a node of that name is no button).
  CQXPushButtonView* FindCloseButton() const;
  void OnCloseButtonClicked(int32_t buttonId);

  std::unique_ptr<CQXAnimationToggleController> m_toggle;
  // Owned by the widgets view once added.
  CQXSceneView* m_view = nullptr;
  bool m_settingTimelines = false;
};
