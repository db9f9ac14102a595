/*
 * Checks event objects on their own, without a running loop. An event's type is a changeable
 * number, separate from its C++ class, and much here follows from that: names and routing flags
 * come from a table looked up by type, while conversions and handlers must also check the real
 * class. The member Clone() copies an event through its base, whereas the static Clone of a kind
 * turns a base reference into that kind or returns null. Key names, ray arithmetic and the carrier
 * event handlers are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/node/QxSceneNode.h"
#include "signal/event/QxDeferredDeletion.h"
#include "signal/event/QxInputEvent.h"
#include "signal/signal/QxSignalEmitEvent.h"

namespace {

// One expected table entry; third is compared with GetThirdFlag().
struct FlagRow {
  CQXEvent::Type type;
  const char* name;
  bool capture;
  bool bubble;
  bool third;
};

}  // namespace

TEST(EventTest, TypesTakeTheirNamesAndRoutingFlagsFromTheTable) {
  const FlagRow rows[] = {
      {CQXEvent::None, "CQXEvent::Type::None", false, false, false},
      {CQXEvent::ActionMove, "CQXEvent::Type::ActionMove", true, true, true},
      {CQXEvent::ActionEnter, "CQXEvent::Type::ActionEnter", false, false, false},
      {CQXEvent::KeyDown, "CQXEvent::Type::KeyDown", true, true, true},
      {CQXEvent::SignalEmit, "CQXEvent::Type::SignalEmit", false, false, false},
      {CQXEvent::FocusIn, "CQXEvent::Type::FocusIn", true, true, false},
      {CQXEvent::TrackpadUp, "CQXEvent::Type::TrackpadUp", true, true, true},
      {CQXEvent::Task, "CQXEvent::Type::Task", false, false, false},
  };
  for (const FlagRow& row : rows) {
    SCOPED_TRACE(row.name);
    const CQXEvent event(row.type);
    // Wrapped in std::string so that the text is compared and not the pointers.
    EXPECT_EQ(std::string(event.GetTypeName().GetCString()), row.name);
    EXPECT_EQ(event.IsCaptureEnabled(), row.capture);
    EXPECT_EQ(event.IsBubbleEnabled(), row.bubble);
    EXPECT_EQ(event.GetThirdFlag(), row.third);
    EXPECT_EQ(event.GetTimestamp(), 0u);
    EXPECT_EQ(event.GetPhase(), CQXEvent::PhaseNone);
  }
}

TEST(EventTest, ATypeOutsideTheTableKeepsTheFlagsAndIsUnknown) {
  CQXEvent event(CQXEvent::FocusIn);
  // Only the type changes: the flags stay those of FocusIn, which are capture on and third off. An
  // event constructed with an unknown type gets the opposite values for these two, as fresh shows,
  // so the checks can tell kept flags from defaults.
  event.SetType(static_cast<CQXEvent::Type>(40));
  EXPECT_EQ(event.GetType(), 40);
  EXPECT_STREQ(event.GetTypeName().GetCString(), "<UNKNOWN>");
  EXPECT_TRUE(event.IsCaptureEnabled());
  EXPECT_FALSE(event.GetThirdFlag());
  const CQXEvent fresh(static_cast<CQXEvent::Type>(200));
  EXPECT_FALSE(fresh.IsCaptureEnabled());
  EXPECT_TRUE(fresh.IsBubbleEnabled());
  EXPECT_TRUE(fresh.GetThirdFlag());
}

TEST(EventTest, ACopyStartsOutsideAnyRouting) {
  CQXEventTarget target;
  CQXEvent event(CQXEvent::ActionDown);
  event.SetTarget(&target);
  event.SetCurrentTarget(&target);
  event.SetPhase(CQXEvent::Bubble);
  event.SetHandled(true);
  event.SetPropagationStopped(true);
  event.SetTimestamp(1234);
  // Targets and phase belong to one routing pass and are reset in the copy. The handled and
  // stopped marks do carry over, so a copy of a stopped event is itself stopped.
  const std::unique_ptr<CQXEvent> copy = event.Clone();
  EXPECT_EQ(copy->GetTarget(), nullptr);
  EXPECT_EQ(copy->GetCurrentTarget(), nullptr);
  EXPECT_EQ(copy->GetPhase(), CQXEvent::PhaseNone);
  EXPECT_TRUE(copy->IsHandled());
  EXPECT_TRUE(copy->IsPropagationStopped());
  EXPECT_EQ(copy->GetTimestamp(), 1234u);
  EXPECT_EQ(copy->GetType(), CQXEvent::ActionDown);
  EXPECT_TRUE(copy->IsCaptureEnabled());
}

TEST(EventTest, KindsCloneInFullAndCarrierKindsCloneIntoThePlainBase) {
  CQXKeyEvent key(CQXEvent::KeyInput);
  EXPECT_EQ(key.m_eKeyCode, CQXKeyEvent::Alphanumeric);
  key.m_eKeyCode = CQXKeyEvent::MediaPlayPause;
  // Needs more than one byte, so a copy that narrowed the character would be noticed.
  key.character = 0x20AC;
  key.repeat = true;
  key.shift = true;
  key.location = CQXKeyEvent::Numpad;
  key.rectangle[2] = 30;
  const std::unique_ptr<CQXEvent> keyCopy = key.Clone();
  const auto* asKey = dynamic_cast<const CQXKeyEvent*>(keyCopy.get());
  ASSERT_NE(asKey, nullptr);
  EXPECT_EQ(asKey->m_eKeyCode, CQXKeyEvent::MediaPlayPause);
  EXPECT_EQ(asKey->character, 0x20ACu);
  // control was never set, so it must still be false in the copy.
  EXPECT_TRUE(asKey->repeat && asKey->shift && !asKey->control);
  EXPECT_EQ(asKey->location, CQXKeyEvent::Numpad);
  EXPECT_EQ(asKey->rectangle[2], 30);

  CQXSceneNode node;
  CQXFocusEvent focus(CQXEvent::FocusOut);
  focus.subject = node.GetProxy();
  const std::unique_ptr<CQXEvent> focusCopy = focus.Clone();
  // The cast to a reference throws if the copy is not a real focus event, so no null check is
  // needed.
  EXPECT_EQ(dynamic_cast<const CQXFocusEvent&>(*focusCopy).subject, node.GetProxy());
  // Two of the three owners are focus and its copy: cloning shares the proxy and holds a reference
  // of its own.
  EXPECT_EQ(node.GetProxy().use_count(), 3);

  CQXSignalEmitEvent<int> emit(5);
  const std::unique_ptr<CQXEvent> emitCopy = emit.Clone();
  EXPECT_EQ(emitCopy->GetType(), CQXEvent::SignalEmit);
  // The copy keeps the SignalEmit type but is no emit event any more, so the type alone never
  // justifies a cast to the carrier class.
  EXPECT_EQ(dynamic_cast<CQXSignalBaseEmitEvent*>(emitCopy.get()), nullptr);
}

TEST(EventTest, StaticConversionsCheckTheTypeAndTheRealKind) {
  CQXKeyEvent key(CQXEvent::KeyInput);
  key.character = 'a';
  ASSERT_NE(CQXKeyEvent::Clone(key), nullptr);
  // The returned unique_ptr is a temporary that lives until the end of the statement, long enough
  // to read the field.
  EXPECT_EQ(CQXKeyEvent::Clone(key)->character, static_cast<uint32_t>('a'));
  EXPECT_EQ(CQXKeyEvent::Clone(CQXActionEvent(CQXEvent::ActionDown)), nullptr);
  // A plain event of a key type is not a key event: reading it as one would run past its end.
  EXPECT_EQ(CQXKeyEvent::Clone(CQXEvent(CQXEvent::KeyDown)), nullptr);
  EXPECT_EQ(CQXActionEvent::Clone(CQXEvent(CQXEvent::ActionUp)), nullptr);
  EXPECT_EQ(CQXFocusEvent::Clone(CQXEvent(CQXEvent::FocusIn)), nullptr);
  EXPECT_EQ(CQXTrackpadEvent::Clone(CQXEvent(CQXEvent::TrackpadMove)), nullptr);
  // A kind whose type was changed out of its range is refused too.
  CQXTrackpadEvent trackpad(CQXEvent::TrackpadUp);
  trackpad.velocityX = 0.9f;
  EXPECT_FLOAT_EQ(CQXTrackpadEvent::Clone(trackpad)->velocityX, 0.9f);
  // The object is still a trackpad event, but its type no longer fits. Conversion needs both the
  // right class and a type in the kind's range.
  trackpad.SetType(CQXEvent::KeyDown);
  EXPECT_EQ(CQXTrackpadEvent::Clone(trackpad), nullptr);
  CQXActionEvent action(CQXEvent::ActionWheel);
  action.wheelDelta = -3;
  action.pointerId = 2;
  const std::unique_ptr<CQXActionEvent> actionCopy = CQXActionEvent::Clone(action);
  ASSERT_NE(actionCopy, nullptr);
  EXPECT_EQ(actionCopy->wheelDelta, -3);
  EXPECT_EQ(actionCopy->pointerId, 2);
}

// The name array follows the enumerator order, so a code added without its name at the same
// position shifts the later names. Checks at several positions reveal that, and the fixed count
// makes a new code fail here until the number is updated.
TEST(EventTest, KeyNamesAreIndexedByValue) {
  EXPECT_STREQ(CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::Unidentified], "Unidentified");
  EXPECT_STREQ(CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::Alphanumeric], "Alphanumeric");
  EXPECT_STREQ(CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::SystemBack], "SystemBack");
  EXPECT_STREQ(CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::MagicInput], "MagicInput");
  EXPECT_STREQ(CQXKeyEvent::kKeyCodeNames[CQXKeyEvent::KeyCodesCount], "KeyCodesCount");
  EXPECT_EQ(CQXKeyEvent::KeyCodesCount, 239);
}

TEST(EventTest, RaysAreNormalisedWithReciprocals) {
  const float from[3] = {0, 0, 0};
  const float to[3] = {0, 0, 2};
  const CQXRay ray(from, to);
  EXPECT_FLOAT_EQ(ray.direction[2], 1.0f);
  // The direction is (0, 0, 2) / 2 = (0, 0, 1), so the x and y reciprocals are 1 / 0. The sign
  // matters for x: a negative zero would give negative infinity.
  EXPECT_TRUE(std::isinf(ray.reciprocalDirection[0]) && ray.reciprocalDirection[0] > 0);
  EXPECT_TRUE(std::isinf(ray.reciprocalDirection[1]));
  EXPECT_FLOAT_EQ(ray.reciprocalDirection[2], 1.0f);

  // A translation by (1, 2, 3) and a scale by 2 (column by column).
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  const float a[3] = {1, 1, 1};
  const float b[3] = {1, 1, 4};
  // The origin (1, 1, 1) is scaled to (2, 2, 2) and moved to (3, 4, 5). The direction is unit z;
  // scaling would make its length 2, so it has to be normalised again, and the translation must
  // not leak into it, which the zero in x confirms.
  const CQXRay moved = CQXActionEvent::Transform(CQXRay(a, b), m);
  EXPECT_FLOAT_EQ(moved.origin[0], 3.0f);
  EXPECT_FLOAT_EQ(moved.origin[1], 4.0f);
  EXPECT_FLOAT_EQ(moved.origin[2], 5.0f);
  EXPECT_FLOAT_EQ(moved.direction[2], 1.0f);
  EXPECT_FLOAT_EQ(moved.direction[0], 0.0f);
}

// Both handlers return false for anything that is not really their kind, whether the type differs
// or only the class does.
TEST(EventTest, DeletionAndEmitHandlersAnswerOnlyForTheirOwnKind) {
  CQXDeferredDeletionEventHandler deletion;
  CQXSignalEmitEventHandler emit;
  CQXEvent plain(CQXEvent::KeyDown);
  EXPECT_FALSE(deletion.HandleEvent(nullptr, &plain));
  EXPECT_FALSE(emit.HandleEvent(nullptr, &plain));
  // Clones of carrier kinds carry nothing and are refused rather than read as their kind.
  CQXEvent deletionClone(CQXEvent::DeferredDeletion);
  // Same state as the emit copy in the cloning test: the carrier's type on a plain base event.
  CQXEvent emitClone(CQXEvent::SignalEmit);
  EXPECT_FALSE(deletion.HandleEvent(nullptr, &deletionClone));
  EXPECT_FALSE(emit.HandleEvent(nullptr, &emitClone));
}
