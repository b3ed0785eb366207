/*
 * Holds random_hex to its form: two lowercase digits per byte, an empty string for zero bytes, and
 * different values from two calls.
 */
#include "os/random.hpp"

#include <gtest/gtest.h>

namespace os {
namespace {

TEST(RandomHex, TwiceTheBytesInLowercaseHexAndNeverTheSameTwice) {
  auto a = random_hex(16);
  auto b = random_hex(16);
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_NE(*a, *b);
  EXPECT_EQ(random_hex(0).value(), "");
}

}  // namespace
}  // namespace os
