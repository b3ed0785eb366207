#include "tree/mod/git_summary.hpp"

#include <limits>

#include "terminal/mod/git.hpp"

namespace zelta::tree {
namespace {

std::optional<std::uint32_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

AheadBehind parse_ahead_behind(std::string_view text) {
  const auto tab = text.find('\t');
  if (tab == std::string_view::npos) return {};
  const auto ahead = parse_count(text.substr(0, tab));
  const auto behind = parse_count(text.substr(tab + 1));
  if (!ahead || !behind) return {};
  return {*ahead, *behind};
}

std::optional<GitSummary> read_git_summary(const std::string& dir) {
  // The status bar asks every few seconds, also where no repository is:
  // there, git is not even started.
  if (!terminal::may_find_git_repository(dir) || !terminal::git_available()) return std::nullopt;
  auto branch = terminal::git_output(dir, {"symbolic-ref", "--short", "HEAD"});
  if (!branch) branch = terminal::git_output(dir, {"rev-parse", "--short", "HEAD"});
  if (!branch || branch->empty()) return std::nullopt;
  GitSummary summary;
  summary.branch = std::move(*branch);
  // Only whether status prints anything matters: with room for nothing,
  // any output at all is a change, however long the list. A status ended
  // at the time limit leaves the state unknown, so the bar shows no git
  // state rather than a clean branch; one that git refuses counts as clean.
  const terminal::GitRun status = terminal::run_git_for(dir, {"status", "--porcelain", "--untracked-files=no"}, 0);
  if (status.end == terminal::GitEnd::TimedOut) return std::nullopt;
  summary.dirty = status.end == terminal::GitEnd::TooLong;
  if (const auto counts = terminal::git_output(dir, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"})) {
    const AheadBehind parsed = parse_ahead_behind(*counts);
    summary.ahead = parsed.ahead;
    summary.behind = parsed.behind;
  }
  return summary;
}

std::string git_summary_text(const GitSummary& summary) {
  std::string text = "\xEE\x82\xA0 " + summary.branch;  // U+E0A0, the branch glyph
  if (summary.dirty) text += " \xE2\x97\x8F";           // ●
  if (summary.ahead > 0) text += " \xE2\x87\xA1" + std::to_string(summary.ahead);    // ⇡
  if (summary.behind > 0) text += " \xE2\x87\xA3" + std::to_string(summary.behind);  // ⇣
  return text;
}

}  // namespace zelta::tree
