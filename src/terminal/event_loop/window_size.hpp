#pragma once
// Pseudo-terminal window sizes from the grid: rows, columns and the pixel
// size the kernel keeps in 16 bits per field. A grid of 2 columns is told as
// 1 (a shell's line editor cannot live at 2).

#include <cstdint>

#include "os/pty.hpp"

namespace zelta::terminal {

// At spawn: each cell side in device pixels is rounded first (halves away
// from zero), then multiplied by the cell count.
os::WindowSize initial_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale);

// On resize: the whole pixel size is computed in single precision, then
// rounded. Every field saturates at 65535.
os::WindowSize resized_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale);

}  // namespace zelta::terminal
