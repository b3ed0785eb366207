#include "ui/platform/wayland/keymap_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ui::wl {

std::optional<std::string> read_keymap(int fd, std::uint32_t size) {
  if (fd < 0 || size == 0 || size > max_keymap_bytes) return std::nullopt;
  // A size larger than the file costs no more than the file.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) < size)
    size = static_cast<std::uint32_t>(st.st_size);
  if (size == 0) return std::nullopt;
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    // From offset 0: the compositor may share one file among clients, and
    // its offset is not ours to trust. A pipe or socket (no offsets) is
    // refused rather than read, as its writer could keep it open forever.
    const ssize_t n = ::pread(fd, text.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace ui::wl
