// The loaders that need no server: the inline loader, the asset-folder loader over files made in a
// fresh asset folder, when each lets updates resume, and the process-wide defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsBundleTestDelegate.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLocator.h"
#include "bridge/JsBundleDefaults.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/JsBundleLoaderLocalAsset.h"
#include "bridge/JsBundleLoaderRemote.h"

namespace qx::react {
namespace {

using qxtest::RecordingBundleDelegate;
using Calls = std::vector<std::string>;

// Builds a new script each time, because an inline loader gives its script away on the first load.
std::unique_ptr<JsBundleLoader> MakeInlineLoader() {
  return std::make_unique<JsBundleLoaderInlineString>(
      std::make_unique<facebook::react::JSBigStdString>("var answer = 42;"));
}

TEST(JsBundleLoader, TheInlineLoaderHandsItsScriptOverOnceAndThenShowsAnErrorLine) {
  auto script = std::make_unique<facebook::react::JSBigStdString>("var answer = 42;");
  // Taken before the move empties the pointer, so the test can show that the delegate receives
  // this very object and not a copy.
  const facebook::react::JSBigString* given = script.get();
  JsBundleLoaderInlineString loader(std::move(script));
  RecordingBundleDelegate delegate;
  loader.SetDelegate(&delegate);

  loader.Load(true);
  EXPECT_EQ(delegate.calls, (Calls{"loading", "loaded"}));
  EXPECT_EQ(delegate.script.get(), given);
  EXPECT_EQ(delegate.sourceUrl.ToString().GetStdString(), "Inline String");

  loader.Load(false);
  // The recorder keeps adding to its list, so the first load's two calls stand in front. The
  // failed reload still announces loading before the error.
  EXPECT_EQ(delegate.calls, (Calls{"loading", "loaded", "loading", "error"}));
  EXPECT_EQ(
      delegate.errorLines,
      (std::vector<std::string>{"The inline bundle was handed over on the first load; there is none to load again."}));
}

// The view controller asks this when the error screen goes: a synchronous loader's first start
// failed before the bridge ever ran, a reload or a download did not.
TEST(JsBundleLoader, UpdatesResumeAfterAReloadAndAlwaysForTheRemoteLoader) {
  struct Case {
    const char* name;
    // A factory and not a loader, so that each case starts from one that has never loaded.
    std::function<std::unique_ptr<JsBundleLoader>()> make;
    bool remote;
  };
  const Case cases[] = {
      {"inline", MakeInlineLoader, false},
      {"local asset", [] { return std::make_unique<JsBundleLoaderLocalAsset>(CQXString("missing.bundle")); }, false},
      {"remote", [] { return std::make_unique<JsBundleLoaderRemote>(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the error line that the missing bundle logs out of the test output.
    qxtest::LogCapture quiet;
    RecordingBundleDelegate delegate;
    std::unique_ptr<JsBundleLoader> loader = c.make();
    loader->SetDelegate(&delegate);
    EXPECT_EQ(loader->IsRemote(), c.remote);
    // Before any load the answer depends on the kind of loader alone: true for remote, false for
    // the others.
    EXPECT_EQ(loader->ShouldResumeUpdates(), c.remote);
    // Leaves before Load(), which for this loader would need a server.
    if (c.remote) continue;
    loader->Load(true);
    EXPECT_FALSE(loader->ShouldResumeUpdates());
    loader->Load(false);
    // The argument decides, not the outcome: the inline loader has no script left by now and the
    // missing bundle fails both times, yet the reload turns the answer to true.
    EXPECT_TRUE(loader->ShouldResumeUpdates());
    // Has no effect on a loader without a server, and the debugger URLs below stay empty for the
    // same reason.
    loader->StartMonitoring();
    EXPECT_FALSE(loader->IsMonitoring());
    EXPECT_TRUE(loader->GetDebuggerProxyUrl().IsEmpty());
    EXPECT_TRUE(loader->GetDevToolsLaunchUrl().IsEmpty());
  }
}

// An asset folder in a fresh directory, made the default locator's for the test; the folder's
// name holds a space, which the bundle URL carries percent-encoded.
class JsBundleLocalAsset : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(assets / "jsbundles");
    // The closing slash is needed because the default bundle path is the assets path with
    // "jsbundles/..." put directly behind it.
    CQXAssetLocator::GetDefault().SetAssetsPath(qxtest::PathText(assets) + "/");
  }
  void TearDown() override { CQXAssetLocator::SetDefault(m_saved); }

  // Gives the plain path with its space, for comparison with decoded paths; the URL text has %20
  // there instead.
  std::string BundlePath(const std::string& name) const { return (assets / name).string(); }

  // Must stay above the assets path, which is initialized from it.
  qxtest::TempDir dir;
  const std::filesystem::path assets = dir / "my assets";
  RecordingBundleDelegate delegate;

 private:
  // Copied while the fixture is constructed, before SetUp() changes the default locator;
  // TearDown() puts the copy back so that later tests find the original folder.
  CQXAssetLocator m_saved = CQXAssetLocator::GetDefault();
};

TEST_F(JsBundleLocalAsset, TheDefaultNameIsReadWholeFromTheAssetFolder) {
  const std::string text = "__fbBatchedBridge.callFunctionReturnFlushedQueue('A', 'b', []);\n";
  ASSERT_TRUE(qxtest::WriteFile(assets / "jsbundles" / "index.qorvex.bundle", text));
  JsBundleLoaderLocalAsset loader;
  loader.SetDelegate(&delegate);
  const std::string path = BundlePath("jsbundles/index.qorvex.bundle");
  EXPECT_EQ(loader.GetBundleUrl().GetScheme().GetStdString(), "file");
  // Passing true yields the decoded path, so the space is back; ToString() below keeps it as %20.
  EXPECT_EQ(loader.GetBundleUrl().GetPath(true).GetStdString(), path);
  EXPECT_EQ(loader.GetBundleUrl().ToString().GetStdString(),
            "file://" + dir.Path().string() + "/my%20assets/jsbundles/index.qorvex.bundle");

  loader.Load(true);
  ASSERT_EQ(delegate.calls, (Calls{"loading", "loaded"}));
  EXPECT_EQ(delegate.ScriptText(), text);
  EXPECT_EQ(delegate.script->size(), text.size());
  // The terminator lies just past the counted bytes: size() leaves it out, but readers of c_str()
  // can rely on it.
  EXPECT_EQ(delegate.script->c_str()[text.size()], '\0');
  // The source is reported as the bare path, without the file scheme or percent-encoding.
  EXPECT_EQ(delegate.sourceUrl.ToString().GetStdString(), path);
}

TEST_F(JsBundleLocalAsset, AGivenNameIsReadBelowTheAssetFolderAndAnEmptyFileIsAnEmptyScript) {
  ASSERT_TRUE(qxtest::WriteFile(assets / "jsbundles" / "empty.bundle", ""));
  // The name is relative to the asset folder itself, so it has to include jsbundles/.
  JsBundleLoaderLocalAsset loader(CQXString("jsbundles/empty.bundle"));
  loader.SetDelegate(&delegate);
  loader.Load(true);
  ASSERT_EQ(delegate.calls, (Calls{"loading", "loaded"}));
  EXPECT_EQ(delegate.script->size(), 0u);
  EXPECT_STREQ(delegate.script->c_str(), "");
  EXPECT_EQ(delegate.sourceUrl.ToString().GetStdString(), BundlePath("jsbundles/empty.bundle"));
}

// A file that cannot be opened, or not read to its end, shows the error with its path instead of
// leaving the loading screen up.
TEST_F(JsBundleLocalAsset, ABundleThatCannotBeReadWholeShowsTheErrorWithItsPath) {
  // A directory under a bundle's name: the path exists, but there is no file to read.
  std::filesystem::create_directories(assets / "jsbundles" / "folder.bundle");
  // A sysfs attribute reports a page as its size and holds a few bytes.
  const std::filesystem::path shortFile = "/sys/class/net/lo/mtu";
  // The attribute is missing on systems without sysfs or a loopback entry; its case is then
  // skipped in the loop.
  const bool haveShortFile = std::filesystem::exists(shortFile);
  // The loader reads below the asset folder, so a link brings the attribute in there.
  if (haveShortFile) std::filesystem::create_symlink(shortFile, assets / "jsbundles" / "short.bundle");
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c :
       {Case{"jsbundles/missing.bundle", "No such file or directory"},
        Case{"jsbundles/folder.bundle", "not a regular file"}, Case{"jsbundles/short.bundle", "bytes"}}) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "jsbundles/short.bundle" && !haveShortFile) continue;
    qxtest::LogCapture log;
    // A new recorder for each case, as the fixture's own would carry calls over from one case to
    // the next.
    RecordingBundleDelegate recorder;
    JsBundleLoaderLocalAsset loader{CQXString(c.name)};
    loader.SetDelegate(&recorder);
    loader.Load(true);
    EXPECT_EQ(recorder.calls, (Calls{"loading", "error"}));
    ASSERT_EQ(recorder.errorLines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the reason follows the path.
    EXPECT_EQ(recorder.errorLines[0].rfind("Error reading file " + BundlePath(c.name) + ": ", 0), 0u)
        << recorder.errorLines[0];
    EXPECT_NE(recorder.errorLines[0].find(c.reason), std::string::npos) << recorder.errorLines[0];
    const auto lines = log.Lines();
    // Each failure logs a single line with a fixed text. The path and the reason appear only in
    // the line given to the delegate.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "CQXAssetDecoderScript::Decode");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
    EXPECT_EQ(lines[0].message, "Error reading file.");
  }
}

// Restores the development server's default address when it goes.
class JsBundleDefaultsGuard {
 public:
  // Writes the literal address back instead of a saved one, so it has to match the built-in
  // default that the test checks first.
  ~JsBundleDefaultsGuard() { SetDefaultDevServerAddress("127.0.0.1:8081"); }
};

TEST(JsBundleDefaults, TheDevServerAddressIsAHostWithAnOptionalPort) {
  JsBundleDefaultsGuard restore;
  // Holds only while no earlier test in the process has left another address behind.
  EXPECT_EQ(GetDefaultDevServerAddress(), "127.0.0.1:8081");
  EXPECT_EQ(JsBundleLoaderRemote().GetBundleUrl().ToString().GetStdString(),
            "http://127.0.0.1:8081/index.qorvex.bundle?platform=ios&dev=false&hot=false&minify=false");
  // Joined without a separator, so the assets path must already end in a slash.
  EXPECT_EQ(JsBundleLoaderLocalAsset().GetBundleUrl().GetPath(true),
            CQXAssetLocator::GetDefault().GetAssetsPath() + "jsbundles/index.qorvex.bundle");

  struct Case {
    const char* text;
    // The address expected after the call, with the port filled in: "devbox" becomes
    // "devbox:8081".
    const char* address;  // null: refused
  };
  // Port 1 is accepted, while 0 and 65536 are refused, as are an empty port and one with trailing
  // letters. A missing host, a space, a scheme and a bracketed IPv6 address are refused too.
  for (const Case& c :
       {Case{"devbox", "devbox:8081"}, Case{"10.1.2.3:9000", "10.1.2.3:9000"}, Case{"dev-box.lan:1", "dev-box.lan:1"},
        Case{"", nullptr}, Case{":8081", nullptr}, Case{"devbox:", nullptr}, Case{"devbox:0", nullptr},
        Case{"devbox:65536", nullptr}, Case{"devbox:80a", nullptr}, Case{"dev box", nullptr},
        Case{"http://devbox", nullptr}, Case{"[::1]:8081", nullptr}}) {
    SCOPED_TRACE(c.text);
    // Reset for each case, so that a refused text is seen to leave the address alone. Without it,
    // the empty text would find "dev-box.lan:1" from the case before.
    SetDefaultDevServerAddress("127.0.0.1:8081");
    EXPECT_EQ(SetDefaultDevServerAddress(c.text), c.address != nullptr);
    const std::string expected = c.address != nullptr ? c.address : "127.0.0.1:8081";
    EXPECT_EQ(GetDefaultDevServerAddress(), expected);
    EXPECT_EQ(GetDefaultDevServerBase().ToString().GetStdString(), "http://" + expected);
    // A loader made after the change takes up the new address.
    EXPECT_EQ(JsBundleLoaderRemote().GetBundleUrl(), GetDefaultRemoteBundleUrl());
    EXPECT_EQ(GetDefaultRemoteBundleUrl().ToString().GetStdString(),
              "http://" + expected + "/index.qorvex.bundle?platform=ios&dev=false&hot=false&minify=false");
  }
}

// The three URLs a remote loader makes from its bundle URL keep the server and replace the rest.
TEST(JsBundleRemoteUrls, TheServersOtherUrlsKeepHostAndPort) {
  struct Case {
    const char* bundle;
    const char* debuggerProxy;
    const char* devTools;
    const char* monitor;
  };
  // The first bundle URL has a port, query and fragment: the port stays, the query and fragment
  // go, and the debugger proxy switches to ws. The second has no port and a deeper path: no port
  // is added, and /apps is dropped because the new paths start at the root.
  for (const Case& c : {
           Case{"http://10.0.0.2:8081/index.qorvex.bundle?platform=ios&dev=false#top",
                "ws://10.0.0.2:8081/debugger-proxy?role=client", "http://10.0.0.2:8081/launch-js-devtools",
                "http://10.0.0.2:8081/onchange"},
           Case{"http://devbox/apps/main.bundle?x=1", "ws://devbox/debugger-proxy?role=client",
                "http://devbox/launch-js-devtools", "http://devbox/onchange"},
       }) {
    SCOPED_TRACE(c.bundle);
    JsBundleLoaderRemote loader{CQXUrl(CQXString(c.bundle))};
    EXPECT_EQ(loader.GetBundleUrl().ToString().GetStdString(), c.bundle);
    EXPECT_EQ(loader.GetDebuggerProxyUrl().ToString().GetStdString(), c.debuggerProxy);
    EXPECT_EQ(loader.GetDevToolsLaunchUrl().ToString().GetStdString(), c.devTools);
    EXPECT_EQ(loader.GetMonitorUrl().ToString().GetStdString(), c.monitor);
    EXPECT_TRUE(loader.GetMonitorUrl().GetFragment().IsEmpty());
  }

  JsBundleLoaderRemote loader{CQXUrl(CQXString("http://first:1/index.qorvex.bundle"))};
  // Asked for once before the bundle URL changes, so that a URL kept from the first server would
  // show up in the checks that follow.
  EXPECT_EQ(loader.GetDebuggerProxyUrl().GetHost().GetStdString(), "first");
  EXPECT_EQ(loader.GetMonitorUrl().GetHost().GetStdString(), "first");
  // The derived URLs must follow the new bundle URL, both host and port: first:1 becomes second:2
  // in all three.
  loader.SetBundleUrl(CQXUrl(CQXString("http://second:2/index.qorvex.bundle")));
  EXPECT_EQ(loader.GetDebuggerProxyUrl().ToString().GetStdString(), "ws://second:2/debugger-proxy?role=client");
  EXPECT_EQ(loader.GetDevToolsLaunchUrl().ToString().GetStdString(), "http://second:2/launch-js-devtools");
  EXPECT_EQ(loader.GetMonitorUrl().ToString().GetStdString(), "http://second:2/onchange");
}

}  // namespace
}  // namespace qx::react
