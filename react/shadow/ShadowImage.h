#pragma once
// The shadow nodes of the image components, both driven by an ImageController that loads "source"
// and raises "onLoadStart", "onLoad", "onError" and "onLoadEnd":
// - ShadowImage ("RCTImageView") makes its own CQXImageView through the view builder (an image
//   node that fills the view); its props reach the image controller, then the view controller.
//   "resizeMode" defaults to "cover".
// - ShadowImageRef ("QxImageView") binds by name to a CQXImageView inside a loaded composition (a
//   layer of that name of another class is logged by the lookup and leaves it unbound). Until
//   JavaScript sets "resizeMode" it keeps the mode the composition gave the view.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "controllers/ImageController.h"
#include "dynamic/QxDynValue.h"
#include "shadow/ShadowView.h"
#include "shadow/ShadowViewRef.h"
#include "view/image/QxImageView.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;

namespace qx::react {

class ShadowImage : public ShadowView {
  QX_RTTI_CLASS(ShadowImage, QX_RTTI_INSTANTIABLE, ShadowView)

 public:
  ShadowImage();
  ~ShadowImage() override;

  qx::dyn::Value GetDefaultProps() override;
  std::string GetName() override;
  const std::string& GetManagerName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXImageView* GetCounterpart() const override;
  CQXImageView* GetCounterpart() override;
  void ApplyProps(qx::dyn::Value props) override;
  CQXTypedObject GetRuntimeTypePair() override;
  std::unique_ptr<CQXSceneNode> CreateCounterpart(CQXSceneManager* sceneManager) override;
  bool OnInitialized() override;

  ImageController& GetImageController() { return m_imageController; }

 private:
  ImageController m_imageController;
  EventBase<0u> m_loadEvent;
  EventBase<0u> m_loadEndEvent;
  EventBase<0u> m_loadStartEvent;
  EventBase<0u> m_errorEvent;
};

class ShadowImageRef : public ShadowViewRef {
  QX_RTTI_CLASS(ShadowImageRef, QX_RTTI_INSTANTIABLE, ShadowViewRef)

 public:
  ShadowImageRef();
  ~ShadowImageRef() override;

  std::string GetName() override;
  qx::dyn::Value GetNativeProps() override;
  CQXImageView* GetCounterpart() const override;
  CQXImageView* GetCounterpart() override;
  CQXTypedObject GetRuntimeTypePair() override;
  // The reference's report plus "resizeMode" read back from the bound view's scale and repeat
  // modes.
  qx::dyn::Value GetDecoratedViewProps() override;
  CQXSceneNode* FindNode(CQXSceneView* parentView) override;
  void ApplyKindProps(qx::dyn::Value props) override;
  void OnKindCounterpartSet() override;
  void OnKindCounterpartCleared() override;

  ImageController& GetImageController() { return m_imageController; }

  // The "resizeMode" a view's scale and repeat modes stand for ("cover" for a pair no resize mode
  // gives).
  static const char* ResizeModeOf(int32_t scaleMode, int32_t repeatMode);

 private:
  ImageController m_imageController;
  EventBase<0u> m_loadEvent;
  EventBase<0u> m_loadEndEvent;
  EventBase<0u> m_loadStartEvent;
  EventBase<0u> m_errorEvent;
};

}  // namespace qx::react
