#pragma once
// The window frame saved in "window.txt" in the cache directory: reading it
// back at start-up. The file is outside input (any program can write it), so
// the reader takes only its start and any bytes are safe.

#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/geometry.hpp"

namespace zelta::app {

// A saved frame narrower or lower than this is not used.
inline constexpr float min_saved_frame_side = 200;

// The frame saved in `text`: the first four tokens (split at Unicode white
// space) that read as finite 32-bit floats are x, y, width and height; other
// tokens are skipped. None with fewer than four numbers, or a width or a
// height below 200.
std::optional<ui::Bounds> parse_window_frame(std::string_view text);

// The frame saved in the file at `path`; none when it is missing, not a
// regular file (a FIFO would hang the start) or holds no usable frame.
std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path);

}  // namespace zelta::app
