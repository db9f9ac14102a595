#include "automation/QxWebDriver.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unordered_map>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "network/socket/QxAppiumTCPServer.h"

namespace {

constexpr const char* kWebDriverTag = "CQXWebDriver";

using Arguments = std::vector<CQXString>;
using Handler = std::function<void(CQXWebDriver&, const Arguments&)>;

// The command names, lower case, and what handles each.
const std::unordered_map<std::string, Handler>& CommandTable() {
  static const std::unordered_map<std::string, Handler> table = {
      {"clear", &CQXWebDriver::Clear},
      {"closeapp", &CQXWebDriver::CloseApp},
      {"elementdisplayed", &CQXWebDriver::RespondElementDisplayed},
      {"elementenabled", &CQXWebDriver::RespondElementEnabled},
      {"elementlocation", &CQXWebDriver::RespondElementLocation},
      {"elementselected", &CQXWebDriver::RespondElementSelected},
      {"elementsize", &CQXWebDriver::RespondElementSize},
      {"getattribute", &CQXWebDriver::RespondGetAttribute},
      {"getelementbyid", [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementByStrategy(a, CQXWebDriver::ById); }},
      {"getelementbyname",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementByStrategy(a, CQXWebDriver::ByName); }},
      {"getelementbytype",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementByStrategy(a, CQXWebDriver::ByType); }},
      {"getelementsbyid",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementsByStrategy(a, CQXWebDriver::ById); }},
      {"getelementsbyname",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementsByStrategy(a, CQXWebDriver::ByName); }},
      {"getelementsbytype",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementsByStrategy(a, CQXWebDriver::ByType); }},
      {"getscreenshot", &CQXWebDriver::RespondScreenshot},
      {"getsrc", &CQXWebDriver::RespondPageSource},
      {"gettext", &CQXWebDriver::GetText},
      {"getwindowsize", &CQXWebDriver::RespondWindowSize},
      {"hidekeyboard", &CQXWebDriver::HideKeyboard},
      {"iskeyboardshown", &CQXWebDriver::IsKeyboardShown},
      {"longpress", [](CQXWebDriver& d, const Arguments& a) { d.DoTap(a, true); }},
      {"longpressswipe", [](CQXWebDriver& d, const Arguments& a) { d.DoSwipe(a, true); }},
      {"presskey", &CQXWebDriver::PressKey},
      {"setsourcetreefilter", &CQXWebDriver::SetSourceTreeFilter},
      {"settimedilation", &CQXWebDriver::SetTimeDilation},
      {"sendkeys", &CQXWebDriver::SendKeys},
      {"swipe", [](CQXWebDriver& d, const Arguments& a) { d.DoSwipe(a, false); }},
      {"tap", [](CQXWebDriver& d, const Arguments& a) { d.DoTap(a, false); }},
  };
  return table;
}

std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The compact text of a reply document; the writer prints a double in its shortest exact form.
CQXString WriteCompact(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return CQXString(std::string(buffer.GetString(), buffer.GetSize()));
}

}  // namespace

const CQXString& CQXWebDriver::GetTerminator() {
  static const CQXString terminator("qorvexend");
  return terminator;
}

CQXWebDriver* CQXWebDriver::GetInstance(int32_t, const CQXString&) { return nullptr; }
CQXWebDriver* CQXWebDriver::GetExisting() { return nullptr; }

CQXWebDriver::CQXWebDriver(int32_t port, const CQXString& bindAddress)
    : m_transport(std::make_unique<CQXAppiumTCPServer>(bindAddress, static_cast<uint16_t>(port))) {}

CQXWebDriver::~CQXWebDriver() { DisconnectAll(); }

bool CQXWebDriver::Start() { return false; }
void CQXWebDriver::OnCommandReceived(const CQXString&) {}
void CQXWebDriver::OnClientConnected() {}

void CQXWebDriver::HandleCommand(const CQXString& text) {
  QxLog(__FILE__, __func__, __LINE__, kWebDriverTag, CQXLogSeverity::Debug, "Received command [%s]",
        text.GetCString());
  CQXParsingError error;
  std::unique_ptr<rapidjson::Document> document = CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(text, error);
  if (document == nullptr || document->IsNull()) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  CQXString name;
  if (!CQXRapidJSONUtility::GetStringField(*document, "name", &name, error)) {
    RespondWithStatus(UnknownCommand, CQXString());
    return;
  }
  Arguments args;
  const auto argsMember = document->FindMember("args");
  if (argsMember != document->MemberEnd()) {
    if (!argsMember->value.IsArray()) {
      QxLog(__FILE__, __func__, __LINE__, kWebDriverTag, CQXLogSeverity::Error,
            "Error 'args' must be an array. Encountered while parsing command: %s", name.GetCString());
    } else {
      for (const rapidjson::Value& arg : argsMember->value.GetArray()) {
        if (arg.IsString()) {
          args.emplace_back(std::string(arg.GetString(), arg.GetStringLength()));
        } else {
          QxLog(__FILE__, __func__, __LINE__, kWebDriverTag, CQXLogSeverity::Error,
                "Error parsing non-string argument for command: %s", name.GetCString());
        }
      }
    }
  }
  const auto& table = CommandTable();
  const auto command = table.find(AsciiLower(name.GetStdString()));
  if (command == table.end()) {
    RespondWithStatus(UnknownCommand, CQXString());
    return;
  }
  command->second(*this, args);
}

void CQXWebDriver::RespondSuccess() {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), int32_t{Success});
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::RespondWithStatus(int32_t status, const CQXString& text) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), status);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), text);
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::RespondWithBool(bool value) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), int32_t{Success});
  CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), value);
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::RespondWithNumber(float value) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), int32_t{Success});
  CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), value);
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::RespondWithString(const CQXString& text) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), int32_t{Success});
  CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), text);
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::RespondWithJsonValue(const rapidjson::Value& value) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), int32_t{Success});
  rapidjson::Value copy(value, reply.GetAllocator());
  CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), copy);
  SendStringResponse(WriteCompact(reply));
}

void CQXWebDriver::SendStringResponse(const CQXString& text) {
  std::string reply = text.GetStdString() + GetTerminator().GetStdString();
  QxLog(__FILE__, __func__, __LINE__, kWebDriverTag, CQXLogSeverity::Debug, "Sending string response [%s].",
        reply.c_str());
  if (m_replySink) {
    m_replySink(std::vector<uint8_t>(reply.begin(), reply.end()));
    return;
  }
  m_transport->Send(CQXString(std::move(reply)));
}

void CQXWebDriver::SendByteResponse(const std::vector<uint8_t>& bytes) {
  QxLog(__FILE__, __func__, __LINE__, kWebDriverTag, CQXLogSeverity::Debug, "Sending byte response");
  std::vector<uint8_t> reply = bytes;
  const std::string& terminator = GetTerminator().GetStdString();
  reply.insert(reply.end(), terminator.begin(), terminator.end());
  if (m_replySink) {
    m_replySink(std::move(reply));
    return;
  }
  m_transport->SendBytes(reply);
}

void CQXWebDriver::CloseApp(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondWindowSize(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::HideKeyboard(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::IsKeyboardShown(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::SetTimeDilation(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
void CQXWebDriver::RespondScreenshot(const Arguments&) { RespondWithStatus(UnknownError, CQXString()); }
