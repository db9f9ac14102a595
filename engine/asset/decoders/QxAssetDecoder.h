#pragma once
// The base of the asset decoders: each turns a file or an encoded block into an asset of one
// class (and its subclasses), and tells the asset loader which requests it can serve: by the
// asset class asked for, the load parameters, the file extension and the content of the block.
//
// Threads: a decoder keeps no per-request state, so one instance serves every thread at once
// (the main thread's synchronous loads and the pool's decode tasks). Its extension list is set by
// the concrete constructor and not changed afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxString.h"

class CQXAsset;
class CQXAssetLoadParams;
class CQXTaskBase;

class CQXAssetDecoder {
  QX_RTTI_CLASS(CQXAssetDecoder, QX_RTTI_NON_INSTANTIABLE)

 public:
  virtual ~CQXAssetDecoder();
  CQXAssetDecoder(const CQXAssetDecoder&) = delete;
  CQXAssetDecoder& operator=(const CQXAssetDecoder&) = delete;

  // True when the extension (lower case, without the dot) is one of the list, byte for byte.
  virtual bool SupportsExtension(const CQXString& extension) const;
  // The content test on a block (the loader passes a file's first 128 bytes or a whole block).
  virtual bool CanDecode(const uint8_t* data, size_t size) const = 0;
  // Asked only with parameters; the base accepts any.
  virtual bool SupportsLoadParams(const CQXAssetLoadParams* params) const;
  // True when the type asked for is the decoder's asset class or derives from it.
  virtual bool SupportsType(const CQXRuntimeTypeInfo& type) const;

  // The task is the asynchronous decode running the call, or null: a decoder that stops early on
  // its cancellation request acknowledges it (CQXTaskBase::SetCancelled) and returns null.
  virtual std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                                   CQXTaskBase* task) = 0;
  // The block is only read during the call.
  virtual std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                                     CQXTaskBase* task) = 0;
  // Fill an existing asset again; false for a null asset or one of a class the decoder cannot fill.
  virtual bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) = 0;
  virtual bool ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                CQXTaskBase* task) = 0;

  virtual const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const = 0;

  const std::vector<CQXString>& GetExtensions() const;
  // The first extension, or an empty string.
  CQXString GetExtension() const;
  // The record of the asset class the decoder produces.
  const CQXRuntimeTypeInfo& GetAssetType() const;

 protected:
  // Starts with an empty extension list.
  explicit CQXAssetDecoder(const CQXRuntimeTypeInfo& assetType);
  // For the concrete constructor.
  void SetExtensions(std::vector<CQXString> extensions);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
