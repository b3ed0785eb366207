/*
 * Keeps a vector of prompt lines bounded: at 501 entries the erase drops one from the front.
 */
#include "terminal/mod/prompt_lines.hpp"

namespace zelta::terminal {

void record_prompt_line(std::vector<std::uint64_t>& lines, std::uint64_t line) {
  if (!lines.empty() && lines.back() == line) return;
  lines.push_back(line);
  if (lines.size() > max_prompt_lines) lines.erase(lines.begin(), lines.end() - max_prompt_lines);
}

}  // namespace zelta::terminal
