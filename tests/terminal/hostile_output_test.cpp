// What a hostile or careless program's output may cost: nothing typed into
// the shell, bounded reply queues, and bounded work per hold of the lock.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/event_loop/pty_start.hpp"
#include "terminal/event_loop/replies.hpp"
#include "terminal/mod/spawn.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;
using test::PaneTest;
using test::screen;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Bytes as a printf(1) format that prints exactly them.
std::string printf_octal(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (const char c : bytes) {
    std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// Issue 16: the capability request's reply echoed the request, so
// `printf '\eP+q\rtouch x\r\e\\'` made bash run `touch x`. Each query here
// carries a command; bash prints it, the terminal answers, and whatever
// reaches bash must not run it. Bash reads lines without its line editor, so
// the terminal's own line kill clears what a reply left on the line, in
// order, before the next command.
TEST_F(PaneTest, QueriesCarryingCommandsNeverRunThemInBash) {
  zelta::test::TempDir dir("zelta-hostile");
  auto pane = make_pane(std::nullopt, test::test_config([](config::Config& cfg) {
    cfg.shell.program = "/bin/bash";
    cfg.shell.args = {"--norc", "--noprofile", "--noediting", "-i"};
  }));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  send_input(*read(pane).pty, "cd '" + dir.path().string() + "' && echo RE''ADY\r");
  ASSERT_TRUE(wait_for_screen(*term, "READY")) << screen(*term);

  const std::string cmd = "touch pwned";
  const std::string requests[] = {
      "\x1bP+q\r" + cmd + "\r\x1b\\",           // capability request
      "\x1bP+q544e\n" + cmd + "\n\x1b\\",       // one that starts with a name
      "\x1bP+q\r" + cmd + "\r\x18",             // cancelled
      "\x1bP$q\r" + cmd + "\r\x1b\\",           // status request
      "\x1bP$qm\r" + cmd + "\r\x1b\\",          // one that starts with a setting
      "\x1b]4;1;?\r" + cmd + "\r\x07",          // palette colour query
      "\x1b]10;?\r" + cmd + "\r\x1b\\",         // foreground colour query
      "\x1b]11;\r" + cmd + "\r?\x07",           // background colour query
      "\x1b]52;c\r" + cmd + "\r;?\x07",         // clipboard read
      "\x1b]2;\r" + cmd + "\r\x07\x1b[21t\x1b[20t",  // title, then its reports
      "\x1b[>\r" + cmd + "\rc",                 // device attributes
  };
  int n = 0;
  for (const std::string& request : requests) {
    SCOPED_TRACE(n);
    const std::string mark = "M" + std::to_string(n) + "K";
    send_input(*read(pane).pty,
               "printf '" + printf_octal(request) + "'; printf 'M%sK\\n' " + std::to_string(n) + "\r");
    ASSERT_TRUE(wait_for_screen(*term, mark)) << screen(*term);
    // Whatever an answer left on the line goes (^U); then a command of our
    // own shows that bash has read everything before it.
    const auto sentinel = dir.path() / ("done" + std::to_string(n));
    send_input(*read(pane).pty, "\x15touch '" + sentinel.string() + "'\r");
    ASSERT_TRUE(t.run_until([&] { return std::filesystem::exists(sentinel); }, test::deadline))
        << screen(*term);
    ++n;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned")) << screen(*term);
}

// A child on its PTY thread without a pane; the test counts what reaches the
// UI thread.
class FloodTest : public ::testing::Test {
 protected:
  ui::test::TestApp t;

  std::optional<StartedPty> start(const std::string& script, vt::Size grid = {80, 24}) {
    os::Command command{"/bin/sh", {"-c", script}, os::Environment::current().entries(), std::nullopt};
    PtyStart s{std::move(command),
               os::WindowSize{static_cast<std::uint16_t>(grid.lines), static_cast<std::uint16_t>(grid.cols)},
               grid,
               term_options(config::default_config()),
               ImageRegistry{},
               "test"};
    auto started = start_pty(t.app(), std::move(s));
    if (!started) {
      ADD_FAILURE() << started.error().op << ": " << started.error().message();
      return std::nullopt;
    }
    count(started->events);
    return std::move(started).value();
  }
  // A child that cats `file` and then prints DONE; none when it could not
  // start or DONE did not show within the (generous) time.
  std::optional<StartedPty> cat_until_done(const std::filesystem::path& file, vt::Size grid) {
    auto started = start("cat '" + file.string() + "'; printf DONE; sleep 30", grid);
    if (!started) return std::nullopt;
    auto& term = started->handle.term();
    if (!t.run_until([&] { return screen(term).find("DONE") != std::string::npos; }, sanitized ? 600s : 300s)) {
      ADD_FAILURE() << "DONE never showed";
      return std::nullopt;
    }
    return started;
  }


  // Counts the messages the UI thread gets, and the kinds this test cares for.
  void count(ui::Receiver<PaneMsg>& rx) {
    t.app().spawn([this, rx = std::move(rx)](ui::AsyncApp) mutable -> ui::Async<> {
      while (auto msg = co_await rx.recv()) {
        ++messages;
        const auto* term = std::get_if<pane_msg::Term>(&*msg);
        if (std::holds_alternative<pane_msg::Erased>(*msg)) {
          order += 'E';
          continue;
        }
        if (term == nullptr) {
          order += 'M';
          ++shell_marks;
          continue;
        }
        if (const auto* core = std::get_if<vt::Event>(&term->event)) {
          if (std::holds_alternative<vt::PtyWrite>(*core)) ++writes;
          if (std::holds_alternative<vt::ColorRequest>(*core)) ++color_requests;
          ++core_kinds[core->index()];
        }
      }
    }).detach();
  }

  std::uint64_t messages = 0;
  std::uint64_t writes = 0;
  std::uint64_t color_requests = 0;
  std::uint64_t shell_marks = 0;  // and picture messages
  std::string order;              // 'M' for each of those, 'E' for each erasure
  std::array<std::uint64_t, std::variant_size_v<vt::Event>> core_kinds{};  // by vt::Event index
};

// The index of a core event kind in vt::Event.
template <class E>
std::size_t kind() {
  return vt::Event(E{}).index();
}

// Peak resident memory since the last reset, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Issue 17: a child that floods device-attribute queries and never reads
// grew the terminal by 130 MB and kept the UI thread busy for minutes: every
// reply went through the UI thread and waited, unbounded, for the child.
TEST_F(FloodTest, RepliesToAChildThatNeverReadsStayBoundedAndKeysGetThrough) {
  zelta::test::TempDir dir("zelta-flood");
  const std::size_t flood = sanitized ? 10'000'000 : 100'000'000;
  const auto got = dir.path() / "got";
  const auto go = dir.path() / "go";
  reset_peak_rss();
  const long rss_before = peak_rss_kib();
  auto started = start("stty raw -echo; yes \"$(printf '\\033[c')\" | head -c " + std::to_string(flood) +
                       "; printf 'FLOODED\\r\\n'; while [ ! -e '" + go.string() +
                       "' ]; do sleep 0.05; done; exec cat > '" + got.string() + "'");
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  const PtyStats& stats = handle.stats();
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("FLOODED") != std::string::npos; },
                          sanitized ? 600s : 300s));
  EXPECT_GE(stats.bytes_parsed.load(), flood);
  EXPECT_LE(handle.replies().pending_bytes(), max_pending_reply_bytes);
  EXPECT_GT(handle.replies().dropped(), 0u);
  EXPECT_EQ(writes, 0u) << "the core's replies went through the UI thread";
  EXPECT_LT(messages, flood / 1000) << "the UI thread heard of every query";

  // The user's keys are never dropped, and reach the child after the replies.
  send_input(handle, "keys-after");
  ASSERT_TRUE(t.run_until([&] { return stats.input_bytes_queued.load() == 10; }));
  EXPECT_LT(peak_rss_kib() - rss_before, 64 * 1024) << "KiB grown";

  std::ofstream(go).put('\n');
  std::string text;
  ASSERT_TRUE(t.run_until(
      [&] {
        std::ifstream in(got, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        return text.ends_with("keys-after");
      },
      test::deadline))
      << text.size() << " bytes read";
  // What the terminal queued, plus what the kernel's buffers took in before
  // they filled.
  EXPECT_LT(text.size(), max_pending_reply_bytes + 256 * 1024);
}

// Colour queries need the pane's theme; a flood of them reaches the UI
// thread only a few at a time while none is answered.
TEST_F(FloodTest, QueriesForThePaneWaitAFewAtATime) {
  auto started = start("yes \"$(printf '\\033]11;?\\007')\" | head -c 1000000; printf 'FLOODED\\r\\n'; sleep 30");
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("FLOODED") != std::string::npos; }, 60s));
  t.run_until_idle();
  EXPECT_EQ(color_requests, static_cast<std::uint64_t>(max_pane_requests));
  EXPECT_GT(handle.replies().dropped(), 1000u);
}

// Shell marks go to the UI thread; a program printing them in a loop while
// the pane handles none cannot queue more than the cap (issue 19). Whole
// 9-byte lines, so the flood ends outside an OSC.
TEST_F(FloodTest, ShellMarksWaitingForThePaneStayBounded) {
  auto started = start("yes \"$(printf '\\033]133;A\\007')\" | head -c 1800000; printf 'FLOODED\\r\\n'; sleep 30");
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("FLOODED") != std::string::npos; }, 60s));
  t.run_until_idle();
  EXPECT_EQ(shell_marks, static_cast<std::uint64_t>(max_pending_shell_marks));
  EXPECT_GT(handle.replies().dropped(), 100'000u);
}

// A `clear` while the pane's backlog of marks is full: the erasure used to
// be dropped like a mark, and the marks it should have removed stayed. It
// now waits and goes ahead of the next mark the pane has room for.
TEST_F(FloodTest, AnErasureMetWhileThePaneIsBehindReachesItAheadOfTheNextMark) {
  zelta::test::TempDir dir("zelta-erase");
  const auto go = dir.path() / "go";
  auto started = start("yes \"$(printf '\\033]133;A\\007')\" | head -c 180000; printf '\\033[2JFLOODED\\r\\n';"
                       " while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done;"
                       " printf '\\033]133;A\\007NEXT\\r\\n'; sleep 30");
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  // This pump handles nothing, so the cap fills up as the pane's would.
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("FLOODED") != std::string::npos; }, 60s));
  t.run_until_idle();
  ASSERT_EQ(shell_marks, static_cast<std::uint64_t>(max_pending_shell_marks));
  EXPECT_EQ(order.find('E'), std::string::npos) << "sent past the cap";

  // The pane catches up; the next mark brings the erasure before it.
  for (int i = 0; i < max_pending_shell_marks; ++i) handle.replies().end_mark();
  std::ofstream(go).put('\n');
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("NEXT") != std::string::npos; }, 60s));
  t.run_until_idle();
  EXPECT_TRUE(order.ends_with("EM")) << order.substr(order.size() - std::min<std::size_t>(order.size(), 8));
}

// A title pushed and popped in a loop: each pop sent the pane a copy of the
// title, a megabyte for 10 bytes of output, and the copies cost the lock
// hold no work (hundreds of MiB queued while the pane was busy). Titles wait
// for the pane one at a time, the latest replacing the one before, and each
// copy counts against the hold's budget.
TEST_F(FloodTest, TitlePushedAndPoppedInALoopSendsOneTitleAndKeepsHoldsInBudget) {
  zelta::test::TempDir dir("zelta-title");
  const auto file = dir.path() / "titles";
  {
    std::ofstream out(file, std::ios::binary);
    out << "\x1b]2;" << std::string(256 * 1024, 't') << "\x07";
    const int pairs = sanitized ? 500 : 4000;
    for (int i = 0; i < pairs; ++i) out << "\x1b[22t\x1b[23t";
  }
  const vt::Size grid{80, 24};
  auto started = cat_until_done(file, grid);
  ASSERT_TRUE(started);
  const PtyStats& stats = started->handle.stats();
  t.run_until_idle();
  // The pane here never handles the first, so none follows it.
  EXPECT_EQ(core_kinds[kind<vt::TitleSet>()] + core_kinds[kind<vt::TitleReset>()], 1u);
  EXPECT_LE(stats.max_locked_work.load(), max_locked_work + vt::max_sequence_work(grid));
}

// Events the pane ignores went to it one message each, and those it needs
// only the latest of one message per sequence: 30 MB of CSI 14 t queued 5
// million messages while the pane was busy. The ignored ones now stay on the
// PTY thread, and of each other kind one at most waits for the pane (which
// here never handles it).
TEST_F(FloodTest, EventsThePaneIgnoresOrNeedsOnlyTheLatestOfStayFew) {
  const std::string line = "\x1b[14t\x1b[?1000h\x1b[?1000l\x1b[?12h\x1b[?12l\x1b]52;c;aGk=\x07\x1b]2;t\x07";
  // Whole lines (yes adds the newline), so the flood ends outside an OSC;
  // no echo, so the size replies the child never reads do not scroll the
  // end off the screen.
  const std::size_t flood = (sanitized ? 5'000 : 60'000) * (line.size() + 1);
  auto started = start("stty -echo; yes \"$(printf '" + printf_octal(line) + "')\" | head -c " +
                       std::to_string(flood) + "; printf 'FLOODED\\r\\n'; sleep 30");
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  ASSERT_TRUE(t.run_until([&] { return screen(handle.term()).find("FLOODED") != std::string::npos; },
                          sanitized ? 600s : 300s))
      << screen(handle.term());
  t.run_until_idle();
  struct Case {
    const char* name;
    std::size_t kind;
    std::uint64_t most;
  };
  const Case cases[] = {
      {"TextAreaSizeRequest", kind<vt::TextAreaSizeRequest>(), 0},
      {"MouseCursorDirty", kind<vt::MouseCursorDirty>(), 0},
      {"CursorBlinkingChange", kind<vt::CursorBlinkingChange>(), 1},
      {"ClipboardStore", kind<vt::ClipboardStore>(), 1},
      {"TitleSet", kind<vt::TitleSet>(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(core_kinds[c.kind], c.most);
  }
}

// Issue 17: REP is cut at a screen per sequence, yet 64 KiB of REPs rewrote
// thousands of screens under one hold of the lock (9.6 s at 300×100), while
// the UI thread waited: holds were bounded by bytes, not by work.
TEST_F(FloodTest, RepeatsAtAWideScreenKeepEveryHoldUnderTheWorkBudget) {
  zelta::test::TempDir dir("zelta-rep");
  const auto file = dir.path() / "reps";
  {
    std::ofstream out(file, std::ios::binary);
    const std::size_t bytes = sanitized ? 8 * 1024 : 64 * 1024;
    for (std::size_t n = 0; n < bytes; n += 10) out << "a\x1b[65535b";
  }
  const vt::Size grid{300, 100};
  auto started = cat_until_done(file, grid);
  ASSERT_TRUE(started);
  const PtyStats& stats = started->handle.stats();
  EXPECT_LE(stats.max_locked_work.load(), max_locked_work + vt::max_sequence_work(grid));
  EXPECT_GT(stats.batches.load(), 10u);
}

}  // namespace
}  // namespace zelta::terminal
