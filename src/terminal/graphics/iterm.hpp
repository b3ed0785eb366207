#pragma once
// iTerm2 inline images (OSC 1337 File=, or MultipartFile=, FilePart= and
// FileEnd): arguments, size in cells, registration and placement. The
// protocol has no replies; every failure leaves the screen as it was.
// Threads: the PTY thread, with the terminal lock held.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::graphics {

// The base64 text of one picture, whole or in parts.
inline constexpr std::size_t max_iterm_data_bytes = 67'108'864;

struct ItermSize {
  enum class Unit : std::uint8_t { Auto, Cells, Pixels, Percent };
  Unit unit = Unit::Auto;
  float value = 0;
  friend bool operator==(const ItermSize&, const ItermSize&) = default;
};

struct ItermArgs {
  ItermSize width, height;
  bool inline_image = false;
  bool do_not_move_cursor = false;
  bool preserve_aspect_ratio = true;
  friend bool operator==(const ItermArgs&, const ItermArgs&) = default;
};

ItermSize parse_iterm_size(std::string_view text);
ItermArgs parse_iterm_args(std::string_view args);

// The payloads of the output scanner, in stream order.
void iterm_file(vt::Term& term, ImageRegistry& images, std::string_view body, std::vector<ImageMsg>& messages);
void iterm_multipart_begin(ImageRegistry& images, std::string_view args);
void iterm_file_part(ImageRegistry& images, std::string_view chunk);
void iterm_file_end(vt::Term& term, ImageRegistry& images, std::vector<ImageMsg>& messages);

// Shows one picture: `data` is its base64 text.
void place_iterm_image(vt::Term& term, ImageRegistry& images, std::string_view args, std::string_view data,
                       std::vector<ImageMsg>& messages);

}  // namespace zelta::terminal::graphics
