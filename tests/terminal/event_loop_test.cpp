#include "terminal/event_loop/pty_start.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support.hpp"
#include "support/scoped.hpp"
#include "terminal/event_loop/window_size.hpp"
#include "terminal/mod/dispatch.hpp"
#include "terminal/mod/spawn.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;

// A child on its PTY thread without a pane: the test reads the PaneMsgs
// itself, in the order the thread and the terminal sent them.
class LoopTest : public ::testing::Test {
 protected:
  ui::test::TestApp t;

  std::optional<StartedPty> start(std::vector<std::string> argv, os::WindowSize size = {},
                                  ImageRegistry images = {}) {
    os::Command command{argv.front(), {argv.begin() + 1, argv.end()},
                        os::Environment::current().entries(), std::nullopt};
    PtyStart s{std::move(command), size, vt::Size{size.cols, size.rows},
               term_options(config::default_config()), images, "test"};
    auto started = start_pty(t.app(), std::move(s));
    if (!started) {
      ADD_FAILURE() << started.error().op << ": " << started.error().message();
      return std::nullopt;
    }
    return std::move(started).value();
  }

  // What a child in raw mode reads back after printing `printf_queries`
  // (as printf(1) writes it): exactly `count` bytes, unechoed, so a stray
  // or a missing reply shows.
  std::string replies_read_by_child(const std::string& printf_queries, std::size_t count, ImageRegistry images) {
    zelta::test::TempDir dir;
    const std::string file = (dir.path() / "replies").string();
    const std::string script = "stty raw -echo; printf '" + printf_queries + "'; dd bs=1 count=" +
                               std::to_string(count) + " of='" + file + "' 2>/dev/null";
    auto started = start({"/bin/sh", "-c", script}, {24, 80, 0, 0}, std::move(images));
    if (!started) return {};
    drain(std::move(*started));
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Every message until the channel ends (the thread and the terminal are
  // gone); `pty` is dropped first so the terminal can go.
  std::vector<TermEvent> drain(StartedPty started) {
    std::vector<TermEvent> out;
    bool ended = false;
    t.app().spawn([&, rx = std::move(started.events)](ui::AsyncApp) mutable -> ui::Async<> {
      while (auto msg = co_await rx.recv()) {
        if (auto* term = std::get_if<pane_msg::Term>(&*msg)) out.push_back(term->event);
      }
      ended = true;
    }).detach();
    {
      // Hold the terminal until the exit arrives, as a pane does.
      PtyHandle handle = std::move(started.handle);
      EXPECT_TRUE(t.run_until([&] {
        return !out.empty() && std::holds_alternative<vt::Event>(out.back()) &&
               std::holds_alternative<vt::Wakeup>(std::get<vt::Event>(out.back())) && has_exit(out);
      })) << "no exit reported";
      last_screen_ = test::screen(handle.term());
    }
    EXPECT_TRUE(t.run_until([&] { return ended; }));
    return out;
  }

  static bool has_exit(const std::vector<TermEvent>& events) {
    for (const auto& e : events) {
      if (auto* core = std::get_if<vt::Event>(&e); core && std::holds_alternative<vt::Exit>(*core))
        return true;
    }
    return false;
  }

  std::string last_screen_;
};

// Sanitizer builds run the same loop fewer times; each run costs a fork.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int exit_runs = 100;
#else
constexpr int exit_runs = 500;
#endif

TEST_F(LoopTest, ExitIsReportedEveryTimeWithItsStatusAndTheLastOutput) {
  for (int run = 0; run < exit_runs; ++run) {
    SCOPED_TRACE(run);
    auto started = start({"/bin/sh", "-c", "printf x; exit 3"});
    ASSERT_TRUE(started);
    std::vector<TermEvent> events = drain(std::move(*started));
    // The tail is child exit, exit, wake-up, and nothing follows it.
    ASSERT_GE(events.size(), 3u);
    const std::size_t n = events.size();
    auto* child = std::get_if<ChildExit>(&events[n - 3]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(exit_code_of(child->wait_status), 3);
    ASSERT_TRUE(std::holds_alternative<vt::Event>(events[n - 2]));
    EXPECT_TRUE(std::holds_alternative<vt::Exit>(std::get<vt::Event>(events[n - 2])));
    // Output written just before the exit is read before the exit is told.
    ASSERT_EQ(last_screen_.substr(0, 1), "x");
    if (HasFailure()) break;
  }
}

TEST_F(LoopTest, ChildReadsExactlyTheRepliesForItsCellSize) {
  const ImageRegistry cells = image_registry(8.6f, 17.2f, true);
  const std::string want = query_reply(QueryKind::Version, cells, 80, 24) +
                           query_reply(QueryKind::CellSize, cells, 80, 24) +
                           query_reply(QueryKind::TextAreaSize, cells, 80, 24);
  ASSERT_EQ(want, "\x1bP>|Zelta 0.8.2\x1b\\\x1b[6;17;9t\x1b[4;413;688t");
  EXPECT_EQ(replies_read_by_child("\\033[>q\\033[16t\\033[14t", want.size(), cells), want);
}

// Programs send a probe and then CSI c, and take the device attributes'
// answer as the end of the others. The replies of the output scanner and of
// the kitty protocol once joined the queue after the whole chunk, behind the
// core's answer to CSI c, so a probe's answer came late and the shell read it
// as typed input.
TEST_F(LoopTest, ProbeRepliesArriveBeforeTheDeviceAttributesThatFollowThem) {
  struct Case {
    const char* name;
    const char* probe;  // as printf(1) writes it
    std::string reply;
  };
  const ImageRegistry cells = image_registry(8.6f, 17.2f, true);
  const Case cases[] = {
      {"TextAreaSize", "\\033[14t", "\x1b[4;413;688t"},
      {"CellSize", "\\033[16t", "\x1b[6;17;9t"},
      {"Version", "\\033[>q", query_reply(QueryKind::Version, cells, 80, 24)},
      {"KittyQuery", "\\033_Ga=q,i=31,s=1,v=1,f=24;AAAA\\033\\\\", "\x1b_Gi=31;OK\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.reply + "\x1b[?62;4;22c";
    EXPECT_EQ(replies_read_by_child(std::string(c.probe) + "\\033[c", want.size(), cells), want);
  }
}

TEST_F(LoopTest, ChildThatClosesItsTerminalButLivesOnNeitherSpinsNorLosesItsExit) {
  auto started = start({"/bin/sh", "-c", "exec 0<&- 1>&- 2>&-; sleep 1; exit 4"});
  ASSERT_TRUE(started);
  const PtyStats& stats = started->handle.stats();
  // Count the thread's turns while the child sleeps on: a hang-up left in a
  // level-triggered poller would make every wait return at once.
  std::this_thread::sleep_for(300ms);
  const std::uint64_t before = stats.turns.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(stats.turns.load() - before, 5u);

  std::vector<TermEvent> events = drain(std::move(*started));
  ASSERT_GE(events.size(), 3u);
  auto* child = std::get_if<ChildExit>(&events[events.size() - 3]);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(exit_code_of(child->wait_status), 4);
}

TEST_F(LoopTest, ResizeReachesTheChild) {
  auto started = start({"/bin/sh", "-c", "stty size; read x; stty size; sleep 10"});
  ASSERT_TRUE(started);
  auto& term = started->handle.term();
  ASSERT_TRUE(t.run_until([&] { return test::screen(term).find("24 80") != std::string::npos; }));
  term.with_lock([](vt::Term& tm) { tm.resize({100, 30}); });
  ASSERT_TRUE(send_to_pty_loop(started->handle, pty_msg::Resize{100, 30, 8.0f, 17.0f, 1.0f}));
  send_input(started->handle, "\r");
  EXPECT_TRUE(t.run_until([&] { return test::screen(term).find("30 100") != std::string::npos; }))
      << test::screen(term);
}

TEST_F(LoopTest, SynchronizedUpdateThatNeverEndsIsShownAtItsDeadline) {
  auto started = start({"/bin/sh", "-c", "printf 'shown\\r\\n\\033[?2026hheld back'; sleep 10"});
  ASSERT_TRUE(started);
  auto& term = started->handle.term();
  // No more output follows: only the thread's own deadline can let it out.
  EXPECT_TRUE(t.run_until([&] { return test::screen(term).find("held back") != std::string::npos; }))
      << test::screen(term);
}

// The UI thread's sends against the PTY thread's waits, with real threads:
// one byte per message, as fast as they can be sent, and the child counts
// what it reads. (A wake-up lost between the two once left every later key
// queued behind a sleeping thread; the poller's own stress test pins that.)
TEST_F(LoopTest, EveryInputSentInQuickSuccessionReachesTheChild) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int bytes = 5'000;
#else
  constexpr int bytes = 20'000;
#endif
  auto started = start({"/bin/sh", "-c",
                        "stty raw -echo; echo ready; head -c " + std::to_string(bytes) +
                            " | wc -c; sleep 10"});
  ASSERT_TRUE(started);
  auto& term = started->handle.term();
  ASSERT_TRUE(t.run_until([&] { return test::screen(term).find("ready") != std::string::npos; }));
  for (int i = 0; i < bytes; ++i) send_input(started->handle, "x");
  EXPECT_TRUE(t.run_until([&] {
    return test::screen(term).find(std::to_string(bytes)) != std::string::npos;
  })) << test::screen(term);
}

// Several panes let go at once, each child ignoring SIGHUP: every reaper
// gives its child the grace, kills it, and counts itself out, and the wait
// the program makes before it exits sees them all gone.
TEST_F(LoopTest, EveryChildDroppedAtOnceIsEndedWhenTheWaitReturns) {
  constexpr int children = 8;
  std::vector<pid_t> pids;
  {
    std::vector<StartedPty> all;
    for (int i = 0; i < children; ++i) {
      auto started = start({"/bin/sh", "-c", "trap '' HUP; echo ready; exec sleep 60"});
      ASSERT_TRUE(started);
      auto& term = started->handle.term();
      ASSERT_TRUE(t.run_until([&] { return test::screen(term).find("ready") != std::string::npos; }));
      pids.push_back(started->handle.pid());
      all.push_back(std::move(*started));
    }
  }
  EXPECT_TRUE(wait_for_child_endings(child_endings_limit));
  for (pid_t pid : pids) EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << pid;
}

TEST_F(LoopTest, SendsAfterTheThreadEndedAreDropped) {
  auto started = start({"/bin/sh", "-c", "exit 0"});
  ASSERT_TRUE(started);
  PtyHandle handle = std::move(started->handle);
  ui::Receiver<PaneMsg> rx = std::move(started->events);
  // The thread ends after reporting the exit; its queue then refuses.
  ASSERT_TRUE(t.run_until([&] { return !send_to_pty_loop(handle, pty_msg::Input{"late"}); }));
  // And goes on refusing, whatever the message.
  EXPECT_FALSE(send_to_pty_loop(handle, pty_msg::Input{"later"}));
  EXPECT_FALSE(send_to_pty_loop(handle, pty_msg::Resize{100, 30, 8.0f, 17.0f, 1.0f}));
  EXPECT_FALSE(send_to_pty_loop(handle, pty_msg::Shutdown{}));
}

TEST_F(LoopTest, UiHoldingTheLockDuringAFloodNeitherDeadlocksNorStopsReading) {
  auto started = start({"/bin/sh", "-c", "while :; do echo 0123456789abcdefghijklmnopqrstuvwxyz; done"});
  ASSERT_TRUE(started);
  PtyHandle& handle = started->handle;
  auto& term = handle.term();
  const PtyStats& stats = handle.stats();
  ASSERT_TRUE(t.run_until([&] { return stats.bytes_parsed.load() > (1u << 20); }));

  for (int i = 0; i < 50; ++i) {
    // A long hold: the PTY thread keeps reading into its buffer meanwhile.
    term.with_lock([](vt::Term&) { std::this_thread::sleep_for(5ms); });
    const std::uint64_t before = stats.batches.load();
    std::uint64_t during = 0;
    term.with_lock([&](vt::Term&) { during = stats.batches.load(); });
    EXPECT_LE(during - before, 1u) << "the UI waited for more than the running batch";
    t.app().run_once();  // keep the event channel drained
  }
  const std::uint64_t parsed = stats.bytes_parsed.load();
  EXPECT_TRUE(t.run_until([&] { return stats.bytes_parsed.load() > parsed + (1u << 20); }))
      << "reading stopped";
}

}  // namespace
}  // namespace zelta::terminal
