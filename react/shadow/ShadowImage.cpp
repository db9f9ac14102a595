/*
 * Connects two kinds of image node to an ImageController each: one makes its own image view, the
 * other borrows one found in a loaded composition. Both give the controller their four events at
 * construction, ahead of any view or props. The first hands over its view once, on initialization,
 * while the second hands it over and takes it back as its binding is set and cleared. Both detach
 * the view from the controller in their destructors.
 */
#include "shadow/ShadowImage.h"

#include <utility>

#include "scene/node/QxSceneNode.h"
#include "utility/ViewBuilder.h"
#include "view/image/QxImageView.h"

namespace qx::react {

QX_RTTI_REGISTER(qx::react::ShadowImage);
QX_RTTI_REGISTER(qx::react::ShadowImageRef);

namespace {

// All four parameters have the same type, so a swapped pair would compile and raise the wrong
// event; the order is load, loadEnd, loadStart, error. The result holds plain pointers to events
// owned by the node.
ImageDirectEvents MakeImageEvents(ReactComponent::EventBase<0u>* load, ReactComponent::EventBase<0u>* loadEnd,
                                  ReactComponent::EventBase<0u>* loadStart, ReactComponent::EventBase<0u>* error) {
  ImageDirectEvents events;
  events.onLoad = load;
  events.onLoadEnd = loadEnd;
  events.onLoadStart = loadStart;
  events.onError = error;
  return events;
}

}  // namespace

ShadowImage::ShadowImage()
    : m_loadEvent(this, "onLoad"),
      m_loadEndEvent(this, "onLoadEnd"),
      m_loadStartEvent(this, "onLoadStart"),
      m_errorEvent(this, "onError") {
  // Done in the constructor body, when the event members exist; m_imageController is declared
  // ahead of them and so is constructed first.
  m_imageController.SetDirectEvents(MakeImageEvents(&m_loadEvent, &m_loadEndEvent, &m_loadStartEvent, &m_errorEvent));
  m_imageController.SetYogaNode(GetYogaNode());
}

// The controller lets go of the view before any member or base class is destroyed.
ShadowImage::~ShadowImage() { m_imageController.SetCounterpart(nullptr); }

qx::dyn::Value ShadowImage::GetDefaultProps() { return qx::dyn::Value::makeObject({{"resizeMode", "cover"}}); }

std::string ShadowImage::GetName() { return "RCTImageView"; }

const std::string& ShadowImage::GetManagerName() {
  static const std::string kImageViewManager = "ImageViewManager";
  return kImageViewManager;
}

qx::dyn::Value ShadowImage::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("source", "object");
  props.insert("testID", "string");
  return props;
}

CQXImageView* ShadowImage::GetCounterpart() const { return QxRuntimeCast<CQXImageView>(ShadowView::GetCounterpart()); }

CQXImageView* ShadowImage::GetCounterpart() { return QxRuntimeCast<CQXImageView>(ShadowView::GetCounterpart()); }

void ShadowImage::ApplyProps(qx::dyn::Value props) {
  // The controller has to read the props first, since the next line moves them away.
  m_imageController.ApplyProps(props);
  ShadowView::ApplyProps(std::move(props));
}

CQXTypedObject ShadowImage::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

std::unique_ptr<CQXSceneNode> ShadowImage::CreateCounterpart(CQXSceneManager* sceneManager) {
  return ViewBuilder::CreateImageView(sceneManager);
}

bool ShadowImage::OnInitialized() {
  // The view comes from the virtual CreateCounterpart, which cannot be reached while the base
  // class is under construction, so the controller receives it here and not in the constructor.
  m_imageController.SetCounterpart(GetCounterpart());
  m_imageController.SetOwner(this);
  return true;
}

// ---- Reference ----

ShadowImageRef::ShadowImageRef()
    : m_loadEvent(this, "onLoad"),
      m_loadEndEvent(this, "onLoadEnd"),
      m_loadStartEvent(this, "onLoadStart"),
      m_errorEvent(this, "onError") {
  m_imageController.SetOwner(this);
  m_imageController.SetDirectEvents(MakeImageEvents(&m_loadEvent, &m_loadEndEvent, &m_loadStartEvent, &m_errorEvent));
}

ShadowImageRef::~ShadowImageRef() { m_imageController.SetCounterpart(nullptr); }

std::string ShadowImageRef::GetName() { return "QxImageView"; }

qx::dyn::Value ShadowImageRef::GetNativeProps() {
  qx::dyn::Value props = qx::dyn::Value::makeObject();
  props.insert("name", "string");
  props.insert("source", "object");
  props.insert("testID", "string");
  props.insert("visible", "boolean");
  return props;
}

// Gives the view the reference is bound to at the moment; callers must allow for null while it is
// unbound.
CQXImageView* ShadowImageRef::GetCounterpart() const { return QxRuntimeCast<CQXImageView>(GetBoundNode()); }

CQXImageView* ShadowImageRef::GetCounterpart() { return QxRuntimeCast<CQXImageView>(GetBoundNode()); }

CQXTypedObject ShadowImageRef::GetRuntimeTypePair() { return {&GetClassTypeInfo(), this}; }

// Turns a pair of view modes back into one "resizeMode" text. The repeat mode decides first:
// ActualSize gives "center" without repeat but "repeat" with Tile, and Tile with Fit falls through
// to "cover".
const char* ShadowImageRef::ResizeModeOf(int32_t scaleMode, int32_t repeatMode) {
  if (repeatMode == CQXImageView::None) {
    switch (scaleMode) {
      case CQXImageView::Stretch:
        return "stretch";
      case CQXImageView::Fill:
        return "cover";
      case CQXImageView::Fit:
        return "contain";
      case CQXImageView::ActualSize:
        return "center";
      default:
        return "cover";
    }
  }
  if (repeatMode == CQXImageView::Tile && scaleMode == CQXImageView::ActualSize) return "repeat";
  return "cover";
}

qx::dyn::Value ShadowImageRef::GetDecoratedViewProps() {
  qx::dyn::Value props = ShadowViewRef::GetDecoratedViewProps();
  // While unbound there is no view to read from, so the report leaves "resizeMode" out instead of
  // giving a default.
  if (const CQXImageView* view = GetCounterpart()) {
    props.insert("resizeMode", ResizeModeOf(view->GetScaleMode(), view->GetRepeatMode()));
  }
  return props;
}

// The class argument limits the match to image views, which the casts in GetCounterpart count on.
CQXSceneNode* ShadowImageRef::FindNode(CQXSceneView* parentView) { return FindNamedNode<CQXImageView>(parentView); }

void ShadowImageRef::ApplyKindProps(qx::dyn::Value props) { m_imageController.ApplyProps(props); }

// Runs for each new binding, so after a reload the controller works on the new view.
void ShadowImageRef::OnKindCounterpartSet() { m_imageController.SetCounterpart(GetCounterpart()); }

// The view belongs to the composition and can go away with it, so the controller must not keep its
// pointer past this call.
void ShadowImageRef::OnKindCounterpartCleared() { m_imageController.SetCounterpart(nullptr); }

}  // namespace qx::react
