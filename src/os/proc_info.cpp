#include "base/ascii.hpp"
#include "os/proc_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace os {
namespace {

// The ssh options whose value may be the next argument.
constexpr std::string_view ssh_value_options = "BbcDEeFIiJLlmOoPpRSWw";
constexpr std::string_view deleted_suffix = " (deleted)";

std::string proc_path(pid_t pid, std::string_view entry) {
  std::string path = "/proc/" + std::to_string(pid) + "/";
  path.append(entry);
  return path;
}

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Whether the file holds at least one byte; absent when it cannot be read.
std::optional<bool> has_content(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char byte;
  ssize_t n;
  do {
    n = ::read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return n == 1;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= (std::size_t{1} << 20)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or the
// length of its longest valid prefix as a negative number (at least -1), so
// an ill-formed run becomes one U+FFFD per maximal subpart.
int utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = b(0);
  if (lead < 0x80) return 1;
  int len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    auto idx = static_cast<std::size_t>(i);
    if (idx >= s.size()) return -i;
    std::uint8_t c = b(idx);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return -i;
  }
  return len;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    int n = utf8_sequence(s);
    if (n > 0) {
      out.append(s.substr(0, static_cast<std::size_t>(n)));
      s.remove_prefix(static_cast<std::size_t>(n));
    } else {
      out.append("\xEF\xBF\xBD");
      s.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

std::string executable_name(std::string_view target) {
  std::size_t slash = target.rfind('/');
  std::string name =
      lossy_utf8(slash == std::string_view::npos ? target : target.substr(slash + 1));
  while (name.ends_with(deleted_suffix)) name.resize(name.size() - deleted_suffix.size());
  return name;
}

std::vector<std::string> split_cmdline(std::string_view raw) {
  std::vector<std::string> pieces;
  while (!raw.empty()) {
    std::size_t nul = raw.find('\0');
    std::string_view piece = raw.substr(0, nul);
    if (!piece.empty()) pieces.push_back(lossy_utf8(piece));
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return pieces;
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<pid_t> foreground_process_group(int tty_fd) {
  pid_t group = ::tcgetpgrp(tty_fd);
  if (group < 1) return std::nullopt;
  return group;
}

std::string process_name(std::string_view comm_file, std::optional<std::string_view> exe_name) {
  // Only a comm of the kernel's full length can have been cut: a shorter
  // one that merely begins the executable's name ("vim" run through
  // "vim.basic") is the name the program was started by. The length is the
  // file's, before white space is trimmed off a name cut after a blank.
  std::string_view raw = comm_file;
  if (raw.ends_with('\n')) raw.remove_suffix(1);
  const std::string comm(base::trim(lossy_utf8(raw)));
  if (exe_name && raw.size() == kernel_comm_bytes && comm.size() < exe_name->size()) {
    std::size_t dashes = comm.find_first_not_of('-');
    std::string_view bare = dashes == std::string::npos ? std::string_view() : std::string_view(comm).substr(dashes);
    if (exe_name->starts_with(bare)) {
      std::string name = comm.starts_with('-') ? "-" : "";
      name.append(*exe_name);
      return name;
    }
  }
  return comm;
}

namespace {

// The name (and an ssh client's host) of a process whose exec is done.
std::optional<ForegroundProcess> read_named(pid_t pid) {
  auto raw_comm = read_small_file(proc_path(pid, "comm"));
  if (!raw_comm || base::trim(*raw_comm).empty()) return std::nullopt;

  std::optional<std::string> exe;
  if (auto target = read_link(proc_path(pid, "exe"))) exe = executable_name(*target);

  ForegroundProcess info{process_name(*raw_comm, exe), std::nullopt};
  if (info.name == "ssh") {
    if (auto raw = read_small_file(proc_path(pid, "cmdline"))) {
      std::vector<std::string> args = split_cmdline(*raw);
      if (args.size() >= 2) {
        if (auto destination = ssh_destination(args)) info.ssh_host = ssh_target_host(*destination);
      }
    }
  }
  return info;
}

}  // namespace

ProcessReading read_process(pid_t pid) {
  // Exec replaces the memory (the arguments vanish: an empty cmdline), then
  // the comm, then puts the new arguments in place. So the arguments are
  // read first: once they are there, the comm read after them is the
  // program's own.
  const auto has_arguments = has_content(proc_path(pid, "cmdline"));
  if (!has_arguments) return {};
  if (!*has_arguments) return {.process = std::nullopt, .not_known_yet = true};
  return {read_named(pid), false};
}

ProcessReading read_foreground(int tty_fd) {
  auto group = foreground_process_group(tty_fd);
  if (!group) return {};
  return read_process(*group);
}

std::optional<ForegroundProcess> read_process_info(int tty_fd) { return read_foreground(tty_fd).process; }

std::optional<std::filesystem::path> process_cwd(pid_t pid) {
  auto target = read_link(proc_path(pid, "cwd"));
  if (!target) return std::nullopt;
  return std::filesystem::path(std::move(*target));
}

std::optional<std::string> ssh_destination(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() == 1) return arg;
    if (arg == "--") {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
    if (!arg.starts_with('-')) return arg;
    for (std::size_t j = 1; j < arg.size(); ++j) {
      if (ssh_value_options.find(arg[j]) == std::string_view::npos) continue;
      if (j + 1 == arg.size()) ++i;  // the value is the next argument
      break;
    }
  }
  return std::nullopt;
}

std::string ssh_target_host(std::string_view destination) {
  std::string_view text = destination;
  if (text.size() > 5 && text.starts_with("ssh://")) text.remove_prefix(6);
  if (std::size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    std::string_view port = strip_trailing_slashes(text.substr(colon + 1));
    if (all_digits(port)) text = text.substr(0, colon);
  }
  return std::string(strip_trailing_slashes(text));
}

bool is_shell_name(std::string_view name) {
  while (name.starts_with('-')) name.remove_prefix(1);
  static constexpr std::array<std::string_view, 13> shells{"sh",   "nu",   "zsh",  "ksh",  "csh",   "bash",  "fish",
                                                           "dash", "mksh", "tcsh", "xonsh", "login", "elvish"};
  return std::find(shells.begin(), shells.end(), name) != shells.end() || name.starts_with("bash-") ||
         name.starts_with("zsh-");
}

}  // namespace os
