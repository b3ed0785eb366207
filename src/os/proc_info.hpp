#pragma once
// What runs in a terminal, read from the Linux process table: the foreground
// process group of a pty, its leader's name, the host an ssh client talks to,
// and a process's working directory. Every reading can fail quietly (the
// process ended between two reads, belongs to another user, ...); failures
// come back as absent values.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace os {

struct ForegroundProcess {
  std::string name;
  std::optional<std::string> ssh_host;  // only when name is "ssh"
  friend bool operator==(const ForegroundProcess&, const ForegroundProcess&) = default;
};

// tcgetpgrp on a pty master or slave; absent on error or when below 1.
std::optional<pid_t> foreground_process_group(int tty_fd);

struct ProcessReading {
  std::optional<ForegroundProcess> process;  // absent: none, or not known yet
  // The process has no arguments in the table: it is in the middle of exec
  // (its comm may still be its parent's name then), or it has ended and
  // waits to be reaped. Whatever it is called is not known yet: keep the
  // last reading and read again later.
  bool not_known_yet = false;
};

// The foreground group's leader of the terminal behind `tty_fd`.
ProcessReading read_foreground(int tty_fd);
ProcessReading read_process(pid_t pid);
// The same, with "not known yet" folded into absent.
std::optional<ForegroundProcess> read_process_info(int tty_fd);

// Whether a process name is a shell's: sh, bash, zsh, fish, nu, login and
// the like after any leading "-", or bash-… and zsh-….
bool is_shell_name(std::string_view name);

// The working directory of `pid` (the target of /proc/<pid>/cwd).
std::optional<std::filesystem::path> process_cwd(pid_t pid);

// The name of a process from its /proc/<pid>/comm file, trimmed. The kernel
// cuts comm to 15 bytes; the executable's file name undoes the cut when the
// file held that many and the name begins with it. A login shell's leading
// "-" is kept.
inline constexpr std::size_t kernel_comm_bytes = 15;
std::string process_name(std::string_view comm_file, std::optional<std::string_view> exe_name);

// The destination among ssh's arguments (args[0] is the program), skipping
// the options and the values of those that take one.
std::optional<std::string> ssh_destination(std::span<const std::string> args);

// The host of an ssh destination: without "ssh://", the user and "@", a
// numeric port and trailing "/". An IPv6 text keeps its colons.
std::string ssh_target_host(std::string_view destination);

}  // namespace os
