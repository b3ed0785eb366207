#pragma once
// ShellMark: what a shell with integration reports through OSC 133 (prompt,
// input, command start and end), OSC 7 (its directory) and OSC 9 / 777
// (desktop notifications). Every text here is program output: it is carried
// unchanged and never interpreted.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zelta::terminal {

namespace shell_mark {
// The OSC 133 marks carry the token their "zt=" field held, if any: Zelta's
// scripts add their pane's secret, which tells the shell's own marks from
// marks a program printed (output_scanner.hpp). The scanner takes it off
// before a mark goes on to the pane.
struct PromptStart {  // OSC 133;A
  std::optional<std::string> token = std::nullopt;
  friend bool operator==(const PromptStart&, const PromptStart&) = default;
};
struct InputStart {  // OSC 133;B
  std::optional<std::string> token = std::nullopt;
  friend bool operator==(const InputStart&, const InputStart&) = default;
};
struct CommandStart {  // OSC 133;C
  std::optional<std::string> command_line;
  std::optional<std::string> token = std::nullopt;
  // The mark's command line field was there and empty: the shell keeps the
  // line private (out of its history), so nothing else may name it.
  bool withheld = false;
  friend bool operator==(const CommandStart&, const CommandStart&) = default;
};
struct CommandEnd {  // OSC 133;D
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> token = std::nullopt;
  // "D;replaced": Zelta's scripts send it as the shell execs another
  // program, which takes the shell's place without its integration.
  bool replaced = false;
  friend bool operator==(const CommandEnd&, const CommandEnd&) = default;
};
// OSC 133;R;cd, Zelta's own: the shell's cd widget dropped a request, as
// the shell was reading the rest of a command of several lines.
struct CdRefused {
  std::optional<std::string> token = std::nullopt;
  friend bool operator==(const CdRefused&, const CdRefused&) = default;
};
struct Cwd {  // OSC 7
  std::string path;  // never empty; never holds a NUL byte
  friend bool operator==(const Cwd&, const Cwd&) = default;
};
struct Notification {  // OSC 9, OSC 777
  std::optional<std::string> title;
  std::string body;
  friend bool operator==(const Notification&, const Notification&) = default;
};
}  // namespace shell_mark

// Alternatives in tag order.
using ShellMark =
    std::variant<shell_mark::PromptStart, shell_mark::InputStart, shell_mark::CommandStart,
                 shell_mark::CommandEnd, shell_mark::Cwd, shell_mark::Notification, shell_mark::CdRefused>;

}  // namespace zelta::terminal
