#include "line_edit/line_edit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::line_edit {
namespace {

// A key press in binding syntax ("ctrl-backspace"); `typed` is the text the
// layout produced, empty for keys that type nothing.
ui::Keystroke key(std::string_view binding, std::string typed = {}) {
  std::optional<ui::Keystroke> k = ui::Keystroke::parse(binding);
  EXPECT_TRUE(k) << binding;
  k->text = std::move(typed);
  return *k;
}

LineEdit field(std::string text, std::size_t cursor, std::optional<std::size_t> anchor = {}) {
  LineEdit e;
  e.text = std::move(text);
  e.cursor = cursor;
  e.anchor = anchor;
  return e;
}

struct Press {
  Press(std::string_view b, std::string t = {}) : binding(b), typed(std::move(t)) {}
  std::string_view binding;
  std::string typed;
};

struct Case {
  std::string_view name;
  LineEdit before;
  std::vector<Press> keys;
  std::string text;
  std::size_t cursor;
  std::optional<std::size_t> anchor;
  bool used;  // the last key
  Case(std::string_view n, LineEdit b, std::vector<Press> k, std::string t, std::size_t c,
       std::optional<std::size_t> a, bool u = true)
      : name(n), before(std::move(b)), keys(std::move(k)), text(std::move(t)), cursor(c), anchor(a), used(u) {}
};

TEST(LineEditKeys, TableOfEdits) {
  const std::vector<Case> cases = {
      {"CtrlBackspaceTakesTheWordAndKeepsTheBlank", field("foo bar", 7), {{"ctrl-backspace"}}, "foo ", 4, {}},
      {"AltBackspaceIsAWordModifierToo", field("foo bar", 7), {{"alt-backspace"}}, "foo ", 4, {}},
      {"CtrlRightSkipsBlanksThenAWord", field("  foo bar", 0), {{"ctrl-right"}}, "  foo bar", 5, {}},
      {"CtrlLeftStopsAtADot", field("foo.bar", 7), {{"ctrl-left"}}, "foo.bar", 4, {}},
      {"CtrlLeftOverLettersOutsideAscii", field("naïve café", 10), {{"ctrl-left"}, {"ctrl-left"}},
       "naïve café", 0, {}},
      {"OtherScriptsDigitsAreWordCharacters", field("x ١٢٣", 5), {{"ctrl-left"}}, "x ١٢٣", 2, {}},
      {"ShiftLeftTwiceSelectsTwo", field("abc", 3), {{"shift-left"}, {"shift-left"}}, "abc", 1, 3},
      {"LeftCollapsesToTheLowEnd", field("abc", 3), {{"shift-left"}, {"shift-left"}, {"left"}}, "abc", 1, {}},
      {"RightCollapsesToTheHighEnd", field("abc", 3), {{"shift-left"}, {"shift-left"}, {"right"}}, "abc", 3, {}},
      {"ShiftRightShrinksTheSelection", field("abc", 1, 3), {{"shift-right"}}, "abc", 2, 3},
      {"TypingReplacesTheSelection", field("abc", 1, 3), {{"x", "x"}}, "ax", 2, {}},
      {"BackspaceDeletesTheSelection", field("abc", 1, 3), {{"backspace"}}, "a", 1, {}},
      {"CtrlBackspaceStillDeletesOnlyTheSelection", field("abc def", 5, 7), {{"ctrl-backspace"}}, "abc d", 5, {}},
      {"SuperBackspaceDeletesToTheStart", field("hello world", 5), {{"super-backspace"}}, " world", 0, {}},
      {"SuperDeleteDeletesOneCharacter", field("abc", 1), {{"super-delete"}}, "ac", 1, {}},
      {"CtrlDeleteDeletesToTheWordEnd", field("foo bar", 3), {{"ctrl-delete"}}, "foo", 3, {}},
      {"RightStepsOverAWholeMultiByteCharacter", field("aüb", 1), {{"right"}, {"x", "x"}}, "aüxb", 3, {}},
      {"BackspaceRemovesAWholeMultiByteCharacter", field("aüb", 2), {{"backspace"}}, "ab", 1, {}},
      {"BackspaceAtTheStartIsUsedAndChangesNothing", field("abc", 0), {{"backspace"}}, "abc", 0, {}},
      {"DeleteAtTheEndIsUsedAndChangesNothing", field("abc", 3), {{"delete"}}, "abc", 3, {}},
      {"CtrlAOnAnEmptyFieldIsUsed", field("", 0), {{"ctrl-a"}}, "", 0, {}},
      {"CtrlShiftAExtendsToTheStart", field("abc", 2), {{"ctrl-shift-a"}}, "abc", 0, 2},
      {"CtrlEAndHomeMove", field("abc", 1), {{"ctrl-e"}, {"shift-home"}}, "abc", 0, 3},
      {"SuperLeftAndRightGoToTheEnds", field("abc", 1), {{"super-right"}, {"super-shift-left"}}, "abc", 0, 3},
      {"ShiftLeftKeepsAnExistingAnchor", field("abcd", 2, 2), {{"shift-left"}}, "abcd", 1, 2},
      {"AltMayTypeText", field("", 0), {{"alt-a", "å"}}, "å", 1, {}},
      {"SuperANotUsed", field("abc", 1), {{"super-a", "a"}}, "abc", 1, {}, false},
      {"CtrlWithTextNotUsed", field("abc", 1), {{"ctrl-x", "x"}}, "abc", 1, {}, false},
      {"EnterWithoutTextNotUsed", field("abc", 1), {{"enter"}}, "abc", 1, {}, false},
      {"PlainAWithoutControlTypes", field("bc", 0), {{"a", "a"}}, "abc", 1, {}},
      {"ACursorPastTheEndActsFromTheEnd", field("abc", 9), {{"left"}}, "abc", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEdit e = c.before;
    bool used = false;
    for (const Press& p : c.keys) used = e.handle_key(key(p.binding, p.typed));
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.cursor, c.cursor);
    EXPECT_EQ(e.anchor, c.anchor);
    EXPECT_EQ(used, c.used);
  }
}

// Every control character a paste brings becomes one blank: line breaks
// keep the field one line, and a tab or an escape sequence pasted into a
// new file's name went into the name, which Zelta then would not open,
// insert or cd into. Text already in the field (a name being renamed) is
// not the paste's, and stays as it is.
TEST(LineEditInsert, ControlCharactersBecomeOneBlankEach) {
  struct Case {
    const char* pasted;
    const char* text;
    std::size_t cursor;
  } const cases[] = {
      {"one\ntwo", "one two", 7},
      {"\r\nx", "  x", 3},
      {"a\tb\x1b[31mc", "a b [31mc", 9},
      {"del\x7f", "del ", 4},
      {"c1\xc2\x9b" "2J", "c1 2J", 5},  // U+009B, the one-character CSI
      {"\xe2\x80\xaeok", "\xe2\x80\xaeok", 3},  // not a control: the field writes it out when drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    LineEdit e;
    e.insert(c.pasted);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.cursor, c.cursor);
  }
  LineEdit renamed = field("a\x01b", 3);
  renamed.insert("x\x1b");
  EXPECT_EQ(renamed.text, "a\x01bx ");
}

TEST(LineEditInsert, CountsCharactersNotBytes) {
  LineEdit e = field("ab", 1);
  e.insert("üß€😀");
  EXPECT_EQ(e.text, "aüß€😀b");
  EXPECT_EQ(e.cursor, 5u);
}

// A paste of megabytes into the palette had every frame lay out the whole
// line, and the window stopped answering.
TEST(LineEditInsert, TheTextStopsAtItsCapOnAWholeCharacter) {
  LineEdit e = field("ab", 1);
  e.insert(std::string(max_text_bytes - 3, 'x') + "\xc3\xbc" + std::string(1 << 20, 'y'));
  EXPECT_EQ(e.text.size(), max_text_bytes - 1);  // the two bytes of ü did not fit
  EXPECT_EQ(e.text.front(), 'a');
  EXPECT_EQ(e.text.back(), 'b');
  EXPECT_EQ(e.cursor, max_text_bytes - 2);
  e.insert("z");
  EXPECT_EQ(e.text.size(), max_text_bytes);
  e.insert("z");
  EXPECT_EQ(e.text.size(), max_text_bytes);
  // A selection typed over makes room first.
  e.anchor = 0;
  e.insert("new");
  EXPECT_EQ(e.text.substr(0, 3), "new");
}

TEST(LineEditInsert, CursorPastTheEndAppends) {
  LineEdit e = field("ab", 7);
  e.insert("c");
  EXPECT_EQ(e.text, "abc");
}

TEST(LineEditSelection, ByteRangeCoversWholeCharacters) {
  LineEdit e = field("aüb", 1);
  EXPECT_EQ(e.selection_range(), std::nullopt);
  e.handle_key(key("shift-right"));
  EXPECT_EQ(e.selection_range(), (ByteRange{1, 3}));  // ü is two bytes
  e.anchor = 2;  // an anchor on the cursor selects nothing
  EXPECT_EQ(e.selection_range(), std::nullopt);
  e = field("aüb", 0, 99);  // ends past the text are clamped to its length
  EXPECT_EQ(e.selection_range(), (ByteRange{0, 4}));
}

TEST(LineEditSelection, AnEmptySelectionBehavesLikeNone) {
  LineEdit e = field("abc", 2, 2);
  e.handle_key(key("left"));
  EXPECT_EQ(e.cursor, 1u);
  EXPECT_EQ(e.anchor, std::nullopt);
  e = field("abc", 2, 2);
  e.handle_key(key("backspace"));
  EXPECT_EQ(e.text, "ac");
}

TEST(LineEditDeleteRange, IndexesPastTheEndMeanTheEnd) {
  LineEdit e = field("héllo", 0, 3);
  e.delete_range(1, 50);
  EXPECT_EQ(e.text, "h");
  EXPECT_EQ(e.cursor, 1u);
  EXPECT_EQ(e.anchor, std::nullopt);
}

TEST(LineEditText, MalformedBytesCountAsOneCharacterEach) {
  // Pasted bytes need not be valid UTF-8: each stray byte is one position,
  // and editing never splits or loses the bytes around it.
  LineEdit e = field(std::string("a\xff\xc3z", 4), 4);
  e.handle_key(key("backspace"));
  EXPECT_EQ(e.text, std::string("a\xff\xc3", 3));
  e.handle_key(key("shift-left"));
  EXPECT_EQ(e.selection_range(), (ByteRange{2, 3}));
}

}  // namespace
}  // namespace zelta::line_edit
