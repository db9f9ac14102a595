/*
 * Passes JavaScript's rotation mode straight to the platform's orientation bridge, whose pointer
 * is fetched once at construction and checked for null before use.
 */
#include "appmodules/OrientationLockModule.h"

#include <cstdint>

#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"

OrientationLockModule::OrientationLockModule()
    : m_bridge(CQXPlatformBridgeLocator::GetApplicationOrientationBridge()) {}

OrientationLockModule::~OrientationLockModule() { DisconnectAll(); }

const std::string& OrientationLockModule::GetStaticName() {
  static const std::string NAME = "OrientationLock";
  return NAME;
}

void OrientationLockModule::setRotationMode(unsigned long long mode) {
  if (m_bridge == nullptr) return;
  // The cast drops the upper half: 4294967297 arrives at the bridge as 1.
  m_bridge->SetRotationMode(static_cast<uint32_t>(mode));
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(OrientationLockModule, setRotationMode);
