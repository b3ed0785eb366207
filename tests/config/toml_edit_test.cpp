/*
 * Edits TOML as text and checks the exact bytes that come out, so comments, quoting, indentation
 * and line ends outside the edit count as part of the result. Most tests get a TomlEditor from
 * editor_of, change `colors` with set_string or replace_table, and compare text() with the
 * expected document; larger documents come from data files, small ones from inline tables. Tests
 * of bad input call TomlEditor::parse directly, since editor_of treats a parse error as a test
 * failure. An edit that is refused must report an error and leave the text as it was.
 */
#include "config/toml_edit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "config/toml/document.hpp"

namespace {

using config::TomlEditor;
using config::TomlForm;
using Entries = std::vector<std::pair<std::string, config::TomlEditValue>>;

// Opened in binary mode so that line ends arrive as stored, which the crlf case depends on. A file
// that cannot be opened is recorded as a failure, but the caller still goes on, with an empty
// string.
std::string read_data(const std::string& name) {
  std::ifstream in(std::string(ZELTA_TEST_DATA_DIR) + "/toml_edit/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An ASSERT macro cannot be used in a function that returns a value, so a parse error is recorded
// with ADD_FAILURE and the test continues on an editor for the empty document.
TomlEditor editor_of(std::string text) {
  auto parsed = TomlEditor::parse(std::move(text));
  if (!parsed) {
    ADD_FAILURE() << parsed.error().message;
    return *TomlEditor::parse("");
  }
  return *std::move(parsed);
}

// Each case edits <input>.in.toml and must give <output>.out.toml byte for byte.
TEST(TomlEditGolden, EditsChangeOnlyWhatTheyMust) {
  // Input and output are named separately because several edits start from the same first_run
  // document.
  struct Case {
    const char* input;
    const char* output;
    TomlForm form;
    std::function<void(TomlEditor&)> edit;
  };
  // The returned lambda captures by copy because it runs in the loop below, long after this call's
  // parameters are gone. The copied pointers stay valid because the cases pass string literals.
  auto set = [](const char* key, const char* value) {
    return [=](TomlEditor& e) { EXPECT_TRUE(e.set_string("colors", key, value).ok()); };
  };
  const Case cases[] = {
      {"first_run", "first_run_preset", TomlForm::Table, set("preset", "nord")},
      // A [colors] section keeps its header and its comments when replaced.
      {"first_run", "first_run_preset", TomlForm::Table,
       [](TomlEditor& e) {
         EXPECT_TRUE(e.replace_table("colors", Entries{{"preset", std::string("nord")}}).ok());
       }},
      {"first_run", "first_run_light", TomlForm::Table, set("preset_light", "flexoki-light")},
      {"table_absent", "table_absent", TomlForm::Absent, set("preset_dark", "dracula")},
      {"inline_table", "inline_table", TomlForm::InlineTable,
       [&](TomlEditor& e) {
         set("preset_dark", "tokyonight")(e);
         set("preset_light", "white")(e);
       }},
      {"dotted_keys", "dotted_keys", TomlForm::DottedKeys,
       [&](TomlEditor& e) {
         set("preset_dark", "tokyonight")(e);
         set("preset_light", "white")(e);
       }},
      {"crlf", "crlf", TomlForm::Table,
       [&](TomlEditor& e) {
         set("preset", "dracula")(e);
         set("preset_light", "white")(e);
       }},
      // An array cannot hold a key; whoever knows what its items mean writes
      // the whole table.
      {"array", "array", TomlForm::Array,
       [](TomlEditor& e) {
         // Copied before the refused edit so that there is an independent text to compare with.
         // The replacement then runs on the same editor, which shows that a refusal leaves it
         // usable.
         const std::string before = e.text();
         EXPECT_FALSE(e.set_string("colors", "preset_dark", "x").ok());
         EXPECT_EQ(e.text(), before);
         // Entries hold booleans as well as strings, so strings are spelled out as std::string; a
         // bare literal is a pointer, and pointers convert to bool.
         EXPECT_TRUE(e.replace_table("colors", Entries{{"preset", std::string("nord")},
                                                       {"follow_system", true},
                                                       {"preset_dark", std::string("dracula")},
                                                       {"preset_light", std::string("white")}})
                         .ok());
       }},
      {"array_of_tables", "array_of_tables", TomlForm::ArrayOfTables,
       [](TomlEditor& e) {
         EXPECT_TRUE(e.replace_table("colors", Entries{{"preset", std::string("tokyonight")}}).ok());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TomlEditor e = editor_of(read_data(std::string(c.input) + ".in.toml"));
    // Checked before the edit, because an edit can change the form: setting a key in an absent
    // table creates a [colors] section.
    EXPECT_EQ(e.form_of("colors"), c.form);
    c.edit(e);
    EXPECT_EQ(e.text(), read_data(std::string(c.output) + ".out.toml"));
  }
}

TEST(TomlEditParse, SyntaxErrorGivesTheFullErrorText) {
  auto parsed = TomlEditor::parse(read_data("syntax_error.in.toml"));
  ASSERT_FALSE(parsed.ok());
  const std::string& message = parsed.error().message;
  // The location, the offending line with a caret under the column, the reason.
  EXPECT_EQ(message.rfind("TOML parse error at line 4, column 8\n", 0), 0u) << message;
  // Columns count from 1. In `size = = 12.0` the second `=` is the eighth character, so one
  // separating space and seven more stand between the bar and the caret.
  EXPECT_NE(message.find("4 | size = = 12.0\n  |        ^\n"), std::string::npos) << message;
  EXPECT_NE(message.back(), '\n');
}

TEST(TomlEditParse, RefusesWhatTheReaderRefuses) {
  const char* texts[] = {
      "# caf\xff\n[colors]\npreset = \"nord\"\n",     // not UTF-8
      "[colors]\npreset = \"a\"\npreset = \"b\"\n",  // a key written twice
      "colors = { preset = \"a\"\n",                 // unclosed
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TomlEditor::parse(text).ok());
  }
}

TEST(TomlEditForm, EveryWayOfWritingATopLevelKey) {
  struct Case {
    const char* text;
    TomlForm form;
  };
  // The key decides, not its spelling: `[ "colors" ]` and `'colors'` both name colors. A
  // [colors.extra] header implies its parent and so counts as Table. An array of inline tables is
  // still Array; ArrayOfTables needs the double-bracket header.
  const Case cases[] = {
      {"", TomlForm::Absent},
      {"[ui]\ncolors = 1\n", TomlForm::Absent},  // not top level
      {"# [colors]\n", TomlForm::Absent},
      {"[colors]\n", TomlForm::Table},
      {"[ \"colors\" ]\npreset = \"x\"\n", TomlForm::Table},
      {"[colors.extra]\nx = 1\n", TomlForm::Table},
      {"colors.preset = \"x\"\n", TomlForm::DottedKeys},
      {"'colors' = { preset = \"x\" }\n", TomlForm::InlineTable},
      {"colors = [1, 2]\n", TomlForm::Array},
      {"colors = [{ preset = \"x\" }]\n", TomlForm::Array},
      {"[[colors]]\n", TomlForm::ArrayOfTables},
      {"colors = \"nord\"\n", TomlForm::OtherValue},
      {"colors = 1979-05-27 07:32:00\n", TomlForm::OtherValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(editor_of(c.text).form_of("colors"), c.form);
  }
}

// Values that hold brackets, quotes, hashes and line breaks must not be
// mistaken for structure: only the one value may change.
TEST(TomlEditScanner, TrickyValuesBeforeTheTableAreSkippedWhole) {
  // Each line sets a trap for a scanner. The title ends in five quotes, of which two are content
  // and three close the string. In the literal path the backslashes escape nothing and the hash
  // starts no comment. The escaped string ends in an escaped backslash, so the quote after it does
  // close. The list has a closing bracket inside a comment and another inside a string.
  const std::string head =
      "title = \"\"\"\n[colors]\npreset = \"fake\" \"\"\"\"\"\n"
      "raw = '''\n[colors]'''\n"
      "path = 'C:\\x\\#not a comment'\n"
      "escaped = \"a \\\" [colors] \\\\\"\n"
      "list = [ 1, # one ]\n  \"two\", [3, \"]\"], { a = \"}\" },\n]\n"
      "when = 1979-05-27 07:32:00Z   # a date\n"
      "nested = { a = { b = \"[colors]\" }, c = [] }\n"
      "\n[colors]\n";
  TomlEditor e = editor_of(head + "preset = \"nord\"\n[font]\n");
  EXPECT_EQ(e.form_of("colors"), TomlForm::Table);
  ASSERT_TRUE(e.set_string("colors", "preset", "dracula").ok());
  EXPECT_EQ(e.text(), head + "preset = \"dracula\"\n[font]\n");
  // The first edit made the text three bytes longer, nord to dracula, so this one lands correctly
  // only if the editor works from the edited text and not from the positions of the first parse.
  ASSERT_TRUE(e.set_string("colors", "preset_dark", "nord").ok());
  EXPECT_EQ(e.text(), head + "preset = \"dracula\"\npreset_dark = \"nord\"\n[font]\n");
}

TEST(TomlEditSet, SmallDocuments) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // A new key goes directly after the section's last entry and takes over its indentation: in
  // IndentedKeys it gets two spaces and stands before the blank line. If the text ends without a
  // line break, one is added first so that the key starts its own line.
  const Case cases[] = {
      {"EmptyDocument", "", "[colors]\npreset = \"nord\"\n"},
      {"EmptyInlineTable", "colors = {}\n", "colors = { preset = \"nord\" }\n"},
      {"EmptyTableAtEndWithoutLineBreak", "[colors]", "[colors]\npreset = \"nord\"\n"},
      {"LastLineWithoutLineBreak", "[colors]\nbackground = \"#000\"",
       "[colors]\nbackground = \"#000\"\npreset = \"nord\"\n"},
      // The same string in another quoting is left as written.
      {"SameValueKeepsItsBytes", "[colors]\npreset = 'nord' # x\n",
       "[colors]\npreset = 'nord' # x\n"},
      {"MultiLineValueReplacedWhole", "[colors]\npreset = \"\"\"\nold\"\"\"\nx = 1\n",
       "[colors]\npreset = \"nord\"\nx = 1\n"},
      // A [colors.sub] header alone implies the table; the section follows it.
      {"OnlySubTable", "[colors.sub]\nx = 1\n",
       "[colors.sub]\nx = 1\n\n[colors]\npreset = \"nord\"\n"},
      {"IndentedKeys", "[colors]\n  background = \"#000\"\n\n[font]\n",
       "[colors]\n  background = \"#000\"\n  preset = \"nord\"\n\n[font]\n"},
      {"ByteOrderMark", "\xEF\xBB\xBF[colors]\npreset = \"x\"\n",
       "\xEF\xBB\xBF[colors]\npreset = \"nord\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TomlEditor e = editor_of(c.before);
    EXPECT_TRUE(e.set_string("colors", "preset", "nord").ok());
    EXPECT_EQ(e.text(), c.after);
  }
}

TEST(TomlEditSet, StringsAreEscapedAndReadBackUnchanged) {
  // TOML allows neither \x01 nor \x7F unescaped in a string. The space after \x7F is needed by C++
  // too: without it the letters c, a and f would be read as further hex digits.
  const std::string value = "a \"quoted\" \\ back\nslash\ttab \x01 del \x7F caf\xC3\xA9";
  TomlEditor e = editor_of("[colors]\npreset = \"x\"\n");
  ASSERT_TRUE(e.set_string("colors", "preset", value).ok());
  ASSERT_TRUE(e.set_string("colors", "odd key", "v").ok());
  // Read back with the configuration parser instead of the editor, so the escaping is judged by
  // separate calls and not by the editor's own view of its text.
  auto parsed = config::toml::parse(e.text());
  ASSERT_TRUE(parsed.ok()) << e.text();
  const auto* colors = parsed->find("colors");
  ASSERT_NE(colors, nullptr);
  ASSERT_NE(colors->find("preset"), nullptr);
  EXPECT_EQ(colors->find("preset")->text, value);
  // A key with a space is not a valid bare key, so it must be written in quotes. The line breaks
  // in the pattern require it to have a line of its own.
  EXPECT_NE(e.text().find("\n\"odd key\" = \"v\"\n"), std::string::npos);
}

// Two cases clash at `preset`, which is already a table. In the other two `colors` itself is a
// plain value or an array of tables, so there is no single table to put the key in.
TEST(TomlEditSet, EditsThatWouldBreakTheDocumentAreRefused) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      // `preset` already is a table here, so a string cannot be added.
      {"KeyIsATable", "[colors]\npreset.x = 1\n"},
      {"KeyIsASubTable", "[colors]\n[colors.preset]\nx = 1\n"},
      {"PlainValue", "colors = \"nord\"\n"},
      {"ArrayOfTables", "[[colors]]\npreset = \"nord\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TomlEditor e = editor_of(c.text);
    EXPECT_FALSE(e.set_string("colors", "preset", "nord").ok());
    EXPECT_EQ(e.text(), c.text);
  }
}

TEST(TomlEditReplace, EveryFormBecomesOneTable) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // An existing [colors] section is rewritten in place, so [font] still follows it. The other
  // forms lose their old lines and get a new section at the end, after a blank line. Written any
  // earlier, the header would capture the top-level keys below it: `bell` would become a key of
  // colors.
  const Case cases[] = {
      {"Absent", "bell = \"none\"\n", "bell = \"none\"\n\n[colors]\npreset = \"nord\"\n"},
      {"InlineTable", "colors = { preset = \"x\", background = \"#000\" } # c\nbell = \"none\"\n",
       "bell = \"none\"\n\n[colors]\npreset = \"nord\"\n"},
      {"DottedKeys",
       "colors.preset = \"x\"\nbell = \"none\"\ncolors.background = \"#000\"\n[font]\n",
       "bell = \"none\"\n[font]\n\n[colors]\npreset = \"nord\"\n"},
      // Overrides and their comments inside the section go; the comments
      // around the keys stay.
      {"TableWithOverrides",
       "[colors]\n# theme\npreset = \"x\" # old\n# dark\npreset_dark = \"y\"\nbackground = "
       "\"#000\"\n# end\n\n"
       "[font]\n",
       "[colors]\n# theme\npreset = \"nord\"\n# dark\n# end\n\n[font]\n"},
      {"SubTablesGo", "[colors]\npreset = \"x\"\n[colors.sub]\na = 1\n[font]\n",
       "[colors]\npreset = \"nord\"\n[font]\n"},
      {"EmptyTable", "[colors]\n[font]\n", "[colors]\npreset = \"nord\"\n[font]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TomlEditor e = editor_of(c.before);
    EXPECT_TRUE(e.replace_table("colors", Entries{{"preset", std::string("nord")}}).ok());
    EXPECT_EQ(e.text(), c.after);
  }
}

}  // namespace
