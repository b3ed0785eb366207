#pragma once
// A depth-first directory walk that leaves out what ignore files name
// (.gitignore, info/exclude, the global excludes file, .ignore) and, on
// request, hidden names. Symbolic links are reported, never followed; names
// are bytes as on disk; what cannot be read comes back as an error entry.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace os {

enum class FileType : std::uint8_t { Unknown, Regular, Directory, Symlink, Other };

struct WalkEntry {
  std::string_view path;              // the root as given, joined with `relative`
  std::string_view relative;          // below the root, '/'-separated; empty for the root
  std::string_view name;              // the last component of `relative`; empty for the root
  std::size_t depth = 0;              // 0 for the root
  FileType type = FileType::Unknown;  // the entry's own type (a link is a Symlink)
  int error = 0;                      // errno when reading `path` failed; the entry then only reports that
};

struct WalkOptions {
  bool skip_hidden = true;  // names starting with '.', files and directories
  // .gitignore files and the repository's info/exclude, inside a git work
  // tree only; a repository nested in the walk starts with its own.
  bool git_rules = true;
  // Git's user-wide excludes file (the caller asks git where it is); read
  // only inside a work tree, like the other git rules.
  std::optional<std::string> global_excludes_file;
  bool dot_ignore = true;  // .ignore files; their rules beat git's
  // Also the ignore files of the directories above the root (.gitignore from
  // the work tree's top down, .ignore up to '/').
  bool parents = true;
  std::size_t max_depth = std::numeric_limits<std::size_t>::max();
  // Breadth first instead: directories in the order they are found, the
  // other entries of each as it is read. A caller that stops early keeps
  // the entries nearest the root (one huge folder cannot hide them).
  bool shallow_first = false;
  // Names kept of one directory, the first ones in byte order: the rest of
  // a directory of millions of entries is read but not held (each name
  // costs about 50 bytes until its directory is done). Ignore files are
  // found among all the names, kept or not.
  std::size_t max_names_per_directory = std::size_t{1} << 20;
};

// Calls `visit` for the root and then for every entry the filters keep,
// depth-first (or shallow_first), each directory's entries in byte order of
// their names. An ignored directory is neither reported nor entered; a
// repository's own ".git" directory is reported but not entered. Returns
// false when `visit` stopped the walk by returning false.
bool walk(std::string_view root, const WalkOptions& options, const std::function<bool(const WalkEntry&)>& visit);

}  // namespace os
