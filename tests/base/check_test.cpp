#include "base/check.hpp"

#include <gtest/gtest.h>

TEST(CheckDeathTest, FailingCheckAbortsWithTheReason) {
  EXPECT_DEATH(base::check(false, "the reason"), "internal error at .*check_test.cpp:[0-9]+: the reason");
}

TEST(Check, PassingCheckReturns) {
  base::check(true, "never shown");
  SUCCEED();
}
