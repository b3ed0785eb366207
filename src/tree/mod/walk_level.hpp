#pragma once
// The one call the tree makes of the ignore-aware directory walker: the
// direct entries of one directory, symbolic links not followed, hidden
// names kept, with the ignore rules switched as the listing asks.
// Blocking: background executor.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelta::tree {

struct LevelRules {
  // .gitignore files, git's info/exclude and the global excludes file
  // (inside a git repository only), and the ignore files of the parent
  // directories. .ignore files in the directory itself always count.
  bool git_and_parents = false;
};

struct LevelItem {
  std::string_view path;  // absolute; valid during the call only
  std::string_view name;  // the last component of `path`
  bool is_dir = false;    // the entry's own type: a link to a directory is not one
};

// Calls `visit` for each entry the walker yields below `dir` (not `dir`
// itself), in byte order of their names; an entry it cannot read is
// skipped. One entry at a time, so the caller decides what to keep.
// Returns the errno of looking at or reading `dir` itself, 0 when it read.
int walk_level(const std::string& dir, LevelRules rules, const std::function<void(const LevelItem&)>& visit);

// Git's user-wide excludes file: what git's core.excludesFile names, else
// the XDG default when it exists. Learning the configured one runs git,
// which a network file system or a wrapper can hold for many seconds, so
// listings never wait for it: until git has answered they use the default.
struct GlobalExcludes {
  std::optional<std::string> file;
  bool settled = false;  // git has answered; `file` is final
};
// At once, from any thread.
GlobalExcludes global_excludes_now();
// What git names from `dir`, else the default. Runs git: blocking.
std::optional<std::string> ask_global_excludes_file(const std::string& dir);
// Asks git once per process (later calls return at once) and tells whether
// its answer differs from the default used before it came. Blocking:
// background executor.
bool settle_global_excludes();

}  // namespace zelta::tree
