/*
 * Builds the engine's services in dependency order, publishes several of them through global
 * setters for the layers below, and takes them down again in an order of its own. GetInstance
 * makes the single framework under a lock and later hands it out without one. The accessors lend
 * pointers to services that one private object owns. A separate function fills an asset loader
 * with decoders, whose order decides which is asked first.
 */
#include "app/QxFramework.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "animation/QxNodeAnimationDriver.h"
#include "app/QxAudioEngine.h"
#include "app/QxFrameworkConfiguration.h"
#include "app/QxSpeechSynthesizer.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetConfiguration.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/decoders/QxAssetDecoderWAV.h"
#include "asset/decoders/QxBif.h"
#include "asset/decoders/QxCompositionReader.h"
#include "asset/decoders/QxImageDecoderGIF.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "asset/decoders/QxImageDecoderTGA.h"
#include "asset/decoders/QxImageDecoderWEBP.h"
#include "composition/QxAECompositionReader.h"
#include "composition/QxAEViewTemplate.h"
#include "foundation/string/QxTranslation.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutTypes.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxThreadPools.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"

namespace {

// An image asset decoder of the given class over a new image decoder, for the extensions.
template <typename AssetDecoder, typename ImageDecoder>
std::unique_ptr<CQXAssetDecoder> MakeImageAssetDecoder(std::vector<CQXString> extensions) {
  // Held by its concrete class because both setters are called on that class; the return converts
  // it to the base pointer.
  auto decoder = std::make_unique<AssetDecoder>();
  decoder->SetImageDecoder(std::make_unique<ImageDecoder>());
  decoder->SetImageExtensions(std::move(extensions));
  return decoder;
}

// Set only after the constructor has finished and cleared before the destructor starts, so a
// reader sees a complete framework or null.
std::atomic<CQXFramework*> g_framework{nullptr};
std::mutex g_frameworkMutex;

// GetDeviceType below passes the bridge's number on without mapping it. If the values of one side
// change, the build stops here instead of the locator matching the wrong form factor.
static_assert(CQXDeviceTypeBridge::Handset == CQXAbstractAssetConfiguration::kHandset &&
                  CQXDeviceTypeBridge::Tablet == CQXAbstractAssetConfiguration::kTablet &&
                  CQXDeviceTypeBridge::TV == CQXAbstractAssetConfiguration::kTelevision,
              "the form factor reads the bridge's device types as they are");

// The device values the asset locator matches qualifiers against: the application context's
// screen and surface and the device-type bridge's answer, read afresh at every call.
class CQXAppContextDeviceSource final : public CQXAssetConfigurationDataSource {
 public:
  CQXScreen* GetScreen() override { return CQXAppContext::GetInstance()->GetScreen(); }
  int16_t GetSurfaceWidth() override {
    const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
    // Without a surface the width reads as 0. The next call looks the surface up again, so one
    // that appears later is seen.
    return surface != nullptr ? static_cast<int16_t>(surface->GetWidth()) : 0;
  }
  int16_t GetSurfaceHeight() override {
    const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
    return surface != nullptr ? static_cast<int16_t>(surface->GetHeight()) : 0;
  }
  int32_t GetDeviceType() override {
    CQXDeviceTypeBridge* bridge = CQXPlatformBridgeLocator::GetDeviceTypeBridge();
    return bridge != nullptr ? bridge->GetDeviceType() : 0;
  }
};

}  // namespace

// Owns the services. The destructor resets them explicitly because the implicit reverse order of
// these members would not do: it would destroy compositionReader before assetLoader, while a
// decode on a worker could still be using the reader.
class CQXFrameworkPriv {
 public:
  explicit CQXFrameworkPriv(const CQXFrameworkConfiguration& configuration);
  ~CQXFrameworkPriv();

  std::unique_ptr<CQXThreadPools> threadPools;
  std::unique_ptr<CQXTranslation> translation;
  std::unique_ptr<CQXTime> time;
  std::unique_ptr<CQXAudioEngine> audioEngine;
  std::unique_ptr<CQXAssetManager> assetManager;
  std::unique_ptr<CQXAssetLoader> assetLoader;
  std::unique_ptr<CQXAssetManagerServices> assetServices;
  std::unique_ptr<CQXAECompositionReader> compositionReader;
  std::unique_ptr<CQXTextEngine> textEngine;
  std::unique_ptr<CQXSpeechSynthesizer> speechSynthesizer;
};

// The order of the blocks matters: the loader needs the pools, and the asset services need the
// manager, the loader and the audio engine's sample rate. Each service sits in its own scope so
// that its profiler block ends with it.
CQXFrameworkPriv::CQXFrameworkPriv(const CQXFrameworkConfiguration& configuration) {
  QX_PROFILER_BLOCK("Initializing Framework");
  // Views create their layouts, and nodes their default layout configs, by class name.
  QxRegisterLayoutTypes();
  {
    QX_PROFILER_BLOCK("Initializing System Thread Pool");
    threadPools = std::make_unique<CQXThreadPools>(true, 0);
    CQXThreadPools::SetInstance(threadPools.get());
  }
  {
    QX_PROFILER_BLOCK("Initializing Text Engine");
    // The configuration keys its sizes by plain integers and the engine by its enum, so the keys
    // are converted. With the defaults, {0: 1024, 1: 1024} arrives as the same two sizes under the
    // enum values 0 and 1.
    std::map<CQXTextEngine::TextType, uint16_t> atlasSizes;
    for (const auto& [type, size] : configuration.GetTextAtlasSizes()) {
      atlasSizes.emplace(static_cast<CQXTextEngine::TextType>(type), size);
    }
    textEngine = std::make_unique<CQXTextEngine>();
    textEngine->Init(configuration.GetMaxCachedFaces(), atlasSizes);
    QxSetFrameworkTextEngine(textEngine.get());
  }
  // With audio disabled the pointer stays null, and every later use has to allow for that, as the
  // sample rate passed to the asset services does.
  if (configuration.IsAudioEnabled()) {
    QX_PROFILER_BLOCK("Initializing Audio Engine");
    audioEngine = CQXAudioEngine::CreatePlatformEngine();
  }
  {
    QX_PROFILER_BLOCK("Initializing Asset Manager");
    assetManager = std::make_unique<CQXAssetManager>();
    // This can be installed before there is a screen or surface, because the source holds no state
    // and asks the application context at each call.
    CQXAbstractAssetConfiguration::SetDataSource(new CQXAppContextDeviceSource());
  }
  {
    QX_PROFILER_BLOCK("Initializing Asset Loader");
    assetLoader = std::make_unique<CQXAssetLoader>(threadPools->GetSystemPool());
    // A sample rate of 0 stands for no audio engine. The engine is therefore made before this
    // point; moved below it, the services would get 0 even with audio enabled.
    assetServices = std::make_unique<CQXAssetManagerServices>(*assetManager, assetLoader.get(),
                                                              audioEngine ? audioEngine->GetSampleRate() : 0);
    IQXAssetServices::SetInstance(assetServices.get());
    // Composition templates and their timelines decode through it, on the loader's workers too.
    compositionReader = std::make_unique<CQXAECompositionReader>();
    IQXCompositionReader::SetInstance(compositionReader.get());
    // The scene manager loads its scenes from compositions.
    CQXAEViewTemplate::InstallRootViewBuilder();
  }
  {
    QX_PROFILER_BLOCK("Initializing Time");
    time = std::make_unique<CQXTime>();
    QxSetFrameworkTime(time.get());
    // Node property animations and sprites count this clock from now on.
    CQXNodeAnimationDriver::InstallFactory();
  }
  {
    QX_PROFILER_BLOCK("Initializing Translation");
    translation = std::make_unique<CQXTranslation>();
    QxSetFrameworkTranslation(translation.get());
  }
  {
    QX_PROFILER_BLOCK("Initializing Speech Synthesizer");
    speechSynthesizer = CQXSpeechSynthesizer::Create(CQXSpeechSynthesizer::CreatePlatform());
  }
}

// Each published service is withdrawn from its global before it is destroyed. The text engine,
// asset services and composition reader are withdrawn only if the global still points to this
// framework's own object, so a replacement set by someone else stays. The clock, the translation
// and the pool registry are withdrawn without that check.
CQXFrameworkPriv::~CQXFrameworkPriv() {
  speechSynthesizer.reset();
  // Text nodes that outlive the framework find no engine rather than one being destroyed.
  if (QxGetFrameworkTextEngine() == textEngine.get()) QxSetFrameworkTextEngine(nullptr);
  textEngine.reset();
  // Assets that outlive the manager must not reach it through their renames.
  if (IQXAssetServices::GetInstance() == assetServices.get()) IQXAssetServices::SetInstance(nullptr);
  // Built over the manager and the loader, so it goes before both.
  assetServices.reset();
  // Before the pools: a decode still running on the system pool is waited for.
  assetLoader.reset();
  // Only once no decode can run any more.
  if (IQXCompositionReader::GetInstance() == compositionReader.get()) IQXCompositionReader::SetInstance(nullptr);
  CQXAEViewTemplate::UninstallRootViewBuilder();
  compositionReader.reset();
  CQXAbstractAssetConfiguration::SetDataSource(nullptr);
  assetManager.reset();
  audioEngine.reset();
  // Timers and translated texts made later reach the stand-ins rather than services being
  // destroyed.
  CQXNodeAnimationDriver::UninstallFactory();
  QxSetFrameworkTime(nullptr);
  time.reset();
  QxSetFrameworkTranslation(nullptr);
  translation.reset();
  // Tasks still finishing on the pools may look the registry up: they find none rather than one
  // being destroyed.
  CQXThreadPools::SetInstance(nullptr);
  threadPools.reset();
}

CQXFramework* CQXFramework::GetInstance() {
  // The acquire here pairs with the release store below: a thread that sees the pointer also sees
  // the fully constructed services behind it. After creation this path takes no lock.
  CQXFramework* framework = g_framework.load(std::memory_order_acquire);
  if (framework != nullptr) {
    return framework;
  }
  std::lock_guard<std::mutex> lock(g_frameworkMutex);
  // Read again under the lock, since another thread may have made the framework while this one
  // waited. Without the second read, two would be made.
  framework = g_framework.load(std::memory_order_acquire);
  if (framework == nullptr) {
    // The constructor runs with the mutex held, and the mutex is not recursive, so nothing it
    // calls may call GetInstance. Until the store, GetInstanceIfExists still answers null.
    framework = new CQXFramework;
    g_framework.store(framework, std::memory_order_release);
  }
  return framework;
}

// Neither creates nor waits, so it also answers null while another thread is constructing or
// destroying the framework.
CQXFramework* CQXFramework::GetInstanceIfExists() { return g_framework.load(std::memory_order_acquire); }

void CQXFramework::DestroyInstance() {
  std::lock_guard<std::mutex> lock(g_frameworkMutex);
  // The pointer is swapped out before the delete, so GetInstanceIfExists answers null throughout
  // the teardown. A GetInstance from another thread waits for the lock and then makes a new
  // framework, while one from a service's destructor would wait on its own thread's lock. A second
  // call deletes null, which does nothing.
  delete g_framework.exchange(nullptr, std::memory_order_acq_rel);
}

// The configuration is read here only. A later MakeCurrent has no effect on this framework, but
// the next one made after DestroyInstance will use it.
CQXFramework::CQXFramework() : m_priv(std::make_unique<CQXFrameworkPriv>(CQXFrameworkConfiguration::GetCurrent())) {}

// reset empties m_priv before it destroys the services, so their destructors must not come back
// through the accessors below, which dereference it.
CQXFramework::~CQXFramework() { m_priv.reset(); }

// These accessors lend pointers that stay owned here and end with DestroyInstance; callers must
// neither delete them nor keep them beyond it.
CQXThreadPools* CQXFramework::GetSystemThreadPool() const { return m_priv->threadPools.get(); }
CQXTranslation* CQXFramework::GetTranslation() const { return m_priv->translation.get(); }
CQXTime* CQXFramework::GetTime() const { return m_priv->time.get(); }
CQXAudioEngine* CQXFramework::GetAudioEngine() const { return m_priv->audioEngine.get(); }
CQXAssetManager* CQXFramework::GetAssetManager() const { return m_priv->assetManager.get(); }
CQXAssetLoader* CQXFramework::GetAssetLoader() const { return m_priv->assetLoader.get(); }
CQXTextEngine* CQXFramework::GetTextEngine() const { return m_priv->textEngine.get(); }
CQXSpeechSynthesizer* CQXFramework::GetSpeechSynthesizer() const { return m_priv->speechSynthesizer.get(); }

void QxRegisterAssetDecoders(CQXAssetLoader& loader) {
  // In this order; the loader asks the newest first.
  std::vector<std::unique_ptr<CQXAssetDecoder>> decoders;
  // Added first, so asked last of these: a request goes to the video decoder at the end of the
  // list first and reaches this one only after the others. Moving a line changes which decoder
  // wins where two accept the same asset.
  decoders.push_back(std::make_unique<CQXAssetDecoderJSON>());
  decoders.push_back(std::make_unique<CQXAssetDecoderTimelineSource>());
  decoders.push_back(std::make_unique<CQXAssetDecoderShaderObject>());
  decoders.push_back(std::make_unique<CQXAssetDecoderTranslation>());
  decoders.push_back(std::make_unique<CQXAssetDecoderTemplate>());
  decoders.push_back(std::make_unique<CQXAssetDecoderWAV>());
  decoders.push_back(std::make_unique<CQXAssetDecoderScript>());
  decoders.push_back(MakeImageAssetDecoder<CQXAssetDecoderWEBP, CQXImageDecoderWEBP>({CQXString("webp")}));
  decoders.push_back(MakeImageAssetDecoder<CQXAssetDecoderGIF, CQXImageDecoderGIF>({CQXString("gif")}));
  decoders.push_back(MakeImageAssetDecoder<CQXAssetDecoderTGA, CQXImageDecoderTGA>({CQXString("tga")}));
  decoders.push_back(
      MakeImageAssetDecoder<CQXAssetDecoderJPG, CQXImageDecoderJPG>({CQXString("jpg"), CQXString("jpeg")}));
  // Made directly, not through the helper, so it is given no image decoder or extensions here.
  decoders.push_back(std::make_unique<CQXAssetDecoderPNG>());
  decoders.push_back(std::make_unique<CQXAssetDecoderBif>());
  decoders.push_back(std::make_unique<CQXAssetDecoderVideo>());
  for (std::unique_ptr<CQXAssetDecoder>& decoder : decoders) {
    loader.AddDecoder(decoder);
  }
}
