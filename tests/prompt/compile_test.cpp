/*
 * Compiles prompt settings into pieces of zsh or bash script and compares them with the exact text
 * expected. The helpers build a config that holds nothing but the given segments, with defaults
 * elsewhere; compile_prompt turns it into segment lines, separator, end cap and line break. Colour
 * parsing, indenting and the two ways of quoting are tested by themselves first, because the
 * script text depends on them.
 */
#include "prompt/compile.hpp"

#include <gtest/gtest.h>

namespace zelta::prompt {
namespace {

// Colours and options keep their defaults, which show up below as "17;17;27" for the foreground
// and "137;180;250" for the background.
config::SegmentConfig segment(config::SegmentKind kind) {
  config::SegmentConfig s;
  s.kind = kind;
  return s;
}

config::Config with_segments(std::vector<config::SegmentConfig> segments) {
  config::Config c;
  c.prompt.segments = std::move(segments);
  return c;
}

TEST(PromptColors, ChannelsOrTheFallback) {
  struct Case {
    std::optional<std::string> text;
    std::string_view expected;
  };
  // Pairs of hex digits become decimal channels: 89, b4 and fa give 137, 180 and 250. In the short
  // form a digit stands for two, so f is read as ff, 255.
  const Case cases[] = {
      {"#89b4fa", "137;180;250"},
      {"#fff", "255;255;255"},
      {"#11111b", "17;17;27"},
      {"#00000080", "0;0;0"},  // alpha is dropped
      {"not a colour", "1;2;3"},
      {std::nullopt, "1;2;3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    EXPECT_EQ(color_channels(c.text, "1;2;3"), c.expected);
  }
}

TEST(PromptText, IndentAndEscape) {
  // Empty input still gives one newline, blank lines get no indent, a carriage return before the
  // newline is dropped, and a final newline is not doubled.
  EXPECT_EQ(indent_script_lines(""), "\n");
  EXPECT_EQ(indent_script_lines("a\n\nb\r\nc"), "  a\n\n  b\n  c\n");
  EXPECT_EQ(indent_script_lines("a\n"), "  a\n");
  EXPECT_EQ(escape_double_quoted(R"(a\b"c$d`e)"), R"(a\\b\"c\$d\`e)");
  // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added, and
  // the quoting opened again.
  EXPECT_EQ(escape_single_quoted("it's"), R"(it'\''s)");
}

TEST(CompilePrompt, SegmentsAsScriptText) {
  auto fg_bad = segment(config::SegmentKind::User);
  // An unreadable colour falls back to the default, while the valid background is used as given.
  fg_bad.fg = "nope";
  fg_bad.bg = "#000000";
  fg_bad.bold = true;
  auto cwd = segment(config::SegmentKind::Cwd);
  cwd.options.style = config::CwdStyle::Basename;
  // Comes out as 4 in the script: names longer than four characters keep their last four behind an
  // ellipsis. The space in "${__cwd: -4}" matters, as ":-" would mean a default value.
  cwd.options.max_len = 2;
  auto text = segment(config::SegmentKind::Text);
  text.options.text = R"(a\"$`)";
  auto env_bad = segment(config::SegmentKind::Env);
  // A hyphen cannot occur in a shell variable name, so this segment writes no line. It still
  // counts: the next one is marked "segment 4", its index from zero.
  env_bad.options.var = "MY-VAR";
  auto env = segment(config::SegmentKind::Env);
  env.options.var = "VIRTUAL_ENV";
  auto status = segment(config::SegmentKind::ExitStatus);
  status.options.hide_on_success = false;

  const auto zsh = compile_prompt(with_segments({fg_bad, cwd, text, env_bad, env, status}), Shell::Zsh);
  EXPECT_EQ(zsh.segment_lines,
            "  __zelta_seg \"${(%):-%n}\" \"17;17;27\" \"0;0;0\" 1\n"
            "  __cwd=\"${PWD:t}\"\n"
            "  (( ${#__cwd} > 4 )) && __cwd=\"…${__cwd: -4}\"\n"
            "  __zelta_seg \"$__cwd\" \"17;17;27\" \"137;180;250\" 0\n"
            "  __zelta_seg \"a\\\\\\\"\\$\\`\" \"17;17;27\" \"137;180;250\" 0\n"
            "  [[ -n \"${VIRTUAL_ENV}\" ]] && __zelta_seg \"${VIRTUAL_ENV}\" \"17;17;27\" "
            "\"137;180;250\" 0 # segment 4\n"
            "  __zelta_seg \"$__zelta_exit\" \"17;17;27\" \"137;180;250\" 0\n");
  // The same segments for bash: the user name comes from $USER, and the line with a condition
  // carries no segment mark.
  const auto bash = compile_prompt(with_segments({fg_bad, env}), Shell::Bash);
  EXPECT_EQ(bash.segment_lines,
            "  __zelta_seg \"$USER\" \"17;17;27\" \"0;0;0\" 1\n"
            "  [[ -n \"${VIRTUAL_ENV}\" ]] && __zelta_seg \"${VIRTUAL_ENV}\" \"17;17;27\" "
            "\"137;180;250\" 0\n");
}

TEST(CompilePrompt, SeparatorEndCapAndLineBreak) {
  config::Config c = with_segments({});
  c.prompt.separator = "\"|$";
  // An empty end cap falls back to the separator, in its escaped form.
  c.prompt.end = "";
  auto out = compile_prompt(c, Shell::Bash);
  EXPECT_EQ(out.segment_lines, "");
  EXPECT_EQ(out.separator, "\\\"|\\$");
  EXPECT_EQ(out.end_cap, out.separator);
  // The colon is the shell's command that does nothing, so the script has a valid command there
  // when no line break is wanted.
  EXPECT_EQ(out.line_break, ":");
  c.prompt.end = ">";
  c.prompt.newline_before_input = true;
  out = compile_prompt(c, Shell::Zsh);
  EXPECT_EQ(out.end_cap, ">");
  EXPECT_EQ(out.line_break, "p+=$'\\n'");
}

// The time format goes into zsh as one single-quoted word for strftime: a
// "}" or a lone '"' in it once cut the prompt short or stopped the script.
TEST(CompilePrompt, TimeFormatIsOneWord) {
  auto time = segment(config::SegmentKind::Time);
  time.options.format = "%H\"h}'";
  const auto zsh = compile_prompt(with_segments({time}), Shell::Zsh);
  // In zsh's single quotes the double quote and brace stay as they are and the quote becomes '\''.
  // Bash gets the format in double quotes, so there the double quote is escaped and the single one
  // stays.
  EXPECT_NE(zsh.segment_lines.find("strftime -s __t '%H\"h}'\\'''"), std::string::npos)
      << zsh.segment_lines;
  const auto bash = compile_prompt(with_segments({time}), Shell::Bash);
  EXPECT_NE(bash.segment_lines.find("$(command date +\"%H\\\"h}'\")"), std::string::npos)
      << bash.segment_lines;
}

}  // namespace
}  // namespace zelta::prompt
