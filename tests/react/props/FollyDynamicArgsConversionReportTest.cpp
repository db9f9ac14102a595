/*
 * Checks that reports are joined with the separator between entries only, and that no reports give
 * no text.
 */
#include <gtest/gtest.h>

#include "props/FollyDynamicArgsConversionReport.h"

namespace qx::react {
namespace {

TEST(FollyDynamicArgsConversionReport, JoinsOneLinePerArgument) {
  EXPECT_EQ(JoinConversionReports({{0, false}, {1, true}}, '\n'), "#0: OK\n#1: failed");
  EXPECT_EQ(JoinConversionReports({}, '\n'), "");
}

}  // namespace
}  // namespace qx::react
