// The "ImageViewManager" module over the real asset download helper, HTTP service and decoders:
// PNGs that ImageMagick writes at test time, read from files and from the static file server on
// 127.0.0.1; failures, requests side by side, and a module destroyed while requests are pending or
// an outcome is already queued to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../../engine/network/QxCacheTestSupport.h"
#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxPeerProcess.h"
#include "QxScopedAppPaths.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "modules/media/ImageViewManagerModule.h"
#include "network/http/QxDownloadHelper.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ImageViewManagerModule;
using Callbacks = std::vector<std::pair<uint64_t, std::string>>;

// Connected to a helper's signal, so that the helper's destruction shows: the connection goes.
class ImageSizeHelperWatch : public CQXSignalHandler {
 public:
  explicit ImageSizeHelperWatch(CQXAssetDownloadHelper& helper) {
    helper.DownloadCompleted.Connect(*this, [](const CQXUrl&) {});
  }
  ~ImageSizeHelperWatch() override { DisconnectAll(); }
  bool HelperAlive() const { return IsConnected(); }
};

class ImageViewManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
    m_decoders.AddDecoder(png);
    std::unique_ptr<CQXAssetDecoder> json = std::make_unique<CQXAssetDecoderJSON>();
    m_decoders.AddDecoder(json);
    IQXAssetServices::SetInstance(&m_services);
    CQXNetworkConfiguration configuration;
    configuration.SetResponseCacheSize(0);
    configuration.SetPersistentCacheSize(0);
    CQXHTTPService::Shutdown();
    CQXHTTPService::GetInstance()->Start(configuration);
    for (const auto& [name, size] : {std::pair<const char*, const char*>{"wide.png", "64x36"},
                                     {"tall.png", "17x301"},
                                     {"square.png", "100x100"}}) {
      ASSERT_EQ(qxtest::Run("convert -size " + std::string(size) + " xc:'#3366cc' " +
                            ShellQuote((m_files / name).string()) + " >/dev/null")
                    .status,
                0);
    }
    ASSERT_TRUE(WriteFile(m_files / "data.json", "{\"a\": 1}"));
    m_peer = std::make_unique<PeerProcess>("static_file_peer.py", std::vector<std::string>{m_files.Path().string()});
    ASSERT_NE(m_peer->Port(), 0);
    m_module = std::make_unique<ImageViewManagerModule>();
    m_module->Initialize(&m_bridge);
  }
  void TearDown() override {
    m_module.reset();
    m_peer.reset();
    CQXHTTPService::Shutdown();
    // Decodes still running report to their listeners; let them end before the loader goes.
    m_loop.RunUntil([&] { return m_decoders.GetPendingLoadCount() == 0; });
    m_loop.Drain();
    IQXAssetServices::SetInstance(nullptr);
  }

  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_peer->Port()) + "/" + path;
  }
  std::string File(const std::string& name) const { return "file://" + (m_files / name).string(); }
  // getSize(url) with resolve as callback id, reject as id + 1.
  void GetSize(const Value& url, uint64_t id) { m_module->CallMethod("getSize", Value::makeArray(url, id, id + 1)); }
  bool RunUntilAnswered(size_t count) {
    return m_loop.RunUntil([&] { return m_bridge.callbacks.size() >= count; });
  }
  static std::string Size(int width, int height) {
    return "[" + qx::dyn::toJson(Value::makeObject({{"width", width}, {"height", height}})) + "]";
  }

  TempDir m_files;
  // Files are loaded only below the application's folders.
  ScopedAppPaths m_appPaths{m_files.Path().string()};
  TestThreadLoop m_loop;
  CQXAssetLoader m_decoders;
  CQXAssetManager m_manager;
  CQXAssetManagerServices m_services{m_manager, &m_decoders};
  std::unique_ptr<PeerProcess> m_peer;
  RecordingBridge m_bridge;
  std::unique_ptr<ImageViewManagerModule> m_module;
};

TEST_F(ImageViewManagerTest, RequestsSideBySideEachResolveWithTheirOwnImagesSize) {
  EXPECT_EQ(m_module->moduleName(), "ImageViewManager");
  EXPECT_TRUE(m_module->exportedConstants().empty());
  ASSERT_EQ(m_module->exportedMethods().size(), 1u);
  EXPECT_EQ(m_module->exportedMethods()[0].name, "getSize");

  GetSize(Http("wide.png"), 10);
  GetSize(File("tall.png"), 20);
  GetSize(Http("square.png"), 30);
  GetSize(File("square.png"), 40);
  EXPECT_EQ(m_module->GetPendingCount(), 4u);
  ASSERT_TRUE(RunUntilAnswered(4));
  std::sort(m_bridge.callbacks.begin(), m_bridge.callbacks.end());
  EXPECT_EQ(m_bridge.callbacks,
            (Callbacks{{10, Size(64, 36)}, {20, Size(17, 301)}, {30, Size(100, 100)}, {40, Size(100, 100)}}));
  EXPECT_EQ(m_module->GetPendingCount(), 0u);
}

TEST_F(ImageViewManagerTest, AFailedDownloadRejectsWithNothingAndLogsTheUrlWithoutItsPassword) {
  LogCapture log;
  const std::string port = std::to_string(m_peer->Port());
  GetSize(Value("http://viewer:s3cret@127.0.0.1:" + port + "/missing.png?size=2#top"), 10);
  ASSERT_TRUE(RunUntilAnswered(1));
  EXPECT_EQ(m_bridge.callbacks, (Callbacks{{11, "[]"}}));
  EXPECT_EQ(m_module->GetPendingCount(), 0u);
  ASSERT_EQ(log.Count("Failed to load asset"), 1u);
  for (const CapturedLine& line : log.Lines()) {
    if (line.message.find("Failed to load asset") == std::string::npos) continue;
    EXPECT_EQ(line.message, "Failed to load asset 'http://127.0.0.1:" + port + "/missing.png?size=2#top'.");
    EXPECT_EQ(line.tag, "ImageViewManagerModule");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
  EXPECT_FALSE(log.Contains("s3cret"));
}

TEST_F(ImageViewManagerTest, AnAssetThatIsNoTextureRejectsWithoutALogLine) {
  LogCapture log;
  GetSize(File("data.json"), 10);
  ASSERT_TRUE(RunUntilAnswered(1));
  EXPECT_EQ(m_bridge.callbacks, (Callbacks{{11, "[]"}}));
  EXPECT_EQ(log.Count("ImageViewManager"), 0u);
  for (const CapturedLine& line : log.Lines()) EXPECT_NE(line.tag, "ImageViewManagerModule") << line.message;
}

TEST_F(ImageViewManagerTest, AFailureInsideTheStartIsAnsweredBeforeGetSizeReturns) {
  // No decoder takes a ".bin" file, so the helper fails before getSize returns.
  ASSERT_TRUE(WriteFile(m_files / "noise.bin", "noise"));
  LogCapture log;
  GetSize(File("noise.bin"), 10);
  EXPECT_EQ(m_bridge.callbacks, (Callbacks{{11, "[]"}}));
  EXPECT_EQ(m_module->GetPendingCount(), 0u);
  EXPECT_TRUE(log.Contains("Failed to load asset '" + File("noise.bin") + "'."));

  // The failed helper, still alive inside its own signal, is dropped later; the next request runs as usual.
  GetSize(Value("http://127.0.0.1:" + std::to_string(m_peer->Port()) + "/tall.png"), 20);
  ASSERT_EQ(m_module->GetPendingCount(), 1u);
  ASSERT_TRUE(RunUntilAnswered(2));
  EXPECT_EQ(m_bridge.callbacks.back(), (std::pair<uint64_t, std::string>{20, Size(17, 301)}));
}

TEST_F(ImageViewManagerTest, AnArgumentThatIsNoTextNeverCallsTheMethodAndIsRejectedWithTheReason) {
  LogCapture log;
  GetSize(Value(42), 10);
  m_module->CallMethod("getSize", Value::makeArray(10, 11));
  m_loop.Drain();
  EXPECT_EQ(
      m_bridge.callbacks,
      (Callbacks{
          {11,
           R"([{"message":"Bad arguments passed to method 'getSize': argument 0 (int64) does not )" R"(convert"}])"},
          {11, R"([{"message":"Bad arguments passed to method 'getSize': argument 0 is missing"}])"}}));
  EXPECT_EQ(m_module->GetPendingCount(), 0u);
  EXPECT_EQ(log.Count("Failed to process args for native module"), 2u);
}

TEST_F(ImageViewManagerTest, ACancelledDownloadRejectsAndItsHelperGoesOnALaterPass) {
  GetSize(Http("wide.png"), 10);
  ASSERT_EQ(m_module->GetPendingCount(), 1u);
  CQXAssetDownloadHelper* helper = m_module->GetPendingHelpers()[0];
  ImageSizeHelperWatch watch(*helper);
  LogCapture log;
  helper->Cancel();
  EXPECT_EQ(m_bridge.callbacks, (Callbacks{{11, "[]"}}));
  EXPECT_EQ(m_module->GetPendingCount(), 0u);
  EXPECT_TRUE(log.Contains("Cancelled loading asset '" + Http("wide.png") + "'."));
  // Not deleted inside its own signal.
  EXPECT_TRUE(watch.HelperAlive());
  m_loop.Drain();
  EXPECT_FALSE(watch.HelperAlive());
}

TEST_F(ImageViewManagerTest, AnOutcomeQueuedBeforeTheModuleWentReachesNothing) {
  GetSize(File("tall.png"), 10);
  GetSize(Http("wide.png"), 20);
  const std::vector<CQXAssetDownloadHelper*> helpers = m_module->GetPendingHelpers();
  ASSERT_EQ(helpers.size(), 2u);
  ImageSizeHelperWatch watch(*helpers[1]);
  // Reported on another thread, the failure waits in this thread's queue for the module.
  std::thread([&] {
    helpers[0]->DownloadFailed.Emit(CQXAbstractDownloadHelper::RequestFailed, CQXUrl(CQXString(File("tall.png"))));
  }).join();
  LogCapture log;
  m_module.reset();
  // The helpers went with the module.
  EXPECT_FALSE(watch.HelperAlive());
  m_loop.Drain();
  EXPECT_TRUE(m_bridge.callbacks.empty());
  EXPECT_FALSE(log.Contains("Failed to load asset"));
}

TEST_F(ImageViewManagerTest, ADestroyedModuleAnswersNothingAndStopsItsHelpers) {
  GetSize(Http("wide.png"), 10);
  GetSize(File("tall.png"), 20);
  ASSERT_EQ(m_module->GetPendingCount(), 2u);
  m_module.reset();
  ASSERT_TRUE(m_loop.RunUntil([&] { return m_decoders.GetPendingLoadCount() == 0; }));
  // Long enough for the download to have come back, had it still run.
  for (int pass = 0; pass < 50; ++pass) {
    m_loop.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(m_bridge.callbacks.empty());
}

}  // namespace
}  // namespace qxtest
