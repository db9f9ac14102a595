#pragma once
// The UI-automation command server. A test driver connects over TCP (CQXAppiumTCPServer), sends
// JSON commands ({"name":"tap","args":["640","360"]}) and gets one reply per command, each ending
// in the terminator "qorvexend": a compact JSON object with a WebDriver wire-protocol status, or
// the page source's XML ("getsrc"), or the bytes of a PNG ("getscreenshot"). The commands find
// elements of the scene tree, read their attributes, read the tree as XML, take screenshots, tap,
// swipe, press keys, type text and set the clock's time dilation.
//
// Element handles are the decimal sequence numbers of scene nodes (which never repeat), never
// their addresses: a handle names the node found with that number in a staged scene's drawing
// tree, so the handle of a node that has gone names nothing, whatever is made in its place.
//
// The server cuts complete JSON texts out of what the transport receives from each client, so a
// command may arrive in pieces and several commands in one read; each gets its own reply, in order.
// A client whose stream holds anything else outside its commands (an HTTP request, stray text) is
// let go at once, unanswered, and what it sent in the same read is not run. Clients are served
// side by side: each has its own receive buffer, and one that is slow to send or to read delays no
// other.
//
// One client cannot make the main thread work without end: at most kMaxPendingCommands of its
// commands are in flight at a time (waiting for the main thread, or answered and not yet read by
// the client), and a command beyond them is refused at once (status 13) in its turn among the
// replies; commands of a client that has gone are dropped unhandled. The transport lets a client
// go that sends no whole command for 2 s while it is owed no reply, whose command begun is not
// whole within 5 s, or that does not read its replies.
//
// Threads: the transport thread "AppiumServer" cuts commands out of what it receives (a Direct
// connection, so that the transport knows a reply is owed before it looks at the client's silence)
// and lets go a client that sends what cannot be a command; the commands are handled on the thread that created the
// server (the main thread), queued to it through a signal. Everything else runs on that thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>
#include <rapidjson/fwd.h>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"

class CQXAppiumTCPServer;
class CQXKeyEvent;
class CQXSceneNode;
namespace CQXSceneNodeUtility {
struct RenderInfo;
}

class CQXWebDriver : public CQXSignalHandler {
 public:
  // WebDriver wire-protocol status numbers.
  enum Status : int32_t {
    Success = 0,
    NoSuchElement = 7,
    UnknownCommand = 9,
    StaleElementReference = 10,
    InvalidElementState = 12,
    UnknownError = 13,
    NoSuchWindow = 23,
    InvalidSelector = 32,
  };

  // The search strategies of the element searches.
  enum Strategy : int32_t { ById = 0, ByName = 1, ByType = 2 };

  // What a handle resolves to. Refused: the handle was all digits but no number, the status-9
  // reply has been sent and the command ends.
  struct ElementLookup {
    CQXSceneNode* node = nullptr;
    bool refused = false;
  };

  // An attribute's value: none (the element has no such value), true/false, a number or a text.
  struct AttributeValue {
    enum Kind { None, Bool, Float, Text };
    Kind kind = None;
    bool boolean = false;
    float number = 0.0f;
    CQXString text;
  };

  // Holds one pending long gesture: its points and the clock-driven single-shot timer that ends it.
  class LongPressGestureHandler : public CQXSignalHandler {
   public:
    LongPressGestureHandler();
    ~LongPressGestureHandler() override;

    void SetStartPoint(const glm::vec3& point) { m_start = point; }
    void SetEndPoint(const glm::vec3& point) { m_end = point; }
    const glm::vec3& GetStartPoint() const { return m_start; }
    const glm::vec3& GetEndPoint() const { return m_end; }
    // Restarts the timer (engine-clock milliseconds); a pending gesture's timer starts again.
    void StartTimer(uint64_t milliseconds);
    // A gesture waits for its timer (false again once Fired is emitted).
    bool IsPending() const { return m_timer.IsRunning() != 0; }
    void OnTimeout(int id);

    // Emitted once when the timer runs out.
    CQXSignal<> Fired;

   private:
    CQXTimer m_timer;
    glm::vec3 m_start{0.0f};
    glm::vec3 m_end{0.0f};
  };

  // The most commands of one client in flight at a time.
  static constexpr uint32_t kMaxPendingCommands = 64;

  // The terminator that follows every reply.
  static const CQXString& GetTerminator();

  // The process-wide server, made on the first call for port and address (later calls ignore
  // them) and queued in the application's life-cycle delete queue.
  static CQXWebDriver* GetInstance(int32_t port, const CQXString& bindAddress);
  // The server when one was made, else null.
  static CQXWebDriver* GetExisting();

  CQXWebDriver(int32_t port, const CQXString& bindAddress);
  ~CQXWebDriver() override;
  CQXWebDriver(const CQXWebDriver&) = delete;
  CQXWebDriver& operator=(const CQXWebDriver&) = delete;

  // Opens the port; false (logged) when it cannot be had: the server then stays inert.
  bool Start();

  // One chunk received from the client of the serial (on the transport thread): appended to that
  // client's receive buffer, and every complete command cut from it goes to the main thread in
  // order, unless the chunk shows the stream is not commands. With a reply sink every command is
  // handled at once, on the caller's thread.
  void OnCommandReceived(uint64_t connection, const CQXString& text);
  // A new client (on the transport thread; its connection serial), with an empty receive buffer.
  void OnClientConnected(uint64_t connection);
  // A client has gone (on the transport thread): what it left unfinished is dropped.
  void OnClientDisconnected(uint64_t connection);

  // Parses and handles one complete command text.
  void HandleCommand(const CQXString& text);

  // Replies.
  void RespondSuccess();
  void RespondWithStatus(int32_t status, const CQXString& text);
  void RespondWithBool(bool value);
  void RespondWithNumber(float value);
  void RespondWithString(const CQXString& text);
  // value is an object or an array.
  void RespondWithJsonValue(const rapidjson::Value& value);
  void SendStringResponse(const CQXString& text);
  // The bytes are taken and go out whole, the terminator added, without a copy.
  void SendByteResponse(std::vector<uint8_t>&& bytes);
  // The client whose command is being (or was last) answered: the transport's connection serial.
  uint64_t GetConnection() const { return m_connection; }
  // {"status":0} for a command of that client answered after others (a long gesture that has
  // ended): dropped when the client has gone, so that it never reaches one that came since.
  void RespondSuccessTo(uint64_t connection);
  // As RespondWithStatus, to that client, likewise.
  void RespondWithStatusTo(uint64_t connection, int32_t status, const CQXString& text);

  // Server commands.
  void CloseApp(const std::vector<CQXString>& args);
  void RespondWindowSize(const std::vector<CQXString>& args);
  void HideKeyboard(const std::vector<CQXString>& args);
  void IsKeyboardShown(const std::vector<CQXString>& args);
  void SetTimeDilation(const std::vector<CQXString>& args);
  void RespondScreenshot(const std::vector<CQXString>& args);

  // Element lookup, attributes and searches.
  ElementLookup GetElement(const CQXString& handle);
  static CQXString GetHandle(const CQXSceneNode* node);
  // The node of the sequence number: the root itself or one of its draw descendants; else null.
  static CQXSceneNode* FindInDrawTree(uint64_t sequenceNumber, CQXSceneNode* root);
  // A staged scene's root: its parent is the scene manager's logical root.
  static bool IsStagedSceneRoot(const CQXSceneNode* node);
  // With node null only tells whether the (lower-cased) name is an attribute.
  static bool GetAttributeValue(CQXSceneNode* node, const CQXString& name, AttributeValue* value);
  static bool CheckAttributeName(const CQXString& name);
  static bool MatchesAttribute(CQXSceneNode* node, const CQXString& name, const CQXString& text);
  static int32_t FilterByAttribute(std::vector<CQXSceneNode*>& nodes, const CQXString& name, const CQXString& text);
  static int32_t ParseAttributeFilter(const CQXString& search, CQXString* value, CQXString* name, CQXString* text);
  // An empty result with refused set when the scope handle was refused.
  std::vector<CQXSceneNode*> FindElements(Strategy strategy, const CQXString& value, const CQXString& scope,
                                          bool* refused);
  static std::vector<CQXSceneNode*> FindElementsInSubtree(Strategy strategy, const CQXString& value,
                                                          CQXSceneNode* root);
  static void FindNodesByProperty(CQXSceneNode* root, const CQXString& property, const CQXString& value,
                                  std::vector<CQXSceneNode*>& out);
  // "react-native-test-id": the property under which the React layer keeps a component's test id.
  static const CQXString& GetTestIdProperty();

  // Per-element rules.
  static bool IsNodeEnabled(CQXSceneNode* node);
  static bool IsNodeHittable(CQXSceneNode* node);
  static bool IsNodeSelected(CQXSceneNode* node);
  static bool IsNodeScrolling(CQXSceneNode* node);
  static CQXString GetNodeText(CQXSceneNode* node);
  static bool ClearNode(CQXSceneNode* node);

  // Element commands.
  void Clear(const std::vector<CQXString>& args);
  void GetText(const std::vector<CQXString>& args);
  void RespondElementDisplayed(const std::vector<CQXString>& args);
  void RespondElementEnabled(const std::vector<CQXString>& args);
  void RespondElementSelected(const std::vector<CQXString>& args);
  void RespondElementLocation(const std::vector<CQXString>& args);
  void RespondElementSize(const std::vector<CQXString>& args);
  void RespondGetAttribute(const std::vector<CQXString>& args);
  void RespondGetElementByStrategy(const std::vector<CQXString>& args, Strategy strategy);
  void RespondGetElementsByStrategy(const std::vector<CQXString>& args, Strategy strategy);
  void SetSourceTreeFilter(const std::vector<CQXString>& args);
  void RespondPageSource(const std::vector<CQXString>& args);
  // renderInfo: CQXSceneNodeUtility::GetRenderInfo of node, handed down from its parent's.
  class PageSourceWriter;
  void AppendNodeXml(CQXSceneNode* node, int32_t depth, PageSourceWriter& xml,
                     const CQXSceneNodeUtility::RenderInfo& renderInfo);
  static CQXString EscapeXml(const CQXString& text);

  // Input commands.
  void DoTap(const std::vector<CQXString>& args, bool longPress);
  void DoSwipe(const std::vector<CQXString>& args, bool longPress);
  void PressKey(const std::vector<CQXString>& args);
  void SendKeys(const std::vector<CQXString>& args);
  void TapAt(const glm::vec3& point, bool longPress);
  void SwipeBetween(const glm::vec3& start, const glm::vec3& end, bool longPress);
  void ReleasePointer(const glm::vec3& point);
  void FinishSwipe(const glm::vec3& end);
  void OnLongPressTimeout();
  void OnLongPressSwipeTimeout();
  static std::vector<std::unique_ptr<CQXKeyEvent>> TextToKeyEvents(const CQXString& text);
  // index = code point - U+E000 + 128; null for an index without a key.
  static std::unique_ptr<CQXKeyEvent> CreateSpecialKeyEvent(uint32_t index);

  // Replies go to sink instead of the transport (an empty sink restores the transport): how the
  // command handlers are checked without a connection.
  using ReplySink = std::function<void(std::vector<uint8_t>&& reply)>;
  void SetReplySink(ReplySink sink) { m_replySink = std::move(sink); }

  // Commands cut from a client's stream go to sink instead of being handled (a refusal still goes
  // to the reply sink): how the cutting is checked without a main thread or a scene.
  using CommandSink = std::function<void(uint64_t connection, const CQXString& text)>;
  void SetCommandSink(CommandSink sink) { m_commandSink = std::move(sink); }
  // Whether the client of the serial has been let go for what it sent (the transport thread).
  bool IsLetGo(uint64_t connection) const;

  const CQXString& GetSourceTreeFilterName() const { return m_filterName; }
  const CQXString& GetSourceTreeFilterValue() const { return m_filterValue; }

 private:
  // Answers a long gesture that is still pending (it is replaced), connects the handler's Fired
  // to timeout, the new gesture's end, and notes the client to answer then.
  void StartLongGesture(void (CQXWebDriver::*timeout)());
  // The reply of a long gesture whose release was posted (or not, without a surface), to the
  // client that asked for it: dropped when that client has gone.
  void EndLongGesture(bool released);

  // The cutting of one client's commands (the transport thread): what was received and is not yet
  // a complete command, and where the cutting stands in it: the next byte to look at, the brace
  // depth, inside a string, after a backslash there, how much of an HTTP version the bytes outside
  // strings end with, and whether the text being read is one that was refused for its size and is
  // skipped to its end; the bytes received in all; whether the stream was found to be no commands
  // (the client is being let go and nothing more of it is read); and whether a refusal for too
  // many commands has been logged for the client.
  struct Reader {
    std::string buffer;
    size_t scanPosition = 0;
    uint64_t scanDepth = 0;
    bool scanInString = false;
    bool scanEscape = false;
    size_t httpMarkMatched = 0;
    bool skippingOversized = false;
    size_t received = 0;
    bool abandoned = false;
    bool refusedLogged = false;
  };

  // The client sent what is not a command (transport thread): it is let go, and nothing more of
  // its stream is read.
  void Abandon(uint64_t connection, Reader& reader);
  // A command cut from the client's stream (transport thread): taken on for the main thread, or
  // refused.
  void SubmitCommand(uint64_t connection, Reader& reader, std::string&& text);
  // An object too large to be a command (transport thread): status 13 in its turn.
  void RefuseUnreadable(uint64_t connection);
  // A command taken on for the client of the serial (main thread): handled, unless the client has
  // gone.
  void OnCommandCut(uint64_t connection, const CQXString& text);

  std::unique_ptr<CQXAppiumTCPServer> m_transport;
  LongPressGestureHandler m_longPress;
  // The client of the pending long gesture.
  uint64_t m_longPressConnection = 0;
  CQXString m_filterName;
  CQXString m_filterValue;
  ReplySink m_replySink;
  CommandSink m_commandSink;
  // The transport's serial of the client that replies go to (main thread).
  uint64_t m_connection = 0;
  // The size of the last page source, which the next one reserves.
  size_t m_lastPageSourceBytes = 0;
  // Carries each command taken on from the transport thread to the main thread.
  CQXSignal<uint64_t, const CQXString&> m_commandCut;

  // The cutting of each connected client's commands, by serial (the transport thread).
  std::unordered_map<uint64_t, Reader> m_readers;
};
