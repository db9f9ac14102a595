#include <gtest/gtest.h>

#include "props/Percentage.h"
#include "props/PropValueTypes.h"

namespace qx::react {
namespace {

// A consumer that takes the value out of a Nullable takes its flag too, so a second reader sees
// no value rather than a moved-from one.
TEST(PropValueTypes, MovingOutOfANullableClearsTheSource) {
  Nullable<float> width(12.5f);
  Nullable<float> taken = std::move(width);
  EXPECT_TRUE(taken.HasValue());
  EXPECT_EQ(taken.Value(), 12.5f);
  EXPECT_FALSE(width.HasValue());
}

TEST(PropValueTypes, VariantNumbersAlternativesAndReportsEmptyPastThem) {
  using Length = Variant<Nullable<float>, Percentage, CssAutoToken>;
  Length length;
  EXPECT_EQ(length.Index(), 3u);
  length.Emplace(CssAutoToken{});
  EXPECT_EQ(length.Index(), 2u);
  EXPECT_TRUE(length.Is<CssAutoToken>());
  length.Reset();
  EXPECT_TRUE(length.IsEmpty());
}

}  // namespace
}  // namespace qx::react
