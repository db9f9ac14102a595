#pragma once
// The manifest of a remote asset catalogue: one JSON object whose "asset_catalog" array lists the
// catalogue's tree ({"name": …, "children": […]} items; an "assets" folder holding type folders,
// asset folders and files, as in the local asset folder) and three version texts kept as given.
//
// The manifest comes from a server: names that would climb out of a folder or cut a path short
// are dropped, and a tree nested deeper than kMaxDepth is refused as a whole.
//
// Threads: values; the parser keeps no state.

#include <cstddef>

#include <rapidjson/fwd.h>

#include "app/QxVersion.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"

class CQXAssetManifest {
 public:
  CQXAssetManifest();
  CQXAssetManifest(const CQXAssetManifest&);
  CQXAssetManifest& operator=(const CQXAssetManifest&);
  virtual ~CQXAssetManifest();

  const CQXVersion& GetManifestVersion() const { return m_manifestVersion; }
  void SetManifestVersion(const CQXVersion& version) { m_manifestVersion = version; }
  const CQXVersion& GetMinimumEngineVersion() const { return m_minimumEngineVersion; }
  void SetMinimumEngineVersion(const CQXVersion& version) { m_minimumEngineVersion = version; }
  const CQXVersion& GetMaximumEngineVersion() const { return m_maximumEngineVersion; }
  void SetMaximumEngineVersion(const CQXVersion& version) { m_maximumEngineVersion = version; }

  const CQXAssetManifestItem& GetRootItem() const { return m_root; }
  void SetRootItem(CQXAssetManifestItem root) { m_root = std::move(root); }

  // The root item has no children.
  bool IsEmpty() const { return m_root.children.empty(); }
  // The object plus, for every item of the tree, its name's bytes and the item itself.
  size_t GetApproximateSize() const;

 private:
  CQXVersion m_manifestVersion;
  CQXVersion m_minimumEngineVersion;
  CQXVersion m_maximumEngineVersion;
  CQXAssetManifestItem m_root;
};

class CQXAssetManifestParser {
 public:
  // Items nested deeper than this (the root's children are at depth 1) make the manifest invalid.
  static constexpr int kMaxDepth = 16;

  // The manifest of a parsed document. A root that is no object, or one without "asset_catalog",
  // gives an empty tree (logged). valid, when given, is false when the tree nests too deep; the
  // manifest is then empty.
  static CQXAssetManifest Parse(const rapidjson::Value& object, bool* valid = nullptr);
  // Appends the items of the array value to parent: an element without a string "name" ends the
  // array (logged), one whose name is no plain file or folder name is dropped with its children
  // (logged). False when the items nest deeper than kMaxDepth below depth, the parent's depth.
  static bool ParseItems(const rapidjson::Value& value, CQXAssetManifestItem& parent, int depth = 0);

  // Not empty, not "." or "..", and no "/", "\" or control character (NUL included) anywhere.
  static bool IsPlainName(const char* name, size_t length);
};
