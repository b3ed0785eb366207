// The x11-demo program on a private Xvfb, driven from outside the way a
// user and other programs would: keys typed with xdotool, the clipboard
// through xclip, and its CPU time while it sits idle. The demo appends the
// text of every key, and whatever it pastes, to a file the test reads.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped.hpp"
#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

using namespace std::chrono_literals;

// Must match tools/x11-demo.
constexpr const char* demo_title = "x11-demo";
constexpr const char* demo_copied_text = "copied from x11-demo";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls done() until it holds; false after the timeout.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// CPU time (user and system) a process has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces; the fields after it
  // are plain. utime and stime are fields 14 and 15 (proc(5)).
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int n = 3; fields >> field && n <= 15; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

class X11Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
#ifndef ZELTA_X11_DEMO
    GTEST_SKIP() << "the x11-demo program is not part of this build";
#else
    for (const char* program : {"Xvfb", "xdotool", "xclip"})
      if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
    ASSERT_FALSE(display().empty()) << "Xvfb did not start";
    out_ = dir_.path() / "typed";
    {
      // The compose table comes from the locale named in the environment;
      // one rasteriser thread keeps the CPU driver's frames cheap.
      zelta::test::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
      zelta::test::ScopedEnv threads("LP_NUM_THREADS", "1");
      demo_ = start_on(display(), {ZELTA_X11_DEMO, out_.string()});
    }
    ASSERT_GT(demo_, 0) << "could not start " << ZELTA_X11_DEMO;
    ASSERT_TRUE(poll_until([&] {
      std::string found;
      if (!demo_running() ||
          run_on(display(), {"xdotool", "search", "--onlyvisible", "--name",
                             std::string("^") + demo_title + "$"}, &found) != 0)
        return false;
      window_ = found.substr(0, found.find('\n'));
      return !window_.empty();
    })) << "the demo's window did not appear";
    ASSERT_EQ(run_on(display(), {"xdotool", "windowfocus", "--sync", window_}), 0);
#endif
  }

  void TearDown() override {
    if (demo_ <= 0) return;
    ::kill(demo_, SIGTERM);
    wait_exit(demo_);
  }

  static const std::string& display() { return server_->display(); }

  bool demo_running() const { return demo_ > 0 && ::waitpid(demo_, nullptr, WNOHANG) == 0; }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_on(display(), args), 0);
  }

  // Waits until the demo's output file holds exactly `want`.
  void expect_output(const std::string& want) {
    EXPECT_TRUE(poll_until([&] { return read_file(out_) == want || !demo_running(); }));
    EXPECT_EQ(read_file(out_), want);
  }

  std::string clipboard() {
    std::string text;
    return run_on(display(), {"xclip", "-selection", "clipboard", "-o"}, &text) == 0 ? text
                                                                                       : "<none>";
  }

  static inline XServer* server_ = nullptr;
  zelta::test::TempDir dir_{"zelta-x11-demo"};
  std::filesystem::path out_;
  pid_t demo_ = -1;
  std::string window_;
};

TEST_F(X11Demo, TypedCharactersReachTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> xdotool;
    const char* typed;
  };
  const Case cases[] = {
      {"PlainLetters", {"type", "--delay", "20", "hello"}, "hello"},
      {"ShiftedCharacters", {"type", "--delay", "20", "Q!"}, "Q!"},
      // Bound keys and keys without text add nothing.
      {"KeysWithoutText", {"key", "--delay", "20", "F5", "Left", "ctrl+c", "x"}, "x"},
      // Characters the keymap lacks: xdotool binds each to a spare key
      // while it types it, and the program must read the new map first.
      {"OutsideTheKeymap", {"type", "--delay", "100", "é€"}, "é€"},
      // The keys of a compose sequence type nothing until it completes.
      {"ComposeSequences",
       {"key", "--delay", "30", "Multi_key", "apostrophe", "e", "Multi_key", "o", "c", "y"},
       "é©y"},
  };
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xdotool(c.xdotool);
    all += c.typed;
    expect_output(all);
  }
}

TEST_F(X11Demo, CopiedTextReachesOtherPrograms) {
  xdotool({"key", "ctrl+c"});
  EXPECT_TRUE(poll_until([&] { return clipboard() == demo_copied_text; }));
  EXPECT_EQ(clipboard(), demo_copied_text);
  EXPECT_EQ(read_file(out_), "") << "the bound key typed nothing";
}

TEST_F(X11Demo, PastesWhatAnotherProgramCopied) {
  std::string large;
  for (int line = 0; large.size() < (1 << 20); ++line)
    large += "line " + std::to_string(line) + ": ünïcödé text that fills a clipboard\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // The large text goes through INCR transfers in pieces.
  const Case cases[] = {{"Small", "pasted ünïcödé ✓"}, {"Large", large}};
  std::string all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir_.path() / "clip";
    std::ofstream(source, std::ios::binary) << c.text;
    // xclip serves the selection from a background process of its own
    // until another program takes it; it owns it once -o reads it back.
    ASSERT_EQ(run_on(display(), {"xclip", "-selection", "clipboard", "-i", source.string()}), 0);
    ASSERT_TRUE(poll_until([&] { return clipboard() == c.text; }));
    xdotool({"key", "ctrl+v"});
    all += c.text;
    expect_output(all);
  }
}

TEST_F(X11Demo, IdleWindowUsesAlmostNoCpu) {
  // Some input first, so the window has drawn more than its first frame.
  xdotool({"type", "--delay", "20", "idle"});
  expect_output("idle");
  std::this_thread::sleep_for(500ms);  // let the last frame settle

  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const long before = cpu_ticks(demo_);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  const long after = cpu_ticks(demo_);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(before, 0);
  ASSERT_GE(after, before);
  // A sanity check for a busy loop, not a measurement: a tenth of one core
  // leaves room for slow, shared machines.
  const double share = static_cast<double>(after - before) / ticks_per_second / seconds;
  EXPECT_LT(share, 0.10) << "an idle window used " << share * 100 << " % of a core";
  EXPECT_TRUE(demo_running());
}

}  // namespace
}  // namespace ui::x11::test
