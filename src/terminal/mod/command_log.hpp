#pragma once
// The commands a pane's shell ran, as its OSC 133 marks reported them, and
// the title a finished command is shown by. UI thread only (the pane's).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/clock.hpp"

namespace zelta::terminal {

struct CommandRecord {
  std::uint64_t id = 0;                     // unique in the pane, from 1, increasing
  std::optional<std::uint64_t> prompt_line; // absolute line of the prompt before it
  std::optional<std::uint64_t> start_line;  // absolute line of its 133;C
  std::uint64_t end_line = 0;               // where its output ends; starts at start_line
  std::optional<std::string> command_line;
  // What a command Zelta ran for the user (its editor, a picture's viewer)
  // is called in the status bar and notices. Such a record keeps no command
  // line: the line was Zelta's, not typed, and stays out of the history.
  std::optional<std::string> label;
  std::optional<std::string> cwd;           // the last OSC 7 directory when it started
  std::optional<std::int32_t> exit_code;
  ui::Instant started{};
  std::optional<ui::Instant> finished;
};

struct CommandLog {
  // `max_entries` as configured when the pane was made; at least one record
  // is kept.
  explicit CommandLog(std::uint64_t max_entries = 500)
      : capacity(max_entries == 0 ? 1 : max_entries) {}

  std::deque<CommandRecord> records;  // oldest first
  std::uint64_t capacity;
  std::uint64_t next_id = 1;
  std::optional<std::uint64_t> current_id;           // started and not yet ended
  std::optional<std::uint64_t> pending_prompt_line;  // not yet taken by a command
  std::optional<std::string> cwd;                    // the last accepted OSC 7 directory

  // The record with this id, or null when it has left the log.
  CommandRecord* find(std::uint64_t id);
};

// The record of the command started and not yet ended, or null when none
// runs or its record has left the log.
const CommandRecord* running_record(const CommandLog& log);

// The text a command is shown by: its command line's first line (one
// carriage return at its end removed), or "command" when there is none or it
// is empty. Not trimmed: what the shell reported is what is shown.
std::string pane_title_from_command(const CommandRecord& record);

// Moves absolute lines through the map a reflowing resize returned
// (vt::Term::resize: old line from the oldest kept to new line, -1 when
// gone); `dropped_before` and `dropped_after` are the core's dropped-line
// counts around the resize. nullopt for a line that is gone.
std::optional<std::uint64_t> remap_line(std::uint64_t line, const std::vector<int>& map,
                                        std::uint64_t dropped_before, std::uint64_t dropped_after);

}  // namespace zelta::terminal
