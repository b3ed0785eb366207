#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(DecodeSingleUtf8, ExactlyOneWellFormedCharacter) {
  const std::pair<std::string_view, std::optional<char32_t>> cases[] = {
      {"a", U'a'},
      {"\0"sv, U'\0'},
      {"\xc3\xa9", U'\u00e9'},
      {"\xe2\x82\xac", U'\u20ac'},
      {"\xf0\x9f\x98\x80", U'\U0001F600'},
      {"\xef\xbf\xbd", U'\uFFFD'},         // the replacement character itself
      {""sv, std::nullopt},
      {"ab", std::nullopt},
      {"\xc3\xa9x", std::nullopt},
      {"\xc3", std::nullopt},              // cut short
      {"\x80", std::nullopt},              // a continuation byte alone
      {"\xc3\x28", std::nullopt},          // no continuation byte
      {"\xc0\xaf", std::nullopt},          // overlong "/"
      {"\xed\xa0\x80", std::nullopt},      // surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // past U+10FFFF
      {"\xff", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(hex(text));
    EXPECT_EQ(unicode::decode_single_utf8(text), want);
  }
}

TEST(MaximalSubpartLength, LongestStartOfAWellFormedSequence) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"\xe2\x82" "b", 2},        // a three-byte character cut short
      {"\xf0\x9f\x98 ", 3},
      {"\xf0\x9f\x98", 3},        // cut short by the end of the text
      {"\xf1\x80\x80\xc0", 3},
      {"\xe2\x82\xac", 3},        // well-formed: its own length
      {"a", 1},
      {"\x80\x80", 1},            // a continuation byte alone
      {"\xc0\xaf", 1},            // never a lead byte
      {"\xc1\xbf", 1},
      {"\xe0\x80\x80", 1},        // overlong
      {"\xed\xa0\x80", 1},        // surrogate
      {"\xf0\x80\x80\x80", 1},    // overlong
      {"\xf4\x90\x80\x80", 1},    // past U+10FFFF
      {"\xf5\x80\x80\x80", 1},
      {"\xff", 1},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(hex(text));
    EXPECT_EQ(unicode::maximal_subpart_length(text, 0), want);
  }
}

}  // namespace
