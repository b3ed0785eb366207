#pragma once
// The user's desktop trash: $XDG_DATA_HOME/Trash for files on the home's
// file system, $topdir/.Trash-$uid on others, each with its info file
// created exclusively. Only the local implementation is used: no module is
// loaded and no bus connection is opened.

#include <string>

#include "base/result.hpp"

namespace os {

// Moves the path to the trash; a symbolic link goes as the link itself.
// Fails with the trash's own description when it refuses (no trash
// directory can be made, another file system without one, ...).
base::Result<void, std::string> move_to_trash(const std::string& path);

}  // namespace os
