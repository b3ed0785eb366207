#pragma once
// The status bar's git information for the focused pane's directory: the
// branch (or the short hash of a detached HEAD), whether tracked files
// changed, and the commits ahead of and behind the upstream.
// read_git_summary blocks: call it on the background executor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::tree {

struct GitSummary {
  std::string branch;  // never empty
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool dirty = false;  // untracked files do not count

  friend bool operator==(const GitSummary&, const GitSummary&) = default;
};

struct AheadBehind {
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  friend bool operator==(const AheadBehind&, const AheadBehind&) = default;
};

// "ahead<TAB>behind" as rev-list --left-right --count prints it; both 0
// when there is no tab or a part is not an unsigned 32-bit decimal (a
// leading "+" is allowed).
AheadBehind parse_ahead_behind(std::string_view text);

// Up to four git runs; none without git, where may_find_git_repository
// sees no repository, or when the status read is ended at git's time limit.
std::optional<GitSummary> read_git_summary(const std::string& dir);

// The status bar's git text: the branch glyph, the branch, " ●" when dirty,
// " ⇡n" and " ⇣n" when above 0. The bar colours it by `dirty`.
std::string git_summary_text(const GitSummary& summary);

// At most one summary read per window runs at a time: a git slower than the
// poll would otherwise pile up processes and starve the background pool.
// A refresh asked for while one runs is remembered, and one more read
// starts when the running one ends.
class SummaryReadGate {
 public:
  // True: start a read now. False: one runs; another follows it.
  bool begin() {
    if (!in_flight_) return in_flight_ = true;
    again_ = true;
    return false;
  }
  // The read ended; true when a refresh came in meanwhile (start it now).
  bool finish() {
    in_flight_ = false;
    const bool again = again_;
    again_ = false;
    return again;
  }
  bool in_flight() const { return in_flight_; }

 private:
  bool in_flight_ = false;
  bool again_ = false;
};

}  // namespace zelta::tree
