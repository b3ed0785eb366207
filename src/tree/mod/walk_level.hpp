#pragma once
// The one call the tree makes of the ignore-aware directory walker: the
// direct entries of one directory, symbolic links not followed, hidden
// names kept, with the ignore rules switched as the listing asks.
// Blocking: background executor.

#include <string>
#include <vector>

namespace zelta::tree {

struct LevelRules {
  // .gitignore files, git's info/exclude and the global excludes file
  // (inside a git repository only), and the ignore files of the parent
  // directories. .ignore files in the directory itself always count.
  bool git_and_parents = false;
};

struct LevelItem {
  std::string path;  // absolute
  bool is_dir = false;  // the entry's own type: a link to a directory is not one
};

// The entries the walker yields below `dir` (not `dir` itself); what it
// cannot read is skipped.
std::vector<LevelItem> walk_level(const std::string& dir, LevelRules rules);

}  // namespace zelta::tree
