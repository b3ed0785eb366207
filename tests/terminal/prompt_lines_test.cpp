/*
 * Checks that record_prompt_line keeps line numbers in order of arrival, not sorted, and within a
 * fixed length.
 */
#include "terminal/mod/prompt_lines.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace zelta::terminal {
namespace {

TEST(RecordPromptLine, AppendsNewLinesAndSkipsARepeatOfTheLast) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> before;
    std::uint64_t line;
    std::vector<std::uint64_t> after;
  };
  // Only the last entry is compared, so 7 after {7, 9} is added again.
  const Case cases[] = {
      {"EmptyList", {}, 7, {7}},
      {"SameAsLast", {3, 7}, 7, {3, 7}},
      {"SameAsAnEarlierOne", {7, 9}, 7, {7, 9, 7}},
      {"LowerThanLast", {9}, 4, {9, 4}},  // the scrollback was cleared or reflowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> lines = c.before;
    record_prompt_line(lines, c.line);
    EXPECT_EQ(lines, c.after);
  }
}

TEST(RecordPromptLine, TheFiveHundredAndFirstPushesOutTheOldest) {
  // Filled with 0 to 499, each value equal to its index: adding 500 must drop the 0 and leave 1 in
  // front. The literal 500 below also pins max_prompt_lines.
  std::vector<std::uint64_t> lines(max_prompt_lines);
  std::iota(lines.begin(), lines.end(), 0);
  record_prompt_line(lines, 500);
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), 1u);
  EXPECT_EQ(lines.back(), 500u);
  record_prompt_line(lines, 500);
  EXPECT_EQ(lines.front(), 1u) << "a repeat adds nothing, so nothing is pushed out";
}

}  // namespace
}  // namespace zelta::terminal
