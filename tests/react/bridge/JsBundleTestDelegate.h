/*
 * Lets a test read a loader's callbacks back: each override appends one word to calls, so their
 * order compares as a plain list, and the loaded and error callbacks also keep their latest
 * payload. The words pile up while a payload is overwritten, and nothing locks, so callbacks and
 * reads belong on one thread.
 */
#pragma once
// A bundle loader's delegate that records what the loader tells it, in order.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/JsBundleLoader.h"

namespace qxtest {

class RecordingBundleDelegate : public qx::react::JsBundleLoader::Delegate {
 public:
  void OnBundleLoaded(std::unique_ptr<const facebook::react::JSBigString> loaded, const CQXUrl& url) override {
    calls.push_back("loaded");
    script = std::move(loaded);
    sourceUrl = url;
  }
  void ShowErrorScreen(const std::vector<std::string>& lines) override {
    calls.push_back("error");
    errorLines = lines;
  }
  void ShowLoadingScreen() override { calls.push_back("loading"); }
  void RequestReload() override { calls.push_back("reload"); }

  size_t Count(const std::string& call) const {
    size_t count = 0;
    for (const std::string& made : calls) count += made == call ? 1 : 0;
    return count;
  }
  std::string ScriptText() const { return script ? std::string(script->c_str(), script->size()) : "<none>"; }

  std::vector<std::string> calls;
  std::unique_ptr<const facebook::react::JSBigString> script;
  CQXUrl sourceUrl;
  std::vector<std::string> errorLines;
};

}  // namespace qxtest
