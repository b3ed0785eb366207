/*
 * Checks how keystroke text is parsed, written back in one normal form and compared with what a
 * keyboard delivers. A single keystroke and a sequence have separate parsers, and both return an
 * empty optional on bad input. Matching takes the binding's keystroke as the object and the typed
 * one as the argument.
 */
#include "ui/keystroke.hpp"

#include <gtest/gtest.h>

namespace {

using ui::Keystroke;

TEST(KeystrokeParse, AcceptsBindingSyntax) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  // Modifiers come out in a fixed order whatever the input order, and a capital letter implies
  // shift. In "ctrl--" the last dash is the key itself.
  const Case cases[] = {
      {"ctrl-w", "ctrl-w"},
      {"shift-ctrl-p", "ctrl-shift-p"},
      {"CTRL-Shift-P", "ctrl-shift-p"},
      {"cmd-k", "super-k"},
      {"win-k", "super-k"},
      {"super-k", "super-k"},
      {"secondary-s", "ctrl-s"},
      {"fn-alt-f5", "fn-alt-f5"},
      {"ctrl--", "ctrl--"},
      {"-", "-"},
      {"+", "+"},
      {"ctrl-=", "ctrl-="},
      {"alt-enter", "alt-enter"},
      {"ctrl-PageUp", "ctrl-pageup"},
      {"G", "shift-g"},
      {"f12", "f12"},
      {"\xc3\xa9", "\xc3\xa9"},  // é, one character of two bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = Keystroke::parse(c.text);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->to_string(), c.normalised);
    // The normalised text parses back to the same keystroke.
    EXPECT_EQ(Keystroke::parse(k->to_string()), k);
  }
}

TEST(KeystrokeParse, RefusesWhatIsNotAKeystroke) {
  // "ctrl-w h" is refused because white space separates keystrokes, which only parse_keystrokes
  // handles.
  for (const char* text : {"", "ctrl-", "hyper-k", "ctrl-nosuchkey", "ab", "f0", "f25", "ctrl-w h"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Keystroke::parse(text).has_value());
  }
}

TEST(KeystrokeParse, SequencesSplitAtAnyWhiteSpace) {
  auto seq = ui::parse_keystrokes("  ctrl-w \t  h ");
  ASSERT_TRUE(seq.has_value());
  ASSERT_EQ(seq->size(), 2u);
  EXPECT_EQ((*seq)[0].to_string(), "ctrl-w");
  EXPECT_EQ((*seq)[1].to_string(), "h");
  EXPECT_FALSE(ui::parse_keystrokes("   ").has_value());
  EXPECT_FALSE(ui::parse_keystrokes("ctrl-w nope").has_value());
}

TEST(KeystrokeMatch, ShiftedSymbolMatchesTheTypedText) {
  // On a US layout "+" is shift-=: the key is "=", the text "+".
  Keystroke typed{{.shift = true}, "=", "+"};
  EXPECT_TRUE(Keystroke::parse("+")->matches_typed(typed));
  EXPECT_TRUE(Keystroke::parse("shift-=")->matches_typed(typed));
  // The typed text is "+" and shift is held, so a plain "=" must not match although the key is the
  // same.
  EXPECT_FALSE(Keystroke::parse("=")->matches_typed(typed));
  // ctrl must still be held for a ctrl binding.
  EXPECT_FALSE(Keystroke::parse("ctrl-+")->matches_typed(typed));
  Keystroke ctrl_typed{{.control = true, .shift = true}, "=", "+"};
  EXPECT_TRUE(Keystroke::parse("ctrl-+")->matches_typed(ctrl_typed));
}

}  // namespace
