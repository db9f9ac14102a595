/*
 * Checks a container that holds one value of any type, either inside its own storage or on the
 * heap. The tests cover the choice of storage, the text form, type identity, and copying, swapping
 * and moving. Ownership is checked by counting live objects and copies in a helper type, and by
 * comparing addresses before and after a move. The last tests assign a container from something it
 * holds itself, where the order of taking the new value and freeing the old one matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/value/QxAny.h"

namespace {

// Small enough to be stored in place, and without operator<<, so it also brings out the fallback
// text.
struct Vec2 {
  float x;
  float y;
};

// Every constructor adds to alive and the destructor takes one off, so a leak or a double
// destruction shows as a wrong count. Only the copy constructor adds to copies. Declaring a move
// constructor also deletes the implicit assignment operators, so a held value of this type can be
// replaced only by destroying it and constructing another.
struct Tracked {
  static inline int alive = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  Tracked(const Tracked& other) : value(other.value) {
    ++alive;
    ++copies;
  }
  Tracked(Tracked&& other) noexcept : value(other.value) { ++alive; }
  static inline int copies = 0;
  ~Tracked() { --alive; }
};

// Large enough to live on the heap on every platform.
struct Big {
  // 64 bytes, against the 24 that three pointers take on a 64-bit platform.
  double values[8] = {};
};

}  // namespace

TEST(AnyTest, SmallValuesAndVectorHeadersLiveInPlace) {
  static_assert(CQXAny::kStoredInPlace<int>);
  static_assert(CQXAny::kStoredInPlace<float>);
  static_assert(CQXAny::kStoredInPlace<Vec2>);
  static_assert(CQXAny::kStoredInPlace<std::vector<int>>);
  static_assert(CQXAny::kStoredInPlace<std::vector<CQXAny>>);
  static_assert(!CQXAny::kStoredInPlace<Big>);
  static_assert(!CQXAny::kStoredInPlace<std::map<CQXString, CQXAny>>);
  // Three pointers are what a vector header commonly takes, so vectors fit without a further
  // allocation, while their elements stay in the vector's own buffer.
  EXPECT_EQ(CQXAny::kStorageSize, 3 * sizeof(void*));
}

TEST(AnyTest, TextForms) {
  std::map<CQXString, CQXAny> map;
  map[CQXString("a")] = CQXAny(1);
  map[CQXString("b")] = CQXAny(std::vector<CQXAny>{CQXAny(), CQXAny(2.5f)});
  struct Case {
    CQXAny value;
    const char* text;
  };
  // Elements that are themselves CQXAny are wrapped in angle brackets, while those of a plain
  // vector such as {1, 2} are not. Doubles show at most 15 significant digits: 0.1 stays "0.1",
  // where 17 digits would give 0.10000000000000001.
  const std::vector<Case> cases = {
      {CQXAny(), "(empty)"},
      {CQXAny(true), "true"},
      {CQXAny(-3), "-3"},
      {CQXAny(4000000000u), "4000000000"},
      {CQXAny(-9000000000LL), "-9000000000"},
      {CQXAny(18000000000000000000ULL), "18000000000000000000"},
      {CQXAny(1.5f), "1.5"},
      {CQXAny(0.1), "0.1"},
      {CQXAny(1.0 / 3.0), "0.333333333333333"},
      {CQXAny(CQXString("ab")), "\"ab\""},
      {CQXAny(std::string("c d")), "\"c d\""},
      {CQXAny(std::vector<int>{1, 2}), "[1, 2]"},
      {CQXAny(std::vector<float>{0.5f}), "[0.5]"},
      {CQXAny(std::vector<int>{}), "[]"},
      {CQXAny(std::map<CQXString, CQXAny>{}), "{}"},
      {CQXAny(map), "{\"a\" : <1>, \"b\" : <[<(empty)>, <2.5>]>}"},
      {CQXAny(Vec2{1, 2}), "(type has no operator<<)"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.value.ToString().GetStdString(), test.text);
  }
  int x = 0;
  // The pointer is not followed: x is 0, yet the text shows only that the pointer is not null.
  EXPECT_EQ(QxToDebugString(&x).GetStdString(), "*[void]");
  EXPECT_EQ(QxToDebugString(static_cast<int*>(nullptr)).GetStdString(), "null");
  EXPECT_EQ(QxToDebugString(nullptr).GetStdString(), "null");
  EXPECT_EQ(QxToDebugString("text").GetStdString(), "\"text\"");
  // A null character pointer must be caught before it is read as text.
  EXPECT_EQ(QxToDebugString(static_cast<const char*>(nullptr)).GetStdString(), "null");
}

TEST(AnyTest, CopiesAssignsAndDestroysTheHeldValue) {
  {
    CQXAny small(Tracked(1));
    CQXAny big(std::vector<Tracked>{Tracked(2), Tracked(3)});
    // One in small and two in the vector. The temporaries that filled the vector are gone by the
    // end of its declaration.
    EXPECT_EQ(Tracked::alive, 3);
    CQXAny copy(small);
    EXPECT_EQ(Tracked::alive, 4);
    ASSERT_NE(copy.Get<Tracked>(), nullptr);
    EXPECT_EQ(copy.Get<Tracked>()->value, 1);
    copy = big;
    // The assignment destroys the single Tracked in copy and copies two from big: 4 - 1 + 2 = 5.
    EXPECT_EQ(Tracked::alive, 5);
    // Self-assignment must not free the value before it has been read.
    copy = copy;
    EXPECT_EQ(copy.Get<std::vector<Tracked>>()->size(), 2u);
    copy = CQXAny();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(Tracked::alive, 3);
    CQXAny empty;
    CQXAny emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.IsEmpty());
    // The two values differ in type, so the swap has to exchange the types along with the
    // contents.
    small.Swap(big);
    EXPECT_NE(small.Get<std::vector<Tracked>>(), nullptr);
    EXPECT_EQ(big.Get<Tracked>()->value, 1);
    big.Reset();
    EXPECT_EQ(Tracked::alive, 2);

    CQXAny heap(Big{});
    heap.Get<Big>()->values[7] = 2.0;
    CQXAny heapCopy(heap);
    // Changing the original after the copy shows that each container has a heap object of its own.
    heap.Get<Big>()->values[7] = 3.0;
    EXPECT_EQ(heapCopy.Get<Big>()->values[7], 2.0);
  }
  // The inner block has ended, so every container has been destroyed and no object may be left.
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(AnyTest, TypeIdentityIsTheTable) {
  const CQXAny f(1.5f);
  const CQXAny d(1.5);
  EXPECT_FALSE(f.IsSameType(d));
  EXPECT_TRUE(f.IsSameType(CQXAny(2.0f)));
  EXPECT_TRUE(CQXAny().IsSameType(CQXAny()));
  // Each type has one table, and its address is the identity of the type. Comparing addresses is
  // enough to tell types apart.
  EXPECT_EQ(f.GetTable(), &CQXAny::GetTypeTable<float>());
  // Get does not convert: asking a held float for a double gives null, so callers must check the
  // result before using it.
  EXPECT_EQ(f.Get<double>(), nullptr);
  ASSERT_NE(f.Get<float>(), nullptr);
  EXPECT_EQ(*f.Get<float>(), 1.5f);

  CQXAny value;
  std::vector<int> moved{1, 2, 3};
  value.Set(std::move(moved));
  EXPECT_EQ(value.ToString().GetStdString(), "[1, 2, 3]");
  value.Set(CQXString("x"));
  EXPECT_EQ(value.ToString().GetStdString(), "\"x\"");
}

// The new value is read out of the old one, which replacing it frees: it must be copied first.
TEST(AnyTest, TakesAValueHeldInsideItself) {
  CQXAny any(std::vector<CQXAny>{CQXAny(CQXString("first")), CQXAny(2)});
  // The element on the right lives in the vector that this assignment destroys.
  any = any.Get<std::vector<CQXAny>>()->at(0);
  EXPECT_EQ(any.ToString().GetStdString(), "\"first\"");

  any = std::vector<CQXAny>{CQXAny(std::vector<CQXAny>{CQXAny(7), CQXAny(CQXString("x"))})};
  any = any.Get<std::vector<CQXAny>>()->front();
  EXPECT_EQ(any.ToString().GetStdString(), "[<7>, <\"x\">]");

  any = std::map<CQXString, CQXAny>{{CQXString("k"), CQXAny(std::vector<CQXAny>{CQXAny(1), CQXAny(CQXString("y"))})}};
  // Here the source sits in a node of the held map, which goes away with the map.
  any = any.Get<std::map<CQXString, CQXAny>>()->at(CQXString("k"));
  EXPECT_EQ(any.ToString().GetStdString(), "[<1>, <\"y\">]");

  // A hundred characters do not fit a string's internal buffer in the common libraries, so the
  // text has a heap block of its own, and reading it after the release would touch freed memory.
  CQXAny strings(std::vector<std::string>{"a", std::string(100, 'b')});
  strings.Set(strings.Get<std::vector<std::string>>()->at(1));
  ASSERT_NE(strings.Get<std::string>(), nullptr);
  EXPECT_EQ(*strings.Get<std::string>(), std::string(100, 'b'));

  strings.Set(std::vector<std::string>{std::string(50, 'c')});
  // Set receives a reference into the held vector, so the string has to be moved out before that
  // vector is destroyed.
  strings.Set(std::move(strings.Get<std::vector<std::string>>()->front()));
  ASSERT_NE(strings.Get<std::string>(), nullptr);
  EXPECT_EQ(*strings.Get<std::string>(), std::string(50, 'c'));

  CQXAny numbers(std::vector<int>{1, 2, 3});
  // Source and target are the same object of the same type, so clearing the target first would
  // leave nothing to copy.
  numbers.Set(*numbers.Get<std::vector<int>>());
  EXPECT_EQ(numbers.ToString().GetStdString(), "[1, 2, 3]");
}

// Moving hands the value over without a copy: an in-place vector keeps its buffer, a heap value
// keeps its address, and the source is left empty and usable.
TEST(AnyTest, MovesTakeTheValueWithoutCopying) {
  {
    CQXAny vector(std::vector<Tracked>{Tracked(1), Tracked(2)});
    CQXAny heap(Big{});
    const Tracked* elements = vector.Get<std::vector<Tracked>>()->data();
    const Big* big = heap.Get<Big>();
    // Taken after the set-up, because filling a vector from a braced list copies its elements.
    const int copies = Tracked::copies;

    CQXAny moved(std::move(vector));
    EXPECT_TRUE(vector.IsEmpty());
    ASSERT_NE(moved.Get<std::vector<Tracked>>(), nullptr);
    EXPECT_EQ(moved.Get<std::vector<Tracked>>()->data(), elements);

    CQXAny assigned(Tracked(3));
    assigned = std::move(heap);
    EXPECT_TRUE(heap.IsEmpty());
    // The same address shows that the heap object changed owner and was neither moved nor
    // allocated again.
    EXPECT_EQ(assigned.Get<Big>(), big);

    assigned = std::move(moved);
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_EQ(assigned.Get<std::vector<Tracked>>()->data(), elements);
    CQXAny& same = assigned;
    // Source and target are one container here. Emptying the source after the move, as for the
    // others, would lose the value.
    assigned = std::move(same);
    EXPECT_EQ(assigned.Get<std::vector<Tracked>>()->data(), elements);

    // The emptied sources take new values.
    vector = CQXAny(Tracked(4));
    moved.Set(5);
    EXPECT_EQ(vector.Get<Tracked>()->value, 4);
    EXPECT_EQ(*moved.Get<int>(), 5);
    EXPECT_EQ(Tracked::copies, copies);
    // Two in the vector that assigned holds and one in vector. Tracked(3) was destroyed when
    // assigned took over the Big value.
    EXPECT_EQ(Tracked::alive, 3);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

// A value moved out of the held one is taken before the held one is freed.
TEST(AnyTest, MoveAssignsAValueHeldInsideItself) {
  CQXAny any(std::vector<CQXAny>{CQXAny(std::vector<int>{1, 2}), CQXAny(CQXString("y"))});
  // Only the first element is moved from. The held vector and its other element are still
  // destroyed, after the new value is out.
  any = std::move(any.Get<std::vector<CQXAny>>()->at(0));
  EXPECT_EQ(any.ToString().GetStdString(), "[1, 2]");

  any = std::map<CQXString, CQXAny>{{CQXString("k"), CQXAny(std::string(100, 'b'))}};
  any = std::move(any.Get<std::map<CQXString, CQXAny>>()->at(CQXString("k")));
  ASSERT_NE(any.Get<std::string>(), nullptr);
  EXPECT_EQ(*any.Get<std::string>(), std::string(100, 'b'));
}
