/*
 * Turns a parsed JSON document into a tree of named items and three versions, and estimates the
 * size of such a tree. The tree comes first, from a recursive walk that carries its depth and
 * appends an item to its parent once the item's own children are done; the versions are read after
 * it. Missing or malformed parts only shorten the result, while nesting that is too deep discards
 * the whole manifest and is the one outcome reported as invalid.
 */
#include "catalog/QxAssetManifest.h"

#include <rapidjson/document.h>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"

namespace {

constexpr const char* kManifestParserTag = "CQXAssetManifestParser";

size_t ItemSize(const CQXAssetManifestItem& item) {
  size_t size = item.name.GetByteLength() + sizeof(CQXAssetManifestItem);
  for (const CQXAssetManifestItem& child : item.children) size += ItemSize(child);
  return size;
}

// The version text of the member, when present (a missing one is logged by the reader).
void ReadVersion(const rapidjson::Value& object, const char* name, CQXVersion& version) {
  CQXString text;
  CQXParsingError error;
  if (CQXRapidJSONUtility::GetStringField(object, name, &text, error)) version = CQXVersion::FromString(text);
}

}  // namespace

CQXAssetManifest::CQXAssetManifest() = default;
CQXAssetManifest::CQXAssetManifest(const CQXAssetManifest&) = default;
CQXAssetManifest& CQXAssetManifest::operator=(const CQXAssetManifest&) = default;
CQXAssetManifest::~CQXAssetManifest() = default;

size_t CQXAssetManifest::GetApproximateSize() const { return sizeof(*this) + ItemSize(m_root); }

bool CQXAssetManifestParser::IsPlainName(const char* name, size_t length) {
  if (length == 0) return false;
  const std::string_view text(name, length);
  if (text == "." || text == "..") return false;
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters; as unsigned, 0xC3 is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

CQXAssetManifest CQXAssetManifestParser::Parse(const rapidjson::Value& object, bool* valid) {
  CQXAssetManifest manifest;
  if (valid != nullptr) *valid = true;
  const rapidjson::Value* items = nullptr;
  // FindMember may only be called on an object, so any other root is handled like one without the
  // member.
  if (object.IsObject()) {
    const auto member = object.FindMember("asset_catalog");
    if (member != object.MemberEnd()) items = &member->value;
  }
  if (items == nullptr) {
    QX_LOG(
        kManifestParserTag, CQXLogSeverity::Error,
        "The root structure 'asset_catalog' not found in the JSON document. Cannot parse asset manifest data from " "this JSON");
  } else {
    CQXAssetManifestItem root;
    if (!ParseItems(*items, root, 0)) {
      QX_LOG(
          kManifestParserTag, CQXLogSeverity::Error,
          "The asset manifest nests its items deeper than %d levels. Cannot parse asset manifest data from this " "JSON",
          kMaxDepth);
      if (valid != nullptr) *valid = false;
      return {};
    }
    manifest.SetRootItem(std::move(root));
  }
  CQXVersion version;
  ReadVersion(object, "manifest_version", version);
  manifest.SetManifestVersion(version);
  // ReadVersion leaves its argument alone when the member is missing, so without this reset the
  // manifest version would be stored as the minimum engine version too.
  version = CQXVersion();
  ReadVersion(object, "minimum_engine_version", version);
  manifest.SetMinimumEngineVersion(version);
  version = CQXVersion();
  ReadVersion(object, "maximum_engine_version", version);
  manifest.SetMaximumEngineVersion(version);
  return manifest;
}

bool CQXAssetManifestParser::ParseItems(const rapidjson::Value& value, CQXAssetManifestItem& parent, int depth) {
  if (!value.IsArray()) {
    QX_LOG(kManifestParserTag, CQXLogSeverity::Warning,
           "The supplied JSON value for itemRoot is not an array type. Cannot properly parse children nodes.");
    return true;
  }
  // An empty array passes at any depth, since the limit counts items: a parent at depth 16 may
  // hold an empty array, but a single element in it refuses the manifest.
  if (value.Empty()) return true;
  // Each level costs a frame of this walk and of every later walk over the tree.
  if (depth + 1 > kMaxDepth) return false;
  for (const rapidjson::Value& element : value.GetArray()) {
    const rapidjson::Value* name = nullptr;
    if (element.IsObject()) {
      const auto member = element.FindMember("name");
      if (member != element.MemberEnd() && member->value.IsString()) name = &member->value;
    }
    if (name == nullptr) {
      QX_LOG(kManifestParserTag, CQXLogSeverity::Error, "No 'name' field found for the child of itemRoot");
      // Ends this array alone: the items already appended stay in parent, and the walk goes on
      // with the parent's own siblings.
      return true;
    }
    // A name that climbs out of its folder, names a folder of its own or is cut short by a NUL
    // would make the catalogue fetch or answer for files it does not list.
    if (!IsPlainName(name->GetString(), name->GetStringLength())) {
      QX_LOG(kManifestParserTag, CQXLogSeverity::Warning,
             "The item name [%s] is not a plain file or folder name; it is dropped with its children.",
             name->GetString());
      // The children are not walked, so nesting beneath a dropped item never makes the manifest
      // invalid.
      continue;
    }
    CQXAssetManifestItem item;
    item.name = CQXString(std::string(name->GetString(), name->GetStringLength()));
    const auto children = element.FindMember("children");
    // Children that are not an array leave the item in the tree as a leaf, since ParseItems then
    // returns true; false means too deep and ends the walk at every level.
    if (children != element.MemberEnd() && !ParseItems(children->value, item, depth + 1)) return false;
    parent.children.push_back(std::move(item));
  }
  return true;
}
