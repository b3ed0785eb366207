/*
 * Checks quote_path_for_prompt against fixed spellings, then by letting a real shell read its
 * result back. shell_single_quote is the plain form, without the "./" put before a leading minus.
 */
#include "os/shell_quote.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace os {
namespace {

TEST(ShellQuoteTest, QuotesPathsForAPrompt) {
  struct Case {
    std::string path;
    std::string typed;
  };
  // A single quote cannot stand inside single quotes, so the quoting closes, adds \' and opens
  // again.
  const Case cases[] = {
      {"", "''"},
      {"src/main.c", "'src/main.c'"},
      {"-rf", "'./-rf'"},
      {"-it's", "'./-it'\\''s'"},
      {"a'b'", "'a'\\''b'\\'''"},
      {"/tmp/-x", "'/tmp/-x'"},  // only a leading minus is an option
      {"$(touch x) `y` \"z\" \\", "'$(touch x) `y` \"z\" \\'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_path_for_prompt(c.path), c.typed) << c.path;
  EXPECT_EQ(shell_single_quote("-x"), "'-x'");
}

// What a real shell reads back from the quoted text is the path itself.
TEST(ShellQuoteTest, AShellReadsTheQuotedPathBackAsOneWord) {
  const std::string paths[] = {"it's", "a b", "$(echo no)", "`x`", "\\n*", "-it's", "''"};
  for (const std::string& path : paths) {
    // The | marks a word's end: printf repeats its format for each argument, so a path split in
    // two would print a second one.
    const std::string command = "printf '%s|' " + quote_path_for_prompt(path);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ASSERT_EQ(::pclose(pipe), 0) << command;
    EXPECT_EQ(out, (path.front() == '-' ? "./" + path : path) + "|") << command;
  }
}

}  // namespace
}  // namespace os
