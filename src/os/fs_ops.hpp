#pragma once
// File-system changes that must never replace or follow what is already
// there: creating directories, renaming without overwriting, and removing a
// tree without leaving it through a symbolic link. A new file that must not
// replace anything is `create_file_exclusive` (atomic_file.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "os/sys_result.hpp"

namespace os {

// The error as the user reads it: "{strerror} (os error {errno})".
std::string error_text(const SysError& error);

// Writes all of `bytes`, going on after EINTR and short writes; a write
// that takes nothing fails with EIO.
SysResult<void> write_all(int fd, std::string_view bytes);

// Creates the directory and every missing ancestor, each with 0777 less the
// umask. A directory that exists already (links followed) is a success;
// anything else in the way fails with EEXIST.
SysResult<void> create_dirs(const std::string& path);

// Renames `from` to `to` only when nothing, not even a dangling link, is at
// `to` (EEXIST otherwise); the check and the rename are one step. On a file
// system without that kind of rename the check is an lstat just before a
// plain rename.
SysResult<void> rename_no_replace(const std::string& from, const std::string& to);

// Removes the path: a directory with everything below it, anything else (a
// symbolic link to a directory included) itself. Links met below are removed,
// never followed: every directory is opened relative to its parent with
// O_NOFOLLOW, so one swapped for a link while the walk runs stops it with an
// error instead of leading it elsewhere. Stops at the first failure.
SysResult<void> remove_tree(const std::string& path);

// The absolute path with every link and "." or ".." resolved; none when some
// part of it cannot be (missing, unreadable, a loop).
std::optional<std::string> real_path(const std::string& path);

}  // namespace os
