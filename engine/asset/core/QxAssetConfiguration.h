#pragma once
// One dimension of the device description (orientation, form factor, sizes, density, locale and
// the catch-all "default"). Asked about one qualifier token of an asset directory's name, a
// configuration says whether the token belongs to its dimension and how well it suits the running
// device; the asset locator drops the directories that do not suit and orders the rest with these
// answers.
//
// Threads: the thread that scans, sorts or copies the asset locator (the main thread). Nothing is
// locked; the device values are read afresh at every call.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXScreen;

// Where the device values come from: the framework installs one that reads the application
// context and the device-type bridge; tests and tools install their own.
class CQXAssetConfigurationDataSource {
 public:
  virtual ~CQXAssetConfigurationDataSource() = default;
  virtual CQXScreen* GetScreen() = 0;
  virtual int16_t GetSurfaceWidth() = 0;
  virtual int16_t GetSurfaceHeight() = 0;
  // In the numbering of the device-type bridge (CQXAbstractAssetConfiguration's kHandset, kTablet,
  // kTelevision); any other value is a device no form factor suits.
  virtual int32_t GetDeviceType() = 0;
};

class CQXAbstractAssetConfiguration : public CQXScriptableObject {
 public:
  // The device types the form factor tells apart.
  static constexpr int32_t kHandset = 2;
  static constexpr int32_t kTablet = 3;
  static constexpr int32_t kTelevision = 4;

  ~CQXAbstractAssetConfiguration() override = default;

  // Default: the token equals an entry of the token list, ignoring ASCII case.
  virtual bool IsValidQualifier(const CQXString& token) const;
  virtual std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const = 0;
  // 0: the token does not suit the device; otherwise lower suits better. Only asked for tokens
  // IsValidQualifier accepted.
  virtual uint32_t GetMatchScore(const CQXString& token) const = 0;

  // Takes the data source over and deletes the previous one. Without one there is no screen and
  // the surface measures 0.
  static void SetDataSource(CQXAssetConfigurationDataSource* dataSource);
  // Null without a data source or when it has no screen.
  static CQXScreen* GetDeviceScreen();
  // 0 without a data source or when it has no surface.
  static int16_t GetDeviceSurfaceWidth();
  static int16_t GetDeviceSurfaceHeight();
  // 0 (no known type) without a data source.
  static int32_t GetDeviceType();

 protected:
  CQXAbstractAssetConfiguration() = default;
  explicit CQXAbstractAssetConfiguration(std::vector<CQXString> tokens) : m_tokens(std::move(tokens)) {}

  std::vector<CQXString> m_tokens;
};

// Tokens of a prefix followed by a whole number of inches ("w10"); the device's measure must reach
// the number less half an inch, and the score grows by one with every further inch.
class CQXSizeConfiguration : public CQXAbstractAssetConfiguration {
 public:
  bool IsValidQualifier(const CQXString& token) const override;
  uint32_t GetMatchScore(const CQXString& token) const override;
  virtual uint32_t GetSizeMatchScore(float sizeInInches) const = 0;

 protected:
  CQXSizeConfiguration(const char* prefix, int32_t prefixLength) : m_prefix(prefix), m_prefixLength(prefixLength) {}
  // The score of a requested size against a measure; 0 when the measure is not a number.
  static uint32_t ScoreAgainst(float measure, float requested);

  CQXString m_prefix;
  int32_t m_prefixLength;
};

// "port", "land".
class CQXScreenOrientation final : public CQXAbstractAssetConfiguration {
 public:
  CQXScreenOrientation();
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetMatchScore(const CQXString& token) const override;
};

// "tv", "handset", "tablet", each ignoring case: the one of the device's type suits it.
class CQXFormFactor final : public CQXAbstractAssetConfiguration {
 public:
  CQXFormFactor();
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetMatchScore(const CQXString& token) const override;
};

// "s<inches>" against the screen's diagonal.
class CQXScreenSize final : public CQXSizeConfiguration {
 public:
  CQXScreenSize() : CQXSizeConfiguration("s", 1) {}
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetSizeMatchScore(float sizeInInches) const override;
};

// "w<inches>" against the surface width.
class CQXSurfaceWidth final : public CQXSizeConfiguration {
 public:
  CQXSurfaceWidth() : CQXSizeConfiguration("w", 1) {}
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetSizeMatchScore(float sizeInInches) const override;
};

// "h<inches>" against the surface height.
class CQXSurfaceHeight final : public CQXSizeConfiguration {
 public:
  CQXSurfaceHeight() : CQXSizeConfiguration("h", 1) {}
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetSizeMatchScore(float sizeInInches) const override;
};

// "ldpi" to "xxhdpi" (case-sensitive) and "nodpi", which suits no device.
class CQXScreenDensity final : public CQXAbstractAssetConfiguration {
 public:
  CQXScreenDensity();
  bool IsValidQualifier(const CQXString& token) const override;
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetMatchScore(const CQXString& token) const override;

 private:
  std::map<CQXString, int32_t> m_densities;
};

// Accepts no token, so the locator never scores one; asked anyway, a token suits when it is the
// current locale's tag ("en_US"), ignoring case.
class CQXAssetConfigurationLocale final : public CQXAbstractAssetConfiguration {
 public:
  bool IsValidQualifier(const CQXString& token) const override;
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetMatchScore(const CQXString& token) const override;
};

// "default": suits every device, so the locator keeps directories named by it.
class CQXDefaultAssetConfiguration final : public CQXAbstractAssetConfiguration {
 public:
  CQXDefaultAssetConfiguration();
  std::unique_ptr<CQXAbstractAssetConfiguration> Clone() const override;
  uint32_t GetMatchScore(const CQXString& token) const override;
};
