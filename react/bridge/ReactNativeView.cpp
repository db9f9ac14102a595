#include "bridge/ReactNativeView.h"

#include <utility>

#include "bridge/RedScreenOfDeathView.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLinearLayout.h"
#include "shadow/ShadowRootView.h"

QX_RTTI_REGISTER(CQXReactNativeView);

namespace {

constexpr const char* kReactNativeViewTag = "QxReactNativeView";

}  // namespace

// The view's attachment point: the root view's engine view becomes a child of the React view while
// the root is attached, and goes back to the root view (its owner while it has no parent) when it
// is detached.
class CQXReactNativeView::Impl : public qx::react::ShadowRootAttachmentPoint {
 public:
  explicit Impl(CQXReactNativeView* view) : m_view(view) {}
  // Before the red screen and the view go, the root view gets its engine view back.
  ~Impl() override { DetachRootView(); }

  CQXReactNativeView* m_view;
  std::unique_ptr<qx::react::RedScreenOfDeathView> m_redScreen;

 protected:
  void OnRootViewAttached(qx::react::ShadowRootView* /*root*/, CQXSceneNode* counterpart) override {
    if (counterpart == nullptr) return;
    std::unique_ptr<CQXSceneNode> node(counterpart);
    // A node the view refuses stays with the root view that owns it.
    if (m_view->AddChild(std::move(node)) == nullptr) (void)node.release();
  }
  void OnRootViewDetached(qx::react::ShadowRootView* /*root*/, CQXSceneNode* counterpart) override {
    if (counterpart == nullptr) return;
    // Handed back to the root view, which owns it again.
    (void)m_view->RemoveChild(counterpart).release();
  }
};

CQXReactNativeView::CQXReactNativeView() : m_impl(std::make_unique<Impl>(this)) {}

CQXReactNativeView::~CQXReactNativeView() {
  m_impl->m_redScreen.reset();
  m_impl.reset();
}

bool CQXReactNativeView::Init() {
  if (!CQXSceneView::Init()) return false;
  if (GetLayout() != nullptr) {
    QX_LOG(kReactNativeViewTag, CQXLogSeverity::Warning,
           "The layout assigned to ReactNativeView %p will be overwritten. Remove the assigned layout in AE.",
           static_cast<void*>(this));
  }
  auto layout = std::make_unique<CQXShaftLayout>();
  layout->SetPadding(CQXLayout::Edges{});
  layout->SetJustify(true);
  layout->SetGravity(glm::vec3(0.5f, 0.5f, 0.0f));
  SetLayout(std::move(layout));

  m_impl->m_redScreen = std::make_unique<qx::react::RedScreenOfDeathView>();
  // The back key hides the red screen on its own; the view tells of it as of every other hiding.
  m_impl->m_redScreen->DismissedByBackKey.Connect(*this, [this] { RedScreenVisibilityChanged.Emit(false); });
  if (!m_impl->m_redScreen->Init(this)) {
    QX_LOG(kReactNativeViewTag, CQXLogSeverity::Error, "%s: Failed to init red screen of death!", "Assertion failed");
    return false;
  }
  m_impl->m_redScreen->SetVisible(false);
  return true;
}

void CQXReactNativeView::ShowErrors(bool show, std::vector<std::string> lines) {
  if (m_impl->m_redScreen != nullptr) {
    m_impl->m_redScreen->SetVisible(show);
    if (show && !lines.empty()) m_impl->m_redScreen->ShowErrorScreen(lines);
  }
  RedScreenVisibilityChanged.Emit(show);
}

void CQXReactNativeView::ShowLoadingScreen() {
  if (m_impl->m_redScreen != nullptr) {
    m_impl->m_redScreen->ShowLoadingScreen();
    m_impl->m_redScreen->SetVisible(true);
  }
  RedScreenVisibilityChanged.Emit(true);
}

void CQXReactNativeView::ResetRedScreen() {
  if (m_impl->m_redScreen != nullptr) m_impl->m_redScreen->Reset();
}

qx::react::ShadowRootAttachmentPoint* CQXReactNativeView::GetAttachmentPoint() { return m_impl.get(); }

void CQXReactNativeView::OnSizeChanged() {
  CQXSceneView::OnSizeChanged();
  qx::react::ShadowRootView* root = m_impl != nullptr ? m_impl->GetRootView() : nullptr;
  if (root == nullptr) return;
  // The root's engine view fills this view, but the view's layout gives it the new size only in
  // the scene's layout pass, after the bridge's update has laid the tree out: a pass in the old
  // size would leave the tree clean and wrong. The root takes the size now.
  CQXSceneNode* counterpart = root->GetCounterpart();
  if (counterpart != nullptr && counterpart->GetParent() == this) counterpart->SetSize(GetSize(), true);
  if (root->GetYogaNode() != nullptr) root->GetYogaNode()->MarkDirty();
}
