#pragma once
// The process-wide holder of the engine services that do not depend on a window. It is made on
// first use from the process-wide CQXFrameworkConfiguration, creating its services in this order:
// the thread-pool registry (with "DefaultPool"), the text engine, the audio engine (when the
// configuration enables audio), the asset manager, the asset loader, the engine clock, the
// translation service and the speech synthesizer. The asset loader decodes on the system pool.
// While it lives, the framework serves the assets' renames through its asset manager and their
// loads through its asset loader (asset/core/QxAssetServices.h), and its text engine to the layers
// below through QxGetFrameworkTextEngine (text/QxTextEngine.h).
//
// Threads: GetInstance and the accessors may be called from any thread; creation is serialised.
// DestroyInstance belongs to the application's shutdown on the main thread, once nothing else uses
// the framework; it must not run on a pool worker or a one-off worker.

#include <memory>

class CQXAssetLoader;
class CQXAssetManager;
class CQXAudioEngine;
class CQXFrameworkPriv;
class CQXSpeechSynthesizer;
class CQXTextEngine;
class CQXThreadPools;
class CQXTime;
class CQXTranslation;

class CQXFramework {
 public:
  // Created on the first call; never null.
  static CQXFramework* GetInstance();
  // Null before the first GetInstance and after DestroyInstance.
  static CQXFramework* GetInstanceIfExists();
  // Destroys the framework and its services; the next GetInstance creates a new one.
  static void DestroyInstance();

  ~CQXFramework();
  CQXFramework(const CQXFramework&) = delete;
  CQXFramework& operator=(const CQXFramework&) = delete;

  // The registry of all thread pools, not a single pool.
  CQXThreadPools* GetSystemThreadPool() const;
  CQXTranslation* GetTranslation() const;
  // The engine clock.
  CQXTime* GetTime() const;
  // Null when the configuration disabled audio.
  CQXAudioEngine* GetAudioEngine() const;
  CQXAssetManager* GetAssetManager() const;
  CQXAssetLoader* GetAssetLoader() const;
  CQXTextEngine* GetTextEngine() const;
  CQXSpeechSynthesizer* GetSpeechSynthesizer() const;

 private:
  CQXFramework();
  std::unique_ptr<CQXFrameworkPriv> m_priv;
};

// Gives the loader the engine's asset decoders, in the order the application uses (the loader asks
// the newest first). Programs that load assets without an application (tools, benches) call it too.
void QxRegisterAssetDecoders(CQXAssetLoader& loader);
