#pragma once
// The FairPlay configuration for sources whose "drmScheme" is "istreamplanet_fairplay": it runs the
// licence exchange with an iStreamPlanet licence service itself, over HTTPS, without JavaScript.
// From the content's key-request URL (skd://<host>/<36-character asset id>/<40-character content
// id>) it takes the host and the identifiers, fetches the application certificate from
// "https://<host>/api/AppCert/<asset id>" and hands it to the player with the content id; the
// player's SPC message is posted unchanged to "https://<host>/api/license/<asset id>" and the
// answer goes to the player as the CKC message.
//
// Each request has exactly one outcome: a response with a status from 200 to 299 hands its body
// on; a transfer failure, any other status or a finish without response logs an ERROR (tag
// "ReactIStreamPlanetFairPlayDrmConfiguration") and raises RequestFailed, and nothing reaches the
// player. A key-request URL that is not of the form above, and an SPC before an accepted URL, also
// fail that way without a request.
//
// Threads: made, used and destroyed on the main thread; the HTTP service answers on its own thread
// and the answers are queued to this one. A late answer to a destroyed configuration is dropped.

#include <string_view>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "player/QxDRMConfiguration.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

// Whether text is a key-request URL of the service: one or more "skd://", then any text without a
// line break ending in "/", one or more runs of 36 letters, digits or "-" each followed by "/", and
// exactly 40 letters or digits at the end. Runs in one pass over the text.
bool IsValidIStreamPlanetUrl(std::string_view text);
// Splits text at "/" (empty pieces dropped): the second, third and fourth pieces are the host, the
// asset id and the content id. False, with the outputs unchanged, for fewer than four pieces.
bool ParseIStreamPlanetUrl(const CQXString& text, CQXString& host, CQXString& assetId, CQXString& contentId);

class ReactIStreamPlanetFairPlayDrmConfiguration : public CQXFairPlayDRMConfiguration, public CQXSignalHandler {
 public:
  ReactIStreamPlanetFairPlayDrmConfiguration();
  ~ReactIStreamPlanetFairPlayDrmConfiguration() override;

  const CQXString& GetHost() const { return m_host; }
  const CQXString& GetAssetId() const { return m_assetId; }

 private:
  void OnDRMRequestUrlReady(const CQXUrl& url);
  void OnSPCMessageReady(const CQXString& spcMessage);
  // Logs the failure and raises RequestFailed.
  void Fail(const char* format, const CQXString& url, const CQXString& message = CQXString());

  CQXString m_host;
  CQXString m_assetId;
};

}  // namespace qx::react
