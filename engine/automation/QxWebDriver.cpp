#include "automation/QxWebDriver.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "gpu/QxSurface.h"
#include "network/socket/QxAppiumTCPServer.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxRenderTarget.h"
#include "signal/time/QxTime.h"

namespace {

constexpr const char* kWebDriverTag = "CQXWebDriver";
// A command still incomplete at this size is refused and skipped to its end.
constexpr size_t kMaxCommandBytes = 1 << 20;
// What every HTTP request line ends with.
constexpr std::string_view kHttpVersionMark = " HTTP/1.";
// How long "closeapp" lets its reply go out before the process ends.
constexpr int32_t kCloseAppReplyWaitMs = 2000;

CQXWebDriver* g_webDriver = nullptr;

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
      {"getelementbyid",
       [](CQXWebDriver& d, const Arguments& a) { d.RespondGetElementByStrategy(a, CQXWebDriver::ById); }},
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

// The compact text of {"status":status,"value":value}; an object or array value is copied in.
template <typename Value>
CQXString StatusReply(int32_t status, const Value& value) {
  rapidjson::Document reply(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&reply, CQXString("status"), status);
  if constexpr (std::is_same_v<Value, rapidjson::Value>) {
    rapidjson::Value copy(value, reply.GetAllocator());
    CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), copy);
  } else {
    CQXRapidJSONUtility::AddMember(&reply, CQXString("value"), value);
  }
  return WriteCompact(reply);
}

}  // namespace

const CQXString& CQXWebDriver::GetTerminator() {
  static const CQXString terminator("qorvexend");
  return terminator;
}

CQXWebDriver* CQXWebDriver::GetInstance(int32_t port, const CQXString& bindAddress) {
  if (g_webDriver == nullptr) {
    g_webDriver = new CQXWebDriver(port, bindAddress);
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXWebDriver>>(&g_webDriver));
  }
  return g_webDriver;
}

CQXWebDriver* CQXWebDriver::GetExisting() { return g_webDriver; }

CQXWebDriver::CQXWebDriver(int32_t port, const CQXString& bindAddress)
    : m_transport(std::make_unique<CQXAppiumTCPServer>(bindAddress, static_cast<uint16_t>(port))) {}

CQXWebDriver::~CQXWebDriver() {
  // The transport's thread, which cuts commands with this object's members and the transport, ends
  // before either goes.
  m_transport->Stop();
  m_transport->Join();
  m_transport.reset();
  DisconnectAll();
}

bool CQXWebDriver::Start() {
  // Connected before the port opens, so that the first client's arrival is not missed.
  m_transport->ClientConnected.Connect(*this, &CQXWebDriver::OnClientConnected, CQXSignalBase::Direct);
  m_transport->ClientDisconnected.Connect(*this, &CQXWebDriver::OnClientDisconnected, CQXSignalBase::Direct);
  m_transport->DataReceived.Connect(*this, &CQXWebDriver::OnCommandReceived, CQXSignalBase::Direct);
  m_commandCut.Connect(*this, &CQXWebDriver::OnCommandCut, CQXSignalBase::Auto);
  if (!m_transport->Start()) {
    QX_LOG(kWebDriverTag, CQXLogSeverity::Error, "Failed to initialize socket server.");
    return false;
  }
  return true;
}

void CQXWebDriver::OnClientConnected(uint64_t connection) { m_readers[connection] = Reader(); }

void CQXWebDriver::OnClientDisconnected(uint64_t connection) { m_readers.erase(connection); }

bool CQXWebDriver::IsLetGo(uint64_t connection) const {
  const auto reader = m_readers.find(connection);
  return reader != m_readers.end() && reader->second.abandoned;
}

void CQXWebDriver::SubmitCommand(uint64_t connection, Reader& reader, std::string&& text) {
  if (m_commandSink) {
    m_commandSink(connection, CQXString(std::move(text)));
    return;
  }
  if (m_replySink) {
    m_connection = connection;
    HandleCommand(CQXString(std::move(text)));
    return;
  }
  if (!m_transport->BeginCommand(connection, kMaxPendingCommands)) {
    // Once per client: a client that floods the server would flood the log as well.
    if (!reader.refusedLogged) {
      QX_LOG(kWebDriverTag, CQXLogSeverity::Warning,
             "Commands refused: %u commands of this client wait for their replies already.", kMaxPendingCommands);
      reader.refusedLogged = true;
    }
    m_transport->SendInTurn(
        connection,
        StatusReply(UnknownError, CQXString("Too many commands wait for their replies.")) + GetTerminator());
    return;
  }
  m_commandCut.Emit(connection, CQXString(std::move(text)));
}

void CQXWebDriver::RefuseUnreadable(uint64_t connection) {
  if (m_replySink) {
    m_connection = connection;
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  m_transport->SendInTurn(connection, StatusReply(UnknownError, CQXString()) + GetTerminator());
}

void CQXWebDriver::OnCommandCut(uint64_t connection, const CQXString& text) {
  // Work for a client that has gone would only keep the frames waiting.
  if (!m_transport->IsClientConnected(connection)) {
    QX_LOG(kWebDriverTag, CQXLogSeverity::Debug, "Command dropped: its client has gone (%u bytes).",
           text.GetByteLength());
    return;
  }
  m_connection = connection;
  HandleCommand(text);
}

void CQXWebDriver::Abandon(uint64_t connection, Reader& reader) {
  QX_LOG(kWebDriverTag, CQXLogSeverity::Warning,
         "Client of connection %llu let go: what it sent is not a command (%zu bytes read).",
         static_cast<unsigned long long>(connection), reader.received);
  reader.abandoned = true;
  reader.buffer.clear();
  reader.buffer.shrink_to_fit();
  m_transport->LetGo(connection);
}

// Cuts complete JSON objects out of the stream by their braces (outside strings), so that a
// command split over reads, or several in one read, each get one reply. A client is trusted with
// its stream only while all of it is commands: anything else (an HTTP request, which a web server
// can have the application send here by a redirect, a TLS hello, stray text) has it let go at
// once, and none of the commands of that read run, so no text cut out of a foreign protocol ever
// becomes one. An object that grows too large is refused once and skipped to its end.
void CQXWebDriver::OnCommandReceived(uint64_t connection, const CQXString& text) {
  Reader& reader = m_readers[connection];
  if (reader.abandoned) return;
  reader.buffer.append(text.GetStdString());
  reader.received += text.GetByteLength();
  std::vector<std::string> commands;
  size_t start = 0;
  while (reader.scanPosition < reader.buffer.size()) {
    const char c = reader.buffer[reader.scanPosition++];
    if (reader.scanInString) {
      if (reader.scanEscape) {
        reader.scanEscape = false;
      } else if (c == '\\') {
        reader.scanEscape = true;
      } else if (c == '"') {
        reader.scanInString = false;
      }
      continue;
    }
    // No JSON holds an HTTP version outside its strings.
    reader.httpMarkMatched = c == kHttpVersionMark[reader.httpMarkMatched] ? reader.httpMarkMatched + 1
                             : c == kHttpVersionMark[0]                    ? 1
                                                                           : 0;
    if (reader.httpMarkMatched == kHttpVersionMark.size()) {
      Abandon(connection, reader);
      return;
    }
    if (reader.scanDepth == 0) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        start = reader.scanPosition;
        continue;
      }
      // A request line ("GET /", "POST ") begins with a letter, never a brace.
      if (c != '{') {
        Abandon(connection, reader);
        return;
      }
      start = reader.scanPosition - 1;
      reader.scanDepth = 1;
      m_transport->CommandStarted(connection);
      continue;
    }
    if (c == '"') {
      reader.scanInString = true;
    } else if (c == '{') {
      ++reader.scanDepth;
    } else if (c == '}' && --reader.scanDepth == 0) {
      m_transport->CommandCompleted(connection);
      if (reader.skippingOversized) {
        reader.skippingOversized = false;
      } else {
        commands.push_back(reader.buffer.substr(start, reader.scanPosition - start));
      }
      start = reader.scanPosition;
    }
  }
  for (std::string& command : commands) SubmitCommand(connection, reader, std::move(command));
  if (reader.skippingOversized) {
    start = reader.scanPosition;
  }
  reader.buffer.erase(0, start);
  reader.scanPosition -= start;
  if (reader.buffer.size() > kMaxCommandBytes) {
    reader.buffer.clear();
    reader.scanPosition = 0;
    reader.skippingOversized = true;
    RefuseUnreadable(connection);
  }
}

void CQXWebDriver::HandleCommand(const CQXString& text) {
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
  // The name and the size only: the arguments may be what a user would type (a password).
  QX_LOG(kWebDriverTag, CQXLogSeverity::Debug, "Received command [%s] (%u bytes)", name.GetCString(),
         text.GetByteLength());
  Arguments args;
  const auto argsMember = document->FindMember("args");
  if (argsMember != document->MemberEnd()) {
    // A client's malformed command is the client's mistake, answered with its status: a warning, not
    // an error of the program.
    if (!argsMember->value.IsArray()) {
      QX_LOG(kWebDriverTag, CQXLogSeverity::Warning,
             "Error 'args' must be an array. Encountered while parsing command: %s", name.GetCString());
    } else {
      for (const rapidjson::Value& arg : argsMember->value.GetArray()) {
        if (arg.IsString()) {
          args.emplace_back(std::string(arg.GetString(), arg.GetStringLength()));
        } else {
          QX_LOG(kWebDriverTag, CQXLogSeverity::Warning, "Error parsing non-string argument for command: %s",
                 name.GetCString());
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

void CQXWebDriver::RespondSuccessTo(uint64_t connection) {
  const uint64_t current = m_connection;
  m_connection = connection;
  RespondSuccess();
  m_connection = current;
}

void CQXWebDriver::RespondWithStatus(int32_t status, const CQXString& text) {
  SendStringResponse(StatusReply(status, text));
}

void CQXWebDriver::RespondWithStatusTo(uint64_t connection, int32_t status, const CQXString& text) {
  const uint64_t current = m_connection;
  m_connection = connection;
  RespondWithStatus(status, text);
  m_connection = current;
}

void CQXWebDriver::RespondWithBool(bool value) { SendStringResponse(StatusReply(Success, value)); }

void CQXWebDriver::RespondWithNumber(float value) { SendStringResponse(StatusReply(Success, value)); }

void CQXWebDriver::RespondWithString(const CQXString& text) { SendStringResponse(StatusReply(Success, text)); }

void CQXWebDriver::RespondWithJsonValue(const rapidjson::Value& value) {
  SendStringResponse(StatusReply(Success, value));
}

void CQXWebDriver::SendStringResponse(const CQXString& text) {
  std::string reply = text.GetStdString() + GetTerminator().GetStdString();
  // A reply may carry what was typed into a field (its text, the page source): only its size.
  QX_LOG(kWebDriverTag, CQXLogSeverity::Debug, "Sending string response (%zu bytes).", reply.size());
  if (m_replySink) {
    m_replySink(std::vector<uint8_t>(reply.begin(), reply.end()));
    return;
  }
  m_transport->Send(m_connection, CQXString(std::move(reply)));
}

void CQXWebDriver::SendByteResponse(std::vector<uint8_t>&& bytes) {
  QX_LOG(kWebDriverTag, CQXLogSeverity::Debug, "Sending byte response");
  std::vector<uint8_t> reply = std::move(bytes);
  const std::string& terminator = GetTerminator().GetStdString();
  reply.insert(reply.end(), terminator.begin(), terminator.end());
  if (m_replySink) {
    m_replySink(std::move(reply));
    return;
  }
  m_transport->SendBytes(m_connection, reply);
}

void CQXWebDriver::CloseApp(const Arguments&) {
  RespondSuccess();
  // The reply is let out first, so that the client learns the command was taken.
  m_transport->WaitUntilWritten(m_connection, kCloseAppReplyWaitMs);
  std::fflush(nullptr);
  // At once, without the application's shutdown; what the program registered with at_quick_exit
  // (giving its terminal back) still runs.
  std::quick_exit(0);
}

void CQXWebDriver::RespondWindowSize(const Arguments&) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    RespondWithStatus(NoSuchWindow, CQXString());
    return;
  }
  rapidjson::Document size(rapidjson::kObjectType);
  CQXRapidJSONUtility::AddMember(&size, CQXString("height"), int32_t{surface->GetHeight()});
  CQXRapidJSONUtility::AddMember(&size, CQXString("width"), int32_t{surface->GetWidth()});
  RespondWithJsonValue(size);
}

void CQXWebDriver::HideKeyboard(const Arguments&) {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr || !bridge->HideKeyboard()) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  RespondSuccess();
}

void CQXWebDriver::IsKeyboardShown(const Arguments&) {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  RespondWithBool(bridge->IsKeyboardShown());
}

void CQXWebDriver::SetTimeDilation(const Arguments& args) {
  if (args.size() != 1) {
    RespondWithStatus(UnknownCommand,
                      CQXString("SetTimeDilation: Unexpected number of arguments. Time dilation factor expected"));
    return;
  }
  bool error = false;
  const float factor = args[0].ToFloat(&error);
  if (error) {
    RespondWithStatus(UnknownCommand,
                      CQXString("SetTimeDilation: Wrong argument type passed. Numeric value expected (float)"));
    return;
  }
  if (!(factor > 0.0f)) {
    RespondWithStatus(UnknownCommand, CQXString("SetTimeDilation: Time dilation factor must be larger than 0."));
    return;
  }
  if (!(factor <= CQXTime::kMaxTimeDilation)) {
    RespondWithStatus(UnknownCommand, CQXString("SetTimeDilation: Time dilation factor must be at most 1000."));
    return;
  }
  QxGetFrameworkTime().SetTimeDilation(factor);
  RespondSuccess();
}

void CQXWebDriver::RespondScreenshot(const Arguments&) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    RespondWithStatus(NoSuchWindow, CQXString());
    return;
  }
  const CQXViewport viewport(0, 0, surface->GetWidth(), surface->GetHeight());
  std::unique_ptr<CQXScreenRenderTarget> target = CQXScreenRenderTarget::Create(viewport);
  // The frame on the screen is the one last drawn; nothing is presented for the read.
  std::unique_ptr<CQXBitmap> bitmap =
      target != nullptr ? QxGPUExportUtilities::ReadPixels(*target, viewport, false) : nullptr;
  std::vector<uint8_t> png;
  // The read-back is RGBA; the encoder takes blue first.
  if (bitmap == nullptr || !CQXBitmapUtilities::SwapRedBlue(bitmap.get()) ||
      !CQXBitmapUtilities::BitmapToPNG(bitmap.get(), png)) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  SendByteResponse(std::move(png));
}
