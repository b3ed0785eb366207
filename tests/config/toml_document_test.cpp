#include "config/toml/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "config/schema/config.hpp"
#include "config/toml/error_text.hpp"

namespace config::toml {
namespace {

std::vector<std::string> keys_of(const Value& table) {
  std::vector<std::string> out;
  for (const auto& e : table.entries) out.push_back(e.key);
  return out;
}

TEST(TomlDocument, KeysKeepFileOrderAtEveryDepth) {
  const Parsed p = parse(
      "zeta = 1\nalpha = 2\n\"mid\" = 3\n"
      "[window]\nopacity = 1\npadding = { y = 1, x = 2 }\n"
      "[cursor]\nthickness = 0.1\nblink = true\n");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(keys_of(*p), (std::vector<std::string>{"zeta", "alpha", "mid", "window", "cursor"}));
  const Value* window = p->find("window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(keys_of(*window), (std::vector<std::string>{"opacity", "padding"}));
  EXPECT_EQ(keys_of(*window->find("padding")), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(keys_of(*p->find("cursor")), (std::vector<std::string>{"thickness", "blink"}));
}

TEST(TomlDocument, KindsTellTheWrittenForms) {
  const Parsed p = parse(
      "s = \"x\"\ni = -7\nf = -0.0\npinf = inf\nnan = nan\nb = true\n"
      "d = 1979-05-27T07:32:00.5-01:30\nld = 1979-05-27\nlt = 07:32:00\n"
      "a = [{ q = 1 }]\nit = { k = 1 }\n[t]\n[[aot]]\n");
  ASSERT_TRUE(p.ok()) << p.error().message;
  const Value& r = *p;
  EXPECT_EQ(r.find("s")->kind, Kind::String);
  EXPECT_EQ(r.find("i")->integer, -7);
  EXPECT_EQ(r.find("f")->kind, Kind::Float);
  EXPECT_TRUE(std::signbit(r.find("f")->number));
  EXPECT_TRUE(std::isinf(r.find("pinf")->number));
  EXPECT_TRUE(std::isnan(r.find("nan")->number));
  EXPECT_EQ(r.find("b")->kind, Kind::Boolean);
  EXPECT_EQ(r.find("d")->kind, Kind::Datetime);
  EXPECT_EQ(r.find("d")->text, "1979-05-27T07:32:00.5-01:30");
  EXPECT_EQ(r.find("ld")->text, "1979-05-27");
  EXPECT_EQ(r.find("lt")->text, "07:32:00");
  // An inline array of inline tables is an array, not [[...]] headers.
  EXPECT_EQ(r.find("a")->kind, Kind::Array);
  EXPECT_EQ(r.find("a")->items.at(0).kind, Kind::InlineTable);
  EXPECT_EQ(r.find("it")->kind, Kind::InlineTable);
  EXPECT_EQ(r.find("t")->kind, Kind::Table);
  EXPECT_EQ(r.find("aot")->kind, Kind::ArrayOfTables);
}

TEST(TomlDocument, MalformedTomlIsRefusedWithAPosition) {
  struct Case {
    std::string_view text;
    Position pos;
  };
  const Case cases[] = {
      {"a = 1\na = 2\n", {2, 0}},             // a key written twice
      {"[a]\nb = 1\n[a]\n", {3, 0}},          // a table defined twice
      {"a = \"unterminated\n", {1, 0}},
      {"x = 1\ny = \n", {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p = parse(c.text);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().pos.line, c.pos.line);
    EXPECT_GT(p.error().pos.column, 0u);
  }
}

std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (std::size_t k = 0; k < n; ++k) out += part;
  return out;
}

// Issue 17: a header or a dotted key of some 20,000 levels ran the reader out
// of stack (the process died on SIGSEGV); nesting is now measured first.
TEST(TomlDocument, NestingPastTheLimitIsRefusedWithAPosition) {
  constexpr std::uint32_t limit = max_nesting_depth;
  struct Case {
    const char* name;
    std::string text;
    Position pos;
  };
  const Case cases[] = {
      // Header part k starts at column 2k.
      {"Header", "[" + repeat("a.", limit) + "a]\n", {1, 2 * (limit + 1)}},
      {"HugeHeader", "[" + repeat("a.", 20'000) + "a]\n", {1, 2 * (limit + 1)}},
      // The array of a [[...]] header is a level of its own.
      {"ArrayOfTablesHeader", "[[" + repeat("a.", limit - 1) + "a]]\n", {1, 1}},
      // The last part of a dotted key holds the value; the others are tables.
      {"HugeDottedKey", repeat("a.", 50'000) + "a = 1\n", {1, 2 * (limit + 2) - 1}},
      {"Arrays", "x = 1\na = " + repeat("[", 100'000), {2, 4 + limit + 1}},
      {"InlineTables", "a = " + repeat("{b = ", limit + 1) + "1", {1, 5 + 5 * limit}},
      {"DottedKeysInInlineTables", "a = {" + repeat("b.", limit) + "b = 1}", {1, 6 + 2 * limit}},
      // Levels add up across a header, a dotted key and a value; the first
      // level past the limit is the 33rd [.
      {"Mixed", "[" + repeat("t.", 63) + "t]\n" + repeat("k.", 32) + "k = " + repeat("[", 33),
       {2, 2 * 32 + 4 + 33}},
      // Columns count characters: "é" is two bytes.
      {"MultibyteKey", "\"\xc3\xa9\"." + repeat("a.", limit + 5) + "a = 1\n", {1, 5 + 2 * limit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.text);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message, "nested deeper than 128 levels");
    EXPECT_EQ(p.error().pos, c.pos);
  }
}

TEST(TomlDocument, NestingUpToTheLimitParses) {
  constexpr std::size_t limit = max_nesting_depth;
  // Brackets, braces, quotes and dots inside strings and comments nest
  // nothing; a multi-line string may end in up to two quotes of its own.
  const std::string q = repeat("[{.", 1000);
  const std::string strings = "s = \"" + q + R"(\")" + q + "\" # " + q + "\n" +  //
                              "l = '" + q + "'\n" +                                 //
                              R"(m = """)" + "\n" + q + R"(\""")" + q + R"(""""")" + "\n" +
                              "n = '''" + q + "''''\n" +  //
                              "\"" + q + "\".'" + q + "' = 1\n";
  // Closed brackets and finished dotted keys give their levels back: close
  // to the limit, a level kept would show.
  std::string siblings = "[" + repeat("s.", limit - 9) + "s]\nt = {";
  for (int k = 0; k < 1000; ++k) siblings += "k" + std::to_string(k) + ".x.y = [[1]], ";
  siblings += "z = 1}\nu = [" + repeat("[[1], {q.r = [2]}], ", 1000) + "]\n";
  const std::string cases[] = {
      "[" + repeat("a.", limit - 1) + "a]\nx = 1\n",
      "[[" + repeat("a.", limit - 2) + "a]]\n",
      repeat("a.", limit) + "a = 1\n",
      "a = " + repeat("[", limit) + repeat("]", limit) + "\n",
      "a = " + repeat("{b = ", limit) + "1" + repeat("}", limit) + "\n",
      "[" + repeat("t.", 63) + "t]\n" + repeat("k.", 32) + "k = " + repeat("[", 32) + repeat("]", 32),
      strings,
      siblings,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const Parsed p = parse(text);
    EXPECT_TRUE(p.ok()) << p.error().message << " at " << p.error().pos.line << ":"
                        << p.error().pos.column;
  }
}

TEST(ErrorText, LocationLineCountsCharactersNotBytes) {
  // "é" and "€" take two and three bytes; the stray x is the 9th character.
  const std::string text = "a = \"é€\"x\n";
  auto config = parse_config(text);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(first_error_line(config.error()), "TOML parse error at line 1, column 9");
}

TEST(ErrorText, ReadingErrorsPointAtTheOffendingKeyOrValue) {
  struct Case {
    std::string_view text, line;
  };
  const Case cases[] = {
      {"[cursor]\nblink = true\nStyle = \"bar\"\n", "TOML parse error at line 3, column 1"},
      {"[cursor]\n  style = \"Bar\"\n", "TOML parse error at line 2, column 11"},
      {"# ünïcödé comment\n[window]\n\"ïnvalid\" = 1\n", "TOML parse error at line 3, column 1"},
      {"font = { size = \"big\" }\n", "TOML parse error at line 1, column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = parse_config(c.text);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(first_error_line(config.error()), c.line);
  }
}

TEST(ErrorText, FullTextHasExcerptMarkerAndMessage) {
  auto config = parse_config("[cursor]\nStyle = \"bar\"\n");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(),
            "TOML parse error at line 2, column 1\n"
            "  |\n"
            "2 | Style = \"bar\"\n"
            "  | ^\n"
            "unknown field `Style`, expected one of `style`, `blink`, `blink_interval`, "
            "`unfocused`, `thickness`\n");
}

TEST(ErrorText, FirstErrorLine) {
  struct Case {
    std::string_view text, line;
  };
  const Case cases[] = {
      {"", "parse failed"},
      {"\n  \n\t\r\n", "parse failed"},
      {"\xE3\x80\x80\n", "parse failed"},  // an ideographic space only
      {"\n\n  TOML parse error at line 3, column 1  \r\nmore", "TOML parse error at line 3, column 1"},
      {"\xC2\xA0message\xE2\x80\x83\n", "message"},
      {"only line", "only line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_error_line(c.text), c.line);
  }
}

}  // namespace
}  // namespace config::toml
