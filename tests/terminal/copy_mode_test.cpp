// Copy mode on a pane with a real child: key sequences read back from the
// vi cursor, the selection, the pending count, the clipboard and the
// banner; entering, refusing and leaving; the search of "/", "?", "n", "N".

#include "terminal/mod/copy_mode.hpp"

#include <gtest/gtest.h>

#include "keymap/actions.hpp"
#include "terminal/mod/search.hpp"
#include "view_support.hpp"
#include "vt/parser.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

class CopyModeTest : public test::ViewTest {
 protected:
  void SetUp() override {
    pane_ = make_pane(std::vector<std::string>{"/bin/sh", "-c", "seq 200; exec cat"});
    term_ = term_of(pane_);
    ASSERT_NE(term_, nullptr);
    ASSERT_TRUE(wait_for_screen(*term_, "200\n"));
    window_ = show(pane_);
  }

  bool on() { return read(pane_).copy_mode.has_value(); }
  std::uint8_t kind() { return copy_mode_kind(read(pane_)); }
  vt::Point cursor() { return locked(*term_, [](vt::Term& t) { return t.vi_cursor(); }); }
  void place(vt::Point p) {
    locked(*term_, [p](vt::Term& t) {
      t.set_vi_cursor(p);
      return 0;
    });
  }
  int history() { return locked(*term_, [](vt::Term& t) { return static_cast<int>(t.history_size()); }); }
  int rows() { return locked(*term_, [](vt::Term& t) { return t.lines(); }); }
  std::size_t offset() { return locked(*term_, [](vt::Term& t) { return t.display_offset(); }); }
  int line_of(std::string_view text) {
    return locked(*term_, [text](vt::Term& t) {
      for (int l = -static_cast<int>(t.history_size()); l < t.lines(); ++l)
        if (vt::row_text(t, l, 0, t.cols() - 1) == text) return l;
      return 1 << 20;
    });
  }
  std::vector<std::string> banners() {
    std::vector<std::string> out;
    for (const auto& s : frame_texts(pane_, window_))
      if (s.starts_with("-- ")) out.push_back(s);
    return out;
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : log().events)
      if (const auto* n = std::get_if<terminal_event::Notice>(&e)) out.push_back(n->text);
    return out;
  }
  // Copy mode afresh, the vi cursor on `p`.
  void enter_at(vt::Point p) {
    if (on()) dispatch<zelta::CopyMode>(window_);
    dispatch<zelta::CopyMode>(window_);
    ASSERT_TRUE(on());
    place(p);
  }

  ui::Entity<TerminalPane> pane_;
  std::shared_ptr<vt::Locked<vt::Term>> term_;
  ui::WindowId window_{};
};

TEST_F(CopyModeTest, KeySequencesMoveCountAndSelect) {
  struct Case {
    std::string_view name;
    std::string_view keys;
    std::optional<vt::Point> cursor;  // nullopt: not checked
    std::optional<std::uint64_t> pending;
    std::uint8_t kind;
  };
  const int top = -history();
  const int bottom = rows() - 1;
  const Case cases[] = {
      {"CountThenMotion", "5 j", vt::Point{-45, 3}, std::nullopt, 0},
      {"TwoDigitCount", "1 0 j", vt::Point{-40, 3}, std::nullopt, 0},
      {"CountSaturatesAt99999", "1 0 0 0 0 0 0", vt::Point{-50, 3}, 99999, 0},
      {"ZeroAloneIsColumn0", "0", vt::Point{-50, 0}, std::nullopt, 0},
      {"HomeIsZero", "home", vt::Point{-50, 0}, std::nullopt, 0},
      {"HomeAfterACountIsADigit", "1 home j", vt::Point{-40, 3}, std::nullopt, 0},
      {"GThenAnotherKeyDropsTheG", "g j", vt::Point{-49, 3}, std::nullopt, 0},
      {"CountedGgGoesToTheTop", "5 g g", vt::Point{top, 0}, std::nullopt, 0},
      {"CountedGIgnoresTheCount", "3 shift-g", vt::Point{bottom, 0}, std::nullopt, 0},
      {"CountStaysPendingOverG", "4 g", vt::Point{-50, 3}, 4, 0},
      {"VStartsAVisualSelection", "v", std::nullopt, std::nullopt, 1},
      {"VTwiceClears", "v v", std::nullopt, std::nullopt, 0},
      {"VThenShiftVIsALineSelection", "v l shift-v", vt::Point{-50, 4}, std::nullopt, 2},
      {"CtrlVIsABlockSelection", "ctrl-v j l", vt::Point{-49, 4}, std::nullopt, 3},
      {"WordMotion", "w", vt::Point{-49, 0}, std::nullopt, 0},
      {"UnknownKeyIsSwallowed", "z", vt::Point{-50, 3}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    enter_at({-50, 3});
    t.simulate_keystrokes(window_, c.keys);
    ASSERT_TRUE(on());
    if (c.cursor) {
      EXPECT_EQ(cursor(), *c.cursor);
    }
    EXPECT_EQ(read(pane_).copy_mode->pending_count, c.pending);
    EXPECT_EQ(kind(), c.kind);
  }
  // "V" after "v" re-anchors the line selection at the cursor's place.
  enter_at({-50, 3});
  t.simulate_keystrokes(window_, "v l l shift-v");
  const auto range = locked(*term_, [](vt::Term& t) { return t.selection_range(); });
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->start, (vt::Point{-50, 0}));
  t.simulate_keystrokes(window_, "1 2");
  EXPECT_EQ(banners(), std::vector<std::string>{"-- V-LINE -- 12"});
}

TEST_F(CopyModeTest, YankEnterAndEscape) {
  const int line = line_of("150");
  // "yy" copies the cursor's line as a line and leaves.
  enter_at({line, 1});
  EXPECT_EQ(banners(), std::vector<std::string>{"-- COPY --"});
  const auto stack = t.window(window_).context_stack();
  ASSERT_FALSE(stack.empty());
  EXPECT_EQ(stack.back().identifiers(), std::vector<std::string>{"TerminalVi"});
  t.simulate_keystrokes(window_, "y y");
  EXPECT_EQ(clipboard(), "150\n");
  EXPECT_FALSE(on());
  EXPECT_TRUE(banners().empty());

  // "y" with a selection copies it and leaves.
  enter_at({line, 0});
  t.simulate_keystrokes(window_, "v");
  EXPECT_EQ(banners(), std::vector<std::string>{"-- VISUAL --"});
  t.simulate_keystrokes(window_, "l y");
  EXPECT_EQ(clipboard(), "15");
  EXPECT_FALSE(on());

  // Enter without a selection stays and copies nothing.
  enter_at({line, 0});
  t.app().write_clipboard(ui::ClipboardItem::text("before"));
  t.simulate_keystrokes(window_, "enter");
  EXPECT_TRUE(on());
  EXPECT_EQ(clipboard(), "before");

  // Escape clears a selection first, then leaves and returns to the bottom.
  t.simulate_keystrokes(window_, "v escape");
  EXPECT_TRUE(on());
  EXPECT_EQ(kind(), 0);
  ASSERT_GT(offset(), 0u);
  t.simulate_keystrokes(window_, "escape");
  EXPECT_FALSE(on());
  EXPECT_EQ(offset(), 0u);
  EXPECT_FALSE(locked(*term_, [](vt::Term& t) { return t.mode(vt::Mode::ViMode); }));

  // ctrl-b with a count pending scrolls one screen, not five (the vi
  // cursor, kept in view by the scroll, then climbs a screen's worth and
  // may take the view one line further).
  enter_at({0, 0});
  t.simulate_keystrokes(window_, "5 ctrl-b");
  EXPECT_GE(offset(), static_cast<std::size_t>(rows()));
  EXPECT_LE(offset(), static_cast<std::size_t>(rows() + 1));
  EXPECT_FALSE(read(pane_).copy_mode->pending_count.has_value());
  t.simulate_keystrokes(window_, "q");
  EXPECT_FALSE(on());
}

TEST_F(CopyModeTest, SlashQuestionNAndN) {
  enter_at({line_of("100"), 0});
  t.simulate_keystrokes(window_, "n");  // no search yet: nothing
  EXPECT_EQ(cursor(), (vt::Point{line_of("100"), 0}));

  t.simulate_input(window_, "/15");
  ASSERT_TRUE(read(pane_).search.has_value());
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "/15"));
  // The match is shown as the selection, which made the banner (and the
  // status bar) say VISUAL though nothing was selected.
  EXPECT_EQ(banners(), std::vector<std::string>{"-- COPY --"});
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "\u23ce go  esc"));
  t.simulate_keystrokes(window_, "enter");
  EXPECT_FALSE(read(pane_).search.has_value());
  EXPECT_TRUE(on());
  EXPECT_EQ(cursor(), (vt::Point{line_of("115"), 1}));
  ASSERT_TRUE(read(pane_).last_copy_search.has_value());
  EXPECT_EQ(read(pane_).last_copy_search->pattern, "(?i)15");
  t.simulate_keystrokes(window_, "n");
  EXPECT_EQ(cursor(), (vt::Point{line_of("150"), 0}));
  t.simulate_keystrokes(window_, "shift-n");
  EXPECT_EQ(cursor(), (vt::Point{line_of("115"), 1}));

  // After "?", "n" goes backward and "N" forward.
  t.simulate_input(window_, "?15");
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "?15"));
  t.simulate_keystrokes(window_, "enter");
  EXPECT_EQ(cursor(), (vt::Point{line_of("115"), 1}));
  t.simulate_keystrokes(window_, "n");
  EXPECT_EQ(cursor(), (vt::Point{line_of("15"), 0}));
  t.simulate_keystrokes(window_, "shift-n");
  EXPECT_EQ(cursor(), (vt::Point{line_of("115"), 1}));

  // A pattern that failed to compile closes the bar and keeps the last search.
  dispatch<zelta::SearchToggleRegex>(window_);
  t.simulate_input(window_, "/(");
  EXPECT_TRUE(read(pane_).search->error);
  t.simulate_keystrokes(window_, "enter");
  EXPECT_FALSE(read(pane_).search.has_value());
  EXPECT_EQ(read(pane_).last_copy_search->pattern, "(?i)15");
  EXPECT_FALSE(read(pane_).last_copy_search->forward);

  // Escape in the bar closes it and stays in copy mode.
  t.simulate_input(window_, "/1");
  t.simulate_keystrokes(window_, "escape");
  EXPECT_FALSE(read(pane_).search.has_value());
  EXPECT_TRUE(on());
}

// Showing a match scrolls the view, which drags the vi cursor into it; yet
// the match alone is selected, and every query of the bar searches from
// where the cursor was when the bar opened.
TEST_F(CopyModeTest, SearchBarSelectsTheMatchAloneFromItsOwnOrigin) {
  const auto selection = [this] { return locked(*term_, [](vt::Term& t) { return t.selection_range(); }); };
  enter_at({line_of("190"), 0});
  t.simulate_input(window_, "/15");
  ASSERT_GT(offset(), 0u) << "the match must be out of view for the test to mean anything";
  EXPECT_EQ(selection(), (vt::SelectionRange{{line_of("15"), 0}, {line_of("15"), 1}, false}));
  t.simulate_keystrokes(window_, "backspace");
  EXPECT_EQ(selection(), (vt::SelectionRange{{line_of("190"), 0}, {line_of("190"), 0}, false}));
}

// "n" and "N" searched the whole history in one go with the terminal's lock
// held, and a "/" or "?" committed while the bar was still searching left
// the cursor where it was and dropped the search: a costly pattern over a
// long history froze the window and the pane's output for seconds. Both go
// on in slices, the banner saying so, the next key ending them.
TEST_F(CopyModeTest, NAndACommitBeforeTheBarFoundGoOnInSlicesUntilTheNextKey) {
  // "needle 0" at the top, above more filler than two slices read, and
  // "needle 5" near the bottom.
  locked(*term_, [](vt::Term& t) {
    const auto lines = 2 * search_slice_bytes / static_cast<std::size_t>(t.cols()) + 10;
    vt::Options o = t.options();
    o.scrollback = lines + 300;
    t.set_options(o);
    std::string text = "\r\nneedle 0\r\n";
    const std::string filler(static_cast<std::size_t>(t.cols() - 1), 'x');
    for (std::size_t i = 0; i < lines; ++i) text += filler + "\r\n";
    vt::Parser().advance(t, text + "needle 5\r\nend");
    return 0;
  });
  const auto searching = [this] {
    const std::vector<std::string> b = banners();
    return !b.empty() && b.front() == "-- COPY -- searching\u2026";
  };
  const auto finish = [&] {
    for (int i = 0; i < 100'000 && searching(); ++i) t.advance_clock(search_slice_pause);
  };
  enter_at({line_of("end"), 0});
  t.simulate_input(window_, "?needle");
  t.simulate_keystrokes(window_, "enter");
  const vt::Point newest{line_of("needle 5"), 0};
  ASSERT_EQ(cursor(), newest);
  ASSERT_FALSE(searching());

  // "n" goes on backwards from "needle 5" through the filler.
  t.simulate_keystrokes(window_, "n");
  EXPECT_TRUE(searching()) << "searched to the top in one go";
  EXPECT_EQ(cursor(), newest);
  // Escape ends it and does nothing else: copy mode stays, and the
  // slices left would have moved the cursor.
  t.simulate_keystrokes(window_, "escape");
  EXPECT_FALSE(searching());
  EXPECT_TRUE(on());
  for (int i = 0; i < 10; ++i) t.advance_clock(search_slice_pause);
  EXPECT_EQ(cursor(), newest);
  // So does a key that is no command, or one with the Super or Fn key
  // held, the banner no longer saying "searching…" in the frame it draws.
  for (const std::string_view key : {"f5", "super-j"}) {
    SCOPED_TRACE(key);
    t.simulate_keystrokes(window_, "n");
    ASSERT_TRUE(searching());
    t.simulate_keystrokes(window_, key);
    EXPECT_FALSE(has_text(t.texts(window_), "-- COPY -- searching\u2026"));
    for (int i = 0; i < 10; ++i) t.advance_clock(search_slice_pause);
    EXPECT_EQ(cursor(), newest);
  }
  // Left to run, it lands on the match at the top.
  t.simulate_keystrokes(window_, "n");
  ASSERT_TRUE(searching());
  finish();
  EXPECT_EQ(cursor(), (vt::Point{line_of("needle 0"), 0}));

  // Enter in a bar whose search still goes on: the cursor goes to its
  // match once found.
  place({line_of("end"), 0});
  t.simulate_input(window_, "?needle 0");
  t.simulate_keystrokes(window_, "enter");
  ASSERT_FALSE(read(pane_).search.has_value());
  EXPECT_TRUE(searching());
  finish();
  EXPECT_EQ(cursor(), (vt::Point{line_of("needle 0"), 0}));
  EXPECT_EQ(read(pane_).last_copy_search->pattern, "(?i)needle 0");
}

// A visual selection in the history outlived Clear Scrollback: the banner
// went on saying "-- VISUAL --" over nothing, and after a motion "y" copied
// a character of the screen that was never selected.
TEST_F(CopyModeTest, ClearingTheHistoryEndsAVisualSelectionInIt) {
  enter_at({line_of("100"), 0});
  t.simulate_keystrokes(window_, "v j j");
  ASSERT_EQ(banners(), std::vector<std::string>{"-- VISUAL --"});
  dispatch<zelta::ClearScrollback>(window_);
  EXPECT_EQ(banners(), std::vector<std::string>{"-- COPY --"});
  t.app().write_clipboard(ui::ClipboardItem::text("before"));
  t.simulate_keystrokes(window_, "j k y");
  EXPECT_EQ(clipboard(), "before");
  EXPECT_TRUE(on());
}

TEST_F(CopyModeTest, EnteringIsRefusedWithANoticeAndClosesAnOpenSearchBar) {
  dispatch<zelta::Search>(window_);
  ASSERT_TRUE(read(pane_).search.has_value());
  dispatch<zelta::CopyMode>(window_);
  EXPECT_TRUE(on());
  EXPECT_FALSE(read(pane_).search.has_value());
  dispatch<zelta::CopyMode>(window_);
  EXPECT_FALSE(on());

  // A full-screen program has the terminal: cat writes the switch back.
  send_input(*read(pane_).pty, "\x1b[?1049h\n");
  ASSERT_TRUE(t.run_until([&] { return locked(*term_, [](vt::Term& t) { return t.alt_screen(); }); }, test::deadline));
  dispatch<zelta::CopyMode>(window_);
  EXPECT_FALSE(on());
  EXPECT_EQ(notices(), std::vector<std::string>{"copy mode isn't available while a full-screen program has the terminal"});

  // The shell has exited.
  pane_.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.exit_state = ExitState::exited(0); });
  dispatch<zelta::CopyMode>(window_);
  EXPECT_EQ(notices().back(), "the shell has exited \u2014 press \u23ce to restart it first");
}

TEST_F(CopyModeTest, APaneThatLostItsTerminalShowsNoBannerAndIgnoresKeys) {
  dispatch<zelta::CopyMode>(window_);
  ASSERT_TRUE(on());
  pane_.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.pty.reset(); });
  EXPECT_TRUE(banners().empty());
  const auto stack = t.window(window_).context_stack();
  EXPECT_EQ(stack.back().identifiers(), std::vector<std::string>{"Terminal"});
  t.simulate_keystrokes(window_, "5 enter");
  EXPECT_TRUE(on());
  EXPECT_FALSE(read(pane_).copy_mode->pending_count.has_value());
  dispatch<zelta::CopyMode>(window_);
  EXPECT_FALSE(on());
}

}  // namespace
}  // namespace zelta::terminal
