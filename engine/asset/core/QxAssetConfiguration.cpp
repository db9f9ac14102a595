/*
 * Scores qualifier tokens against the current device and locale: 0 means no match, 1 or more a
 * match. Device facts come from one data source shared by all configurations, and until
 * SetDataSource installs it the screen is null and every screen-based score is 0. Size tokens are
 * split into prefix and number, and the number is compared with a measure in inches by
 * ScoreAgainst. The other kinds compare the token with fixed names, a density table or the locale
 * tag.
 */
#include "asset/core/QxAssetConfiguration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/value/QxLocale.h"
#include "gpu/QxScreen.h"

namespace {

// A function-local static is built on first use, so the source can be set during static
// initialization of other files.
std::unique_ptr<CQXAssetConfigurationDataSource>& DataSource() {
  static std::unique_ptr<CQXAssetConfigurationDataSource> dataSource;
  return dataSource;
}

}  // namespace

bool CQXAbstractAssetConfiguration::IsValidQualifier(const CQXString& token) const {
  for (const CQXString& entry : m_tokens) {
    if (entry.Compare(token, true) == 0) return true;
  }
  return false;
}

void CQXAbstractAssetConfiguration::SetDataSource(CQXAssetConfigurationDataSource* dataSource) {
  // Takes ownership: the previous source is destroyed, and null removes it. Pointers obtained from
  // the old source should not be relied on afterwards.
  DataSource().reset(dataSource);
}

CQXScreen* CQXAbstractAssetConfiguration::GetDeviceScreen() {
  return DataSource() ? DataSource()->GetScreen() : nullptr;
}

int16_t CQXAbstractAssetConfiguration::GetDeviceSurfaceWidth() {
  return DataSource() ? DataSource()->GetSurfaceWidth() : 0;
}

int16_t CQXAbstractAssetConfiguration::GetDeviceSurfaceHeight() {
  return DataSource() ? DataSource()->GetSurfaceHeight() : 0;
}

int32_t CQXAbstractAssetConfiguration::GetDeviceType() { return DataSource() ? DataSource()->GetDeviceType() : 0; }

bool CQXSizeConfiguration::IsValidQualifier(const CQXString& token) const {
  // The strict length test demands something after the prefix. With a prefix "x", "x7" passes
  // while "x" alone does not.
  const uint32_t length = static_cast<uint32_t>(m_prefixLength);
  return token.GetLength() > length && token.SubString(0, length).Compare(m_prefix) == 0 &&
         token.SubString(length).IsNumeric();
}

uint32_t CQXSizeConfiguration::GetMatchScore(const CQXString& token) const {
  if (!IsValidQualifier(token)) return 0;
  // The validity check above guarantees a number here. Each size kind supplies its own measure in
  // GetSizeMatchScore.
  return GetSizeMatchScore(token.SubString(static_cast<uint32_t>(m_prefixLength)).ToFloat());
}

uint32_t CQXSizeConfiguration::ScoreAgainst(float measure, float requested) {
  // Up to half an inch short is tolerated. The finite test also rejects the infinity or NaN that a
  // DPI of 0 would produce in the surface measures.
  if (!std::isfinite(measure) || measure < requested - 0.5f) return 0;
  // A measure a little short of the request still suits it; the cap keeps absurd measures (a
  // density of 1) inside the score's range.
  const float difference = std::min(measure - requested, static_cast<float>(std::numeric_limits<uint32_t>::max() / 2));
  // Truncation plus one keeps every accepted measure above 0. A measure of 10 against 7 gives 4;
  // 4.6 against 5 differs by -0.4, which truncates to 0 and gives 1.
  return static_cast<uint32_t>(difference) + 1;
}

CQXScreenOrientation::CQXScreenOrientation() : CQXAbstractAssetConfiguration({"port", "land"}) {}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXScreenOrientation::Clone() const {
  // Copying from the concrete class keeps the full type, which a copy made through the base would
  // slice off.
  return std::make_unique<CQXScreenOrientation>(*this);
}

uint32_t CQXScreenOrientation::GetMatchScore(const CQXString& token) const {
  const CQXScreen* screen = GetDeviceScreen();
  if (screen == nullptr) return 0;
  const float width = screen->GetWidthInches();
  const float height = screen->GetHeightInches();
  // Both comparisons are strict, so a square screen matches neither orientation.
  if (height < width && token.Compare("land") == 0) return 1;
  if (height > width && token.Compare("port") == 0) return 1;
  return 0;
}

CQXFormFactor::CQXFormFactor() : CQXAbstractAssetConfiguration({"tv", "handset", "tablet"}) {}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXFormFactor::Clone() const {
  return std::make_unique<CQXFormFactor>(*this);
}

uint32_t CQXFormFactor::GetMatchScore(const CQXString& token) const {
  // Only the name belonging to the reported type scores; a type equal to none of the three
  // constants gives 0 for every token.
  const int32_t type = GetDeviceType();
  if (type == kTelevision && token.Compare("tv", true) == 0) return 1;
  if (type == kHandset && token.Compare("handset", true) == 0) return 1;
  if (type == kTablet && token.Compare("tablet", true) == 0) return 1;
  return 0;
}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXScreenSize::Clone() const {
  return std::make_unique<CQXScreenSize>(*this);
}

uint32_t CQXScreenSize::GetSizeMatchScore(float sizeInInches) const {
  const CQXScreen* screen = GetDeviceScreen();
  if (screen == nullptr) return 0;
  const float width = screen->GetWidthInches();
  const float height = screen->GetHeightInches();
  // The measure is the diagonal: a screen of 3 by 4 inches measures 5, so a request for 5 scores 1
  // and one for 3 scores 3.
  return ScoreAgainst(std::sqrt(width * width + height * height), sizeInInches);
}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXSurfaceWidth::Clone() const {
  return std::make_unique<CQXSurfaceWidth>(*this);
}

uint32_t CQXSurfaceWidth::GetSizeMatchScore(float sizeInInches) const {
  const CQXScreen* screen = GetDeviceScreen();
  if (screen == nullptr) return 0;
  // Pixels divided by dots per inch give inches: 1920 pixels at 160 DPI are 12 inches, which
  // scores 3 against a request for 10. A non-null screen implies a data source, so the width is
  // not the fallback 0.
  return ScoreAgainst(static_cast<float>(GetDeviceSurfaceWidth()) / static_cast<float>(screen->GetHorizontalDPI()),
                      sizeInInches);
}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXSurfaceHeight::Clone() const {
  return std::make_unique<CQXSurfaceHeight>(*this);
}

uint32_t CQXSurfaceHeight::GetSizeMatchScore(float sizeInInches) const {
  const CQXScreen* screen = GetDeviceScreen();
  if (screen == nullptr) return 0;
  // Uses the vertical DPI, as the two axes may differ in density.
  return ScoreAgainst(static_cast<float>(GetDeviceSurfaceHeight()) / static_cast<float>(screen->GetVerticalDPI()),
                      sizeInInches);
}

CQXScreenDensity::CQXScreenDensity()
    : m_densities{{"ldpi", 120}, {"mdpi", 160}, {"hdpi", 240}, {"xhdpi", 320}, {"xxhdpi", 480}} {}

bool CQXScreenDensity::IsValidQualifier(const CQXString& token) const {
  // "nodpi" is accepted as a qualifier but has no table entry, so GetMatchScore gives it 0.
  return token.Compare("nodpi") == 0 || m_densities.count(token) != 0;
}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXScreenDensity::Clone() const {
  return std::make_unique<CQXScreenDensity>(*this);
}

uint32_t CQXScreenDensity::GetMatchScore(const CQXString& token) const {
  const auto entry = m_densities.find(token);
  const CQXScreen* screen = GetDeviceScreen();
  if (entry == m_densities.end() || screen == nullptr) return 0;
  const int32_t device = screen->GetHorizontalDPI();
  // A directory for a denser screen than this one does not suit it.
  if (device < entry->second) return 0;
  // The score is the DPI surplus plus one, so an exact match still counts. At 240 DPI, hdpi scores
  // 1, mdpi 81 and ldpi 121, while xhdpi is refused above.
  return static_cast<uint32_t>(device - entry->second) + 1;
}

// No token is valid by this check, yet GetMatchScore does not consult it and can still score one.
bool CQXAssetConfigurationLocale::IsValidQualifier(const CQXString&) const { return false; }

std::unique_ptr<CQXAbstractAssetConfiguration> CQXAssetConfigurationLocale::Clone() const {
  return std::make_unique<CQXAssetConfigurationLocale>(*this);
}

uint32_t CQXAssetConfigurationLocale::GetMatchScore(const CQXString& token) const {
  const CQXString tag = CQXLocale::GetCurrentLocale().GetTag();
  // The whole tag must match, with no fallback to the language part. An empty tag matches nothing,
  // not even an empty token.
  return !tag.IsEmpty() && token.Compare(tag, true) == 0 ? 1 : 0;
}

CQXDefaultAssetConfiguration::CQXDefaultAssetConfiguration() : CQXAbstractAssetConfiguration({"default"}) {}

std::unique_ptr<CQXAbstractAssetConfiguration> CQXDefaultAssetConfiguration::Clone() const {
  return std::make_unique<CQXDefaultAssetConfiguration>(*this);
}

// Scores any token without looking at it, so validity has to be asked separately through
// IsValidQualifier.
uint32_t CQXDefaultAssetConfiguration::GetMatchScore(const CQXString&) const { return 1; }
