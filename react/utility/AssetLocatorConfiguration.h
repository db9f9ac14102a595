#pragma once
// Forces the form factor under which the program's assets are looked up. SetFormFactor rebuilds a
// locator whose configurations are the chosen name, the locator's own "default" configuration and
// a forced "default", and installs a copy as the process-wide locator: asset directories qualified
// by the name are preferred, "default" ones are the fallback, and other form factors never apply.
//
//   AssetLocatorConfiguration::GetInstance().SetFormFactor("TV");
//
// Threads: the main thread, while nothing resolves through the process-wide locator elsewhere.

#include <memory>
#include <vector>

#include "asset/core/QxAssetConfiguration.h"
#include "asset/core/QxAssetLocator.h"
#include "foundation/string/QxString.h"

// A form-factor configuration that does not ask the device: the first of its tokens is the active
// one. Tokens are accepted ignoring case, but only the exact first token suits.
class DebugFormFactorConfiguration : public CQXAbstractAssetConfiguration {
 public:
  explicit DebugFormFactorConfiguration(std::vector<CQXString> tokens);
  ~DebugFormFactorConfiguration() override;

  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  // 1 for the active token, 0 (does not suit) for any other.
  uint32_t GetMatchScore(const CQXString& token) const override;
  // Byte for byte equal to the first token.
  bool IsActive(const CQXString& token) const;
};

class AssetLocatorConfiguration {
 public:
  // Made on first use, destroyed at exit.
  static AssetLocatorConfiguration& GetInstance();

  virtual ~AssetLocatorConfiguration();
  AssetLocatorConfiguration(const AssetLocatorConfiguration&) = delete;
  AssetLocatorConfiguration& operator=(const AssetLocatorConfiguration&) = delete;

  // Rebuilds the locator for the form factor on the process-wide locator's asset path and installs
  // it as the process-wide locator.
  void SetFormFactor(const CQXString& name);
  CQXAssetLocator& GetAssetLocator() { return m_locator; }

 private:
  AssetLocatorConfiguration();
  void ResetLocator();
  void Apply();

  CQXAssetLocator m_locator;
};
