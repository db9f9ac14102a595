#include "automation/QxWebDriver.h"

#include "network/socket/QxAppiumTCPServer.h"

const CQXString& CQXWebDriver::GetTerminator() {
  static const CQXString terminator("qorvexend");
  return terminator;
}
CQXWebDriver* CQXWebDriver::GetInstance(int32_t, const CQXString&) { return nullptr; }
CQXWebDriver* CQXWebDriver::GetExisting() { return nullptr; }
CQXWebDriver::CQXWebDriver(int32_t, const CQXString&) {}
CQXWebDriver::~CQXWebDriver() = default;
bool CQXWebDriver::Start() { return false; }
void CQXWebDriver::OnCommandReceived(const CQXString&) {}
void CQXWebDriver::OnClientConnected() {}
void CQXWebDriver::HandleCommand(const CQXString&) {}
void CQXWebDriver::RespondSuccess() {}
void CQXWebDriver::RespondWithStatus(int32_t, const CQXString&) {}
void CQXWebDriver::RespondWithBool(bool) {}
void CQXWebDriver::RespondWithNumber(float) {}
void CQXWebDriver::RespondWithString(const CQXString&) {}
void CQXWebDriver::RespondWithJsonValue(const rapidjson::Value&) {}
void CQXWebDriver::SendStringResponse(const CQXString&) {}
void CQXWebDriver::SendByteResponse(const std::vector<uint8_t>&) {}
void CQXWebDriver::CloseApp(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondWindowSize(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::HideKeyboard(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::IsKeyboardShown(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::SetTimeDilation(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondScreenshot(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
