#pragma once
// The window frame saved in "window.txt" in the cache directory: its text,
// and reading it back at start-up. The file is outside input (any program can write it), so
// the reader takes only its start and any bytes are safe.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

namespace zelta::app {

// x, y, width, height in logical pixels.
using Bounds4 = std::array<float, 4>;

// A saved frame narrower or lower than this is not used.
inline constexpr float min_saved_frame_side = 200;

// The numbers of window.txt: the tokens of `text` (split at Unicode white
// space) that read as finite 32-bit floats, in order, at most `limit` of
// them; other tokens are skipped. The first four are the frame, the fifth
// the drawer width.
std::vector<float> parse_window_numbers(std::string_view text, std::size_t limit = 5);

// The same for the file at `path` (its first 4 KiB); empty when it is
// missing or not a regular file (a FIFO would hang the start).
std::vector<float> read_window_numbers(const std::filesystem::path& path);

// The text window.txt holds for `frame` and the drawer width: each number the
// shortest decimal that reads back to the same 32-bit float, without an
// exponent or a trailing ".0" (1200, 612.5, -8), separated by one space.
std::string window_geometry_text(const Bounds4& frame, std::optional<float> drawer_width);

// The frame to save for a window at `bounds`. Where the window system
// tells no position (Wayland), x and y stay those saved before
// (`saved_origin`), so a later start where positions exist opens the
// window where it was; with none saved, where a window of this size is
// centred on `display` (the origin without one).
Bounds4 frame_to_save(const ui::Bounds& bounds, bool position_known, std::optional<ui::Point> saved_origin,
                      const std::optional<ui::Bounds>& display);

// The frame saved in `text`: the first four tokens (split at Unicode white
// space) that read as finite 32-bit floats are x, y, width and height; other
// tokens are skipped. None with fewer than four numbers, or a width or a
// height below 200.
std::optional<ui::Bounds> parse_window_frame(std::string_view text);

// The frame saved in the file at `path`; none when it is missing, not a
// regular file (a FIFO would hang the start) or holds no usable frame.
std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path);

}  // namespace zelta::app
