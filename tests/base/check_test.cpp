#include "base/check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(CheckDeathTest, FailingCheckAbortsWithTheReason) {
  EXPECT_DEATH(base::check(false, "the reason"), "internal error at .*check_test.cpp:[0-9]+: the reason");
}

// In a child process: a check that holds returns, so the child reaches its
// own exit, and it prints nothing.
TEST(CheckDeathTest, PassingCheckReturns) {
  EXPECT_EXIT(
      {
        base::check(true, "never shown");
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "^$");
}
