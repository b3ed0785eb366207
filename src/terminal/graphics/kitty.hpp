#pragma once
// The kitty graphics protocol (APC "G" commands): parsing the control keys,
// assembling chunked transmissions, checking and registering pictures,
// placing them, deleting placements, and the protocol's replies. Only direct
// transmission (the data inside the sequence) is carried out.
// Threads: the PTY thread, with the terminal lock held.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::graphics {

// The decoded data of one transmission, all chunks together.
inline constexpr std::size_t max_kitty_data_bytes = 67'108'864;
// A compressed picture file inflates this far for its header to be read.
inline constexpr std::size_t kitty_header_probe_bytes = 65'536;

// The control keys of an APC body (everything before its first ";").
KittyCommand parse_kitty_command(std::string_view control);

// Carries out one APC body: `messages` get the image store's messages and
// `replies` the bytes to write back to the program. Returns the work done
// besides the core's (cells read, placement entries walked), which the
// caller charges to its work budget: a delete of 9 bytes reads the screen.
std::uint64_t handle_kitty_command(std::string_view body, vt::Term& term, ImageRegistry& images,
                                   std::vector<ImageMsg>& messages, std::string& replies);
void place_kitty_image(vt::Term& term, ImageRegistry& images, const KittyCommand& command, std::uint32_t image_id,
                       std::vector<ImageMsg>& messages, std::string& replies);
// Appends one reply, unless the quiet level withholds it or the command
// named no image.
void kitty_reply(const KittyCommand& command, std::uint32_t image_id, std::string_view text, std::string& replies);

}  // namespace zelta::terminal::graphics
