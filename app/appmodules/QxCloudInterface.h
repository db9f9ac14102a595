#pragma once
// The boundary between the application and a cloud-export service: the service that, when the
// application runs as a cloud server, exports its screen and subtrees to a remote Roku client,
// shows the client's wait spinner and keyboard title, keeps the application's instance state, runs
// named commands and answers the client's account and purchase queries. Only the operations the
// "Cloud" module calls are declared here.
//
// The service lies outside this program: CQXNullInterface stands in for it, so requests are
// dropped, queries give their defaults and completion functions are destroyed without being called.
// CQXCloud::GetInterfaceImplementation owns the process-wide interface object.
//
// Threads: the module calls every operation on the main thread. Completion functions and
// ClientBackgrounded may come on whatever thread an implementation chooses.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxAny.h"
#include "player/QxAbstractVideoPlayer.h"
#include "signal/signal/QxSignal.h"
#include "storage/QxBundle.h"

class CQXListView;
class CQXSceneNode;

struct CloudIAPRequestStatus {
  bool apiSucceeded = false;
  CQXString message;
};

// The account and purchase records: the bases name them in the interface, the Roku subclasses carry
// the fields. An implementation passes Roku records.
class CloudIAPUser {
 public:
  virtual ~CloudIAPUser() = default;
};
class RokuUserAccount : public CloudIAPUser {
 public:
  CQXString email;
};

class CloudIAPCustomerUID {
 public:
  virtual ~CloudIAPCustomerUID() = default;
};
class RokuChannelCred : public CloudIAPCustomerUID {
 public:
  int32_t status = 0;
  CQXString error;
  CQXString rokuPucid;
};

class CloudIAPProduct {
 public:
  virtual ~CloudIAPProduct() = default;
};
class RokuProduct : public CloudIAPProduct {
 public:
  CQXString code;
  CQXString name;
  CQXString description;
  CQXString sdPosterUrl;
  CQXString hdPosterUrl;
  CQXString cost;
};

class CloudIAPPurchase {
 public:
  virtual ~CloudIAPPurchase() = default;
};
class RokuPurchase : public CloudIAPPurchase {
 public:
  CQXString code;
  CQXString cost;
  CQXString name;
  CQXString expirationDate;
  int32_t freeTrialQuantity = 0;
  CQXString freeTrialType;
  CQXString productType;
  CQXString purchaseDate;
  CQXString purchaseId;
  int32_t qty = 0;
  CQXString renewalDate;
};

class CloudIAPReceipt {
 public:
  virtual ~CloudIAPReceipt() = default;
};
class RokuReceipt : public CloudIAPReceipt {
 public:
  CQXString amount;
  CQXString code;
  int32_t freeTrialQuantity = 0;
  CQXString freeTrialType;
  CQXString productType;
  CQXString purchaseId;
  int32_t qty = 0;
  CQXString total;
};

struct CloudPlaybackSessionInfo {
  CQXString assetId;
  int64_t durationMs = 0;
  int64_t currentTimeMs = 0;
  std::vector<CQXAbstractVideoPlayer::AudioTrackInfo> audioTracks;
  std::vector<CQXString> audioTrackClientNames;
  uint32_t activeAudioTrack = CQXAbstractVideoPlayer::INVALID_TRACK_ID;
  std::vector<CQXAbstractVideoPlayer::ClosedCaptionsTrackInfo> closedCaptionsTracks;
  std::vector<CQXString> closedCaptionsTrackClientNames;
  uint32_t activeClosedCaptionsTrack = CQXAbstractVideoPlayer::INVALID_TRACK_ID;
};

class CQXCloudInterface {
 public:
  using UserAccountCompletion = std::function<void(const CloudIAPRequestStatus&, const CloudIAPUser&)>;
  using ChannelCredCompletion = std::function<void(const CloudIAPRequestStatus&, const CloudIAPCustomerUID&)>;
  using ProductsCompletion =
      std::function<void(const CloudIAPRequestStatus&, const std::vector<std::shared_ptr<CloudIAPProduct>>&)>;
  using PurchasesCompletion =
      std::function<void(const CloudIAPRequestStatus&, const std::vector<std::shared_ptr<CloudIAPPurchase>>&)>;
  using PurchaseCompletion = std::function<void(const CloudIAPRequestStatus&, const CloudIAPReceipt&)>;
  // A success flag and the command's result values.
  using CommandCompletion = std::function<void(bool, CQXBundle)>;
  using PostExportAction = std::function<void()>;

  virtual ~CQXCloudInterface() = default;

  virtual bool IsCloudServer() = 0;
  virtual void ExportScreen() = 0;
  // The module always passes 0 and ignores the result.
  virtual int32_t SendFocusMap(int32_t argument) = 0;
  // view may be null.
  virtual int32_t SetViewProperty(CQXSceneNode* view, const CQXString& name, const CQXAny& value) = 0;
  virtual void SetInitialScrollIndexWithFocus(CQXListView* list, uint32_t index) = 0;
  virtual const CloudPlaybackSessionInfo& GetLastPlaybackSessionInfo() const = 0;
  virtual void InvokeCommand(CQXString command, CQXBundle parameters, CommandCompletion completion) = 0;
  virtual bool IsLowEndDevice() = 0;
  virtual const CQXString& GetRokuExternalIp() = 0;
  virtual void TerminateApplication() = 0;
  virtual void ShowWaitSpinnerNow() = 0;
  virtual void SetSpinnerDelayMs(uint32_t milliseconds) = 0;
  virtual void ShowWaitSpinner() = 0;
  virtual void HideWaitSpinner() = 0;
  virtual void SetDefaultKeyboardTitle(const CQXString& title) = 0;
  virtual void GetRokuChannelCred(ChannelCredCompletion completion) = 0;
  virtual void GetRokuUserAccount(UserAccountCompletion completion) = 0;
  virtual void GetAvailableProducts(ProductsCompletion completion) = 0;
  virtual void GetUserPurchases(PurchasesCompletion completion) = 0;
  virtual void RequestPurchase(const CQXString& productCode, PurchaseCompletion completion) = 0;
  // view may be null.
  virtual void ExportSubtree(CQXSceneNode* view, bool flag) = 0;
  virtual void PauseExportUpdates() = 0;
  virtual void ResumeExportUpdates() = 0;
  virtual bool AreExportUpdatesPaused() = 0;
  // Runs the action after the next export.
  virtual void EnqueuePostExportAction(PostExportAction action) = 0;
  // JSON text, or the empty text.
  virtual const CQXString& GetAppStatus() = 0;
  // Compact JSON text.
  virtual void SaveInstanceState(const CQXString& state) = 0;
  // The JSON text of the last saved state, or the empty text.
  virtual const CQXString& GetSavedInstanceState() = 0;

  // The client went to the background.
  CQXSignal<> ClientBackgrounded;
};

// Stands for no service at all: requests vanish and queries answer false, 1, empty text or the
// default playback record. A request that waits for an answer is answered at once as failed (status
// "No cloud-export service.", a command with the failure flag and no values), so that what waits
// for it in JavaScript settles rather than waits for ever. Actions after an export never run, since
// no export comes. Never emits ClientBackgrounded.
class CQXNullInterface : public CQXCloudInterface {
 public:
  bool IsCloudServer() override { return false; }
  void ExportScreen() override {}
  int32_t SendFocusMap(int32_t) override { return 1; }
  int32_t SetViewProperty(CQXSceneNode*, const CQXString&, const CQXAny&) override { return 1; }
  void SetInitialScrollIndexWithFocus(CQXListView*, uint32_t) override {}
  // The same record every call: no asset, zero times, no tracks, both active ids invalid.
  const CloudPlaybackSessionInfo& GetLastPlaybackSessionInfo() const override;
  void InvokeCommand(CQXString, CQXBundle, CommandCompletion completion) override;
  bool IsLowEndDevice() override { return false; }
  const CQXString& GetRokuExternalIp() override { return CQXString::Empty(); }
  void TerminateApplication() override {}
  void ShowWaitSpinnerNow() override {}
  void SetSpinnerDelayMs(uint32_t) override {}
  void ShowWaitSpinner() override {}
  void HideWaitSpinner() override {}
  void SetDefaultKeyboardTitle(const CQXString&) override {}
  void GetRokuChannelCred(ChannelCredCompletion completion) override;
  void GetRokuUserAccount(UserAccountCompletion completion) override;
  void GetAvailableProducts(ProductsCompletion completion) override;
  void GetUserPurchases(PurchasesCompletion completion) override;
  void RequestPurchase(const CQXString&, PurchaseCompletion completion) override;
  void ExportSubtree(CQXSceneNode*, bool) override {}
  void PauseExportUpdates() override {}
  void ResumeExportUpdates() override {}
  bool AreExportUpdatesPaused() override { return false; }
  void EnqueuePostExportAction(PostExportAction) override {}
  const CQXString& GetAppStatus() override { return CQXString::Empty(); }
  void SaveInstanceState(const CQXString&) override {}
  const CQXString& GetSavedInstanceState() override { return CQXString::Empty(); }
};

class CQXCloud {
 public:
  // The owner of the process-wide interface; the first call puts a CQXNullInterface in it. Callers
  // use the object it holds at each call and keep no pointer to it.
  static std::unique_ptr<CQXCloudInterface>& GetInterfaceImplementation();
};
