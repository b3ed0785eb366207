#pragma once
// Writing whole files so that a failure never leaves a half-written one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "os/sys_result.hpp"

namespace os {

// Replaces the whole content of `path` with `bytes`: readers see the old
// content or the new one, never an empty or partial file, even when the disk
// fills up or the program dies half-way.
// - Symbolic links are followed to the final target, which is replaced; the
//   links stay links (a dotfile linked into a repository keeps working).
// - The new file keeps the target's mode (and owner, where permitted); a new
//   file gets 0644 less the umask.
// - The bytes go to a temporary file beside the target, are flushed to disk,
//   and the temporary file is renamed over the target; the directory is then
//   flushed as well. On failure the temporary file is removed and the target
//   is untouched.
struct AtomicWriteOptions {
  // The file's exact permission bits (not reduced by the umask), for a new
  // file and a replaced one alike; absent: as described above.
  std::optional<unsigned> mode;
  // Flush the bytes and the rename to disk. Files that are rewritten anyway
  // after a crash (caches, requests) skip the cost.
  bool durable = true;
  // Refuse with EACCES, before anything is written, when the target exists
  // and this process may not write to it: the rename needs only the folder's
  // permission, so without this a file the user made read-only would be
  // replaced all the same, where an in-place write or an editor refuses.
  bool only_if_writable = false;
};
SysResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      const AtomicWriteOptions& options = {});

// Creates `path` holding `bytes`, creating missing parent directories, only
// when nothing exists there yet (O_CREAT|O_EXCL; a symbolic link counts as
// existing and is not followed): a file that appeared since the caller looked
// is never truncated, and the error's code is then EEXIST. The name appears
// with all of `bytes` or not at all: they are written to a temporary file
// beside it, which link(2) names (where the file system has no hard links,
// the file is created and filled in place, and removed again when it could
// not be filled). The file is created with `mode` less the umask, never
// wider for a moment.
SysResult<void> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes,
                                      unsigned mode = 0644);

}  // namespace os
