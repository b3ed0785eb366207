#include "ui/platform/xkb/keys.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace ui::xkb {
namespace {

// Keycodes as xkbcommon numbers them: the keys C, 1 and Enter.
constexpr std::uint32_t key_c = 54;
constexpr std::uint32_t key_1 = 10;
constexpr std::uint32_t key_enter = 36;

// A keyboard with the layouts given, in the first of them, with Control held
// or not.
class Keyboard {
 public:
  explicit Keyboard(const char* layouts) : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)), keys_(context_) {
    const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;
    control_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    alt_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    shift_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    keys_.set_keymap(keymap, xkb_state_new(keymap));
  }
  ~Keyboard() { xkb_context_unref(context_); }
  bool ready() const { return keys_.has_keymap(); }

  Keystroke press(std::uint32_t keycode, bool control, bool alt = false, bool shift = false) {
    keys_.update_mask((control ? control_ : 0) | (alt ? alt_ : 0) | (shift ? shift_ : 0), 0, 0, 0, 0, 0);
    const auto down = keys_.press(keycode);
    keys_.release(keycode);
    return down ? down->keystroke : Keystroke{};
  }

 private:
  xkb_context* context_;
  Keys keys_;
  std::uint32_t control_ = 0;
  std::uint32_t alt_ = 0;
  std::uint32_t shift_ = 0;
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
}

}  // namespace
}  // namespace ui::xkb
