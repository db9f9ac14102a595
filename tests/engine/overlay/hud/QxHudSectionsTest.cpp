// The overlay's sections: fixed-width texts and saturation literals, colour thresholds, the timing
// statistics over three one-second periods, and the sections that read the application, the
// user text and the published overdraw.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "QxLogCapture.h"
#include "QxRgb.h"
#include "app/QxApp.h"
#include "app/QxFramework.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "gpu/QxSurface.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSections.h"
#include "overlay/samplers/QxOverdrawCalculator.h"
#include "renderer/QxRenderSystem.h"
#include "text/QxTextEngine.h"

namespace {

using qxtest::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string Text(const CQXHud::Section& section) { return section.GetText().GetStdString(); }

// Sets the value and reads the text back in one step. The value's own type reaches SetValue, so
// the literal in a call matters. The section is a non-const reference, which a temporary cannot
// bind to.
template <typename Section, typename Value>
std::string Formatted(Section& section, Value value) {
  section.SetValue(value);
  return Text(section);
}

TEST(OverlaySectionFormat, FloatsKeepTheirWidth) {
  // Texts are five characters wide and padded on the left. NaN becomes N/A, while an infinity
  // saturates like any value beyond the limit. -5.25 is exact in binary, so it is a true tie and
  // rounds to the even digit, -5.2.
  CQXFloatWidth5Section five(1, 100.0f);
  const std::pair<float, const char*> fives[] = {
      {8.26f, "  8.3"},    {123.4f, "  123"},    {99.94f, " 99.9"},   {-5.25f, " -5.2"},  {100000.0f, "99999"},
      {99999.4f, "99999"}, {-10000.0f, "-9999"}, {-9999.0f, "-9999"}, {kNaN, "  N/A"},    {kInf, "99999"},
      {-kInf, "-9999"},    {0.0f, "  0.0"},      {99.96f, "100.0"},   {-999.6f, "-1000"},
  };
  for (const auto& [value, text] : fives) EXPECT_EQ(Formatted(five, value), text) << value;

  // With one character less, the decimal goes sooner: 150 shows none, while 12.5 and -5.2 just
  // fill the four places.
  CQXFloatWidth4Section four(1, 100.0f);
  const std::pair<float, const char*> fours[] = {
      {2.94f, " 2.9"},    {12.5f, "12.5"}, {150.0f, " 150"}, {10000.0f, "9999"},
      {-1000.0f, "-999"}, {kNaN, " N/A"},  {-5.25f, "-5.2"},
  };
  for (const auto& [value, text] : fours) EXPECT_EQ(Formatted(four, value), text) << value;
}

// A value that rounds past what the width holds: one decimal gives way to none, and a whole number
// too wide becomes the limit's text, so neither a digit nor the unit is lost.
TEST(OverlaySectionFormat, ValuesThatRoundToTheLimitKeepTheirDigitsAndUnit) {
  CQXFloatWidth5Section five(1, 100.0f);
  // -99.96 would round to "-100.0", six characters, so it drops the decimal; -99.94 rounds to
  // "-99.9" and keeps it. -9999.6 would need "-10000" and so shows the limit instead.
  const std::pair<float, const char*> fives[] = {
      {99999.6f, "99999"},
      {-9999.6f, "-9999"},
      {-99.96f, " -100"},
      {-99.94f, "-99.9"},
  };
  for (const auto& [value, text] : fives) EXPECT_EQ(Formatted(five, value), text) << value;

  CQXFloatWidth4Section four(1, 100.0f);
  // The sign costs a place: -12.5 needs five characters, so the decimal goes and the tie rounds to
  // the even -12. 99.96 and -9.96 outgrow the width only through rounding, to 100.0 and -10.0.
  const std::pair<float, const char*> fours[] = {
      {9999.6f, "9999"}, {-999.6f, "-999"}, {99.96f, " 100"}, {-12.5f, " -12"}, {-9.96f, " -10"},
  };
  for (const auto& [value, text] : fours) EXPECT_EQ(Formatted(four, value), text) << value;

  CQXBytesSection bytes(22, true);
  // The number is rounded before its width is judged. 102380 / 1024 is 99.98, which would print as
  // 100.0, so it becomes " 100k"; 102348 / 1024 is 99.95 less a little and stays "99.9k". The last
  // entry is 9999.75 in the P unit, which would round to 10000 and is held at 9999.
  const std::pair<unsigned long long, const char*> sizes[] = {
      {102380, " 100k"},
      {102348, "99.9k"},
      {(100ull << 20) - 1, " 100M"},
      {(10000ull << 50) - (1ull << 48), "9999P"},
  };
  for (const auto& [value, text] : sizes) EXPECT_EQ(Formatted(bytes, value), text) << value;
}

TEST(OverlaySectionFormat, Percentages) {
  // The two section types share one table, and the flags choose the type and its constructor
  // arguments. Widths are four or six characters for three digits and five or seven for four
  // digits, the percent sign included.
  struct Case {
    bool fourDigits;
    bool oneDecimal;
    bool negativeIsNA;
    float value;
    const char* text;
  };
  // A negative value gives either N/A, padded to the same width, or a signed number. The sign
  // takes one digit's place, so the lower limit has one digit fewer than the upper: -150 shows as
  // -99% where 999% is still allowed.
  const Case cases[] = {
      {false, false, true, 42.4f, " 42%"},     {false, false, true, 999.0f, "999%"},
      {false, false, true, -0.5f, " N/A"},     {false, false, false, -50.0f, "-50%"},
      {false, false, false, -99.0f, "-99%"},   {false, false, false, -150.0f, "-99%"},
      {false, true, true, 999.9f, "999.9%"},   {false, true, true, -0.5f, "   N/A"},
      {false, true, true, 37.25f, " 37.2%"},   {false, true, false, -100.0f, "-99.9%"},
      {true, false, true, 400.0f, " 400%"},    {true, false, true, 9999.0f, "9999%"},
      {true, false, true, -100.0f, "  N/A"},   {true, false, false, -999.0f, "-999%"},
      {true, true, true, 1234.56f, "1234.6%"}, {true, true, true, 9999.9f, "9999.9%"},
      {true, true, true, -1.0f, "    N/A"},    {true, true, false, -1000.0f, "-999.9%"},
  };
  for (const Case& c : cases) {
    std::string text;
    float last = 0.0f;
    if (c.fourDigits) {
      CQXPercentageSection4 section(1, c.oneDecimal, c.negativeIsNA);
      text = Formatted(section, c.value);
      last = section.GetLastValue();
    } else {
      CQXPercentageSection3 section(1, c.oneDecimal, c.negativeIsNA);
      text = Formatted(section, c.value);
      last = section.GetLastValue();
    }
    EXPECT_EQ(text, c.text) << c.value << " four " << c.fourDigits << " decimal " << c.oneDecimal;
    // The section keeps the number it was given, not the one it shows: -150 is still -150 here
    // although its text says -99%.
    EXPECT_EQ(last, c.value);
  }
}

TEST(OverlaySectionFormat, IntegersAndBytes) {
  CQXIntegerWidth4Section count(4);
  // Before it gets a value the section already holds four blanks, so its room in the row is the
  // same from the start.
  EXPECT_EQ(Text(count), "    ");
  // A negative count does not show a sign; -1 is expected to saturate at the upper limit just as
  // 10000 does.
  const std::pair<long long, const char*> counts[] = {
      {0, "   0"}, {42, "  42"}, {9999, "9999"}, {10000, "9999"}, {-1, "9999"}};
  for (const auto& [value, text] : counts) EXPECT_EQ(Formatted(count, value), text) << value;

  constexpr unsigned long long kGiB = 1ull << 30;
  CQXBytesSection bytes(22, true);
  // A unit is kept up to 9999 and the next one starts just above it: 9999 stays in bytes, while
  // 10000 / 1024 gives 9.8k. That is why 3 GiB reads 3072M, and why one byte more than 9999M turns
  // into 9.8G. The last place belongs to the unit and is blank for plain bytes. The largest 64-bit
  // value is about 16384P and saturates.
  const std::pair<unsigned long long, const char*> sizes[] = {
      {0, "  N/A"},
      {1, " 1.0 "},
      {5000, "5000 "},
      {9999, "9999 "},
      {10000, " 9.8k"},
      {12000, "11.7k"},
      {3 * kGiB, "3072M"},
      {9999ull << 20, "9999M"},
      {(9999ull << 20) + 1, " 9.8G"},
      {(9999ull << 30) + 1, " 9.8T"},
      {1ull << 63, "8192P"},
      {std::numeric_limits<unsigned long long>::max(), "9999P"},
  };
  for (const auto& [value, text] : sizes) EXPECT_EQ(Formatted(bytes, value), text) << value;
  // With the second argument false, zero is a real reading and not a missing one.
  CQXBytesSection zeroShown(22, false);
  EXPECT_EQ(Formatted(zeroShown, 0ull), " 0.0 ");
}

// Reduces the colour to its three bytes so that it compares exactly with the constants below;
// alpha is left out.
Rgb Color(const CQXHud::Section& section) {
  const CQXColor& c = section.GetColor();
  return {c.GetRedByte(), c.GetGreenByte(), c.GetBlueByte()};
}
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};

TEST(OverlaySectionColor, ThresholdsPickLowMiddleOrHigh) {
  // The getters passed here play no part in this test: the values are set directly, without a
  // group or a refresh.
  CQXFrameSection frame(2, &CQXStatisticsSectionGroup::GetFrameTimeMax);
  CQXStatisticsSection update(5, &CQXStatisticsSectionGroup::GetUpdateTimeMax);
  CQXFPSSection fps(13, &CQXStatisticsSectionGroup::GetFPSMin);
  CQXLegacyFPSSection legacyFps(19);
  CQXOverdrawSection overdraw(15);
  CQXTextAtlasSection atlas(20);
  CQXMissedFramesSection missed(4);
  struct Case {
    CQXFloatWidth5Section* section;
    float value;
    Rgb color;
  };
  // 16.6666f and 8.3333f round to exactly these two floats, so the frame cases sit on the
  // thresholds: the upper one already counts as red and the lower one still as green. For frame
  // rates low is bad, so the order turns round, and 30.0 itself is red. NaN ends up in the frame
  // section's green.
  const Case cases[] = {
      // The thresholds are the floats 8.3332996 and 16.6665993.
      {&frame, 16.6666f, kRed},     {&frame, 16.66f, kYellow}, {&frame, 8.3333f, kGreen}, {&frame, 8.34f, kYellow},
      {&frame, kNaN, kGreen},       {&update, 2.0f, kWhite},   {&update, 20.0f, kRed},    {&fps, 55.0f, kWhite},
      {&fps, 31.0f, kYellow},       {&fps, 30.0f, kRed},       {&fps, kInf, kWhite},      {&legacyFps, 45.0f, kGreen},
      {&legacyFps, 25.5f, kYellow}, {&legacyFps, 25.0f, kRed}, {&overdraw, 1.5f, kWhite}, {&overdraw, 2.0f, kYellow},
      {&overdraw, 2.5f, kRed},
  };
  for (const Case& c : cases) {
    c.section->SetValue(c.value);
    EXPECT_EQ(Color(*c.section), c.color) << c.section->GetId() << " at " << c.value;
  }
  atlas.SetValue(60.0f);
  EXPECT_EQ(Color(atlas), kRed);
  // A negative usage means that there is no reading, so it shows N/A in white and not as a low
  // percentage.
  atlas.SetValue(-1.0f);
  EXPECT_EQ(Color(atlas), kWhite);
  EXPECT_EQ(Text(atlas), " N/A");
  // All thresholds 0: any count is at the upper threshold, and every colour is white.
  missed.SetValue(0);
  EXPECT_EQ(Color(missed), kWhite);
  missed.SetValue(12);
  EXPECT_EQ(Color(missed), kWhite);
}

// A statistics group with the frame row, the missed frames and the FPS row.
struct StatisticsFixture {
  StatisticsFixture() {
    using G = CQXStatisticsSectionGroup;
    // Minimum and average share one id, as do the average and maximum of the frame rate: an id
    // names what is switched on or off together, not a single section.
    frameMin = Add<CQXFrameSection>(3, &G::GetFrameTimeMin);
    frameAvg = Add<CQXFrameSection>(3, &G::GetFrameTimeAverage);
    frameMax = Add<CQXFrameSection>(2, &G::GetFrameTimeMax);
    tools = Add<CQXStatisticsSection>(11, &G::GetToolsTimeMax);
    fpsMin = Add<CQXFPSSection>(13, &G::GetFPSMin);
    fpsAvg = Add<CQXFPSSection>(14, &G::GetFPSAverage);
    fpsMax = Add<CQXFPSSection>(14, &G::GetFPSMax);
    missed =
        static_cast<CQXMissedFramesSection*>(group.AddSection(std::make_unique<CQXMissedFramesSection>(4), true, 0));
  }
  template <typename S>
  S* Add(int32_t id, CQXStatisticsSection::Getter getter) {
    // The group takes ownership and hands back a base pointer. The cast holds because the object
    // was created as an S in the same expression. The getter is a member of the statistics group,
    // so the section shows a figure only as a child of such a group.
    return static_cast<S*>(group.AddSection(std::make_unique<S>(id, getter), true, 0.0f));
  }
  // update, tools update, draw, tools draw, swap, interval
  void Frame(uint32_t u, uint32_t tu, uint32_t d, uint32_t td, uint32_t s, uint32_t i) {
    // All six values are microseconds, while the getters and texts give milliseconds or frames per
    // second.
    group.AddTimings({u, tu, d, td, s, i});
  }
  std::string Row() const {
    return Text(*frameMin) + "/" + Text(*frameAvg) + "/" + Text(*frameMax) + " " + Text(*fpsMin) + "/" + Text(*fpsAvg) +
           "/" + Text(*fpsMax) + " " + Text(*missed);
  }

  // Owns every section the pointers below refer to, so they are valid only as long as this group
  // is.
  CQXStatisticsSectionGroup group;
  CQXFrameSection* frameMin;
  CQXFrameSection* frameAvg;
  CQXFrameSection* frameMax;
  CQXStatisticsSection* tools;
  CQXFPSSection* fpsMin;
  CQXFPSSection* fpsAvg;
  CQXFPSSection* fpsMax;
  CQXMissedFramesSection* missed;
};

// Each Refresh closes one period, and the figures cover the last three periods. The frames must
// therefore be added before the refresh that is meant to count them.
TEST(OverlaySectionStatistics, MinimumAverageAndMaximumOverTheLastThreeSeconds) {
  StatisticsFixture f;
  // Second 1: frames of 4 + 3 + 2 = 9 ms and 8 + 4 + 1 = 13 ms (the update less its tools part).
  f.Frame(5000, 1000, 3000, 500, 2000, 16000);
  f.Frame(9000, 1000, 4000, 700, 1000, 20000);
  f.group.Refresh();
  // Tools time is the sum of both tools parts, 1000 + 700 µs for the second frame, hence 1.7 ms.
  // Frame rates come from the interval and not from the work: 20000 µs gives 50 and 16000 µs gives
  // 62.5.
  EXPECT_FLOAT_EQ(f.group.GetUpdateTimeMin(), 4.0f);
  EXPECT_FLOAT_EQ(f.group.GetDrawTimeAverage(), 3.5f);
  EXPECT_FLOAT_EQ(f.group.GetSwapTimeMax(), 2.0f);
  EXPECT_FLOAT_EQ(f.group.GetToolsTimeMax(), 1.7f);
  EXPECT_FLOAT_EQ(f.group.GetFPSMin(), 50.0f);
  EXPECT_FLOAT_EQ(f.group.GetFPSMax(), 62.5f);
  // The average rate is frames over total time, 2 / 36 ms = 55.6, and not the mean of 50 and 62.5,
  // which would be 56.3. The 20 ms interval adds no missed frame, because the work of that frame
  // was only 13 ms.
  EXPECT_EQ(f.Row(), "  9.0/ 11.0/ 13.0  50.0/ 55.6/ 62.5    0");
  EXPECT_EQ(Color(*f.frameMin), kYellow);
  EXPECT_EQ(Color(*f.fpsMin), kYellow);
  EXPECT_EQ(Color(*f.fpsMax), kWhite);

  // Second 2: exactly 16,666 µs is not missed, 16,667 µs is (and 16.667 ms is red).
  f.Frame(16666, 0, 0, 0, 0, 16666);
  f.Frame(16667, 0, 0, 0, 0, 16667);
  f.group.Refresh();
  EXPECT_EQ(f.group.GetMissedFrames(), 1u);
  // Both periods count now: (9 + 13 + 16.666 + 16.667) / 4 = 13.8 ms, and 4 frames over 69.333 ms
  // give 57.7.
  EXPECT_EQ(f.Row(), "  9.0/ 13.8/ 16.7  50.0/ 57.7/ 62.5    1");
  EXPECT_EQ(Color(*f.frameMax), kRed);

  // Seconds 3 and 4: one 2 ms frame each; the fourth refresh drops the first second.
  f.Frame(2000, 0, 0, 0, 0, 2000);
  f.group.Refresh();
  EXPECT_FLOAT_EQ(f.group.GetFrameTimeMin(), 2.0f);
  f.Frame(2000, 0, 0, 0, 0, 2000);
  f.group.Refresh();
  EXPECT_FLOAT_EQ(f.group.GetFrameTimeMax(), 16.667f);
  // Weighted by frames, not by periods: the second with two frames contributes both of them. The
  // divisor is 4 frames times 1000 to get from microseconds to milliseconds.
  EXPECT_FLOAT_EQ(f.group.GetFrameTimeAverage(), (16666.0f + 16667.0f + 2000.0f + 2000.0f) / 4000.0f);
  EXPECT_FLOAT_EQ(f.group.GetFPSMax(), 500.0f);
  // Seconds without frames leave nothing to show: after three of them only the saturated texts.
  for (int i = 0; i < 3; ++i) f.group.Refresh();
  EXPECT_TRUE(std::isnan(f.group.GetFrameTimeAverage()));
  // In an empty window the minima saturate at the upper limit, the maxima fall to zero and the
  // averages have no value. The missed count stays at 1 because it is a running total and does not
  // leave with its period.
  EXPECT_EQ(f.Row(), "99999/  N/A/  0.0 99999/  N/A/  0.0    1");
  EXPECT_EQ(Color(*f.fpsMin), kWhite);
}

// The sections get their figures from the parent group. Under a plain group a refresh changes
// nothing, and they keep the blanks of their own width, five and four.
TEST(OverlaySectionStatistics, ValueSectionsOutsideAStatisticsGroupStayBlank) {
  CQXHud::SectionGroup plain;
  auto* frame =
      plain.AddSection(std::make_unique<CQXFrameSection>(2, &CQXStatisticsSectionGroup::GetFrameTimeMax), true, 0);
  auto* missed = plain.AddSection(std::make_unique<CQXMissedFramesSection>(4), true, 0);
  plain.Refresh();
  EXPECT_EQ(Text(*frame), "     ");
  EXPECT_EQ(Text(*missed), "    ");
}

TEST(OverlaySectionText, UserTextAppearsOnceSetAndItsLabelStays) {
  // The user text is static and outlives a test, so it is cleared first here and again at the end.
  // Otherwise the widths of zero below would depend on which tests ran before.
  CQXHud::SetUserText(CQXString());
  CQXUserTextSectionGroup group;
  auto* label = group.AddSection(std::make_unique<CQXUserTextLabelSection>(CQXString(), 39, CQXHud::kGrey), true, 9);
  auto* text = group.AddSection(std::make_unique<CQXUserTextSection>(CQXString(), 39, CQXHud::kWhite), true, 9);
  group.Refresh();
  EXPECT_EQ(label->GetWidth(), 0.0f);
  EXPECT_EQ(text->GetWidth(), 0.0f);
  CQXHud::SetUserText("Stage 3");
  group.Refresh();
  EXPECT_EQ(Text(*label), "User:");
  EXPECT_EQ(Text(*text), "Stage 3");
  CQXHud::SetUserText(CQXString());
  group.Refresh();
  EXPECT_EQ(Text(*label), "User:");
  EXPECT_EQ(Text(*text), "");
}

TEST(OverlaySectionText, LegacyAverageNeedsTwoMarks) {
  // Static so that the clock lambda can read it without a capture.
  static uint64_t now = 0;
  CQXProfileData record([] { return now; });
  record.SetAverageWindowSize(16);
  // Time advances between the two marks to make the duration, then by another 1000 µs that counts
  // towards the interval only.
  auto mark = [&](uint64_t duration) {
    record.MarkBegin();
    now += duration;
    record.MarkEnd();
    now += 1000;
  };
  mark(1000);
  EXPECT_EQ(CQXLegacyUpdateSection::GetAverageMilliseconds(record), 0.0f);
  // The record's own window: its first duration only primes the average.
  mark(2000);
  mark(4000);
  // (2000 + 4000) / 2 µs = 3 ms. If the first duration of 1000 µs counted as well, the result
  // would be 2.33.
  EXPECT_FLOAT_EQ(CQXLegacyUpdateSection::GetAverageMilliseconds(record), 3.0f);
  // Begins at 0, 2000 and 5000 µs: the first interval only primes the window.
  EXPECT_EQ(record.GetLastInterval(), 3000u);
}

TEST(OverlaySectionText, LogoCornersScaleTheHexagonTo14Pixels) {
  CQXLogoSection logo(35);
  // The text is two blanks: it reserves the logo's room in the row, and the shape itself comes
  // from the points.
  EXPECT_EQ(Text(logo), "  ");
  const auto& p = logo.GetPoints();
  // Points are stored as x, y pairs in a flat array, with offsets of 1.0 and 1.1. The corners
  // below are in the logo's own units, and this factor brings them to pixels.
  const float s = 14.0f / 326.0f;
  const float expected[12] = {1.0f,           1.1f + 88 * s,  1.0f + 244 * s, 1.1f,
                              1.0f + 349 * s, 1.1f + 69 * s,  1.0f + 349 * s, 1.1f + 221 * s,
                              1.0f + 126 * s, 1.1f + 325 * s, 1.0f,           1.1f + 221 * s};
  for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;
  // Entries 9 and 3 are the lowest and the highest y. Their distance is 325 * 14 / 326 = 13.96,
  // hence the tolerance.
  EXPECT_NEAR(p[9] - p[3], 14.0f, 0.05f);
}

TEST(OverlaySectionValue, OverdrawShowsThePublishedValueElseComputesIt) {
  CQXOverdrawSection section(15);
  // The published value is static and shared by all overdraw sections, so it has to be withdrawn
  // again before the second half.
  CQXOverdrawCalculator::SetCurrentOverdraw(2.04f);
  section.Refresh();
  EXPECT_EQ(Text(section), "  2.0");
  EXPECT_EQ(Color(section), kYellow);
  // Without the published value and without an application there is nothing to compute over.
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
  section.Refresh();
  EXPECT_EQ(Text(section), "  N/A");
}

class OverlayApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

class OverlaySurface : public CQXSurface {
 public:
  OverlaySurface() { Resize(1280, 720); }
  // Nothing is presented, but the application still makes its swap record around this step.
  void SwapBuffers() override {}
};

// An initialised application on the null renderer, driven frame by frame.
class OverlaySectionAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the application is created and initialised. The surface also has to be set
    // before Init; if Init fails, the assertion keeps the test body from running.
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<OverlayApp>();
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&surface);
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
  }
  void TearDown() override {
    // The application goes first, while the null renderer is still selected and the surface it was
    // given still exists.
    app.reset();
    CQXRenderSystem::SetNullRenderer(false);
  }
  void Frame() {
    // One complete frame in the order the application expects. The records that the statistics
    // read are filled along the way.
    app->Update(true, true);
    app->Draw();
    app->FinishFrame();
  }

  qxtest::LogCapture capture;
  OverlaySurface surface;
  std::unique_ptr<OverlayApp> app;
};

TEST_F(OverlaySectionAppTest, StatisticsSampleTheApplicationsRecords) {
  // More than one frame is needed, since an interval runs from one update's begin to the next.
  for (int i = 0; i < 3; ++i) Frame();
  CQXStatisticsSectionGroup group;
  group.Sample();
  group.Refresh();
  // The pre-update part is taken off the update and counted as tools time below. With a single
  // sample, minimum, average and maximum are equal, so any of the getters can be checked.
  const float update = static_cast<float>(app->GetUpdateProfileData().GetLastDuration() -
                                          app->GetPreUpdateProfileData().GetLastDuration());
  EXPECT_FLOAT_EQ(group.GetUpdateTimeMax(), update * 0.001f);
  EXPECT_FLOAT_EQ(group.GetDrawTimeMax(), app->GetDrawProfileData().GetLastDuration() * 0.001f);
  EXPECT_FLOAT_EQ(group.GetSwapTimeMin(), app->GetSwapBuffersProfileData().GetLastDuration() * 0.001f);
  EXPECT_FLOAT_EQ(
      group.GetToolsTimeMax(),
      (app->GetPreUpdateProfileData().GetLastDuration() + app->GetOverlayDrawProfileData().GetLastDuration()) * 0.001f);
  const uint64_t interval = app->GetUpdateProfileData().GetLastInterval();
  EXPECT_GT(interval, 0u);
  EXPECT_FLOAT_EQ(group.GetFPSMin(), 1000.0f / (interval * 0.001f));
}

TEST_F(OverlaySectionAppTest, AppVersionAndAtlasesFollowTheApplication) {
  CQXAppVersionSection version(37, CQXHud::kWhite);
  EXPECT_EQ(version.GetWidth(), 0.0f);
  version.Refresh();
  EXPECT_EQ(Text(version), "");
  app->SetVersion("2.4.1");
  version.Refresh();
  EXPECT_EQ(Text(version), "App v2.4.1");
  // Ten characters at 9 px each.
  EXPECT_EQ(version.GetWidth(), 90.0f);

  // Two frames, because the average stays at zero until a second duration has been recorded.
  for (int i = 0; i < 2; ++i) Frame();
  CQXLegacyUpdateSection legacy(16);
  legacy.Refresh();
  // The expected text is made by a plain section of the same width, so both sides round alike. It
  // is created on the heap only to give Formatted an object it can take by reference.
  EXPECT_EQ(Text(legacy), Formatted(*std::make_unique<CQXFloatWidth5Section>(16, 100.0f),
                                    app->GetUpdateProfileData().GetDurationsAverage() * 0.001f));

  CQXTextAtlasSection atlas(20);
  CQXSDFAtlasSection sdf(21);
  atlas.Refresh();
  sdf.Refresh();
  CQXTextEngine* engine = CQXFramework::GetInstance()->GetTextEngine();
  ASSERT_NE(engine, nullptr);
  // Whether an atlas exists depends on the engine's set-up, so both outcomes are accepted: an
  // empty atlas reads 0% and an absent one N/A.
  EXPECT_EQ(Text(atlas), engine->GetTextAtlas() != nullptr ? "  0%" : " N/A");
  EXPECT_EQ(Text(sdf), engine->GetSDFTextAtlas() != nullptr ? "  0%" : " N/A");
}

TEST_F(OverlaySectionAppTest, OverdrawIsComputedOverTheStagedScenesWhileNoneIsPublished) {
  // A value published by an earlier test would be shown in place of the computed one.
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
  CQXOverdrawSection section(15);
  // Nothing is staged: no layer covers the screen, one less than drawn once.
  section.Refresh();
  EXPECT_EQ(Text(section), " -1.0");
  // Once a value is published it takes precedence, although the application is there to compute
  // over.
  CQXOverdrawCalculator::SetCurrentOverdraw(3.0f);
  section.Refresh();
  EXPECT_EQ(Text(section), "  3.0");
  EXPECT_EQ(Color(section), kRed);
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
}

}  // namespace
