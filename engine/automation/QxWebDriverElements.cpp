#include "automation/QxWebDriver.h"

CQXWebDriver::ElementLookup CQXWebDriver::GetElement(const CQXString&) { return {}; }
CQXString CQXWebDriver::GetHandle(const CQXSceneNode*) { return CQXString(); }
bool CQXWebDriver::IsInDrawTree(const CQXSceneNode*, const CQXSceneNode*) { return false; }
bool CQXWebDriver::GetAttributeValue(CQXSceneNode*, const CQXString&, AttributeValue*) { return false; }
bool CQXWebDriver::CheckAttributeName(const CQXString&) { return false; }
bool CQXWebDriver::MatchesAttribute(CQXSceneNode*, const CQXString&, const CQXString&) { return false; }
int32_t CQXWebDriver::FilterByAttribute(std::vector<CQXSceneNode*>&, const CQXString&, const CQXString&) { return 0; }
int32_t CQXWebDriver::ParseAttributeFilter(const CQXString&, CQXString*, CQXString*, CQXString*) { return 0; }
std::vector<CQXSceneNode*> CQXWebDriver::FindElements(Strategy, const CQXString&, const CQXString&, bool*) { return {}; }
std::vector<CQXSceneNode*> CQXWebDriver::FindElementsInSubtree(Strategy, const CQXString&, CQXSceneNode*) { return {}; }
void CQXWebDriver::FindNodesByProperty(CQXSceneNode*, const CQXString&, const CQXString&, std::vector<CQXSceneNode*>&) {}
bool CQXWebDriver::IsNodeEnabled(CQXSceneNode*) { return false; }
bool CQXWebDriver::IsNodeHittable(CQXSceneNode*) { return false; }
bool CQXWebDriver::IsNodeSelected(CQXSceneNode*) { return false; }
bool CQXWebDriver::IsNodeScrolling(CQXSceneNode*) { return false; }
CQXString CQXWebDriver::GetNodeText(CQXSceneNode*) { return CQXString(); }
bool CQXWebDriver::ClearNode(CQXSceneNode*) { return false; }
void CQXWebDriver::Clear(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::GetText(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondElementDisplayed(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondElementEnabled(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondElementSelected(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondElementLocation(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondElementSize(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondGetAttribute(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::SetSourceTreeFilter(const std::vector<CQXString>&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondGetElementByStrategy(const std::vector<CQXString>&, Strategy) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondGetElementsByStrategy(const std::vector<CQXString>&, Strategy) { RespondWithStatus(UnknownError, CQXString()); }
