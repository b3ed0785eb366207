/*
 * Reads regular files under a byte limit through one helper; `whole` decides whether passing the
 * limit is an error or a cut.
 */
#include "os/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/unique_fd.hpp"

namespace os {

namespace {

SysResult<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes, bool whole) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return base::Failure{last_error("open")};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Failure{last_error("fstat")};
  if (S_ISDIR(st.st_mode)) return base::Failure{SysError{"open", EISDIR}};
  if (!S_ISREG(st.st_mode)) return base::Failure{SysError{"open", EINVAL}};
  // Refuses an oversized file before reading it. The loop checks again, because st_size can be
  // outdated, or 0 for files under /proc.
  if (whole && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return base::Failure{SysError{"read", EFBIG}};
  std::string text;
  text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_bytes));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::Failure{last_error("read")};
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    // Exactly max_bytes is still accepted. Text can overshoot by up to one buffer: with a limit of
    // 10, a 25-byte file arrives whole, then fails or is cut to 10.
    if (text.size() > max_bytes) {
      if (whole) return base::Failure{SysError{"read", EFBIG}};
      text.resize(max_bytes);
      return text;
    }
  }
}

}  // namespace

SysResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_regular(path, max_bytes, true);
}

SysResult<std::string> read_regular_file_head(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_regular(path, max_bytes, false);
}

}  // namespace os
