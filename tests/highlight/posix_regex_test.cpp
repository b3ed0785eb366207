#include <gtest/gtest.h>
#include <regex.h>

namespace highlight {
namespace {

// Oniguruma's shared library exports regcomp and regexec too. When it came
// ahead of the C library, every POSIX regex call in a program that links the
// highlighter (the GPU drivers make some) reached Oniguruma with the C
// library's flag values: REG_EXTENDED read as a basic pattern, REG_NOSUB as
// ignoring case. Under AddressSanitizer regcomp went to Oniguruma and
// regexec to the C library, and the program hung in its first window.
TEST(PosixRegex, ProgramsLinkingTheHighlighterKeepTheCLibrarysRegex) {
  struct Case {
    const char* text;
    int result;
  };
  const Case cases[] = {{"Zellta", 0}, {"Zelta", 0}, {"zelta", REG_NOMATCH}, {"Zel+ta", REG_NOMATCH}};
  regex_t re;
  ASSERT_EQ(regcomp(&re, "^Zel+ta$", REG_EXTENDED | REG_NOSUB), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(regexec(&re, c.text, 0, nullptr, 0), c.result);
  }
  regfree(&re);
}

}  // namespace
}  // namespace highlight
