#pragma once
// Fetches the JavaScript application bundle for a React bridge and hands it, with its source URL,
// to the loader's delegate (the bridge). Three loaders exist: a bundle held in memory
// (JsBundleLoaderInlineString), a bundle file in the asset folder (JsBundleLoaderLocalAsset) and a
// bundle downloaded from a development server, which the remote loader also watches for changes
// (JsBundleLoaderRemote, with JsBundleMonitor).
//
// Threads: main thread. The bridge owns its loader; the loader holds a plain pointer to the
// delegate.

#include <memory>
#include <string>
#include <vector>

#include "cxxreact/JSBigString.h"
#include "foundation/string/QxUrl.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class JsBundleLoader : public CQXSignalHandler {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnBundleLoaded(std::unique_ptr<const facebook::react::JSBigString> script,
                                const CQXUrl& sourceUrl) = 0;
    virtual void ShowErrorScreen(const std::vector<std::string>& lines) = 0;
    virtual void ShowLoadingScreen() = 0;
    virtual void RequestReload() = 0;
  };

  JsBundleLoader() = default;
  ~JsBundleLoader() override = default;

  void SetDelegate(Delegate* delegate) { m_delegate = delegate; }
  Delegate* GetDelegate() const { return m_delegate; }

  // True on the bridge's first start, false on every reload.
  void Load(bool initialLoad);
  // Whether the view controller reconnects the bridge's update when the error screen goes.
  bool ShouldResumeUpdates() const;

  virtual bool IsRemote() const { return false; }
  virtual void StartMonitoring() {}
  virtual void StopMonitoring() {}
  virtual bool IsMonitoring() const { return false; }
  virtual const CQXUrl& GetBundleUrl() const;
  virtual const CQXUrl& GetDebuggerProxyUrl() const;
  virtual const CQXUrl& GetDevToolsLaunchUrl() const;

 protected:
  virtual void DoLoad() = 0;
  virtual bool IsAsynchronous() const { return false; }

  // A source URL that prints as the text itself (a bundle's path, "Inline String"): parsed as a
  // URL, a text without ':' would become a scheme and print with a ':' after it.
  static CQXUrl MakeSourceUrl(const CQXString& text);

 private:
  Delegate* m_delegate = nullptr;
  bool m_initialLoad = true;
};

}  // namespace qx::react
