#include "os/process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <linux/close_range.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

extern char** environ;

namespace os {
namespace {

// Where the child failed before its program ran; sent to the parent through
// the close-on-exec pipe together with the errno.
enum class Stage : int { Setsid, ControllingTerminal, Dup, Exec };

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::Setsid: return "setsid";
    case Stage::ControllingTerminal: return "TIOCSCTTY";
    case Stage::Dup: return "dup2";
    case Stage::Exec: return "execve";
  }
  return "spawn";
}

struct Report {
  Stage stage;
  int error;
};

// The program's arguments and environment in the form execve takes, and the
// files to try for it in order. execve takes char* const[] but never writes
// through the pointers.
struct Exec {
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<std::string> candidates;
};

// The soft limit of open files the process started with, given back to the
// children a pane starts; unset while raise_open_file_limit has not run.
std::optional<rlimit> started_file_limit;

// Everything the forked child needs, built before fork: after fork only
// async-signal-safe calls may run (another thread may have held the malloc
// lock at the moment of the fork), so the child must not allocate.
struct Plan {
  const Exec* exec = nullptr;
  std::optional<rlimit> file_limit;
  std::vector<const char*> candidate_ptrs;
  const char* cwd = nullptr;
  int terminal_fd = -1;
  int report_fd = -1;
  int inherited_fd = -1;  // Command::inherited_fd
  struct sigaction default_action {};
  sigset_t empty_mask{};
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

// Errors of execve after which execvp goes on to the next file on the PATH.
bool try_next(int error) {
  return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT;
}

[[noreturn]] void report_and_exit(const Plan& plan, Stage stage, int error) {
  Report report{stage, error};
  // One write below PIPE_BUF is atomic; nothing more can be done if it fails.
  [[maybe_unused]] ssize_t n = ::write(plan.report_fd, &report, sizeof report);
  ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(const Plan& plan) {
  // Handlers are reset by exec anyway, but ignored signals are inherited:
  // a shell must not start with Zelta's SIGPIPE (or anything else) ignored.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plan.default_action, nullptr);

  if (::setsid() < 0) report_and_exit(plan, Stage::Setsid, errno);
  int tty = plan.terminal_fd;
  if (tty <= STDERR_FILENO) {
    // dup2 onto itself would keep close-on-exec; move it out of the way first.
    tty = ::fcntl(tty, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (tty < 0) report_and_exit(plan, Stage::Dup, errno);
  }
  if (::ioctl(tty, TIOCSCTTY, 0) < 0) report_and_exit(plan, Stage::ControllingTerminal, errno);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::dup2(tty, fd) < 0) report_and_exit(plan, Stage::Dup, errno);
  }
  // Descriptors some library opened without close-on-exec must not reach the
  // shell; Linux before 5.11 lacks this call and is left as it is.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // The one the caller hands over stays, moved to its fixed number (the
  // report pipe was kept off it): a child that cannot keep it fails to
  // start rather than run without it. dup2 onto itself would keep
  // close-on-exec, so a descriptor already there only loses the flag.
  if (plan.inherited_fd >= 0) {
    const bool kept = plan.inherited_fd == inherited_fd_number
                          ? ::fcntl(inherited_fd_number, F_SETFD, 0) == 0
                          : ::dup2(plan.inherited_fd, inherited_fd_number) == inherited_fd_number;
    if (!kept) report_and_exit(plan, Stage::Dup, errno);
  }

  if (plan.file_limit) ::setrlimit(RLIMIT_NOFILE, &*plan.file_limit);  // a failure leaves Zelta's
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) {
    // An unusable directory is no reason to fail: the child stays in ours.
  }
  ::sigprocmask(SIG_SETMASK, &plan.empty_mask, nullptr);

  // execvp's rules: skip files that are missing or not reachable, remember a
  // permission failure, stop at any other error. Unlike execvp a file without
  // a "#!" line (ENOEXEC) is not handed to /bin/sh: it is reported.
  int error = ENOENT;
  bool denied = false;
  for (const char* candidate : plan.candidate_ptrs) {
    ::execve(candidate, plan.exec->argv.data(), plan.exec->envp.data());
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (!try_next(error)) {
      break;
    }
  }
  if (denied && (error == ENOENT || error == ENOTDIR)) error = EACCES;
  report_and_exit(plan, Stage::Exec, error);
}

// Moves a descriptor above `floor` so the child's dup2 onto 0..2 (and onto
// inherited_fd_number, for the report pipe) cannot clobber it: possible when
// Zelta was started with standard streams closed, or holds few descriptors.
bool lift_above(UniqueFd& fd, int floor = STDERR_FILENO) {
  if (fd.get() > floor) return true;
  int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, floor + 1);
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

// The checks both starts make before any child exists, and the program in
// the form execve takes.
SysResult<Exec> prepare(const Command& command) {
  if (command.program.empty()) return SysError{"execve", ENOENT};
  if (has_nul(command.program)) return SysError{"execve", EINVAL};
  for (const auto& text : command.args) {
    if (has_nul(text)) return SysError{"execve", EINVAL};
  }
  for (const auto& text : command.env) {
    if (has_nul(text)) return SysError{"execve", EINVAL};
  }
  Exec exec;
  exec.argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) exec.argv.push_back(const_cast<char*>(arg.c_str()));
  exec.argv.push_back(nullptr);
  for (const auto& entry : command.env) exec.envp.push_back(const_cast<char*>(entry.c_str()));
  exec.envp.push_back(nullptr);
  exec.candidates = exec_candidates(command.program, find_path(command.env));
  return exec;
}

// A pidfd for a started child. Until it is reaped the child's pid cannot be
// reused, so opening the pidfd after the start is safe as long as nothing
// else in Zelta waits for any child.
SysResult<Process> hold(pid_t pid) {
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    SysError error = last_error("pidfd_open");
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return error;
  }
  return Process(pid, std::move(pidfd));
}

// A child on a terminal starts through fork: the steps that make the
// terminal its controlling one run in the child, each reported on failure.
SysResult<Process> fork_on_terminal(const Command& command, int terminal_fd) {
  auto exec = prepare(command);
  if (!exec) return exec.error();
  Plan plan;
  plan.exec = &exec.value();
  for (const auto& c : exec->candidates) plan.candidate_ptrs.push_back(c.c_str());
  if (command.cwd && !has_nul(*command.cwd)) plan.cwd = command.cwd->c_str();
  plan.terminal_fd = terminal_fd;
  // On 0..2 the terminal would replace it.
  if (command.inherited_fd >= 0 && command.inherited_fd <= STDERR_FILENO) return SysError{"spawn", EBADF};
  plan.inherited_fd = command.inherited_fd;
  plan.file_limit = started_file_limit;
  plan.default_action.sa_handler = SIG_DFL;
  sigemptyset(&plan.default_action.sa_mask);
  sigemptyset(&plan.empty_mask);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  UniqueFd report_read(fds[0]);
  UniqueFd report_write(fds[1]);
  if (!lift_above(report_write, inherited_fd_number)) return last_error("fcntl");
  plan.report_fd = report_write.get();

  // With every signal blocked, none of Zelta's handlers can run in the child
  // before it has reset them; the child unblocks after the reset.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return SysError{"fork", fork_error};
  report_write.reset();

  auto process = hold(pid);
  if (!process) return process.error();

  Report report{};
  ssize_t n;
  do {
    n = ::read(report_read.get(), &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof report)) {
    [[maybe_unused]] auto reaped = process->wait();
    return SysError{stage_name(report.stage), report.error};
  }
  return process;
}

// posix_spawn's attributes and file actions, freed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    keep(::posix_spawnattr_init(&attr_));
    keep(::posix_spawn_file_actions_init(&actions_));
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

// The working directory, opened here so the child can enter it with fchdir:
// absent when it cannot be entered, and then the child stays in ours (a
// failing step of posix_spawn would fail the whole start instead).
UniqueFd open_cwd(const std::optional<std::string>& cwd) {
  if (!cwd || has_nul(*cwd)) return {};
  UniqueFd dir(::open(cwd->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Looking up "." in it needs the search permission that fchdir checks.
  if (dir && ::faccessat(dir.get(), ".", X_OK, AT_EACCESS) != 0) dir.reset();
  // On 0..2 (Zelta started with standard streams closed) the child's own
  // standard streams would replace it before the fchdir.
  if (dir && !lift_above(dir)) dir.reset();
  return dir;
}

// A child without a terminal starts through posix_spawn, which glibc runs as
// clone(CLONE_VM | CLONE_VFORK): the child shares Zelta's memory until exec
// instead of getting a copy of its page tables. A fork of Zelta copies the
// tables of every mapping (the Vulkan driver's are many) and costs
// milliseconds of CPU for each git run of the status bar. The steps are
// those of the forked start: a new session, /dev/null or the capture pipe
// for the standard streams, every other descriptor closed, every signal at
// its default and none blocked, the working directory with its fallback,
// and the PATH of the child's environment searched by execvp's rules.
// Standard output goes to `stdout_fd` when that is 0 or above.
SysResult<Process> spawn_without_terminal(const Command& command, int stdout_fd) {
  auto exec = prepare(command);
  if (!exec) return exec.error();
  const UniqueFd dir = open_cwd(command.cwd);

  SpawnSetup setup;
  setup.flags(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // sigfillset leaves out the two signals glibc keeps for itself; every bit
  // set resets those too. glibc blocks all signals around the clone, so
  // none of Zelta's handlers runs in the child before the reset.
  sigset_t all, none;
  std::memset(&all, 0xff, sizeof all);
  sigemptyset(&none);
  setup.default_signals(all);
  setup.mask(none);
  // `stdout_fd` sits above 2 (lift_above), so the open on 0 cannot
  // replace it.
  setup.open(STDIN_FILENO, "/dev/null", O_RDWR);
  setup.dup2(STDIN_FILENO, STDOUT_FILENO);
  setup.dup2(STDIN_FILENO, STDERR_FILENO);
  if (stdout_fd >= 0) setup.dup2(stdout_fd, STDOUT_FILENO);
  if (dir) setup.fchdir(dir.get());
  // Descriptors some library opened without close-on-exec must not reach
  // the child.
  setup.close_from(STDERR_FILENO + 1);
  if (setup.error() != 0) return SysError{"posix_spawn", setup.error()};

  // execvp's rules as in run_child. A file that is plainly missing is
  // skipped here without starting a child for it; a relative one is left to
  // the child, which looks it up from its own working directory. A failed
  // start has been reaped by posix_spawn.
  int error = ENOENT;
  bool denied = false;
  pid_t pid = -1;
  for (const std::string& candidate : exec->candidates) {
    error = 0;
    if (candidate.starts_with('/') && ::faccessat(AT_FDCWD, candidate.c_str(), F_OK, AT_EACCESS) != 0) {
      error = errno;
      if (!try_next(error) && error != EACCES) error = 0;  // left to execve
    }
    if (error == 0) {
      error = ::posix_spawn(&pid, candidate.c_str(), setup.actions(), setup.attr(), exec->argv.data(),
                            exec->envp.data());
    }
    if (error == 0) return hold(pid);
    if (error == EACCES) {
      denied = true;
    } else if (!try_next(error)) {
      break;
    }
  }
  if (denied && (error == ENOENT || error == ENOTDIR)) error = EACCES;
  return SysError{"execve", error};
}

}  // namespace

SysResult<Process> spawn(const Command& command, int terminal_fd) {
  if (terminal_fd < 0) return SysError{"spawn", EBADF};
  return fork_on_terminal(command, terminal_fd);
}

SysResult<Process> spawn_quiet(const Command& command) { return spawn_without_terminal(command, -1); }

SysResult<UniqueFd> pipe_holding(std::string_view bytes) {
  if (bytes.size() > PIPE_BUF) return SysError{"pipe_holding", EMSGSIZE};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  UniqueFd read_end(fds[0]);
  const UniqueFd write_end(fds[1]);
  if (!lift_above(read_end)) return last_error("fcntl");
  ssize_t n;
  do {
    n = ::write(write_end.get(), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error("write");
  if (static_cast<std::size_t>(n) != bytes.size()) return SysError{"write", EIO};
  return read_end;
}

namespace {

// The helpers run_captured waits for, until each is reaped, so that the
// process's end can kill them instead of waiting on them. A child leaves the
// list before it is reaped, under the lock the killing takes: its pid cannot
// name another process while it is listed.
struct CapturedChildren {
  std::mutex mutex;
  std::vector<const Process*> running;
  bool ending = false;
};

CapturedChildren& captured_children() {
  // Never destroyed: a detached thread (a notification waiting on its
  // notify-send) may still leave the list while the process's statics are
  // being torn down.
  static CapturedChildren& children = *new CapturedChildren;
  return children;
}

// A child started its own session, so its pid names its process group and
// everything it started.
void kill_with_group(const Process& child) {
  ::kill(-child.pid(), SIGKILL);
  [[maybe_unused]] auto killed = child.signal(SIGKILL);
}

}  // namespace

void end_captured_children() {
  CapturedChildren& children = captured_children();
  std::lock_guard lock(children.mutex);
  children.ending = true;
  for (const Process* child : children.running) kill_with_group(*child);
}

SysResult<Captured> run_captured(const Command& command, std::size_t max_output,
                                 std::optional<std::chrono::milliseconds> limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  if (!lift_above(write_end)) return last_error("fcntl");
  auto child = spawn_without_terminal(command, write_end.get());
  write_end.reset();  // EOF once the child and its own children close theirs
  if (!child) return child.error();
  CapturedChildren& children = captured_children();
  {
    std::lock_guard lock(children.mutex);
    if (children.ending) kill_with_group(*child);
    children.running.push_back(&*child);
  }
  Captured captured;
  char buffer[4096];
  using Clock = std::chrono::steady_clock;
  const bool limited = limit.has_value();
  const Clock::time_point deadline = limited ? Clock::now() + *limit : Clock::time_point::max();
  bool timed_out = false;
  while (true) {
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{read_end.get(), POLLIN, 0};
      const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, INT32_MAX))) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        timed_out = true;
        break;
      }
    }
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the rest is read and dropped, so the child never blocks
    // on a full pipe.
    const std::size_t room = max_output - std::min(max_output, captured.output.size());
    captured.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  if (timed_out) kill_with_group(*child);
  // A child can close its output and go on running: the limit holds until
  // it ends.
  const auto wait_step = [&] {
    if (!limited || timed_out) return std::chrono::milliseconds(std::chrono::hours(1));
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
  };
  while (!child->ended_within(wait_step())) {
    if (limited && !timed_out && Clock::now() >= deadline) {
      timed_out = true;
      kill_with_group(*child);
    }
  }
  {
    std::lock_guard lock(children.mutex);
    std::erase(children.running, &*child);
  }
  auto status = child->wait();
  if (!status) return status.error();
  if (timed_out) return SysError{"run", ETIMEDOUT};
  captured.status = *status;
  return captured;
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlimit started = limit;
  const rlim_t most = rlim_t{1} << 20;
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? most : std::min(limit.rlim_max, most);
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) started_file_limit = started;
}

int usable_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(1, CPU_COUNT(&cpus));
}

}  // namespace os
