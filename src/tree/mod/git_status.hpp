#pragma once
// The git state of the tree's paths: one status read of the work tree
// ("git status --porcelain=v1 -z") parsed into a map from absolute path to
// GitStatus, directories taking the strongest state found below them.
// read_git_porcelain blocks: call it on the background executor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelta::tree {

// Ordered by precedence: a directory shows the greatest value below it.
enum class GitStatus : std::uint8_t { Untracked, Added, Renamed, Modified, Deleted, Conflicted };

const char* to_string(GitStatus status);

using GitStatusMap = std::unordered_map<std::string, GitStatus>;
// Installed maps are never edited; a new read replaces the map whole.
using GitStatusRef = std::shared_ptr<const GitStatusMap>;

// Past this many reported paths the tree shows no colours at all: the map
// and the ancestor walk stay bounded in huge work trees.
inline constexpr std::size_t max_git_paths = 20000;
// The most status output read; a larger answer counts like too many paths.
inline constexpr std::size_t max_porcelain_bytes = 64u << 20;

// Where the records' paths, relative to the work tree's top level, land.
struct WorkTreePlace {
  // The tree root as the tree spells it: paths below the prefix are keyed
  // below it, and it is the highest directory that gets an ancestor's
  // status (never itself).
  std::string root;
  // The root's place in the work tree ("docs/api/"), empty at the top level.
  // Taken off the front of a path rather than off the end of the root, as
  // the root's own last names need not be the prefix: a root reached
  // through a link (~/docs -> ~/src/project/docs) is named otherwise.
  std::string prefix;
  // The top level as git names it, for the paths outside the prefix; keys
  // there never lie below the root, so no row shows them.
  std::string toplevel;
};

// Parses the NUL-separated records; none when more than max_git_paths
// distinct paths were reported.
std::optional<GitStatusMap> parse_git_porcelain(std::string_view output, const WorkTreePlace& place);

// The status map of the work tree holding `root`; none without git,
// outside a work tree, when git fails, or past the limits.
std::optional<GitStatusMap> read_git_porcelain(const std::string& root);

// Whether `path` is `dir` or lies below it, component by component.
bool path_within(std::string_view path, std::string_view dir);
// The parent directory ("/" for "/x"); empty for "/" and relative names
// without a slash.
std::string_view parent_path(std::string_view path);
// `dir` and `name` joined with one "/".
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace zelta::tree
