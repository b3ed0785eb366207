// A keymap read anew while key events still wait on the connection: the
// keys queued behind the announcement are read with the modifiers they
// were pressed with, not with those of keys pressed after them.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

class X11KeymapReload : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  }
};

// Gives the highest keycode without symbols a keysym; the server announces
// the new map to every client.
bool bind_spare_key(XClient& x, xcb_keysym_t sym) {
  xcb_connection_t* c = x.get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (map == nullptr) return false;
  const int per = map->keysyms_per_keycode;
  const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(map);
  bool done = false;
  for (int k = count - 1; k >= 0 && !done; --k) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty &= all[k * per + i] == 0;
    if (!empty) continue;
    std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per), 0);
    row[0] = sym;
    xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(setup->min_keycode + k),
                                static_cast<std::uint8_t>(per), row.data());
    done = true;
  }
  std::free(map);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return done;
}

// One keycode the server's map leaves empty, bound anew on each set().
class SpareKey {
 public:
  explicit SpareKey(XClient& x) : x_(x) {
    xcb_connection_t* c = x_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr);
    if (map == nullptr) return;
    per_ = map->keysyms_per_keycode;
    const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(map);
    for (int k = count - 1; k >= 0 && keycode_ == 0; --k) {
      bool empty = true;
      for (int i = 0; i < per_; ++i) empty &= all[k * per_ + i] == 0;
      if (empty) keycode_ = static_cast<xcb_keycode_t>(setup->min_keycode + k);
    }
    std::free(map);
  }
  bool set(xcb_keysym_t sym) {
    if (keycode_ == 0) return false;
    std::vector<xcb_keysym_t> row(static_cast<std::size_t>(per_), 0);
    row[0] = sym;
    xcb_change_keyboard_mapping(x_.get(), 1, keycode_, static_cast<std::uint8_t>(per_), row.data());
    std::free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
    return true;
  }

 private:
  XClient& x_;
  int per_ = 0;
  xcb_keycode_t keycode_ = 0;
};

TEST_F(X11KeymapReload, KeysQueuedBehindANewKeymapKeepTheirModifiers) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", std::to_string(xid(*window))}), 0);
  XClient x(display());
  ASSERT_TRUE(x.ok());

  // Nothing is dispatched until all of this has happened: the new map is
  // announced, "a" is typed, and only then is shift pressed and held.
  // Reading the map makes the program read the keyboard's state too, which
  // by then has shift down.
  ASSERT_TRUE(bind_spare_key(x, 0x20ac /* EuroSign */));
  ASSERT_EQ(run_on(display(), {"xdotool", "key", "a"}), 0);
  ASSERT_EQ(run_on(display(), {"xdotool", "keydown", "shift"}), 0);
  ASSERT_EQ(run_on(display(), {"xdotool", "key", "b"}), 0);
  const bool typed = pump_until(*platform_, [&] { return rec.keys_down().size() >= 2; });
  ASSERT_EQ(run_on(display(), {"xdotool", "keyup", "shift"}), 0);
  ASSERT_TRUE(typed);

  const auto keys = rec.keys_down();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].text, "a");
  EXPECT_EQ(keys[0].modifiers, Modifiers{});
  EXPECT_EQ(keys[1].text, "B");
  EXPECT_EQ(keys[1].modifiers, Modifiers{.shift = true});
}

// Issue 16: characters the keymap lacks, typed by xdotool, which binds each
// one to a spare key, presses it and takes the binding back. The keymap
// used to be read when the announcement was dispatched; a busy loop read it
// after the binding was gone and dropped the key (or read a later
// character's binding). Nothing is dispatched here until all of it has
// happened. The watcher thread must still fetch each keymap while its
// binding lasts, about xdotool's delay, which no program can promise on a
// loaded machine: the delay gives it a second, not what is tested here.
TEST_F(X11KeymapReload, KeysBoundForAMomentKeepTheKeymapTheyWereTypedWith) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", std::to_string(xid(*window))}), 0);
  ASSERT_EQ(run_on(display(), {"xdotool", "type", "--delay", "1000", "öü✓ß"}), 0);
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.keys_down().size() >= 4; }))
      << rec.keys_down().size() << " keys";
  std::string typed;
  for (const Keystroke& k : rec.keys_down()) typed += k.text;
  EXPECT_EQ(typed, "öü✓ß");
}

// The watcher thread reads a keymap for every announcement while the UI
// thread takes them: many changes in a row, then a key typed with the last.
TEST_F(X11KeymapReload, ManyNewKeymapsInARowEndWithTheLast) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", std::to_string(xid(*window))}), 0);
  XClient x(display());
  ASSERT_TRUE(x.ok());
  SpareKey spare(x);
  constexpr int changes = 100;
  for (int i = 0; i < changes; ++i) {
    ASSERT_TRUE(spare.set(0x41 + i % 26));  // A to Z
    if (i % 10 == 0) pump_until(*platform_, [] { return false; }, std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(spare.set(0x00f1 /* ntilde */));
  ASSERT_EQ(run_on(display(), {"xdotool", "key", "ntilde"}), 0);
  ASSERT_TRUE(pump_until(*platform_, [&] { return !rec.keys_down().empty(); }));
  EXPECT_EQ(rec.keys_down().back().text, "ñ");
}

}  // namespace
}  // namespace ui::x11::test
