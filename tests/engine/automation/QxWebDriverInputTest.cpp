// The input commands against a started application (null renderer, 1280 x 720 surface): what they
// post to the application loop is taken off its queue with target and priority, and the replies
// are collected from the server's reply sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QxNodeDisplayTestSupport.h"
#include "app/QxApp.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "automation/QxWebDriver.h"
#include "foundation/system/QxMonotonicTime.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"

namespace {

// Both hooks report success without doing anything, so Init() brings up an application that has no
// content of its own.
class WebDriverInputTestApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// Its height of 720 is what the expected yFromBottom values are measured from: a point at y = 50
// is expected to have yFromBottom = 720 - 50 = 670.
class WebDriverInputTestSurface : public CQXSurface {
 public:
  WebDriverInputTestSurface() { Resize(1280, 720); }
  void SwapBuffers() override {}
};

// One event taken off the application loop's queue.
struct WebDriverInputPosted {
  // A clone that this entry owns, so it can still be read after the queue has let go of the
  // original.
  std::unique_ptr<CQXEvent> event;
  CQXEventHandler* target;
  CQXEventDispatcher::Priority priority;

  // Neither accessor checks the event's type. Test it first with Cast() or GetType(), because a
  // wrong static_cast is undefined behaviour.
  const CQXActionEvent& Pointer() const { return static_cast<const CQXActionEvent&>(*event); }
  const CQXKeyEvent& Key() const { return static_cast<const CQXKeyEvent&>(*event); }
};

// The key and pointer events posted to the application loop since the last call, in queue order.
std::vector<WebDriverInputPosted> WebDriverInputTakePosted() {
  std::vector<WebDriverInputPosted> posted;
  // The predicate does the collecting as a side effect: returning true takes the event off the
  // queue, returning false leaves it there. A second call therefore sees only what was posted
  // after the first, and tests also use it just to empty the queue.
  CQXEventDispatcher::GetDefaultDispatcher()->RemoveQueuedEventsIf([&](const std::shared_ptr<CQXEventDispatcher>&,
                                                                       CQXEvent* event, CQXEventHandler* target,
                                                                       CQXEventDispatcher::Priority priority) {
    // Other kinds of event stay queued, so whatever else the application posts does not disturb
    // the expected counts.
    if (!CQXActionEvent::IsPointerInputType(event->GetType()) && CQXKeyEvent::Cast(event) == nullptr) {
      return false;
    }
    posted.push_back({event->Clone(), target, priority});
    return true;
  });
  return posted;
}

// yFromBottom is written out in each row rather than derived from y, because at the ends of the
// integer range it is no longer simply 720 - y.
struct WebDriverInputPointerStep {
  CQXEvent::Type type;
  int32_t x, y, yFromBottom;
};

struct WebDriverInputKeyStep {
  CQXEvent::Type type;
  CQXKeyEvent::KeyCode keyCode;
  uint32_t character;
  // Modifier flags as letters: "s" shift, "c" control, "a" alt, "m" meta.
  const char* modifiers;
  CQXKeyEvent::Location location = CQXKeyEvent::Standard;
};

// The letters come out in the fixed order s, c, a, m, whatever order the keys were pressed in.
// Expected strings must follow it: Control with Meta is "cm", and all four give "scam".
std::string WebDriverInputModifiers(const CQXKeyEvent& key) {
  std::string letters;
  if (key.shift) letters += 's';
  if (key.control) letters += 'c';
  if (key.alt) letters += 'a';
  if (key.meta) letters += 'm';
  return letters;
}

class WebDriverInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null renderer is chosen before Init() starts the application. The setting is static and
    // would outlast the fixture, which is why TearDown() switches it back.
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<WebDriverInputTestApp>();
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&surface);
    ASSERT_TRUE(app->Init());
    server = std::make_unique<CQXWebDriver>(0, CQXString("127.0.0.1"));
    // The sink stores each reply as a string in arrival order. It captures the fixture, and
    // TearDown() destroys the server while the fixture is still alive.
    server->SetReplySink([this](std::vector<uint8_t>&& reply) { replies.emplace_back(reply.begin(), reply.end()); });
    // Borrowed from the application's framework, so it must not be used once TearDown() has reset
    // the application.
    clock = app->GetFramework()->GetTime();
    // The step is in microseconds. With a fixed step the tests count passes instead of waiting: 20
    // passes make 2,000 ms however fast the machine runs.
    clock->SetFixedTimeStep(100000);
  }
  void TearDown() override {
    // The server goes before the application whose loop and clock its commands work with, and the
    // renderer setting is changed back only after the application is gone.
    server.reset();
    app.reset();
    CQXRenderSystem::SetNullRenderer(false);
  }

  // The replies the command sent, each with its terminator.
  std::vector<std::string> Command(const std::string& json) {
    // Clearing first means the returned copy holds only what was sent while this command ran. A
    // reply that comes later, such as that of a long press, lands in the replies member and has to
    // be read there.
    replies.clear();
    server->HandleCommand(CQXString(json));
    return replies;
  }
  // Engine-clock passes of 100 ms of real time each.
  void AdvanceClock(int passes) {
    // Only the clock is advanced. The application loop is not run here, so posted events stay
    // queued until WebDriverInputTakePosted() fetches them.
    for (int i = 0; i < passes; ++i) clock->Update();
  }

  // Take notBeforeMs before sending the command. Each timestamp must lie between that moment and
  // the time of this check, both in monotonic milliseconds.
  void ExpectPointerSteps(const std::vector<WebDriverInputPosted>& posted,
                          const std::vector<WebDriverInputPointerStep>& steps, uint64_t notBeforeMs) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    ASSERT_EQ(posted.size(), steps.size());
    const uint64_t notAfterMs = QxGetMonotonicTimeUs() / 1000;
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      ASSERT_NE(CQXActionEvent::Cast(posted[i].event.get()), nullptr);
      const CQXActionEvent& pointer = posted[i].Pointer();
      EXPECT_EQ(pointer.GetType(), steps[i].type);
      EXPECT_EQ(pointer.x, steps[i].x);
      EXPECT_EQ(pointer.y, steps[i].y);
      EXPECT_EQ(pointer.yFromBottom, steps[i].yFromBottom);
      EXPECT_EQ(pointer.pointerId, 0);
      EXPECT_GE(pointer.GetTimestamp(), notBeforeMs);
      EXPECT_LE(pointer.GetTimestamp(), notAfterMs);
      // No target and priority 0: pointer events are posted as plain input, not addressed to a
      // particular handler.
      EXPECT_EQ(posted[i].target, nullptr);
      EXPECT_EQ(posted[i].priority, 0);
    }
  }

  // Unlike the pointer check, this one ignores timestamps. The target is null by default; a caller
  // can pass the handler that the keys should be addressed to.
  static void ExpectKeySteps(const std::vector<WebDriverInputPosted>& posted,
                             const std::vector<WebDriverInputKeyStep>& steps, CQXEventHandler* target = nullptr) {
    ASSERT_EQ(posted.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("key " + std::to_string(i));
      ASSERT_NE(CQXKeyEvent::Cast(posted[i].event.get()), nullptr);
      const CQXKeyEvent& key = posted[i].Key();
      EXPECT_EQ(key.GetType(), steps[i].type);
      EXPECT_EQ(key.m_eKeyCode, steps[i].keyCode);
      EXPECT_EQ(key.character, steps[i].character);
      // The left side is a std::string, so this compares the text and not the addresses.
      EXPECT_EQ(WebDriverInputModifiers(key), steps[i].modifiers);
      EXPECT_EQ(key.location, steps[i].location);
      EXPECT_EQ(posted[i].target, target);
      EXPECT_EQ(posted[i].priority, 0);
    }
  }

  // Declared before the application, which holds a plain pointer to it. Members are destroyed in
  // reverse order, so the surface outlives the application even if TearDown() did not reset it.
  WebDriverInputTestSurface surface;
  std::unique_ptr<WebDriverInputTestApp> app;
  std::unique_ptr<CQXWebDriver> server;
  std::vector<std::string> replies;
  CQXTime* clock = nullptr;
};

// Replies are compared as whole strings, so field order, spacing and the terminator directly after
// the closing brace all count.
const std::string kWebDriverInputSuccess = R"({"status":0}qorvexend)";
const std::string kWebDriverInputReplaced =
    R"({"status":13,"value":"LongPress: replaced by a later long gesture before its release."}qorvexend)";
// The long press is expected to give this same text, with DoTap in it, when its argument count is
// wrong.
const char* const kWebDriverInputTapCount =
    R"({"status":9,"value":"DoTap: incorrect number of arguments received. Expected 1, 2 or 3 arguments."}qorvexend)";

// Coordinates are cut toward zero, not rounded down: "-0.9" becomes 0 and "-20.7" becomes -20,
// which gives yFromBottom = 720 + 20 = 740. A swipe is just three events, with a single move
// straight to the end point. The upper-case "TAP" row shows that the case of the command name does
// not matter.
TEST_F(WebDriverInput, TapsAndSwipesPostTruncatedPointsAndReplyAtOnce) {
  // With y at kMin, 720 - y would be 2,147,484,368, which is more than an int32_t can hold. The
  // expected yFromBottom therefore stops at kMax instead of wrapping to a negative number.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const struct {
    const char* command;
    std::vector<WebDriverInputPointerStep> steps;
  } cases[] = {
      {R"({"name":"tap","args":["100.9","50.2"]})",
       {{CQXEvent::ActionDown, 100, 50, 670}, {CQXEvent::ActionUp, 100, 50, 670}}},
      {R"({"name":"swipe","args":["0","0","100","0"]})",
       {{CQXEvent::ActionDown, 0, 0, 720}, {CQXEvent::ActionMove, 100, 0, 720}, {CQXEvent::ActionUp, 100, 0, 720}}},
      {R"({"name":"swipe","args":["-0.9","719.99","1279.5","-20.7"]})",
       {{CQXEvent::ActionDown, 0, 719, 1},
        {CQXEvent::ActionMove, 1279, -20, 740},
        {CQXEvent::ActionUp, 1279, -20, 740}}},
      // Texts that are not numbers read as 0; a number followed by other text reads as the number.
      {R"({"name":"TAP","args":["abc","12px"]})",
       {{CQXEvent::ActionDown, 0, 12, 708}, {CQXEvent::ActionUp, 0, 12, 708}}},
      // Numbers beyond the pixel range stop at its ends.
      {R"({"name":"tap","args":["3e9","-3e9"]})",
       {{CQXEvent::ActionDown, kMax, kMin, kMax}, {CQXEvent::ActionUp, kMax, kMin, kMax}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const uint64_t before = QxGetMonotonicTimeUs() / 1000;
    // No clock pass is made in this test, so the reply must come from within the command itself.
    EXPECT_EQ(Command(c.command), std::vector<std::string>{kWebDriverInputSuccess});
    ExpectPointerSteps(WebDriverInputTakePosted(), c.steps, before);
  }
}

// The count must match exactly: a swipe with five arguments gets the same "missing required
// argument" text as one with three. An "args" value that is a plain string instead of an array is
// treated as a wrong count.
TEST_F(WebDriverInput, WrongArgumentsGetOnlyTheStatus9TextAndPostNothing) {
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {R"({"name":"tap"})", kWebDriverInputTapCount},
      {R"({"name":"longpress","args":["1","2","3","4"]})", kWebDriverInputTapCount},
      {R"({"name":"tap","args":"100"})", kWebDriverInputTapCount},
      {R"({"name":"swipe","args":["0","0","100"]})",
       R"({"status":9,"value":"DoSwipe: missing required argument"}qorvexend)"},
      {R"({"name":"longpressswipe","args":["0","0","100","0","5"]})",
       R"({"status":9,"value":"DoSwipe: missing required argument"}qorvexend)"},
      {R"({"name":"presskey","args":["40","41"]})",
       R"({"status":9,"value":"Only one argument (key) can be sent"}qorvexend)"},
      {R"({"name":"presskey"})", R"({"status":9,"value":"Only one argument (key) can be sent"}qorvexend)"},
      {R"({"name":"sendkeys"})",
       R"({"status":9,"value":"SendKeys: Unexpected number of arguments. Node address and keys expected."}qorvexend)"},
      {R"({"name":"sendkeys","args":["1","2","3"]})",
       R"({"status":9,"value":"SendKeys: Unexpected number of arguments. Node address and keys expected."}qorvexend)"},
      // A handle that names no element: stale, and nothing is typed.
      {R"({"name":"sendkeys","args":["12a","abc"]})", R"({"status":10,"value":""}qorvexend)"},
      {R"({"name":"sendkeys","args":["","abc"]})", R"({"status":10,"value":""}qorvexend)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Command(c.command), std::vector<std::string>{c.reply}) << c.command;
    // The queue is emptied and checked after each row, so an event that slipped out is reported
    // against the command that posted it.
    EXPECT_TRUE(WebDriverInputTakePosted().empty()) << c.command;
  }
}

TEST_F(WebDriverInput, WithoutASurfaceGesturesGetStatus13AndPostNothing) {
  // The context is a singleton, so the surface is put back at the end of the test, before
  // TearDown() destroys the application. All four commands have valid argument counts, which is
  // why they get status 13 and not 9.
  CQXAppContext::GetInstance()->SetSurface(nullptr);
  for (const char* command :
       {R"({"name":"tap","args":["1","2"]})", R"({"name":"longpress","args":["1","2"]})",
        R"({"name":"swipe","args":["1","2","3","4"]})", R"({"name":"longpressswipe","args":["1","2","3","4"]})"}) {
    EXPECT_EQ(Command(command), std::vector<std::string>{R"({"status":13,"value":""}qorvexend)"}) << command;
    EXPECT_TRUE(WebDriverInputTakePosted().empty()) << command;
  }
  replies.clear();
  // 40 passes are 4,000 ms, twice the hold. A refused long gesture must not have left a release or
  // a reply waiting.
  AdvanceClock(40);
  EXPECT_TRUE(replies.empty());
  CQXAppContext::GetInstance()->SetSurface(&surface);
}

// The hold is measured in dilated time, so the number of passes is 2,000 / (100 x dilation): 20 at
// normal speed, 40 at half speed and 10 at double speed.
TEST_F(WebDriverInput, ALongPressIsReleasedAndAnsweredAfterTwoSecondsOfEngineTime) {
  // Passes of 100 ms: the hold ends at the pass that brings the dilated time to 2,000 ms.
  const struct {
    float dilation;
    int passes;
  } cases[] = {{1.0f, 20}, {0.5f, 40}, {2.0f, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dilation);
    clock->SetTimeDilation(c.dilation);
    const uint64_t before = QxGetMonotonicTimeUs() / 1000;
    // An empty result means the reply is held back. The press itself is already posted at this
    // point, as the next check shows.
    EXPECT_TRUE(Command(R"({"name":"longpress","args":["640.5","360.5"]})").empty());
    ExpectPointerSteps(WebDriverInputTakePosted(), {{CQXEvent::ActionDown, 640, 360, 360}}, before);
    // One pass short of the end, which is 1,900, 1,950 or 1,800 ms in the three cases. Nothing may
    // be released or answered yet, so the single pass that follows pins the exact moment.
    AdvanceClock(c.passes - 1);
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(WebDriverInputTakePosted().empty());
    AdvanceClock(1);
    EXPECT_EQ(replies, std::vector<std::string>{kWebDriverInputSuccess});
    ExpectPointerSteps(WebDriverInputTakePosted(), {{CQXEvent::ActionUp, 640, 360, 360}}, before);
  }

  // The last case left the clock at double speed. Without this reset the swipe below would end
  // after 10 passes instead of 20.
  clock->SetTimeDilation(1.0f);
  const uint64_t before = QxGetMonotonicTimeUs() / 1000;
  EXPECT_TRUE(Command(R"({"name":"longpressswipe","args":["10","20","300","40"]})").empty());
  // During the hold only the press at the start point is posted. The move and the release at the
  // end point come together once the two seconds are over.
  ExpectPointerSteps(WebDriverInputTakePosted(), {{CQXEvent::ActionDown, 10, 20, 700}}, before);
  AdvanceClock(19);
  EXPECT_TRUE(WebDriverInputTakePosted().empty());
  AdvanceClock(1);
  EXPECT_EQ(replies, std::vector<std::string>{kWebDriverInputSuccess});
  ExpectPointerSteps(WebDriverInputTakePosted(),
                     {{CQXEvent::ActionMove, 300, 40, 680}, {CQXEvent::ActionUp, 300, 40, 680}}, before);
}

TEST_F(WebDriverInput, CommandsThatArriveDuringALongPressAreAnsweredMeanwhile) {
  EXPECT_TRUE(Command(R"({"name":"longpress","args":["1","2"]})").empty());
  AdvanceClock(5);
  // Command() clears the list first, but the long press has not replied yet, so nothing is lost.
  // The single entry is the tap's.
  EXPECT_EQ(Command(R"({"name":"tap","args":["3","4"]})"), std::vector<std::string>{kWebDriverInputSuccess});
  AdvanceClock(15);
  // 5 + 15 passes complete the hold. The tap's reply is still in the list and the long press's is
  // added behind it.
  EXPECT_EQ(replies, (std::vector<std::string>{kWebDriverInputSuccess, kWebDriverInputSuccess}));
  const std::vector<WebDriverInputPosted> posted = WebDriverInputTakePosted();
  // The queue was not emptied in between, so it holds the long press's down, the tap's down and
  // up, and the long press's up. The x of 1 in the last entry shows that the release belongs to
  // the long press and not to the tap at 3.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].event->GetType(), CQXEvent::ActionUp);
  EXPECT_EQ(posted[3].Pointer().x, 1);
}

TEST_F(WebDriverInput, ALaterLongGestureReplacesThePendingOneWhichIsAnsweredAtOnce) {
  const uint64_t before = QxGetMonotonicTimeUs() / 1000;
  EXPECT_TRUE(Command(R"({"name":"longpress","args":["1","2"]})").empty());
  AdvanceClock(10);
  // The one reply here answers the first gesture, although the second command triggers it. The
  // second gesture has no reply until its own hold ends.
  EXPECT_EQ(Command(R"({"name":"longpressswipe","args":["5","6","7","8"]})"),
            std::vector<std::string>{kWebDriverInputReplaced});
  // The later gesture holds its own two seconds.
  replies.clear();
  // The first gesture had already been held for 10 passes. Had the second one inherited that time,
  // it would have ended at the tenth of these passes.
  AdvanceClock(19);
  EXPECT_TRUE(replies.empty());
  AdvanceClock(1);
  EXPECT_EQ(replies, std::vector<std::string>{kWebDriverInputSuccess});
  // The replaced gesture is not given an ActionUp: its press at 1, 2 is followed directly by the
  // press of the next gesture.
  ExpectPointerSteps(WebDriverInputTakePosted(),
                     {{CQXEvent::ActionDown, 1, 2, 718},
                      {CQXEvent::ActionDown, 5, 6, 714},
                      {CQXEvent::ActionMove, 7, 8, 712},
                      {CQXEvent::ActionUp, 7, 8, 712}},
                     before);
  // Well past the time at which the first gesture would have ended, there must still be no second
  // reply from it.
  AdvanceClock(40);
  EXPECT_EQ(replies.size(), 1u);

  // A gesture of another client is replaced too, and that client told so (the transport drops the
  // answer when that client has gone). The commands come as the transport hands them over.
  WebDriverInputTakePosted();
  replies.clear();
  server->OnClientConnected(1);
  server->OnClientConnected(2);
  server->OnCommandReceived(1, CQXString(R"({"name":"longpress","args":["1","2"]})"));
  server->OnCommandReceived(2, CQXString(R"({"name":"longpress","args":["3","4"]})"));
  // The sink is handed only the bytes, not the client, so this checks the text and order of the
  // answers but not who receives them.
  EXPECT_EQ(replies, std::vector<std::string>{kWebDriverInputReplaced});
  AdvanceClock(20);
  EXPECT_EQ(replies, (std::vector<std::string>{kWebDriverInputReplaced, kWebDriverInputSuccess}));
}

TEST_F(WebDriverInput, ASurfaceThatGoesDuringTheHoldEndsTheLongPressWithStatus13) {
  EXPECT_TRUE(Command(R"({"name":"longpress","args":["1","2"]})").empty());
  // Takes away the initial press, so that the empty queue checked at the end speaks only for the
  // release.
  WebDriverInputTakePosted();
  CQXAppContext::GetInstance()->SetSurface(nullptr);
  // The surface is missing when the hold ends, so the command is answered with a failure and no
  // release is posted.
  AdvanceClock(20);
  EXPECT_EQ(replies, std::vector<std::string>{R"({"status":13,"value":""}qorvexend)"});
  EXPECT_TRUE(WebDriverInputTakePosted().empty());
  CQXAppContext::GetInstance()->SetSurface(&surface);
}

// The number is reduced modulo 256: "377" gives 121, which is Shift, and "374abc" is read as 374
// and gives 118, which is Meta. "-40" wraps to 216 and "abc" reads as 0; neither names a key, yet
// both are pressed as Unidentified and answered with success.
TEST_F(WebDriverInput, PressKeyPressesTheLowByteOfItsNumber) {
  const struct {
    const char* key;
    CQXKeyEvent::KeyCode keyCode;
    const char* modifiers;
  } cases[] = {
      {"40", CQXKeyEvent::Enter, ""},         {"377", CQXKeyEvent::Shift, "s"},
      {"76", CQXKeyEvent::ArrowRight, ""},    {"374abc", CQXKeyEvent::Meta, "m"},
      {"abc", CQXKeyEvent::Unidentified, ""}, {"-40", CQXKeyEvent::Unidentified, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Command(std::string(R"({"name":"presskey","args":[")") + c.key + R"("]})"),
              std::vector<std::string>{kWebDriverInputSuccess});
    // A pressed modifier carries its own flag on the release as well as on the press, and the
    // character is 0 in all these cases.
    ExpectKeySteps(WebDriverInputTakePosted(),
                   {{CQXEvent::KeyDown, c.keyCode, 0, c.modifiers}, {CQXEvent::KeyUp, c.keyCode, 0, c.modifiers}});
  }
}

TEST_F(WebDriverInput, PressKeyThatTheApplicationRefusesGetsStatus13) {
  CQXAppContext* context = CQXAppContext::GetInstance();
  // Saved first, because the next call replaces the application and its paths together and both
  // have to be handed back afterwards.
  const CQXAppPaths* paths = context->GetAppPaths();
  context->SetApp(nullptr, nullptr);
  EXPECT_EQ(Command(R"({"name":"presskey","args":["40"]})"),
            std::vector<std::string>{R"({"status":13,"value":"Button Press failed"}qorvexend)"});
  // Restored before TearDown(), so the context names the running application again when it is shut
  // down.
  context->SetApp(app.get(), paths);
  EXPECT_TRUE(WebDriverInputTakePosted().empty());
}

TEST_F(WebDriverInput, SendKeysTypesWithLatchedModifiersAndReleasesThemAtTheEnd) {
  const struct {
    const char* text;
    std::vector<WebDriverInputKeyStep> keys;
  } cases[] = {
      {"\uE008ab",
       {{CQXEvent::KeyDown, CQXKeyEvent::Shift, 0, "s"},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'a', "s"},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'b', "s"},
        {CQXEvent::KeyUp, CQXKeyEvent::Shift, 0, "s"}}},
      {"\uE007", {{CQXEvent::KeyDown, CQXKeyEvent::Enter, 10, ""}, {CQXEvent::KeyUp, CQXKeyEvent::Enter, 10, ""}}},
      {"h\u00E9\uE00D\uE01A",
       {{CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'h', ""},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'\u00E9', ""},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U' ', ""},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'0', "", CQXKeyEvent::Numpad}}},
      // Every modifier held: the releases come in the order Alt, Control, Meta, Shift, each with
      // every flag that was held.
      {"\uE03D\uE009x\uE012\uE00A\uE008",
       {{CQXEvent::KeyDown, CQXKeyEvent::Meta, 0, "m"},
        {CQXEvent::KeyDown, CQXKeyEvent::Control, 0, "cm"},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'x', "cm"},
        {CQXEvent::KeyDown, CQXKeyEvent::ArrowLeft, 0, "cm"},
        {CQXEvent::KeyUp, CQXKeyEvent::ArrowLeft, 0, "cm"},
        {CQXEvent::KeyDown, CQXKeyEvent::Alt, 0, "cam"},
        {CQXEvent::KeyDown, CQXKeyEvent::Shift, 0, "scam"},
        {CQXEvent::KeyUp, CQXKeyEvent::Alt, 0, "scam"},
        {CQXEvent::KeyUp, CQXKeyEvent::Control, 0, "scam"},
        {CQXEvent::KeyUp, CQXKeyEvent::Meta, 0, "scam"},
        {CQXEvent::KeyUp, CQXKeyEvent::Shift, 0, "scam"}}},
      // Code points of the private-use area without a key are typed as they are.
      {"\uE02A\uE03E",
       {{CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, 0xE02A, ""},
        {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, 0xE03E, ""}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text goes into the JSON unescaped, so a new case must not contain a bare quote or
    // backslash.
    EXPECT_EQ(Command(std::string(R"({"name":"sendkeys","args":[")") + c.text + R"("]})"),
              std::vector<std::string>{kWebDriverInputSuccess});
    ExpectKeySteps(WebDriverInputTakePosted(), c.keys);
  }
}

// Elements of staged scenes as targets: the scenes on the fixture's own scene manager, which the
// started application's is replaced by, and the application's loop for what is posted.
class WebDriverInputElements : public qxtest::StagedSceneFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the surface, scene manager and clock used below belong
    // to it.
    StagedSceneFixture::SetUp();
    m_app = std::make_unique<WebDriverInputTestApp>();
    m_app->SetSurfaceSize(kSurfaceWidth, kSurfaceHeight, 120, 120);
    m_app->SetSurface(m_surface.get());
    ASSERT_TRUE(m_app->Init());
    // Has to follow Init(), which would otherwise leave the application's own manager in place and
    // the handles of the staged nodes would not be looked up in this one.
    CQXSceneManager::SetApplicationManager(m_manager.get());
    QxSetFrameworkTime(&m_clock);
    m_server.SetReplySink([this](std::vector<uint8_t>&& reply) { m_replies.emplace_back(reply.begin(), reply.end()); });
    m_scene = AddScene("main");
    // Corner 100, 200 and size 200 x 100, so the box reaches to 300, 300. The tap points expected
    // further down are worked out from these numbers.
    m_box = AddNode(*m_scene, "box", glm::vec2(100.0f, 200.0f), glm::vec2(200.0f, 100.0f));
    m_view = AddNode<CQXSceneView>(*m_scene, "view", glm::vec2(600.0f, 100.0f), glm::vec2(300.0f, 300.0f));
    Settle();
  }
  void TearDown() override {
    // The application is destroyed before the base fixture takes down the surface and scene
    // manager that were lent to it.
    m_app.reset();
    StagedSceneFixture::TearDown();
  }

  std::vector<std::string> Command(const std::string& name, const std::vector<std::string>& args) {
    std::string json = R"({"name":")" + name + R"(","args":[)";
    // Each argument is wrapped in quotes as it stands, with a comma before all but the first.
    // Values that need JSON escaping cannot be passed this way.
    for (size_t i = 0; i < args.size(); ++i) json += (i == 0 ? "\"" : ",\"") + args[i] + "\"";
    m_replies.clear();
    m_server.HandleCommand(CQXString(json + "]}"));
    return m_replies;
  }
  static std::string Handle(const CQXSceneNode* node) { return CQXWebDriver::GetHandle(node).GetStdString(); }

  std::unique_ptr<WebDriverInputTestApp> m_app;
  // Constructed with the fixture, so it exists before SetUp() starts the application and outlives
  // TearDown().
  CQXWebDriver m_server{0, CQXString("127.0.0.1")};
  std::vector<std::string> m_replies;
  CQXSceneNode* m_scene = nullptr;
  CQXSceneNode* m_box = nullptr;
  CQXSceneView* m_view = nullptr;
};

// One argument means a handle and its tap point; three mean a handle and an offset from the box's
// corner. The cover spans 150, 225 to 250, 275 and hides the box's centre at 200, 250, so the tap
// lands at 120, 210. The uncovered view is pressed at its centre, 750, 250. The offset "10.7",
// "5.2" gives 110.7, 205.2, cut to 110, 205; "-100", "x" gives 100 - 100 = 0 and 200 + 0.
TEST_F(WebDriverInputElements, ATapOnAHandlePressesItsTapPointOrItsBoxCornerPlusTheOffset) {
  // A node over the box's centre: the tap point moves to a part of the box that is not covered.
  AddNode(*m_scene, "cover", glm::vec2(150.0f, 225.0f), glm::vec2(100.0f, 50.0f));
  Settle();
  const struct {
    std::vector<std::string> args;
    int32_t x, y;
  } cases[] = {
      {{Handle(m_box)}, 120, 210},
      {{Handle(m_view)}, 750, 250},
      {{Handle(m_box), "10.7", "5.2"}, 110, 205},
      {{Handle(m_box), "-100", "x"}, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(Command("tap", c.args), std::vector<std::string>{kWebDriverInputSuccess});
    const std::vector<WebDriverInputPosted> posted = WebDriverInputTakePosted();
    ASSERT_EQ(posted.size(), 2u);
    // Press and release must hit the same point.
    for (const WebDriverInputPosted& step : posted) {
      EXPECT_EQ(step.Pointer().x, c.x);
      EXPECT_EQ(step.Pointer().y, c.y);
      EXPECT_EQ(step.Pointer().yFromBottom, kSurfaceHeight - c.y);
    }
  }
}

// Two kinds of bad handle are told apart. "12a" is not a plain number and counts as stale, status
// 10. Twenty nines are all digits but exceed the largest 64-bit value, about 1.8 x 10^19, and get
// status 9.
TEST_F(WebDriverInputElements, AHandleThatNamesNoElementEndsTheCommandWithItsStatus) {
  const std::string stale = R"({"status":10,"value":""}qorvexend)";
  const std::string notANumber = R"({"status":9,"value":"GetElement: node handle is not a number"}qorvexend)";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string reply;
  } cases[] = {
      {"tap", {"12a"}, stale},
      {"longpress", {"12a", "1", "2"}, stale},
      {"tap", {"99999999999999999999"}, notANumber},
      {"longpress", {"99999999999999999999", "1", "2"}, notANumber},
      {"sendkeys", {"99999999999999999999", "abc"}, notANumber},
      // Keys go to a scene view or a scene root only.
      {"sendkeys", {Handle(m_box), "abc"}, R"({"status":12,"value":""}qorvexend)"},
  };
  for (const auto& c : cases) {
    // The inner parentheses build a std::string first. Without them the expression would try to
    // add two character pointers, which does not compile.
    SCOPED_TRACE(c.name + (" " + c.args[0]));
    EXPECT_EQ(Command(c.name, c.args), std::vector<std::string>{c.reply});
    EXPECT_TRUE(WebDriverInputTakePosted().empty());
  }
  m_clock.Update();
  // The list holds just the last command's answer, and a further clock pass must not add another.
  EXPECT_EQ(m_replies.size(), 1u);
}

TEST_F(WebDriverInputElements, KeysSentToAViewGoToItsHandlerAndToASceneRootAsInput) {
  const struct {
    CQXSceneNode* element;
    // The view converts implicitly to its CQXEventHandler base, so the comparison below is made on
    // the same base pointer that the event was posted with.
    CQXEventHandler* target;
  } cases[] = {{m_view, m_view}, {m_scene, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element->GetName().GetCString());
    EXPECT_EQ(Command("sendkeys", {Handle(c.element), "\uE004z"}), std::vector<std::string>{kWebDriverInputSuccess});
    const std::vector<WebDriverInputPosted> posted = WebDriverInputTakePosted();
    // Tab gives a KeyDown and a KeyUp, and 'z' a single KeyInput, which is why the character is
    // checked at index 2.
    ASSERT_EQ(posted.size(), 3u);
    for (const WebDriverInputPosted& key : posted) EXPECT_EQ(key.target, c.target);
    EXPECT_EQ(posted[0].Key().m_eKeyCode, CQXKeyEvent::Tab);
    EXPECT_EQ(posted[2].Key().character, U'z');
  }
}

// Row i of the table stands for U+E000 + i and is requested as 128 + i, which equals the last byte
// of that code point in UTF-8: U+E03D is EE 80 BD, and BD is 189. A row put in the wrong place
// therefore shifts the keys after it.
TEST(WebDriverInputKeys, TheSpecialKeysFromU_E000ToU_E03D) {
  struct Key {
    CQXEvent::Type type;
    CQXKeyEvent::KeyCode keyCode;
    uint32_t character;
    const char* modifiers;
    CQXKeyEvent::Location location = CQXKeyEvent::Standard;
  };
  // Marks a code point for which no event is created. It differs from the first row, where U+E000
  // does give a KeyDown, with the key Unidentified.
  const Key none{CQXEvent::None, CQXKeyEvent::Unidentified, 0, ""};
  const auto down = [](CQXKeyEvent::KeyCode keyCode, uint32_t character = 0, const char* modifiers = "") {
    return Key{CQXEvent::KeyDown, keyCode, character, modifiers};
  };
  const auto typed = [](uint32_t character, CQXKeyEvent::Location location = CQXKeyEvent::Standard) {
    return Key{CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, character, "", location};
  };
  const Key table[] = {
      down(CQXKeyEvent::Unidentified),
      down(CQXKeyEvent::Cancel, 24),
      down(CQXKeyEvent::Help),
      down(CQXKeyEvent::Backspace, 8),
      down(CQXKeyEvent::Tab, 9),
      down(CQXKeyEvent::Clear),
      down(CQXKeyEvent::Enter, 13),
      down(CQXKeyEvent::Enter, 10),
      down(CQXKeyEvent::Shift, 0, "s"),
      down(CQXKeyEvent::Control, 0, "c"),
      down(CQXKeyEvent::Alt, 0, "a"),
      down(CQXKeyEvent::Pause),
      down(CQXKeyEvent::Escape, 27),
      typed(' '),
      down(CQXKeyEvent::PageUp),
      down(CQXKeyEvent::PageDown),
      down(CQXKeyEvent::End),
      down(CQXKeyEvent::Home),
      down(CQXKeyEvent::ArrowLeft),
      down(CQXKeyEvent::ArrowUp),
      down(CQXKeyEvent::ArrowRight),
      down(CQXKeyEvent::ArrowDown),
      down(CQXKeyEvent::Insert),
      down(CQXKeyEvent::Delete, 127),
      typed(';'),
      typed('='),
      typed('0', CQXKeyEvent::Numpad),
      typed('1', CQXKeyEvent::Numpad),
      typed('2', CQXKeyEvent::Numpad),
      typed('3', CQXKeyEvent::Numpad),
      typed('4', CQXKeyEvent::Numpad),
      typed('5', CQXKeyEvent::Numpad),
      typed('6', CQXKeyEvent::Numpad),
      typed('7', CQXKeyEvent::Numpad),
      typed('8', CQXKeyEvent::Numpad),
      typed('9', CQXKeyEvent::Numpad),
      typed('*'),
      typed('+'),
      typed(','),
      typed('-'),
      typed('.'),
      typed('/'),
      none,
      none,
      none,
      none,
      none,
      none,
      none,
      down(CQXKeyEvent::F1),
      down(CQXKeyEvent::F2),
      down(CQXKeyEvent::F3),
      down(CQXKeyEvent::F4),
      down(CQXKeyEvent::F5),
      down(CQXKeyEvent::F6),
      down(CQXKeyEvent::F7),
      down(CQXKeyEvent::F8),
      down(CQXKeyEvent::F9),
      down(CQXKeyEvent::F10),
      down(CQXKeyEvent::F11),
      down(CQXKeyEvent::F12),
      down(CQXKeyEvent::Meta, 0, "m"),
  };
  // 62 rows cover U+E000 to U+E03D. This catches a missing or extra row at compile time, but not
  // two that were swapped.
  static_assert(std::size(table) == 0x3E);
  for (uint32_t i = 0; i < std::size(table); ++i) {
    // Builds the code point's name for the failure message: i = 26 gives 1 and 'A', so "U+E01A".
    // One decimal digit is enough for the first part, since i / 16 is at most 3.
    SCOPED_TRACE("U+E0" + std::to_string(i / 16) + "0123456789ABCDEF"[i % 16]);
    const std::unique_ptr<CQXKeyEvent> key = CQXWebDriver::CreateSpecialKeyEvent(128 + i);
    if (table[i].type == CQXEvent::None) {
      EXPECT_EQ(key, nullptr);
      // Goes on to the next row, as there is no event to look into.
      continue;
    }
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetType(), table[i].type);
    EXPECT_EQ(key->m_eKeyCode, table[i].keyCode);
    EXPECT_EQ(key->character, table[i].character);
    EXPECT_EQ(WebDriverInputModifiers(*key), table[i].modifiers);
    EXPECT_EQ(key->location, table[i].location);
  }
  // The neighbours on either side of the valid range 128 to 189 must give no event.
  EXPECT_EQ(CQXWebDriver::CreateSpecialKeyEvent(127), nullptr);
  EXPECT_EQ(CQXWebDriver::CreateSpecialKeyEvent(190), nullptr);
}

}  // namespace
