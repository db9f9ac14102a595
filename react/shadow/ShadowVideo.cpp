/*
 * Connects two kinds of shadow node to a VideoController, one node building its video view and the
 * other finding it by name. Each constructor gives its controller the owner and the event objects;
 * the view follows later, from OnInitialized or from the hook run on binding, and is withdrawn in
 * the destructor. Props go to the controller on every update, and for the built view each layout
 * pass also resizes the inner video node.
 */
#include "shadow/ShadowVideo.h"

#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "player/QxVideoSurfaceView.h"
#include "scene/node/QxSceneNode.h"
#include "utility/ViewBuilder.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowVideo);
QX_RTTI_REGISTER(qx::react::ShadowVideoRef);

namespace {

const CQXString kVideoNodeName("_VideoNode");

// The position in this list is the event's index: VideoEvents builds event i from name i, and
// GetPointers puts it in slot i. Swapping two names would therefore send both events to JavaScript
// under the wrong name.
const char* const kVideoEventNames[kVideoEventCount] = {
    "onBufferingStarted",
    "onBufferingEnded",
    "onErrorOccurred",
    "onPreparing",
    "onReady",
    "onPlaying",
    "onPaused",
    "onPlaybackComplete",
    "onFinalized",
    "onCurrentTimeUpdated",
    "onDurationChanged",
    "onStateChanged",
    "onAvailableAudioTracksChanged",
    "onAvailableClosedCaptionsTracksChanged",
    "onTimedMetadata",
    "onTotalBitrateChanged",
    "onVideoBitrateChanged",
    "onAudioBitrateChanged",
};

// A function-level static, since GetManagerName returns a reference that must outlive the call.
const std::string& VideoManagerName() {
  static const std::string kVideoModule = "VideoModule";
  return kVideoModule;
}

// The props of both kinds, after the reference's "name"; the reference adds "visible" before the
// threshold.
qx::dyn::Value VideoNativeProps(bool reference) {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  if (reference) props.insert("name", "string");
  props.insert("src", "object");
  props.insert("muted", "bool");
  props.insert("selectedAudioTrack", "number");
  props.insert("selectedClosedCaptionsTrack", "number");
  props.insert("userAgent", "string");
  props.insert("maxBitrate", "number");
  props.insert("bufferLength", "object");
  props.insert("metadata", "object");
  props.insert("testID", "string");
  props.insert("backgroundPlaybackEnabled", "bool");
  props.insert("backgroundNotificationInfo", "object");
  props.insert("pauseOnHeadsetUnplugged", "bool");
  if (reference) props.insert("visible", "boolean");
  props.insert("onCurrentTimeUpdatedThresholdMs", "number");
  return props;
}

}  // namespace

VideoEvents::VideoEvents(ReactComponent* owner) {
  for (size_t i = 0; i < kVideoEventCount; ++i) {
    m_events[i] = std::make_unique<ReactComponent::EventBase<0u>>(owner, kVideoEventNames[i]);
  }
}

// The pointers are borrowed: they stay valid only as long as this VideoEvents lives.
VideoDirectEvents VideoEvents::GetPointers() {
  VideoDirectEvents pointers{};
  for (size_t i = 0; i < kVideoEventCount; ++i) pointers[i] = m_events[i].get();
  return pointers;
}

// ---- Video ----

ShadowVideo::ShadowVideo() : m_events(this) {
  m_videoController.SetOwner(this);
  m_videoController.SetDirectEvents(m_events.GetPointers());
}

// The view has to be withdrawn here: ShadowView's destructor, which queues it for deletion, runs
// only after the controller member is gone.
ShadowVideo::~ShadowVideo() { m_videoController.SetCounterpart(nullptr); }

std::string ShadowVideo::GetName() { return "Video"; }

const std::string& ShadowVideo::GetManagerName() { return VideoManagerName(); }

qx::dyn::Value ShadowVideo::GetNativeProps() { return VideoNativeProps(false); }

qx::dyn::Value ShadowVideo::GetConstants() {
  qx::dyn::Value constants = qx::dyn::Value::makeObject();
  constants.insert("ScaleToFill", 1);
  constants.insert("ScaleAspectFit", 2);
  constants.insert("ScaleAspectFill", 3);
  constants.insert("ScaleNone", 0);
  return constants;
}

void ShadowVideo::ApplyProps(qx::dyn::Value props) {
  // This must precede the base call, which moves props away.
  m_videoController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

CQXTypedObject ShadowVideo::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

// Called by ShadowView::Init, which passes a null scene manager when there is no app and fails if
// null comes back.
std::unique_ptr<CQXSceneNode> ShadowVideo::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::CreateVideoSurfaceView(sceneManager);
}

CQXVideoSurfaceView* ShadowVideo::GetCounterpart() const {
  // The qualified call is needed, as a plain GetCounterpart() would call this override again
  // without end.
  return QxRuntimeCast<CQXVideoSurfaceView>(ShadowView::GetCounterpart());
}

CQXVideoSurfaceView* ShadowVideo::GetCounterpart() {
  return QxRuntimeCast<CQXVideoSurfaceView>(ShadowView::GetCounterpart());
}

// Init calls this last, so the controller receives a view that already has its name and tag
// number.
bool ShadowVideo::OnInitialized() {
  m_videoController.SetCounterpart(GetCounterpart());
  return true;
}

void ShadowVideo::OnLayoutApplied() {
  // The base goes first because it rounds and applies the frame: without an animation, a layout of
  // 640.4 by 359.6 makes the view 640 by 360, and the video node then copies that size.
  ShadowView::OnLayoutApplied();
  CQXSceneNode* counterpart = GetCounterpart();
  if (counterpart == nullptr) return;
  if (CQXSceneNode* videoNode = counterpart->FindNode(kVideoNodeName)) videoNode->SetSize(counterpart->GetSize(), true);
}

// ---- Reference ----

ShadowVideoRef::ShadowVideoRef() : m_events(this) {
  m_videoController.SetOwner(this);
  m_videoController.SetDirectEvents(m_events.GetPointers());
}

// Covers a node destroyed while still bound, since a base destructor can no longer reach this
// class's OnKindCounterpartCleared.
ShadowVideoRef::~ShadowVideoRef() { m_videoController.SetCounterpart(nullptr); }

std::string ShadowVideoRef::GetName() { return "VideoRef"; }

const std::string& ShadowVideoRef::GetManagerName() { return VideoManagerName(); }

qx::dyn::Value ShadowVideoRef::GetNativeProps() { return VideoNativeProps(true); }

CQXTypedObject ShadowVideoRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

CQXSceneNode* ShadowVideoRef::FindNode(CQXSceneView* parentView) {
  CQXVideoSurfaceView* view = FindNamedNode<CQXVideoSurfaceView>(parentView);
  if (view == nullptr) {
    QX_LOG("ShadowVideoRef", CQXLogSeverity::Error, "FindNode couldn't find node with name '%s'",
           GetRefName().GetCString());
  }
  return view;
}

void ShadowVideoRef::ApplyKindProps(qx::dyn::Value props) { m_videoController.ApplyProps(props); }

// GetCounterpart reads the bound node, so the binding must be in place before this hook runs.
void ShadowVideoRef::OnKindCounterpartSet() { m_videoController.SetCounterpart(GetCounterpart()); }

void ShadowVideoRef::OnKindCounterpartCleared() { m_videoController.SetCounterpart(nullptr); }

CQXVideoSurfaceView* ShadowVideoRef::GetCounterpart() const {
  return QxRuntimeCast<CQXVideoSurfaceView>(GetBoundNode());
}

CQXVideoSurfaceView* ShadowVideoRef::GetCounterpart() { return QxRuntimeCast<CQXVideoSurfaceView>(GetBoundNode()); }

}  // namespace qx::react
