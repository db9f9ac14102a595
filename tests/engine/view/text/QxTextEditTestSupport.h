#pragma once
// Text fields as a program has them: the protoc-made form comp_text_fields (three fields built
// from comp_text_field, the last a password field; each field with a clear button from
// comp_clear_button) loaded as a scene through the composition build, with DejaVu Sans, a 120 DPI
// screen, the application's default dispatcher (focus events arrive as in the program), the
// framework clock on a fixed 10 ms step, and a keyboard bridge that records what the fields tell
// it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "gpu/QxScreen.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/text/QxPasswordTextEditView.h"
#include "view/text/QxTextEditView.h"

namespace qxtest {

// Records the bridge calls a field makes, by the name of the receiver's view; counts the input
// activity, which goes with nearly every call.
class RecordingKeyboard : public CQXKeyboardInputBridge {
 public:
  std::vector<std::string> calls;
  int activity = 0;
  bool shown = false;

  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

 protected:
  void OnReceiverChanged(Receiver* receiver) override { calls.push_back("receiver " + NameOf(receiver)); }
  bool OnShowKeyboard(Receiver* receiver) override {
    shown = true;
    calls.push_back("show " + NameOf(receiver));
    return true;
  }
  bool OnHideKeyboard() override {
    shown = false;
    calls.push_back("hide");
    return true;
  }
  bool OnIsKeyboardShown() override { return shown; }
  void OnReceiverUpdated(Receiver* receiver) override { calls.push_back("refresh " + NameOf(receiver)); }
  void OnSelectionChanged(int32_t start, int32_t end) override {
    calls.push_back("caret " + std::to_string(start) + " " + std::to_string(end));
  }
  void OnTextChanged(const CQXString& text, Receiver* receiver) override {
    calls.push_back("text " + NameOf(receiver) + " '" + text.GetStdString() + "'");
  }
  void OnReceiverGeometryChanged(int32_t kind, float x1, float y1, float x2, float y2) override {
    calls.push_back("rect " + std::to_string(kind) + " " + std::to_string(static_cast<int>(x1)) + " " +
                    std::to_string(static_cast<int>(y1)) + " " + std::to_string(static_cast<int>(x2)) + " " +
                    std::to_string(static_cast<int>(y2)));
  }
  void OnEditing() override { ++activity; }

 private:
  static std::string NameOf(Receiver* receiver) {
    auto* view = dynamic_cast<CQXSceneView*>(receiver);
    return view != nullptr ? view->GetName().GetStdString() : "?";
  }
};

// A key event for the scene manager.
struct Key {
  CQXKeyEvent::KeyCode code = CQXKeyEvent::Alphanumeric;
  uint32_t character = 0;
  bool control = false;
  bool shift = false;
  uint8_t deviceId = 0;
};

// The scene and the keyboard around a fixture with the framework and a scene manager (Base: the
// composition tests' CompositionScene on the null renderer, or one on a headless GL context).
template <class Base>
class TextFieldsOn : public Base {
 protected:
  static constexpr uint64_t kStepMicroseconds = 10000;

  // Loads and stages the form; the fields are idle, nothing focused.
  void LoadForm() {
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
    m_dispatcher = std::make_shared<CQXEventDispatcher>();
    m_dispatcher->AddEventHandler(this->m_manager.get());
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
    this->Clock().SetFixedTimeStep(kStepMicroseconds);
    this->InstallFont();
    this->InstallComposition("clear_button");
    this->InstallComposition("text_field");
    this->InstallComposition("text_fields");
    this->Rescan();
    std::unique_ptr<CQXSceneNode> scene = this->m_manager->LoadScene(
        CQXString("text_fields.layout"), CQXSceneManager::None, CQXSceneManager::Start, CQXSceneManager::Start, 0);
    ASSERT_NE(scene, nullptr);
    m_form = QxRuntimeCast<CQXSceneView>(scene.get());
    ASSERT_NE(m_form, nullptr);
    ASSERT_TRUE(this->m_manager->AddScene(CQXString("form"), scene, 0, false, nullptr));
    ASSERT_TRUE(this->m_manager->StageScene(CQXString("form")));
    m_name = m_form->FindNode<CQXTextEditView>(CQXString("Name"));
    m_email = m_form->FindNode<CQXTextEditView>(CQXString("Email"));
    m_password = m_form->FindNode<CQXPasswordTextEditView>(CQXString("Password"));
    ASSERT_NE(m_name, nullptr);
    ASSERT_NE(m_email, nullptr);
    ASSERT_NE(m_password, nullptr);
    CQXInputBridgeLocator::RegisterKeyboardInputBridge(&m_keyboard);
    Frame();
  }
  void UnloadForm() {
    CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    m_dispatcher.reset();
    CQXAppContext::Destroy();
  }

  // One frame: the clock, the scene update, then the posted events.
  void Frame() {
    this->Clock().Update();
    this->m_manager->Update(false, false);
    m_dispatcher->ProcessEvents();
  }
  void Wait(uint64_t milliseconds) {
    for (uint64_t t = 0; t < milliseconds * 1000; t += kStepMicroseconds) Frame();
  }

  // A key event through the scene manager; whether something handled it.
  bool Send(CQXEvent::Type type, const Key& key) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = key.code;
    event.character = key.character;
    event.control = key.control;
    event.shift = key.shift;
    event.deviceId = key.deviceId;
    const bool handled = this->m_manager->HandleEvent(m_dispatcher, &event);
    m_dispatcher->ProcessEvents();
    return handled;
  }
  // KeyDown then KeyUp; whether the KeyDown was handled.
  bool Press(const Key& key) {
    const bool handled = Send(CQXEvent::KeyDown, key);
    Send(CQXEvent::KeyUp, key);
    return handled;
  }
  bool Press(CQXKeyEvent::KeyCode code) { return Press(Key{code}); }
  // Each character as a KeyInput (Space for a space).
  void Type(const std::string& text) {
    for (char32_t c : std::u32string(CQXString(text).ToUTF32().get())) {
      Send(CQXEvent::KeyInput, Key{c == U' ' ? CQXKeyEvent::Space : CQXKeyEvent::Alphanumeric, c});
    }
  }
  // Focus on the field and editing begun with Select (the remote's OK key).
  void Edit(CQXTextEditView* field) {
    ASSERT_TRUE(this->m_manager->RequestFocus(field, CQXSceneView::StrictFocusRoot));
    m_dispatcher->ProcessEvents();
    Press(CQXKeyEvent::Select);
    ASSERT_TRUE(field->IsEditing());
  }
  CQXSceneView* Focused() const { return static_cast<CQXSceneView*>(this->m_manager->GetFocusedView()); }

  static CQXTextSceneNode* TextNode(CQXTextEditView* field) {
    return QxRuntimeCast<CQXTextSceneNode>(field->FindNode(CQXString("Text")));
  }
  static CQXSceneNode* Caret(CQXTextEditView* field) { return field->FindNode(CQXString("Caret")); }
  // What the field's text node shows.
  static std::string Shown(CQXTextEditView* field) { return TextNode(field)->GetText().GetStdString(); }

  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
  RecordingKeyboard m_keyboard;
  CQXSceneView* m_form = nullptr;
  CQXTextEditView* m_name = nullptr;
  CQXTextEditView* m_email = nullptr;
  CQXPasswordTextEditView* m_password = nullptr;
};

// Every TextChanged of a field, as "new|previous".
class TextChanges {
 public:
  explicit TextChanges(CQXTextEditView& field) {
    field.TextChanged.Connect([this](const CQXString& text, const CQXString& previous) {
      changes.push_back(text.GetStdString() + "|" + previous.GetStdString());
    });
  }
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(changes);
    return taken;
  }
  std::vector<std::string> changes;
};

}  // namespace qxtest
