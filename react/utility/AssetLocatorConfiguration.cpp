/*
 * Rebuilds a locator around a forced form factor and makes it the process-wide one. SetFormFactor
 * clears the old state, adds the configurations, sets the path and then calls Apply, which
 * refreshes the locator before installing it.
 */
#include "utility/AssetLocatorConfiguration.h"

#include <utility>

namespace {

constexpr const char* kDefaultToken = "default";

}  // namespace

DebugFormFactorConfiguration::DebugFormFactorConfiguration(std::vector<CQXString> tokens)
    : CQXAbstractAssetConfiguration(std::move(tokens)) {}

DebugFormFactorConfiguration::~DebugFormFactorConfiguration() = default;

std::unique_ptr<CQXAbstractAssetConfiguration> DebugFormFactorConfiguration::Clone() const {
  // The clone gets its own copy of the tokens, in the same order, so the same token stays active.
  return std::make_unique<DebugFormFactorConfiguration>(m_tokens);
}

uint32_t DebugFormFactorConfiguration::GetMatchScore(const CQXString& token) const { return IsActive(token) ? 1 : 0; }

bool DebugFormFactorConfiguration::IsActive(const CQXString& token) const {
  // The empty check must come first, because front() on an empty vector is undefined.
  return !m_tokens.empty() && m_tokens.front() == token;
}

AssetLocatorConfiguration& AssetLocatorConfiguration::GetInstance() {
  static AssetLocatorConfiguration instance;
  return instance;
}

AssetLocatorConfiguration::AssetLocatorConfiguration() = default;

AssetLocatorConfiguration::~AssetLocatorConfiguration() = default;

void AssetLocatorConfiguration::SetFormFactor(const CQXString& name) {
  ResetLocator();
  m_locator.ClearConfigurations();
  // The configurations go in before the path, so that the scan the path starts already knows them
  // rather than discarding every directory with a warning.
  m_locator.AddConfiguration(std::make_unique<DebugFormFactorConfiguration>(std::vector<CQXString>{name}), true);
  m_locator.AddConfiguration(
      std::make_unique<DebugFormFactorConfiguration>(std::vector<CQXString>{CQXString(kDefaultToken)}), false);
  // The path is read from the locator currently installed, so a second SetFormFactor carries on
  // with the path the first one installed.
  m_locator.SetAssetsPath(CQXAssetLocator::GetDefault().GetAssetsPath());
  Apply();
}

void AssetLocatorConfiguration::ResetLocator() { m_locator = CQXAssetLocator(); }

void AssetLocatorConfiguration::Apply() {
  m_locator.Refresh();
  CQXAssetLocator::SetDefault(m_locator);
}
