/*
 * Looks up a pane's command records by id, derives the title a command is shown by, and carries
 * absolute line numbers across a resize that rewraps the text.
 */
#include "terminal/mod/command_log.hpp"

namespace zelta::terminal {

CommandRecord* CommandLog::find(std::uint64_t id) {
  // Ids rise from front to back and the capacity bounds the walk.
  for (CommandRecord& record : records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

const CommandRecord* running_record(const CommandLog& log) {
  // The id can outlast its record, so a set id may still end in null.
  if (!log.current_id) return nullptr;
  for (const CommandRecord& record : log.records) {
    if (record.id == *log.current_id) return &record;
  }
  return nullptr;
}

std::string pane_title_from_command(const CommandRecord& record) {
  if (record.label) return *record.label;
  if (!record.command_line) return "command";
  std::string_view line = *record.command_line;
  // Without a newline find gives npos and the whole line stays; "make\r\nls" becomes "make".
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return "command";
  return std::string(line);
}

std::optional<std::uint64_t> remap_line(std::uint64_t line, const std::vector<int>& map,
                                        std::uint64_t dropped_before, std::uint64_t dropped_after) {
  if (line < dropped_before) return std::nullopt;
  const std::uint64_t old_index = line - dropped_before;
  // Lines below the old screen (a cursor never is) keep their distance.
  if (old_index >= map.size()) {
    if (map.empty()) return std::nullopt;
    const int last = map.back();
    if (last < 0) return std::nullopt;
    return dropped_after + static_cast<std::uint64_t>(last) + (old_index - (map.size() - 1));
  }
  const int mapped = map[old_index];
  if (mapped < 0) return std::nullopt;
  return dropped_after + static_cast<std::uint64_t>(mapped);
}

}  // namespace zelta::terminal
