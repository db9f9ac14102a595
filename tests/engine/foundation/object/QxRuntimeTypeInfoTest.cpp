/*
 * Exercises the run-time type records: registration by name, casts between base subobjects,
 * creation by name, descriptions and printed hierarchies. A small family of classes with single,
 * multiple and indirect inheritance supplies the records, and the compiler's own static_cast and
 * dynamic_cast supply the expected pointers. Lookup and creation by name go through one
 * process-wide registry, so a test that registers extra names removes them again before it ends.
 * The hierarchy queries instead take a registry built by the test, which keeps their results
 * independent of what else is registered. Warnings and errors are read back from captured stderr.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"

namespace {

// Every class has a virtual destructor and data, so base subobjects sit at distinct addresses and
// an object may be owned through any of its bases.
class RttiShape {
  // The flag alone marks this class as not creatable: C++ itself would allow an instance, as there
  // is no pure virtual function.
  QX_RTTI_CLASS(RttiShape, QX_RTTI_NON_INSTANTIABLE)
 public:
  virtual ~RttiShape() = default;
  // The default values 1, 2 and 3 of the three root classes differ, so reading a member through a
  // wrongly adjusted pointer shows up as a wrong number.
  int shape = 1;
};

class RttiColoured {
  QX_RTTI_CLASS(RttiColoured, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~RttiColoured() = default;
  int colour = 2;
};

class RttiNamed {
  QX_RTTI_CLASS(RttiNamed, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~RttiNamed() = default;
  int nameId = 3;
};

class RttiCircle : public RttiShape {
  // The bases after the flag repeat the inheritance list. Casts, base lists and descriptions are
  // tested against what is named here, so the two lists have to agree.
  QX_RTTI_CLASS(RttiCircle, QX_RTTI_INSTANTIABLE, RttiShape)
};

class RttiRing : public RttiCircle {
  QX_RTTI_CLASS(RttiRing, QX_RTTI_INSTANTIABLE, RttiCircle)
};

class RttiBox : public RttiShape {
  QX_RTTI_CLASS(RttiBox, QX_RTTI_INSTANTIABLE, RttiShape)
};

// Two levels below RttiShape, which separates direct from indirect results in the hierarchy
// queries.
class RttiCrate : public RttiBox {
  QX_RTTI_CLASS(RttiCrate, QX_RTTI_INSTANTIABLE, RttiBox)
};

// Shares two bases with RttiBadge but has no path to RttiShape, so it must fail IsA for that
// class.
class RttiLabel : public RttiColoured, public RttiNamed {
  QX_RTTI_CLASS(RttiLabel, QX_RTTI_INSTANTIABLE, RttiColoured, RttiNamed)
};

// The main subject of the cast and creation tests. With three bases that hold data, at most one of
// them can start at the badge's own address.
class RttiBadge : public RttiShape, public RttiColoured, public RttiNamed {
  QX_RTTI_CLASS(RttiBadge, QX_RTTI_INSTANTIABLE, RttiShape, RttiColoured, RttiNamed)
};

// Reaches RttiShape only through its second base.
class RttiSticker : public RttiColoured, public RttiCircle {
  // A cast to RttiShape has to go through the RttiCircle subobject, which lies behind
  // RttiColoured, so the pointer must be moved on the way.
  QX_RTTI_CLASS(RttiSticker, QX_RTTI_INSTANTIABLE, RttiColoured, RttiCircle)
};

// Has no base in common with the others, so casts to it must give null.
class RttiUnrelated {
  QX_RTTI_CLASS(RttiUnrelated, QX_RTTI_INSTANTIABLE)
};

// The scriptable base lets QxRuntimeCast start from a base pointer and find the record of the
// object's real class. The plain classes above lack that base and can just be targets of such a
// cast.
class RttiNode : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(RttiNode, QX_RTTI_INSTANTIABLE)
 public:
  int node = 4;
};

class RttiPayload {
  QX_RTTI_CLASS(RttiPayload, QX_RTTI_INSTANTIABLE)
 public:
  virtual ~RttiPayload() = default;
  int payload = 5;
};

// RttiPayload comes first so that the RttiNode part does not start at the button's address. The
// run-time cast test asserts this before relying on it.
class RttiButton : public RttiPayload, public RttiNode {
  QX_RTTI_SCRIPTABLE_CLASS(RttiButton, QX_RTTI_INSTANTIABLE, RttiPayload, RttiNode)
};

}  // namespace

// Two classes of one name in different namespaces: both records carry the name "RttiTwin".
namespace rttiFirst {
class RttiTwin {
  QX_RTTI_CLASS(RttiTwin, QX_RTTI_INSTANTIABLE)
};
}  // namespace rttiFirst
namespace rttiSecond {
class RttiTwin {
  QX_RTTI_CLASS(RttiTwin, QX_RTTI_INSTANTIABLE)
};
}  // namespace rttiSecond

// Just these five are found by name from start-up. RttiRing is left out on purpose: the lookup
// test expects null for it, so registering it here would break that test.
QX_RTTI_REGISTER(RttiShape);
QX_RTTI_REGISTER(RttiColoured);
QX_RTTI_REGISTER(RttiNamed);
QX_RTTI_REGISTER(RttiCircle);
QX_RTTI_REGISTER(RttiBadge);

namespace {

// These return references to the classes' records, and the tests compare records by address, not
// by name.
const CQXRuntimeTypeInfo& Shape() { return RttiShape::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Coloured() { return RttiColoured::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Named() { return RttiNamed::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Circle() { return RttiCircle::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Ring() { return RttiRing::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Box() { return RttiBox::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Crate() { return RttiCrate::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Label() { return RttiLabel::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Badge() { return RttiBadge::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Sticker() { return RttiSticker::GetClassTypeInfo(); }
const CQXRuntimeTypeInfo& Unrelated() { return RttiUnrelated::GetClassTypeInfo(); }

std::string Str(const CQXString& text) { return text.GetStdString(); }

// Keeps the order of the list, so comparing the result checks order as well as content.
std::vector<std::string> Names(const CQXRuntimeTypeInfoList& records) {
  std::vector<std::string> names;
  for (const CQXRuntimeTypeInfo* record : records) {
    names.push_back(Str(record->GetName()));
  }
  return names;
}

// A registry of its own, each record under its own name: the queries read only what they are given.
CQXRuntimeTypeRegistry MakeRegistry(const std::vector<const CQXRuntimeTypeInfo*>& records) {
  CQXRuntimeTypeRegistry registry;
  for (const CQXRuntimeTypeInfo* record : records) {
    // The order of the argument list has no influence on the results, because the queries are
    // expected to follow the order of the keys.
    registry.emplace(record->GetName(), record);
  }
  return registry;
}

// RttiLabel, RttiSticker and RttiUnrelated are left out. RttiSticker also derives from RttiShape,
// so adding it would change the expected lists and trees below.
CQXRuntimeTypeRegistry ShapeRegistry() {
  return MakeRegistry({&Shape(), &Coloured(), &Named(), &Circle(), &Ring(), &Box(), &Crate(), &Badge()});
}

// A badge created by name through base T: the pointer is the T subobject of a whole badge.
template <class T>
void ExpectBadgeCreatedAs() {
  SCOPED_TRACE(Str(T::GetClassTypeInfo().GetName()));
  // The object is deleted through T, which is why each base used here needs a virtual destructor.
  std::unique_ptr<T> object = QxCreateByName<T>(CQXString("RttiBadge"));
  ASSERT_NE(object, nullptr);
  // The language's own cast finds the whole badge without using the records under test.
  auto* badge = dynamic_cast<RttiBadge*>(object.get());
  ASSERT_NE(badge, nullptr);
  // Fails if creation hands back the start of the badge instead of its T part, as would happen for
  // RttiNamed without an adjustment.
  EXPECT_EQ(object.get(), static_cast<T*>(badge));
  EXPECT_EQ(badge->shape, 1);
  EXPECT_EQ(badge->colour, 2);
  EXPECT_EQ(badge->nameId, 3);
}

}  // namespace

TEST(RuntimeTypeInfoRegistry, StartUpRegistrationsAreFoundByExactName) {
  struct Case {
    const char* name;
    const CQXRuntimeTypeInfo* expected;
  };
  // Matching is exact: other case, a missing letter and a trailing space all miss. A null pointer
  // is accepted and finds nothing.
  const Case cases[] = {
      {"RttiBadge", &Badge()}, {"RttiShape", &Shape()}, {"rttibadge", nullptr}, {"RTTIBADGE", nullptr},
      {"RttiBadg", nullptr},   {"RttiBadge ", nullptr}, {"RttiRing", nullptr},  // has a record but no registration
      {"", nullptr},           {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    EXPECT_EQ(CQXRuntimeTypeInfo::FindByName(c.name), c.expected);
    // The second overload takes a string object, so the null case is left to the pointer overload.
    if (c.name != nullptr) {
      EXPECT_EQ(CQXRuntimeTypeInfo::FindByName(CQXString(c.name)), c.expected);
    }
  }
}

TEST(RuntimeTypeInfoRegistry, LaterRegistrationOfATakenNameWinsWithAWarning) {
  const CQXRuntimeTypeInfo& first = rttiFirst::RttiTwin::GetClassTypeInfo();
  const CQXRuntimeTypeInfo& second = rttiSecond::RttiTwin::GetClassTypeInfo();
  ASSERT_NE(&first, &second);

  // The first registration of a name prints nothing. Each capture has to be read before the next
  // begins, since googletest allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  EXPECT_EQ(&first.RegisterWithLinker(), &first);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiTwin"), &first);

  testing::internal::CaptureStderr();
  // Registering the second twin warns, yet it replaces the first under the shared name.
  EXPECT_EQ(&CQXRuntimeTypeInfo::Register(second), &second);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "WARNING: Attempting to register the same RTTI type 'RttiTwin' multiple times. This " "can cause undefined behaviour.\n");
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiTwin"), &second);

  testing::internal::CaptureStderr();
  // The first call removes the name and the second finds nothing to remove. The replaced twin does
  // not come back, and the shared registry is left without the name.
  CQXRuntimeTypeInfo::Unregister(CQXString("RttiTwin"));
  CQXRuntimeTypeInfo::Unregister(CQXString("RttiTwin"));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "WARNING: Unregistering type with name 'RttiTwin'. This can cause undefined behaviour.\n" "WARNING: Could not locate RTTI type with name 'RttiTwin'\n");
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiTwin"), nullptr);
}

TEST(RuntimeTypeInfoRegistry, RegisteringUnderAnotherNameWarnsAndUsesThatName) {
  testing::internal::CaptureStderr();
  // The record is stored under the given name alone, so its own name stays unknown to the lookup.
  CQXRuntimeTypeInfo::Register(Unrelated(), CQXString("RttiAlias"));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "WARNING: Registering a type with a different name [RttiAlias] than contained in the " "type itself [RttiUnrelated]\n");
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiAlias"), &Unrelated());
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiUnrelated"), nullptr);

  testing::internal::CaptureStderr();
  // Removal uses the alias, because that is the key in the registry. The warning it prints is
  // captured and dropped to keep the test output quiet.
  CQXRuntimeTypeInfo::Unregister(CQXString("RttiAlias"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(CQXRuntimeTypeInfo::FindByName("RttiAlias"), nullptr);
}

TEST(RuntimeTypeInfoRegistry, KeysOrderByLengthThenUnsignedBytes) {
  // Length decides first, so "Zz" comes before "Aaa". At equal length the bytes decide: in "AB"
  // and "Ab" 0x42 is below 0x62, and 0x41 is below 0xC3, which as a signed char would be negative.
  const CQXRuntimeTypeNameLess less;
  struct Case {
    std::string_view a;
    std::string_view b;
  };
  // Each a orders strictly before b.
  const Case cases[] = {
      {"Zz", "Aaa"},       {"", "A"}, {"AB", "Ab"}, {"Az", "\xC3\xA9"},  // bytes above 0x7F are not negative
      {"Zebra", "Apple!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + std::string(c.b));
    EXPECT_TRUE(less(c.a, c.b));
    EXPECT_FALSE(less(c.b, c.a));
    // A string object and a view can be compared directly, without turning one into the other.
    EXPECT_TRUE(less(CQXString(std::string(c.a)), c.b));
    // An ordered container needs a strict order, so a key must not come before itself.
    EXPECT_FALSE(less(c.a, c.a));
  }
}

TEST(RuntimeTypeInfoCast, IsAFollowsEveryBaseAtAnyDepth) {
  struct Case {
    const CQXRuntimeTypeInfo& record;
    const CQXRuntimeTypeInfo* other;
    bool expected;
  };
  // The rows cover a class with itself, two levels up, each of several bases, and a path through a
  // second base. IsA does not hold from base to derived, between classes without a path, or for a
  // null record.
  const Case cases[] = {
      {Circle(), &Circle(), true},    {Ring(), &Shape(), true},   {Badge(), &Shape(), true},
      {Badge(), &Coloured(), true},   {Badge(), &Named(), true},  {Label(), &Named(), true},
      {Sticker(), &Shape(), true},    {Label(), &Shape(), false}, {Shape(), &Circle(), false},
      {Badge(), &Unrelated(), false}, {Circle(), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.record.GetName()) + " IsA " + (c.other != nullptr ? Str(c.other->GetName()) : "(null)"));
    EXPECT_EQ(c.record.IsA(c.other), c.expected);
  }
}

TEST(RuntimeTypeInfoCast, CastReachesEachBaseSubobject) {
  RttiBadge badge;
  const CQXRuntimeTypeInfo& record = Badge();
  // Guards the checks below: if RttiNamed began at the badge's address, a cast that forgot the
  // offset would still pass.
  ASSERT_NE(static_cast<void*>(static_cast<RttiNamed*>(&badge)), static_cast<void*>(&badge));

  EXPECT_EQ(record.Cast(&Badge(), &badge), &badge);
  EXPECT_EQ(record.Cast(&Shape(), &badge), static_cast<RttiShape*>(&badge));
  EXPECT_EQ(record.Cast(&Coloured(), &badge), static_cast<RttiColoured*>(&badge));
  EXPECT_EQ(record.Cast(&Named(), &badge), static_cast<RttiNamed*>(&badge));
  // RttiCircle shares the base RttiShape with the badge, but a common base is not enough for a
  // cast.
  EXPECT_EQ(record.Cast(&Circle(), &badge), nullptr);
  EXPECT_EQ(record.Cast(&Unrelated(), &badge), nullptr);
  // Null has to stay null. Adding the offset of RttiNamed to it would give a pointer that looks
  // valid.
  EXPECT_EQ(record.Cast(&Named(), nullptr), nullptr);

  RttiSticker sticker;
  EXPECT_EQ(Sticker().Cast(&Shape(), &sticker), static_cast<RttiShape*>(&sticker));
  // Shows that the cast above really had to move the pointer, as RttiColoured lies in front.
  EXPECT_NE(static_cast<void*>(static_cast<RttiShape*>(&sticker)), static_cast<void*>(&sticker));
}

TEST(RuntimeTypeInfoCast, BasesListInDeclarationOrder) {
  EXPECT_EQ(Names(Badge().GetBasesTypeInfos()), (std::vector<std::string>{"RttiShape", "RttiColoured", "RttiNamed"}));
  EXPECT_EQ(Names(Sticker().GetBasesTypeInfos()), (std::vector<std::string>{"RttiColoured", "RttiCircle"}));
  // Just the direct base is listed; RttiShape, one level further up, is absent.
  EXPECT_EQ(Names(Ring().GetBasesTypeInfos()), (std::vector<std::string>{"RttiCircle"}));
  EXPECT_TRUE(Shape().GetBasesTypeInfos().empty());
}

TEST(RuntimeTypeInfoCreate, CreatesByNameAndReturnsTheTargetSubobject) {
  ExpectBadgeCreatedAs<RttiShape>();
  ExpectBadgeCreatedAs<RttiColoured>();
  ExpectBadgeCreatedAs<RttiNamed>();
  ExpectBadgeCreatedAs<RttiBadge>();

  // Also covers a plain character pointer as the name. This works because RttiCircle is among the
  // start-up registrations.
  std::unique_ptr<RttiShape> circle = QxCreateByName<RttiShape>("RttiCircle");
  EXPECT_NE(dynamic_cast<RttiCircle*>(circle.get()), nullptr);
}

TEST(RuntimeTypeInfoCreate, FailuresReturnNullWithAMessage) {
  struct Case {
    const char* name;
    const char* message;
  };
  // The rows follow three kinds of failure: a name that is not registered, a class that does not
  // derive from the target, and a class marked non-instantiable. Names are case-sensitive here
  // too, and a null name is reported as an empty one. The messages are compared in full, including
  // the line feed.
  const Case cases[] = {
      {"RttiMissing",
       "No class found with name 'RttiMissing'. The class may need to be registered using " "RttiMissing::GetClassTypeInfo().RegisterWithLinker().\n"},
      {"rttishape",
       "No class found with name 'rttishape'. The class may need to be registered using " "rttishape::GetClassTypeInfo().RegisterWithLinker().\n"},
      {nullptr,
       "No class found with name ''. The class may need to be registered using " "::GetClassTypeInfo().RegisterWithLinker().\n"},
      {"RttiNamed",
       "Instances of RTTI type with name 'RttiNamed' cannot be cast to the provided type " "'RttiShape'.\n"},
      {"RttiShape", "RTTI type with name 'RttiShape' cannot be instantiated.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    testing::internal::CaptureStderr();
    EXPECT_EQ(QxCreateByName<RttiShape>(c.name), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_FALSE(Shape().IsInstantiable());
  // Asking the record directly also gives null, without going through a name.
  EXPECT_EQ(Shape().CreateInstance(), nullptr);
}

TEST(RuntimeTypeInfoCast, RuntimeCastFindsTheObjectsOwnClass) {
  RttiButton button;
  RttiNode plainNode;
  CQXScriptableRTTIObject* asNode = static_cast<RttiNode*>(&button);
  // Makes sure the casts below start from a pointer that is not the button's own address.
  ASSERT_NE(static_cast<void*>(asNode), static_cast<void*>(&button));

  EXPECT_EQ(QxRuntimeCast<RttiButton>(asNode), &button);
  EXPECT_EQ(QxRuntimeCast<RttiNode>(asNode), static_cast<RttiNode*>(&button));
  // A sideways cast: from the RttiNode part to the whole button, then to its other base.
  EXPECT_EQ(QxRuntimeCast<RttiPayload>(asNode), static_cast<RttiPayload*>(&button));
  EXPECT_EQ(QxRuntimeCast<RttiShape>(asNode), nullptr);
  EXPECT_EQ(QxRuntimeCast<RttiNode>(&plainNode), &plainNode);
  // The object's real class decides, so a plain node does not become a button.
  EXPECT_EQ(QxRuntimeCast<RttiButton>(&plainNode), nullptr);
  EXPECT_EQ(QxRuntimeCast<RttiNode>(nullptr), nullptr);
}

TEST(RuntimeTypeInfoDescribe, DescribesBasesAndInstantiability) {
  struct Case {
    const CQXRuntimeTypeInfo& record;
    const char* expected;
  };
  // A single base is not mentioned, as with RttiCircle. Two or more are counted and listed, the
  // last joined by "and". The three marker strings show where each prefix goes: before the name,
  // the base list and the non-instantiable note.
  const Case cases[] = {
      {Named(), "out:<n>RttiNamed"},
      {Circle(), "out:<n>RttiCircle"},
      {Label(), "out:<n>RttiLabel<d> (2 bases: RttiColoured and RttiNamed)"},
      {Badge(), "out:<n>RttiBadge<d> (3 bases: RttiShape, RttiColoured and RttiNamed)"},
      {Shape(), "out:<n>RttiShape<f> (Non-instantiable)"},
  };
  for (const Case& c : cases) {
    // The text already present shows that Describe appends to the string and does not replace it.
    CQXString out("out:");
    c.record.Describe(out, CQXString("<n>"), CQXString("<d>"), CQXString("<f>"));
    EXPECT_EQ(Str(out), c.expected);
  }
}

TEST(RuntimeTypeInfoHierarchy, QueriesFollowRegistryOrder) {
  const CQXRuntimeTypeRegistry registry = ShapeRegistry();
  using List = std::vector<std::string>;
  // Registry order is by key length, then bytes: RttiNamed and RttiShape have 9 characters and
  // RttiColoured has 12.
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetRootTypes(registry)), (List{"RttiNamed", "RttiShape", "RttiColoured"}));
  // With true the direct bases come back in declaration order. With false all bases at any depth
  // are collected, in registry order.
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetBaseTypes(registry, Badge(), true)),
            (List{"RttiShape", "RttiColoured", "RttiNamed"}));
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetBaseTypes(registry, Badge(), false)),
            (List{"RttiNamed", "RttiShape", "RttiColoured"}));
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetBaseTypes(registry, Crate(), false)), (List{"RttiBox", "RttiShape"}));
  // With true just the direct subclasses are given. With false RttiRing (8 characters) and
  // RttiCrate (9) join them at the places their keys give.
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetDerivedTypes(registry, Shape(), true)),
            (List{"RttiBox", "RttiBadge", "RttiCircle"}));
  EXPECT_EQ(Names(CQXRuntimeTypeInfo::GetDerivedTypes(registry, Shape(), false)),
            (List{"RttiBox", "RttiRing", "RttiBadge", "RttiCrate", "RttiCircle"}));
  EXPECT_TRUE(CQXRuntimeTypeInfo::GetDerivedTypes(registry, Ring(), false).empty());
}

TEST(RuntimeTypeInfoHierarchy, PrintsTheSortedTree) {
  const CQXRuntimeTypeRegistry registry = ShapeRegistry();

  // Children are sorted by name here, so RttiBadge precedes RttiBox, although the shorter RttiBox
  // comes first in the registry. With true the branches are plain ASCII, and they take the same
  // prefix as the base lists. A child that has siblings after it carries a bar down through its
  // own subtree, and the last child leaves blanks instead.
  EXPECT_EQ(Str(CQXRuntimeTypeInfo::PrintHierarchy(registry, Shape(), true, CQXString("<n>"),
                                                   CQXString("<d>"), CQXString("<f>"))),
            "<n>RttiShape<f> (Non-instantiable)\n"
            "<d>|-- <n>RttiBadge<d> (3 bases: RttiShape, RttiColoured and RttiNamed)\n"
            "<d>|-- <n>RttiBox\n"
            "<d>|   `-- <n>RttiCrate\n"
            "<d>`-- <n>RttiCircle\n"
            "<d>    `-- <n>RttiRing");

  // With false the branches use box-drawing characters. The empty prefixes leave the bare text,
  // and the last line ends without a line feed.
  EXPECT_EQ(Str(CQXRuntimeTypeInfo::PrintHierarchy(registry, Shape(), false, CQXString(""),
                                                   CQXString(""), CQXString(""))),
            "RttiShape (Non-instantiable)\n"
            "\u251C\u2500\u2500 RttiBadge (3 bases: RttiShape, RttiColoured and RttiNamed)\n"
            "\u251C\u2500\u2500 RttiBox\n"
            "\u2502   \u2514\u2500\u2500 RttiCrate\n"
            "\u2514\u2500\u2500 RttiCircle\n"
            "    \u2514\u2500\u2500 RttiRing");

  // RttiBadge is printed under this root as well as under RttiShape, because a class with several
  // bases belongs to the tree of each.
  EXPECT_EQ(
      Str(CQXRuntimeTypeInfo::PrintHierarchy(registry, Named(), true, CQXString(""), CQXString(""), CQXString(""))),
      "RttiNamed\n" "`-- RttiBadge (3 bases: RttiShape, RttiColoured and RttiNamed)");
}
