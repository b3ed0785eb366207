/*
 * Checks that the version text is its three parts joined by dots, and that the single-number form
 * orders versions as their parts do.
 */
#include "base/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, TextAndPartsAgree) {
  EXPECT_EQ(base::version, std::to_string(base::version_major) + "." + std::to_string(base::version_minor) + "." +
                               std::to_string(base::version_patch));
}

TEST(Version, OneNumberGrowsWithEveryPart) {
  struct Case {
    int major, minor, patch, number;
  };
  // Rows must stay in ascending order, as each number is compared with the one before: 0.99.99
  // gives 9999, just under 10000 for 1.0.0.
  constexpr Case cases[] = {
      {0, 8, 2, 802},    {0, 8, 10, 810},   {0, 9, 0, 900},  {0, 10, 0, 1000},
      {0, 99, 99, 9999}, {1, 0, 0, 10000},  {1, 12, 0, 11200},
  };
  int previous = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(base::encode_version(c.major, c.minor, c.patch), c.number);
    EXPECT_GT(c.number, previous);
    previous = c.number;
  }
}

}  // namespace
