#pragma once
// The base of every view controller: the object between a shadow node and its engine
// counterpart. It applies props to the counterpart (through the kind's decorator map), follows the
// counterpart's signals while attached and raises the kind's direct events.
//
// TView is the counterpart's engine type; TDirectEvents the kind's record of direct-event pointers
// (ReactComponent::EventBase<0u>*, null where the node kind registers no such event). The owning
// node sets the owner, fills the event record and hands over its yoga node and counterpart; the
// controller never owns the counterpart. Connections to the counterpart and the yoga node go when
// the controller does (CQXSignalHandler).
//
// Threads: the thread that drives the shadow tree and the scene graph (the main thread).

#include "component/ReactComponent.h"
#include "component/YogaNode.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

template <class TView, class TDirectEvents>
class ShadowController : public CQXSignalHandler {
 public:
  ShadowController() = default;
  ShadowController(const ShadowController&) = delete;
  ShadowController& operator=(const ShadowController&) = delete;

  // Clears the current counterpart (OnCounterpartCleared) and attaches the new one
  // (OnCounterpartSet); nothing when it is the current one. Null detaches.
  void SetCounterpart(TView* counterpart);
  // Follows the new yoga node's LayoutApplied with OnLayoutApplied, and no longer the old one's.
  void SetYogaNode(YogaNode* yogaNode);
  void SetOwner(ReactComponent* owner) { m_owner = owner; }
  void SetDirectEvents(const TDirectEvents& events) { m_directEvents = events; }

  TView* GetCounterpart() const { return m_counterpart; }
  YogaNode* GetYogaNode() const { return m_yogaNode; }
  ReactComponent* GetOwner() const { return m_owner; }
  const TDirectEvents& GetDirectEvents() const { return m_directEvents; }

  // Disconnect from the counterpart's signals here.
  virtual void OnCounterpartCleared(TView& /*counterpart*/) {}
  // Connect to the counterpart's signals and read its state here.
  virtual void OnCounterpartSet(TView& /*counterpart*/) {}
  // After a layout was applied to the owner's yoga node.
  virtual void OnLayoutApplied() {}

 protected:
  // Holds a stand-in node that is never laid out (so never heard from) until the owner hands over
  // its own: following it would only cost a connection made and dropped for every controller.
  void SetStandInYogaNode(YogaNode* yogaNode) { m_yogaNode = yogaNode; }

 private:
  TView* m_counterpart = nullptr;
  YogaNode* m_yogaNode = nullptr;
  ReactComponent* m_owner = nullptr;
  TDirectEvents m_directEvents{};
};

}  // namespace qx::react

#include "controllers/ShadowController_inl.h"
