#pragma once
// Reading a whole file that something outside the program may have put in
// its place: a directory, a FIFO, a device or a huge file.

#include <cstddef>
#include <filesystem>
#include <string>

#include "os/sys_result.hpp"

namespace os {

// The whole content of the regular file at `path`, of at most `max_bytes`.
// The open does not block (a FIFO would wait for a writer) and the type is
// checked on the opened file, so a link to a device is refused too. Errors
// carry the errno of the failing call, or: EISDIR for a directory, EINVAL
// for anything else that is not a regular file, EFBIG past `max_bytes`
// (also when the file grew past it while being read).
SysResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same for the first `max_bytes` of the file, whatever its size.
SysResult<std::string> read_regular_file_head(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace os
