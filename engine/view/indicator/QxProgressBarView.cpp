/*
 * Keeps no progress number of its own: the progress is where the "ProgressStart" timeline stands,
 * which SetProgress seeks and GetProgress reads. Init has to find that timeline first. Until it
 * has, the pointer is null, SetProgress does nothing and GetProgress answers 0.
 */
#include "view/indicator/QxProgressBarView.h"

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "signal/signal/QxSignalHandler.h"

QX_RTTI_REGISTER(CQXProgressBarView);

namespace {

// The view-state code of "ProgressStart".
constexpr int32_t kProgressStartState = 27;

}  // namespace

class CQXProgressBarViewPriv : public CQXSignalHandler {
 public:
  explicit CQXProgressBarViewPriv(CQXProgressBarView& view) : m_view(view) {}
  ~CQXProgressBarViewPriv() override = default;

  virtual bool InitTimelines() {
    m_progress = m_view.GetTimelineForState(kProgressStartState, CQXSceneView::Auto);
    if (m_progress != nullptr) return true;
    QX_LOG("CQXProgressBarView", CQXLogSeverity::Error, "Mandatory timeline 'ProgressStart' is missing.");
    return false;
  }

  CQXAbstractTimeline* GetProgressTimeline() const { return m_progress; }

 private:
  CQXProgressBarView& m_view;
  // The view's own, so it lives as long as the view.
  CQXAbstractTimeline* m_progress = nullptr;
};

CQXProgressBarView::CQXProgressBarView() : m_priv(std::make_unique<CQXProgressBarViewPriv>(*this)) {}

CQXProgressBarView::~CQXProgressBarView() = default;

// The base goes first; if it fails, the timeline is not looked up and m_progress stays null.
bool CQXProgressBarView::Init() { return CQXSceneView::Init() && m_priv->InitTimelines(); }

void CQXProgressBarView::SetProgress(float fraction) {
  if (CQXAbstractTimeline* timeline = m_priv->GetProgressTimeline()) timeline->SeekToPercentage(fraction);
}

float CQXProgressBarView::GetProgress() {
  CQXAbstractTimeline* timeline = m_priv->GetProgressTimeline();
  // Read from the timeline, so a fraction it clamped comes back clamped: after SetProgress(1.5f)
  // this gives 1.
  return timeline != nullptr ? timeline->GetPercentage() : 0.0f;
}
