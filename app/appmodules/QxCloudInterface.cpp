#include "appmodules/QxCloudInterface.h"

const CloudPlaybackSessionInfo& CQXNullInterface::GetLastPlaybackSessionInfo() const {
  static const CloudPlaybackSessionInfo s_none;
  return s_none;
}

std::unique_ptr<CQXCloudInterface>& CQXCloud::GetInterfaceImplementation() {
  static std::unique_ptr<CQXCloudInterface> s_pInterface(new CQXNullInterface());
  return s_pInterface;
}
