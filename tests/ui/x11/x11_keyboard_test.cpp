// Keys typed with xdotool into a window on a private Xvfb arrive as
// keystrokes with the framework's key names and the layout's text.

#include <cstdlib>

#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

class X11Keyboard : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  }
  // Focuses the window the way tests do without a window manager, then
  // runs xdotool with the arguments while the platform keeps dispatching:
  // xdotool binds characters the layout lacks to a spare key only while it
  // types them, so the new map must be read before it is taken back.
  void xdotool(const PlatformWindow& w, std::vector<std::string> args) {
    ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", std::to_string(xid(w))}), 0);
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_pumping(*platform_, display(), args), 0);
  }
};

struct Expected {
  const char* key;
  const char* text;
  Modifiers modifiers;
};

void expect_keys(const std::vector<Keystroke>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].modifiers, want[i].modifiers);
  }
}

TEST_F(X11Keyboard, TypedKeysHaveNamesTextAndModifiers) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  xdotool(*window, {"type", "--delay", "10", "aZ=+ 1!"});
  xdotool(*window, {"key", "--delay", "10", "Return", "shift+Tab", "ctrl+c", "F5", "BackSpace",
                    "alt+x", "super+Left", "ctrl+shift+v", "KP_Enter", "Escape"});
  const std::vector<Expected> want = {
      {"a", "a", {}},
      {"z", "Z", {.shift = true}},
      {"=", "=", {}},
      {"=", "+", {.shift = true}},
      {"space", " ", {}},
      {"1", "1", {}},
      {"1", "!", {.shift = true}},
      {"enter", "\r", {}},
      {"tab", "\t", {.shift = true}},
      {"c", "", {.control = true}},
      {"f5", "", {}},
      {"backspace", "", {}},
      {"x", "", {.alt = true}},
      {"left", "", {.platform = true}},
      {"v", "", {.control = true, .shift = true}},
      {"enter", "\r", {}},
      {"escape", "", {}},
  };
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.keys_down().size() >= want.size(); }));
  expect_keys(rec.keys_down(), want);

  // Every press is released, and modifier keys only change the modifiers.
  int ups = 0;
  bool saw_shift = false;
  for (const auto& i : rec.inputs) {
    ups += std::holds_alternative<KeyUpEvent>(i);
    if (const auto* m = std::get_if<ModifiersChangedEvent>(&i)) saw_shift |= m->modifiers.shift;
  }
  pump_until(*platform_, [&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_GE(ups, static_cast<int>(want.size()) - 1);
  EXPECT_TRUE(saw_shift);
  EXPECT_EQ(window->modifiers(), Modifiers{});
}

TEST_F(X11Keyboard, CharacterOutsideTheKeymapReloadsIt) {
  // Characters the layout lacks, bound to spare keys by another program
  // while the window is open: the server announces a new map, which must be
  // read before the keys arrive. (Left to xdotool, it would bind a spare key
  // for each one and take it back at once, so a loaded machine could read
  // the map only after it is gone again.)
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  ASSERT_TRUE(add_to_keymap(display(), {0x00e9 /* eacute */, 0x20ac /* EuroSign */}));
  xdotool(*window, {"type", "--delay", "30", "é€"});
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.keys_down().size() >= 2; }));
  expect_keys(rec.keys_down(), {{"é", "é", {}}, {"€", "€", {}}});
}

TEST_F(X11Keyboard, ComposeSequence) {
  // The compose table comes from the locale of the environment.
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  auto platform = connect();
  if (old != nullptr) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
  ASSERT_TRUE(platform);
  platform_ = std::move(platform);

  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  // The server's map has no compose key: left to xdotool, it is bound for
  // one keystroke and taken back at once, and on a loaded machine the map
  // is read after it is gone, so the sequence never starts.
  ASSERT_TRUE(add_to_keymap(display(), {0xff20 /* Multi_key */}));
  xdotool(*window, {"key", "--delay", "30", "Multi_key", "apostrophe", "e", "Multi_key", "o",
                    "c", "x"});
  ASSERT_TRUE(pump_until(*platform_, [&] { return rec.keys_down().size() >= 3; }));
  // The keys of a sequence type nothing until it completes.
  expect_keys(rec.keys_down(), {{"é", "é", {}}, {"©", "©", {}}, {"x", "x", {}}});
}

TEST_F(X11Keyboard, HeldKeyRepeatsAsTheServerSendsIt) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  xdotool(*window, {"keydown", "b"});
  auto repeats = [&] {
    int n = 0;
    for (const auto& i : rec.inputs)
      if (const auto* k = std::get_if<KeyDownEvent>(&i); k && k->is_held) ++n;
    return n;
  };
  const bool repeated = pump_until(*platform_, [&] { return repeats() >= 2; });
  xdotool(*window, {"keyup", "b"});
  ASSERT_TRUE(repeated) << "the server sent no repeats";
  ASSERT_TRUE(pump_until(*platform_, [&] {
    return !rec.inputs.empty() && std::holds_alternative<KeyUpEvent>(rec.inputs.back());
  }));
  // One first press, then repeats only, with no releases between them.
  const auto* first = std::get_if<KeyDownEvent>(&rec.inputs.front());
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->is_held);
  for (std::size_t i = 1; i + 1 < rec.inputs.size(); ++i) {
    const auto* k = std::get_if<KeyDownEvent>(&rec.inputs[i]);
    ASSERT_NE(k, nullptr) << i;
    EXPECT_TRUE(k->is_held);
    EXPECT_EQ(k->keystroke.key, "b");
  }
}

}  // namespace
}  // namespace ui::x11::test
