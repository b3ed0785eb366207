#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace os {
namespace {

// posix_spawn's attributes and file actions, freed on every path. glibc
// starts the child with clone(CLONE_VM | CLONE_VFORK): it shares Zelta's
// memory until exec instead of copying its page tables, so starting a
// child costs the same in a large process as in a small one, and no other
// thread pays copy-on-write faults afterwards.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

  // Each step keeps the first failure (ENOMEM at most) for the start to report.
  void flags(short value) { keep(::posix_spawnattr_setflags(&attr_, value)); }
  void default_signals(const sigset_t& set) { keep(::posix_spawnattr_setsigdefault(&attr_, &set)); }
  void mask(const sigset_t& set) { keep(::posix_spawnattr_setsigmask(&attr_, &set)); }
  void open(int fd, const char* path, int flags) {
    keep(::posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0));
  }
  void dup2(int from, int to) { keep(::posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void fchdir(int fd) { keep(::posix_spawn_file_actions_addfchdir_np(&actions_, fd)); }
  void close_from(int fd) { keep(::posix_spawn_file_actions_addclosefrom_np(&actions_, fd)); }
  int error() const { return error_; }

 private:
  void keep(int rc) {
    if (error_ == 0) error_ = rc;
  }
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string_view find_path(const std::vector<std::string>& env) {
  for (const auto& entry : env) {
    if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
  }
  if (const char* own = ::getenv("PATH")) return own;
  return "/bin:/usr/bin";
}

// The files execvp would try, in its order; an empty PATH element means the
// current directory.
std::vector<std::string> exec_candidates(const std::string& program, std::string_view path) {
  if (program.find('/') != std::string::npos) return {program};
  std::vector<std::string> out;
  while (true) {
    std::size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append("/").append(program);
    out.push_back(std::move(candidate));
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

// Errors of execve after which execvp tries the next file on the PATH.
bool try_next(int error) {
  return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT;
}

// The working directory, opened here so the child can enter it with fchdir:
// absent when it cannot be entered, and then the child stays in ours. A
// posix_spawn chdir that failed would fail the whole start instead.
UniqueFd open_cwd(const std::optional<std::string>& cwd) {
  if (!cwd || has_nul(*cwd)) return {};
  UniqueFd dir(::open(cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Looking up "." in it needs the search permission that fchdir checks.
  if (dir && ::faccessat(dir.get(), ".", X_OK, AT_EACCESS) != 0) dir.reset();
  return dir;
}

// The path that opens the terminal behind `fd` again: opened in the child
// after setsid, without O_NOCTTY, it becomes the child's controlling terminal
// (posix_spawn has no step for TIOCSCTTY).
SysResult<std::string> terminal_path(int fd) {
  char name[256];
  const int rc = ::ttyname_r(fd, name, sizeof name);
  if (rc == ENOTTY || rc == EBADF) return SysError{"TIOCSCTTY", rc};
  if (rc == 0) return std::string(name);
  // No name under /dev (another mount namespace, say): the child's own
  // descriptor table still reaches it.
  return "/proc/self/fd/" + std::to_string(fd);
}

// Moves a descriptor to 3 or above so the child's dup2 onto 0..2 cannot
// clobber it (possible when Zelta was started with standard streams closed).
bool lift_above_stdio(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (lifted < 0) return false;
  fd.reset(lifted);
  return true;
}

ExitStatus decode(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED: return ExitStatus::exited(info.si_status);
    case CLD_DUMPED: return ExitStatus::signaled(info.si_status, true);
    default: return ExitStatus::signaled(info.si_status);
  }
}

SysResult<ExitStatus> wait_blocking(int pidfd) {
  while (true) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == 0) return decode(info);
    if (errno != EINTR) return last_error("waitid");
  }
}

}  // namespace

std::optional<int> ExitStatus::exit_code() const {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(wait_status)) return WTERMSIG(wait_status);
  return std::nullopt;
}

SysResult<void> Process::signal(int sig) const {
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0) != 0)
    return last_error("pidfd_send_signal");
  return {};
}

SysResult<std::optional<ExitStatus>> Process::try_wait() const {
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) != 0)
    return last_error("waitid");
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  return std::optional<ExitStatus>(decode(info));
}

SysResult<ExitStatus> Process::wait() const { return wait_blocking(pidfd_.get()); }

bool Process::ended_within(std::chrono::milliseconds timeout) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{pidfd_.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    // Readable once the child has ended; a hang-up, on kernels that report
    // the reaping, means the same.
    if (n > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (n == 0 || errno != EINTR) return false;
  }
}

SysResult<Process> Process::duplicate() const {
  UniqueFd copy(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return last_error("dup pidfd");
  return Process(pid_, std::move(copy));
}

namespace {

// `terminal_fd` below 0: no terminal, the standard streams on /dev/null,
// except standard output on `stdout_fd` when that is 0 or above.
SysResult<Process> start_child(const Command& command, int terminal_fd, int stdout_fd = -1) {
  if (command.program.empty()) return SysError{"execve", ENOENT};
  if (has_nul(command.program)) return SysError{"execve", EINVAL};
  for (const auto& text : command.args) {
    if (has_nul(text)) return SysError{"execve", EINVAL};
  }
  for (const auto& text : command.env) {
    if (has_nul(text)) return SysError{"execve", EINVAL};
  }

  // execve takes char* const[], but never writes through the pointers.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : command.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  std::string tty;
  if (terminal_fd >= 0) {
    auto path = terminal_path(terminal_fd);
    if (!path) return path.error();
    tty = std::move(path).value();
  }
  UniqueFd cwd = open_cwd(command.cwd);
  // On 0..2 (Zelta started with standard streams closed) the child's own
  // standard streams would replace it before the fchdir.
  if (cwd && !lift_above_stdio(cwd)) cwd.reset();

  SpawnSetup setup;
  // A new session; every signal at its default handling (ignored ones would
  // survive exec: a shell must not start with Zelta's SIGPIPE ignored) and
  // none blocked. glibc blocks all signals around the clone, so none of
  // Zelta's handlers runs in the child before the reset.
  setup.flags(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // sigfillset leaves out the two signals glibc keeps for itself, and the
  // child would pass them on ignored; every bit set resets them too.
  sigset_t all, none;
  std::memset(&all, 0xff, sizeof all);
  sigemptyset(&none);
  setup.default_signals(all);
  setup.mask(none);
  // Standard input, output and error: the terminal (opened on 0 first, so
  // it becomes the controlling one) or /dev/null. `stdout_fd` sits above 2
  // (lift_above_stdio), so the open on 0 cannot replace it.
  setup.open(STDIN_FILENO, terminal_fd >= 0 ? tty.c_str() : "/dev/null", O_RDWR);
  setup.dup2(STDIN_FILENO, STDOUT_FILENO);
  setup.dup2(STDIN_FILENO, STDERR_FILENO);
  if (stdout_fd >= 0) setup.dup2(stdout_fd, STDOUT_FILENO);
  if (cwd) setup.fchdir(cwd.get());
  // Descriptors some library opened without close-on-exec must not reach
  // the child.
  setup.close_from(STDERR_FILENO + 1);
  if (setup.error() != 0) return SysError{"posix_spawn", setup.error()};

  // execvp's rules: skip files that are missing or not reachable, remember a
  // permission failure, stop at any other error. Unlike execvp a file without
  // a "#!" line (ENOEXEC) is not handed to /bin/sh: it is reported. A file
  // that is plainly missing is skipped here without starting a child for
  // it; a relative one is left to the child, which looks it up from its own
  // working directory.
  int error = ENOENT;
  bool denied = false;
  pid_t pid = -1;
  for (const std::string& candidate : exec_candidates(command.program, find_path(command.env))) {
    error = 0;
    if (candidate.starts_with('/') && ::access(candidate.c_str(), F_OK) != 0) error = errno;
    if (error != 0 && !try_next(error) && error != EACCES) error = 0;  // left to execve
    if (error == 0)
      error = ::posix_spawn(&pid, candidate.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
    if (error == 0) break;
    if (error == EACCES) {
      denied = true;
    } else if (!try_next(error)) {
      break;
    }
  }
  if (error != 0) {
    if (denied && (error == ENOENT || error == ENOTDIR)) error = EACCES;
    // A failed start has been reaped already.
    return SysError{"execve", error};
  }

  // Until it is reaped the child's pid cannot be reused, so opening the pidfd
  // after the start is safe as long as nothing else in Zelta waits for any
  // child.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    SysError failure = last_error("pidfd_open");
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return failure;
  }
  return Process(pid, std::move(pidfd));
}

}  // namespace

SysResult<Process> spawn(const Command& command, int terminal_fd) {
  if (terminal_fd < 0) return SysError{"spawn", EBADF};
  return start_child(command, terminal_fd);
}

SysResult<Process> spawn_quiet(const Command& command) { return start_child(command, -1); }

SysResult<Captured> run_captured(const Command& command, std::size_t max_output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  if (!lift_above_stdio(write_end)) return last_error("fcntl");
  auto child = start_child(command, -1, write_end.get());
  write_end.reset();  // EOF once the child and its own children close theirs
  if (!child) return child.error();
  Captured captured;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the rest is read and dropped, so the child never blocks
    // on a full pipe.
    const std::size_t room = max_output - std::min(max_output, captured.output.size());
    captured.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  auto status = child->wait();
  if (!status) return status.error();
  captured.status = *status;
  return captured;
}

}  // namespace os
