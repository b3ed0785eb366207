/*
 * Drives an App on a headless platform with a fake clock, so tests can type, point and pass time
 * without a display. The simulate_ methods send events to the HeadlessWindow and then run the app
 * until idle, so their effects are in place when the call returns. Queries by element, text or
 * scene go through elements(), which settles the app and redraws a dirty window before the frame
 * is read. Settling is done by run_until_idle, which waits in real time for background jobs while
 * the fake clock stands still.
 */
#include "ui/test/test_app.hpp"

#include <map>

namespace ui::test {
namespace {

// Gives the text a key types while shift is held: "a" becomes "A" by arithmetic, "1" becomes "!"
// through the table, and a key in neither group, such as "é", comes back unchanged.
std::string shifted(std::string_view key) {
  static const std::map<std::string_view, std::string_view> us = {
      {"`", "~"}, {"1", "!"}, {"2", "@"}, {"3", "#"}, {"4", "$"},  {"5", "%"},  {"6", "^"},
      {"7", "&"}, {"8", "*"}, {"9", "("}, {"0", ")"}, {"-", "_"},  {"=", "+"},  {"[", "{"},
      {"]", "}"}, {"\\", "|"}, {";", ":"}, {"'", "\""}, {",", "<"}, {".", ">"}, {"/", "?"}};
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
    return std::string(1, static_cast<char>(key[0] - 'a' + 'A'));
  if (auto it = us.find(key); it != us.end()) return std::string(it->second);
  return std::string(key);
}

// The key and shift state that type one character on a US layout.
Keystroke keystroke_for_char(std::string_view ch) {
  // The inverse of the table in shifted(). Change both together, or simulate_input and
  // simulate_keystrokes will disagree about a key.
  static const std::map<std::string_view, std::string_view> unshift = {
      {"~", "`"}, {"!", "1"}, {"@", "2"}, {"#", "3"}, {"$", "4"},  {"%", "5"},  {"^", "6"},
      {"&", "7"}, {"*", "8"}, {"(", "9"}, {")", "0"}, {"_", "-"},  {"+", "="},  {"{", "["},
      {"}", "]"}, {"|", "\\"}, {":", ";"}, {"\"", "'"}, {"<", ","}, {">", "."}, {"?", "/"}};
  Keystroke k;
  // The text stays the character itself while key names the physical key: "A" gives key "a" with
  // shift and text "A".
  k.text = std::string(ch);
  if (ch == " ") {
    k.key = "space";
  } else if (ch.size() == 1 && ch[0] >= 'A' && ch[0] <= 'Z') {
    k.key = std::string(1, static_cast<char>(ch[0] - 'A' + 'a'));
    k.modifiers.shift = true;
  } else if (auto it = unshift.find(ch); it != unshift.end()) {
    k.key = std::string(it->second);
    k.modifiers.shift = true;
  } else {
    k.key = std::string(ch);
  }
  return k;
}

// Reads the length of a UTF-8 sequence from the high bits of its first byte: 0xC3 >> 5 is 6, so
// "é" takes 2 bytes. Other leads fall through to 4, so the input must be valid UTF-8 and start at
// a character boundary.
std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
}

}  // namespace

Keystroke typed_keystroke(std::string_view source) {
  auto parsed = Keystroke::parse(source);
  base::check(parsed.has_value(), "test keystroke does not parse");
  Keystroke k = std::move(*parsed);
  const Modifiers& m = k.modifiers;
  // Shift is left out of this test because it changes the text instead of suppressing it.
  if (m.control || m.alt || m.platform || m.function) return k;
  if (k.key == "space") {
    k.text = " ";
  } else if (k.key == "enter") {
    k.text = "\r";
  } else if (k.key == "tab") {
    // The high-bit test admits one multi-byte character, whose size is above 1, while named keys
    // such as "escape" keep the text that parsing gave them.
    k.text = "\t";
  } else if (k.key.size() == 1 || static_cast<unsigned char>(k.key[0]) >= 0x80) {
    k.text = m.shift ? shifted(k.key) : k.key;
  }
  return k;
}

TestApp::TestApp() {
  auto clock = std::make_unique<FakeClock>();
  auto platform = std::make_unique<HeadlessPlatform>();
  // The raw pointers are taken before both owners are moved into the App, so they may be used only
  // while app_ lives.
  clock_ = clock.get();
  platform_ = platform.get();
  app_ = std::make_unique<App>(std::move(platform), std::move(clock));
}

TestApp::~TestApp() {
  app_->shut_down();
  base::check(app_->entity_count() == 0,
              "entities still alive after the test application shut down (a cycle of strong handles?)");
}

Window& TestApp::window(WindowId id) {
  Window* w = app_->window(id);
  base::check(w != nullptr, "no such test window");
  return *w;
}

HeadlessWindow& TestApp::platform_window(WindowId id) {
  // The static_cast relies on the constructor having given the App a HeadlessPlatform.
  return static_cast<HeadlessWindow&>(window(id).platform_window());
}

void TestApp::simulate_keystrokes(WindowId id, std::string_view keystrokes) {
  std::size_t i = 0;
  while (i < keystrokes.size()) {
    while (i < keystrokes.size() && keystrokes[i] == ' ') ++i;
    // [i, j) is one keystroke: "ctrl-w v" gives [0, 6) and then [7, 8). Only the space character
    // separates, so runs of spaces are skipped but a tab would join the token.
    std::size_t j = i;
    while (j < keystrokes.size() && keystrokes[j] != ' ') ++j;
    if (j > i) {
      // The window is looked up again for each key, since the key before may have closed it; the
      // check in window() then reports that.
      platform_window(id).send(KeyDownEvent{typed_keystroke(keystrokes.substr(i, j - i))});
      run_until_idle();
    }
    i = j;
  }
}

void TestApp::simulate_input(WindowId id, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = utf8_length(static_cast<unsigned char>(text[i]));
    platform_window(id).send(KeyDownEvent{keystroke_for_char(text.substr(i, n))});
    run_until_idle();
    i += n;
  }
}

void TestApp::simulate_mouse_move(WindowId id, Point at, std::optional<MouseButton> pressed,
                                  Modifiers modifiers) {
  platform_window(id).send(MouseMoveEvent{at, pressed, modifiers});
  run_until_idle();
}

void TestApp::simulate_mouse_down(WindowId id, Point at, MouseButton button, Modifiers modifiers,
                                  int click_count) {
  platform_window(id).send(MouseDownEvent{button, at, modifiers, click_count});
  run_until_idle();
}

void TestApp::simulate_mouse_up(WindowId id, Point at, MouseButton button, Modifiers modifiers,
                                int click_count) {
  platform_window(id).send(MouseUpEvent{button, at, modifiers, click_count});
  run_until_idle();
}

void TestApp::simulate_click(WindowId id, Point at, MouseButton button, Modifiers modifiers,
                             int click_count) {
  // Moving first lets hover state settle before the press.
  simulate_mouse_move(id, at, std::nullopt, modifiers);
  simulate_mouse_down(id, at, button, modifiers, click_count);
  simulate_mouse_up(id, at, button, modifiers, click_count);
}

void TestApp::simulate_drag(WindowId id, Point from, Point to, int steps) {
  simulate_mouse_move(id, from);
  simulate_mouse_down(id, from);
  for (int i = 1; i <= steps; ++i) {
    // With 4 steps from x = 0 to x = 100 the moves land on 25, 50, 75 and 100, so the last one is
    // already at `to`. With 0 steps there are no moves between press and release.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    simulate_mouse_move(id, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, MouseButton::Left);
  }
  simulate_mouse_up(id, to);
}

void TestApp::simulate_scroll(WindowId id, Point at, ScrollDelta delta, Modifiers modifiers) {
  simulate_mouse_move(id, at, std::nullopt, modifiers);
  platform_window(id).send(ScrollWheelEvent{at, delta, modifiers});
  run_until_idle();
}

void TestApp::simulate_file_drop(WindowId id, Point at, std::vector<std::string> paths) {
  for (auto phase : {FileDropEvent::Phase::Entered, FileDropEvent::Phase::Dropped})
    platform_window(id).send(FileDropEvent{phase, at, paths});
  run_until_idle();
}

void TestApp::draw(WindowId id) {
  window(id).draw();
  run_until_idle();
}

const std::vector<ElementRecord>& TestApp::elements(WindowId id) {
  // Pending work can still make the window dirty, so it must run before the check below.
  run_until_idle();
  Window& w = window(id);
  if (w.is_dirty()) w.draw();
  return w.elements();
}

const ElementRecord& TestApp::element(WindowId id, std::string_view name) {
  for (const auto& e : elements(id)) {
    const std::string& path = e.id;
    // "save" matches "toolbar/save" but not "autosave", since a '/' must come before the suffix.
    // With several matches the first in frame order wins.
    if (path == name || (path.size() > name.size() && path.ends_with(name) &&
                         path[path.size() - name.size() - 1] == '/'))
      return e;
  }
  base::fail("no element with that id in the last frame", __FILE__, __LINE__);
}

void TestApp::click_on(WindowId id, std::string_view name, Modifiers modifiers, int click_count) {
  const ElementRecord& e = element(id, name);
  base::check(e.has_hitbox, "clicked an element that has no hitbox");
  const Point centre{e.bounds.origin.x + e.bounds.size.width / 2, e.bounds.origin.y + e.bounds.size.height / 2};
  simulate_click(id, centre, MouseButton::Left, modifiers, click_count);
}

std::vector<std::string> TestApp::texts(WindowId id) {
  std::vector<std::string> out;
  for (const auto& e : elements(id))
    if (!e.text.empty()) out.push_back(e.text);
  return out;
}

const Scene& TestApp::scene(WindowId id) {
  // Called for its effect alone: the scene must come from an up-to-date frame.
  elements(id);
  return window(id).scene();
}

void TestApp::advance_clock(Duration by) {
  // Tasks spawned just before start first, so their timers count from now.
  run_until_idle();
  clock_->advance(by);
  run_until_idle();
}

void TestApp::run_until_idle() {
  // The limit uses the real clock because the fake one does not move here and would never reach
  // it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    while (app_->run_once()) {
    }
    if (!app_->has_pending_background()) return;
    base::check(std::chrono::steady_clock::now() < give_up, "background job never came back");
    // The wait is capped so that the limit above is tested again even if no wake arrives.
    app_->wait_for_wake(std::chrono::milliseconds(100));
  }
}

bool TestApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (app_->run_once()) {
    }
    // Tested before the timeout, so done() is asked at least once, even with a timeout of zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    app_->wait_for_wake(std::chrono::milliseconds(50));
  }
}

}  // namespace ui::test
