#include "os/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/unique_fd.hpp"

namespace os {

SysResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return base::Failure{last_error("open")};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Failure{last_error("fstat")};
  if (S_ISDIR(st.st_mode)) return base::Failure{SysError{"open", EISDIR}};
  if (!S_ISREG(st.st_mode)) return base::Failure{SysError{"open", EINVAL}};
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return base::Failure{SysError{"read", EFBIG}};
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::Failure{last_error("read")};
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > max_bytes) return base::Failure{SysError{"read", EFBIG}};
  }
}

}  // namespace os
