#include "ui/platform/xkb/keys.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace ui::xkb {
namespace {

// Keycodes as xkbcommon numbers them: the keys C, 1 and Enter.
constexpr std::uint32_t key_c = 54;
constexpr std::uint32_t key_1 = 10;
constexpr std::uint32_t key_enter = 36;
constexpr std::uint32_t key_linefeed = 109;

// A keyboard with the layouts given, in the first of them, with Control held
// or not.
class Keyboard {
 public:
  explicit Keyboard(const char* layouts, const char* variant = "", const char* options = "")
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)), keys_(context_) {
    const xkb_rule_names names{"evdev", "pc105", layouts, variant, options};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;
    control_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    alt_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    shift_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    caps_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CAPS);
    keys_.set_keymap(keymap, xkb_state_new(keymap));
  }
  // Caps Lock locked (or not) for the presses that follow.
  void lock_caps(bool on) { locked_ = on ? caps_ : 0; }
  ~Keyboard() { xkb_context_unref(context_); }
  bool ready() const { return keys_.has_keymap(); }

  Keystroke press(std::uint32_t keycode, bool control, bool alt = false, bool shift = false) {
    keys_.update_mask((control ? control_ : 0) | (alt ? alt_ : 0) | (shift ? shift_ : 0), 0, locked_, 0, 0, 0);
    const auto down = keys_.press(keycode);
    keys_.release(keycode);
    return down ? down->keystroke : Keystroke{};
  }

  // Each press that gave a keystroke, as its binding text and what it typed
  // ("ctrl-c", "e=é"): presses a compose sequence took give nothing.
  struct Press {
    std::uint32_t keycode;
    bool control = false;
    bool shift = false;
  };
  std::vector<std::string> type(std::initializer_list<Press> presses) {
    std::vector<std::string> out;
    for (const Press& p : presses) {
      keys_.update_mask((p.control ? control_ : 0) | (p.shift ? shift_ : 0), 0, 0, 0, 0, 0);
      if (const auto down = keys_.press(p.keycode))
        out.push_back(down->keystroke.to_string() + (down->keystroke.text.empty() ? "" : "=" + down->keystroke.text));
      keys_.release(p.keycode);
    }
    return out;
  }

 private:
  xkb_context* context_;
  Keys keys_;
  std::uint32_t control_ = 0;
  std::uint32_t alt_ = 0;
  std::uint32_t shift_ = 0;
  std::uint32_t caps_ = 0;
  std::uint32_t locked_ = 0;
};

// On a layout of another script the key C is "с" (Cyrillic), so Ctrl+C was
// a chord nothing knew: it stopped no program and no binding of Zelta's
// matched. A chord with Control takes the key's Latin name from another
// layout of the keymap, else from its place on a US keyboard; what the key
// types alone is unchanged.
TEST(XkbKeys, AControlChordOnAnotherScriptIsNamedByItsLatinKey) {
  for (const char* layouts : {"ru", "ru,us", "gr"}) {
    SCOPED_TRACE(layouts);
    Keyboard keyboard(layouts);
    ASSERT_TRUE(keyboard.ready()) << "the system's keyboard data is missing";
    const Keystroke plain = keyboard.press(key_c, false);
    EXPECT_NE(plain.key, "c");
    EXPECT_FALSE(plain.text.empty());
    EXPECT_EQ(plain.latin_key, "c") << "for the keys after a binding's first";
    EXPECT_EQ(keyboard.press(key_c, true).key, "c");
    EXPECT_EQ(keyboard.press(key_1, true).key, "1");
    EXPECT_EQ(keyboard.press(key_enter, true).key, "enter");
  }
  Keyboard german("de");
  ASSERT_TRUE(german.ready());
  EXPECT_EQ(german.press(key_c, true).key, "c");
  EXPECT_EQ(german.press(20, true).key, "ß");  // a Latin layout's own letters stay
  EXPECT_EQ(german.press(key_c, false).latin_key, "");
}

// The Linefeed key (what automation and on-screen keyboards send for a
// newline in their text) typed nothing: its text, a control character, was
// dropped with the others', and the newline never reached the program.
TEST(XkbKeys, TheLinefeedKeyTypesANewline) {
  Keyboard keyboard("us");
  ASSERT_TRUE(keyboard.ready()) << "the system's keyboard data is missing";
  const Keystroke k = keyboard.press(key_linefeed, false);
  EXPECT_EQ(k.key, "linefeed");
  EXPECT_EQ(k.text, "\n");
  EXPECT_EQ(keyboard.press(key_enter, false).text, "\r");
}

// The French layout types "&" on the 1 key and "1" with Shift: Alt+1 (go
// to tab 1) was a chord of "&" that no binding names.
TEST(XkbKeys, AChordOnATopRowKeyWhoseShiftedLevelIsADigitIsThatDigit) {
  Keyboard french("fr");
  ASSERT_TRUE(french.ready()) << "the system's keyboard data is missing";
  EXPECT_EQ(french.press(key_1, false).text, "&");
  EXPECT_EQ(french.press(key_1, false, true).key, "1");
  EXPECT_EQ(french.press(key_1 + 1, true).key, "2");  // é
  EXPECT_EQ(french.press(24, false, true).key, "a");  // AZERTY's A stays itself
  Keyboard us("us");
  EXPECT_EQ(us.press(20, false, true).key, "-");  // "_" with Shift: no digit
}

// "ctrl-+" (the palette's key for a larger font) did nothing on a US
// keyboard: Ctrl+Shift+= is the chord of "=", and a chord types no text
// to say that Shift made it "+". The shifted character goes with it.
TEST(XkbKeys, AChordWithShiftCarriesTheShiftedCharacterForBindings) {
  constexpr std::uint32_t key_equal = 21, key_slash = 61;
  Keyboard us("us");
  ASSERT_TRUE(us.ready()) << "the system's keyboard data is missing";
  const Keystroke plus = us.press(key_equal, true, false, true);
  EXPECT_EQ(plus.key, "=");
  EXPECT_EQ(plus.text, "");
  EXPECT_TRUE(Keystroke::parse("ctrl-+")->matches_typed(plus));
  EXPECT_TRUE(Keystroke::parse("ctrl-shift-=")->matches_typed(plus));
  EXPECT_FALSE(Keystroke::parse("ctrl-=")->matches_typed(plus));
  EXPECT_TRUE(Keystroke::parse("alt-?")->matches_typed(us.press(key_slash, false, true, true)));
  EXPECT_FALSE(Keystroke::parse("ctrl-+")->matches_typed(us.press(key_equal, true)));  // no Shift: "="
  EXPECT_EQ(us.press(key_equal, true).shifted_key, "");
  // Under Caps Lock Shift gives a letter's lower case back: carried as the
  // shifted character, it let Ctrl+Shift+P run the binding of "ctrl-p".
  constexpr std::uint32_t key_p = 33;
  us.lock_caps(true);
  const Keystroke shifted_p = us.press(key_p, true, false, true);
  EXPECT_EQ(shifted_p.key, "p");
  EXPECT_FALSE(Keystroke::parse("ctrl-p")->matches_typed(shifted_p));
  EXPECT_TRUE(Keystroke::parse("ctrl-shift-p")->matches_typed(shifted_p));
  EXPECT_TRUE(Keystroke::parse("ctrl-p")->matches_typed(us.press(key_p, true)));
}

// Meta sends the character a chord with Shift gives on the layout, which
// the chord carries beside its unshifted name: on German, Russian and
// French keyboards that is not the US Shift of the name.
TEST(XkbKeys, AnAltChordWithShiftCarriesWhatTheLayoutGivesWithShift) {
  constexpr std::uint32_t key_2 = key_1 + 1, key_sharp_s = 20, key_plus = 35, key_x = 53;
  struct Case {
    const char* layout;
    std::uint32_t keycode;
    const char* key;
    const char* shifted;
    bool caps_lock = false;
  };
  // Under Caps Lock a letter's Shift gives its level-1 symbol back, which
  // says nothing more than the key's name: such a chord carries none.
  const Case cases[] = {
      {"de", key_2, "2", "\""},          {"de", key_sharp_s, "\u00df", "?"}, {"de", key_plus, "+", "*"},
      {"ru", key_c, "\u0441", "\u0421"}, {"fr", key_1, "1", "1"},          {"us", key_x, "x", "X"},
      {"us", key_x, "x", "", true},      {"fr", key_1, "1", "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.key + (c.caps_lock ? " caps lock" : ""));
    Keyboard keyboard(c.layout);
    ASSERT_TRUE(keyboard.ready()) << "the system's keyboard data is missing";
    keyboard.lock_caps(c.caps_lock);
    const Keystroke chord = keyboard.press(c.keycode, false, true, true);
    EXPECT_EQ(chord.key, c.key);
    EXPECT_EQ(chord.shifted_key, c.shifted);
  }
}

// A key after a dead key or the Compose key that did not continue the
// sequence was dropped with it: Ctrl+C after a dead ' interrupted nothing,
// Enter after a dead ^ never arrived, and Compose then Ctrl+C was taken as
// the "c" of a sequence. Such a key drops what was pending and goes through
// as if nothing had been; a chord never feeds a sequence. Escape and
// BackSpace still only take the accent back.
TEST(XkbKeys, AKeyThatDoesNotContinueAComposeSequenceGoesThrough) {
  // The compose table comes from the locale of the environment.
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  Keyboard intl("us", "intl", "compose:ralt");
  Keyboard german("de");
  if (old != nullptr) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
  ASSERT_TRUE(intl.ready() && german.ready()) << "the system's keyboard data is missing";

  // Keycodes: ' (a dead acute on us intl), ` (dead grave there, dead ^ on
  // German), right Alt (Compose), and the keys a, c, e, o, t, 1, Enter,
  // BackSpace, Escape and Space.
  constexpr std::uint32_t apostrophe = 48, grave = 49, compose = 108, a = 38, c = 54, e = 26, o = 32, t = 28,
                          backspace = 22, escape = 9, space = 65;
  using V = std::vector<std::string>;
  EXPECT_EQ(intl.type({{apostrophe}, {c, true}, {a}}), (V{"ctrl-c", "a=a"}));
  EXPECT_EQ(intl.type({{apostrophe}, {key_enter}, {a}}), (V{"enter=\r", "a=a"}));
  EXPECT_EQ(intl.type({{apostrophe}, {t}, {key_1}}), (V{"t=t", "1=1"}));
  EXPECT_EQ(intl.type({{apostrophe}, {t, true, true}}), (V{"ctrl-shift-t"}));
  EXPECT_EQ(intl.type({{compose}, {c, true}, {a}}), (V{"ctrl-c", "a=a"}));
  EXPECT_EQ(intl.type({{compose}, {key_enter}}), (V{"enter=\r"}));
  // A key that ends one sequence may start the next.
  EXPECT_EQ(intl.type({{apostrophe}, {grave}, {e}}), (V{"\u00e8=\u00e8"}));
  // What composes still does, and the keys that take an accent back.
  EXPECT_EQ(intl.type({{apostrophe}, {e}, {compose}, {o}, {e}}), (V{"\u00e9=\u00e9", "\u0153=\u0153"}));
  EXPECT_EQ(intl.type({{apostrophe}, {backspace}, {grave}, {escape}, {a}}), (V{"a=a"}));
  EXPECT_EQ(german.type({{grave}, {key_enter}, {grave}, {space}}), (V{"enter=\r", "^=^"}));
}

}  // namespace
}  // namespace ui::xkb
