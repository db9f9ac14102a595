/*
 * Numbers the catalogues across the process, and writes and reads the paths that carry those
 * numbers. GetRelativePath puts the ID in the host position of a URL and the kind in the port
 * position; the static helpers take the parts out again through CQXUrl.
 */
#include "asset/core/QxRemoteAssetCatalogBase.h"

#include <atomic>
#include <string>

namespace {

constexpr const char* kCatalogScheme = "catalog://";

std::atomic<uint64_t>& NextCatalogID() {
  static std::atomic<uint64_t> next{0};
  return next;
}

}  // namespace

QX_RTTI_REGISTER(CQXAbstractRemoteAssetCatalog);

CQXAbstractRemoteAssetCatalog::CQXAbstractRemoteAssetCatalog() : m_catalogID(NextCatalogID().fetch_add(1)) {}

CQXAbstractRemoteAssetCatalog::~CQXAbstractRemoteAssetCatalog() = default;

CQXString CQXAbstractRemoteAssetCatalog::GetRelativePath(const CQXString& name) const {
  return CQXString(kCatalogScheme) + CQXString(std::to_string(m_catalogID)) + ":rel/" + CQXUrl::Encode(name);
}

bool CQXAbstractRemoteAssetCatalog::IsCatalogPath(const CQXString& path) { return path.StartsWith(kCatalogScheme); }

bool CQXAbstractRemoteAssetCatalog::GetCatalogID(const CQXString& path, uint64_t* id) {
  if (!IsCatalogPath(path)) return false;
  // Only digits: a stream extraction would also take "+7", " 7" or "7abc" and turn "x" into 0,
  // so a mistyped path would reach another catalogue.
  const std::string host = CQXUrl(path).GetHost(true).GetStdString();
  // UINT64_MAX has 20 digits, so a longer host is refused, even one padded with zeros.
  if (host.empty() || host.size() > 20) return false;
  uint64_t value = 0;
  for (const char c : host) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap: after 1844674407370955161 a digit 5
    // passes and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only on success; a null id just tests the path.
  if (id != nullptr) *id = value;
  return true;
}

CQXAbstractRemoteAssetCatalog::PathKind CQXAbstractRemoteAssetCatalog::GetPathKind(const CQXString& path) {
  const CQXString port = CQXUrl(path).GetPort();
  if (port == "abs") return Absolute;
  if (port == "rel") return Relative;
  return Unknown;
}

CQXString CQXAbstractRemoteAssetCatalog::GetAssetNameFromPath(const CQXString& path) {
  const CQXString decoded = CQXUrl(path).GetPath(true);
  const int32_t slash = decoded.LastIndexOf("/");
  return slash < 0 ? decoded : decoded.SubString(static_cast<uint32_t>(slash) + 1);
}
