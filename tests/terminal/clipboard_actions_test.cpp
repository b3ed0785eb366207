// The pane's clipboard, scrollback and prompt-jump actions and its command
// gutter: the jump and gutter arithmetic as tables, and the actions on panes
// with real children, read back from the clipboard, the view and the frame.

#include "terminal/mod/clipboard_actions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>

#include "keymap/actions.hpp"
#include "view_support.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

TEST(PromptJumps, UpAndDownOverPromptsAt10And40And70WithAHistoryOf100) {
  // The same prompts once with nothing dropped, and once counted from 100
  // lines that the full scrollback dropped since.
  for (std::uint64_t dropped : {0u, 100u}) {
    SCOPED_TRACE(dropped);
    const std::vector<std::uint64_t> prompts{dropped + 10, dropped + 40, dropped + 70};
    std::vector<std::size_t> ups;
    std::size_t at = 0;
    while (const auto next = prompt_up_offset(prompts, dropped, 100, at)) ups.push_back(at = *next);
    EXPECT_EQ(ups, (std::vector<std::size_t>{30, 60, 90}));
    std::vector<std::size_t> downs;
    while (at > 0) downs.push_back(at = prompt_down_offset(prompts, dropped, 100, at));
    EXPECT_EQ(downs, (std::vector<std::size_t>{60, 30, 0}));
  }
}

TEST(PromptJumps, EdgeCases) {
  struct Case {
    std::string_view name;
    std::vector<std::uint64_t> prompts;
    std::uint64_t dropped;
    std::size_t current;
    std::optional<std::size_t> up;
    std::size_t down;
  };
  const Case cases[] = {
      {"NoPromptsUpDoesNothingDownGoesToTheBottom", {}, 0, 40, std::nullopt, 0},
      {"OldestPromptAlreadyOnTopRow", {10, 40}, 0, 90, std::nullopt, 60},
      {"APromptOnTheScreenCountsAsTheBottom", {150}, 0, 20, std::nullopt, 0},
      // Issue 21: "L - history" put dropped prompts (and every prompt once
      // lines were dropped) at wrong offsets; a dropped prompt is gone.
      {"DroppedPromptsAreGone", {30, 260}, 200, 0, 40, 0},
      {"DroppedPromptIsNoTargetDown", {30, 260}, 200, 50, std::nullopt, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(prompt_up_offset(c.prompts, c.dropped, 100, c.current), c.up);
    EXPECT_EQ(prompt_down_offset(c.prompts, c.dropped, 100, c.current), c.down);
  }
}

TEST(GutterRatio, PlaceAmongAllLinesCountedFromTheOldestKept) {
  struct Case {
    std::uint64_t line, dropped;
    std::size_t total;
    std::optional<float> ratio;
  };
  const Case cases[] = {
      {50, 0, 200, 0.25f},  {150, 100, 200, 0.25f}, {0, 0, 200, 0.0f},
      {500, 0, 200, 1.0f},  // beyond the buffer: at the bottom
      {99, 100, 200, std::nullopt},  {10, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(gutter_ratio(c.line, c.dropped, c.total), c.ratio);
  }
}

CommandRecord record(std::uint64_t id, std::optional<std::uint64_t> prompt, std::uint64_t start, std::uint64_t end,
                     std::optional<std::string> command, std::optional<ui::Instant> finished) {
  CommandRecord r;
  r.id = id;
  r.prompt_line = prompt;
  r.start_line = start;
  r.end_line = end;
  r.command_line = std::move(command);
  r.finished = finished;
  return r;
}

TEST(GutterMarks, OnlyTheNewestMarkOfEachPixelRowIsBuilt) {
  // Ten rows over 100 lines: ten lines share a row.
  struct Case {
    std::string_view name;
    std::vector<std::optional<std::uint64_t>> prompts;  // one record each, in log order
    std::uint64_t dropped;
    std::vector<std::size_t> shown;
  };
  const Case cases[] = {
      {"NewestOfARowHidesTheOthers", {0, 3, 9}, 0, {2}},
      {"OneRowEach", {0, 10, 25}, 0, {0, 1, 2}},
      {"NewerPromptAboveAnOlderOneKeepsLogOrder", {55, 12, 14}, 0, {0, 2}},
      {"NoPromptOrADroppedOneHasNoMark", {std::nullopt, 130, 95}, 100, {1}},
      // Below the strip a mark is out of sight: it must not take the last
      // row's place.
      {"MarkBelowTheStripKeepsTheLastRow", {95, 500}, 0, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::deque<CommandRecord> records(c.prompts.size());
    for (std::size_t i = 0; i < records.size(); ++i) records[i].prompt_line = c.prompts[i];
    EXPECT_EQ(shown_gutter_marks(records, c.dropped, 100, 10), c.shown);
  }

  // However long the log, the strip's rows bound the marks.
  std::deque<CommandRecord> many(100000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].prompt_line = i;
  const std::vector<std::size_t> shown = shown_gutter_marks(many, 0, many.size(), 360);
  EXPECT_EQ(shown.size(), 360u);
  EXPECT_EQ(shown.back(), many.size() - 1);
}

class ClipboardActionsTest : public test::ViewTest {
 protected:
  void start(const std::string& script, const std::string& ready,
             std::shared_ptr<const config::Config> config = test::test_config()) {
    pane_ = make_pane(std::vector<std::string>{"/bin/sh", "-c", script}, std::move(config));
    term_ = term_of(pane_);
    ASSERT_NE(term_, nullptr);
    ASSERT_TRUE(wait_for_screen(*term_, ready)) << test::screen(*term_);
    window_ = show(pane_);
  }

  // The absolute line of the row that reads `text`.
  std::uint64_t absolute_of(std::string_view text) {
    return locked(*term_, [text](vt::Term& t) -> std::uint64_t {
      for (int l = -static_cast<int>(t.history_size()); l < t.lines(); ++l)
        if (vt::row_text(t, l, 0, t.cols() - 1) == text)
          return t.dropped_lines() + static_cast<std::uint64_t>(l + static_cast<int>(t.history_size()));
      ADD_FAILURE() << "no row reads " << text;
      return 0;
    });
  }
  std::string top_row() {
    return locked(*term_, [](vt::Term& t) {
      return vt::row_text(t, -static_cast<int>(t.display_offset()), 0, t.cols() - 1);
    });
  }
  std::size_t offset() { return locked(*term_, [](vt::Term& t) { return t.display_offset(); }); }
  void scroll_back(int lines) {
    locked(*term_, [lines](vt::Term& t) {
      t.scroll_display({vt::Scroll::Kind::Lines, lines});
      return 0;
    });
  }
  std::size_t gutter_marks() {
    frame_texts(pane_, window_);
    std::size_t n = 0;
    for (const auto& e : t.elements(window_)) n += e.id.find("/gutter-mark#") != std::string::npos ? 1 : 0;
    return n;
  }
  void set_records(std::vector<CommandRecord> records) {
    pane_.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) {
      p.command_log.records.assign(records.begin(), records.end());
    });
  }

  ui::Entity<TerminalPane> pane_;
  std::shared_ptr<vt::Locked<vt::Term>> term_;
  ui::WindowId window_{};
};

TEST_F(ClipboardActionsTest, AFullScrollbackKeepsOutputPromptsAndMarksRight) {
  // Issue 21: with 300 commands in a scrollback of 100 lines, "L - history"
  // pointed the copy at another command's output and the jumps between
  // rows that were not prompts.
  start(R"(i=1; while [ $i -le 300 ]; do
  printf '\033]133;A\007$ \033]133;B\007echo %d\r\n\033]133;C\007' $i
  echo "out $i"
  printf '\033]133;D;0\007'
  i=$((i+1))
done
printf '\033]133;A\007$ '; exec cat)",
        "out 300\n$", test::test_config([](config::Config& c) { c.shell.scrollback = 100; }));
  ASSERT_TRUE(t.run_until([&] { return read(pane_).command_log.records.size() == 300; }, test::deadline));
  ASSERT_GT(locked(*term_, [](vt::Term& t) { return t.dropped_lines(); }), 0u);

  dispatch<zelta::CopyLastOutput>(window_);
  EXPECT_EQ(clipboard(), "out 300");
  dispatch<zelta::CopyLastBlock>(window_);
  EXPECT_EQ(clipboard(), "$ echo 300\nout 300\n");

  // Each jump up puts a prompt on the top row, one command further back
  // (the first is the newest prompt above the screen's top row).
  dispatch<zelta::PromptUp>(window_);
  const std::string first = top_row();
  ASSERT_TRUE(first.starts_with("$ echo ")) << first;
  const int newest_above = std::stoi(first.substr(7));
  for (int n = newest_above - 1; n >= newest_above - 10; --n) {
    dispatch<zelta::PromptUp>(window_);
    ASSERT_EQ(top_row(), "$ echo " + std::to_string(n)) << "offset " << offset();
  }
  dispatch<zelta::PromptDown>(window_);
  EXPECT_EQ(top_row(), "$ echo " + std::to_string(newest_above - 9));

  // Only the commands whose prompt is still kept have a mark; a click on
  // one brings its prompt to the top row.
  const std::size_t kept = gutter_marks();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 100u);
  const CommandRecord& oldest_kept = read(pane_).command_log.records[300 - kept];
  t.click_on(window_, "gutter-mark#" + std::to_string(oldest_kept.id));
  EXPECT_EQ(top_row(), "$ echo " + std::to_string(oldest_kept.id));

  // Cleared: no marks, no output to copy, the command lines stay.
  t.simulate_input(window_, "x");  // back to the bottom
  dispatch<zelta::ClearScrollback>(window_);
  EXPECT_EQ(locked(*term_, [](vt::Term& t) { return t.history_size(); }), 0u);
  EXPECT_TRUE(read(pane_).prompt_lines.empty());
  EXPECT_EQ(gutter_marks(), 0u);
  t.app().write_clipboard(ui::ClipboardItem::text("before"));
  dispatch<zelta::CopyLastOutput>(window_);
  EXPECT_EQ(clipboard(), "before");
  dispatch<zelta::CopyLastCommand>(window_);
  EXPECT_EQ(clipboard(), "echo 300");
}

TEST_F(ClipboardActionsTest, GutterOfThousandsOfPromptsBuildsAMarkPerPixelRow) {
  // With a mark element per kept prompt, 10,000 prompts in the scrollback
  // kept the UI thread busy building them each frame in a strip 360 px tall.
  start("seq 3000; exec cat", "3000\n");
  const std::uint64_t first = absolute_of("1");
  std::vector<CommandRecord> records;
  for (std::uint64_t n = 1; n <= 3000; ++n)
    records.push_back(record(n, first + n - 1, first + n, first + n, std::nullopt, t.app().now()));
  set_records(std::move(records));

  const std::size_t marks = gutter_marks();
  EXPECT_GT(marks, 300u);
  EXPECT_LE(marks, 361u);
  std::set<int> rows;
  std::vector<std::pair<std::uint64_t, ui::Bounds>> shown;
  for (const auto& e : t.elements(window_)) {
    const std::size_t at = e.id.find("/gutter-mark#");
    if (at == std::string::npos) continue;
    rows.insert(static_cast<int>(std::floor(e.bounds.origin.y)));
    shown.emplace_back(std::stoull(e.id.substr(at + 13)), e.bounds);
  }
  EXPECT_EQ(rows.size(), shown.size()) << "marks sharing a pixel row";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().first, 3000u);
  // The mark kept for a row is its own command's: a click on its top edge,
  // above the next (newer, painted over it) mark, shows that prompt.
  const auto& [middle, bounds] = shown[shown.size() / 2];
  t.simulate_click(window_, {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + 0.01f});
  EXPECT_EQ(top_row(), std::to_string(middle));

  // A taller pane has more rows: its next frames use them, with nothing
  // else to draw.
  t.platform_window(window_).set_bounds(ui::Bounds{{0, 0}, {640, 720}}, 1);
  t.run_until_idle();
  std::size_t taller = 0;
  for (const auto& e : t.elements(window_)) taller += e.id.find("/gutter-mark#") != std::string::npos ? 1 : 0;
  EXPECT_GT(taller, 600u);
  EXPECT_LE(taller, 721u);
}

TEST_F(ClipboardActionsTest, CopyCommandsTakeTheLastFinishedRecord) {
  start("seq 40; printf 'x1234567\\nxab  \\nxcdefgh\\n\\n\\ntail\\n'; exec cat", "tail\n");
  const std::uint64_t numbers = absolute_of("31"), block = absolute_of("x1234567"), blank = absolute_of("xcdefgh") + 1,
                      tail = absolute_of("tail");
  const ui::Instant now = t.app().now();
  const CommandRecord seq = record(1, numbers - 1, numbers, numbers + 3, "seq", now);
  const CommandRecord blanks = record(2, blank - 1, blank, blank + 2, "blank", now);
  const CommandRecord unnamed = record(3, std::nullopt, tail, tail + 1, std::nullopt, now);
  const CommandRecord running = record(4, tail + 1, tail + 2, tail + 2, "still running", std::nullopt);
  struct Case {
    std::string_view name;
    std::vector<CommandRecord> records;
    std::string output, command, block;  // "before": the clipboard kept its text
  };
  const Case cases[] = {
      {"RunningCommandIsSkipped", {seq, blanks, unnamed, running}, "tail", "before", "tail\n"},
      {"BlankOutputCopiesNothing", {seq, blanks}, "before", "blank", "$ blank\n"},
      {"CommandAndOutput", {seq}, "31\n32\n33", "seq", "$ seq\n31\n32\n33\n"},
      {"NoFinishedRecord", {running}, "before", "before", "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    set_records(c.records);
    t.app().write_clipboard(ui::ClipboardItem::text("before"));
    dispatch<zelta::CopyLastOutput>(window_);
    EXPECT_EQ(clipboard(), c.output);
    t.app().write_clipboard(ui::ClipboardItem::text("before"));
    dispatch<zelta::CopyLastCommand>(window_);
    EXPECT_EQ(clipboard(), c.command);
    t.app().write_clipboard(ui::ClipboardItem::text("before"));
    dispatch<zelta::CopyLastBlock>(window_);
    EXPECT_EQ(clipboard(), c.block);
  }

  // A block selection: the selected columns of each row, trailing spaces
  // removed, two newlines between three rows.
  const int first = static_cast<int>(block) -
                    locked(*term_, [](vt::Term& t) { return static_cast<int>(t.dropped_lines() + t.history_size()); });
  locked(*term_, [first](vt::Term& t) {
    vt::Selection s(vt::SelectionKind::Block, {first, 1}, vt::Side::Left);
    s.update({first + 2, 4}, vt::Side::Right);
    t.set_selection(s);
    return 0;
  });
  dispatch<zelta::Copy>(window_);
  EXPECT_EQ(clipboard(), "1234\nab\ncdef");

  // Everything as lines, ending with a newline.
  dispatch<zelta::SelectAll>(window_);
  dispatch<zelta::Copy>(window_);
  const std::string all = clipboard();
  EXPECT_TRUE(all.starts_with("1\n2\n3\n")) << all;
  EXPECT_NE(all.find("\n40\nx1234567\nxab\nxcdefgh\n\n\ntail\n"), std::string::npos) << all;
  EXPECT_TRUE(all.ends_with("\n"));
}

TEST_F(ClipboardActionsTest, PromptJumpsWithoutPromptsAndAMarkOnTheScreen) {
  start("seq 80; exec cat", "80\n");
  scroll_back(20);
  dispatch<zelta::PromptUp>(window_);
  EXPECT_EQ(offset(), 20u);
  dispatch<zelta::PromptDown>(window_);
  EXPECT_EQ(offset(), 0u);

  // A command whose prompt is on the screen: its mark scrolls to the bottom.
  const std::uint64_t line = absolute_of("80");
  set_records({record(7, line, line + 1, line + 1, std::nullopt, std::nullopt)});
  scroll_back(30);
  frame_texts(pane_, window_);
  t.click_on(window_, "gutter-mark#7");
  EXPECT_EQ(offset(), 0u);
}

// Select All then Copy over a long history froze the window for seconds
// and took hundreds of megabytes: the whole text was built, with the
// terminal's lock held. So did copying the output of a command that filled
// the history (a `cat` of a large file). Each copy stops at max_copy_bytes
// and says that it was cut; a copy that fits says nothing.
TEST_F(ClipboardActionsTest, ACopyPastTheCapIsCutAndSaysSo) {
  start("echo first; exec cat", "first\n");
  const std::uint64_t first = absolute_of("first");
  const auto copy_output = [&] {
    const std::uint64_t end =
        locked(*term_, [](vt::Term& t) { return t.dropped_lines() + t.history_size() + t.lines(); });
    set_records({record(1, std::nullopt, first, end, "cat big", t.app().now())});
    dispatch<zelta::CopyLastOutput>(window_);
    const std::string output = clipboard();
    dispatch<zelta::CopyLastBlock>(window_);
    return std::pair(output, clipboard());
  };
  const auto cut_notices = [this] { return log().notices(copy_cut_notice) + log().notices(output_cut_notice); };
  dispatch<zelta::SelectAll>(window_);
  dispatch<zelta::Copy>(window_);
  EXPECT_TRUE(clipboard().starts_with("first\n"));
  const auto [small_output, small_block] = copy_output();
  EXPECT_EQ(small_output, "first");
  EXPECT_EQ(small_block, "$ cat big\nfirst\n");
  EXPECT_EQ(cut_notices(), 0u);

  const std::size_t cols = test::fill_history_past(*term_, max_copy_bytes);
  dispatch<zelta::SelectAll>(window_);
  dispatch<zelta::Copy>(window_);
  const std::string copied = clipboard();
  EXPECT_TRUE(copied.starts_with("first\n"));
  EXPECT_LE(copied.size(), max_copy_bytes);
  EXPECT_GT(copied.size() + cols, max_copy_bytes) << "cut well short of the cap";
  EXPECT_EQ(log().notices(copy_cut_notice), 1u);

  const auto [output, block] = copy_output();
  EXPECT_TRUE(output.starts_with("first\n"));
  EXPECT_LE(output.size(), max_copy_bytes);
  EXPECT_GT(output.size() + cols, max_copy_bytes) << "cut well short of the cap";
  EXPECT_TRUE(block.starts_with("$ cat big\nfirst\n"));
  EXPECT_LE(block.size(), max_copy_bytes);
  EXPECT_GT(block.size() + cols, max_copy_bytes) << "cut well short of the cap";
  EXPECT_EQ(log().notices(output_cut_notice), 2u);
}

}  // namespace
}  // namespace zelta::terminal
