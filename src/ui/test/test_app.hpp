#pragma once
// ui::test: a headless application with a fake clock for view tests.
//
//   ui::test::TestApp t;
//   auto window = t.open_window<Root>([](ui::Window&, ui::App& app) {
//     return app.new_entity<Root>([](ui::Context<Root>& cx) { return Root(cx); });
//   });
//   t.simulate_keystrokes(window.id(), "ctrl-w v");
//   t.advance_clock(std::chrono::seconds(1));
//
// Teardown ends every task and window and then checks that no entity is
// left alive (a reference cycle between views aborts the test with a message).

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/check.hpp"
#include "ui/app.hpp"
#include "ui/platform/headless.hpp"

namespace ui::test {

// The keystroke as a keyboard would deliver it: parsed from binding syntax,
// with the text a US layout types for it (none while ctrl, alt, super or fn
// is held).
Keystroke typed_keystroke(std::string_view source);

class TestApp {
 public:
  TestApp();
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  App& app() { return *app_; }
  operator App&() { return *app_; }
  FakeClock& clock() { return *clock_; }
  HeadlessPlatform& platform() { return *platform_; }

  // Opens an in-memory window, active, of the given size and scale; the
  // test fails (aborts) if the window does not open.
  template <class T, class F>
  WindowHandle<T> open_window(F&& build_root, Size size = {1280, 800}, float scale = 1) {
    WindowOptions options;
    options.bounds = Bounds{{0, 0}, size};
    auto result = app_->open_window<T>(options, std::forward<F>(build_root));
    base::check(result.ok(), "test window failed to open");
    WindowHandle<T> handle = result.value();
    platform_window(handle.id()).set_bounds(Bounds{{0, 0}, size}, scale);
    run_until_idle();
    return handle;
  }
  Window& window(WindowId id);
  HeadlessWindow& platform_window(WindowId id);

  // White-space separated keystrokes ("ctrl-w v"), each pressed in turn.
  void simulate_keystrokes(WindowId window, std::string_view keystrokes);
  // Types each character of text as a key press.
  void simulate_input(WindowId window, std::string_view text);

  // The pointer, in window coordinates. Each call runs until idle.
  void simulate_mouse_move(WindowId window, Point at, std::optional<MouseButton> pressed = std::nullopt,
                           Modifiers modifiers = {});
  void simulate_mouse_down(WindowId window, Point at, MouseButton button = MouseButton::Left,
                           Modifiers modifiers = {}, int click_count = 1);
  void simulate_mouse_up(WindowId window, Point at, MouseButton button = MouseButton::Left,
                         Modifiers modifiers = {}, int click_count = 1);
  // Move there, press, release.
  void simulate_click(WindowId window, Point at, MouseButton button = MouseButton::Left,
                      Modifiers modifiers = {}, int click_count = 1);
  // Press at `from`, move in steps with the button held, release at `to`.
  void simulate_drag(WindowId window, Point from, Point to, int steps = 4);
  void simulate_scroll(WindowId window, Point at, ScrollDelta delta, Modifiers modifiers = {});
  void simulate_file_drop(WindowId window, Point at, std::vector<std::string> paths);

  // Elements of the last frame (drawn first when the window is dirty).
  const std::vector<ElementRecord>& elements(WindowId window);
  // The element whose id path is `id` or ends with "/id"; aborts the test
  // when there is none.
  const ElementRecord& element(WindowId window, std::string_view id);
  // Clicks the centre of that element; aborts when it has no hitbox.
  void click_on(WindowId window, std::string_view id, Modifiers modifiers = {}, int click_count = 1);
  // Texts painted in the last frame, in paint order.
  std::vector<std::string> texts(WindowId window);
  const Scene& scene(WindowId window);
  void draw(WindowId window);

  // Runs until idle, moves the fake clock, and runs until idle again, firing
  // what came due.
  void advance_clock(Duration by);
  // Runs turns until nothing is left to do now; waits (in real time) for
  // background jobs still in flight.
  void run_until_idle();
  // Runs turns, waiting for wakes from other threads, until done() holds or
  // the real-time timeout passes; returns done().
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  FakeClock* clock_;
  HeadlessPlatform* platform_;
  std::unique_ptr<App> app_;
};

// A view whose render is a function, for tests of elements that build their
// tree in place; tests replace `build` and notify to draw something else.
struct Scratch {
  using Build = std::function<AnyElement(Window&, Context<Scratch>&)>;
  Build build;
  AnyElement render(Window& w, Context<Scratch>& cx) { return build(w, cx); }
};

// A window of the given size and scale whose root view is a Scratch.
inline WindowHandle<Scratch> open_scratch(TestApp& t, Scratch::Build build, Size size = {1280, 800},
                                          float scale = 1) {
  return t.open_window<Scratch>(
      [&](Window&, App& app) { return app.new_entity<Scratch>([&](Context<Scratch>&) { return Scratch{build}; }); },
      size, scale);
}

}  // namespace ui::test
