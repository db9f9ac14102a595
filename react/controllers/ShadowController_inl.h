#pragma once
// The templates of ShadowController.h.

namespace qx::react {

template <class TView, class TDirectEvents>
void ShadowController<TView, TDirectEvents>::SetCounterpart(TView* counterpart) {
  if (counterpart == m_counterpart) return;
  if (m_counterpart) OnCounterpartCleared(*m_counterpart);
  m_counterpart = counterpart;
  if (m_counterpart) OnCounterpartSet(*m_counterpart);
}

template <class TView, class TDirectEvents>
void ShadowController<TView, TDirectEvents>::SetYogaNode(YogaNode* yogaNode) {
  if (yogaNode == m_yogaNode) return;
  if (m_yogaNode) m_yogaNode->LayoutApplied.DisconnectReceiver(this);
  m_yogaNode = yogaNode;
  // The hook is virtual, so the connection reaches the derived controller's override.
  if (m_yogaNode) m_yogaNode->LayoutApplied.Connect(*this, &ShadowController::OnLayoutApplied);
}

}  // namespace qx::react
