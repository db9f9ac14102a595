#pragma once
// The objects that want the remote's back key, asked from the most recently registered to the
// first until one handles it.
//
// Threads: the main thread only; nothing is locked.

class CQXBackButtonHandler {
 public:
  class Listener {
   public:
    Listener() = default;
    // Leaves the list.
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // True when the back key was handled.
    virtual bool OnBackButtonPressed() = 0;
  };

  CQXBackButtonHandler() = delete;

  // Misuse (null, a listener already registered) is logged and ignored.
  static void AddListener(Listener* listener);
  static void RemoveListener(Listener* listener);
  // Empties the list without telling anyone.
  static void RemoveAllListeners();
  // True when some listener handled the key.
  static bool NotifyBackButtonPressed();
};
