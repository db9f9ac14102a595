/*
 * Holds the process-wide cloud service slot and the stand-by implementation that fills it at
 * first. That implementation answers the requests below with a failure, calling the completion
 * before the method returns, so callers must be ready for it to run inside their own call.
 */
#include "appmodules/QxCloudInterface.h"

#include <utility>

namespace {

CloudIAPRequestStatus NoCloudService() { return CloudIAPRequestStatus{false, CQXString("No cloud-export service.")}; }

}  // namespace

const CloudPlaybackSessionInfo& CQXNullInterface::GetLastPlaybackSessionInfo() const {
  static const CloudPlaybackSessionInfo s_none;
  return s_none;
}

std::unique_ptr<CQXCloudInterface>& CQXCloud::GetInterfaceImplementation() {
  // Returned by reference to the owning pointer, so a caller can install another implementation;
  // doing so destroys the previous one.
  static std::unique_ptr<CQXCloudInterface> s_pInterface(new CQXNullInterface());
  return s_pInterface;
}

void CQXNullInterface::InvokeCommand(CQXString, CQXBundle, CommandCompletion completion) {
  // An empty completion is skipped, as calling it would throw.
  if (completion) completion(false, CQXBundle());
}

void CQXNullInterface::GetRokuChannelCred(ChannelCredCompletion completion) {
  if (completion) completion(NoCloudService(), CloudIAPCustomerUID());
}

void CQXNullInterface::GetRokuUserAccount(UserAccountCompletion completion) {
  if (completion) completion(NoCloudService(), CloudIAPUser());
}

void CQXNullInterface::GetAvailableProducts(ProductsCompletion completion) {
  if (completion) completion(NoCloudService(), {});
}

void CQXNullInterface::GetUserPurchases(PurchasesCompletion completion) {
  if (completion) completion(NoCloudService(), {});
}

void CQXNullInterface::RequestPurchase(const CQXString&, PurchaseCompletion completion) {
  if (completion) completion(NoCloudService(), CloudIAPReceipt());
}
