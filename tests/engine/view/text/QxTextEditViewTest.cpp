// The text field and the password field on the protoc-made form (QxTextEditTestSupport.h): what
// the template gives them, editing by keys, by the keyboard bridge and by the pointer, the
// horizontal scrolling that keeps the caret in the box, Tab navigation between fields, the caret's
// blink, the clear button, and the password field's masking with its reveal time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../composition/QxCompositionTestSupport.h"
#include "QxLogCapture.h"
#include "QxTextEditTestSupport.h"
#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "renderer/QxMaterial.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxTrackTypes.h"
#include "view/button/QxPushButtonView.h"

namespace {

using qxtest::Key;
using qxtest::TextChanges;

// The codes a view reports to the scene manager's view-change listener.
class ViewChanges : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode* node, int32_t code) override {
    if (code >= QxNodeFocusableChanged && code <= QxNodeReturnKeyTypeChanged) {
      codes.emplace_back(node->GetName().GetStdString(), code);
    }
  }
  std::vector<std::pair<std::string, int32_t>> codes;
};

class TextEdit : public qxtest::TextFieldsOn<qxtest::CompositionScene> {
 protected:
  void SetUp() override {
    CompositionScene::SetUp();
    LoadForm();
  }
  void TearDown() override {
    m_manager->SetNodeObserver(nullptr);
    UnloadForm();
    CompositionScene::TearDown();
  }

  static int32_t CaretIndex(CQXTextEditView* field) {
    CQXKeyboardInputBridge::EditInfo info;
    field->GetEditInfo(info);
    return info.caret;
  }
  // The right edge of the text's ink, in the field's space.
  static float TextEnd(CQXTextEditView* field) {
    CQXTextSceneNode* text = TextNode(field);
    return text->GetPosition().x + text->GetCharacterBounds(0, text->GetTextLength()).z;
  }
  // A pointer event through the scene manager at a point of the form.
  bool Pointer(CQXEvent::Type type, float x, float y) {
    CQXActionEvent event(type);
    event.x = static_cast<int32_t>(x);
    event.y = static_cast<int32_t>(y);
    event.yFromBottom = 720 - event.y;
    const bool handled = m_manager->HandleEvent(m_dispatcher, &event);
    m_dispatcher->ProcessEvents();
    return handled;
  }
};

using PasswordTextEdit = TextEdit;

const CQXColor kGrey(0.6f, 0.6f, 0.6f, 1.0f);
const CQXColor kWhite(1.0f, 1.0f, 1.0f, 1.0f);

TEST_F(TextEdit, TheTemplateGivesTheBoxTheColoursAndTheParts) {
  EXPECT_FLOAT_EQ(m_name->GetBoxWidth(), 300.0f);
  EXPECT_FLOAT_EQ(m_name->GetInitialBoxWidth(), 300.0f);
  EXPECT_EQ(m_name->GetPlaceholderText().GetStdString(), "Name");
  EXPECT_EQ(m_name->GetPlaceholderTextColor(), kGrey);
  EXPECT_EQ(m_name->GetTextColor(), kWhite);
  EXPECT_EQ(m_name->GetInputType(), CQXTextEditView::Text);
  EXPECT_EQ(m_password->GetInputType(), CQXTextEditView::Password);
  EXPECT_EQ(TextNode(m_name)->FindNode(CQXString("InputProperties")), nullptr);
  // The made caret takes "caret-color" (#ffd700) and hides while the field is idle; the clear
  // button is out of the tree.
  CQXSceneNode* caret = Caret(m_name);
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->GetParent(), m_name);
  EXPECT_EQ(caret->GetMaterial(0)->GetColor(), CQXColor(1.0f, 215.0f / 255.0f, 0.0f, 1.0f));
  EXPECT_EQ(m_name->GetCaretColor(), caret->GetMaterial(0)->GetColor());
  EXPECT_FALSE(caret->IsVisible());
  EXPECT_EQ(m_name->FindNode(CQXString("Clear")), nullptr);
  EXPECT_FALSE(m_name->IsEditing());
  // What the keyboard is told of the field: its place on the screen among the rest.
  CQXKeyboardInputBridge::EditInfo info;
  m_email->GetEditInfo(info);
  EXPECT_EQ(info.placeholderText.GetStdString(), "Name");
  EXPECT_EQ(info.maximumLength, 200);
  EXPECT_EQ((std::vector<int32_t>{info.x, info.y, info.width, info.height}), (std::vector<int32_t>{120, 130, 400, 60}));

  // An empty field shows the placeholder in its colour, the first character switches to the text
  // colour, the clear button comes while there is text, and deleting the last character brings
  // the placeholder back.
  EXPECT_EQ(Shown(m_name), "Name");
  EXPECT_EQ(TextNode(m_name)->GetTextColor(0), kGrey);
  Edit(m_name);
  EXPECT_TRUE(caret->IsVisible());
  Type("a");
  EXPECT_EQ(Shown(m_name), "a");
  EXPECT_EQ(TextNode(m_name)->GetTextColor(0), kWhite);
  CQXSceneNode* clear = m_name->FindNode(CQXString("Clear"));
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(clear->IsVisible());
  EXPECT_TRUE(Press(CQXKeyEvent::Backspace));
  EXPECT_EQ(Shown(m_name), "Name");
  EXPECT_EQ(TextNode(m_name)->GetTextColor(0), kGrey);
  EXPECT_EQ(m_name->FindNode(CQXString("Clear")), nullptr);
}

TEST_F(TextEdit, InitRefusesATemplateWithoutAUsableTextNodeOrBox) {
  const std::string sources =
      "sources { uid: 1 srctype: AE_SOLID_SRC name: 'white' color { red: 1 green: 1 blue: 1 } width: 4 height: 4 }"
      " sources { uid: 2 srctype: AE_FONT_SRC name: 'DejaVu Sans' file_name: 'fonts/DejaVuSans.ttf'"
      " style_name: 'Book' }";
  const std::string properties =
      " layer { id: 2 name: 'InputProperties' parentid: 1 sourceid: 1" " transform { position { x: 200 } } }";
  const auto text = [](const std::string& info) {
    return "layer { id: 1 name: 'Text' textinfo { fontName: 'DejaVu Sans' isLabel: true text: 'Hint' " + info + " } }";
  };
  struct Case {
    const char* what;
    std::string composition;
    bool initialised;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no Text", "layer { id: 3 name: 'Other' sourceid: 1 }", false, {"Missing node with name : Text"}},
      {"a Text that is no text node",
       "layer { id: 1 name: 'Text' sourceid: 1 }" + properties,
       false,
       {"Node found by the name \"Text\" but failed to be dynamically cast to \"CQXTextSceneNode\".",
        "Missing node with name : Text"}},
      {"no InputProperties", text("isPointText: true"), false, {"Missing node with name : InputProperties"}},
      {"box text",
       text("boundsWidth: 300 boundsHeight: 40") + properties,
       false,
       {"Text node must be point type and left justified"}},
      {"right-aligned",
       text("isPointText: true justification: AE_TEXT_RIGHT") + properties,
       false,
       {"Text node must be point type and left justified"}},
      {"InputProperties at the text's origin",
       text("isPointText: true") + " layer { id: 2 name: 'InputProperties' parentid: 1 sourceid: 1 }",
       false,
       {"Invalid caret position : must be placed at the max text size"}},
      {"a Clear that is no button",
       text("isPointText: true") + properties + " layer { id: 3 name: 'Clear' sourceid: 1 }",
       true,
       {"Node found by the name \"Clear\" but failed to be dynamically cast to \"CQXPushButtonView\"."}},
      {"an unknown input type",
       "properties { key: 'input-type' value: 'zip' } " + text("isPointText: true") + properties,
       true,
       {"Composition Input type [zip] is not recognized while intializing [field] "}},
  };
  InstallFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto field = std::make_unique<CQXTextEditView>();
    ASSERT_TRUE(field->BuildTree(m_manager.get(),
                                 qxtest::CompositionAsset(qxtest::CompositionMessage(c.composition, sources)), 0));
    field->SetName("field");
    qxtest::LogCapture log;
    EXPECT_EQ(field->Init(), c.initialised);
    std::vector<std::string> errors;
    for (const qxtest::CapturedLine& line : log.Lines())
      if (line.severity == CQXLogSeverity::Error) errors.push_back(line.message);
    EXPECT_EQ(errors, c.messages);
  }
}

TEST_F(TextEdit, TheSecondPropertySpellingsAndAMultiLineTextWork) {
  InstallFont();
  const std::string composition =
      "properties { key: 'input_type' value: 'email' } properties { key: 'default_text' value: 'Your\\nmail' }"
      " layer { id: 1 name: 'Text' textinfo { fontName: 'DejaVu Sans' isPointText: true isLabel: true"
      " text: 'A\\nB' } } layer { id: 2 name: 'InputProperties' parentid: 1 sourceid: 1"
      " transform { position { x: 200 } } }";
  auto field = std::make_unique<CQXTextEditView>();
  ASSERT_TRUE(field->BuildTree(
      m_manager.get(),
      qxtest::CompositionAsset(qxtest::CompositionMessage(
          composition, "sources { uid: 1 srctype: AE_SOLID_SRC name: 's' color { red: 1 } width: 4 height: 4 }")),
      0));
  qxtest::LogCapture log;
  ASSERT_TRUE(field->Init());
  EXPECT_TRUE(log.Contains(
      "A multiline text node was provided, but multiline text is not supported in this text edit " "view. Multiline mode will be disabled on the provided text node."));
  EXPECT_FALSE(TextNode(field.get())->IsMultiLine());
  EXPECT_EQ(field->GetInputType(), CQXTextEditView::Email);
  EXPECT_EQ(field->GetPlaceholderText().GetStdString(), "Yourmail");
}

TEST_F(TextEdit, ATemplatesBlinkTimelineLoopsWhileEditingUnlessItSwitchesVisibility) {
  InstallFont();
  // "Blink": 100 ms over one track of the given type.
  const auto blinking = [this](uint8_t trackType) {
    auto store = std::make_shared<CQXTimelineBackingStore>();
    CQXTimelineTrack* track = store->AddTrack(0, trackType, CQXString("Caret"));
    CQXTimelineKeyTimeDescription key;
    key.value = CQXVariant(1.0f);
    track->AddKeyTime(key);
    key.duration = 100;
    key.value = CQXVariant(0.0f);
    track->AddKeyTime(key);
    store->UpdateDuration();
    store->AddMarker(CQXString("Blink"), 0, 100, {}, {});
    auto source = std::make_shared<CQXAssetTimelineSource>();
    source->SetBackingStore(store);
    std::shared_ptr<CQXAssetViewTemplate> asset = qxtest::CompositionAsset(qxtest::CompositionMessage(
        "layer { id: 1 name: 'Text' textinfo { fontName: 'DejaVu Sans' isPointText: true } }" " layer { id: 2 name: 'InputProperties' parentid: 1 sourceid: 1 transform { position { x: 200 } } }",
        "sources { uid: 1 srctype: AE_SOLID_SRC name: 's' color { red: 1 } width: 4 height: 4 }"));
    asset->GetTemplate()->SetTimelineSource(source);
    auto field = std::make_unique<CQXTextEditView>();
    EXPECT_TRUE(field->BuildTree(m_manager.get(), asset, 0));
    return field;
  };

  std::unique_ptr<CQXTextEditView> field = blinking(QxTrackTypes::Opacity);
  ASSERT_TRUE(field->Init());
  CQXAbstractTimeline* blink = field->GetTimeline("Blink", CQXSceneView::Auto);
  ASSERT_NE(blink, nullptr);
  field->BeginEditing();
  EXPECT_TRUE(blink->IsRunning());
  EXPECT_TRUE(Caret(field.get())->IsVisible());
  Wait(1000);
  EXPECT_TRUE(blink->IsRunning());
  field->EndEditing();
  EXPECT_FALSE(blink->IsRunning());
  EXPECT_FALSE(Caret(field.get())->IsVisible());

  EXPECT_FALSE(blinking(QxTrackTypes::Visibility)->Init());
}

TEST_F(TextEdit, KeysEditTheTextAndMoveTheCaret) {
  Edit(m_name);
  TextChanges changes(*m_name);
  Type("abc");
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"a|", "ab|a", "abc|ab"}));
  struct Step {
    const char* what;
    Key key;
    bool handled;
    const char* text;
    int32_t caret;
    std::vector<std::string> changes;
  };
  const Step steps[] = {
      {"Backspace", Key{CQXKeyEvent::Backspace}, true, "ab", 2, {"ab|abc"}},
      {"Home", Key{CQXKeyEvent::Home}, true, "ab", 0, {}},
      {"Backspace at 0 goes on to others", Key{CQXKeyEvent::Backspace}, false, "ab", 0, {}},
      {"ArrowLeft at 0", Key{CQXKeyEvent::ArrowLeft}, true, "ab", 0, {}},
      {"ArrowRight", Key{CQXKeyEvent::ArrowRight}, true, "ab", 1, {}},
      {"Delete", Key{CQXKeyEvent::Delete}, true, "a", 1, {"a|ab"}},
      {"Delete at the end goes on to others", Key{CQXKeyEvent::Delete}, false, "a", 1, {}},
      {"ArrowLeft", Key{CQXKeyEvent::ArrowLeft}, true, "a", 0, {}},
      {"End moves but is not handled", Key{CQXKeyEvent::End}, false, "a", 1, {}},
      {"ArrowUp is swallowed", Key{CQXKeyEvent::ArrowUp}, true, "a", 1, {}},
      {"ArrowDown is swallowed", Key{CQXKeyEvent::ArrowDown}, true, "a", 1, {}},
      {"ArrowRight at the end", Key{CQXKeyEvent::ArrowRight}, true, "a", 1, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Press(step.key), step.handled);
    EXPECT_EQ(m_name->GetText().GetStdString(), step.text);
    EXPECT_EQ(CaretIndex(m_name), step.caret);
    EXPECT_EQ(changes.Take(), step.changes);
    EXPECT_EQ(Focused(), m_name);
    EXPECT_TRUE(m_name->IsEditing());
  }
  // At the maximum length a typed character is taken, inserts nothing and still reports a change.
  m_name->SetMaximumLength(1);
  EXPECT_TRUE(Send(CQXEvent::KeyInput, Key{CQXKeyEvent::Alphanumeric, U'z'}));
  EXPECT_EQ(m_name->GetText().GetStdString(), "a");
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"a|a"}));
  // KeyInput of other key codes, or without a character, is not taken.
  EXPECT_FALSE(Send(CQXEvent::KeyInput, Key{CQXKeyEvent::Enter, U'q'}));
  EXPECT_FALSE(Send(CQXEvent::KeyInput, Key{CQXKeyEvent::Alphanumeric, 0}));
  EXPECT_TRUE(changes.Take().empty());
}

TEST_F(TextEdit, EnterEndsEditingOrMovesOnAndAlwaysPressesReturn) {
  int returns = 0;
  int ended = 0;
  m_name->ReturnKeyPressed.Connect([&](CQXKeyboardInputBridge::Receiver*) { ++returns; });
  m_name->EditingEnded.Connect([&](CQXTextEditView*) { ++ended; });

  Edit(m_name);
  m_keyboard.Take();
  EXPECT_TRUE(Press(CQXKeyEvent::Enter));
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_EQ(Focused(), m_name);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(m_keyboard.Take(), (std::vector<std::string>{"hide"}));

  // A "\n" from the keyboard presses return and inserts nothing.
  Edit(m_name);
  EXPECT_FALSE(m_name->InsertText(CQXString("\n")));
  EXPECT_EQ(returns, 2);
  EXPECT_TRUE(m_name->GetText().IsEmpty());

  // Return key type next: on to the next text field in reading order, which begins editing.
  int changes = 0;
  m_name->SetReturnKeyType(CQXTextEditView::kReturnKeyNext);
  m_name->TextChanged.Connect([&](const CQXString&, const CQXString&) { ++changes; });
  EXPECT_TRUE(Press(CQXKeyEvent::Enter));
  EXPECT_EQ(returns, 3);
  EXPECT_EQ(Focused(), m_email);
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_TRUE(m_email->IsEditing());
  EXPECT_EQ(changes, 0);

  // Escape and Gamepad1 end editing.
  for (CQXKeyEvent::KeyCode code : {CQXKeyEvent::Escape, CQXKeyEvent::Gamepad1}) {
    Edit(m_email);
    EXPECT_TRUE(Press(code));
    EXPECT_FALSE(m_email->IsEditing());
  }
}

TEST_F(TextEdit, ControlTabMovesBetweenTextFieldsOnlyAndKeepsTheKeyboardUp) {
  // A focusable view that is no text field, between Name and Email.
  auto button = std::make_unique<CQXSceneView>();
  button->SetName("Button");
  button->SetSceneManager(m_manager.get());
  button->SetSize(glm::vec3(400.0f, 20.0f, 0.1f));
  button->SetQuadMeshFromSize();
  button->SetPosition(glm::vec3(120.0f, 105.0f, 0.0f));
  button->SetFocusable(true);
  CQXSceneView* other = static_cast<CQXSceneView*>(m_form->AddChild(std::move(button)));
  Frame();

  Edit(m_name);
  EXPECT_TRUE(m_keyboard.shown);
  m_keyboard.Take();
  // From a remote (a device id): the next field shows the keyboard for itself.
  EXPECT_TRUE(Press(Key{CQXKeyEvent::Tab, 0, true, false, 1}));
  EXPECT_EQ(Focused(), m_email);
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_TRUE(m_email->IsEditing());
  EXPECT_EQ(m_keyboard.Take(), (std::vector<std::string>{"receiver Email", "show Email", "caret 0 0"}));
  EXPECT_TRUE(m_keyboard.shown);

  // Backwards, from a keyboard: the keyboard stays up and is not asked again.
  EXPECT_TRUE(Press(Key{CQXKeyEvent::Tab, 0, true, true}));
  EXPECT_EQ(Focused(), m_name);
  EXPECT_TRUE(m_name->IsEditing());
  EXPECT_FALSE(m_email->IsEditing());
  EXPECT_TRUE(m_keyboard.Take().empty());
  EXPECT_TRUE(m_keyboard.shown);

  // Tab without Control is the focus engine's: focus goes to the next view, no text field, and
  // the keyboard goes down.
  EXPECT_FALSE(Press(CQXKeyEvent::Tab));
  EXPECT_EQ(Focused(), other);
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_FALSE(m_keyboard.shown);
}

TEST_F(TextEdit, TheKeyboardsEditsUseOneHalfOpenSelectionAndStayInsideTheText) {
  TextChanges changes(*m_name);
  // Not editing: the keyboard's edits are refused.
  EXPECT_FALSE(m_name->InsertText(CQXString("x")));
  EXPECT_FALSE(m_name->DeleteText(1, 1));
  m_name->UpdateText(CQXString("x"), 1);
  EXPECT_TRUE(m_name->GetText().IsEmpty());

  Edit(m_name);
  m_name->SetText(CQXString("abc"), false);
  m_name->SetCaretPosition(1);
  changes.Take();
  m_keyboard.Take();

  // Two composed characters at caret 1 of three: five characters, the caret after them and
  // [1, 3) selected; composing again replaces exactly them, the "b" after them stays.
  EXPECT_TRUE(m_name->SetComposingText(CQXString("xy")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "axybc");
  EXPECT_EQ(CaretIndex(m_name), 3);
  EXPECT_TRUE(m_name->SetComposingText(CQXString("XYZ")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "aXYZbc");
  EXPECT_EQ(CaretIndex(m_name), 4);
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"axybc|abc", "aXYZbc|axybc"}));

  // An empty range is no selection; a committed text replaces a selection.
  EXPECT_TRUE(m_name->ClearSelection());
  EXPECT_TRUE(m_name->SetSelection(3, 3));
  EXPECT_TRUE(m_name->SetComposingText(CQXString("!")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "aXYZ!bc");
  EXPECT_TRUE(m_name->SetSelection(1, 4));
  EXPECT_TRUE(m_name->CommitText(CQXString("-")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "a-!bc");
  EXPECT_EQ(CaretIndex(m_name), 2);
  // A range past the end is held to the text.
  EXPECT_TRUE(m_name->SetSelection(3, 40));
  EXPECT_TRUE(m_name->SetComposingText(CQXString("?")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "a-!?");
  EXPECT_EQ(CaretIndex(m_name), 4);
  EXPECT_TRUE(m_name->ClearSelection());
  changes.Take();
  m_keyboard.Take();

  // The keyboard's caret is held to 0 .. length; its text loses line feeds and is cut to the
  // maximum length, as SetText's.
  struct Update {
    std::string text;
    int32_t caret;
    const char* stored;
    int32_t storedCaret;
  };
  const Update updates[] = {
      {"hello", 99, "hello", 5},
      {"hello", -3, "hello", 0},
      {"he\nllo", 2, "hello", 2},
      {std::string(250, 'w'), 250, nullptr, 200},
  };
  for (const Update& update : updates) {
    SCOPED_TRACE(update.text.substr(0, 8));
    m_name->UpdateText(CQXString(update.text), update.caret);
    EXPECT_EQ(m_name->GetText().GetStdString(), update.stored != nullptr ? update.stored : std::string(200, 'w'));
    EXPECT_EQ(CaretIndex(m_name), update.storedCaret);
  }
  EXPECT_EQ(changes.Take().size(), 2u);
  m_name->SetCaretPosition(-1);
  EXPECT_EQ(CaretIndex(m_name), 0);
  m_name->SetCaretPosition(201);
  EXPECT_EQ(CaretIndex(m_name), 200);

  // One DeleteText reports the text before it, both sides erased.
  m_name->UpdateText(CQXString("hello"), 3);
  changes.Take();
  m_keyboard.Take();
  EXPECT_TRUE(m_name->DeleteText(2, 1));
  EXPECT_EQ(m_name->GetText().GetStdString(), "ho");
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"ho|hello"}));
  // Nothing to erase: no change reported, the caret all the same.
  EXPECT_TRUE(m_name->DeleteText(0, 0));
  EXPECT_TRUE(changes.Take().empty());

  // Inserted text is cut to the room left.
  m_name->SetMaximumLength(5);
  EXPECT_TRUE(m_name->InsertText(CQXString("abcdef")));
  EXPECT_EQ(m_name->GetText().GetStdString(), "habco");
  EXPECT_EQ(CaretIndex(m_name), 4);
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"habco|ho"}));
  EXPECT_EQ(m_keyboard.Take(), (std::vector<std::string>{"caret 1 1", "caret 1 1", "caret 4 4"}));
}

TEST_F(TextEdit, ALowerMaximumLengthCutsTheTextOnce) {
  ViewChanges observer;
  m_manager->SetNodeObserver(&observer);
  Edit(m_name);
  m_name->SetText(CQXString("abcde"), false);
  m_name->SetCaretPosition(4);
  TextChanges changes(*m_name);
  observer.codes.clear();
  m_name->SetMaximumLength(2);
  EXPECT_EQ(m_name->GetText().GetStdString(), "ab");
  EXPECT_EQ(Shown(m_name), "ab");
  EXPECT_EQ(CaretIndex(m_name), 2);
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"ab|abcde"}));
  m_name->SetMaximumLength(2);
  m_name->SetMaximumLength(5);
  EXPECT_TRUE(changes.Take().empty());
  EXPECT_EQ(observer.codes,
            (decltype(observer.codes){{"Name", QxNodeMaximumLengthChanged}, {"Name", QxNodeMaximumLengthChanged}}));
}

TEST_F(TextEdit, SettersReportTheirChangesAndAFieldThatIsNotEditableTakesNoInput) {
  ViewChanges observer;
  m_manager->SetNodeObserver(&observer);
  m_name->SetPlaceholderText(CQXString("Name"), false);
  m_name->SetPlaceholderText(CQXString("Full\r\nname"), false);
  EXPECT_EQ(Shown(m_name), "Fullname");
  m_name->SetPlaceholderTextColor(kWhite);
  EXPECT_EQ(TextNode(m_name)->GetTextColor(0), kWhite);
  m_name->SetTextColor(kGrey);
  m_name->SetReturnKeyType(4);
  EXPECT_EQ(m_name->GetReturnKeyType(), 4);
  {
    qxtest::LogCapture log;
    EXPECT_FALSE(m_name->SetBoxWidth(0.0f));
    EXPECT_TRUE(log.Contains("Invalid box width: must be greater than 0."));
  }
  EXPECT_FLOAT_EQ(m_name->GetBoxWidth(), 300.0f);
  EXPECT_TRUE(m_name->SetBoxWidth(100.0f));
  EXPECT_FLOAT_EQ(m_name->GetInitialBoxWidth(), 300.0f);

  int ended = 0;
  m_name->EditingEnded.Connect([&](CQXTextEditView*) { ++ended; });
  Edit(m_name);
  m_name->SetEditable(false);
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(Press(CQXKeyEvent::Select));
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_EQ(observer.codes, (decltype(observer.codes){{"Name", QxNodePlaceholderTextChanged},
                                                      {"Name", QxNodePlaceholderColorChanged},
                                                      {"Name", QxNodeTextColorChanged},
                                                      {"Name", QxNodeReturnKeyTypeChanged},
                                                      {"Name", QxNodeEditableChanged}}));
}

TEST_F(TextEdit, TheTextScrollsToKeepTheCaretInTheBox) {
  // The box runs from the text's origin, x 12, to 312.
  constexpr float kLeft = 12.0f;
  constexpr float kRight = 312.0f;
  Edit(m_name);
  Type("The quick brown fox jumps over the lazy dog");
  CQXSceneNode* caret = Caret(m_name);
  EXPECT_FLOAT_EQ(caret->GetPosition().x, kRight);
  EXPECT_NEAR(TextEnd(m_name), kRight, 0.01f);
  EXPECT_LT(TextNode(m_name)->GetTextOffset(), -200.0f);

  // Left through the text: the caret stays put while it is inside the box; once past its left
  // edge the text scrolls so that the caret sits on that edge.
  int leftEdge = 0;
  for (int i = 0; i < 40; ++i) {
    Press(CQXKeyEvent::ArrowLeft);
    const float x = caret->GetPosition().x;
    EXPECT_GE(x, kLeft - 0.01f);
    EXPECT_LE(x, kRight + 0.01f);
    if (std::fabs(x - kLeft) < 0.01f) ++leftEdge;
  }
  EXPECT_GT(leftEdge, 5);
  Press(CQXKeyEvent::Home);
  EXPECT_FLOAT_EQ(TextNode(m_name)->GetTextOffset(), 0.0f);
  EXPECT_FLOAT_EQ(caret->GetPosition().x, kLeft);

  // Deleting from the end of a scrolled text keeps its end on the box's right edge until it fits.
  Press(CQXKeyEvent::End);
  for (int i = 0; i < 4; ++i) Press(CQXKeyEvent::ArrowLeft);
  bool fits = false;
  for (int i = 0; i < 40 && !fits; ++i) {
    Press(CQXKeyEvent::Backspace);
    fits = TextNode(m_name)->GetTextOffset() == 0.0f;
    if (!fits) {
      EXPECT_NEAR(TextEnd(m_name), kRight, 0.01f) << i;
    }
  }
  EXPECT_TRUE(fits);
  EXPECT_LT(TextEnd(m_name), kRight);
  // The text is drawn from its own left edge to the field's right edge.
  const CQXAABB& clip = TextNode(m_name)->GetClipBox();
  EXPECT_FLOAT_EQ(clip.GetMin().x, 120.0f + kLeft);
  EXPECT_FLOAT_EQ(clip.GetMax().x, 120.0f + 400.0f);
}

TEST_F(TextEdit, TheCaretBlinksStaysSolidWhileTypingAndStaysHiddenWhenDisabled) {
  Edit(m_name);
  CQXSceneNode* caret = Caret(m_name);
  EXPECT_TRUE(caret->IsVisible());
  Wait(520);
  EXPECT_TRUE(caret->IsVisible());
  Wait(20);
  EXPECT_FALSE(caret->IsVisible());
  Wait(530);
  EXPECT_TRUE(caret->IsVisible());
  Wait(500);
  Type("a");
  Wait(500);
  EXPECT_TRUE(caret->IsVisible());
  Press(CQXKeyEvent::Escape);
  EXPECT_FALSE(caret->IsVisible());
  Wait(1100);
  EXPECT_FALSE(caret->IsVisible());

  // Disabled: hidden while editing, through the blink and after the clear button.
  m_email->DisableCaret();
  Edit(m_email);
  Type("xy");
  EXPECT_FALSE(Caret(m_email)->IsVisible());
  Wait(600);
  EXPECT_FALSE(Caret(m_email)->IsVisible());
  auto* clear = m_email->FindNode<CQXPushButtonView>(CQXString("Clear"));
  ASSERT_NE(clear, nullptr);
  clear->ButtonClicked.Emit(0);
  EXPECT_FALSE(Caret(m_email)->IsVisible());
}

TEST_F(TextEdit, TheClearButtonErasesTheTextAndTellsTheKeyboard) {
  Edit(m_email);
  Type("me@x");
  TextChanges changes(*m_email);
  m_keyboard.Take();
  auto* clear = m_email->FindNode<CQXPushButtonView>(CQXString("Clear"));
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->IsFocusable());
  clear->ButtonClicked.Emit(0);
  EXPECT_TRUE(m_email->GetText().IsEmpty());
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{"|me@x"}));
  EXPECT_EQ(m_keyboard.Take(), (std::vector<std::string>{"text Email ''", "receiver Email"}));
  EXPECT_EQ(m_email->FindNode(CQXString("Clear")), nullptr);
  EXPECT_TRUE(m_email->IsEditing());
}

TEST_F(TextEdit, APointerPlacesTheCaretAndADragPastTheBoxScrollsFiveCharactersATick) {
  // Idle, a click takes focus, places the caret where it lands and begins editing.
  Edit(m_name);
  Type("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz");
  Press(CQXKeyEvent::Home);
  Press(CQXKeyEvent::Escape);
  m_keyboard.Take();
  CQXTextSceneNode* text = TextNode(m_name);
  const auto at = [text](int32_t index) { return 120.0f + 12.0f + text->GetCharacterBounds(0, index).z + 1.0f; };
  Pointer(CQXEvent::ActionDown, at(2), 70.0f);
  Pointer(CQXEvent::ActionUp, at(2), 70.0f);
  EXPECT_TRUE(m_name->IsEditing());
  EXPECT_EQ(CaretIndex(m_name), 3);
  EXPECT_EQ(m_keyboard.Take(),
            (std::vector<std::string>{"refresh Name", "caret 3 3", "receiver Name", "receiver Name", "show Name"}));

  // Pressed and dragged 15 units inside the box: the pointer stays free and the caret follows it.
  Pointer(CQXEvent::ActionDown, at(2), 70.0f);
  Pointer(CQXEvent::ActionMove, at(2) + 15.0f, 70.0f);
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
  const int32_t start = CaretIndex(m_name);
  EXPECT_GT(start, 3);
  // Dragged past the box's right edge (x 432) by more than a tenth of the box, the pointer is
  // taken and each tick moves the caret past the character under the pointer by five: the first
  // after 50 ms, then every 37 ms (the frames are 10 ms apart).
  Pointer(CQXEvent::ActionMove, 510.0f, 70.0f);
  EXPECT_EQ(m_manager->GetCapturedNode(0), m_name);
  std::vector<int> ticks;
  int32_t last = CaretIndex(m_name);
  for (int t = 10; t <= 170; t += 10) {
    Wait(10);
    const int32_t caret = CaretIndex(m_name);
    if (caret == last) continue;
    ticks.push_back(t);
    EXPECT_GE(caret - last, 5) << t;
    last = caret;
  }
  EXPECT_EQ(ticks, (std::vector<int>{50, 90, 130, 170}));
  EXPECT_FLOAT_EQ(Caret(m_name)->GetPosition().x, 312.0f);
  Pointer(CQXEvent::ActionUp, 510.0f, 70.0f);
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
  Wait(100);
  EXPECT_EQ(CaretIndex(m_name), last);

  // A long press tells the keyboard where the caret is on the screen: on the box's edge, from the
  // caret's top to the baseline.
  m_keyboard.Take();
  Pointer(CQXEvent::ActionDown, 300.0f, 70.0f);
  Wait(1000);
  Pointer(CQXEvent::ActionUp, 300.0f, 70.0f);
  const std::vector<std::string> calls = m_keyboard.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().substr(0, 7), "rect 0 ");
  int kind = -1;
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  ASSERT_EQ(std::sscanf(calls.front().c_str(), "rect %d %d %d %d %d", &kind, &x1, &y1, &x2, &y2), 5);
  EXPECT_EQ(y1, 40 + 42 - 28);
  EXPECT_EQ(y2, 40 + 42);
}

// ---- Password ----

TEST_F(PasswordTextEdit, TheLastTypedCharacterShowsUntilTheRevealTimeHasPassed) {
  Edit(m_password);
  Type("a");
  EXPECT_EQ(Shown(m_password), "a");
  Type("x");
  EXPECT_EQ(Shown(m_password), "\u2022x");
  EXPECT_EQ(m_password->GetText().GetStdString(), "ax");
  Wait(1990);
  EXPECT_EQ(Shown(m_password), "\u2022x");
  Wait(20);
  EXPECT_EQ(Shown(m_password), "\u2022\u2022");
}

TEST_F(PasswordTextEdit, EverythingButTypingAtTheEndMasksAtOnce) {
  Edit(m_password);
  Type("abc");
  EXPECT_EQ(Shown(m_password), "\u2022\u2022c");
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* shown;
  };
  const Step steps[] = {
      {"Backspace at the end never shows the new last character", [&] { Press(CQXKeyEvent::Backspace); },
       "\u2022\u2022"},
      {"typing in the middle",
       [&] {
         Press(CQXKeyEvent::ArrowLeft);
         Type("d");
       },
       "\u2022\u2022\u2022"},
      {"the keyboard's commit",
       [&] {
         Press(CQXKeyEvent::End);
         m_password->CommitText(CQXString("e"));
       },
       "\u2022\u2022\u2022\u2022"},
      {"the keyboard's insert at the end", [&] { m_password->InsertText(CQXString("f")); },
       "\u2022\u2022\u2022\u2022f"},
      {"a key press", [&] { Press(CQXKeyEvent::ArrowUp); }, "\u2022\u2022\u2022\u2022\u2022"},
      {"the keyboard appending, caret at the end", [&] { m_password->UpdateText(CQXString("adbefg"), 6); },
       "\u2022\u2022\u2022\u2022\u2022g"},
      {"the keyboard changing the middle", [&] { m_password->UpdateText(CQXString("adXefg"), 6); },
       "\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"the keyboard deleting", [&] { m_password->DeleteText(1, 0); }, "\u2022\u2022\u2022\u2022\u2022"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Shown(m_password), step.shown);
  }
  EXPECT_EQ(m_password->GetText().GetStdString(), "adXef");
}

TEST_F(PasswordTextEdit, MaskingSwitchesAndTheMaskIsOneCodePoint) {
  ViewChanges observer;
  m_manager->SetNodeObserver(&observer);
  // Empty, the placeholder shows unmasked.
  EXPECT_EQ(Shown(m_password), "Name");
  EXPECT_TRUE(m_password->IsMasked());
  EXPECT_EQ(m_password->GetMaskCharacter(), 0x2022u);
  EXPECT_EQ(m_password->GetRevealDuration(), 2000u);
  Edit(m_password);
  Type("pw");
  m_password->SetMasked(false);
  EXPECT_EQ(Shown(m_password), "pw");
  m_password->SetMasked(true);
  EXPECT_EQ(Shown(m_password), "\u2022\u2022");
  m_password->SetMasked(true);
  EXPECT_EQ(observer.codes,
            (decltype(observer.codes){{"Password", QxNodeMaskingChanged}, {"Password", QxNodeMaskingChanged}}));

  m_password->SetMaskCharacter(U'*');
  Type("d");
  Wait(2000);
  EXPECT_EQ(Shown(m_password), "***");
  m_password->SetMaskCharacter(0x1F512);
  m_password->SetRevealDuration(500);
  EXPECT_EQ(m_password->GetRevealDuration(), 500u);
  Type("e");
  Wait(500);
  EXPECT_EQ(TextNode(m_password)->GetText().GetLength(), 4u);
  EXPECT_EQ(Shown(m_password), "\U0001F512\U0001F512\U0001F512\U0001F512");
  // SetText masks at once.
  m_password->SetText(CQXString("secret"), false);
  EXPECT_EQ(TextNode(m_password)->GetText().GetLength(), 6u);
  EXPECT_EQ(TextNode(m_password)->GetText().GetCodePointAt(5), U'\U0001F512');
}

}  // namespace
