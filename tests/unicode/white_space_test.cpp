#include "unicode/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace {

TEST(WhiteSpace, MatchesTheUnicodeDataForEveryCodePoint) {
  int count = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const bool want = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
    ASSERT_EQ(unicode::is_white_space(static_cast<char32_t>(c)), want) << std::hex << c;
    count += want ? 1 : 0;
  }
  EXPECT_EQ(count, 25);
}

}  // namespace
