/*
 * Checks the path of a key press through a terminal pane: which part of the pane takes it, what
 * the search bar does with it, and which bytes the program receives. The encoding tests build a
 * Keystroke with press, pass it with two mode flags to encode_key, and compare the result through
 * shown, which makes control bytes readable. The other tests call one function each with a table
 * of inputs. Nothing is shared between tests, so a row can be added or moved freely.
 */
#include "terminal/input/keyboard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "vt/mode.hpp"

namespace zelta::terminal {
namespace {

// A key press from binding syntax ("ctrl-alt-delete") and the layout's text.
ui::Keystroke press(std::string_view binding, std::string_view text = "") {
  std::optional<ui::Keystroke> key = ui::Keystroke::parse(binding);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one. A binding that fails to parse is reported here and the
  // empty keystroke below lets the test go on.
  EXPECT_TRUE(key.has_value()) << binding;
  ui::Keystroke out = key.value_or(ui::Keystroke{});
  // Set after parsing, so the text is exactly what the test row gives, including none at all.
  out.text = std::string(text);
  return out;
}

// Writes bytes outside printable ASCII as \x and two hex digits, so a failed comparison can be
// read. No value becomes "(nothing)", which keeps it apart from an empty string, where a key would
// have been handled but given no bytes.
std::string shown(const std::optional<std::string>& bytes) {
  if (!bytes) return "(nothing)";
  std::string out;
  // The loop variable is unsigned: with a signed char, bytes from 0x80 up would be negative, and
  // the shift below would index before the start of the hex table.
  for (unsigned char c : *bytes) {
    if (c < 0x20 || c >= 0x7f) {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      // The high four bits come first: 0x1b gives 1, then 11, which is the letter b.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct EncodeCase {
  std::string_view binding;
  std::string_view text;
  bool app_cursor;
  bool meta;
  // A view keeps its own length, so a row can expect a NUL byte by using the sv suffix. Without
  // the suffix the length would be found by looking for the first NUL, and the row would expect an
  // empty string.
  std::optional<std::string_view> bytes;  // nullopt: nothing is sent
};

// Runs one encoding per row. The trace holds the binding, the text and both flags, since many rows
// differ only in a flag.
void expect_encodings(std::initializer_list<EncodeCase> cases) {
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.binding) + " text=\"" + std::string(c.text) +
                 "\" app_cursor=" + (c.app_cursor ? "1" : "0") + " meta=" + (c.meta ? "1" : "0"));
    std::optional<std::string> want;
    if (c.bytes) want = std::string(*c.bytes);
    EXPECT_EQ(shown(encode_key(press(c.binding, c.text), KeyModes{c.app_cursor, c.meta})),
              shown(want));
  }
}

using namespace std::string_view_literals;

// A modifier forces the ESC [ 1 ; n form even in application mode. The number n is 1 plus 1 for
// Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Up has 5 and all three together have 8. The meta flag
// makes no difference to these keys.
TEST(KeyEncoding, CursorKeysFollowApplicationModeOnlyWithoutModifiers) {
  expect_encodings({
      {"up", "", false, false, "\x1b[A"},
      {"up", "", true, false, "\x1bOA"},
      {"down", "", true, false, "\x1bOB"},
      {"right", "", false, false, "\x1b[C"},
      {"shift-up", "", false, false, "\x1b[1;2A"},
      {"shift-up", "", true, false, "\x1b[1;2A"},
      {"ctrl-up", "", true, false, "\x1b[1;5A"},
      {"alt-left", "", false, false, "\x1b[1;3D"},
      {"alt-left", "", false, true, "\x1b[1;3D"},
      {"ctrl-alt-shift-right", "", false, false, "\x1b[1;8C"},
      {"home", "", false, false, "\x1b[H"},
      {"home", "", true, false, "\x1bOH"},
      {"end", "", false, false, "\x1b[F"},
      {"end", "", true, false, "\x1bOF"},
      {"shift-end", "", true, false, "\x1b[1;2F"},
  });
}

// F1 and F4 keep their short ESC O form and drop the modifiers. From F5 on, and for the editing
// keys, the modifier number goes before the tilde: Ctrl+Alt+Delete has 1 + 4 + 2 = 7,
// Ctrl+Shift+PageDown 1 + 4 + 1 = 6. Application cursor mode does not touch Delete.
TEST(KeyEncoding, FunctionAndEditingKeys) {
  expect_encodings({
      {"f1", "", false, false, "\x1bOP"},
      {"ctrl-f1", "", false, false, "\x1bOP"},
      {"shift-f4", "", true, false, "\x1bOS"},
      {"f5", "", false, false, "\x1b[15~"},
      {"shift-f5", "", false, false, "\x1b[15;2~"},
      {"ctrl-f5", "", false, false, "\x1b[15;5~"},
      {"f6", "", false, false, "\x1b[17~"},
      {"f10", "", false, false, "\x1b[21~"},
      {"f11", "", false, false, "\x1b[23~"},
      {"f12", "", false, false, "\x1b[24~"},
      {"insert", "", false, false, "\x1b[2~"},
      {"delete", "", true, false, "\x1b[3~"},
      {"ctrl-alt-delete", "", false, false, "\x1b[3;7~"},
      {"pageup", "", false, false, "\x1b[5~"},
      {"ctrl-shift-pagedown", "", false, false, "\x1b[6;6~"},
      // Keys past F12 have no sequence and type nothing.
      {"f13", "", false, false, std::nullopt},
      {"ctrl-f13", "", false, false, std::nullopt},
  });
}

// Shift changes Tab but not Enter, Space or Backspace. The meta flag puts ESC before a plain
// Alt+Space, yet not before Tab, Enter, Escape or the NUL of Ctrl+Alt+Space.
TEST(KeyEncoding, TabEnterEscapeSpaceBackspace) {
  expect_encodings({
      {"tab", "\t", false, false, "\t"},
      {"shift-tab", "", false, false, "\x1b[Z"},
      {"ctrl-tab", "", false, false, "\t"},
      {"alt-tab", "", false, true, "\t"},
      {"enter", "\r", false, false, "\r"},
      {"shift-enter", "", false, false, "\r"},
      {"ctrl-alt-enter", "", false, true, "\r"},
      {"escape", "", false, false, "\x1b"},
      {"alt-escape", "", false, true, "\x1b"},
      {"space", " ", false, false, " "},
      {"shift-space", " ", false, false, " "},
      {"ctrl-space", "", false, false, "\x00"sv},
      {"ctrl-alt-space", "", false, true, "\x00"sv},
      {"alt-space", " ", false, false, " "},
      {"alt-space", " ", false, true, "\x1b "},
      {"backspace", "", false, false, "\x7f"},
      {"shift-backspace", "", false, false, "\x7f"},
      {"ctrl-backspace", "", false, false, "\x08"},
      // Alt+Backspace keeps its ESC whether or not Alt is a meta key.
      {"alt-backspace", "", false, false, "\x1b\x7f"},
      {"alt-backspace", "", false, true, "\x1b\x7f"},
      {"ctrl-alt-backspace", "", false, false, "\x1b\x08"},
      {"ctrl-alt-backspace", "", false, true, "\x1b\x08"},
  });
}

// Letters and the characters from @ to _ keep their low five bits: a is 0x61 and gives 0x01, [ is
// 0x5b and gives 0x1b. Other keys need their own entries: 6 is 0x36 and would give 0x16, but it
// must act like ^ and send 0x1e. In the same way 2 acts like @, - like _, and / sends DEL.
TEST(KeyEncoding, ControlGivesC0BytesFromTheKeyName) {
  expect_encodings({
      {"ctrl-a", "", false, false, "\x01"},
      {"ctrl-z", "", false, false, "\x1a"},
      {"ctrl-c", "\x03", false, false, "\x03"},
      // The key name decides, so shift does not change the byte.
      {"ctrl-shift-a", "A", false, false, "\x01"},
      {"ctrl-2", "", false, false, "\x00"sv},
      {"ctrl-@", "", false, false, "\x00"sv},
      {"ctrl-[", "", false, false, "\x1b"},
      {"ctrl-\\", "", false, false, "\x1c"},
      {"ctrl-]", "", false, false, "\x1d"},
      {"ctrl-6", "", false, false, "\x1e"},
      {"ctrl-^", "", false, false, "\x1e"},
      {"ctrl--", "", false, false, "\x1f"},
      {"ctrl-_", "", false, false, "\x1f"},
      {"ctrl-/", "", false, false, "\x7f"},
      {"ctrl-?", "", false, false, "\x7f"},
      // Alt adds ESC only as a meta key.
      {"ctrl-alt-a", "", false, false, "\x01"},
      {"ctrl-alt-a", "", false, true, "\x1b\x01"},
      {"ctrl-alt-/", "", false, true, "\x1b\x7f"},
      // Characters without a control byte send nothing, even with text.
      {"ctrl-1", "1", false, false, std::nullopt},
      {"ctrl-;", "", false, false, std::nullopt},
      {"ctrl-=", "=", false, false, std::nullopt},
      {"ctrl-é", "é", false, false, std::nullopt},
  });

  // An upper-case key name is not a key of this keyboard: nothing.
  ui::Keystroke upper;
  // Filled in by hand, so the upper-case name reaches encode_key without going through the binding
  // parser.
  upper.key = "A";
  upper.modifiers.control = true;
  EXPECT_EQ(encode_key(upper, KeyModes{}), std::nullopt);
}

// The bytes e2 89 88 are the symbol ≈, standing for a layout that types something else with Alt.
// The meta flag decides between that symbol and ESC with x. A named key such as F13 has no
// character to put after ESC, so it sends nothing.
TEST(KeyEncoding, AltSendsEscOnlyAsMeta) {
  expect_encodings({
      // Without meta the layout's text goes out as typed.
      {"alt-x", "x", false, false, "x"},
      {"alt-x", "\xe2\x89\x88", false, false, "\xe2\x89\x88"},
      {"alt-x", "", false, false, "x"},
      // As meta: ESC and the key's own character, never the layout's symbol.
      {"alt-x", "\xe2\x89\x88", false, true, "\x1bx"},
      {"alt-x", "", false, true, "\x1bx"},
      {"alt-shift-1", "!", false, true, "\x1b!"},
      {"alt-shift-x", "X", false, true, "\x1bX"},
      {"alt-shift-/", "?", false, true, "\x1b?"},
      {"alt-é", "", false, true, "\x1b\xc3\xa9"},
      {"alt-f13", "", false, true, std::nullopt},
  });
}

// A chord names its key unshifted and carries what the layout gives with
// Shift beside it; the encoding shifted the name the US way instead, so
// Alt+Shift+2 on a German keyboard sent ESC @ where the layout types '"',
// and Alt+Shift+С on a Russian one ESC с in lower case.
TEST(KeyEncoding, AnAltChordWithShiftSendsWhatTheLayoutGivesWithShift) {
  struct Case {
    std::string_view binding, shifted;
    bool meta;
    std::string_view bytes;
  };
  // The row for the "&" key splits its literal in two because "\x1b1" would be read as a single
  // hex escape. Its shifted character is 1, where US rules would turn the key name 1 into an
  // exclamation mark.
  constexpr Case cases[] = {
      {"alt-shift-2", "\"", true, "\x1b\""},          // German
      {"alt-shift-\u00df", "?", true, "\x1b?"},          // German ß
      {"alt-shift-+", "*", true, "\x1b*"},               // German, right of Ü
      {"alt-shift-\u0441", "\u0421", true, "\x1b\u0421"},  // Russian С
      {"alt-shift-1", "1", true, "\x1b" "1"},            // French: the "&" key
      {"alt-shift-2", "\"", false, "\""},                // no meta: no ESC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    // The text stays empty, so the character sent can come only from shifted_key or from the key
    // name.
    ui::Keystroke key = press(c.binding);
    key.shifted_key = std::string(c.shifted);
    EXPECT_EQ(shown(encode_key(key, KeyModes{.meta = c.meta})), shown(std::string(c.bytes)));
  }
}

// Typed text wins. Without it the key name is sent, shifted by US rules when Shift is held: 1
// becomes an exclamation mark, while é has no US pair and stays as it is.
TEST(KeyEncoding, PlainKeysSendTypedTextElseTheKeyName) {
  expect_encodings({
      {"a", "a", false, false, "a"},
      {"shift-a", "A", false, false, "A"},
      // A layout other than US: its text wins over the key name.
      {"2", "\xc3\xa9", false, false, "\xc3\xa9"},
      {"a", "", false, false, "a"},
      {"shift-a", "", false, false, "A"},
      {"shift-1", "", false, false, "!"},
      {"shift-\\", "", false, false, "|"},
      {"\xc3\xa9", "", false, false, "\xc3\xa9"},
      {"shift-\xc3\xa9", "", false, false, "\xc3\xa9"},
  });
}

// Either modifier stops the key even when it has text or a sequence of its own, and the meta flag
// does not bring it back.
TEST(KeyEncoding, SuperAndFunctionSendNothing) {
  expect_encodings({
      {"super-a", "a", false, false, std::nullopt},
      {"super-enter", "", false, false, std::nullopt},
      {"super-up", "", false, false, std::nullopt},
      {"fn-f5", "", false, false, std::nullopt},
      {"fn-a", "a", false, true, std::nullopt},
  });
}

TEST(KeyModesFrom, TerminalModeAndOptionAsMeta) {
  // Unrelated mode bits are set in both checks, so app_cursor has to follow its own bit and not
  // just a nonzero mode.
  const std::uint32_t others = vt::Mode::ShowCursor | vt::Mode::AppKeypad | vt::Mode::AltScreen;
  EXPECT_TRUE(key_modes(others | vt::Mode::AppCursor, config::OptionAsMeta::None).app_cursor);
  EXPECT_FALSE(key_modes(others, config::OptionAsMeta::None).app_cursor);

  // Key events do not say which Alt was pressed: any side makes Alt a meta key.
  const std::pair<config::OptionAsMeta, bool> meta_cases[] = {
      {config::OptionAsMeta::None, false},
      {config::OptionAsMeta::Left, true},
      {config::OptionAsMeta::Right, true},
      {config::OptionAsMeta::Both, true},
  };
  for (const auto& [setting, meta] : meta_cases) {
    SCOPED_TRACE(static_cast<int>(setting));
    EXPECT_EQ(key_modes(0, setting).meta, meta);
  }
}

TEST(ShiftedUsChar, UsKeyboardShiftPairs) {
  const std::u32string_view plain = U"abz1234567890-',./;=[]\\`";
  const std::u32string_view shifted = U"ABZ!@#$%^&*()_\"<>?:+{}|~";
  // The loop below indexes both strings with one counter, so unequal lengths must stop the test
  // here.
  ASSERT_EQ(plain.size(), shifted.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(static_cast<std::uint32_t>(plain[i]));
    EXPECT_EQ(shifted_us_char(plain[i]), shifted[i]);
  }
  // Characters without a shift pair come back unchanged, among them ones that are already shifted,
  // NUL, and characters outside ASCII.
  for (char32_t same : {U'A', U'!', U' ', U'\t', U'\0', U'\u00e9', U'\U0001F600'})
    EXPECT_EQ(shifted_us_char(same), same);
}

// The four flags of a row are, in order, search bar open, copy mode, program exited, and a live
// pty. The first that applies takes the key, so Enter respawns an exited pane only when neither
// search nor copy mode is active. Super chords are still routed to the encoder, and it is
// encode_key that drops them.
TEST(KeyRouting, SearchThenCopyModeThenExitedThenPty) {
  struct Case {
    std::string_view name;
    PaneKeyState pane;
    std::string_view binding;
    KeyRoute route;
  };
  const Case cases[] = {
      {"SearchBeforeCopyMode", {true, true, false, true}, "a", KeyRoute::SearchBar},
      {"SearchOnExitedPane", {true, false, true, false}, "enter", KeyRoute::SearchBar},
      {"CopyModeBeforeExit", {false, true, true, false}, "enter", KeyRoute::CopyMode},
      {"ExitedEnterRespawns", {false, false, true, false}, "enter", KeyRoute::Respawn},
      {"ExitedShiftEnterRespawns", {false, false, true, false}, "shift-enter", KeyRoute::Respawn},
      {"ExitedOtherKeyIgnored", {false, false, true, false}, "a", KeyRoute::Ignore},
      {"NoPtyIgnored", {false, false, false, false}, "enter", KeyRoute::Ignore},
      {"LivePaneEncodes", {false, false, false, true}, "a", KeyRoute::Encode},
      {"LivePaneEncodesSuperToo", {false, false, false, true}, "super-a", KeyRoute::Encode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route_key(c.pane, press(c.binding)), c.route);
  }
}

// Enter steps through matches in the scrollback bar, with Shift for the other direction, but
// commits in the copy mode bar whether or not Shift is held. Backspace erases while there is a
// query and closes the bar once it is empty. Alt with text still types; Ctrl or Super with text
// does not.
TEST(SearchBarKeys, EffectOfEachKey) {
  struct Case {
    std::string_view binding;
    std::string_view text;
    bool copy_mode_bar;
    bool query_empty;
    SearchKey effect;
  };
  const Case cases[] = {
      {"enter", "", false, false, SearchKey::NextOlder},
      {"shift-enter", "", false, false, SearchKey::NextNewer},
      {"enter", "", true, false, SearchKey::Commit},
      {"shift-enter", "", true, true, SearchKey::Commit},
      {"backspace", "", false, true, SearchKey::Close},
      {"backspace", "", true, false, SearchKey::EraseLast},
      {"ctrl-backspace", "", false, false, SearchKey::EraseLast},
      {"escape", "", false, false, SearchKey::Close},
      // Chords and keys without text are swallowed, neither typed nor sent.
      {"ctrl-f", "f", false, false, SearchKey::Swallow},
      {"super-v", "v", false, false, SearchKey::Swallow},
      {"up", "", false, false, SearchKey::Swallow},
      {"a", "a", false, true, SearchKey::Append},
      {"shift-a", "A", true, false, SearchKey::Append},
      {"alt-x", "x", false, false, SearchKey::Append},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binding) + (c.copy_mode_bar ? " copy bar" : " scrollback bar"));
    EXPECT_EQ(search_bar_key(press(c.binding, c.text), c.copy_mode_bar, c.query_empty), c.effect);
  }
}

// A character is one lead byte plus its continuation bytes, so € loses three bytes and the emoji
// four. Four continuation bytes in a row with no lead lose only the last one, and an empty string
// stays empty.
TEST(SearchBarKeys, EraseLastRemovesAWholeCharacter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ab\xc3\xa9", "ab"},
      {"\xc3\xa9", ""},
      {"a\xe2\x82\xac", "a"},
      {"x\xf0\x9f\x98\x80", "x"},
      {"ab", "a"},
      {"", ""},
      // Broken text goes byte by byte rather than eating valid characters.
      {"a\x80\x80\x80\x80", "a\x80\x80\x80"},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(shown(std::string(before)));
    std::string text(before);
    erase_last_char(text);
    EXPECT_EQ(text, after);
  }
}

// All conditions must hold together: Enter with no modifier, the primary screen, and no shell
// integration seen. Each of the other rows breaks just one of them.
TEST(PromptLineOnEnter, OnlyPlainEnterOnPrimaryScreenWithoutIntegration) {
  struct Case {
    std::string_view binding;
    bool alt_screen;
    bool integration_seen;
    bool records;
  };
  const Case cases[] = {
      {"enter", false, false, true},
      {"enter", true, false, false},
      {"enter", false, true, false},
      {"shift-enter", false, false, false},
      {"ctrl-enter", false, false, false},
      {"alt-enter", false, false, false},
      {"a", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binding) + (c.alt_screen ? " alt" : "") +
                 (c.integration_seen ? " integrated" : ""));
    EXPECT_EQ(enter_records_prompt_line(press(c.binding), c.alt_screen, c.integration_seen),
              c.records);
  }
  // The line number is the sum of the three arguments, with a negative row counted as 0: 0 + 100 +
  // 5 = 105, but a row of -3 gives 100.
  EXPECT_EQ(cursor_absolute_line(0, 100, 5), 105u);
  EXPECT_EQ(cursor_absolute_line(0, 100, -3), 100u);
  EXPECT_EQ(cursor_absolute_line(0, 0, 0), 0u);
  // Lines the full scrollback dropped still count: without them the number
  // stopped rising once the history was full (issue 19).
  EXPECT_EQ(cursor_absolute_line(13, 5, 2), 20u);
}

}  // namespace
}  // namespace zelta::terminal
