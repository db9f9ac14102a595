#pragma once
// The panel the React root view shows over the application while a bundle loads or when errors are
// reported: a "#D8225E" node filling the host view, hidden until asked for. The error lines go to
// the log at ERROR; the panel shows no text yet.
//
// Threads: main thread only.

#include <string>
#include <vector>

class CQXSceneNode;

namespace qx::react {

class RedScreenOfDeathView {
 public:
  RedScreenOfDeathView() = default;
  ~RedScreenOfDeathView();
  RedScreenOfDeathView(const RedScreenOfDeathView&) = delete;
  RedScreenOfDeathView& operator=(const RedScreenOfDeathView&) = delete;

  // Adds the hidden panel to host as its first child; false when host is null or refuses it.
  bool Init(CQXSceneNode* host);
  // Logs each line at ERROR and brings the panel over the application.
  void ShowErrorScreen(const std::vector<std::string>& lines);
  void ShowLoadingScreen();
  void SetVisible(bool visible);
  bool IsVisible() const;
  // Drops what the panel shows; the panel itself stays.
  void Reset();
  // Null before Init.
  CQXSceneNode* GetPanel() const { return m_panel; }

 private:
  CQXSceneNode* m_host = nullptr;
  // Owned by the host.
  CQXSceneNode* m_panel = nullptr;
};

}  // namespace qx::react
