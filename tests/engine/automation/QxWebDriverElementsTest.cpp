// The automation server's element commands against staged scenes on a 1280 × 720 surface (null
// renderer): handles, searches and attribute filters, attributes and the element rules, the
// element commands and the page source.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QxNodeDisplayTestSupport.h"
#include "automation/QxWebDriver.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/QxSceneView.h"
#include "view/button/QxAbstractButtonView.h"
#include "view/button/QxToggleButtonView.h"

namespace {

// A text node that lays nothing out.
class ElementsTestText : public CQXTextSceneNode {
 public:
  using CQXTextSceneNode::CQXTextSceneNode;

 protected:
  void BuildGeometry() override {}
};

// Holds input back while it is registered with the clock.
class ElementsInputBlocker : public CQXTime::UpdateListener {
 public:
  bool OnUpdate(uint64_t) override { return true; }
  bool BlocksInput() override { return true; }
};

// Writes a command such as {"name":"gettext","args":["12"]}. Nothing is escaped, so names and
// arguments must hold no double quote or backslash.
std::string ElementsCommand(const std::string& name, const std::vector<std::string>& args) {
  std::string text = R"({"name":")" + name + R"(","args":[)";
  for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? "\"" : ",\"") + args[i] + "\"";
  return text + "]}";
}

class WebDriverElementsFixture : public qxtest::StagedSceneFixture {
 protected:
  WebDriverElementsFixture() : m_server(0, CQXString("127.0.0.1")) {
    // Replies go into m_replies instead of to a client, so commands can be given and answered
    // within the test.
    m_server.SetReplySink([this](std::vector<uint8_t>&& reply) { m_replies.emplace_back(reply.begin(), reply.end()); });
  }

  // The one reply to the command, without the terminator; a note of the count when there were more or none.
  std::string Reply(const std::string& name, const std::vector<std::string>& args = {}) {
    // Emptied first so that the count covers this command alone. The reply must have arrived by
    // the time HandleCommand returns, as it is counted straight afterwards.
    m_replies.clear();
    m_server.HandleCommand(CQXString(ElementsCommand(name, args)));
    if (m_replies.size() != 1) return "(" + std::to_string(m_replies.size()) + " replies)";
    const std::string& reply = m_replies.front();
    const std::string terminator = "qorvexend";
    // The length is checked first: for a reply shorter than the terminator the unsigned
    // subtraction would wrap round.
    if (reply.size() < terminator.size() ||
        reply.compare(reply.size() - terminator.size(), terminator.size(), terminator) != 0)
      return "(no terminator) " + reply;
    return reply.substr(0, reply.size() - terminator.size());
  }

  static std::string Handle(const CQXSceneNode* node) { return CQXWebDriver::GetHandle(node).GetStdString(); }
  static std::string Element(const CQXSceneNode* node) { return R"({"ELEMENT":")" + Handle(node) + "\"}"; }
  static std::string Found(const CQXSceneNode* node) { return R"({"status":0,"value":)" + Element(node) + "}"; }
  // Replies are compared as whole text, so the order of the nodes given here is part of what is
  // checked.
  static std::string FoundAll(const std::vector<const CQXSceneNode*>& nodes) {
    std::string text = R"({"status":0,"value":[)";
    for (size_t i = 0; i < nodes.size(); ++i) text += (i == 0 ? "" : ",") + Element(nodes[i]);
    return text + "]}";
  }
  // For replies whose value is a string, the empty one included. Replies with a boolean or an
  // object, or with no value at all, are spelled out in the tests.
  static std::string Status(int status, const std::string& value = "") {
    return R"({"status":)" + std::to_string(status) + R"(,"value":")" + value + "\"}";
  }

  CQXWebDriver m_server;
  std::vector<std::string> m_replies;
};

using WebDriverElementsHandles = WebDriverElementsFixture;
using WebDriverElementsSearch = WebDriverElementsFixture;
using WebDriverElementsAttributes = WebDriverElementsFixture;
using WebDriverElementsCommands = WebDriverElementsFixture;
using WebDriverElementsPageSource = WebDriverElementsFixture;

// Larger than 18446744073709551615, the highest 64-bit number, so the conversion overflows. That
// is a different failure from a number that names no node.
const char* const kTwentyDigits = "99999999999999999999";
const char* const kNotANumber = R"({"status":9,"value":"GetElement: node handle is not a number"})";

TEST_F(WebDriverElementsHandles, AHandleNamesANodeOnlyWhileItIsInAStagedDrawingTree) {
  CQXSceneNode* scene = AddScene("main");
  CQXSceneNode* view = AddNode<CQXSceneView>(*scene, "view", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* deep = AddNode(*view, "deep", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  CQXSceneNode* undrawn = AddNode(*view, "undrawn", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  // Taken out of the drawing tree without being destroyed: the node is alive, yet its handle must
  // not find it.
  undrawn->RemoveFromDrawParent();
  CQXSceneNode* unstagedScene = AddScene("unstaged", false);
  CQXSceneNode* unstaged = AddNode(*unstagedScene, "unstaged", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  CQXSceneNode* gone = AddNode(*view, "gone", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  // Handle and address are noted while the node is alive, since asking for them after the reset
  // below would read freed memory.
  const std::string goneHandle = Handle(gone);
  const auto goneAddress = reinterpret_cast<uintptr_t>(gone);
  view->RemoveChild(gone).reset();
  // Made where the gone one was, as the allocator likes to: the old handle must not name it.
  CQXSceneNode* successor = AddNode(*view, "successor", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  Settle();

  EXPECT_EQ(CQXWebDriver::FindInDrawTree(deep->GetSequenceNumber(), scene), deep);
  // The search takes in the root it starts from.
  EXPECT_EQ(CQXWebDriver::FindInDrawTree(scene->GetSequenceNumber(), scene), scene);
  EXPECT_EQ(CQXWebDriver::FindInDrawTree(undrawn->GetSequenceNumber(), scene), nullptr);
  // A handle tells nothing of where the node lies in memory.
  for (const CQXSceneNode* node : {scene, view, deep}) {
    EXPECT_NE(Handle(node), std::to_string(reinterpret_cast<uintptr_t>(node)));
    EXPECT_LT(std::stoull(Handle(node)), uint64_t{1} << 32) << "a handle is a count, not an address";
  }
  EXPECT_EQ(m_server.GetElement(CQXString(std::to_string(reinterpret_cast<uintptr_t>(deep)))).node, nullptr);
  EXPECT_EQ(m_server.GetElement(CQXString(std::to_string(goneAddress))).node, nullptr);
  EXPECT_EQ(m_server.GetElement(CQXString(Handle(successor))).node, successor);
  EXPECT_EQ(m_server.GetElement(CQXString(Handle(scene))).node, scene);
  EXPECT_EQ(m_server.GetElement(CQXString(Handle(deep))).node, deep);
  // A leading zero changes nothing, because the handle is read as a number and not compared as
  // text.
  EXPECT_EQ(m_server.GetElement(CQXString("0" + Handle(deep))).node, deep);

  struct Case {
    const char* name;
    std::string handle;
  };
  const Case notFound[] = {
      {"letters", "12a"},
      {"empty", ""},
      {"signed", "+" + Handle(deep)},
      {"not drawn", Handle(undrawn)},
      {"unstaged", Handle(unstaged)},
      {"destroyed", goneHandle},
  };
  for (const Case& c : notFound) {
    SCOPED_TRACE(c.name);
    // The same bad handle gets different codes: elementdisplayed answers 7, elementlocation and
    // getattribute answer 10. The plus sign is refused although the digits behind it name a live
    // node, so a handle has to be digits alone.
    EXPECT_EQ(Reply("elementdisplayed", {c.handle}), Status(7));
    EXPECT_EQ(Reply("elementlocation", {c.handle}), Status(10));
    EXPECT_EQ(Reply("getattribute", {c.handle, "name"}), Status(10));
  }
  // Digits that no pointer holds: one reply, and the command says nothing more.
  for (const char* command : {"elementdisplayed", "elementenabled", "elementselected", "elementlocation", "elementsize",
                              "gettext", "clear"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Reply(command, {kTwentyDigits}), kNotANumber);
  }
  EXPECT_EQ(Reply("getattribute", {kTwentyDigits, "name"}), kNotANumber);
  // As a search scope too, a number that overflows is refused. A scope that merely names no node
  // is not: the search then covers all staged scenes.
  EXPECT_EQ(Reply("getelementbyname", {"view", kTwentyDigits}), kNotANumber);
  // The largest 64-bit number still converts.
  EXPECT_EQ(Reply("elementdisplayed", {"18446744073709551615"}), Status(7));
}

class WebDriverSearchScene : public WebDriverElementsFixture {
 protected:
  // Builds deliberate doubles. Two nodes answer to the name "Title", one of them the root of the
  // second scene, and two answer to the id 42, one by its test id property and one by its unique
  // number. That lets the searches show their order and which match comes first.
  void SetUp() override {
    WebDriverElementsFixture::SetUp();
    m_main = AddScene("main");
    m_list = AddNode<CQXSceneView>(*m_main, "list", glm::vec2(0.0f), glm::vec2(600.0f, 400.0f));
    m_title = AddNode(*m_list, "Title", glm::vec2(10.0f, 10.0f), glm::vec2(100.0f, 20.0f));
    m_button = AddNode<CQXAbstractButtonView>(*m_list, "button", glm::vec2(10.0f, 50.0f), glm::vec2(100.0f, 40.0f));
    m_testId = AddNode<CQXSceneView>(*m_list, "tagged", glm::vec2(10.0f, 100.0f), glm::vec2(100.0f, 40.0f));
    m_testId->SetProperty(CQXString("react-native-test-id"), CQXString("42"));
    m_numbered = AddNode(*m_list, "numbered", glm::vec2(10.0f, 150.0f), glm::vec2(100.0f, 40.0f));
    m_numbered->SetUniqueNumber(42);
    m_second = AddScene<CQXSceneView>("Title");
    // Once at the end, after both scenes are complete, so that searches and display checks see
    // finished boxes and visibility.
    Settle();
  }

  CQXSceneNode* m_main = nullptr;
  CQXSceneNode* m_list = nullptr;
  CQXSceneNode* m_title = nullptr;
  CQXSceneNode* m_button = nullptr;
  CQXSceneNode* m_testId = nullptr;
  CQXSceneNode* m_numbered = nullptr;
  CQXSceneNode* m_second = nullptr;
};

using WebDriverElementsSearchScene = WebDriverSearchScene;

TEST_F(WebDriverElementsSearchScene, SearchesFindByNameTestIdAndExactClassInSceneOrder) {
  // The temporary node is destroyed at the end of this statement, which leaves a handle that is
  // well formed but names nothing.
  const std::string stale = Handle(std::make_unique<CQXSceneNode>().get());
  // Over every staged scene, roots included; a scope that names no element searches them all too.
  EXPECT_EQ(Reply("getelementbyname", {"Title", ""}), Found(m_title));
  EXPECT_EQ(Reply("getelementsbyname", {"Title", ""}), FoundAll({m_title, m_second}));
  EXPECT_EQ(Reply("getelementsbyname", {"Title", stale}), FoundAll({m_title, m_second}));
  // The scope node is itself part of the search, so it can be its own result.
  EXPECT_EQ(Reply("getelementsbyname", {"Title", Handle(m_second)}), FoundAll({m_second}));
  EXPECT_EQ(Reply("getelementsbyname", {"Title", Handle(m_list)}), FoundAll({m_title}));
  // The test id first, then the unique id.
  EXPECT_EQ(Reply("getelementsbyid", {"42", ""}), FoundAll({m_testId, m_numbered}));
  // The singular command gives the first entry of what the plural one lists.
  EXPECT_EQ(Reply("getelementbyid", {"42", ""}), Found(m_testId));
  // Subclasses do not match a class.
  EXPECT_EQ(Reply("getelementsbytype", {"CQXSceneView", ""}), FoundAll({m_list, m_testId, m_second}));
  EXPECT_EQ(Reply("getelementsbytype", {"CQXAbstractButtonView", ""}), FoundAll({m_button}));
  // A class name that matches nothing is an empty search, status 7, and not an error of its own.
  EXPECT_EQ(Reply("getelementbytype", {"CQXNoSuchView", ""}), Status(7));
  EXPECT_EQ(Reply("getelementbyname", {"nothing", ""}), Status(7));
}

TEST_F(WebDriverElementsSearchScene, AttributeFiltersNarrowASearchOrAreRefused) {
  // Hidden so that one node answers false to isdisplayed while the rest of the tree stays
  // displayed.
  m_button->Hide();
  Settle();
  EXPECT_EQ(Reply("getelementsbytype", {"CQXSceneView[@isdisplayed='true']", ""}),
            FoundAll({m_list, m_testId, m_second}));
  // The attribute's name is matched without regard to case.
  EXPECT_EQ(Reply("getelementsbyname", {"button[@IsDisplayed='false']", ""}), FoundAll({m_button}));
  // An empty value part searches for empty names; an empty attribute text filters nothing.
  EXPECT_EQ(Reply("getelementbyname", {"[@isenabled='true']", ""}), Status(7));
  EXPECT_EQ(Reply("getelementsbyname", {"Title[@name='']", ""}), FoundAll({m_title, m_second}));
  // An unknown attribute is refused only when something was found to filter.
  EXPECT_EQ(Reply("getelementsbyname", {"Title[@foo='1']", ""}),
            Status(32, "RespondGetElementsByStrategy: Unknown attribute"));
  EXPECT_EQ(Reply("getelementbyname", {"Title[@foo='1']", ""}),
            Status(32, "RespondGetElementByStrategy: Unknown attribute"));
  EXPECT_EQ(Reply("getelementsbyname", {"nothing[@foo='1']", ""}), Status(7));
  const std::string format = ": Attribute filter should have following format: [@attributeType='attributeValue']";
  // Four ways to break the format: no @, no equals sign, no quotes, and no closing quote. Both the
  // singular and the plural command refuse them under their own name.
  for (const char* search :
       {"Title[name='Title']", "Title[@name'Title']", "Title[@name=Title]", "Title[@name='Title]"}) {
    SCOPED_TRACE(search);
    EXPECT_EQ(Reply("getelementbyname", {search, ""}), Status(32, "RespondGetElementByStrategy" + format));
    EXPECT_EQ(Reply("getelementsbyname", {search, ""}), Status(32, "RespondGetElementsByStrategy" + format));
  }
  // The scope argument may be empty but has to be given; one argument or three are refused.
  EXPECT_EQ(Reply("getelementbyname", {"Title"}),
            Status(9, "RespondGetElementByStrategy: invalid number of arguments. 2 arguments required."));
  EXPECT_EQ(Reply("getelementsbyid", {"Title", "", ""}),
            Status(9, "RespondGetElementsByStrategy: invalid number of arguments. 2 arguments required."));
}

TEST(WebDriverElementsFilter, AFilterTextSplitsIntoValueAttributeAndText) {
  struct Case {
    const char* search;
    int32_t status;
    const char* value;
    const char* name;
    const char* text;
  };
  // The name is what stands between the last @ before the equals sign and that sign, so
  // "x[@a@name=" gives "name". The text runs between the outer quotes and may hold an equals sign
  // or a quote of its own. On a refusal the whole search text comes back as the value, with name
  // and text empty. A text without brackets is accepted with no attribute at all.
  const Case cases[] = {
      {"Button[@isenabled='true']", 0, "Button", "isenabled", "true"},
      {"Button", 0, "Button", "", ""},
      {"[@name='a=b']", 0, "", "name", "a=b"},
      {"x[@a@name='it's']", 0, "x", "name", "it's"},
      {"x[@name='']", 0, "x", "name", ""},
      {"x[@name=1]", 32, "x[@name=1]", "", ""},
      {"x[name='1']", 32, "x[name='1']", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    CQXString value, name, text;
    EXPECT_EQ(CQXWebDriver::ParseAttributeFilter(CQXString(c.search), &value, &name, &text), c.status);
    EXPECT_EQ(value.GetStdString(), c.value);
    EXPECT_EQ(name.GetStdString(), c.name);
    EXPECT_EQ(text.GetStdString(), c.text);
  }
}

TEST_F(WebDriverElementsAttributes, EveryAttributeReadsBackByItsKind) {
  CQXSceneNode* scene = AddScene("main");
  auto* toggle = AddNode<CQXToggleButtonView>(*scene, "Toggle", glm::vec2(100.0f, 200.0f), glm::vec2(300.0f, 50.0f));
  toggle->SetProperty(CQXString("react-native-test-id"), CQXString("toggle-1"));
  toggle->SetOpacity(0.5f);
  // Enabled and checked, in that order: the second flag is what isselected reads back below.
  toggle->SetEnabledAndChecked(true, true);
  // The toggle has no text of its own; its "text" attribute comes from this child.
  auto* label = AddNode<ElementsTestText>(*toggle, "label", glm::vec2(0.0f), glm::vec2(50.0f, 20.0f));
  label->SetText(CQXString("Play"));
  Settle();
  const std::string handle = Handle(toggle);
  // The id is given out at run time, so it is read from the node. It comes back in quotes, as a
  // string, though it is a number.
  const std::string id = std::to_string(toggle->GetUniqueNumber());
  struct Case {
    const char* attribute;
    std::string value;
  };
  // Strings come back in quotes, booleans and opacities bare. ClassName beside classname shows
  // that case does not matter. The local and composite opacity agree because the scene above the
  // toggle is fully opaque.
  const Case cases[] = {
      {"classname", "\"CQXToggleButtonView\""},
      {"ClassName", "\"CQXToggleButtonView\""},
      {"compositeopacity", "0.5"},
      {"localopacity", "0.5"},
      {"hasfocus", "false"},
      {"hasopacity", "true"},
      {"id", "\"" + id + "\""},
      {"isdisplayed", "true"},
      {"isenabled", "true"},
      {"isfullydisplayed", "true"},
      {"ishittable", "true"},
      {"ishorizontalscrolling", "false"},
      {"isscrolling", "false"},
      {"isselected", "true"},
      {"name", "\"Toggle\""},
      {"rntestid", "\"toggle-1\""},
      {"text", "\"Play\""},
      {"visibilityflag", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(Reply("getattribute", {handle, c.attribute}), R"({"status":0,"value":)" + c.value + "}");
  }
  const std::string unknown = Status(32, "RespondGetAttribute: Unknown attribute.");
  // The label has no test id property. That gets the same answer as an attribute that does not
  // exist, rather than an empty value.
  EXPECT_EQ(Reply("getattribute", {Handle(label), "rntestid"}), unknown);
  EXPECT_EQ(Reply("getattribute", {handle, "colour"}), unknown);
  EXPECT_EQ(Reply("getattribute", {handle}),
            Status(9, "RespondGetAttribute: missing arguments. 2 arguments expected."));
  // Opacity compares in thousandths, truncated.
  EXPECT_TRUE(CQXWebDriver::MatchesAttribute(toggle, CQXString("compositeopacity"), CQXString("0.5004")));
  // 0.501 becomes 501 thousandths against the node's 500, while the 0.5004 above is cut to 500 and
  // matches.
  EXPECT_FALSE(CQXWebDriver::MatchesAttribute(toggle, CQXString("compositeopacity"), CQXString("0.501")));
  // "yes" is taken as true for a boolean attribute, "maybe" is not.
  EXPECT_TRUE(CQXWebDriver::MatchesAttribute(toggle, CQXString("isselected"), CQXString("yes")));
  EXPECT_FALSE(CQXWebDriver::MatchesAttribute(toggle, CQXString("isselected"), CQXString("maybe")));
  // An attribute the node lacks does not match; it is not an error here.
  EXPECT_FALSE(CQXWebDriver::MatchesAttribute(label, CQXString("rntestid"), CQXString("toggle-1")));
}

TEST_F(WebDriverElementsAttributes, AnElementIsEnabledUnlessInputIsHeldOrItIsSwitchedOff) {
  CQXSceneNode* scene = AddScene("main");
  auto* view = AddNode<CQXSceneView>(*scene, "view", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  auto* button = AddNode<CQXAbstractButtonView>(*scene, "button", glm::vec2(200.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* plain = AddNode(*scene, "plain", glm::vec2(400.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  Settle();
  // The casts give the braced list one common pointer type.
  for (CQXSceneNode* node : {static_cast<CQXSceneNode*>(view), static_cast<CQXSceneNode*>(button), plain})
    EXPECT_EQ(Reply("elementenabled", {Handle(node)}), R"({"status":0,"value":true})") << node->GetName().GetCString();

  // Three separate ways to switch an element off, one for each node: the event handler's enabled
  // state, the button's own Disable, and bit 0x20 of the event flags. Any one of them has to be
  // enough.
  static_cast<CQXEventHandler&>(*view).SetEnabled(false);
  button->Disable();
  plain->SetEventFlags(0x20);
  for (CQXSceneNode* node : {static_cast<CQXSceneNode*>(view), static_cast<CQXSceneNode*>(button), plain})
    EXPECT_EQ(Reply("elementenabled", {Handle(node)}), R"({"status":0,"value":false})") << node->GetName().GetCString();

  // Switched on again first, otherwise the false result below would prove nothing about the
  // blocker.
  plain->ClearEventFlags(0x20);
  ElementsInputBlocker blocker;
  m_clock.AddUpdateListener(&blocker);
  // The clock is stepped after the listener is added and again after it is removed, so each check
  // follows an update with the new set of listeners. The blocker is a local object, so it must be
  // off the clock before the test ends.
  m_clock.Update();
  EXPECT_FALSE(CQXWebDriver::IsNodeEnabled(plain));
  m_clock.RemoveUpdateListener(&blocker);
  m_clock.Update();
  EXPECT_TRUE(CQXWebDriver::IsNodeEnabled(plain));
}

TEST_F(WebDriverElementsAttributes, AnElementsTextIsItsOwnOrItsFirstShownTextChilds) {
  CQXSceneNode* scene = AddScene("main");
  auto* view = AddNode<CQXSceneView>(*scene, "view", glm::vec2(0.0f), glm::vec2(300.0f, 100.0f));
  auto* hidden = AddNode<ElementsTestText>(*view, "hidden", glm::vec2(0.0f), glm::vec2(50.0f, 20.0f));
  hidden->SetText(CQXString("hidden"));
  // Hidden and faint come before the shown child, so taking simply the first text child would give
  // the wrong answer. Opacity 0.03 is too little to count as shown.
  hidden->Hide();
  auto* faint = AddNode<ElementsTestText>(*view, "faint", glm::vec2(0.0f), glm::vec2(50.0f, 20.0f));
  faint->SetText(CQXString("faint"));
  faint->SetOpacity(0.03f);
  auto* shown = AddNode<ElementsTestText>(*view, "shown", glm::vec2(0.0f), glm::vec2(50.0f, 20.0f));
  shown->SetText(CQXString("shown"));
  CQXSceneNode* empty = AddNode<CQXSceneView>(*scene, "empty", glm::vec2(0.0f), glm::vec2(10.0f, 10.0f));
  Settle();
  EXPECT_EQ(Reply("gettext", {Handle(view)}), R"({"status":0,"value":"shown"})");
  // Asked directly, a text node gives its own text even while hidden; being shown matters just for
  // children.
  EXPECT_EQ(Reply("gettext", {Handle(hidden)}), R"({"status":0,"value":"hidden"})");
  // An element without any text answers with an empty string and status 0.
  EXPECT_EQ(Reply("gettext", {Handle(empty)}), R"({"status":0,"value":""})");
  // Any count other than one gets this text, also when an address is there and something follows
  // it.
  EXPECT_EQ(Reply("gettext", {Handle(view), "x"}), Status(9, "GetText: Node address missing."));
}

TEST_F(WebDriverElementsCommands, LocationAndSizeComeFromTheScreenBoxTruncated) {
  CQXSceneNode* scene = AddScene("main");
  CQXSceneNode* node = AddNode(*scene, "node", glm::vec2(200.7f, 100.2f), glm::vec2(300.6f, 50.9f));
  Settle();
  // The box starts at (200.7, 100.2) and the fractions are cut off, not rounded.
  EXPECT_EQ(Reply("elementlocation", {Handle(node)}), R"({"status":0,"value":{"x":200,"y":100}})");
  // The width itself is cut: 300.6 gives 300. Taking the difference of the cut edges, 501 - 200,
  // would give 301.
  EXPECT_EQ(Reply("elementsize", {Handle(node)}), R"({"status":0,"value":{"width":300,"height":50}})");
  EXPECT_EQ(Reply("elementdisplayed", {Handle(node)}), R"({"status":0,"value":true})");
  // A node with no notion of being selected answers false rather than failing.
  EXPECT_EQ(Reply("elementselected", {Handle(node)}), R"({"status":0,"value":false})");
}

TEST_F(WebDriverElementsCommands, EachElementCommandRefusesAWrongArgumentCountWithItsOwnText) {
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"clear", "Clear: invalid argument set, expected only node address."},
      {"elementdisplayed",
       "RespondElementDisplayed: Incorrect number of arguments. Expecting a single argument representing the element."},
      {"elementenabled",
       "RespondElementEnabled: Incorrect number of arguments. Expecting a single argument for the element."},
      {"elementselected",
       "RespondElementSelected: Incorrect number of arguments. Expecting a single argument for the element."},
      {"elementlocation", "Incorrect number of arguments. Expecting a single argument representing the element."},
      {"elementsize", "Incorrect number of arguments. Expecting a single argument representing the element."},
      {"gettext", "GetText: Node address missing."},
  };
  // Tried with no argument and with two. The count is judged before any handle is looked up, so
  // "1" and "2" need not name nodes. The location and size commands share one text that does not
  // name the command.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Reply(c.command), Status(9, c.text));
    EXPECT_EQ(Reply(c.command, {"1", "2"}), Status(9, c.text));
  }
}

TEST_F(WebDriverElementsCommands, ClearEmptiesWhatCanBeClearedAndRefusesOtherViews) {
  auto* root = AddScene<CQXSceneView>("main");
  auto* toggle = AddNode<CQXToggleButtonView>(*root, "toggle", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  toggle->SetEnabledAndChecked(true, true);
  int notifications = 0;
  // Connected after the toggle has been checked, so that the count starts at zero and covers the
  // clear command alone.
  toggle->Toggled.Connect([&notifications](bool, int32_t) { ++notifications; });
  CQXSceneNode* view = AddNode<CQXSceneView>(*root, "view", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* plain = AddNode(*root, "plain", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  Settle();
  // Success is answered without a value. The toggle is unchecked silently: its Toggled signal must
  // not fire.
  EXPECT_EQ(Reply("clear", {Handle(toggle)}), R"({"status":0})");
  EXPECT_FALSE(toggle->IsChecked());
  EXPECT_EQ(notifications, 0);
  // Unchecked now, so no longer something to clear.
  EXPECT_EQ(Reply("clear", {Handle(toggle)}), Status(9, "Clear: this function cannot be called on this object type."));
  EXPECT_EQ(Reply("clear", {Handle(view)}), Status(9, "Clear: this function cannot be called on this object type."));
  // The root view of the scene is accepted, while an inner view of the same class was refused just
  // above.
  EXPECT_EQ(Reply("clear", {Handle(root)}), R"({"status":0})");
  // A node that is not a view is treated as not found, status 7, instead of being refused with a
  // text.
  EXPECT_EQ(Reply("clear", {Handle(plain)}), Status(7));
}

TEST_F(WebDriverElementsCommands, TheSourceTreeFilterIsSetClearedOrRefused) {
  const std::string format =
      "SetSourceTreeFilter: Attribute filter should have following format: [@attributeType='attributeValue']";
  EXPECT_EQ(Reply("setsourcetreefilter"), Status(9, "SetSourceTreeFilter: expected 1 argument, received 0."));
  EXPECT_EQ(Reply("setsourcetreefilter", {"a", "b"}),
            Status(9, "SetSourceTreeFilter: expected 1 argument, received 2."));
  EXPECT_EQ(Reply("setsourcetreefilter", {"[@isdisplayed=true]"}), Status(32, format));
  EXPECT_EQ(Reply("setsourcetreefilter", {"[@foo='1']"}), Status(32, "SetSourceTreeFilter: Unknown attribute"));
  // Without brackets the text parses as a value with no attribute, so it passes the format check
  // and fails as an unknown attribute.
  EXPECT_EQ(Reply("setsourcetreefilter", {"isdisplayed"}), Status(32, "SetSourceTreeFilter: Unknown attribute"));
  // None of the refused requests has left anything behind.
  EXPECT_EQ(m_server.GetSourceTreeFilterName().GetStdString(), "");
  EXPECT_EQ(Reply("setsourcetreefilter", {"View[@isDisplayed='true']"}), R"({"status":0})");
  // The name is kept as it was written, upper-case letter included.
  EXPECT_EQ(m_server.GetSourceTreeFilterName().GetStdString(), "isDisplayed");
  EXPECT_EQ(m_server.GetSourceTreeFilterValue().GetStdString(), "true");
  // An empty text is the way to remove the filter: both name and value are emptied.
  EXPECT_EQ(Reply("setsourcetreefilter", {""}), R"({"status":0})");
  EXPECT_EQ(m_server.GetSourceTreeFilterName().GetStdString(), "");
  EXPECT_EQ(m_server.GetSourceTreeFilterValue().GetStdString(), "");
}

TEST_F(WebDriverElementsPageSource, ThePageSourceIsOneLineOfIndentedTagsForViewsAndTexts) {
  // Asked before any scene is added, since the error depends on nothing being staged.
  EXPECT_EQ(Reply("getsrc"), Status(13, "No Staged Scenes found."));
  CQXSceneNode* scene = AddScene("main");
  auto* home = AddNode<CQXSceneView>(*scene, "Home", glm::vec2(0.0f), glm::vec2(1280.0f, 720.0f));
  // The fractions show that bounds are rounded: the corners (100.4, 50.6) and (300.4, 90.6) become
  // [100,51][300,91], while the location command cuts them off. The tag is written as
  // CQXTextSceneNode, the base class's name, because the test class brings no type information of
  // its own.
  auto* title = AddNode<ElementsTestText>(*home, "title", glm::vec2(100.4f, 50.6f), glm::vec2(200.0f, 40.0f));
  title->SetText(CQXString("Hello <World>"));
  title->SetProperty(CQXString("react-native-test-id"), CQXString("t&1"));
  Settle();
  // The ids are given out at run time and so are put into the expected text here.
  const std::string homeId = std::to_string(home->GetUniqueNumber());
  const std::string titleId = std::to_string(title->GetUniqueNumber());
  // Neither the scene root nor its camera is a view or a text: they write no tag, but their
  // children keep their depth.
  const std::string expected =
      "<AppiumUAT>        <CQXSceneView name=\"Home\" id=\"" + homeId +
      "\" displayed=\"true\" enabled=\"true\" focused=\"false\" hittable=\"true\" selected=\"false\" " "bounds=\"[0,0][1280,720]\">            <CQXTextSceneNode name=\"title\" rntestid=\"t&amp;1\" id=\"" +
      titleId +
      "\" text=\"Hello &lt;World&gt;\" displayed=\"true\" enabled=\"true\" focused=\"false\" hittable=\"true\" " "selected=\"false\" bounds=\"[100,51][300,91]\"></CQXTextSceneNode></CQXSceneView> </AppiumUAT>";
  // Each level is four spaces deep. Home stands eight in, as the scene root takes a level without
  // writing a tag, and the title twelve.
  EXPECT_EQ(Reply("getsrc"), expected);
  // Reply has cut the terminator off, so it is checked on the raw reply.
  EXPECT_EQ(m_replies.front().substr(m_replies.front().size() - 9), "qorvexend");
}

TEST_F(WebDriverElementsPageSource, TheSourceTreeFilterDropsTagsButKeepsTheirDescendants) {
  CQXSceneNode* scene = AddScene("main");
  auto* home = AddNode<CQXSceneView>(*scene, "Home", glm::vec2(0.0f), glm::vec2(1280.0f, 720.0f));
  // No area: not on screen, so not displayed.
  CQXSceneNode* flat = AddNode<CQXSceneView>(*home, "flat", glm::vec2(100.0f, 100.0f), glm::vec2(0.0f, 0.0f));
  // Has an area of its own and is therefore displayed, although its parent is not.
  AddNode<CQXSceneView>(*flat, "inner", glm::vec2(0.0f), glm::vec2(50.0f, 50.0f));
  Settle();
  EXPECT_EQ(Reply("setsourcetreefilter", {"[@isdisplayed='true']"}), R"({"status":0})");
  const std::string source = Reply("getsrc");
  // The flat view loses its tag. The view inside it keeps its sixteen spaces, the depth it would
  // have had with the parent's tag written, and is not moved up a level.
  EXPECT_EQ(source.find("name=\"flat\""), std::string::npos) << source;
  EXPECT_NE(source.find("                <CQXSceneView name=\"inner\""), std::string::npos) << source;
  EXPECT_NE(source.find("        <CQXSceneView name=\"Home\""), std::string::npos) << source;
}

// The hittable values of every tagged node, in the page source's order.
std::vector<std::string> HittableValues(const std::string& source) {
  std::vector<std::string> values;
  const std::string key = "hittable=\"";
  // Takes what stands between the quotes after each key, then looks on from one character past the
  // last match, so the loop moves forward and ends when no key is left.
  for (size_t at = source.find(key); at != std::string::npos; at = source.find(key, at + 1)) {
    const size_t begin = at + key.size();
    values.push_back(source.substr(begin, source.find('"', begin) - begin));
  }
  return values;
}

// The page source picks every node on screen in one reply; it must find what a press at each
// node's tap point finds, one pick at a time, also where a parent's many children overlap.
TEST_F(WebDriverElementsPageSource, HittableValuesAreThoseOfAPickPerNode) {
  CQXSceneNode* scene = AddScene("main");
  auto* home = AddNode<CQXSceneView>(*scene, "Home", glm::vec2(0.0f), glm::vec2(1280.0f, 720.0f));
  auto* grid = AddNode<CQXSceneView>(*home, "grid", glm::vec2(0.0f), glm::vec2(1280.0f, 720.0f));
  // Filled in the order in which the page source writes its tags, each parent before its children
  // and siblings in the order they were added. The values are matched to the nodes by position
  // alone, so a node added elsewhere must be pushed here at the same place.
  std::vector<CQXSceneNode*> tagged = {home, grid};
  // Ten by six cells of 150 × 130, 120 apart: each covers the left and top edges of the next.
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 10; ++column) {
      // Columns are 135 apart and cells 150 wide, so neighbours overlap by 15 pixels; rows are 120
      // apart and 130 high, an overlap of 10. The first column starts at -40 and the last ends at
      // 1325, so both hang over the surface's edges, as does the bottom row, which ends at 740.
      const glm::vec2 at(-40.0f + 135.0f * static_cast<float>(column), 10.0f + 120.0f * static_cast<float>(row));
      CQXSceneNode* cell = AddNode<CQXSceneView>(*grid, "cell", at, glm::vec2(150.0f, 130.0f));
      tagged.push_back(cell);
      // Hides the cells whose row and column add up to 0, 7 or 14. The next line makes those with
      // sums 3 and 14 nearly transparent, so row 5, column 9 is both.
      if ((row + column) % 7 == 0) cell->SetVisibility(false);
      if ((row + column) % 11 == 3) cell->SetOpacity(0.01f);
      // Some cells hold a label over their middle; a few hold one that spills onto their neighbours.
      if (column % 3 == 1) {
        // In even rows the label is centred on the cell: 45 + 60 / 2 = 75, half of 150. In odd
        // rows it runs to 45 + 260 = 305, across the next cell and into the one after.
        const glm::vec2 size = row % 2 == 0 ? glm::vec2(60.0f, 40.0f) : glm::vec2(260.0f, 40.0f);
        tagged.push_back(AddNode<CQXSceneView>(*cell, "label", glm::vec2(45.0f, 45.0f), size));
      }
    }
  }
  // Drawn last: a banner over the middle of two rows covers the cells' centres there, but not all
  // of their corners.
  tagged.push_back(AddNode<CQXSceneView>(*grid, "banner", glm::vec2(0.0f, 280.0f), glm::vec2(1280.0f, 80.0f)));
  Settle();
  // The grid has 61 drawn children, 60 cells and the banner. With fewer than the index asks for,
  // the page source would not go through the pick index and the comparison would test nothing new.
  ASSERT_GE(grid->GetDrawChildCount(), CQXScenePickIndex::kSmallestIndexedParent);

  const std::vector<std::string> values = HittableValues(Reply("getsrc"));
  // An ASSERT, since the loop reads one value for each tagged node by position.
  ASSERT_EQ(values.size(), tagged.size());
  // Of the 81 tagged nodes more than 27 must be hittable and at least 11 must not be, so an answer
  // that is the same for all nodes fails.
  size_t hittable = 0;
  for (size_t i = 0; i < tagged.size(); ++i) {
    SCOPED_TRACE(i);
    // One separate pick for this node, the slow way that the page source's shared pass has to
    // agree with.
    const bool picked = CQXWebDriver::IsNodeHittable(tagged[i]);
    EXPECT_EQ(values[i], picked ? "true" : "false") << tagged[i]->GetName().GetStdString();
    hittable += picked ? 1 : 0;
  }
  // Both answers are common, so neither way of going wrong passes.
  EXPECT_GT(hittable, tagged.size() / 3);
  EXPECT_LT(hittable, tagged.size() - 10);

  // A filter on hittability picks the same.
  const std::string filtered = Reply("getelementsbyname", {"cell[@ishittable='true']", ""});
  size_t cells = 0;
  // Labels, the banner and the two containers are left out by name, as the search below asks for
  // cells. A true condition adds one.
  for (CQXSceneNode* node : tagged) cells += node->GetName() == CQXString("cell") && CQXWebDriver::IsNodeHittable(node);
  size_t listed = 0;
  // The word ELEMENT stands once in each listed handle, so counting it counts the nodes found.
  for (size_t at = filtered.find("ELEMENT"); at != std::string::npos; at = filtered.find("ELEMENT", at + 1)) ++listed;
  EXPECT_EQ(listed, cells) << filtered;
}

TEST(WebDriverElementsEscape, FiveCharactersBecomeEntitiesAndEntitiesAreEscapedAgain) {
  // Done in a single pass: the ampersands that the entities bring in are not escaped again, but
  // one already in the text is, even where it begins an entity.
  EXPECT_EQ(CQXWebDriver::EscapeXml(CQXString("a&b<c>d\"e'f")).GetStdString(), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(CQXWebDriver::EscapeXml(CQXString("&amp;")).GetStdString(), "&amp;amp;");
}

// Characters XML 1.0 does not allow are left out, whole, beside the entities; the ones it allows
// around them (tab, line ends, DEL, C1 controls, U+FFFD, U+FFFE's neighbours, pairs) stay.
TEST(WebDriverElementsEscape, CharactersXmlDoesNotAllowAreLeftOut) {
  // The first text is given its length, 7, because it holds a NUL that would end it early. Its
  // literal is split after \x01 since the c that follows would be read as another hex digit. In
  // the other rows EF BF BE and EF BF BF are U+FFFE and U+FFFF, which are dropped. A trailing ED
  // A0 is dropped as well, as those two bytes can only begin a surrogate, while a trailing EF BF
  // could still begin an allowed character and stays.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {std::string("a\0b\x01" "c\x1F<", 7), "abc&lt;"},
      {"\x08\x0B\x0C\x0E", ""},
      {"\t\n\r\x7F\xC2\x80\xC2\x9F", "\t\n\r\x7F\xC2\x80\xC2\x9F"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBF&", "xy&amp;"},
      {"\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF", "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF"},
      // Lone surrogates as malformed UTF-8 (U+D800, U+DFFF), one cut short by the end; U+D7FF and
      // U+10000 (a pair in UTF-16) stay.
      {"\xED\xA0\x80-\xED\xBF\xBF-\xED\xA0", "--"},
      {"\xED\x9F\xBF\xF0\x90\x80\x80", "\xED\x9F\xBF\xF0\x90\x80\x80"},
      {"\xEF\xBF", "\xEF\xBF"},
  };
  for (const auto& c : cases) {
    // Printed through gtest so that control bytes show up as escapes in a failure message.
    EXPECT_EQ(CQXWebDriver::EscapeXml(CQXString(c.text)).GetStdString(), c.written) << testing::PrintToString(c.text);
  }
}

}  // namespace
