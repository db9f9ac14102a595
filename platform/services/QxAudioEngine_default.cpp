/*
 * Makes the platform hook of CQXAudioEngine return the engine whose output hooks are empty.
 */
#include "QxAudioEngine_default.h"

std::unique_ptr<CQXAudioEngine> CQXAudioEngine_default::Create() { return std::make_unique<CQXAudioEngine_default>(); }

std::unique_ptr<CQXAudioEngine> CQXAudioEngine::CreatePlatformEngine() { return CQXAudioEngine_default::Create(); }
