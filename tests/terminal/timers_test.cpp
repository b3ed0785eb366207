/*
 * Checks how a pane rations the work that terminal output sets off: redraw events, polls of the
 * directory and the title, and the cursor's blinking. The panes have no child process. Wake-ups
 * are handed straight to the output handler and time moves only when a test advances the
 * application's clock, so exact millisecond boundaries can be asserted. Results are read back from
 * the event log and from the pane's own fields.
 */
#include "terminal/mod/timers.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "terminal/mod/dispatch.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;
using test::PaneTest;

// Position of the output event among the alternatives of TerminalEvent, which the log compares
// with index(); reordering that variant means changing this number.
constexpr std::size_t output_tag = 3;

// Hands all the wake-ups over as one batch in a single update, as a burst would arrive, without
// moving the clock.
void wake(ui::test::TestApp& t, const ui::Entity<TerminalPane>& pane, int times = 1) {
  std::vector<PaneMsg> batch;
  for (int i = 0; i < times; ++i) {
    batch.emplace_back(std::in_place_type<pane_msg::Term>,
                       pane_msg::Term{TermEvent(std::in_place_type<vt::Event>, vt::Wakeup{})});
  }
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(batch), cx);
  });
}

TEST(OutputStreams, AFloodStreamsAScreenfulOrABuildLogDoesNot) {
  struct Case {
    const char* what;
    std::uint64_t bytes;
    ui::Duration elapsed;
    bool streams;
  };
  // Both the amount and the rate count: 1 MiB is plenty, but over 2 s it is only 0.5 MiB/s. Zero
  // elapsed time must still give an answer.
  const Case cases[] = {
      {"a flood between two redraws", 800 * 1024, 8ms, true},
      {"the least that streams, fast enough", streaming_min_bytes, 7ms, true},
      {"as much, a little too slow", streaming_min_bytes, 8ms, false},
      {"a full screen of a program, at once", 60 * 1024, 8ms, false},
      {"a big burst after a quiet spell", 1024 * 1024, 2s, false},
      {"just below the rate", 16 * 1024 * 1024 - 1, 1s, false},
      {"no time at all", streaming_min_bytes, 0ms, true},
      {"nothing", 0, 0ms, false},
  };
  for (const Case& c : cases) EXPECT_EQ(output_streams(c.bytes, c.elapsed), c.streams) << c.what;
}

TEST_F(PaneTest, BurstOfWakeupsGivesOneOutputEventPerRedrawInterval) {
  auto pane = make_idle_pane();
  wake(t, pane, 5);
  t.advance_clock(3ms);
  // The second burst must join the pending redraw, not restart its wait; otherwise the event would
  // come at 11 ms, not 8.
  wake(t, pane, 5);
  t.advance_clock(4ms);
  EXPECT_EQ(log().count(output_tag), 0u) << "nothing before 8 ms";
  t.advance_clock(1ms);
  EXPECT_EQ(log().count(output_tag), 1u);
  EXPECT_FALSE(read(pane).redraw_pending);
  wake(t, pane);
  t.advance_clock(8ms);
  EXPECT_EQ(log().count(output_tag), 2u);
}

// Delivers a wake-up every millisecond for `total` and counts the polls by
// the times they recorded.
std::pair<int, int> polls_during(ui::test::TestApp& t, const ui::Entity<TerminalPane>& pane,
                                 std::chrono::milliseconds total) {
  int cwd = 0, title = 0;
  ui::Instant last_cwd = pane.read(t.app()).last_cwd_poll;
  ui::Instant last_title = pane.read(t.app()).last_title_poll;
  for (auto elapsed = 0ms; elapsed < total; elapsed += 1ms) {
    t.advance_clock(1ms);
    wake(t, pane);
    const TerminalPane& p = pane.read(t.app());
    // A changed timestamp counts as one poll, so the steps must stay shorter than the poll
    // intervals.
    if (p.last_cwd_poll != last_cwd) ++cwd, last_cwd = p.last_cwd_poll;
    if (p.last_title_poll != last_title) ++title, last_title = p.last_title_poll;
  }
  return {cwd, title};
}

TEST_F(PaneTest, ContinuousOutputPollsTheDirectoryEvery150msAndTheTitleEvery400ms) {
  auto pane = make_idle_pane();
  auto [cwd, title] = polls_during(t, pane, 1000ms);
  EXPECT_EQ(cwd, 6);   // at 150, 300, ... 900 ms
  EXPECT_EQ(title, 2);  // at 400 and 800 ms
  // Once the output stops, one last poll of each follows within its interval.
  t.advance_clock(400ms);
  // The last polls were at 900 and 800 ms, so the next fall due at 1050 and 1200; the clock now
  // stands at 1400.
  const TerminalPane& p = pane.read(t.app());
  EXPECT_FALSE(p.cwd_poll_armed);
  EXPECT_FALSE(p.title_poll_armed);
}

TEST_F(PaneTest, AfterOsc7OnlyTheForegroundIsPolled) {
  auto pane = make_idle_pane();
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>&) { p.osc7_seen = true; });
  auto [cwd, title] = polls_during(t, pane, 1000ms);
  EXPECT_EQ(cwd, 0);
  EXPECT_EQ(title, 2);
}

TEST_F(PaneTest, PollsAfterAQuietSpellRunAtOnce) {
  auto pane = make_idle_pane();
  // A new pane counts as just polled, so the clock must first pass both intervals.
  t.advance_clock(1s);
  wake(t, pane);
  const TerminalPane& p = pane.read(t.app());
  EXPECT_EQ(p.last_cwd_poll, t.app().now());
  EXPECT_EQ(p.last_title_poll, t.app().now());
  EXPECT_FALSE(p.cwd_poll_armed);
}

TEST_F(PaneTest, CursorBlinksAtTheClampedIntervalAndTypingKeepsItVisible) {
  struct Case {
    std::uint64_t configured;
    std::chrono::milliseconds interval;
  };
  // Below, above and within the limits of 100 and 5000 ms.
  for (const Case c : {Case{20, 100ms}, Case{10000, 5000ms}, Case{530, 530ms}}) {
    SCOPED_TRACE(c.configured);
    auto pane = make_idle_pane(test::test_config([&](config::Config& cfg) {
      cfg.cursor.blink_interval = c.configured;
    }));
    pane.update(t.app(), [](TerminalPane&, ui::Context<TerminalPane>& cx) { start_cursor_blink(cx); });
    t.run_until_idle();
    t.advance_clock(c.interval - 1ms);
    EXPECT_TRUE(read(pane).cursor_visible);
    t.advance_clock(1ms);
    EXPECT_FALSE(read(pane).cursor_visible);
    t.advance_clock(c.interval);
    EXPECT_TRUE(read(pane).cursor_visible);

    // A key halfway through the next interval keeps the cursor shown at the
    // tick, and blinking resumes one interval after the key.
    t.advance_clock(c.interval / 2);
    // With 530 ms: shown again at 1060, key at 1325, still shown at 1590, hidden at 2120.
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) { p.last_input = t.app().now(); });
    t.advance_clock(c.interval - c.interval / 2);
    EXPECT_TRUE(read(pane).cursor_visible);
    t.advance_clock(c.interval);
    EXPECT_FALSE(read(pane).cursor_visible);
  }
}

}  // namespace
}  // namespace zelta::terminal
