#pragma once
// The process-wide logical size and scale of the React interface. JavaScript lays out in the
// logical size; the React root view is scaled by the record's scale onto the surface. The record
// comes from a replaceable strategy; the default one fits one logical screen of 1920 × 1080
// (1080 × 1920 when the surface is not wider than high) onto the current surface; without a
// surface it stands at scale 1.
//
//   auto d = DimensionsConfiguration::GetInstance().GetDimensions();   // 1920, 1080, 0.1, 2/3, 2/3, 1, 2/3
//
// Threads: the strategy is replaced and read on the main thread; GetInstance from any thread.

#include <functional>

namespace qx::react {

class DimensionsConfiguration {
 public:
  struct Dimensions {
    float sizeX = 0, sizeY = 0, sizeZ = 0;
    float scaleX = 0, scaleY = 0, scaleZ = 0;
    float pixelScale = 0;
  };
  using Strategy = std::function<Dimensions()>;

  // Installs the default strategy.
  DimensionsConfiguration();
  virtual ~DimensionsConfiguration() = default;
  DimensionsConfiguration(const DimensionsConfiguration&) = delete;
  DimensionsConfiguration& operator=(const DimensionsConfiguration&) = delete;

  static DimensionsConfiguration& GetInstance();

  void SetStrategy(Strategy strategy);
  void ResetDefaultStrategy();
  // The strategy's record; seven zeros when the strategy is empty.
  Dimensions GetDimensions() const;

 private:
  Strategy m_strategy;
};

}  // namespace qx::react
