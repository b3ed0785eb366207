// The pane as a view on the headless back end: its overlays, read back from
// the texts of a frame, its grid rows, read back from the text a frame
// painted, and its key-down listener, read back from what a real child
// received.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/input/keyboard.hpp"
#include "terminal/mod/pump.hpp"
#include "terminal/mod/render.hpp"
#include "terminal/mod/spawn.hpp"
#include "ui/channel.hpp"
#include "ui/text_shaper.hpp"

namespace zelta::terminal {
namespace {

using test::screen;

// The fixed shaper of the headless back end, keeping the text of every row
// it paints: the grid's rows are painted text, not elements with a text.
class PaintedTextRecorder final : public ui::TextShaper {
 public:
  explicit PaintedTextRecorder(std::shared_ptr<std::vector<std::string>> painted) : painted_(std::move(painted)) {}
  std::shared_ptr<const ui::ShapedLine> shape_line(std::string_view text, float font_size,
                                                   std::span<const ui::TextRun> runs) override {
    return fixed_.shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ui::ShapedLine& line, std::size_t begin, std::size_t end, ui::Point, float,
                    const ui::ContentMask&, float, ui::Scene&) override {
    painted_->push_back(line.text.substr(begin, end - begin));
  }

 private:
  ui::FixedTextShaper fixed_;
  std::shared_ptr<std::vector<std::string>> painted_;
};

class PaneViewTest : public test::PaneTest {
 protected:
  // A window whose root view is the pane, with the focus on the pane.
  ui::WindowHandle<TerminalPane> show(const ui::Entity<TerminalPane>& pane) {
    auto window = t.open_window<TerminalPane>([&pane](ui::Window&, ui::App&) { return pane; }, {640, 360});
    window.update(t.app(), [](TerminalPane& p, ui::Window& w, ui::Context<TerminalPane>&) { w.focus(p.focus); });
    t.run_until_idle();
    return window;
  }

  // The texts of a new frame of the pane.
  std::vector<std::string> frame_texts(const ui::Entity<TerminalPane>& pane, ui::WindowId window) {
    pane.update(t.app(), [](TerminalPane&, ui::Context<TerminalPane>& cx) { cx.notify(); });
    return t.texts(window);
  }

  static std::vector<std::string> matching(const std::vector<std::string>& texts, std::string_view part) {
    std::vector<std::string> out;
    for (const auto& s : texts)
      if (s.find(part) != std::string::npos) out.push_back(s);
    return out;
  }

  // From here on, what each frame painted as text: grid rows and overlays.
  std::shared_ptr<std::vector<std::string>> record_painted_text() {
    auto painted = std::make_shared<std::vector<std::string>>();
    t.app().set_text_shaper(std::make_unique<PaintedTextRecorder>(painted));
    return painted;
  }

  // Whether a new frame of the pane paints a row holding `text`.
  bool frame_paints(const ui::Entity<TerminalPane>& pane, ui::WindowId window,
                    std::vector<std::string>& painted, std::string_view text) {
    painted.clear();
    frame_texts(pane, window);
    return !matching(painted, text).empty();
  }

  void scroll_to(vt::Locked<vt::Term>& term, int lines) {
    term.with_lock([lines](vt::Term& t) {
      t.scroll_display({vt::Scroll::Kind::Bottom});
      t.scroll_display({vt::Scroll::Kind::Lines, lines});
    });
  }
};

TEST_F(PaneViewTest, RootBoxFillsTheWindowAndItsGridSizesTheTerminalAndThePty) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  const ui::ElementRecord& root = t.element(window.id(), pane_element_id);
  EXPECT_EQ(root.bounds, (ui::Bounds{{0, 0}, {640, 360}}));
  const std::vector<ui::KeyContext> stack = t.window(window.id()).context_stack();
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.back().identifiers(), std::vector<std::string>{"Terminal"});
  ASSERT_TRUE(read(pane).grid_layout.has_value());

  // The grid that fits the box, not the 80 x 24 the child started with,
  // reached the terminal and the pseudo-terminal.
  const TerminalPane& p = read(pane);
  ASSERT_NE(p.grid.cols, 80u);
  ASSERT_NE(p.grid.rows, 24u);
  EXPECT_EQ(term->with_lock([](vt::Term& t) { return t.size(); }),
            (vt::Size{static_cast<int>(p.grid.cols), static_cast<int>(p.grid.rows)}));
  t.simulate_input(window.id(), "stty size");
  t.simulate_keystrokes(window.id(), "enter");
  // Typed before the shell's first prompt, the answer shares a line with
  // that prompt, so only its end is certain.
  const std::string size = std::to_string(p.grid.rows) + " " + std::to_string(p.grid.cols);
  EXPECT_TRUE(wait_for_screen(*term, size + "\n")) << screen(*term);
}

TEST_F(PaneViewTest, ScrolledBackPillCountsTheLinesAboveFromTheLastFrame) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "seq 3000; exec cat"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "3000"));
  auto window = show(pane);

  struct Case {
    int lines;
    const char* pill;
  };
  constexpr Case cases[] = {
      {1, "\u25b2 1 lines above"},
      {999, "\u25b2 999 lines above"},
      {2340, "\u25b2 2,340 lines above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    scroll_to(*term, c.lines);
    frame_texts(pane, window.id());  // records the offset
    EXPECT_EQ(matching(frame_texts(pane, window.id()), "lines above"), std::vector<std::string>{c.pill});
  }

  // Back at the bottom, or scrolled back but without a layout of an earlier
  // frame (a pane not drawn yet): no pill.
  scroll_to(*term, 0);
  frame_texts(pane, window.id());
  EXPECT_TRUE(matching(frame_texts(pane, window.id()), "lines above").empty());
  scroll_to(*term, 5);
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.grid_layout.reset(); });
  EXPECT_TRUE(matching(frame_texts(pane, window.id()), "lines above").empty());

  // A pane whose shell has ended shows the banner, never the pill.
  ASSERT_EQ(matching(frame_texts(pane, window.id()), "lines above").size(), 1u);
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.exit_state = ExitState::exited(0); });
  const auto texts = frame_texts(pane, window.id());
  EXPECT_TRUE(matching(texts, "lines above").empty());
  EXPECT_EQ(matching(texts, "press"), std::vector<std::string>{"[process exited with code 0] \u2014 press \u23ce to restart"});
}

TEST_F(PaneViewTest, ExitedBannerGivesTheCodeOrSaysNothingForASignal) {
  struct Case {
    const char* script;
    const char* banner;
  };
  constexpr Case cases[] = {
      {"exit 130", "[process exited with code 130] \u2014 press \u23ce to restart"},
      {"kill -KILL $$", "[process exited] \u2014 press \u23ce to restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", c.script});
    ASSERT_TRUE(wait_for_exit(pane));
    auto window = show(pane);
    EXPECT_EQ(matching(t.texts(window.id()), "press"), std::vector<std::string>{c.banner});
    // Wider than a narrow pane, the text was centred and cut at both ends;
    // it wraps inside the pane instead.
    const auto banner = [&]() -> ui::Bounds {
      for (const ui::ElementRecord& e : t.elements(window.id()))
        if (e.text == c.banner) return e.bounds;
      ADD_FAILURE() << "no banner";
      return {};
    };
    const float one_line = banner().size.height;
    t.platform_window(window.id()).set_bounds(ui::Bounds{{0, 0}, {240, 200}}, 1);
    t.run_until_idle();
    const ui::Bounds narrow = banner();
    EXPECT_GE(narrow.origin.x, 0.0f);
    EXPECT_LE(narrow.origin.x + narrow.size.width, 240.0f);
    EXPECT_GE(narrow.size.height, 2 * one_line) << "wrapped";
    t.window(window.id()).close();
    t.run_until_idle();
  }
}

// The badge shows a startup command waiting for its shell or for its
// restart; typed, running and finished commands show none.
TEST_F(PaneViewTest, StartupBadgeWhileArmedOrWaitingToRestart) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "exec cat"});
  auto window = show(pane);
  struct Case {
    StartupState state;
    std::vector<std::string> badge;
  };
  const Case cases[] = {
      {StartupState::None, {}},
      {StartupState::Armed, {"\u25b8 make watch"}},
      {StartupState::Typed, {}},
      {StartupState::Running, {}},
      {StartupState::RestartPending, {"\u21bb make watch"}},
      {StartupState::Done, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) {
      p.startup = StartupCommand{"make watch", OnExit::Restart};
      p.startup_state = c.state;
    });
    EXPECT_EQ(matching(frame_texts(pane, window.id()), "make watch"), c.badge);
  }
  // Armed, but the command is gone: no badge.
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) {
    p.startup.reset();
    p.startup_state = StartupState::Armed;
  });
  EXPECT_TRUE(matching(frame_texts(pane, window.id()), "make watch").empty());
}

TEST_F(PaneViewTest, KeysReachTheChildAndEnterRecordsPromptLinesWithoutIntegration) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "seq 100; exec cat"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "100"));
  auto window = show(pane);
  const auto cursor_line = [&] {
    return term->with_lock([](vt::Term& t) { return cursor_absolute_line(t.dropped_lines(), t.history_size(), t.cursor().line); });
  };

  // A key typed on a scrolled-back view goes to the child and returns the
  // view to the bottom.
  scroll_to(*term, 10);
  t.simulate_input(window.id(), "hi");
  EXPECT_EQ(term->with_lock([](vt::Term& t) { return t.display_offset(); }), 0u);
  ASSERT_TRUE(wait_for_screen(*term, "hi"));
  const std::uint64_t first = cursor_line();
  t.simulate_keystrokes(window.id(), "enter");
  // The line discipline echoes "hi", then cat writes it back.
  ASSERT_TRUE(t.run_until([&] { return screen(*term).find("hi\nhi") != std::string::npos; })) << screen(*term);

  t.simulate_input(window.id(), "yo");
  ASSERT_TRUE(wait_for_screen(*term, "yo"));
  const std::uint64_t second = cursor_line();
  t.simulate_keystrokes(window.id(), "enter");
  ASSERT_TRUE(t.run_until([&] { return screen(*term).find("yo\nyo") != std::string::npos; })) << screen(*term);
  EXPECT_EQ(read(pane).prompt_lines, (std::vector<std::uint64_t>{first, second}));

  // Shift+Enter still sends "\r" but records nothing; nor does any Enter
  // once the shell has sent an integration mark.
  t.simulate_input(window.id(), "s");
  t.simulate_keystrokes(window.id(), "shift-enter");
  ASSERT_TRUE(t.run_until([&] { return screen(*term).find("s\ns") != std::string::npos; })) << screen(*term);
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.integration_seen = true; });
  t.simulate_input(window.id(), "i");
  t.simulate_keystrokes(window.id(), "enter");
  ASSERT_TRUE(t.run_until([&] { return screen(*term).find("i\ni") != std::string::npos; })) << screen(*term);
  EXPECT_EQ(read(pane).prompt_lines.size(), 2u);

  // Broadcast: the bytes go out as an event too; a key that encodes to
  // nothing is neither sent nor broadcast.
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.broadcast = true; });
  t.simulate_keystrokes(window.id(), "super-x ctrl-1 ctrl-c");
  std::vector<std::string> broadcast;
  for (const auto& e : log().events)
    if (auto* b = std::get_if<terminal_event::BroadcastInput>(&e)) broadcast.push_back(b->bytes);
  EXPECT_EQ(broadcast, std::vector<std::string>{"\x03"});
  EXPECT_TRUE(wait_for_exit(pane)) << "ctrl-c reached cat as an interrupt";
}

TEST_F(PaneViewTest, EnterOnAnExitedPaneRestartsItsCommandAndOtherKeysDoNothing) {
  zelta::test::TempDir dir("zelta-respawn");
  const std::string flag = (dir.path() / "second").string();
  auto pane = make_pane(std::vector<std::string>{
      "/bin/sh", "-c", "if [ -e '" + flag + "' ]; then echo second run; exec cat; fi; exit 3"});
  ASSERT_TRUE(wait_for_exit(pane));
  auto window = show(pane);
  std::FILE* f = std::fopen(flag.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  t.simulate_input(window.id(), "x");
  t.run_until_idle();
  EXPECT_FALSE(read(pane).exit_state.running);
  EXPECT_FALSE(read(pane).pty.has_value());

  t.simulate_keystrokes(window.id(), "shift-enter");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr) << "Enter started the command again";
  EXPECT_TRUE(read(pane).exit_state.running);
  EXPECT_TRUE(wait_for_screen(*term, "second run")) << screen(*term);
  EXPECT_TRUE(matching(t.texts(window.id()), "press").empty()) << "the banner is gone";
}

// The pane used to let go of its terminal together with its child, and the
// grid drew nothing for a pane without one: what a failing program printed
// vanished the moment the banner announced the failure.
TEST_F(PaneViewTest, ExitedPaneKeepsShowingWhatItsChildPrintedUntilEnterRestartsOnAFreshScreen) {
  zelta::test::TempDir dir("zelta-ended");
  const std::string flag = (dir.path() / "ran").string();
  // The first run prints and fails; the restart finds the flag and waits.
  auto pane = make_pane(std::vector<std::string>{
      "/bin/sh", "-c",
      "if [ -e '" + flag + "' ]; then exec cat; fi; : > '" + flag +
          "'; echo first line; seq 100; echo important error message; exit 3"});
  ASSERT_TRUE(wait_for_exit(pane));
  const auto painted = record_painted_text();
  auto window = show(pane);

  EXPECT_TRUE(frame_paints(pane, window.id(), *painted, "important error message"));
  EXPECT_EQ(matching(*painted, "press"),
            std::vector<std::string>{"[process exited with code 3] \u2014 press \u23ce to restart"});
  EXPECT_FALSE(frame_paints(pane, window.id(), *painted, "first line")) << "scrolled off the screen";
  // The screen is fitted to a smaller pane, which still shows its last lines.
  t.platform_window(window.id()).set_bounds(ui::Bounds{{0, 0}, {640, 120}}, 1);
  t.run_until_idle();
  EXPECT_TRUE(frame_paints(pane, window.id(), *painted, "important error message"));

  // The wheel scrolls back through the scrollback; other keys do nothing.
  t.simulate_scroll(window.id(), {100, 100}, {ui::ScrollDelta::Unit::Lines, {0, 200}});
  EXPECT_TRUE(frame_paints(pane, window.id(), *painted, "first line"));
  t.simulate_input(window.id(), "x");
  t.run_until_idle();
  EXPECT_FALSE(read(pane).pty.has_value());
  EXPECT_TRUE(frame_paints(pane, window.id(), *painted, "first line"));

  // Enter starts the command again on a fresh terminal, without the marks
  // that were lines of the old one.
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) {
    p.prompt_lines = {3, 40};
    p.integration_seen = true;
  });
  t.simulate_keystrokes(window.id(), "enter");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  EXPECT_TRUE(read(pane).exit_state.running);
  EXPECT_TRUE(read(pane).prompt_lines.empty());
  EXPECT_FALSE(read(pane).integration_seen);
  t.run_until_idle();
  EXPECT_EQ(screen(*term).find("important"), std::string::npos) << screen(*term);
  EXPECT_FALSE(frame_paints(pane, window.id(), *painted, "important error message"));
  EXPECT_FALSE(frame_paints(pane, window.id(), *painted, "first line"));
}

// A child's end comes as two messages, which can arrive in two batches; an
// Enter pressed between them restarted the shell, and the late "exit" then
// dropped the new shell's handle. Whatever a replaced child still sends is
// dropped.
TEST_F(PaneViewTest, AReplacedChildsLateMessagesLeaveTheChildStartedAfterIt) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "exec cat"});
  ASSERT_NE(term_of(pane), nullptr);
  auto [tx, rx] = ui::channel<PaneMsg>(t.app());
  pane.update(t.app(), [&rx](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    start_event_pump(cx, std::move(rx), p.child_serial);  // as the replaced child's own pump
    respawn_shell(p, cx);
  });
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  const std::string title = read(pane).title;
  ASSERT_TRUE(tx.send(PaneMsg{pane_msg::Term{TermEvent{ChildExit{3 << 8}}}}));
  ASSERT_TRUE(tx.send(PaneMsg{pane_msg::Term{TermEvent{vt::Event{vt::TitleSet{"stale"}}}}}));
  ASSERT_TRUE(tx.send(PaneMsg{pane_msg::Term{TermEvent{vt::Event{vt::Exit{}}}}}));
  t.run_until_idle();

  const TerminalPane& p = read(pane);
  EXPECT_TRUE(p.pty.has_value());
  EXPECT_TRUE(p.exit_state.running);
  EXPECT_EQ(p.title, title);
  EXPECT_EQ(term_of(pane), term);
  // The new child still answers.
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { send_input(*p.pty, "still here\n"); });
  EXPECT_TRUE(wait_for_screen(*term, "still here\nstill here")) << screen(*term);
}

// Threads: each pane's PTY thread parses a burst and reports its child's end
// while the UI thread draws frames from the same terminal; afterwards the UI
// thread alone draws and scrolls the terminal, as the PTY thread winds down.
TEST_F(PaneViewTest, FramesDrawnThroughTheChildsEndKeepItsWholeLastScreen) {
  const auto painted = record_painted_text();
  constexpr int rounds = 4;
  constexpr int panes_per_round = 3;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<ui::Entity<TerminalPane>> panes;
    std::vector<ui::WindowId> windows;
    for (int i = 0; i < panes_per_round; ++i) {
      panes.push_back(make_pane(std::vector<std::string>{"/bin/sh", "-c", "seq 20000; echo last words; exit 7"}));
      windows.push_back(show(panes.back()).id());
    }
    const auto all_ended = [&] {
      bool ended = true;
      for (int i = 0; i < panes_per_round; ++i) {
        frame_texts(panes[i], windows[i]);
        ended = ended && !read(panes[i]).pty.has_value();
      }
      return ended;
    };
    ASSERT_TRUE(t.run_until(all_ended, test::deadline));
    for (int i = 0; i < panes_per_round; ++i) {
      EXPECT_TRUE(frame_paints(panes[i], windows[i], *painted, "last words"));
      EXPECT_TRUE(frame_paints(panes[i], windows[i], *painted, "19999"));
      t.simulate_scroll(windows[i], {100, 100}, {ui::ScrollDelta::Unit::Lines, {0, 30}});
      EXPECT_FALSE(frame_paints(panes[i], windows[i], *painted, "last words")) << "scrolled back";
      t.window(windows[i]).close();
    }
    t.run_until_idle();
  }
}

}  // namespace
}  // namespace zelta::terminal
