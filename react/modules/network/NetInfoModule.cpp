/*
 * Translates the numeric states of the network-information bridge into the texts JavaScript
 * receives. The module holds the last known pair of texts; a request and both change slots refresh
 * the two halves, and MakeConnectivity copies them into one object. StartObserving and
 * StopObserving are counterparts that manage the slots' connections and, where this module started
 * it, the bridge's listener.
 */
#include "modules/network/NetInfoModule.h"

#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

const std::string kNetworkStatusDidChange = "networkStatusDidChange";

// The module's members point at these strings instead of copying them, so they must remain objects
// that outlive every module.
const std::string kConnectionTypeNone = "none";
const std::string kConnectionTypeWifi = "wifi";
const std::string kConnectionTypeCellular = "cellular";
const std::string kConnectionTypeWired = "wired";
const std::string kConnectionTypeOther = "other";
const std::string kConnectionTypeUnknown = "unknown";

const std::string kEffectiveConnectionType2g = "2g";
const std::string kEffectiveConnectionType3g = "3g";
const std::string kEffectiveConnectionType4g = "4g";
const std::string kEffectiveConnectionTypeUnknown = "unknown";

constexpr const char* kNetInfoTag = "NetInfoModule";

}  // namespace

// Both text pointers start at "unknown" and are only ever set to the address of another constant,
// so MakeConnectivity can dereference them without a check.
NetInfoModule::NetInfoModule(CQXNetworkInformationBridge* bridge)
    : m_bridge(bridge != nullptr ? bridge : CQXNetworkInformationBridge::GetInstance()),
      m_connectionType(&kConnectionTypeUnknown),
      m_effectiveConnectionType(&kEffectiveConnectionTypeUnknown) {
  SetSupportedEvents({kNetworkStatusDidChange});
}

NetInfoModule::~NetInfoModule() {
  // A virtual call from a destructor reaches this class's own version, so the slots are
  // disconnected and a listener started here is stopped while the members still exist.
  StopObserving();
  DisconnectAll();
}

const std::string& NetInfoModule::GetStaticName() {
  static const std::string NAME = "NetInfo";
  return NAME;
}

// Goes by the enumerator's number, and a number without a case gives "unknown": 3 is "wired", 5 is
// "unknown".
const std::string& NetInfoModule::ConnectionTypeText(CQXNetworkInformationBridge::NetworkType type) {
  switch (static_cast<int32_t>(type)) {
    case 0:
      return kConnectionTypeNone;
    case 1:
      return kConnectionTypeWifi;
    case 2:
      return kConnectionTypeCellular;
    case 3:
      return kConnectionTypeWired;
    case 4:
      return kConnectionTypeOther;
    default:
      return kConnectionTypeUnknown;
  }
}

// The numbering differs from the connection types: 1 means "2g" here but "wifi" there. 0 has no
// case and gives "unknown", like any number above 3.
const std::string& NetInfoModule::EffectiveConnectionTypeText(CQXNetworkInformationBridge::MobileNetworkType type) {
  switch (static_cast<int32_t>(type)) {
    case 1:
      return kEffectiveConnectionType2g;
    case 2:
      return kEffectiveConnectionType3g;
    case 3:
      return kEffectiveConnectionType4g;
    default:
      return kEffectiveConnectionTypeUnknown;
  }
}

qx::dyn::Value NetInfoModule::MakeConnectivity() const {
  return qx::dyn::Value::makeObject(
      {{"connectionType", *m_connectionType}, {"effectiveConnectionType", *m_effectiveConnectionType}});
}

void NetInfoModule::getCurrentConnectivity(Callback resolve, Callback /*reject*/) {
  if (m_bridge != nullptr) {
    // A running listener keeps the bridge's answers current, whoever started it.
    if (!m_bridge->IsListening()) m_bridge->RefreshNetworkState();
    m_connectionType = &ConnectionTypeText(m_bridge->GetNetworkType());
    m_effectiveConnectionType = &EffectiveConnectionTypeText(m_bridge->GetMobileNetworkType());
  }
  // Without a bridge the stored pair is sent as it stands, so the promise is resolved on this path
  // too.
  resolve({MakeConnectivity()});
}

void NetInfoModule::OnNetworkStateChanged(CQXNetworkInformationBridge::NetworkType type) {
  m_connectionType = &ConnectionTypeText(type);
  // The signal brings only the connection type, so the other half is read from the bridge to keep
  // the pair together. A change to 2 while the bridge reports mobile type 3 sends "cellular" with
  // "4g".
  if (m_bridge != nullptr) m_effectiveConnectionType = &EffectiveConnectionTypeText(m_bridge->GetMobileNetworkType());
  EmitEvent(kNetworkStatusDidChange, MakeConnectivity());
  QX_LOG(kNetInfoTag, CQXLogSeverity::Info, "OnNetworkStateChanged to value %s", m_connectionType->c_str());
}

void NetInfoModule::OnMobileNetworkTypeChanged(CQXNetworkInformationBridge::MobileNetworkType type) {
  // The mirror case: the mobile type arrives with the signal and the connection type is read from
  // the bridge. Both slots send the same event with the full pair, so a listener need not know
  // which half changed.
  if (m_bridge != nullptr) m_connectionType = &ConnectionTypeText(m_bridge->GetNetworkType());
  m_effectiveConnectionType = &EffectiveConnectionTypeText(type);
  EmitEvent(kNetworkStatusDidChange, MakeConnectivity());
  QX_LOG(kNetInfoTag, CQXLogSeverity::Info, "OnMobileNetworkTypeChanged to value %s",
         m_effectiveConnectionType->c_str());
}

void NetInfoModule::StartObserving() {
  // m_observing keeps a repeated call from connecting the slots a second time.
  if (m_bridge == nullptr || m_observing) return;
  m_observing = true;
  m_bridge->NetworkTypeChanged.Connect(*this, &NetInfoModule::OnNetworkStateChanged, CQXSignalBase::Auto);
  m_bridge->MobileNetworkTypeChanged.Connect(*this, &NetInfoModule::OnMobileNetworkTypeChanged, CQXSignalBase::Auto);
  // The slots are connected by now, so a change announced while the listener starts already
  // reaches them. If the listener was running before, m_startedListener stays false and
  // StopObserving leaves it running.
  if (!m_bridge->IsListening()) {
    m_bridge->StartNetworkStateListener();
    m_startedListener = true;
  }
}

void NetInfoModule::StopObserving() {
  // Does nothing unless observing, so the destructor may call it whether or not JavaScript has
  // already stopped listening.
  if (m_bridge == nullptr || !m_observing) return;
  m_observing = false;
  m_bridge->NetworkTypeChanged.Disconnect(*this, &NetInfoModule::OnNetworkStateChanged);
  m_bridge->MobileNetworkTypeChanged.Disconnect(*this, &NetInfoModule::OnMobileNetworkTypeChanged);
  if (m_startedListener) {
    // Cleared so that the next StartObserving decides anew who owns the listener.
    m_startedListener = false;
    m_bridge->StopNetworkStateListener();
  }
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(NetInfoModule, getCurrentConnectivity);

}  // namespace qx::react
