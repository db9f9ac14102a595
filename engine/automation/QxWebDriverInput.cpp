#include "automation/QxWebDriver.h"

#include "signal/event/QxInputEvent.h"

CQXWebDriver::LongPressGestureHandler::LongPressGestureHandler() = default;
CQXWebDriver::LongPressGestureHandler::~LongPressGestureHandler() = default;
void CQXWebDriver::LongPressGestureHandler::StartTimer(uint64_t) {}
void CQXWebDriver::LongPressGestureHandler::OnTimeout(int) {}
void CQXWebDriver::DoTap(const std::vector<CQXString>&, bool) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::DoSwipe(const std::vector<CQXString>&, bool) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::PressKey(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::SendKeys(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::TapAt(const glm::vec3&, bool) {}
void CQXWebDriver::SwipeBetween(const glm::vec3&, const glm::vec3&, bool) {}
void CQXWebDriver::ReleasePointer(const glm::vec3&) {}
void CQXWebDriver::FinishSwipe(const glm::vec3&) {}
void CQXWebDriver::OnLongPressTimeout() {}
void CQXWebDriver::OnLongPressSwipeTimeout() {}
std::vector<std::unique_ptr<CQXKeyEvent>> CQXWebDriver::TextToKeyEvents(const CQXString&) { return {}; }
std::unique_ptr<CQXKeyEvent> CQXWebDriver::CreateSpecialKeyEvent(uint32_t) { return nullptr; }
