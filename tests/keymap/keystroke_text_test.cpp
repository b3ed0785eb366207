/*
 * Runs tables of key text through parse_keystrokes and format_keystrokes and compares the results
 * with fixed strings. A successful parse gives a normalised text and a keystroke list, and that
 * text has to parse back to itself and to the same list. A failed parse gives a message instead.
 * Formatting takes raw text rather than a parsed value and has no failure result, so text that
 * does not parse still comes back in a readable form.
 */
#include "keymap/resolve/keystroke_text.hpp"

#include <gtest/gtest.h>

namespace zelta::keymap {
namespace {

TEST(ParseKeystrokes, NormalisesSpellingsOfTheSameKeys) {
  struct Case {
    std::string_view input, text;
  };
  // The rows fix the written order as fn, ctrl, alt, super, shift. In "ctrl--" the first hyphen
  // ends the modifier and the second is the key itself, so a plain split at hyphens would lose it.
  const Case cases[] = {
      {"ctrl-w  h", "ctrl-w h"},
      {"  ctrl-w\th\n", "ctrl-w h"},
      {"ctrl-w\u3000h", "ctrl-w h"},  // ideographic space separates too
      {"ctrl-w\u00A0\u2003h", "ctrl-w h"},
      {"shift-ctrl-p", "ctrl-shift-p"},
      {"shift-alt-ctrl-c", "ctrl-alt-shift-c"},
      {"fn-super-shift-alt-ctrl-x", "fn-ctrl-alt-super-shift-x"},
      {"cmd-k", "super-k"},
      {"super-k", "super-k"},
      {"Win-k", "super-k"},
      {"secondary-x", "ctrl-x"},
      {"CTRL-Enter", "ctrl-enter"},
      {"ctrl--", "ctrl--"},
      {"-", "-"},
      {"ctrl-w shift-v", "ctrl-w shift-v"},
      {"g g", "g g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto parsed = parse_keystrokes(c.input);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().text, c.text);
    // The normalised text is bound later by parsing it once more.
    auto again = parse_keystrokes(parsed.value().text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().text, parsed.value().text);
    EXPECT_EQ(again.value().keystrokes, parsed.value().keystrokes);
  }
}

TEST(ParseKeystrokes, ReportsEmptyTextAndQuotesTheWholeTextOnAFailure) {
  struct Case {
    std::string_view input, message;
  };
  // Blanks alone count as empty; the other failures quote the input untrimmed, as the outer spaces
  // around "bogus-x ctrl-q" show.
  const Case cases[] = {
      {"", "empty keystroke"},
      {"   ", "empty keystroke"},
      {"\u3000\t", "empty keystroke"},
      {"ctrl-w hyper-h", "can't parse keystroke \"ctrl-w hyper-h\""},
      {" bogus-x ctrl-q ", "can't parse keystroke \" bogus-x ctrl-q \""},
      {"ctrl-", "can't parse keystroke \"ctrl-\""},
      {"ctrl-notakey", "can't parse keystroke \"ctrl-notakey\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto parsed = parse_keystrokes(c.input);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(FormatKeystrokes, ShowsModifiersInDisplayOrderAndNamedKeysAsSymbols) {
  struct Case {
    std::string_view input, shown;
  };
  // Display order differs from the normalised one: "fn-super-x" shows Super before Fn. Keystrokes
  // are formatted one by one, so in "ctrl-w bogus-x" the first still becomes "Ctrl+W" while the
  // second stays as written.
  const Case cases[] = {
      {"ctrl-shift-p", "Ctrl+Shift+P"},
      {"ctrl-shift-alt-c", "Ctrl+Alt+Shift+C"},
      {"fn-super-x", "Super+Fn+X"},
      {"shift-g", "Shift+G"},
      {"ctrl-w h", "Ctrl+W h"},
      {"ctrl-w   h", "Ctrl+W h"},
      {"g g", "g g"},
      {"alt-enter", "Alt+\u23CE"},
      {"ctrl-pageup", "Ctrl+PgUp"},
      {"ctrl-pagedown", "Ctrl+PgDn"},
      {"ctrl--", "Ctrl+-"},
      {"ctrl-+", "Ctrl++"},
      {"ctrl-shift-up", "Ctrl+Shift+\u2191"},
      {"down left right", "\u2193 \u2190 \u2192"},
      {"tab enter space", "\u21E5 \u23CE \u2423"},
      {"escape delete backspace", "\u238B \u2326 \u232B"},
      {"ctrl-f5", "Ctrl+f5"},      // longer names keep their letters
      {"ctrl-home", "Ctrl+home"},  // named, but without a symbol
      {"alt-\u00DF", "Alt+SS"},    // full upper-casing: one letter to two
      {"ctrl-\u00E9", "Ctrl+\u00C9"},
      {"\u00DF", "\u00DF"},  // no modifier: the key keeps its case
      {"", ""},
      {"   ", ""},
      {"bogus-x", "bogus-x"},  // shown as written when it does not parse
      {"ctrl-w bogus-x", "Ctrl+W bogus-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(format_keystrokes(c.input), c.shown);
  }
}

}  // namespace
}  // namespace zelta::keymap
