#include <gtest/gtest.h>

#include "overlay/QxGeometryBatch.h"

TEST(GeometryBatchMetrics, LayoutConstants) {
  EXPECT_EQ(CQXGeometryBatch::kQuadBytes, 128);
}
