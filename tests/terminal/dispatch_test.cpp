/*
 * Tests how messages from the terminal core and the end of a child turn into pane state, events,
 * clipboard text and reply bytes. The plain tests call the helper functions directly, or feed
 * bytes through a parser into a bare terminal and inspect the events it emits. Further tests hand
 * batches built by hand to handle_terminal_event inside a pane update, so the order of messages is
 * fixed. The ones that start real shells depend on other threads and processes, so they wait for a
 * result instead of reading it at once.
 */
#include "terminal/mod/dispatch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "os/process.hpp"
#include "support.hpp"
#include "terminal/event_loop/replies.hpp"
#include "terminal/mod/spawn.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

using test::PaneTest;
using test::screen;

TEST(ExitCodeOf, OnlyANormalExitHasACode) {
  struct Case {
    const char* name;
    int status;
    std::optional<std::int32_t> code;
  };
  // The inputs are raw wait statuses, not exit codes. In the stopped one, 0x137f, the low byte
  // 0x7f marks a stop and the high byte 0x13 is the signal, so code that only shifted the status
  // right by eight would wrongly report 19.
  const Case cases[] = {
      {"Zero", os::ExitStatus::exited(0).wait_status, 0},
      {"Three", os::ExitStatus::exited(3).wait_status, 3},
      {"TwoFiftyFive", os::ExitStatus::exited(255).wait_status, 255},
      {"KilledBySignal", os::ExitStatus::signaled(9).wait_status, std::nullopt},
      {"CoreDumped", os::ExitStatus::signaled(11, true).wait_status, std::nullopt},
      {"Stopped", 0x137f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exit_code_of(c.status), c.code);
  }
}

TEST(DeviceAttributes, OnlyTheExactCoreReplyIsRewrittenAndOnlyWithImages) {
  struct Case {
    const char* in;
    bool images;
    const char* out;
  };
  // The whole string has to match: a doubled reply or one trailing byte passes through unchanged,
  // as does the secondary attributes reply that starts with ">".
  const Case cases[] = {
      {"\x1b[?6c", true, "\x1b[?62;4;22c"},
      {"\x1b[?6c", false, "\x1b[?6c"},
      {"\x1b[?6c\x1b[?6c", true, "\x1b[?6c\x1b[?6c"},
      {"\x1b[?6cx", true, "\x1b[?6cx"},
      {"\x1b[>0;10;1c", true, "\x1b[>0;10;1c"},
  };
  for (const Case& c : cases) {
    // Skips the leading ESC so that the trace prints as plain text.
    SCOPED_TRACE(c.in + 1);
    EXPECT_EQ(rewrite_device_attributes(c.in, c.images), c.out);
  }
}

// Collects the core's events for a query fed straight into a terminal.
std::vector<vt::Event> core_events(std::string_view bytes) {
  // Declared before the terminal because the callback holds a reference to it and must not outlive
  // it.
  std::vector<vt::Event> events;
  config::Config config = config::default_config();
  vt::Term term({80, 24}, term_options(config), [&](vt::Event&& e) { events.push_back(std::move(e)); });
  vt::Parser parser;
  parser.advance(term, bytes);
  return events;
}

TEST(ColorReply, ThemeColoursAnswerInTheQueryOwnFormRoundedExactly) {
  // catppuccin-mocha: background #11111b, foreground #cdd6f4, cursor
  // #f5e0dc, red #f38ba8. Truncating instead of rounding gets some wrong.
  struct Case {
    const char* query;
    const char* reply;
  };
  // Each 8-bit channel is widened by repeating it, so f3 becomes f3f3. Index 196 lies in the
  // colour cube: 196 - 16 = 180 = 5 * 36, full red with no green or blue. Index 244 is a grey: 8 +
  // 10 * (244 - 232) = 128, or 80 in hex. A reply ends as its query did, with BEL or with ESC and
  // a backslash.
  const Case cases[] = {
      {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:f3f3/8b8b/a8a8\x07"},
      {"\x1b]4;196;?\x1b\\", "\x1b]4;196;rgb:ffff/0000/0000\x1b\\"},
      {"\x1b]4;244;?\x07", "\x1b]4;244;rgb:8080/8080/8080\x07"},
      {"\x1b]10;?\x07", "\x1b]10;rgb:cdcd/d6d6/f4f4\x07"},
      {"\x1b]11;?\x07", "\x1b]11;rgb:1111/1111/1b1b\x07"},
      {"\x1b]12;?\x1b\\", "\x1b]12;rgb:f5f5/e0e0/dcdc\x1b\\"},
  };
  const config::Theme theme = *test::test_theme();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + 1);
    auto events = core_events(c.query);
    ASSERT_EQ(events.size(), 1u);
    auto* request = std::get_if<vt::ColorRequest>(&events[0]);
    ASSERT_NE(request, nullptr);
    // The request supplies both the index to look up and the formatter, so this checks the core's
    // parsing and the pane's colour lookup together.
    EXPECT_EQ(request->format(requested_color(request->index, theme)), c.reply);
  }
}

TEST(ColorReply, IndexesPastTheCursorAnswerWithTheForeground) {
  const config::Theme theme = *test::test_theme();
  EXPECT_EQ(requested_color(259, theme), requested_color(256, theme));
  EXPECT_EQ(requested_color(100000, theme), (vt::Rgb{0xcd, 0xd6, 0xf4}));
}

TEST(Osc52, AReadRequestGetsNoReplyAndAStoreReachesThePane) {
  // No event at all is emitted for the read, so the pane has nothing it could answer with
  // clipboard contents.
  EXPECT_TRUE(core_events("\x1b]52;c;?\x07").empty());
  // The payload is base64: "aGk=" decodes to "hi".
  auto events = core_events("\x1b]52;p;aGk=\x07");
  ASSERT_EQ(events.size(), 1u);
  auto* store = std::get_if<vt::ClipboardStore>(&events[0]);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->text, "hi");
}

PaneMsg core(vt::Event e) { return pane_msg::Term{TermEvent{std::move(e)}}; }

TEST_F(PaneTest, BatchRunsInOrderTitlesExitAndClipboard) {
  auto pane = make_idle_pane();
  std::vector<PaneMsg> batch;
  batch.push_back(core(vt::TitleSet{"  vim\tmain.c  "}));
  batch.push_back(core(vt::TitleReset{}));
  batch.push_back(core(vt::TitleSet{"htop"}));
  batch.push_back(pane_msg::Term{TermEvent{ChildExit{os::ExitStatus::exited(3).wait_status}}});
  // Placed after the child's exit on purpose: the rest of a batch must still be handled once the
  // exit is seen. The store also names the selection, yet is expected in the clipboard read below.
  batch.push_back(core(vt::ClipboardStore{vt::ClipboardKind::Selection, "copied"}));
  std::vector<std::string> titles;
  t.app().subscribe(pane, [&](const TerminalEvent& e, ui::App& app) {
    if (e.index() == 1) titles.push_back(pane.read(app).title);
  }).detach();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(batch), cx);
  });
  t.run_until_idle();

  // Subscribers see the state as of the end of the update, but one event
  // per change, in order.
  ASSERT_EQ(log().events.size(), 4u);
  EXPECT_EQ(log().events[0].index(), 1u);
  EXPECT_EQ(log().events[2].index(), 1u);
  ASSERT_EQ(log().events[3].index(), 0u);
  EXPECT_EQ(std::get<terminal_event::ChildExited>(log().events[3]).exit_code, 3);
  EXPECT_EQ(titles.size(), 3u);
  EXPECT_EQ(read(pane).title, "htop");
  EXPECT_EQ(read(pane).exit_state, ExitState::exited(3));
  auto clip = t.app().read_clipboard();
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->joined_text(), "copied");

  // Title text is taken as it is, and a reset brings back the default.
  std::vector<PaneMsg> more;
  // The first batch ended on "htop", which hid what the earlier titles had stored, so here each
  // title change gets a batch of its own.
  more.push_back(core(vt::TitleSet{"  vim\tmain.c  "}));
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(more), cx);
  });
  EXPECT_EQ(read(pane).title, "  vim\tmain.c  ");
  std::vector<PaneMsg> reset;
  reset.push_back(core(vt::TitleReset{}));
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(reset), cx);
  });
  EXPECT_EQ(read(pane).title, "zelta");
}

TEST_F(PaneTest, SignalledChildReportsNoExitCode) {
  auto pane = make_idle_pane();
  std::vector<PaneMsg> batch;
  batch.push_back(pane_msg::Term{TermEvent{ChildExit{os::ExitStatus::signaled(9).wait_status}}});
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(batch), cx);
  });
  t.run_until_idle();
  ASSERT_EQ(log().events.size(), 1u);
  EXPECT_EQ(std::get<terminal_event::ChildExited>(log().events[0]).exit_code, std::nullopt);
  // The pane still counts as exited; only the code is absent, which keeps a killed child distinct
  // from one that returned 0.
  EXPECT_EQ(read(pane).exit_state, ExitState::exited(std::nullopt));
}

TEST_F(PaneTest, ChildExitEndsTheCommandItsShellWasRunning) {
  auto pane = make_idle_pane();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) {
    CommandRecord record;
    record.id = 1;
    record.command_line = "exit 3";
    record.started = t.app().now();
    // An open command is a record without a finish time whose id is also current_id; the exit has
    // to settle both.
    p.command_log.records.push_back(record);
    p.command_log.current_id = 1;
  });
  std::vector<PaneMsg> batch;
  batch.push_back(pane_msg::Term{TermEvent{ChildExit{os::ExitStatus::exited(3).wait_status}}});
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    handle_terminal_event(p, std::move(batch), cx);
  });
  const CommandLog& log = read(pane).command_log;
  EXPECT_EQ(log.current_id, std::nullopt);
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_TRUE(log.records[0].finished.has_value());
  // The child's own status, 3, must not be borrowed as the command's exit code.
  EXPECT_EQ(log.records[0].exit_code, std::nullopt) << "the shell never reported one";
}

// A shell in raw mode asks a question and prints the answer it read back,
// with ESC as "E" and BEL as "B".
std::vector<std::string> ask(std::string_view query, std::size_t reply_bytes) {
  // The query serves as the format of printf(1), so it must hold no single quote and no stray
  // percent sign. Raw mode without echo lets dd receive the reply byte for byte, without waiting
  // for a newline. If fewer than reply_bytes arrive, dd keeps blocking and "got:" is never
  // printed, so a short reply shows up as a timeout.
  const std::string script = "stty raw -echo; printf '" + std::string(query) +
                             "'; r=$(dd bs=1 count=" + std::to_string(reply_bytes) +
                             " 2>/dev/null | tr '\\033\\007' EB); printf 'got:%s\\r\\n' \"$r\"; sleep 10";
  return {"/bin/sh", "-c", script};
}

TEST_F(PaneTest, ShellQueriesAreAnsweredThroughThePty) {
  struct Case {
    const char* name;
    const char* query;
    bool images;
    std::string want;
  };
  const Case cases[] = {
      {"DeviceAttributesWithImages", "\\033[c", true, "got:E[?62;4;22c"},
      {"DeviceAttributesWithoutImages", "\\033[c", false, "got:E[?6c"},
      {"Background", "\\033]11;?\\007", true, "got:E]11;rgb:1111/1111/1b1bB"},
      // The pane's answer keeps its place before the core's: programs take
      // the attributes' answer as the end of the others.
      {"BackgroundThenAttributes", "\\033]11;?\\007\\033[c", true, "got:E]11;rgb:1111/1111/1b1bBE[?62;4;22c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes off the four characters of "got:". E and B each stand for one byte, so the rest has
    // the reply's true length: "got:E[?6c" is 9 characters, for a 5-byte reply.
    const std::size_t reply_len = c.want.size() - 4;
    auto config = test::test_config([&](config::Config& cfg) { cfg.images.enabled = c.images; });
    auto pane = make_pane(ask(c.query, reply_len), config);
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    EXPECT_TRUE(wait_for_screen(*term, c.want)) << screen(*term);
  }
}

// A program setting titles in a loop sends the pane one at a time, each
// handled as the latest set meanwhile; whatever arrives when, the pane ends
// with the title the program set last, a popped one included. Clipboard
// stores go the same way.
TEST_F(PaneTest, TitlesAndClipboardStoresInALoopLeaveThePaneWithTheLastOne) {
  struct Case {
    const char* name;
    const char* each;  // as printf(1) writes it, 2000 times
    const char* last;
    const char* want;
    bool clipboard;
  };
  const Case cases[] = {
      {"TitleSet", "\\033]2;t\\007", "\\033]2;last\\007", "last", false},
      {"TitlePopped", "\\033]2;t\\007", "\\033[23t", "base", false},
      {"ClipboardStore", "\\033]52;c;YQ==\\007", "\\033]52;c;bGFzdA==\\007", "last", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CSI 22 t pushes the title "base" before the loop, so the popping case has something to
    // restore with CSI 23 t.
    const std::string script = "printf '\\033]2;base\\007\\033[22t'; i=0; while [ $i -lt 2000 ]; do printf '" +
                               std::string(c.each) + "'; i=$((i+1)); done; printf '" + c.last + "DONE'; sleep 10";
    auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", script});
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    // DONE follows the last sequence in the output, so once it is on the screen the terminal has
    // parsed them all. The pane may not have handled the resulting messages yet, hence the second
    // wait below.
    ASSERT_TRUE(wait_for_screen(*term, "DONE")) << screen(*term);
    auto shown = [&] {
      if (!c.clipboard) return read(pane).title;
      const auto item = t.app().read_clipboard();
      // An empty clipboard reads as an empty string, so the wait simply goes on.
      return item ? item->joined_text() : std::string();
    };
    EXPECT_TRUE(t.run_until([&] { return shown() == c.want; }, test::deadline)) << shown();
  }
}

}  // namespace
}  // namespace zelta::terminal
