// Click targets over one row of text: tokens, trailing punctuation, URLs,
// paths with positions, the directories a relative path is looked for in,
// the existence cache and the copy links.

#include "terminal/click/click_target.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/scoped.hpp"
#include "unicode/utf8.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::click {
namespace {

// Gives one entry per code point, so a wide character gets no second cell here; tests that need
// one add it themselves. The loop advances by the decoded length and would not end if that were
// zero.
std::u32string row_of(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    out.push_back(d.ch);
    pos += d.length;
  }
  return out;
}

TEST(PathPositionTest, LineAndColumnAfterThePath) {
  struct Case {
    std::string token;
    std::optional<PathPosition> pos;
  };
  // A line must fit 32 bits: 4294967295 is still a line, while 4294967296 stays part of the name,
  // which then passes as a path because of its '.'.
  const Case cases[] = {
      {"src/main.rs:12:5", PathPosition{"src/main.rs", 12, 5}},
      {"src/main.rs:12", PathPosition{"src/main.rs", 12, std::nullopt}},
      {"a:b:7", PathPosition{"a:b", 7, std::nullopt}},
      {"Makefile", std::nullopt},  // no '/', no '.', no line
      {"Makefile:3", PathPosition{"Makefile", 3, std::nullopt}},
      {"8080", std::nullopt},
      {":12", std::nullopt},  // the ':' is the first character: no number, no '/' or '.'
      {"file.rs:99999999999", PathPosition{"file.rs:99999999999", std::nullopt, std::nullopt}},
      {"file.rs:4294967295", PathPosition{"file.rs", 4294967295u, std::nullopt}},
      {"file.rs:4294967296", PathPosition{"file.rs:4294967296", std::nullopt, std::nullopt}},
      {"a.c:1x", PathPosition{"a.c:1x", std::nullopt, std::nullopt}},
      {"ftp://host/x", std::nullopt},
      {"notes.txt", PathPosition{"notes.txt", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_path_position(c.token), c.pos) << c.token;
}

// Resolves against a fixed set of existing paths.
std::optional<ResolvedTarget> resolve(std::string_view row, std::size_t col, const std::set<std::string>& existing,
                                      const PathBases& bases = {"/w", "/g", "/t", "/h"}) {
  // The first three bases serve relative paths, in that order; the fourth is the home directory
  // that "~/" stands for.
  return resolve_text_target(row_of(row), col, bases, [&](const std::string& p) { return existing.count(p) > 0; });
}

TEST(ClickTargetTest, TokensUrlsAndPaths) {
  // The files under /g, /t and /h exist in that base alone, so the resolved path shows which base
  // was used. /w/Makefile exists so that the bare word "Makefile" is refused for its form and not
  // because the file is missing.
  const std::set<std::string> files = {
      "/w/src/main.c", "/g/lib/only_in_git.rs", "/t/tree.md", "/h/notes", "/w/notes.txt", "/abs/x.c", "/w/Makefile",
      "/w/a:b",        "/w/file.rs:99999999999"};
  struct Case {
    std::string row;
    std::size_t col;
    std::optional<ResolvedTarget> target;
  };
  // The last two numbers are the first column and the column after the end. src/main.c:40:2 starts
  // at 4 and has 15 characters, so it ends at 19: the position belongs to the extent, while the
  // colon after notes.txt does not. URLs resolve without being in the set of files.
  const Case cases[] = {
      {"see src/main.c:40:2 here", 6, ResolvedTarget{PathTarget{"/w/src/main.c", 40, 2}, 4, 19}},
      {"see src/main.c:40:2 here", 3, std::nullopt},  // on the space
      {"(https://example.invalid/x).", 5, ResolvedTarget{UrlTarget{"https://example.invalid/x"}, 1, 26}},
      {"go http://a.b/c?, now", 4, ResolvedTarget{UrlTarget{"http://a.b/c"}, 3, 15}},
      {"file:///etc/hosts", 0, ResolvedTarget{UrlTarget{"file:///etc/hosts"}, 0, 17}},
      {"notes.txt: done", 2, ResolvedTarget{PathTarget{"/w/notes.txt", std::nullopt, std::nullopt}, 0, 9}},
      {"lib/only_in_git.rs", 0, ResolvedTarget{PathTarget{"/g/lib/only_in_git.rs", std::nullopt, std::nullopt}, 0, 18}},
      {"tree.md", 1, ResolvedTarget{PathTarget{"/t/tree.md", std::nullopt, std::nullopt}, 0, 7}},
      {"~/notes", 0, ResolvedTarget{PathTarget{"/h/notes", std::nullopt, std::nullopt}, 0, 7}},
      {"~", 0, std::nullopt},
      {"/abs/x.c:7", 0, ResolvedTarget{PathTarget{"/abs/x.c", 7, std::nullopt}, 0, 10}},
      {"Makefile", 0, std::nullopt},
      {"Makefile:3", 0, ResolvedTarget{PathTarget{"/w/Makefile", 3, std::nullopt}, 0, 10}},
      {"a:b:7", 0, ResolvedTarget{PathTarget{"/w/a:b", 7, std::nullopt}, 0, 5}},
      {"file.rs:99999999999", 0,
       ResolvedTarget{PathTarget{"/w/file.rs:99999999999", std::nullopt, std::nullopt}, 0, 19}},
      {"missing/file.c:3", 0, std::nullopt},
      {"...", 1, std::nullopt},  // nothing left after the punctuation
      {"8080", 0, std::nullopt},
      {"x", 99, std::nullopt},  // the column is clamped to the row
      {"[src/main.c]", 11, std::nullopt},
      {"[src/main.c]", 10, ResolvedTarget{PathTarget{"/w/src/main.c", std::nullopt, std::nullopt}, 1, 11}},
      {"a\u3000src/main.c", 3, ResolvedTarget{PathTarget{"/w/src/main.c", std::nullopt, std::nullopt}, 2, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.row, c.col, files), c.target) << c.row << " @" << c.col;
}

TEST(ClickTargetTest, AWideCharacterTakesTwoColumnsOfTheExtent) {
  // The second cell of a wide character is U+0000 in the row.
  std::u32string row = U"\u65e5_/x.c";
  // Set afterwards because a zero inside the literal would end the string when it is built from a
  // pointer.
  row[1] = U'\0';
  const auto found = resolve_text_target(row, 0, {"/w", std::nullopt, std::nullopt, std::nullopt},
                                         [](const std::string& p) { return p == "/w/\u65e5/x.c"; });
  ASSERT_TRUE(found);
  EXPECT_EQ(std::get<PathTarget>(found->target).path, "/w/\u65e5/x.c");
  // The path has five characters, but the extent counts all six cells, including the empty second
  // half.
  EXPECT_EQ(found->end_col, 6u);
}

TEST(ClickTargetTest, BasesAreTriedInOrderAndOnlyWhenKnown) {
  std::vector<std::string> asked;
  // Answering no each time forces the search through all its candidates, and the list records
  // their order.
  auto exists = [&](const std::string& p) {
    asked.push_back(p);
    return false;
  };
  // The unknown second base is skipped, and the home directory is not tried for a plain relative
  // path.
  EXPECT_FALSE(resolve_text_target(row_of("a/b"), 0, {"/w", std::nullopt, "/t", "/h"}, exists));
  EXPECT_EQ(asked, (std::vector<std::string>{"/w/a/b", "/t/a/b"}));
  asked.clear();
  EXPECT_FALSE(resolve_text_target(row_of("~/a"), 0, {"/w", "/g", "/t", std::nullopt}, exists));
  EXPECT_TRUE(asked.empty());  // no home directory: nothing to ask
}

// The placeholder U+10EEEE reads as a space and so ends the token "a/b"; "c/d" then starts at
// column 4. The wide character fills column 8 and leaves a zero in column 9, which keeps "/x" at
// its screen columns.
TEST(ClickRowTest, PlaceholdersSplitTokensAndWideCharactersKeepTheirColumns) {
  vt::Term term({20, 3}, vt::Options{}, [](vt::Event&&) {});
  vt::Parser parser;
  // \U takes exactly eight hex digits, so the "c" after it is text and not part of the escape.
  parser.advance(term, "a/b\U0010EEEEc/d \u65e5/x.c");
  const RowReading r = read_click_row(term, 0, 0);
  ASSERT_FALSE(r.link);
  EXPECT_EQ(r.chars.substr(0, 12), std::u32string(U"a/b c/d \u65e5") + U'\0' + U"/x");
  const auto found = resolve_text_target(r.chars, 5, {"/w", std::nullopt, std::nullopt, std::nullopt},
                                         [](const std::string& p) { return p == "/w/c/d"; });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first_col, 4u);
  EXPECT_FALSE(read_click_row(term, 0, 3).chars.size());  // below the screen: nothing
}

// The characters in the second list occur inside URLs, paths and positions, or are ordinary text;
// splitting at ':' would cut off both schemes and line numbers.
TEST(LinkDelimiterTest, SpacesAndBrackets) {
  for (char32_t ch : {U' ', U'\t', U'"', U'\'', U'(', U')', U'<', U'>', U'[', U']', U'{', U'}', U'\u00a0', U'\u3000'}) {
    EXPECT_TRUE(is_link_delimiter(ch)) << static_cast<std::uint32_t>(ch);
  }
  for (char32_t ch : {U'a', U'/', U':', U'.', U'-', U'~', U'|', U'\u65e5'}) {
    EXPECT_FALSE(is_link_delimiter(ch)) << static_cast<std::uint32_t>(ch);
  }
}

// The scheme is matched in any letter case and something must follow it, so a bare "mailto:"
// fails, as does "https:/x" with its single slash. A file: link is refused here, although the same
// text in a plain row resolves to a URL target.
TEST(HyperlinkSchemeTest, OnlyWebAndMailAddressesLongerThanTheScheme) {
  EXPECT_TRUE(is_openable_hyperlink("HTTPS://example.invalid"));
  EXPECT_TRUE(is_openable_hyperlink("http://x"));
  EXPECT_TRUE(is_openable_hyperlink("MailTo:a@b"));
  EXPECT_FALSE(is_openable_hyperlink("mailto:"));
  EXPECT_FALSE(is_openable_hyperlink("file:///etc/passwd"));
  EXPECT_FALSE(is_openable_hyperlink("javascript:x"));
  EXPECT_FALSE(is_openable_hyperlink("https:/x"));
}

// The time is passed in, so expiry is tested without waiting.
TEST(ExistenceCacheTest, AnswersForTwoSecondsAndEmptiesPastItsLimit) {
  const zelta::test::TempDir dir("zelta-exists");
  const std::string file = (dir.path() / "f").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first query.
  std::ofstream(file) << "x";
  ExistenceCache cache;
  const ui::Instant t0{};
  EXPECT_TRUE(path_exists_cached(cache, file, t0));
  std::filesystem::remove(file);
  // Deleted, but the answer holds for up to 2 s (and when the clock went back).
  EXPECT_TRUE(path_exists_cached(cache, file, t0 + std::chrono::milliseconds(1999)));
  EXPECT_TRUE(path_exists_cached(cache, file, t0 - std::chrono::seconds(5)));
  // The counter rises only when the file system is asked; three calls so far made one query.
  EXPECT_EQ(cache.queries, 1u);
  // At exactly two seconds the answer has expired, so the deletion is noticed now.
  EXPECT_FALSE(path_exists_cached(cache, file, t0 + std::chrono::seconds(2)));
  EXPECT_EQ(cache.queries, 2u);

  // Missing files take up entries too, so these names need not exist.
  for (int i = 0; i < static_cast<int>(existence_cache_limit); ++i) {  // one entry is there already
    path_exists_cached(cache, file + std::to_string(i), t0);
  }
  // The limit is checked before an entry is added and must already be exceeded to empty the cache,
  // so it can hold one entry more than the limit.
  EXPECT_EQ(cache.entries.size(), existence_cache_limit + 1);
  path_exists_cached(cache, "/nowhere/new", t0);  // the next miss empties it first
  EXPECT_EQ(cache.entries.size(), 1u);
}

// After the prefix comes an optional '+' and then digits to the end. No digits, a minus sign, a
// trailing letter or a number too large for 64 bits gives no index.
TEST(CopyLinkTest, IndexOfTheBlockAndTheNotice) {
  EXPECT_EQ(copy_link_index("zelta-copy:2"), 2u);
  EXPECT_EQ(copy_link_index("zelta-copy:+0"), 0u);
  EXPECT_EQ(copy_link_index("zelta-copy:"), std::nullopt);
  EXPECT_EQ(copy_link_index("zelta-copy:+"), std::nullopt);
  EXPECT_EQ(copy_link_index("zelta-copy:-1"), std::nullopt);
  EXPECT_EQ(copy_link_index("zelta-copy:1a"), std::nullopt);
  EXPECT_EQ(copy_link_index("zelta-copy:99999999999999999999"), std::nullopt);
  EXPECT_EQ(copy_link_index("https://x"), std::nullopt);
  // A newline ends a line and does not start another: "a\n" is one line, while the unfinished "b"
  // in "a\nb" still counts as the second. Empty lines count too, which makes the last example
  // four.
  EXPECT_EQ(copied_lines_notice(""), "copied 0 lines");
  EXPECT_EQ(copied_lines_notice("a"), "copied 1 line");
  EXPECT_EQ(copied_lines_notice("a\n"), "copied 1 line");
  EXPECT_EQ(copied_lines_notice("a\nb"), "copied 2 lines");
  EXPECT_EQ(copied_lines_notice("a\n\nb\nc\n"), "copied 4 lines");
}

}  // namespace
}  // namespace zelta::terminal::click
