#include "os/proc_info.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "os/child_session.hpp"

namespace os {
namespace {

using test::read_until_contains;
using test::start;

TEST(ProcessName, UndoesTheKernelCutOfComm) {
  struct Case {
    const char* name;
    std::string_view comm;
    std::optional<std::string_view> exe;
    std::string_view expected;
  };
  const Case cases[] = {
      {"LoginShellKeepsItsMark", "-zsh", "zsh", "-zsh"},
      {"LoginShellWithLongName", "-my-long-shell-", "my-long-shell-name", "-my-long-shell-name"},
      {"TwentyCharacterName", "abcdefghijklmno", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      // Shorter than the kernel's 15 bytes, comm was not cut: an alternative's
      // link name stays as typed.
      {"AlternativeOfAnotherName", "vim", "vim.basic", "vim"},
      {"VersionedInterpreter", "python3", "python3.11", "python3"},
      {"LoginShellUncut", "-vi", "vim.basic", "-vi"},
      {"FourteenBytes", "abcdefghijklmn", "abcdefghijklmnopqrst", "abcdefghijklmn"},
      // The file as read: its line feed, and a cut that ended on a blank.
      {"AsRead", "abcdefghijklmno\n", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"CutAfterABlank", "abcdefghijklmn \n", "abcdefghijklmn opqrst", "abcdefghijklmn opqrst"},
      {"RenamedProcessKeepsComm", "worker", "python3", "worker"},
      {"ExeNotBeginningWithComm", "short", "longer-other-name", "short"},
      {"NoExecutable", "kworker/0:1", std::nullopt, "kworker/0:1"},
      {"SameLength", "bash", "bash", "bash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_name(c.comm, c.exe), c.expected);
  }
}

TEST(SshTarget, DestinationIsFoundPastOptionsAndTheirValues) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> destination;
  };
  const Case cases[] = {
      {{"ssh", "-p", "2222", "-l", "me", "example.org", "ls"}, "example.org"},
      {{"ssh", "-p2222", "me@example.org"}, "me@example.org"},
      {{"ssh", "-vvA", "box"}, "box"},
      {{"ssh", "-vp", "22", "box"}, "box"},    // the value letter ends the cluster
      {{"ssh", "-pv", "box"}, "box"},          // "v" is -p's value here
      {{"ssh", "-o", "User=x", "--", "-odd-host"}, "-odd-host"},
      {{"ssh", "-v", "--"}, std::nullopt},
      {{"ssh", "-v"}, std::nullopt},
      {{"ssh", "-o"}, std::nullopt},
      {{"ssh", "h"}, "h"},
      {{"ssh", "-"}, "-"},
      {{"ssh"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(ssh_destination(c.args), c.destination);
  }
}

TEST(SshTarget, HostDropsSchemeUserPortAndSlashes) {
  struct Case {
    std::string_view destination, host;
  };
  const Case cases[] = {
      {"example.org", "example.org"},
      {"me@example.org", "example.org"},
      {"ssh://me@example.org:2222/", "example.org"},
      {"ssh://example.org", "example.org"},
      {"a@b@example.org", "example.org"},
      {"example.org:", "example.org"},
      {"example.org:22//", "example.org"},
      {"[::1]:22", "[::1]:22"},
      {"fe80::1", "fe80::1"},
      {"example.org/", "example.org"},
      {"ssh://", ""},
      {"me@", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(ssh_target_host(c.destination), c.host);
  }
}

class ProcInfoChild : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zelta-proc-info-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path copy_program(const char* from, const char* name) {
    auto to = dir_ / name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }

  std::filesystem::path dir_;
};

TEST_F(ProcInfoChild, LongNameComesFromTheExecutableEvenAfterItWasDeleted) {
  constexpr const char* name = "zelta-sleeper-with-a-long-name";
  auto program = copy_program("/bin/sleep", name);
  auto session = start(Command{program.string(), {"60"}, {}, "/"});
  ASSERT_TRUE(session);
  // The process table changes at exec; poll until it shows the program.
  std::optional<ForegroundProcess> info;
  auto until = std::chrono::steady_clock::now() + test::deadline;
  while (std::chrono::steady_clock::now() < until) {
    info = read_process_info(session->pty.master_fd());
    if (info && info->name.starts_with("zelta")) break;
  }
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, name);
  EXPECT_EQ(info->ssh_host, std::nullopt);
  EXPECT_EQ(process_cwd(session->process.pid()), std::filesystem::path("/"));

  std::filesystem::remove(program);
  info = read_process_info(session->pty.master_fd());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, name);
}

TEST_F(ProcInfoChild, SshClientHasItsHost) {
  // A shell under the name "ssh": its -c takes a value just like ssh's, so
  // the destination is the argument after the script.
  auto program = copy_program("/bin/sh", "ssh");
  auto session = start(Command{program.string(),
                               {"-c", "printf ready; read line", "me@example.org:22"}, {}, {}});
  ASSERT_TRUE(session);
  read_until_contains(session->pty, "ready");
  auto info = read_process_info(session->pty.master_fd());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "ssh");
  EXPECT_EQ(info->ssh_host, "example.org");
}

// Regression (issue 30): a child is started with clone(CLONE_VM |
// CLONE_VFORK), and the start returns as soon as exec has replaced the
// child's memory, before the kernel renames it. A reading right then took
// the starter's name (this test program's) for the child's, and the pane's
// tab showed Zelta's name for its shell until the next change.
TEST_F(ProcInfoChild, ReadingRightAfterTheStartIsTheProgramOrNotKnownYet) {
  constexpr const char* name = "zelta-fresh-sleeper";
  const auto program = copy_program("/bin/sleep", name);
  int not_known_yet = 0;
  for (int i = 0; i < 100; ++i) {
    auto session = start(Command{program.string(), {"60"}, {}, {}});
    ASSERT_TRUE(session);
    const ProcessReading reading = read_foreground(session->pty.master_fd());
    if (reading.not_known_yet) {
      ++not_known_yet;
      EXPECT_EQ(reading.process, std::nullopt);
    } else {
      ASSERT_TRUE(reading.process) << "run " << i;
      ASSERT_EQ(reading.process->name, name) << "run " << i;
    }
  }
  // How often the window is hit varies; the test only pins what is read.
  RecordProperty("not_known_yet", not_known_yet);
}

// An ended child that nobody reaped yet has no arguments either: its name
// is not known, which keeps the pane's last reading; once reaped, nothing.
TEST(ProcInfo, UnreapedChildIsNotKnownYetAndAReapedOneIsNone) {
  auto session = start(test::shell_command("exit 0"));
  ASSERT_TRUE(session);
  const pid_t pid = session->process.pid();
  ASSERT_TRUE(session->process.ended_within(test::deadline));
  const ProcessReading ended = read_process(pid);
  EXPECT_TRUE(ended.not_known_yet);
  EXPECT_EQ(ended.process, std::nullopt);
  ASSERT_TRUE(session->process.wait().ok());
  const ProcessReading reaped = read_process(pid);
  EXPECT_FALSE(reaped.not_known_yet);
  EXPECT_EQ(reaped.process, std::nullopt);
}

TEST(ProcInfo, TerminalWithoutAChildHasNoForegroundProcess) {
  auto pty = Pty::open({});
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(read_process_info(pty->master_fd()), std::nullopt);
  EXPECT_EQ(read_process_info(-1), std::nullopt);
  EXPECT_FALSE(read_foreground(pty->master_fd()).not_known_yet);
  EXPECT_EQ(process_cwd(0), std::nullopt);
}

TEST(IsShellName, ShellsAfterLoginDashesOnly) {
  for (const char* name : {"-zsh", "--bash", "bash-5.2", "zsh-5.9", "fish", "nu", "login", "sh", "elvish"})
    EXPECT_TRUE(is_shell_name(name)) << name;
  for (const char* name : {"vim", "python3", "a", "", "-", "bashful", "zshell", "fish-3"})
    EXPECT_FALSE(is_shell_name(name)) << name;
}

}  // namespace
}  // namespace os
