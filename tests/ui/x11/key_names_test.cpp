/*
 * Checks how X keysyms become keystroke names, which keysyms count as modifiers, and what text a
 * keysym types. The naming cases share one table that hands key_name two keysyms per press and
 * compares the result with the expected name. Inputs are keysym constants, so no X server or
 * keymap takes part.
 */
#include "ui/platform/x11/key_names.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace ui::x11 {
namespace {

TEST(X11KeyNames, KeysymsReadAsKeystrokeKeys) {
  struct Case {
    const char* name;
    // What the press produced, then the key's first level. Shift on the = key gives plus and
    // equal, and the base names it "="; KP_1 over KP_End is named "1", from sym.
    xkb_keysym_t sym, base;
    const char* key;
  };
  const Case cases[] = {
      {"Letter", XKB_KEY_a, XKB_KEY_a, "a"},
      {"ShiftedLetterIsLowerCase", XKB_KEY_A, XKB_KEY_a, "a"},
      {"ShiftedSymbolIsUnshiftedKey", XKB_KEY_plus, XKB_KEY_equal, "="},
      {"ShiftedDigit", XKB_KEY_exclam, XKB_KEY_1, "1"},
      {"NonAsciiLetter", XKB_KEY_adiaeresis, XKB_KEY_adiaeresis, "ä"},
      {"OtherScript", XKB_KEY_Cyrillic_ef, XKB_KEY_Cyrillic_ef, "ф"},
      {"Enter", XKB_KEY_Return, XKB_KEY_Return, "enter"},
      {"KeypadEnter", XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, "enter"},
      {"ShiftTabIsTab", XKB_KEY_ISO_Left_Tab, XKB_KEY_Tab, "tab"},
      {"PageUp", XKB_KEY_Prior, XKB_KEY_Prior, "pageup"},
      {"KeypadPageDown", XKB_KEY_KP_Next, XKB_KEY_KP_Next, "pagedown"},
      {"Backspace", XKB_KEY_BackSpace, XKB_KEY_BackSpace, "backspace"},
      {"Space", XKB_KEY_space, XKB_KEY_space, "space"},
      {"F13", XKB_KEY_F13, XKB_KEY_F13, "f13"},
      {"F24", XKB_KEY_F24, XKB_KEY_F24, "f24"},
      // With Num Lock the keypad types digits; its first level is a
      // navigation key and must not name it.
      {"KeypadDigitWithNumLock", XKB_KEY_KP_1, XKB_KEY_KP_End, "1"},
      {"KeypadEndWithoutNumLock", XKB_KEY_KP_End, XKB_KEY_KP_End, "end"},
      {"KeypadPlus", XKB_KEY_KP_Add, XKB_KEY_KP_Add, "+"},
      {"KeyWithoutCharacter", XKB_KEY_XF86AudioPlay, XKB_KEY_XF86AudioPlay, "xf86audioplay"},
      {"Menu", XKB_KEY_Menu, XKB_KEY_Menu, "menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_name(c.sym, c.base), c.key);
  }
}

TEST(X11KeyNames, ModifierKeysAndTypedText) {
  for (xkb_keysym_t sym : {XKB_KEY_Shift_L, XKB_KEY_Control_R, XKB_KEY_Alt_L, XKB_KEY_Super_L,
                           XKB_KEY_Caps_Lock, XKB_KEY_ISO_Level3_Shift, XKB_KEY_Num_Lock})
    EXPECT_TRUE(is_modifier_key(sym)) << sym;
  // Return, F1 and Menu share the 0xff00 block with Shift_L and Num_Lock, so a check for that
  // whole block would fail here.
  for (xkb_keysym_t sym : {XKB_KEY_a, XKB_KEY_Return, XKB_KEY_F1, XKB_KEY_Menu})
    EXPECT_FALSE(is_modifier_key(sym)) << sym;

  EXPECT_EQ(keysym_text(XKB_KEY_eacute), "é");
  EXPECT_EQ(keysym_text(XKB_KEY_EuroSign), "€");
  // Keys whose character is a control character type nothing.
  EXPECT_EQ(keysym_text(XKB_KEY_Return), "");
  EXPECT_EQ(keysym_text(XKB_KEY_Escape), "");
  EXPECT_EQ(keysym_text(XKB_KEY_Delete), "");
  // Left has no character at all, yet gives the same empty string.
  EXPECT_EQ(keysym_text(XKB_KEY_Left), "");
}

}  // namespace
}  // namespace ui::x11
