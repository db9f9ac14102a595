#pragma once
// The address of a video for the video player: the asset holds where the stream is, never its
// frames, so it is the same small size whether the video is loaded or not and keeps its address
// when unloaded.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).

#include <memory>

#include "asset/core/QxAsset.h"
#include "foundation/string/QxUrl.h"

class CQXAssetVideo : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetVideo, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetVideo();
  CQXAssetVideo(const CQXString& path, int resolve);
  ~CQXAssetVideo() override;

  // Replaces the address by a "file" URL whose path is the given path, percent-encoded.
  void SetVideoPath(const CQXString& path);
  const CQXUrl& GetVideoPath() const;

  // A constant: the address is all the asset holds.
  CQXAssetSizeInfo GetApproximateSize() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
