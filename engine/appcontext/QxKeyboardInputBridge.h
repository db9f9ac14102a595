#pragma once
// The keyboard input bridge: how engine text fields meet the platform's on-screen keyboard. A text
// field is a Receiver; it makes itself the bridge's current receiver and asks the bridge to show
// the keyboard for it, and it tells the current bridge what changes while it is edited. The bridge
// records the current receiver and forwards to the protected platform operations, which the
// platform's keyboard (on this system the React custom-keyboard module) implements. The bridge in
// use is the one registered with CQXInputBridgeLocator.
//
// The bridge does not own its current receiver; a receiver that goes away while current is
// dropped from the bridge by its own destructor.
//
// Threads: the main thread only. The two signals follow the signal rules for listeners on other
// threads.

#include <array>
#include <cstdint>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "signal/signal/QxSignal.h"

class CQXKeyboardInputBridge {
 public:
  // Eight texts a receiver offers the keyboard to show beside it.
  using AccessoryRecord = std::array<CQXString, 8>;

  // What the keyboard is told about the receiver it edits.
  struct EditInfo {
    CQXString text;
    CQXString placeholderText;
    int32_t maximumLength = 0;
    // The receiver's rectangle on the screen.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t caret = 0;
  };

  // A text field the keyboard edits.
  class Receiver {
   public:
    Receiver() = default;
    // Tells the registered bridge that the receiver's accessory record goes, and stops being its
    // current receiver.
    virtual ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Emitted with the receiver when the keyboard's return key is pressed.
    CQXSignal<Receiver*> ReturnKeyPressed;

    // Offers the record to the registered bridge and keeps it when the bridge takes it; false
    // (the old record kept) without a bridge or when the bridge refuses.
    bool SetAccessoryRecord(const AccessoryRecord& record);
    const AccessoryRecord& GetAccessoryRecord() const { return m_accessoryRecord; }
    // Offers the picture to show above the keyboard to the registered bridge and keeps a copy
    // when the bridge takes it; false (the old picture kept) without a bridge or when the bridge
    // refuses.
    bool SetAccessoryImage(const CQXUrl& url);
    const CQXUrl& GetAccessoryImage() const { return m_accessoryImage; }
    int32_t GetReturnKeyType() const { return m_returnKeyType; }

    // The keyboard's editing operations.
    virtual bool InsertText(const CQXString& text) = 0;
    virtual bool DeleteText(int32_t before, int32_t after) = 0;
    virtual void UpdateText(const CQXString& text, int32_t caret) = 0;
    virtual void SetCaretPosition(int32_t caret) = 0;
    // Called when the keyboard hides.
    virtual bool FinishEditing() = 0;
    virtual void GetEditInfo(EditInfo& /*info*/) {}
    virtual int32_t GetInputType() { return 0; }
    virtual void SetReturnKeyType(int32_t type) { m_returnKeyType = type; }
    virtual bool SetComposingText(const CQXString& text) = 0;
    virtual bool ClearSelection() = 0;
    virtual bool SetSelection(int32_t start, int32_t end) = 0;
    virtual bool CommitText(const CQXString& text) = 0;

   private:
    AccessoryRecord m_accessoryRecord;
    CQXUrl m_accessoryImage;
    int32_t m_returnKeyType = 0;
  };

  CQXKeyboardInputBridge() = default;
  virtual ~CQXKeyboardInputBridge() = default;
  CQXKeyboardInputBridge(const CQXKeyboardInputBridge&) = delete;
  CQXKeyboardInputBridge& operator=(const CQXKeyboardInputBridge&) = delete;

  CQXSignal<> KeyboardShown;
  CQXSignal<> KeyboardHidden;

  // Makes the receiver current, then the platform shows the keyboard for it.
  virtual bool ShowKeyboard(Receiver* receiver);
  virtual bool HideKeyboard();
  // Whether the platform takes a receiver's accessory record; it refuses by default.
  virtual bool AcceptAccessoryRecord(const AccessoryRecord& /*record*/) { return false; }
  // The current receiver took the record.
  virtual void OnAccessoryRecordSet(const AccessoryRecord& /*record*/) {}
  // A receiver holding the record goes away.
  virtual void OnAccessoryRecordRemoved(const AccessoryRecord& /*record*/) {}
  // Whether the platform shows a receiver's accessory picture; it refuses by default.
  virtual bool AcceptAccessoryImage(const CQXUrl& /*url*/) { return false; }
  // A receiver took the picture.
  virtual void OnAccessoryImageSet(const CQXUrl& /*url*/) {}

  // The platform reports the keyboard shown or hidden. Hiding ends the current receiver's editing:
  // the receiver stops being current first, so it may show the keyboard again from there.
  virtual void OnKeyboardShown();
  virtual void OnKeyboardHidden();

  Receiver* GetCurrentReceiver() const { return m_currentReceiver; }
  // Makes the receiver current and tells the platform.
  void SetCurrentReceiver(Receiver* receiver);
  bool IsKeyboardShown() { return OnIsKeyboardShown(); }
  // Notifications from the receiver being edited; the first two make it current.
  void NotifyReceiverUpdated(Receiver* receiver);
  void NotifyCursorPositionChanged(int32_t position, Receiver* receiver);
  void NotifyTextChanged(const CQXString& text, Receiver* receiver);
  // kind, then the two corners of the rectangle.
  void NotifyReceiverGeometry(int32_t kind, float x1, float y1, float x2, float y2);
  void NotifyEditing() { OnEditing(); }

 protected:
  // The platform's part.
  virtual void OnReceiverChanged(Receiver* receiver) = 0;
  virtual bool OnShowKeyboard(Receiver* receiver) = 0;
  virtual bool OnHideKeyboard() = 0;
  virtual bool OnIsKeyboardShown() = 0;
  virtual void OnReceiverUpdated(Receiver* receiver) = 0;
  virtual void OnSelectionChanged(int32_t start, int32_t end) = 0;
  virtual void OnTextChanged(const CQXString& text, Receiver* receiver) = 0;
  virtual void OnReceiverGeometryChanged(int32_t kind, float x1, float y1, float x2, float y2) = 0;
  virtual void OnEditing() = 0;

 private:
  friend class Receiver;

  Receiver* m_currentReceiver = nullptr;
};
