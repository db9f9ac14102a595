#pragma once
// The statistics overlay's sections: texts and labels, the draw indicator, the logo, the
// application version, the fixed-width coloured numbers with their saturation texts and colour
// thresholds, the timing statistics over the last three seconds, frame rates, missed frames, the
// legacy 16-frame averages, overdraw, atlas occupancy and the user text.
//
// A numeric section is made with a text of spaces of its width and formats every value into a
// text of that same length, so refreshing never moves the layout; values out of range show a
// saturated literal of the same width. A value first chooses the colour: the high colour at or
// above the upper threshold, the middle colour above the lower one, else the low colour (NaN
// takes the low colour).
//
// Threads: the main thread only, inside the application's update and draw passes.

#include <array>
#include <cstdint>

#include "overlay/hud/QxHud.h"

class CQXProfileData;

// Draws its text in its colour with the pixel font.
class CQXTextSection : public CQXHud::Section {
 public:
  CQXTextSection(const CQXString& text, int32_t id, const CQXColor& color);
  void Draw(CQXGeometryBatch& batch, float x, float y) override;
};

// Cycles through its characters, one per Draw.
class CQXSpinnerSection : public CQXTextSection {
 public:
  CQXSpinnerSection(const CQXString& characters, const CQXString& text, int32_t id, const CQXColor& color);

 protected:
  // Shows the character at the position and moves on by one.
  void Advance();

 private:
  CQXString m_characters;
  uint32_t m_position = 0;
};

// Turns once per drawn frame, so a developer sees when frames are drawn.
class CQXDrawIndicatorSection : public CQXSpinnerSection {
 public:
  using CQXSpinnerSection::CQXSpinnerSection;
  void Draw(CQXGeometryBatch& batch, float x, float y) override;
};

// The engine's hexagon logo with a brand letter, 14 px high, in a two-character cell.
class CQXLogoSection : public CQXHud::Section {
 public:
  explicit CQXLogoSection(int32_t id);
  void Draw(CQXGeometryBatch& batch, float x, float y) override;
  const std::array<float, 12>& GetPoints() const { return m_points; }

 private:
  // Six corners, x and y each.
  std::array<float, 12> m_points{};
};

// "App v" + the application's version, rewritten only when the version changes.
class CQXAppVersionSection : public CQXTextSection {
 public:
  CQXAppVersionSection(int32_t id, const CQXColor& color);
  void Refresh() override;

 private:
  CQXString m_version;
};

template <typename T>
class CQXColoredNumericSection : public CQXTextSection {
 public:
  // A text of width spaces, white in every range, thresholds 0.
  CQXColoredNumericSection(int32_t id, uint32_t width);

  void SetColors(const CQXColor& low, const CQXColor& middle, const CQXColor& high);
  void SetThresholds(T lower, T upper);
  T GetLowerThreshold() const { return m_lower; }
  T GetUpperThreshold() const { return m_upper; }

 protected:
  void ChooseColor(T value);
  // Prints into the text when the result fits its current length and answers true; a longer result
  // leaves the text as it was and answers false, so the width never changes and no digit or unit
  // is lost to a cut.
  bool FormatInPlace(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  CQXColor m_low;
  CQXColor m_middle;
  CQXColor m_high;
  T m_lower{};
  T m_upper{};
};

extern template class CQXColoredNumericSection<float>;
extern template class CQXColoredNumericSection<long long>;
extern template class CQXColoredNumericSection<unsigned long long>;

// Five characters; one decimal below the decimals limit.
class CQXFloatWidth5Section : public CQXColoredNumericSection<float> {
 public:
  CQXFloatWidth5Section(int32_t id, float decimalsLimit);
  void SetValue(float value);

 private:
  float m_decimalsLimit;
};

// Four characters; one decimal below the decimals limit.
class CQXFloatWidth4Section : public CQXColoredNumericSection<float> {
 public:
  CQXFloatWidth4Section(int32_t id, float decimalsLimit);
  void SetValue(float value);

 private:
  float m_decimalsLimit;
};

// Up to three digits and "%" (six characters with one decimal, else four).
class CQXPercentageSection3 : public CQXColoredNumericSection<float> {
 public:
  CQXPercentageSection3(int32_t id, bool oneDecimal, bool negativeIsNA = true);
  void SetValue(float value);
  float GetLastValue() const { return m_lastValue; }

 private:
  bool m_oneDecimal;
  bool m_negativeIsNA;
  float m_lastValue = 0.0f;
};

// Up to four digits and "%" (seven characters with one decimal, else five).
class CQXPercentageSection4 : public CQXColoredNumericSection<float> {
 public:
  CQXPercentageSection4(int32_t id, bool oneDecimal, bool negativeIsNA = true);
  void SetValue(float value);
  float GetLastValue() const { return m_lastValue; }

 private:
  bool m_oneDecimal;
  bool m_negativeIsNA;
  float m_lastValue = 0.0f;
};

// Four characters.
class CQXIntegerWidth4Section : public CQXColoredNumericSection<long long> {
 public:
  explicit CQXIntegerWidth4Section(int32_t id);
  void SetValue(long long value);
};

// A byte count in four characters and a power-of-two unit letter (" ", k, M, G, T, P).
class CQXBytesSection : public CQXColoredNumericSection<unsigned long long> {
 public:
  CQXBytesSection(int32_t id, bool zeroIsNA);
  void SetValue(unsigned long long value);

 private:
  bool m_zeroIsNA;
};

// Frame timings of the application's update, developer-tool, draw and swap stages, kept per
// second and reported as minimum, average and maximum over the last three seconds.
class CQXStatisticsSectionGroup : public CQXHud::SectionGroup {
 public:
  // One frame's timings in microseconds: the update pass, its developer-tool part, the draw pass,
  // the developer-tool drawing, the swap and the update pass's begin-to-begin interval.
  struct FrameTimings {
    uint32_t update = 0;
    uint32_t toolsUpdate = 0;
    uint32_t draw = 0;
    uint32_t toolsDraw = 0;
    uint32_t swap = 0;
    uint32_t interval = 0;
  };

  class Accumulator {
   public:
    struct Period {
      uint32_t minimum = 0xFFFFFFFFu;
      uint32_t maximum = 0;
      uint32_t sum = 0;
      uint16_t count = 0;
    };

    void Add(uint32_t value);
    // Closes the current second into the history and computes the results over it.
    void Roll();
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    float GetAverage() const { return m_average; }

   private:
    Period m_current;
    std::array<Period, 3> m_history{};
    uint32_t m_historyIndex = 0;
    uint32_t m_historyFilled = 0;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    float m_average = 0.0f;
  };

  // Frames longer than this many microseconds are missed.
  static constexpr uint32_t kMissedFrameThreshold = 16666;

  CQXStatisticsSectionGroup();

  // Takes the application's timing records of the last frame.
  void Sample() override;
  void Refresh() override;
  void AddTimings(const FrameTimings& timings);

  // Milliseconds over the last three seconds.
  float GetFrameTimeMin() const { return m_frame.GetMinimum(); }
  float GetFrameTimeAverage() const { return m_frame.GetAverage(); }
  float GetFrameTimeMax() const { return m_frame.GetMaximum(); }
  float GetUpdateTimeMin() const { return m_update.GetMinimum(); }
  float GetUpdateTimeAverage() const { return m_update.GetAverage(); }
  float GetUpdateTimeMax() const { return m_update.GetMaximum(); }
  float GetDrawTimeMin() const { return m_draw.GetMinimum(); }
  float GetDrawTimeAverage() const { return m_draw.GetAverage(); }
  float GetDrawTimeMax() const { return m_draw.GetMaximum(); }
  float GetSwapTimeMin() const { return m_swap.GetMinimum(); }
  float GetSwapTimeAverage() const { return m_swap.GetAverage(); }
  float GetSwapTimeMax() const { return m_swap.GetMaximum(); }
  float GetToolsTimeMin() const { return m_tools.GetMinimum(); }
  float GetToolsTimeAverage() const { return m_tools.GetAverage(); }
  float GetToolsTimeMax() const { return m_tools.GetMaximum(); }
  // Frames per second from the frame intervals: the minimum from the longest interval.
  float GetFPSMin() const;
  float GetFPSAverage() const;
  float GetFPSMax() const;
  uint32_t GetMissedFrames() const { return m_missedFrames; }

 private:
  Accumulator m_update;
  Accumulator m_draw;
  Accumulator m_swap;
  Accumulator m_tools;
  Accumulator m_frame;
  Accumulator m_interval;
  uint32_t m_missedFrames = 0;
};

// A value of its parent statistics group, read by its getter at each refresh.
class CQXStatisticsSection : public CQXFloatWidth5Section {
 public:
  using Getter = float (CQXStatisticsSectionGroup::*)() const;

  CQXStatisticsSection(int32_t id, Getter getter);
  void Refresh() override;

 private:
  Getter m_getter;
};

// A frame time: green, yellow above 8.3 ms, red from 16.7 ms.
class CQXFrameSection : public CQXStatisticsSection {
 public:
  CQXFrameSection(int32_t id, Getter getter);
};

// A frame rate: red up to 30, yellow above it, white from 55.
class CQXFPSSection : public CQXStatisticsSection {
 public:
  CQXFPSSection(int32_t id, Getter getter);
};

// Frames longer than 16,666 µs since the overlay was built.
class CQXMissedFramesSection : public CQXIntegerWidth4Section {
 public:
  explicit CQXMissedFramesSection(int32_t id);
  void Refresh() override;
};

// The averages of the application's timing records over their own last 16 marks.
class CQXLegacyUpdateSection : public CQXFloatWidth5Section {
 public:
  explicit CQXLegacyUpdateSection(int32_t id);
  void Refresh() override;
  // Milliseconds; 0 before the record has two marks.
  static float GetAverageMilliseconds(const CQXProfileData& record);
};

class CQXLegacyDrawSection : public CQXFloatWidth5Section {
 public:
  explicit CQXLegacyDrawSection(int32_t id);
  void Refresh() override;
};

class CQXLegacySwapSection : public CQXFloatWidth5Section {
 public:
  explicit CQXLegacySwapSection(int32_t id);
  void Refresh() override;
};

class CQXLegacyFPSSection : public CQXFloatWidth5Section {
 public:
  explicit CQXLegacyFPSSection(int32_t id);
  void Refresh() override;
};

// The overdraw published by the overdraw widget for this frame, else computed over the current
// scene.
class CQXOverdrawSection : public CQXFloatWidth5Section {
 public:
  explicit CQXOverdrawSection(int32_t id);
  void Refresh() override;
  static float GetCurrentOverdraw();
};

// Occupancy of the regular and the signed-distance-field text atlas, in percent ("N/A" without).
class CQXTextAtlasSection : public CQXPercentageSection3 {
 public:
  explicit CQXTextAtlasSection(int32_t id);
  void Refresh() override;
};

class CQXSDFAtlasSection : public CQXPercentageSection3 {
 public:
  explicit CQXSDFAtlasSection(int32_t id);
  void Refresh() override;
};

// Refreshes its children only once a user text was ever set.
class CQXUserTextSectionGroup : public CQXHud::SectionGroup {
 public:
  void Refresh() override;

 private:
  bool m_shown = false;
};

// "User:" from the first refresh on.
class CQXUserTextLabelSection : public CQXTextSection {
 public:
  using CQXTextSection::CQXTextSection;
  void Refresh() override;
};

// A copy of the user text.
class CQXUserTextSection : public CQXTextSection {
 public:
  using CQXTextSection::CQXTextSection;
  void Refresh() override;
};
