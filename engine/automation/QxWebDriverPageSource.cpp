#include "automation/QxWebDriver.h"

void CQXWebDriver::RespondPageSource(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::AppendNodeXml(CQXSceneNode*, int32_t, CQXString&) {}
CQXString CQXWebDriver::EscapeXml(const CQXString& text) { return text; }
