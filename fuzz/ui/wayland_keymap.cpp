// Fuzzes reading the keymap a compositor hands over: a file and a size it
// declares, both outside input. The first four bytes are the declared size,
// the rest the file. What comes out is a non-empty prefix of the file, no
// longer than the size, with no NUL in it; a size past the cap gives none.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_support.hpp"
#include "ui/platform/wayland/keymap_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t declared = 0;
  std::memcpy(&declared, data, 4);
  const std::string_view file(reinterpret_cast<const char*>(data) + 4, size - 4);
  const int fd = ::memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (!file.empty() && ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    ::close(fd);
    return 0;
  }
  const auto text = ui::wl::read_keymap(fd, declared);
  ::close(fd);
  if (declared > ui::wl::max_keymap_bytes) fuzz::expect(!text, "a size past the cap is refused");
  if (text) {
    fuzz::expect(!text->empty(), "a keymap is not empty");
    fuzz::expect(text->size() <= declared && text->size() <= file.size(), "no byte past the size or the file");
    fuzz::expect(file.substr(0, text->size()) == *text, "a prefix of the file");
    fuzz::expect(text->find('\0') == std::string::npos, "no NUL inside");
  }
  return 0;
}
