/*
 * Turns the application's timings, text engine state and overdraw into the short coloured texts
 * the statistics overlay draws. CQXStatisticsSectionGroup collects one set of timings per Sample
 * and closes them into its accumulators at Refresh, before its child sections pull the results
 * through their getters. The other sections ask the application, the text engine or the overdraw
 * calculator directly at Refresh. A numeric section picks its colour from the raw value first and
 * then writes a text of fixed length. Sources that cannot answer pass on -1 or NaN, which the
 * number sections show as "N/A".
 */
#include "overlay/hud/QxHudSections.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <glm/vec2.hpp>

#include "app/QxApp.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/samplers/QxOverdrawCalculator.h"
#include "scene/manager/QxSceneManager.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextEngine.h"

namespace {

// Frame and stage times in milliseconds: over 120 and over 60 frames a second.
constexpr float kTimeLower = 8.3333f;
constexpr float kTimeUpper = 16.6666f;

// The context instance must exist; the application in it may be null, so callers test the result.
CQXApp* CurrentApp() { return CQXAppContext::GetInstance()->GetApp(); }

// The length of this text becomes the width that FormatInPlace keeps to from then on.
CQXString Spaces(uint32_t count) { return CQXString(std::string(count, ' ')); }

// An atlas's occupancy in percent, -1 without the atlas.
float AtlasPercentage(const CQXTextureAtlas* atlas) {
  // A fill ratio of 0.42 becomes 42 and prints as " 42%". The -1 relies on the atlas sections
  // treating negative values as "N/A".
  return atlas != nullptr ? atlas->GetFillRatio() * 100.0f : -1.0f;
}

// Null while there is no framework; the atlas sections pass that on as a missing atlas.
CQXTextEngine* TextEngine() {
  const CQXFramework* framework = CQXFramework::GetInstanceIfExists();
  return framework != nullptr ? framework->GetTextEngine() : nullptr;
}

// The logo: a hexagon of 350 x 326 units scaled to 14 px high.
constexpr float kLogoCorners[12] = {0, 88, 244, 0, 349, 69, 349, 221, 126, 325, 0, 221};
constexpr float kLogoScale = (16.0f - 2.0f) / 326.0f;
const char* const kLogoLetter = "Q";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

CQXTextSection::CQXTextSection(const CQXString& text, int32_t id, const CQXColor& color) : Section(id, text, color) {}

void CQXTextSection::Draw(CQXGeometryBatch& batch, float x, float y) {
  batch.DrawText(GetText(), glm::vec2(x, y), 1.0f, GetColor());
}

CQXSpinnerSection::CQXSpinnerSection(const CQXString& characters, const CQXString& text, int32_t id,
                                     const CQXColor& color)
    : CQXTextSection(text, id, color), m_characters(characters) {}

// With three characters the positions run 0, 1, 2, 0. The position is wrapped after use, so it
// stays below the count.
void CQXSpinnerSection::Advance() {
  const uint32_t count = m_characters.GetLength();
  // Without characters the text given at construction stays, and the modulo by zero below is
  // avoided.
  if (count == 0) {
    ++m_position;
    return;
  }
  SetText(m_characters.SubString(m_position % count, 1));
  m_position = (m_position + 1) % count;
}

void CQXDrawIndicatorSection::Draw(CQXGeometryBatch& batch, float x, float y) {
  // Advancing comes before drawing, so the first drawn frame already shows the first character
  // instead of the constructor's text. Doing it here and not in Refresh ties the spinner to drawn
  // frames.
  Advance();
  CQXTextSection::Draw(batch, x, y);
}

// The two spaces only give the cell its size; Draw never prints them. The corners are scaled once
// here, relative to the cell's origin, and Draw adds the position. The lowest corner, 325 units
// down, lands at 1.1 + 325 * 14 / 326, about 15.06 px.
CQXLogoSection::CQXLogoSection(int32_t id) : Section(id, "  ", CQXHud::kWhite) {
  for (size_t i = 0; i < m_points.size(); i += 2) {
    m_points[i] = 1.0f + kLogoScale * kLogoCorners[i];
    m_points[i + 1] = 1.1f + kLogoScale * kLogoCorners[i + 1];
  }
}

void CQXLogoSection::Draw(CQXGeometryBatch& batch, float x, float y) {
  static const CQXColor a(237, 28, 36, 255);
  static const CQXColor b(218, 28, 92, 255);
  const glm::vec2 p(x, y);
  // Corner k takes elements 2k and 2k + 1, so k must stay below 6.
  auto corner = [&](size_t k) { return glm::vec2(m_points[2 * k], m_points[2 * k + 1]) + p; };
  // The hexagon is split into two quads along the line from corner 0 to corner 3. Both calls give
  // corner 0 colour a and corner 3 colour b, so the gradient continues across the shared edge.
  batch.AddQuad(corner(0), corner(1), corner(2), corner(3), a, b, b, b);
  batch.AddQuad(corner(3), corner(4), corner(5), corner(0), b, a, a, a);
  batch.DrawText(kLogoLetter, p + glm::vec2(9.0f * 0.69f, 16.0f * 0.1f), 0.6f, CQXHud::kWhite);
}

CQXAppVersionSection::CQXAppVersionSection(int32_t id, const CQXColor& color)
    : CQXTextSection(CQXString(), id, color) {}

void CQXAppVersionSection::Refresh() {
  const CQXApp* app = CurrentApp();
  // An empty version equals the initial m_version, so the text stays empty until the application
  // has a version. Without an application the last text is kept.
  if (app == nullptr || app->GetVersion() == m_version) {
    return;
  }
  m_version = app->GetVersion();
  SetText(CQXString("App v") + m_version);
}

// ---------------------------------------------------------------------------------------------
// Coloured numbers

template <typename T>
CQXColoredNumericSection<T>::CQXColoredNumericSection(int32_t id, uint32_t width)
    : CQXTextSection(Spaces(width), id, CQXHud::kWhite),
      m_low(CQXHud::kWhite),
      m_middle(CQXHud::kWhite),
      m_high(CQXHud::kWhite) {}

template <typename T>
void CQXColoredNumericSection<T>::SetColors(const CQXColor& low, const CQXColor& middle, const CQXColor& high) {
  m_low = low;
  m_middle = middle;
  m_high = high;
}

template <typename T>
void CQXColoredNumericSection<T>::SetThresholds(T lower, T upper) {
  m_lower = lower;
  m_upper = upper;
}

template <typename T>
void CQXColoredNumericSection<T>::ChooseColor(T value) {
  // The upper threshold is tested first, so it wins when both are equal. NaN fails both
  // comparisons and so ends in the low branch.
  if (value >= m_upper) {
    SetColor(m_high);
  } else if (value > m_lower) {
    SetColor(m_middle);
  } else {
    SetColor(m_low);
  }
}

template <typename T>
bool CQXColoredNumericSection<T>::FormatInPlace(const char* format, ...) {
  // The current text is the only record of the width. Every text a numeric section sets must
  // therefore have the full width, literals and padded formats alike; a shorter one would lower
  // the limit for all later calls. The texts are plain ASCII, so bytes and characters agree.
  const size_t length = GetText().GetByteLength();
  std::string buffer(length + 1, '\0');
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole result needs, even when the buffer was too short, so a
  // cut is detected here before the text is touched.
  if (written < 0 || static_cast<size_t>(written) > length) {
    return false;
  }
  buffer.resize(static_cast<size_t>(written));
  SetText(CQXString(std::move(buffer)));
  return true;
}

// The member templates are defined in this source file, and the header declares these instances
// extern. Another value type needs a line in both places, or its users fail to link.
template class CQXColoredNumericSection<float>;
template class CQXColoredNumericSection<long long>;
template class CQXColoredNumericSection<unsigned long long>;

CQXFloatWidth5Section::CQXFloatWidth5Section(int32_t id, float decimalsLimit)
    : CQXColoredNumericSection<float>(id, 5), m_decimalsLimit(decimalsLimit) {}

void CQXFloatWidth5Section::SetValue(float value) {
  ChooseColor(value);
  // Infinities are caught by the two range tests. NaN fails both and reaches the isnan test, which
  // must come before any formatting.
  if (value >= 100000.0f) {
    SetText("99999");
  } else if (value <= -10000.0f) {
    SetText("-9999");
  } else if (std::isnan(value)) {
    SetText("  N/A");
  } else {
    // The limits hold for the value as printed: one that rounds past the width drops its decimal,
    // then shows the limit.
    const double shown = value;
    // With a decimals limit of 100, 12.34 gives " 12.3" and 250.4 skips the first attempt and
    // gives "  250". 99999.6 passes the range test but rounds to the six characters of "100000",
    // so both attempts fail and the literal is set.
    if (!(std::fabs(value) < m_decimalsLimit && FormatInPlace("%5.1f", shown)) && !FormatInPlace("%5.0f", shown)) {
      SetText(value > 0.0f ? "99999" : "-9999");
    }
  }
}

CQXFloatWidth4Section::CQXFloatWidth4Section(int32_t id, float decimalsLimit)
    : CQXColoredNumericSection<float>(id, 4), m_decimalsLimit(decimalsLimit) {}

void CQXFloatWidth4Section::SetValue(float value) {
  ChooseColor(value);
  if (value >= 10000.0f) {
    SetText("9999");
  } else if (value <= -1000.0f) {
    SetText("-999");
  } else if (std::isnan(value)) {
    SetText(" N/A");
  } else {
    const double shown = value;
    // With a decimals limit of 100, 99.96 would print as "100.0", five characters, so the second
    // attempt writes " 100" instead. 9999.6 rounds to "10000" and ends at the literal.
    if (!(std::fabs(value) < m_decimalsLimit && FormatInPlace("%4.1f", shown)) && !FormatInPlace("%4.0f", shown)) {
      SetText(value > 0.0f ? "9999" : "-999");
    }
  }
}

CQXPercentageSection3::CQXPercentageSection3(int32_t id, bool oneDecimal, bool negativeIsNA)
    : CQXColoredNumericSection<float>(id, oneDecimal ? 6 : 4), m_oneDecimal(oneDecimal), m_negativeIsNA(negativeIsNA) {}

void CQXPercentageSection3::SetValue(float value) {
  ChooseColor(value);
  // The raw value is kept, so GetLastValue can return a number the text shows as saturated or as
  // "N/A".
  m_lastValue = value;
  if (m_oneDecimal) {
    // The "N/A" test has to precede the negative limit; otherwise -150 would show "-99.9%" even
    // when negatives mean "not available".
    if (value >= 999.9f) {
      SetText("999.9%");
    } else if (value < 0.0f && m_negativeIsNA) {
      SetText("   N/A");
    } else if (value <= -99.9f) {
      SetText("-99.9%");
    } else {
      // The result can be ignored: values between the limits cannot round past the width. 42.37
      // gives " 42.4%", and anything just below 999.9 prints at most "999.9%".
      FormatInPlace("%5.1f%%", static_cast<double>(value));
    }
    return;
  }
  if (value >= 999.0f) {
    SetText("999%");
  } else if (value < 0.0f && m_negativeIsNA) {
    SetText(" N/A");
  } else if (value <= -99.0f) {
    SetText("-99%");
  } else {
    // The limits are whole numbers here for the same reason: 998.7 rounds to "999%" and still fits
    // four characters.
    FormatInPlace("%3.0f%%", static_cast<double>(value));
  }
}

CQXPercentageSection4::CQXPercentageSection4(int32_t id, bool oneDecimal, bool negativeIsNA)
    : CQXColoredNumericSection<float>(id, oneDecimal ? 7 : 5), m_oneDecimal(oneDecimal), m_negativeIsNA(negativeIsNA) {}

// Works as CQXPercentageSection3::SetValue does, with one more digit: 1234.56 gives "1234.6%" with
// a decimal, and 250 gives " 250%" without.
void CQXPercentageSection4::SetValue(float value) {
  ChooseColor(value);
  m_lastValue = value;
  if (m_oneDecimal) {
    if (value >= 9999.9f) {
      SetText("9999.9%");
    } else if (value < 0.0f && m_negativeIsNA) {
      SetText("    N/A");
    } else if (value <= -999.9f) {
      SetText("-999.9%");
    } else {
      FormatInPlace("%6.1f%%", static_cast<double>(value));
    }
    return;
  }
  if (value >= 9999.0f) {
    SetText("9999%");
  } else if (value < 0.0f && m_negativeIsNA) {
    SetText("  N/A");
  } else if (value <= -999.0f) {
    SetText("-999%");
  } else {
    FormatInPlace("%4.0f%%", static_cast<double>(value));
  }
}

CQXIntegerWidth4Section::CQXIntegerWidth4Section(int32_t id) : CQXColoredNumericSection<long long>(id, 4) {}

void CQXIntegerWidth4Section::SetValue(long long value) {
  // The colour is chosen from the signed value, so a negative count is coloured as a low one
  // although its text is "9999".
  ChooseColor(value);
  // Compared as unsigned: a negative count saturates as well.
  if (static_cast<unsigned long long>(value) > 9999) {
    SetText("9999");
  } else {
    FormatInPlace("%4lld", value);
  }
}

CQXBytesSection::CQXBytesSection(int32_t id, bool zeroIsNA)
    : CQXColoredNumericSection<unsigned long long>(id, 5), m_zeroIsNA(zeroIsNA) {}

void CQXBytesSection::SetValue(unsigned long long value) {
  ChooseColor(value);
  // Tested before scaling, since a plain zero would otherwise print as " 0.0 ".
  if (value == 0 && m_zeroIsNA) {
    SetText("  N/A");
    return;
  }
  // A unit is kept up to 9999 of it, and the next one starts just above. 9999 bytes print as "9999
  // " with a blank unit, while 10000 bytes are 9.77 k and print as " 9.8k".
  constexpr unsigned long long kLimit = 9999;
  char unit = ' ';
  double scaled = static_cast<double>(value);
  // Tested from the largest unit down, so the first match is the right one.
  if (value > (kLimit << 40)) {
    unit = 'P';
    scaled = std::ldexp(scaled, -50);
  } else if (value > (kLimit << 30)) {
    unit = 'T';
    scaled = std::ldexp(scaled, -40);
  } else if (value > (kLimit << 20)) {
    unit = 'G';
    scaled = std::ldexp(scaled, -30);
  } else if (value > (kLimit << 10)) {
    unit = 'M';
    scaled = std::ldexp(scaled, -20);
  } else if (value > kLimit) {
    unit = 'k';
    scaled /= 1024.0;
  }
  // The largest 64-bit count is about 16384 P, so this limit can be reached. Below it, 99.96 k
  // would need six characters as "100.0k" and falls back to " 100k".
  if (scaled >= 10000.0) {
    SetText("9999P");
  } else if (scaled <= -1000.0) {
    SetText("-999P");
  } else if (!(scaled < 100.0 && FormatInPlace("%4.1f%c", scaled, unit)) && !FormatInPlace("%4.0f%c", scaled, unit)) {
    // Only the largest unit can round past four digits.
    SetText("9999P");
  }
}

// ---------------------------------------------------------------------------------------------
// Timing statistics

void CQXStatisticsSectionGroup::Accumulator::Add(uint32_t value) {
  // A fresh period starts with the largest possible minimum and a maximum of 0, so its first
  // sample sets both.
  m_current.minimum = std::min(m_current.minimum, value);
  m_current.maximum = std::max(m_current.maximum, value);
  m_current.sum += value;
  ++m_current.count;
}

void CQXStatisticsSectionGroup::Accumulator::Roll() {
  // The oldest of the three periods is overwritten in turn: slots 0, 1, 2, 0. A period lasts as
  // long as the gap between two Refresh calls of the group.
  m_history[m_historyIndex] = m_current;
  m_current = Period{};
  // Must run before the index moves on. The filled count grows 1, 2, 3 and then stays, so slots
  // not yet written are left out of the window.
  m_historyFilled = std::max(m_historyFilled, m_historyIndex + 1);
  m_historyIndex = (m_historyIndex + 1) % static_cast<uint32_t>(m_history.size());
  // The window is rebuilt from the stored periods because a minimum or maximum cannot be taken
  // back when its period drops out. A period without samples leaves the window's extremes
  // unchanged.
  Period window;
  for (uint32_t i = 0; i < m_historyFilled; ++i) {
    const Period& period = m_history[i];
    window.minimum = std::min(window.minimum, period.minimum);
    window.maximum = std::max(window.maximum, period.maximum);
    window.sum += period.sum;
    window.count = static_cast<uint16_t>(window.count + period.count);
  }
  // Samples are in microseconds, results in milliseconds. Samples of 8000, 10000 and 12000 give 8,
  // 12 and an average of 30000 / 3000 = 10.
  m_minimum = static_cast<float>(window.minimum) * 0.001f;
  m_maximum = static_cast<float>(window.maximum) * 0.001f;
  // No sample in the window gives 0 / 0: NaN, shown as "N/A".
  m_average = static_cast<float>(window.sum) / (static_cast<float>(window.count) * 1000.0f);
}

CQXStatisticsSectionGroup::CQXStatisticsSectionGroup() = default;

void CQXStatisticsSectionGroup::Sample() {
  // Sampling runs in the update pass: the update records are the previous pass's, and the draw
  // and swap records the previous frame's.
  if (const CQXApp* app = CurrentApp()) {
    FrameTimings timings;
    timings.update = static_cast<uint32_t>(app->GetUpdateProfileData().GetLastDuration());
    timings.toolsUpdate = static_cast<uint32_t>(app->GetPreUpdateProfileData().GetLastDuration());
    timings.draw = static_cast<uint32_t>(app->GetDrawProfileData().GetLastDuration());
    timings.toolsDraw = static_cast<uint32_t>(app->GetOverlayDrawProfileData().GetLastDuration());
    timings.swap = static_cast<uint32_t>(app->GetSwapBuffersProfileData().GetLastDuration());
    timings.interval = static_cast<uint32_t>(app->GetUpdateProfileData().GetLastInterval());
    AddTimings(timings);
  }
  // The base class is sampled even when there is no application and no timing was added.
  SectionGroup::Sample();
}

void CQXStatisticsSectionGroup::AddTimings(const FrameTimings& timings) {
  // The update time includes the developer tools' part, which is taken out here and counted under
  // tools instead. With update 6000, toolsUpdate 1000, draw 4000, toolsDraw 500 and swap 3000,
  // update becomes 5000, tools 1500 and frame 12000.
  const uint32_t update = timings.update - timings.toolsUpdate;
  const uint32_t frame = update + timings.draw + timings.swap;
  m_update.Add(update);
  m_draw.Add(timings.draw);
  m_swap.Add(timings.swap);
  m_tools.Add(timings.toolsUpdate + timings.toolsDraw);
  m_frame.Add(frame);
  m_interval.Add(timings.interval);
  // The frame is work time without the tools' update, not the interval between frames. 16666 still
  // passes and 16667 counts as missed. The total is never reset.
  if (frame > kMissedFrameThreshold) {
    ++m_missedFrames;
  }
}

void CQXStatisticsSectionGroup::Refresh() {
  // Rolling comes before the base Refresh, because the child sections read these results when they
  // are refreshed; the other way round they would show the previous window.
  for (Accumulator* accumulator : {&m_update, &m_draw, &m_swap, &m_tools, &m_frame, &m_interval}) {
    accumulator->Roll();
  }
  SectionGroup::Refresh();
}

// The longest interval gives the lowest rate: 20 ms is 50 frames a second.
float CQXStatisticsSectionGroup::GetFPSMin() const { return 1000.0f / m_interval.GetMaximum(); }
// Taken from the average interval, not from the mean of single rates: intervals of 10 and 30 ms
// give 1000 / 20 = 50. Without samples the NaN average carries through to "N/A".
float CQXStatisticsSectionGroup::GetFPSAverage() const { return 1000.0f / m_interval.GetAverage(); }
float CQXStatisticsSectionGroup::GetFPSMax() const { return 1000.0f / m_interval.GetMinimum(); }

// The stage time colours and limits are defaults; derived sections replace them in their own
// constructors, which run afterwards.
CQXStatisticsSection::CQXStatisticsSection(int32_t id, Getter getter)
    : CQXFloatWidth5Section(id, 100.0f), m_getter(getter) {
  SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  SetThresholds(kTimeLower, kTimeUpper);
}

void CQXStatisticsSection::Refresh() {
  // The section must sit directly in a statistics group. Under any other parent the cast gives
  // null and the text keeps its last content.
  const auto* group = dynamic_cast<const CQXStatisticsSectionGroup*>(GetParent());
  if (group == nullptr || m_getter == nullptr) {
    return;
  }
  SetValue((group->*m_getter)());
}

CQXFrameSection::CQXFrameSection(int32_t id, Getter getter) : CQXStatisticsSection(id, getter) {
  // Only the colours change; the time thresholds set by the base constructor remain.
  SetColors(CQXHud::kGreen, CQXHud::kYellow, CQXHud::kRed);
}

CQXFPSSection::CQXFPSSection(int32_t id, Getter getter) : CQXStatisticsSection(id, getter) {
  // The colours run the other way from the times, since a low rate is the bad end.
  SetColors(CQXHud::kRed, CQXHud::kYellow, CQXHud::kWhite);
  SetThresholds(30.0f, 55.0f);
}

CQXMissedFramesSection::CQXMissedFramesSection(int32_t id) : CQXIntegerWidth4Section(id) {}

void CQXMissedFramesSection::Refresh() {
  if (const auto* group = dynamic_cast<const CQXStatisticsSectionGroup*>(GetParent())) {
    // The text stops at 9999 while the group's count goes on.
    SetValue(static_cast<long long>(group->GetMissedFrames()));
  }
}

// ---------------------------------------------------------------------------------------------
// Legacy averages

namespace {

void SetUpLegacyTime(CQXFloatWidth5Section& section) {
  section.SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  section.SetThresholds(kTimeLower, kTimeUpper);
}

}  // namespace

float CQXLegacyUpdateSection::GetAverageMilliseconds(const CQXProfileData& record) {
  // The 0 for a short record shows as "  0.0" in the low colour, not as "N/A".
  return record.GetCount() < 2 ? 0.0f : record.GetDurationsAverage() * 0.001f;
}

CQXLegacyUpdateSection::CQXLegacyUpdateSection(int32_t id) : CQXFloatWidth5Section(id, 100.0f) {
  SetUpLegacyTime(*this);
}

void CQXLegacyUpdateSection::Refresh() {
  if (const CQXApp* app = CurrentApp()) {
    SetValue(GetAverageMilliseconds(app->GetUpdateProfileData()));
  }
}

CQXLegacyDrawSection::CQXLegacyDrawSection(int32_t id) : CQXFloatWidth5Section(id, 100.0f) { SetUpLegacyTime(*this); }

void CQXLegacyDrawSection::Refresh() {
  if (const CQXApp* app = CurrentApp()) {
    SetValue(CQXLegacyUpdateSection::GetAverageMilliseconds(app->GetDrawProfileData()));
  }
}

CQXLegacySwapSection::CQXLegacySwapSection(int32_t id) : CQXFloatWidth5Section(id, 100.0f) { SetUpLegacyTime(*this); }

void CQXLegacySwapSection::Refresh() {
  if (const CQXApp* app = CurrentApp()) {
    SetValue(CQXLegacyUpdateSection::GetAverageMilliseconds(app->GetSwapBuffersProfileData()));
  }
}

CQXLegacyFPSSection::CQXLegacyFPSSection(int32_t id) : CQXFloatWidth5Section(id, 100.0f) {
  SetColors(CQXHud::kRed, CQXHud::kYellow, CQXHud::kGreen);
  SetThresholds(25.0f, 45.0f);
}

void CQXLegacyFPSSection::Refresh() {
  if (const CQXApp* app = CurrentApp()) {
    // This rate comes from the update record itself, not from the statistics group's window, so it
    // can differ from the CQXFPSSection figures.
    SetValue(app->GetUpdateProfileData().GetFramesPerSecond());
  }
}

// ---------------------------------------------------------------------------------------------
// Overdraw and atlases

CQXOverdrawSection::CQXOverdrawSection(int32_t id) : CQXFloatWidth5Section(id, 100.0f) {
  SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  SetThresholds(1.5f, 2.5f);
}

void CQXOverdrawSection::Refresh() { SetValue(GetCurrentOverdraw()); }

float CQXOverdrawSection::GetCurrentOverdraw() {
  // A published figure is preferred because the fallback runs a whole calculation over the tree at
  // each refresh.
  if (CQXOverdrawCalculator::IsCurrentOverdrawValid()) {
    return CQXOverdrawCalculator::GetCurrentOverdraw();
  }
  // Every staged scene hangs under the logical root, so the figure covers the whole displayed tree.
  const CQXApp* app = CurrentApp();
  CQXSceneManager* manager = app != nullptr ? app->GetSceneManager() : nullptr;
  CQXSceneNode* root = manager != nullptr ? manager->GetLogicalRoot() : nullptr;
  if (root == nullptr) {
    // NaN makes SetValue show "  N/A" in the low colour.
    return std::nanf("");
  }
  CQXOverdrawCalculator calculator(root, nullptr, 0);
  return calculator.Compute();
}

// The third argument is left at its default of true, which is what turns the -1 of a missing atlas
// into "N/A".
CQXTextAtlasSection::CQXTextAtlasSection(int32_t id) : CQXPercentageSection3(id, false) {
  SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  SetThresholds(30.0f, 60.0f);
}

void CQXTextAtlasSection::Refresh() {
  const CQXTextEngine* engine = TextEngine();
  SetValue(AtlasPercentage(engine != nullptr ? engine->GetTextAtlas() : nullptr));
}

CQXSDFAtlasSection::CQXSDFAtlasSection(int32_t id) : CQXPercentageSection3(id, false) {
  SetColors(CQXHud::kWhite, CQXHud::kYellow, CQXHud::kRed);
  SetThresholds(30.0f, 60.0f);
}

void CQXSDFAtlasSection::Refresh() {
  // A missing engine and a missing atlas take the same path to "N/A".
  const CQXTextEngine* engine = TextEngine();
  SetValue(AtlasPercentage(engine != nullptr ? engine->GetSDFTextAtlas() : nullptr));
}

// ---------------------------------------------------------------------------------------------
// User text

void CQXUserTextSectionGroup::Refresh() {
  if (!m_shown) {
    if (CQXHud::GetUserText().IsEmpty()) {
      return;
    }
    // Latched for good: if the user text is cleared later, the children are still refreshed and
    // the text section copies the empty text.
    m_shown = true;
  }
  SectionGroup::Refresh();
}

void CQXUserTextLabelSection::Refresh() {
  // The group holds back refreshes until there is a user text, so a label created empty appears
  // together with the first one.
  if (GetText().IsEmpty()) {
    SetText("User:");
  }
}

void CQXUserTextSection::Refresh() {
  if (!(GetText() == CQXHud::GetUserText())) {
    SetText(CQXHud::GetUserText());
  }
}
