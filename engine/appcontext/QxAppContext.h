#pragma once
// Where the engine finds the current application, its folders, its surface and the screen metrics
// without holding a reference to the application. The application records itself and its folders
// when it is made, the
// surface and the screen when they are handed to it; its teardown destroys the context.
//
// Threads: the main thread only; nothing is locked.

#include <memory>

class CQXApp;
class CQXAppPaths;
class CQXScreen;
class CQXSurface;

class CQXAppContext {
 public:
  // Created on the first call.
  static CQXAppContext* GetInstance();
  // Deletes the context and its screen; the next GetInstance makes a new, empty one.
  static void Destroy();

  ~CQXAppContext();
  CQXAppContext(const CQXAppContext&) = delete;
  CQXAppContext& operator=(const CQXAppContext&) = delete;

  // Each warns and answers null when nothing is set.
  CQXApp* GetApp() const;
  const CQXAppPaths* GetAppPaths() const;
  CQXSurface* GetSurface() const;
  CQXScreen* GetScreen() const;

  // The application and its folders (not owned), or null for both.
  void SetApp(CQXApp* app, const CQXAppPaths* paths) {
    m_app = app;
    m_appPaths = paths;
  }
  // Not owned.
  void SetSurface(CQXSurface* surface) { m_surface = surface; }
  // Owned; replaces (and deletes) the previous screen.
  void SetScreen(std::unique_ptr<CQXScreen> screen);

 private:
  CQXAppContext();
  CQXSurface* m_surface = nullptr;
  std::unique_ptr<CQXScreen> m_screen;
  CQXApp* m_app = nullptr;
  const CQXAppPaths* m_appPaths = nullptr;
};
