#pragma once
// The user's desktop trash: $XDG_DATA_HOME/Trash for files on the home's
// file system, $topdir/.Trash/$uid or $topdir/.Trash-$uid on others, each
// with its info file created exclusively. Only the local implementation of
// the desktop library is used: no module is loaded and no bus connection is
// opened.

#include <string>

#include "base/result.hpp"

namespace os {

// Moves the path to the trash; a symbolic link goes as the link itself.
// Fails with the trash's own description when it refuses (no trash
// directory can be made, ...). A path on another file system that the
// desktop library will not trash (it refuses every memory disk and every
// mount it counts as the system's: /tmp, /mnt, /dev/shm) goes to the trash
// at the top of that file system through move_to_top_trash.
base::Result<void, std::string> move_to_trash(const std::string& path);

// Moves the path into the trash at `topdir`, the top of its file system:
// $topdir/.Trash/$uid when $topdir/.Trash is a real directory with the
// sticky bit (made by an administrator), else $topdir/.Trash-$uid, made
// with mode 0700 when missing. Neither is reached through a symbolic link,
// and one not owned by the user (or not a directory) is refused. The info
// file's Path is relative to `topdir`; nothing in the trash is replaced.
base::Result<void, std::string> move_to_top_trash(const std::string& path, const std::string& topdir);

}  // namespace os
