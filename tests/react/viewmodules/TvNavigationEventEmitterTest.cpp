// The TV navigation module on a React screen: the bridge hands it the engine events on React
// views; focus changes and released select and menu keys reach JavaScript as "onHWKeyEvent".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyNavigationTestSupport.h"

namespace qxtest {
namespace {

using Lines = std::vector<std::string>;

std::string TvNavigationEvent(const std::string& type, uint64_t tag) {
  return R"(["onHWKeyEvent",{"eventType":")" + type + R"(","tag":)" + std::to_string(tag) + "}]";
}

class TvNavigationTest : public KeyNavigationTest {
 protected:
  // Hands a key released over tag's view to the bridge as the root view hears it.
  void ReleaseOver(uint64_t tag, uint8_t code, CQXEvent::Type type = CQXEvent::KeyUp) {
    CQXKeyEvent key(type);
    key.m_eKeyCode = static_cast<CQXKeyEvent::KeyCode>(code);
    key.SetTarget(Counterpart(tag));
    Bridge().HandleEvent(nullptr, &key);
  }
};

TEST_F(TvNavigationTest, FocusMovingFromOneViewToAnotherSendsBlurThenFocus) {
  StartAndMount();
  // No listener yet: the focus change sends nothing.
  Tree()->Focus(3);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["event",3,"topFocus"])") == 1; }));

  // A listener of the name that is never sent turns the events on.
  Run("listenNavigation");
  Press(CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(PumpUntil([&] { return Starting(R"(["onHWKeyEvent")").size() == 2; }));
  Settle();
  EXPECT_EQ(Starting(R"(["onHWKeyEvent")"), (Lines{TvNavigationEvent("blur", 3), TvNavigationEvent("focus", 4)}));
  EXPECT_TRUE(Starting(R"(["onTVNavEvent")").empty());
}

TEST_F(TvNavigationTest, ReturnOverTheFocusedViewSendsOneSelectOnRelease) {
  StartAndMount();
  Tree()->Focus(3);
  ASSERT_TRUE(FocusReaches(3));
  Run("listenNavigation");
  Press(CQXKeyEvent::Select);
  ASSERT_TRUE(PumpUntil([&] { return Count(TvNavigationEvent("select", 3)) == 1; }));
  Settle();
  EXPECT_EQ(Starting(R"(["onHWKeyEvent")"), Lines{TvNavigationEvent("select", 3)});
}

TEST_F(TvNavigationTest, OnlyTheReleaseOfTheSelectAndMenuKeysIsSent) {
  StartAndMount();
  Run("listenNavigation");
  struct Case {
    uint8_t code;
    CQXEvent::Type type;
    const char* sent;  // null: nothing
  };
  const Case cases[] = {
      {CQXKeyEvent::Enter, CQXEvent::KeyUp, "select"},     {CQXKeyEvent::Select, CQXEvent::KeyUp, "select"},
      {CQXKeyEvent::Gamepad0, CQXEvent::KeyUp, "select"},  {CQXKeyEvent::Menu, CQXEvent::KeyUp, "menu"},
      {CQXKeyEvent::Escape, CQXEvent::KeyUp, "menu"},      {CQXKeyEvent::Select, CQXEvent::KeyDown, nullptr},
      {CQXKeyEvent::Select, CQXEvent::KeyInput, nullptr},  {CQXKeyEvent::ArrowLeft, CQXEvent::KeyUp, nullptr},
      {CQXKeyEvent::SystemBack, CQXEvent::KeyUp, nullptr}, {CQXKeyEvent::Alphanumeric, CQXEvent::KeyUp, nullptr},
  };
  Lines expected;
  for (const Case& c : cases) {
    ReleaseOver(5, c.code, c.type);
    if (c.sent != nullptr) expected.push_back(TvNavigationEvent(c.sent, 5));
  }
  ASSERT_TRUE(PumpUntil([&] { return Starting(R"(["onHWKeyEvent")").size() >= expected.size(); }));
  Settle();
  EXPECT_EQ(Starting(R"(["onHWKeyEvent")"), expected);
}

}  // namespace
}  // namespace qxtest
