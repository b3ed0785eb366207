// The scrollback search: the pattern a query becomes, where a search steps
// on from, and the bar on a pane with a real child, read back from the
// terminal's selection and view and from the bar's frame.

#include "terminal/mod/search.hpp"

#include <gtest/gtest.h>

#include "config/theme/presets.hpp"
#include "keymap/actions.hpp"
#include "support/sprite_shaper.hpp"
#include "view_support.hpp"
#include "vt/parser.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

TEST(BuildSearchRegex, EscapesQuotesAndWrapsByOption) {
  struct Case {
    std::string_view name;
    SearchOptions options;
    std::string_view query;
    std::string_view pattern;
  };
  const Case cases[] = {
      {"PlainTextIsEscaped", {}, "a.b", "(?i)a\\.b"},
      {"EverySpecialCharacter", {}, "$()*+.?[\\]^{|}", "(?i)\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}"},
      {"SpacesAndOtherPunctuationStay", {}, "a b-c/d", "(?i)a b-c/d"},
      {"RegexIsUsedAsTyped", {.regex = true}, "a.b|c", "(?i)a.b|c"},
      {"CaseSensitive", {.case_sensitive = true}, "Foo", "(?-i)Foo"},
      {"WholeWordAroundAGroup", {.whole_word = true}, "cat", "(?i)(?-u:\\b)(?:cat)(?-u:\\b)"},
      {"AllThree", {true, true, true}, "a|b", "(?-i)(?-u:\\b)(?:a|b)(?-u:\\b)"},
      {"EmptyQuery", {}, "", "(?i)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(build_search_regex(c.options, c.query), c.pattern);
  }
}

TEST(BuildSearchRegex, OptionsChangeWhatMatches) {
  vt::Term term({40, 2}, vt::Options{}, [](vt::Event&&) {});
  vt::Parser parser;
  parser.advance(term, std::string_view("axb a.b foo Foo concatenate cat"));
  struct Case {
    std::string_view name;
    SearchOptions options;
    std::string_view query;
    vt::Direction direction;
    std::optional<vt::Match> match;
  };
  const Case cases[] = {
      {"DotIsADotWithoutRegex", {}, "a.b", vt::Direction::Forward, vt::Match{{0, 4}, {0, 6}}},
      {"DotIsAnyCharacterWithRegex", {.regex = true}, "a.b", vt::Direction::Forward, vt::Match{{0, 0}, {0, 2}}},
      {"CapitalsDoNotMakeItCaseSensitive", {}, "Foo", vt::Direction::Forward, vt::Match{{0, 8}, {0, 10}}},
      {"CaseSensitiveSkipsLowerCase", {.case_sensitive = true}, "Foo", vt::Direction::Forward,
       vt::Match{{0, 12}, {0, 14}}},
      {"WholeWordSkipsLettersInsideAWord", {.whole_word = true}, "cat", vt::Direction::Forward,
       vt::Match{{0, 28}, {0, 30}}},
      {"WithoutWholeWordTheFirstIsInside", {}, "cat", vt::Direction::Forward, vt::Match{{0, 19}, {0, 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto pattern = vt::SearchPattern::compile(build_search_regex(c.options, c.query));
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(vt::search(term, *pattern, {0, 0}, c.direction), c.match);
  }
  EXPECT_FALSE(vt::SearchPattern::compile(build_search_regex({.regex = true}, "(")).ok());
  EXPECT_TRUE(vt::SearchPattern::compile(build_search_regex({}, "(")).ok());
}

TEST(SearchOrigin, StepsBesideTheMatchAndStaysInTheBuffer) {
  // 10 columns, 5 screen lines, 20 lines of history.
  struct Case {
    std::string_view name;
    vt::Match match;
    vt::Direction direction;
    vt::Point origin;
  };
  constexpr auto back = vt::Direction::Backward;
  constexpr auto fwd = vt::Direction::Forward;
  const Case cases[] = {
      {"BackwardTheCellBeforeTheStart", {{3, 4}, {3, 6}}, back, {3, 3}},
      {"BackwardFromColumn0GoesToTheLineAbove", {{3, 0}, {3, 2}}, back, {2, 9}},
      {"EnterOnAMatchInTheLastColumn", {{3, 9}, {3, 9}}, back, {3, 8}},
      // Past either end the step goes on from the other end, so a match in
      // the first or the last cell is not found again in place.
      {"BackwardAboveTheOldestLineWraps", {{-20, 0}, {-20, 3}}, back, {4, 9}},
      {"ForwardTheCellAfterTheEnd", {{-5, 2}, {-5, 5}}, fwd, {-5, 6}},
      {"ShiftEnterOnAMatchEndingInTheLastColumn", {{2, 7}, {2, 9}}, fwd, {3, 0}},
      {"ForwardBelowTheLastScreenLineWraps", {{4, 7}, {4, 9}}, fwd, {-20, 0}},
      {"AColumnPastTheLastIsClamped", {{1, 0}, {1, 30}}, fwd, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(origin_beside_match(c.match, c.direction, 20, 5, 10), c.origin);
  }
  EXPECT_EQ(search_direction(SearchMode::Scrollback), vt::Direction::Backward);
  EXPECT_EQ(search_direction(SearchMode::CopyBackward), vt::Direction::Backward);
  EXPECT_EQ(search_direction(SearchMode::CopyForward), vt::Direction::Forward);
}

class SearchBarTest : public test::ViewTest {
 protected:
  // "needle 1" far up in the history, "needle 2" on the screen.
  void SetUp() override {
    pane_ = make_pane(std::vector<std::string>{"/bin/sh", "-c",
                                               "seq 20; echo needle 1; seq 200; echo needle 2; seq 3; exec cat"});
    term_ = term_of(pane_);
    ASSERT_NE(term_, nullptr);
    ASSERT_TRUE(wait_for_screen(*term_, "needle 2\n1\n2\n3"));
    window_ = show(pane_);
  }

  std::optional<vt::SelectionRange> selection() {
    return locked(*term_, [](vt::Term& t) { return t.selection_range(); });
  }
  std::size_t offset() { return locked(*term_, [](vt::Term& t) { return t.display_offset(); }); }
  const std::optional<SearchState>& bar() { return read(pane_).search; }
  int line_of(std::string_view text) {
    return locked(*term_, [text](vt::Term& t) {
      for (int l = -static_cast<int>(t.history_size()); l < t.lines(); ++l)
        if (vt::row_text(t, l, 0, t.cols() - 1) == text) return l;
      return 1 << 20;
    });
  }
  ui::Hsla border_of_bar() {
    const ui::Bounds b = t.element(window_, "search-bar").bounds;
    for (const ui::Quad& q : t.scene(window_).quads)
      if (q.bounds == b) return q.border_color;
    ADD_FAILURE() << "no quad for the search bar";
    return {};
  }
  vt::SelectionRange on_line(std::string_view text, int c0, int c1) {
    const int l = line_of(text);
    return {{l, c0}, {l, c1}, false};
  }

  ui::Entity<TerminalPane> pane_;
  std::shared_ptr<vt::Locked<vt::Term>> term_;
  ui::WindowId window_{};
};

TEST_F(SearchBarTest, TypingFindsTheNewestMatchAndEnterStepsOlderWrappingAround) {
  dispatch<zelta::Search>(window_);
  ASSERT_TRUE(bar().has_value());
  EXPECT_FALSE(selection().has_value()) << "opening does not search";
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "type to search"));

  t.simulate_input(window_, "needle");
  EXPECT_EQ(selection(), on_line("needle 2", 0, 5));
  EXPECT_EQ(offset(), 0u) << "a match in view does not move the view";
  const auto texts = frame_texts(pane_, window_);
  EXPECT_TRUE(has_text(texts, "/needle"));
  EXPECT_TRUE(has_text(texts, "\u23ce older  \u21e7\u23ce newer  esc"));
  EXPECT_EQ(border_of_bar(), read(pane_).theme->ansi[4]);
  // A click on the bar is not a click on the cells below it: the match
  // stays selected.
  const ui::Bounds b = t.element(window_, "search-bar").bounds;
  t.simulate_click(window_, {b.origin.x + 6, b.origin.y + b.size.height / 2});
  EXPECT_EQ(selection(), on_line("needle 2", 0, 5));

  // Older: "needle 1" is far up, so it comes to the middle row.
  t.simulate_keystrokes(window_, "enter");
  const int first = line_of("needle 1");
  EXPECT_EQ(selection(), on_line("needle 1", 0, 5));
  const int rows = locked(*term_, [](vt::Term& t) { return t.lines(); });
  EXPECT_EQ(offset(), static_cast<std::size_t>(rows / 2 - first));
  // Past the oldest it wraps to the newest; Shift+Enter steps newer and
  // wraps the other way.
  t.simulate_keystrokes(window_, "enter");
  EXPECT_EQ(selection(), on_line("needle 2", 0, 5));
  t.simulate_keystrokes(window_, "shift-enter");
  EXPECT_EQ(selection(), on_line("needle 1", 0, 5));

  // Chords are not query text and reach nobody; Escape closes and clears.
  t.simulate_keystrokes(window_, "ctrl-f");
  EXPECT_EQ(bar()->query, "needle");
  t.simulate_keystrokes(window_, "escape");
  EXPECT_FALSE(bar().has_value());
  EXPECT_FALSE(selection().has_value());
  EXPECT_FALSE(has_element(window_, "search-bar"));
}

// The bar is ANSI black, a dark slate under catppuccin-latte, where the
// dark foreground moved just far enough toward white left the typed query
// at 3 : 1, the faintest of any preset. The query reads at the ratio of
// body text in every preset; the hints, the toggles and the "lines above"
// chip, which share the chip's colours, at least at the faint one.
TEST_F(SearchBarTest, TheQueryAndTheHintsStandOutFromTheBarInEveryPreset) {
  t.app().set_text_shaper(std::make_unique<zelta::test::SpriteShaper>());
  // Each preset's frame, and the least ratio of the glyphs in the text
  // holding `part` and in the element `id`.
  struct Least {
    std::optional<float> text, element;
  };
  auto measure = [&](std::string_view name, std::string_view part, std::string_view id) {
    pane_.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      p.theme = std::make_shared<const config::Theme>(config::Theme::resolve({}, name));
      cx.notify();
    });
    t.draw(window_);
    Least least;
    for (const ui::ElementRecord& e : t.elements(window_))
      if (e.text.find(part) != std::string::npos) least.text = zelta::test::least_contrast(t.scene(window_), e.bounds);
    least.element = zelta::test::least_contrast(t.scene(window_), t.element(window_, id).bounds);
    return least;
  };
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle");
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const Least bar = measure(name, "/needle", "search-bar");
    ASSERT_TRUE(bar.text && bar.element);
    EXPECT_GE(*bar.text, config::typed_text_contrast) << "the query";
    EXPECT_GE(*bar.element, config::faint_text_contrast) << "the hints and the toggles";
  }
  t.simulate_keystrokes(window_, "escape");
  locked(*term_, [](vt::Term& t) { t.scroll_display({vt::Scroll::Kind::Lines, 40}); });
  t.draw(window_);  // the chip counts the lines from the last frame's layout
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const Least pill = measure(name, "lines above", "terminal-pane");
    ASSERT_TRUE(pill.text);
    EXPECT_GE(*pill.text, config::faint_text_contrast) << "the lines above";
  }
}

// A paste while the bar was open went to the shell behind it. It goes into
// the query as one line, each control character one blank as in every
// other field: a tab or an escape was dropped, joining the words around it.
TEST_F(SearchBarTest, APasteWhileTheBarIsOpenGoesIntoTheQuery) {
  for (const char* pasted : {"needle\n2", "needle\t2", "needle\x1b" "2", "needle\xc2\x9b" "2"}) {
    SCOPED_TRACE(pasted);
    dispatch<zelta::Search>(window_);
    t.app().write_clipboard(ui::ClipboardItem::text(pasted));
    dispatch<zelta::Paste>(window_);
    ASSERT_TRUE(bar().has_value());
    EXPECT_EQ(bar()->query, "needle 2");
    EXPECT_EQ(selection(), on_line("needle 2", 0, 7));
    dispatch<zelta::Search>(window_);  // closes the bar
    ASSERT_FALSE(bar().has_value());
  }
  dispatch<zelta::Search>(window_);
  t.app().write_clipboard(ui::ClipboardItem::text(std::string(1 << 20, 'x')));
  dispatch<zelta::Paste>(window_);
  EXPECT_EQ(bar()->query.size(), max_search_query_bytes);
}

// Output that comes while the bar is open moves the match up with the
// text; Enter still steps on from it, to the next older match.
TEST_F(SearchBarTest, EnterStepsOnFromAMatchThatOutputMoved) {
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle");
  ASSERT_EQ(selection(), on_line("needle 2", 0, 5));
  send_input(*read(pane_).pty, "more\nmore\nmore\n");
  ASSERT_TRUE(wait_for_screen(*term_, "more\nmore\nmore\nmore\nmore\nmore"));
  t.simulate_keystrokes(window_, "enter");
  EXPECT_EQ(selection(), on_line("needle 1", 0, 5));
  t.simulate_keystrokes(window_, "shift-enter");
  EXPECT_EQ(selection(), on_line("needle 2", 0, 5));
}

// A scroll region at the top feeds the history while the rows below it stay
// put, their line numbers growing: a match on such a row was moved onto a
// row of the region, the shown selection staying on the match, and
// Shift+Enter stepped on from the region, finding the same match again.
TEST_F(SearchBarTest, AMatchBelowAScrollRegionAtTheTopStaysOnItsRow) {
  const ui::Entity<TerminalPane> pane = make_pane(
      std::vector<std::string>{"/bin/sh", "-c", "stty -echo; echo needle 1; seq 30; echo needle 2; exec cat"});
  const std::shared_ptr<vt::Locked<vt::Term>> term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(wait_for_screen(*term, "30\nneedle 2"));
  const ui::WindowId window = show(pane);
  dispatch<zelta::Search>(window);
  t.simulate_input(window, "needle");
  const auto row_of = [&](std::string_view text) {
    return locked(*term, [text](vt::Term& t) {
      for (int l = -static_cast<int>(t.history_size()); l < t.lines(); ++l)
        if (vt::row_text(t, l, 0, t.cols() - 1) == text) return l;
      return 1 << 20;
    });
  };
  const int row = row_of("needle 2");
  const auto selected = [&] { return locked(*term, [](vt::Term& t) { return t.selection_range(); }); };
  ASSERT_EQ(selected(), (vt::SelectionRange{{row, 0}, {row, 5}, false}));
  // The region is every row above the match; three lines leave it.
  const std::string at = std::to_string(row);
  send_input(*read(pane).pty, "\x1b[1;" + at + "r\x1b[" + at + ";1Hone\ntwo\nthree\n");
  ASSERT_TRUE(wait_for_screen(*term, "three\n\nneedle 2"));
  ASSERT_EQ(row_of("needle 2"), row);
  const auto match_on_its_row = [&] {
    const std::optional<SearchState>& bar = read(pane).search;
    const std::optional<vt::Match> match =
        locked(*term, [&bar](vt::Term& t) { return current_match(*bar, t); });
    return match && match->start == vt::Point{row, 0} && match->end == vt::Point{row, 5};
  };
  EXPECT_TRUE(t.run_until(match_on_its_row, std::chrono::seconds(5)));
  // Newer than the newest match: around to the oldest.
  t.simulate_keystrokes(window, "shift-enter");
  EXPECT_EQ(selected(), (vt::SelectionRange{{row_of("needle 1"), 0}, {row_of("needle 1"), 5}, false}));
}

// A new width re-wraps the text under the match, which kept its old line
// and column: Enter then stepped on from whatever text lay there now,
// skipping dozens of matches or going back over visited ones, and the
// match was no longer shown.
TEST_F(SearchBarTest, TheMatchMovesWithItsTextWhenTheWidthChanges) {
  std::string tokens;
  for (int i = 10; i < 100; ++i) tokens += "w" + std::to_string(i) + " ";
  locked(*term_, [&tokens](vt::Term& t) {
    vt::Parser().advance(t, tokens + "\r\n");
    return 0;
  });
  // The three cells from the match's start, read across wrapped rows.
  const auto match_text = [this] {
    return locked(*term_, [](vt::Term& t) {
      const std::optional<vt::SelectionRange> range = t.selection_range();
      if (!range) return std::string("<none>");
      std::string text;
      vt::Point p = range->start;
      for (int i = 0; i < 3; ++i, p = p.col + 1 < t.cols() ? vt::Point{p.line, p.col + 1} : vt::Point{p.line + 1, 0})
        text += static_cast<char>(t.row(p.line)[p.col].ch());
      return text;
    });
  };
  const auto resize = [this](float width) {
    t.platform_window(window_).set_bounds(ui::Bounds{{0, 0}, {width, 360}}, 1);
    t.draw(window_);
  };
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "w9");
  t.simulate_keystrokes(window_, "enter");
  ASSERT_EQ(match_text(), "w98");
  const std::uint64_t wide = read(pane_).grid.cols;
  resize(400);
  ASSERT_LT(read(pane_).grid.cols, wide);
  EXPECT_EQ(match_text(), "w98") << "shown where its text went";
  t.simulate_keystrokes(window_, "enter");
  EXPECT_EQ(match_text(), "w97");
  resize(640);
  t.simulate_keystrokes(window_, "shift-enter");
  EXPECT_EQ(match_text(), "w98");
}

// Long lines re-wrap to more rows when the pane narrows, so the view's
// offset no longer reached the match: it was carried with its text but left
// out of sight. A match in view stays in view; one the user scrolled away
// from does not pull the view back.
TEST_F(SearchBarTest, AMatchInViewStaysInViewWhenTheWidthChanges) {
  std::string lines;
  for (int i = 100; i < 200; ++i)
    lines += std::to_string(i) + " " + std::string(120, 'x') + " needle-" + std::to_string(i) + "\r\n";
  locked(*term_, [&lines](vt::Term& t) {
    vt::Parser().advance(t, lines);
    return 0;
  });
  const auto resize = [this](float width) {
    t.platform_window(window_).set_bounds(ui::Bounds{{0, 0}, {width, 360}}, 1);
    t.draw(window_);
  };
  const auto match_in_view = [this] {
    return locked(*term_, [](vt::Term& t) {
      const std::optional<vt::SelectionRange> range = t.selection_range();
      const int top = -static_cast<int>(t.display_offset());
      return range && range->start.line >= top && range->start.line < top + t.lines() &&
             vt::row_text(t, range->start.line, range->start.col, range->start.col + 9) == "needle-130";
    });
  };
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle-130");
  ASSERT_TRUE(match_in_view());
  ASSERT_GT(offset(), 0u);
  for (const float width : {400.0f, 640.0f, 300.0f}) {
    resize(width);
    EXPECT_TRUE(match_in_view()) << width;
  }
  locked(*term_, [](vt::Term& t) {
    t.scroll_display({vt::Scroll::Kind::Bottom});
    return 0;
  });
  resize(640);
  EXPECT_EQ(offset(), 0u);
}

// A costly pattern over a long history froze the window for seconds at
// every keystroke: the whole search ran in the key's handler with the
// terminal's lock held. What one slice cannot finish goes on in slices with
// pauses between them; the bar says it is searching, and the next key (or
// Escape) replaces it at once.
TEST_F(SearchBarTest, ASearchLongerThanASliceGoesOnInSlicesAndTheNextKeyReplacesIt) {
  // The only "needle 0" at the top, above more filler than two slices read:
  // a search from the bottom goes through all of it.
  locked(*term_, [](vt::Term& t) {
    const auto lines = 2 * search_slice_bytes / static_cast<std::size_t>(t.cols()) + 10;
    vt::Options o = t.options();
    o.scrollback = lines + 100;
    t.set_options(o);
    std::string text = "\r\nneedle 0\r\n";
    const std::string filler(static_cast<std::size_t>(t.cols() - 1), 'x');
    for (std::size_t i = 0; i < lines; ++i) text += filler + "\r\n";
    vt::Parser().advance(t, text + "needle 3");
    return 0;
  });
  const auto finish = [this] {
    for (int i = 0; i < 100'000 && bar() && bar()->running; ++i) t.advance_clock(search_slice_pause);
  };
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle 0");
  ASSERT_TRUE(bar()->running.has_value()) << "searched to the end in one go";
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "searching\u2026"));
  // Backspace searches "needle " at once, finding "needle 3" at the
  // bottom; the slices of "needle 0" stop.
  t.simulate_keystrokes(window_, "backspace");
  EXPECT_FALSE(bar()->running.has_value());
  const auto newest = on_line("needle 3", 0, 6);
  EXPECT_EQ(selection(), newest);
  finish();
  EXPECT_EQ(selection(), newest) << "a replaced search showed its match";
  // Escape closes the bar and ends the search with it.
  t.simulate_input(window_, "0");
  ASSERT_TRUE(bar()->running.has_value());
  t.simulate_keystrokes(window_, "escape");
  ASSERT_FALSE(bar().has_value());
  for (int i = 0; i < 10; ++i) t.advance_clock(search_slice_pause);
  EXPECT_FALSE(selection().has_value());
  // Left to run, it ends on the match at the top.
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle 0");
  finish();
  ASSERT_TRUE(bar().has_value());
  EXPECT_FALSE(bar()->running.has_value());
  EXPECT_EQ(selection(), on_line("needle 0", 0, 7));
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "\u23ce older  \u21e7\u23ce newer  esc"));
}

TEST_F(SearchBarTest, InvalidPatternNoMatchAndEmptyQuery) {
  // An option flipped while the bar is closed searches nothing.
  dispatch<zelta::SearchToggleRegex>(window_);
  EXPECT_TRUE(read(pane_).search_options.regex);
  EXPECT_FALSE(bar().has_value());

  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "needle");
  const auto found = selection();
  ASSERT_TRUE(found.has_value());
  t.simulate_input(window_, "(");
  EXPECT_TRUE(bar()->error);
  EXPECT_FALSE(selection().has_value());
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "invalid pattern"));
  EXPECT_EQ(border_of_bar(), read(pane_).theme->ansi[1]);
  t.simulate_keystrokes(window_, "backspace");
  EXPECT_FALSE(bar()->error);
  EXPECT_EQ(selection(), found);

  // Nothing found: the bar says so, the old match stays selected.
  t.simulate_input(window_, "zz");
  EXPECT_FALSE(bar()->match.has_value());
  EXPECT_EQ(selection(), found);
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "no match"));

  // Emptied: no match, no selection, no error; one more Backspace closes.
  for (int i = 0; i < 8; ++i) t.simulate_keystrokes(window_, "backspace");
  ASSERT_TRUE(bar().has_value());
  EXPECT_EQ(bar()->query, "");
  EXPECT_FALSE(selection().has_value());
  EXPECT_TRUE(has_text(frame_texts(pane_, window_), "type to search"));
  t.simulate_keystrokes(window_, "backspace");
  EXPECT_FALSE(bar().has_value());
}

TEST_F(SearchBarTest, AChipClickFlipsItsOptionAndSearchesAgain) {
  dispatch<zelta::Search>(window_);
  t.simulate_input(window_, "NEEDLE");
  ASSERT_TRUE(selection().has_value());
  frame_texts(pane_, window_);
  t.click_on(window_, "search-toggle#1");
  EXPECT_TRUE(read(pane_).search_options.case_sensitive);
  EXPECT_FALSE(bar()->match.has_value());
  // The click was the chip's: the bar stays open, and the chips show the
  // options in order.
  const auto texts = frame_texts(pane_, window_);
  EXPECT_TRUE(has_text(texts, "no match"));
  for (std::string_view label : {".*", "Aa", "ab|"}) EXPECT_TRUE(has_text(texts, label)) << label;
  dispatch<zelta::SearchToggleCase>(window_);
  EXPECT_EQ(selection(), on_line("needle 2", 0, 5));
  // The same action closes the bar.
  dispatch<zelta::Search>(window_);
  EXPECT_FALSE(bar().has_value());
}

}  // namespace
}  // namespace zelta::terminal
