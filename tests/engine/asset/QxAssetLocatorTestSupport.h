#pragma once
// Device values for the configuration and locator tests: a screen, a surface size and a device type
// installed as the configurations' data source for the life of the object; and the asset class of
// pictures, which the locator and loader tests look files up for.

#include <cstdint>
#include <memory>

#include "asset/core/QxAssetConfiguration.h"
#include "asset/gpu/QxAssetTexture.h"
#include "gpu/QxScreen.h"

namespace qxtest {

inline const CQXRuntimeTypeInfo& TextureClass() { return CQXAssetTexture::GetClassTypeInfo(); }

class FakeDevice {
 public:
  // A null screen when width is 0: the device has no screen record. A television unless told.
  FakeDevice(int32_t width, int32_t height, int32_t dpi,
             int32_t deviceType = CQXAbstractAssetConfiguration::kTelevision) {
    Set(width, height, dpi, deviceType);
  }
  ~FakeDevice() { CQXAbstractAssetConfiguration::SetDataSource(nullptr); }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  // The surface covers the screen.
  void Set(int32_t width, int32_t height, int32_t dpi,
           int32_t deviceType = CQXAbstractAssetConfiguration::kTelevision) {
    auto source = std::make_unique<Source>();
    source->deviceType = deviceType;
    if (width != 0) source->screen = std::make_unique<CQXScreen>(width, height, dpi, dpi);
    source->width = static_cast<int16_t>(width);
    source->height = static_cast<int16_t>(height);
    CQXAbstractAssetConfiguration::SetDataSource(source.release());
  }

 private:
  struct Source final : CQXAssetConfigurationDataSource {
    CQXScreen* GetScreen() override { return screen.get(); }
    int16_t GetSurfaceWidth() override { return width; }
    int16_t GetSurfaceHeight() override { return height; }
    int32_t GetDeviceType() override { return deviceType; }
    std::unique_ptr<CQXScreen> screen;
    int16_t width = 0;
    int16_t height = 0;
    int32_t deviceType = 0;
  };
};

}  // namespace qxtest
