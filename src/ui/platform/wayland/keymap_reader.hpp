#pragma once
// The keymap the compositor sends: a file descriptor and a size, the text
// NUL-terminated inside it. Both are outside input: the size may be wrong,
// the file shorter than it says, or not a file at all. Reading never maps
// the file (a shorter file would fault on access past its end), stops at a
// cap, and reads only files with offsets, never a pipe.

#include <cstdint>
#include <optional>
#include <string>

namespace ui::wl {

// A compiled desktop keymap is some 100 KiB; anything far past that is not
// a keymap.
inline constexpr std::uint32_t max_keymap_bytes = 4u << 20;

// The keymap text (up to its first NUL); none when the size is 0 or above
// the cap, or nothing can be read. Does not close `fd`.
std::optional<std::string> read_keymap(int fd, std::uint32_t size);

}  // namespace ui::wl
