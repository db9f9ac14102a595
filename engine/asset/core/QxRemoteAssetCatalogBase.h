#pragma once
// What the asset locator, loader and manager know of a remote asset catalogue, which downloads its
// files over HTTP in a layer above this folder: the catalogue's 64-bit ID (0, 1, 2… in creation
// order, process-wide), its manifest's file tree, the bytes it has downloaded per asset name and
// the decoding of an asset from them, and the form of catalogue paths.
//
// Catalogue paths are URL text: "catalog://" + ID in decimal + ":" + "rel" or "abs" + path. The
// relative form names an asset ("catalog://3:rel/logo.png"); the absolute form names its place in
// the catalogue's tree ("catalog://3:abs/assets/drawable/default/logo.png"). Names and folder names
// stand in them percent-encoded, as in any URL.
//
// Threads: a catalogue lives on the main thread; every member runs there. The path helpers are
// free of state and run anywhere.

#include <cstdint>
#include <memory>
#include <vector>

#include "asset/core/QxAsset.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"

class CQXAssetLoadParams;

// One node of a manifest's tree: a folder or a file of the catalogue.
struct CQXAssetManifestItem {
  CQXString name;
  std::vector<CQXAssetManifestItem> children;

  bool operator==(const CQXAssetManifestItem&) const = default;
};

class CQXAbstractRemoteAssetCatalog : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAbstractRemoteAssetCatalog, QX_RTTI_NON_INSTANTIABLE, CQXAsset)

 public:
  enum PathKind : int32_t { Absolute = 0, Relative = 1, Unknown = 2 };

  // Takes the next catalogue ID.
  CQXAbstractRemoteAssetCatalog();
  ~CQXAbstractRemoteAssetCatalog() override;

  // The catalogue's own ID (not its asset ID, which the asset manager gives).
  uint64_t GetCatalogID() const { return m_catalogID; }
  // "catalog://<ID>:rel/" + name percent-encoded, so that GetAssetNameFromPath gives the name back
  // whatever it holds ("%20", "+", "?", "#").
  CQXString GetRelativePath(const CQXString& name) const;

  // The root of the manifest's tree (its name is empty); no children until a manifest arrived.
  virtual const CQXAssetManifestItem& GetManifestRoot() const = 0;
  virtual CQXUrl GetURL() const = 0;
  virtual bool IsManifestDownloaded() const = 0;
  // The names on the download list in byte order.
  virtual std::vector<CQXString> GetDownloadList() const = 0;
  // The relative path of a listed name resolved by the default locator; empty for a name not listed.
  virtual CQXString GetAssetPath(const CQXString& name) const = 0;
  // The downloaded bytes of a listed name; empty (logged) while it downloads, when it did not
  // download or when it is not listed.
  virtual const std::vector<uint8_t>& GetAssetData(const CQXString& name) const = 0;
  // Decodes the asset that a path of this catalogue names from its downloaded bytes, names it by
  // the path and enters it into the asset manager; null (logged) on failure.
  virtual std::shared_ptr<CQXAsset> LoadAsset(const CQXString& path, const CQXAssetLoadParams* params) = 0;

  // The text starts with "catalog://" (case-sensitive).
  static bool IsCatalogPath(const CQXString& path);
  // The ID a catalogue path names: its host, percent-decoded, when that is a plain decimal number
  // that fits 64 bits. False for anything else (a sign, blanks, letters, an empty host), which
  // names no catalogue.
  static bool GetCatalogID(const CQXString& path, uint64_t* id);
  // By the port position: "abs", "rel", anything else.
  static PathKind GetPathKind(const CQXString& path);
  // The decoded path component after its last "/" (the whole component when it has none).
  static CQXString GetAssetNameFromPath(const CQXString& path);

 private:
  const uint64_t m_catalogID;
};
