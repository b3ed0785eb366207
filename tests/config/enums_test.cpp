/*
 * Checks how enumerations are read from TOML, either as a plain name or as a table with the name
 * as its single key. The forms and refusals run through whole sections of a configuration. One
 * test instead hands read_enum a value built by hand, to prove that each name list, its
 * enumerators and to_string agree. Positions are checked apart from messages, since read_message
 * returns only the text.
 */
#include "config/schema/enums.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace config {
namespace {

using test::read_message;
using test::read_ok;

TEST(ReadEnum, CursorStyleForms) {
  struct Case {
    std::string_view cursor;  // the [cursor] section's text
    CursorStyle style;
  };
  // In the table form the key is the choice and its value must be empty, either a table or an
  // array. The dotted key and the two header spellings build that same table.
  const Case cases[] = {
      {"style = \"bar\"", CursorStyle::Bar},
      {"style = { bar = {} }", CursorStyle::Bar},
      {"style = { bar = [] }", CursorStyle::Bar},
      {"style.underline = {}", CursorStyle::Underline},
      {"[cursor.style]\nbar = {}", CursorStyle::Bar},
      {"[cursor.style.bar]", CursorStyle::Bar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(read_ok("[cursor]\n" + std::string(c.cursor) + "\n").cursor.style, c.style);
  }
}

TEST(ReadEnum, Refusals) {
  struct Case {
    std::string_view text, message;
  };
  // Names match byte for byte, so a capital letter or a stray space is refused and quoted back as
  // written. Two choices are listed with "or", longer lists with "one of". In the table form the
  // number of keys is checked, then the name, then that the value is empty.
  const Case cases[] = {
      {"[cursor]\nstyle = \"Bar\"", "unknown variant `Bar`, expected one of `block`, `bar`, `underline`"},
      {"[cursor]\nstyle = \" bar\"", "unknown variant ` bar`, expected one of `block`, `bar`, `underline`"},
      {"[editor]\nopen_in = \"window\"", "unknown variant `window`, expected `tab` or `split`"},
      {"[[prompt.segments]]\nkind = \"cwd \"",
       "unknown variant `cwd `, expected one of `cwd`, `git`, `exit_status`, `time`, `user`, `host`, "
       "`duration`, `text`, `env`"},
      {"[cursor]\nstyle = {}", "wanted exactly 1 element, found 0 elements"},
      {"[cursor]\nstyle = { bar = {}, block = {} }", "wanted exactly 1 element, more than 1 element"},
      // The name is checked before the value.
      {"[cursor]\nstyle = { Bar = 1 }", "unknown variant `Bar`, expected one of `block`, `bar`, `underline`"},
      {"[cursor]\nstyle = { bar = 1 }", "expected table, found integer"},
      {"[cursor]\nstyle = { bar = \"x\" }", "expected table, found string"},
      {"[cursor]\nstyle = { bar = 1.5 }", "expected table, found float"},
      {"[cursor]\nstyle = { bar = true }", "expected table, found boolean"},
      {"[cursor]\nstyle = { bar = 1979-05-27 }", "expected table, found datetime"},
      {"[cursor]\nstyle = { bar = { x = 1 } }", "expected empty table"},
      {"[cursor]\nstyle = { bar = [1] }", "expected empty table"},
      {"[cursor]\nstyle = { bar = [{}] }", "expected empty table"},
      {"[[cursor.style.bar]]", "expected empty array"},
      {"[cursor]\nstyle = 1", "wanted string or table"},
      {"[cursor]\nstyle = true", "wanted string or table"},
      {"[cursor]\nstyle = [\"bar\"]", "wanted string or table"},
      {"[cursor]\nstyle = 1979-05-27", "wanted string or table"},
      {"[[cursor.style]]", "wanted string or table"},
      {"[shell]\noption_as_meta = \"Left\"",
       "unknown variant `Left`, expected one of `none`, `left`, `right`, `both`"},
      {"[status_bar]\nposition = \"Top\"", "unknown variant `Top`, expected `top` or `bottom`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_message(c.text), c.message);
  }
}

TEST(ReadEnum, TableFormErrorsPointAtTheKey) {
  const ReadError e = test::read_error("[cursor]\nstyle = { Bar = {} }\n");
  // Line and column count from 1: in "style = { Bar" the B is the 11th character.
  EXPECT_EQ(e.pos, (toml::Position{2, 11}));
}

TEST(ReadEnum, EveryEnumerationReadsEachOfItsNames) {
  // A name list out of step with the enum would read the wrong choice.
  auto check = [](auto sample) {
    using E = decltype(sample);
    // The index in this list must equal the enumerator's numeric value, so the enumerators have to
    // run from 0 without gaps and in list order.
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Built without the parser; kind and text are all that is filled in for a string.
      toml::Value v;
      v.kind = toml::Kind::String;
      v.text = std::string(names[i]);
      auto read = read_enum<E>(v);
      // A failed assertion leaves only the lambda, so the enumerations after this one are still
      // checked.
      ASSERT_TRUE(read.ok()) << names[i];
      EXPECT_EQ(static_cast<std::size_t>(*read), i);
      EXPECT_EQ(to_string(*read), names[i]);
    }
  };
  // The argument matters for its type alone. A new enumeration needs its own line here to be
  // covered.
  check(CursorStyle{});
  check(UnfocusedCursor{});
  check(Titlebar{});
  check(NewTabDirectory{});
  check(FontWeight{});
  check(OptionAsMeta{});
  check(OpenIn{});
  check(StatusBarPosition{});
  check(StatusBarTab{});
  check(CloseLast{});
  check(BellMode{});
  check(SegmentKind{});
  check(CwdStyle{});
  // The loop compares the list with itself and cannot notice a misspelt name, so some two-word
  // spellings are pinned as literals.
  EXPECT_EQ(to_string(CloseLast::NewTab), "new_tab");
  EXPECT_EQ(to_string(SegmentKind::ExitStatus), "exit_status");
  EXPECT_EQ(to_string(CwdStyle::TruncateToRepo), "truncate_to_repo");
}

TEST(ReadEnum, TopLevelBell) {
  EXPECT_EQ(read_ok("bell = \"visual\"").bell, BellMode::Visual);
  EXPECT_EQ(read_ok("bell = { none = {} }").bell, BellMode::None);
  // Absent is not the same as "none": one leaves the option empty, the other holds BellMode::None.
  EXPECT_EQ(read_ok("").bell, std::nullopt);
}

}  // namespace
}  // namespace config
