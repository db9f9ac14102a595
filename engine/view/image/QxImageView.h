#pragma once
// The view that shows one picture (a poster, a thumbnail, an icon) inside the rectangle its
// template authored for it. The template names a renderable node "ImageNode" (a node with a mesh
// and a material, such as an image or a solid); the view puts the picture into that node's
// material and shapes the node's mesh and texture matrix by the scale and repeat modes, so that
// the picture is stretched, cropped, letterboxed or shown at pixel size. A second node,
// "ImageNode-Outgoing", keeps showing the previous picture while the template's transition
// timelines ("ImageSet", "ImageSwap", their failure and recovery forms) animate to the new one.
//
// A picture comes as a texture asset (SetImageAsset) or by URL (SetImageUrl), which the view's
// asset download helper loads from a file or over the HTTP service. The view keeps no cache and
// never retries: a failed download rests in the failure state until a new URL or asset is set.
//
// Geometry changes touch only the view's own quad meshes, never the template's mesh, so views
// built from one template do not disturb each other.
//
// Threads: the main thread only. The helper's signals are queued to the view's own dispatcher, so
// its slots run on the main thread between frames.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

class CQXAsset;
class CQXAssetTextureBase;

class CQXImageView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXImageView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  enum ScaleMode : int32_t {
    Stretch = 0,
    Fill = 1,
    FillWithOverflow = 2,
    Fit = 3,
    ActualSize = 4,
    ActualSizeWithOverflow = 5,
  };
  // The texture wraps at its edges: clamped for None and Clamp, repeated for Tile, mirrored for
  // Mirror.
  enum RepeatMode : int32_t {
    None = 0,
    Tile = 1,
    Mirror = 2,
    Clamp = 3,
  };
  enum TransitionState : int32_t {
    Placeholder = 0,
    PlaceholderFailure = 1,
    Image = 2,
    Failure = 3,
  };

  // After a texture has been put into the image node.
  CQXSignal<> ImageAssigned;
  // With a message, when a download fails or the downloaded asset is no texture.
  CQXSignal<const CQXString&> ImageFailed;

  CQXImageView();
  // Cancels a running download and removes the label.
  ~CQXImageView() override;

  // Finds or makes the image and outgoing nodes, reads "mipmapping", "scale-mode" and
  // "repeat-mode" and collects the transition timelines; false (logged) when the template has no
  // renderable "ImageNode".
  bool Init() override;
  // Keep the picture's offset out of the measured size and re-fit the picture to the size the
  // layout gives the image node.
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;
  // Back to the template's picture and the initial transition state, without a transition.
  void Reset() override;

  // Cancels a running download and loads url; the image node keeps what it shows until the
  // download ends.
  void SetImageUrl(const CQXUrl& url);
  const CQXUrl& GetImageUrl() const;
  // Stores url, telling the scene manager's node observer (code 4) when it differs.
  void StoreImageUrl(const CQXUrl& url);
  // Shows asset (null: clears the label and stops a download only); ninePatch makes the image
  // node a nine-patch of the texture's bitmap, false turns a nine-patch back into a quad.
  void SetImageAsset(const std::shared_ptr<CQXAssetTextureBase>& asset, bool ninePatch);
  // Null before Init.
  CQXSceneNode* GetImageNode() const;

  // Each applies at once to the shown pictures; the scale mode tells the node observer (code 5).
  void SetScaleMode(ScaleMode mode);
  void SetRepeatMode(RepeatMode mode);
  ScaleMode GetScaleMode() const;
  RepeatMode GetRepeatMode() const;
  // Applied to the shown texture at once and to every later one.
  void SetMipmapping(bool mipmapping);
  bool IsMipmappingEnabled() const;
  TransitionState GetTransitionState() const;

  // Label settings take effect at the next SetImageAsset.
  void SetLabelText(const CQXString& text);
  void SetLabelColor(const CQXColor& color);
  void SetLabelTextSize(int32_t size);
  void SetLabelTextAttribute(int32_t attribute);

  // Warns when a tiled or mirrored texture has a side that is no power of two.
  void CheckRepeatTextureSize();

 protected:
  // After a texture has been set, before ImageAssigned; nothing by default.
  virtual void OnImageAssigned() {}

 private:
  struct Priv;

  void OnDownloadSucceeded(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url);
  void OnDownloadFailed(int32_t type, const CQXUrl& url);
  void OnDownloadCancelled(const CQXUrl& url);
  void OnTransitionCompleted();
  void FailImage(const CQXString& message);
  // Runs every running transition timeline to its end.
  void StopTransitions();
  // Starts the timeline of the move from the current state to next, then stores next.
  void PlayTransition(TransitionState next);
  void AddLabel();
  void ClearDownloadedImage();
  void ApplyScaleMode(CQXSceneNode* node);
  void ApplyScaleModeToBoth();

  std::unique_ptr<Priv> m_priv;
};
