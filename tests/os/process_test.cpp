#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/child_session.hpp"
#include "os/proc_info.hpp"
#include "support/scoped.hpp"

namespace os {
namespace {

using test::read_until_contains;
using test::read_until_hangup;
using test::shell_command;
using test::start;
using test::ChildSession;
using test::wait_exit;

// True when some child of this process has exited and not been reaped.
bool has_zombie_child() {
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;  // ECHILD
  return info.si_pid != 0;
}

// The three ways a child starts: on a terminal (through fork), and without
// one (through posix_spawn), quiet or with its output captured.
enum class Way { Terminal, Quiet, Captured };
constexpr Way all_ways[] = {Way::Terminal, Way::Quiet, Way::Captured};

const char* way_name(Way way) {
  switch (way) {
    case Way::Terminal: return "on a terminal";
    case Way::Quiet: return "quiet";
    case Way::Captured: return "captured";
  }
  return "?";
}

// Starts `command` the given way and waits for its end: its exit status, or
// the start's failure. The program must write nothing on a terminal.
SysResult<ExitStatus> run_to_end(Way way, const Command& command) {
  switch (way) {
    case Way::Terminal: {
      auto pty = Pty::open({});
      if (!pty) return pty.error();
      auto process = spawn(command, pty->slave_fd());
      if (!process) return process.error();
      pty->close_slave();
      return process->wait();
    }
    case Way::Quiet: {
      auto process = spawn_quiet(command);
      if (!process) return process.error();
      return process->wait();
    }
    case Way::Captured: {
      auto captured = run_captured(command);
      if (!captured) return captured.error();
      return captured->status;
    }
  }
  return SysError{"test", EINVAL};
}

// What a program prints, started on a terminal (its "\r\n" made "\n") or
// with its output captured.
std::string output_of(Way way, const Command& command) {
  if (way == Way::Captured) {
    auto captured = run_captured(command);
    EXPECT_TRUE(captured) << captured.error().message();
    return captured ? captured->output : "";
  }
  auto session = start(command);
  if (!session) return "";
  std::string out = read_until_hangup(session->pty);
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  return out;
}

constexpr Way printing_ways[] = {Way::Terminal, Way::Captured};

TEST(Spawn, OutputOfTheChildIsReadFromTheMaster) {
  auto session = start(shell_command("echo hello from the child"));
  ASSERT_TRUE(session);
  EXPECT_EQ(read_until_hangup(session->pty), "hello from the child\r\n");
  EXPECT_EQ(wait_exit(session->process), ExitStatus::exited(0));
}

TEST(Spawn, ExitStatusesAreDecoded) {
  struct Case {
    const char* script;
    std::optional<int> code;
    std::optional<int> signal;
  };
  const Case cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"exit 255", 255, std::nullopt},
      {"kill -TERM $$", std::nullopt, SIGTERM},
      {"kill -KILL $$", std::nullopt, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto session = start(shell_command(c.script));
    ASSERT_TRUE(session);
    auto status = wait_exit(session->process);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), c.code);
    EXPECT_EQ(status->signal(), c.signal);
  }
}

// The raw value keeps the waitpid(2) encoding, which callers decode on
// their own: low seven bits 0 means a normal exit with bits 8..15 the code.
TEST(Spawn, RawWaitStatusUsesTheWaitpidEncoding) {
  EXPECT_EQ(ExitStatus::exited(3).wait_status, 0x300);
  EXPECT_EQ(ExitStatus::signaled(SIGKILL).wait_status, SIGKILL);
  EXPECT_EQ(ExitStatus::signaled(SIGSEGV, true).wait_status, SIGSEGV | 0x80);
}

TEST(Spawn, ShortLivedChildAlwaysReportsItsOutputAndStatus) {
  for (int i = 0; i < 500; ++i) {
    auto session = start(shell_command("printf x; exit 3"));
    ASSERT_TRUE(session) << "run " << i;
    ASSERT_EQ(read_until_hangup(session->pty), "x") << "run " << i;
    ASSERT_EQ(wait_exit(session->process), ExitStatus::exited(3)) << "run " << i;
  }
  EXPECT_FALSE(has_zombie_child());
}

TEST(Spawn, FailuresBeforeTheProgramRunsAreErrorValues) {
  auto dir = std::filesystem::temp_directory_path() / ("zelta-spawn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  ::chmod((dir / "not-executable").c_str(), 0644);
  std::ofstream(dir / "not-a-program") << "plain text\n";
  ::chmod((dir / "not-a-program").c_str(), 0755);

  struct Case {
    std::string program;
    std::vector<std::string> env;
    int code;
  };
  const Case cases[] = {
      {"/nonexistent/program", {}, ENOENT},
      {"", {}, ENOENT},
      {"zelta-no-such-program", {"PATH=/bin:/usr/bin"}, ENOENT},
      {"sh", {"PATH=/nonexistent"}, ENOENT},
      {(dir / "not-executable").string(), {}, EACCES},
      {dir.string(), {}, EACCES},
      {(dir / "not-a-program").string(), {}, ENOEXEC},
      {std::string("/bin/sh\0x", 9), {}, EINVAL},
  };
  for (Way way : all_ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program + " " + way_name(way));
      auto result = run_to_end(way, Command{c.program, {}, c.env, {}});
      ASSERT_FALSE(result.ok()) << "started";
      EXPECT_EQ(result.error().code, c.code) << result.error().message();
      EXPECT_STREQ(result.error().op, "execve");
      EXPECT_FALSE(has_zombie_child());
    }
  }
  auto missing = spawn(Command{"/nonexistent/program", {}, {}, {}}, Pty::open({})->slave_fd());
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  std::filesystem::remove_all(dir);
}

TEST(Spawn, TerminalThatIsNoTerminalIsReportedWithTheFailingStep) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  auto process = spawn(Command{"/bin/true", {}, {}, {}}, write_end.get());
  ASSERT_FALSE(process.ok());
  EXPECT_STREQ(process.error().op, "TIOCSCTTY");
  EXPECT_EQ(process.error().code, ENOTTY);
  EXPECT_FALSE(has_zombie_child());
}

TEST(Spawn, ProgramWithoutSlashIsFoundOnThePathOfItsEnvironment) {
  auto session = start(Command{"sh", {"-c", "printf found"}, {"PATH=/usr/bin:/bin"}, {}});
  ASSERT_TRUE(session);
  EXPECT_EQ(read_until_hangup(session->pty), "found");
}

// execvp's search along the PATH of the child's environment, whichever way
// the child starts: missing files, files in no directory and files that may
// not run are passed over (the last remembered as EACCES when nothing runs);
// an empty element, like a relative name, is looked up from the child's own
// working directory, after the change to it.
TEST(Spawn, PathOfTheChildIsSearchedTheWayExecvpDoes) {
  const auto dir = std::filesystem::temp_directory_path() / ("zelta-path-" + std::to_string(::getpid()));
  const std::string denied = (dir / "denied").string(), runs = (dir / "runs").string();
  const std::string file = (dir / "file").string();
  std::filesystem::create_directories(denied);
  std::filesystem::create_directories(runs);
  std::ofstream(file) << "";
  std::ofstream(denied + "/zelta-tool") << "#!/bin/sh\nexit 1\n";
  ::chmod((denied + "/zelta-tool").c_str(), 0644);
  std::ofstream(runs + "/zelta-tool") << "#!/bin/sh\nexit 42\n";
  ::chmod((runs + "/zelta-tool").c_str(), 0755);

  struct Case {
    std::string program;
    std::string path;
    std::optional<std::string> cwd;
    int exit_code;  // -1: the start fails with EACCES
  };
  const Case cases[] = {
      {"zelta-tool", runs, {}, 42},
      {"zelta-tool", "/nonexistent:" + file + ":" + denied + ":" + runs, {}, 42},
      {"zelta-tool", "/nonexistent:" + denied, {}, -1},
      {"zelta-tool", denied + ":/nonexistent", {}, -1},
      {"zelta-tool", "", runs, 42},
      {"zelta-tool", "/nonexistent::" + denied, runs, 42},
      {"runs/zelta-tool", "/nonexistent", dir.string(), 42},
  };
  for (Way way : all_ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program + " along \"" + c.path + "\" " + way_name(way));
      auto result = run_to_end(way, Command{c.program, {}, {"PATH=" + c.path}, c.cwd});
      if (c.exit_code < 0) {
        ASSERT_FALSE(result.ok()) << "started";
        EXPECT_EQ(result.error().code, EACCES) << result.error().message();
      } else {
        ASSERT_TRUE(result.ok()) << result.error().message();
        EXPECT_EQ(*result, ExitStatus::exited(c.exit_code));
      }
    }
  }
  EXPECT_FALSE(has_zombie_child());
  std::filesystem::remove_all(dir);
}

TEST(Spawn, ChildGetsExactlyTheEnvironmentItIsGiven) {
  Command command{"/bin/sh",
                  {"-c", "printf '%s|%s|%s' \"$FOO\" \"${HOME-unset}\" \"$EMPTY\""},
                  {"FOO=bar baz", "EMPTY=", "PATH=/usr/bin:/bin"},
                  {}};
  for (Way way : printing_ways) {
    SCOPED_TRACE(way_name(way));
    EXPECT_EQ(output_of(way, command), "bar baz|unset|");
  }
}

TEST(Spawn, WorkingDirectoryFallsBackToOursWhenUnusable) {
  std::string ours = std::filesystem::current_path().string();
  // Closed to everyone but root, who may enter it anyway.
  const auto closed = std::filesystem::temp_directory_path() / ("zelta-closed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(closed);
  ::chmod(closed.c_str(), 0);
  const std::string closed_real = std::filesystem::canonical(closed).string();
  struct Case {
    std::optional<std::string> cwd;
    std::string expected;
  };
  const Case cases[] = {
      {"/", "/"},
      {std::nullopt, ours},
      {"/nonexistent/directory", ours},
      {std::string("/\0tmp", 5), ours},
      {"/etc/passwd", ours},
      {closed.string(), ::geteuid() == 0 ? closed_real : ours},
  };
  for (Way way : printing_ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.cwd.value_or("(none)") + " " + way_name(way));
      EXPECT_EQ(output_of(way, Command{"/bin/pwd", {"-P"}, {}, c.cwd}), c.expected + "\n");
    }
  }
  std::filesystem::remove(closed);
}

// The child leads a new session with the pty as its controlling terminal, so
// its group is the terminal's foreground group, and job control works.
TEST(Spawn, ChildLeadsASessionOnItsTerminal) {
  auto session = start(shell_command("printf ready; read line"));
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  EXPECT_EQ(foreground_process_group(session->pty.master_fd()), session->process.pid());
  EXPECT_EQ(::getsid(session->process.pid()), session->process.pid());
}

// Ignored signals and the signal mask survive exec; a shell must start with
// neither of Zelta's.
TEST(Spawn, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  struct sigaction ignore {}, old_pipe {}, old_int {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGINT, &ignore, &old_int);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

  const Command grep{"/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, {}, {}};
  for (Way way : printing_ways) {
    SCOPED_TRACE(way_name(way));
    EXPECT_EQ(output_of(way, grep), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  }
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// Regression: with Zelta's standard input closed, the working directory's
// descriptor took number 0 and the child's terminal replaced it before the
// change of directory, so the start failed.
TEST(Spawn, WorkingDirectoryHoldsWhenOurStandardInputIsClosed) {
  auto pty = Pty::open({});
  ASSERT_TRUE(pty.ok());
  UniqueFd saved(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(saved);
  ::close(STDIN_FILENO);  // the next descriptor opened is 0
  {
    // Standard input comes back only after the child is reaped: its pidfd
    // may hold number 0 meanwhile.
    auto process = spawn(Command{"/bin/pwd", {"-P"}, {}, "/"}, pty->slave_fd());
    EXPECT_TRUE(process.ok()) << process.error().message();
    if (process.ok()) {
      pty->close_slave();
      ChildSession child(std::move(pty).value(), std::move(process).value());
      EXPECT_EQ(read_until_hangup(child.pty), "/\r\n");
    }
  }
  ::dup2(saved.get(), STDIN_FILENO);
}

std::string link_target(const std::filesystem::path& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

// A quiet child, seen from outside once its program runs: the null device
// on its three standard streams and no other descriptor (Zelta holds one
// without close-on-exec), a session and group of its own, no signal ignored
// or blocked (Zelta ignores SIGPIPE and blocks SIGUSR1), the directory given.
TEST(SpawnQuiet, ChildRunsAloneOnTheNullDeviceInASessionOfItsOwn) {
  UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  struct sigaction ignore {}, old_pipe {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto child = spawn_quiet(Command{"/bin/sleep", {"60"}, {}, "/"});
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(child) << child.error().message();

  // A vfork-style start returns when the child's exec takes its new memory,
  // a step before the kernel closes the close-on-exec descriptors, and the
  // program's loader then opens its libraries for a moment. What the child
  // inherited is what stays open once the program sleeps: wait for its
  // name and for it to sleep.
  const std::filesystem::path proc = "/proc/" + std::to_string(child->pid());
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat(proc / "stat");
    std::string fields;
    std::getline(stat, fields);
    if (fields.find("(sleep) S ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) {
    fds.push_back(entry.path().filename().string() + " " + link_target(entry.path()));
  }
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
  EXPECT_EQ(::getsid(child->pid()), child->pid());
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  EXPECT_EQ(link_target(proc / "cwd"), "/");
  std::ifstream status(proc / "status");
  std::string line, signals;
  while (std::getline(status, line)) {
    if (line.starts_with("SigBlk") || line.starts_with("SigIgn")) signals += line + "\n";
  }
  EXPECT_EQ(signals, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

  ASSERT_TRUE(child->signal(SIGKILL).ok());
  auto ended = child->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal(), SIGKILL);
}

std::atomic<int> forks{0};

// A child without a terminal starts without a fork, which would copy the
// page tables of all of Zelta for a program that replaces them at once: no
// fork handler runs for it. The child on a terminal still forks.
TEST(SpawnQuiet, ChildrenWithoutATerminalStartWithoutAFork) {
  static const bool registered = ::pthread_atfork([] { ++forks; }, nullptr, nullptr) == 0;
  ASSERT_TRUE(registered);
  const Command command{"/bin/true", {}, {}, {}};
  for (Way way : all_ways) {
    SCOPED_TRACE(way_name(way));
    const int before = forks.load();
    auto result = run_to_end(way, command);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, ExitStatus::exited(0));
    EXPECT_EQ(forks.load() - before, way == Way::Terminal ? 1 : 0);
  }
}

// Only the standard streams reach the program: a descriptor Zelta holds
// without close-on-exec (a library's, say) stays behind. ls lists its own
// descriptors: the three and the directory it reads.
TEST(Spawn, ChildGetsOnlyTheStandardDescriptors) {
  UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  const Command list{"/bin/ls", {"-1", "/proc/self/fd"}, {}, {}};
  auto session = start(list);
  ASSERT_TRUE(session);
  EXPECT_EQ(read_until_hangup(session->pty), "0\r\n1\r\n2\r\n3\r\n");
  auto captured = run_captured(list);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->output, "0\n1\n2\n3\n");
}

// A shell is handed its marks' secret in a pipe, on one descriptor of
// Zelta's that it finds at a fixed low number; the pipe ends after the
// bytes, so reading it never waits. Zelta's own number can be anything, 1024
// and above once it holds many descriptors, where a shell's timed read
// aborts: the child finds the pipe at the fixed number and not at Zelta's.
// A child without a terminal keeps none, and 0..2 cannot be handed over:
// the terminal takes their place.
TEST(Spawn, TheInheritedDescriptorArrivesAtTheFixedNumberOnATerminalOnly) {
  // 0: where pipe_holding put it (3 itself when that was free here).
  for (const int parent_floor : {0, 2000}) {
    SCOPED_TRACE(parent_floor);
    auto pipe = pipe_holding("secret\n");
    ASSERT_TRUE(pipe) << pipe.error().message();
    if (parent_floor > 0) pipe->reset(::fcntl(pipe->get(), F_DUPFD_CLOEXEC, parent_floor));
    const int fd = pipe->get();
    ASSERT_GT(fd, STDERR_FILENO);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no other child may inherit it";
    const std::string at_ours = "/proc/self/fd/" + std::to_string(fd);
    Command read_it = shell_command("cat <&" + std::to_string(inherited_fd_number) + " && echo end" +
                                    (fd == inherited_fd_number ? "" : " && [ ! -e " + at_ours + " ]"));
    read_it.inherited_fd = fd;
    EXPECT_EQ(output_of(Way::Captured, read_it), "");
    EXPECT_EQ(output_of(Way::Terminal, read_it), "secret\nend\n");
    // The child's copy is its own: ours stays open for the caller.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  Command refused_command = shell_command("true");
  refused_command.inherited_fd = STDOUT_FILENO;
  auto refused = run_to_end(Way::Terminal, refused_command);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, EBADF);
  EXPECT_EQ(pipe_holding(std::string(PIPE_BUF + 1, 'x')).error().code, EMSGSIZE);
}

// Whether the process is gone or only a zombie waiting for its reaper.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A helper stuck for good (git on a fifo someone made for a ref) held its
// caller's thread for good. Past the limit it goes, with the child it
// started, which also holds the pipe open; within it nothing changes.
TEST(RunCaptured, AChildPastItsLimitIsKilledWithWhatItStarted) {
  zelta::test::TempDir dir("zelta-limit");
  const std::string pid_file = (dir.path() / "pid").string();
  const Command stuck{"/bin/sh", {"-c", "sleep 300 & echo $! > '" + pid_file + "'; echo started; exec sleep 300"}, {}, {}};
  auto r = run_captured(stuck, 1 << 20, std::chrono::milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ETIMEDOUT);
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended(grandchild) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended(grandchild));

  auto quick = run_captured(Command{"/bin/sh", {"-c", "echo one; exit 3"}, {}, {}}, 1 << 20, std::chrono::seconds(60));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->output, "one\n");
  EXPECT_EQ(quick->status.exit_code(), 3);
}

// Threads: helpers waited for on many threads, and the process's end
// killing them while more start. Every wait returns with its child killed.
// In a process of its own, since the end lasts for the rest of it.
TEST(RunCapturedDeathTest, TheEndKillsEveryHelperWaitedForAndEachStartedAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int threads = 8;
        constexpr int runs = 4;
        std::atomic<int> started{0};
        std::atomic<int> killed{0};
        std::vector<std::thread> waiting;
        for (int t = 0; t < threads; ++t) {
          waiting.emplace_back([&] {
            for (int i = 0; i < runs; ++i) {
              started.fetch_add(1);
              auto r = run_captured(Command{"/bin/sh", {"-c", "sleep 300 & exec sleep 300"}, {}, {}});
              if (r && r->status.signal() == SIGKILL) killed.fetch_add(1);
            }
          });
        }
        while (started.load() < threads) std::this_thread::yield();
        // Most of the first ones are being waited for by now, the rest not
        // yet started.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        end_captured_children();
        for (std::thread& t : waiting) t.join();
        std::exit(killed.load() == threads * runs ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A window restoring some 165 panes ran out of the usual 1,024 open files
// before its GPU driver loaded. The process raises its soft limit; the
// shells it starts get the limit it started with. In a process of its own,
// since the limit is the whole process's.
TEST(OpenFileLimitDeathTest, RaisedForZeltaAndGivenBackToTheShellsItStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(1);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 512) std::exit(0);  // nothing to raise to
        limit.rlim_cur = 256;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
        raise_open_file_limit();
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        if (now.rlim_cur <= 256) std::exit(3);
        auto child = test::start(test::shell_command("ulimit -n"));
        if (!child) std::exit(4);
        const std::string out = test::read_until_hangup(child->pty);
        std::exit(out.find("256") != std::string::npos ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Children started from many threads at once, while other threads open and
// close descriptors without close-on-exec: each start gets its own child,
// its own output and its own failure, no descriptor of another start or
// thread reaches a child, and nothing is left behind (descriptors, zombies).
TEST(Spawn, ConcurrentStartsFromManyThreadsStayApart) {
  const std::size_t descriptors_before = open_descriptors();
  constexpr int starters = 6;
  constexpr int rounds = 25;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  auto fail = [&](const std::string& what) {
    if (failures.fetch_add(1) < 5) ADD_FAILURE() << what;
  };
  // Descriptors come and go without close-on-exec while children start.
  std::thread churn([&] {
    while (!done.load()) {
      int fds[2];
      if (::pipe(fds) == 0) {
        ::close(fds[0]);
        ::close(fds[1]);
      }
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < starters; ++t) {
    threads.emplace_back([&, t] {
      const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
      for (int i = 0; i < rounds; ++i) {
        const std::string tag = "t" + std::to_string(t) + "-" + std::to_string(i);
        switch (i % 4) {
          case 0: {  // output through a pipe, found on the PATH
            auto r = run_captured(Command{"echo", {tag}, env, {}});
            if (!r || r->output != tag + "\n") fail(tag + ": captured " + (r ? r->output : r.error().message()));
            break;
          }
          case 1: {  // on a terminal of its own, in its own session
            auto pty = Pty::open({});
            if (!pty) {
              fail(tag + ": pty");
              break;
            }
            auto p = spawn(Command{"/bin/sh", {"-c", "printf %s \"$1\"", "sh", tag}, env, {}}, pty->slave_fd());
            if (!p) {
              fail(tag + ": spawn " + p.error().message());
              break;
            }
            pty->close_slave();
            std::string out;
            char buffer[256];
            while (true) {
              pollfd wait{pty->master_fd(), POLLIN, 0};
              if (::poll(&wait, 1, 10000) <= 0) break;
              IoResult r = pty->read(std::as_writable_bytes(std::span(buffer)));
              if (r.status == IoStatus::Done) out.append(buffer, r.count);
              if (r.status == IoStatus::HungUp || r.status == IoStatus::Failed) break;
            }
            if (out != tag) fail(tag + ": terminal " + out);
            auto status = p->wait();
            if (!status || *status != ExitStatus::exited(0)) fail(tag + ": status");
            break;
          }
          case 2: {  // nothing beyond the standard three
            auto r = run_captured(Command{"/bin/ls", {"-1", "/proc/self/fd"}, env, {}});
            if (!r || r->output != "0\n1\n2\n3\n") fail(tag + ": descriptors " + (r ? r->output : ""));
            break;
          }
          case 3: {  // a failure is this start's own
            auto r = run_captured(Command{"zelta-missing-" + tag, {}, env, {}});
            if (r || r.error().code != ENOENT) fail(tag + ": missing program started");
            break;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  churn.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(open_descriptors(), descriptors_before);
  EXPECT_FALSE(has_zombie_child());
}

// A reaped child's pid may already belong to someone else: signals through
// the pidfd then fail instead of reaching that process.
TEST(ProcessSignal, AfterTheWaitNoSignalIsDelivered) {
  auto session = start(shell_command("exit 0"));
  ASSERT_TRUE(session);
  ASSERT_TRUE(wait_exit(session->process));
  auto sent = session->process.signal(SIGTERM);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().code, ESRCH);
  auto again = session->process.try_wait();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, ECHILD);
}

// The closing sequence's grace: a child that ignores SIGHUP has not ended
// when the grace runs out, and SIGKILL then ends it. The end is seen before
// the wait and after it.
TEST(ProcessSignal, EndedWithinTellsAChildIgnoringHangUpFromAnEndedOne) {
  auto session = start(shell_command("trap '' HUP; printf ready; exec sleep 60"));
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  ASSERT_TRUE(session->process.signal(SIGHUP).ok());
  EXPECT_FALSE(session->process.ended_within(std::chrono::milliseconds(300)));
  ASSERT_TRUE(session->process.signal(SIGKILL).ok());
  EXPECT_TRUE(session->process.ended_within(std::chrono::seconds(30)));
  auto status = wait_exit(session->process);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_TRUE(session->process.ended_within(std::chrono::milliseconds(0)));
}

TEST(ProcessSignal, ObeyedHangUpEndsTheChild) {
  auto session = start(shell_command("printf ready; exec sleep 60"));
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  ASSERT_TRUE(session->process.signal(SIGHUP).ok());
  auto status = wait_exit(session->process);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal(), SIGHUP);
}

TEST(ProcessWait, TryWaitIsAbsentWhileTheChildRuns) {
  auto session = start(shell_command("printf ready; read line; exit 4"));
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  auto running = session->process.try_wait();
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  std::string_view line = "\n";
  ASSERT_EQ(session->pty.write(std::as_bytes(std::span(line))).status, IoStatus::Done);
  auto status = session->process.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->exit_code(), 4);
}

TEST(RunCaptured, StandardOutputOnlyIsCapturedAndCapped) {
  const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
  // Standard error and input stay on /dev/null; the status comes back.
  auto answer = run_captured(Command{"/bin/sh", {"-c", "printf 'out\\n'; echo err >&2; cat; exit 3"}, env, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->output, "out\n");
  EXPECT_EQ(answer->status, ExitStatus::exited(3));
  // A child writing more than the cap is read to its end, not left blocked.
  auto big = run_captured(Command{"/bin/sh", {"-c", "head -c 300000 /dev/zero"}, env, {}}, 1000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->output.size(), 1000u);
  EXPECT_EQ(big->status, ExitStatus::exited(0));
  auto missing = run_captured(Command{"no-such-program-here", {}, env, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(has_zombie_child());
}

}  // namespace
}  // namespace os
