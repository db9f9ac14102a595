#pragma once
// The DRM configurations a protected stream is prepared with: the scheme, and what the player needs
// to obtain a licence. They are data and signals only; the licence exchange is the platform
// player's and the application's business. The React layer builds one per Prepare and the player
// keeps it from a passed format check until the stream stops.
//
// FairPlay and the Widevine custom request exchange their licence through the application: the
// platform player emits the "…Ready" signals, the application's relay emits the others.
//
// Threads: main thread; the signals reach receivers of other threads through the signal system.

#include <map>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "player/QxAbstractVideoPlayer.h"
#include "signal/signal/QxSignal.h"

class CQXFairPlayDRMConfiguration : public CQXAbstractVideoPlayer::DRMConfiguration {
 public:
  Type GetType() const override { return Type::FairPlay; }

  CQXSignal<const CQXUrl&> DRMRequestUrlReady;
  CQXSignal<const CQXString&, const CQXString&> SPCMessageRequested;
  CQXSignal<const CQXString&> SPCMessageReady;
  CQXSignal<const CQXString&> CKCMessageProvided;
  CQXSignal<> RequestFailed;
};

// A scheme whose licence comes from a server: its address and the request's headers.
class CQXLicenseAcquisitionDRMConfiguration : public CQXAbstractVideoPlayer::DRMConfiguration {
 public:
  explicit CQXLicenseAcquisitionDRMConfiguration(const CQXUrl& url) : m_licenseAcquisitionUrl(url) {}

  const CQXUrl& GetLicenseAcquisitionUrl() const { return m_licenseAcquisitionUrl; }
  void SetLicenseAcquisitionUrl(const CQXUrl& url) { m_licenseAcquisitionUrl = url; }

  // Ordered by name.
  const std::map<CQXString, CQXString>& GetHeaders() const { return m_headers; }
  // Inserts the header or replaces its value.
  void AddHeader(const CQXString& name, const CQXString& value) { m_headers[name] = value; }
  void RemoveHeader(const CQXString& name) { m_headers.erase(name); }
  void ClearHeaders() { m_headers.clear(); }

 private:
  CQXUrl m_licenseAcquisitionUrl;
  std::map<CQXString, CQXString> m_headers;
};

class CQXPlayReadyDRMConfiguration : public CQXLicenseAcquisitionDRMConfiguration {
 public:
  CQXPlayReadyDRMConfiguration(const CQXUrl& url, const CQXString& customData)
      : CQXLicenseAcquisitionDRMConfiguration(url), m_customData(customData) {}

  Type GetType() const override { return Type::PlayReady; }

  const CQXString& GetCustomData() const { return m_customData; }
  void SetCustomData(const CQXString& customData) { m_customData = customData; }

 private:
  CQXString m_customData;
};

class CQXWidevineModularDRMConfiguration : public CQXLicenseAcquisitionDRMConfiguration {
 public:
  CQXWidevineModularDRMConfiguration() : CQXLicenseAcquisitionDRMConfiguration(CQXUrl()) {}

  Type GetType() const override { return Type::WidevineModular; }
};

// Widevine whose licence request the application sends itself.
class CQXWidevineModularCustomRequestDRMConfiguration : public CQXLicenseAcquisitionDRMConfiguration {
 public:
  CQXWidevineModularCustomRequestDRMConfiguration() : CQXLicenseAcquisitionDRMConfiguration(CQXUrl()) {}

  Type GetType() const override { return Type::WidevineModularCustomRequest; }

  // The URL text, the request body and the headers of a request for the application to send.
  CQXSignal<const CQXString&, const std::vector<char>&, const std::vector<std::pair<CQXString, CQXString>>&>
      LicenseRequestReady;
  // The server's answer.
  CQXSignal<const std::vector<char>&> LicenseResponseReceived;
  CQXSignal<> RequestFailed;
};
